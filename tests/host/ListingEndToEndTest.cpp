// Folders listed by the real engine host through the virtual USB cable, from the virtual phone
// with a property list per folder, with one that cannot be trusted and without one, and from
// umtp-responder: the same records whichever way, and a failure on the wire ends the listing.

#include "ConnectedHost.h"
#include "device/RemoteFile.h"
#include "support/RandomBytes.h"
#include "support/TemporaryDirectory.h"
#include "wire/LineFraming.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace pylune {
namespace {

using testing::ConnectedHost;
using testing::EngineHostSession;
using testing::makeFile;
using testing::randomBytes;
using testing::TemporaryDirectory;
namespace fs = std::filesystem;

class ListingWays : public ::testing::Test {
protected:
    void SetUp() override {
        makeFile(phone / "DCIM/Camera/img10.jpg", randomBytes(70000, 1));
        makeFile(phone / "DCIM/Camera/img2.jpg", randomBytes(513, 2));
        makeFile(phone / "DCIM/Camera/Img1.jpg", "");
        makeFile(phone / "DCIM/caf\u00e9 \"menu\".txt", "menu");
        makeFile(phone / "notes.txt", "hello\n");
        fs::create_directories(phone / "Music/empty");
    }

    // The engine host on the phone serving the folder, with the phone's `faults`.
    ConnectedHost start(const std::string& responder, const std::vector<std::string>& faults) {
        std::vector<std::string> options{"--responder", responder, "--storage", phone.path()};
        for (const auto& fault : faults) {
            options.push_back("--fault");
            options.push_back(fault);
        }
        return ConnectedHost(options);
    }

    TemporaryDirectory phone;
};

// The line without the request's id, which differs from one request to the next.
std::string withoutID(const EngineHostSession::Reply& reply) {
    auto line = reply.doneLine;
    const auto id = reply.done.id.text();
    line.replace(line.find(id), id.size(), "");
    return line;
}

// What a phone's own numbering and clock leave alike.
std::vector<std::string> described(const JSONValue& data) {
    std::vector<std::string> out;
    for (const auto& file : data.decode<std::vector<RemoteFile>>())
        out.push_back(file.path + " " + std::to_string(file.size) + (file.isFolder ? " folder" : " file"));
    return out;
}

TEST_F(ListingWays, EveryWayGivesTheSameRecords) {
    auto fast = start("virtual", {});
    const auto expected = fast.walk("/", true);
    ASSERT_TRUE(expected.succeeded()) << expected.detail();
    EXPECT_EQ(described(expected.data()),
              (std::vector<std::string>{"/DCIM 0 folder", "/DCIM/caf\u00e9 \"menu\".txt 4 file",
                                        "/DCIM/Camera 0 folder", "/DCIM/Camera/Img1.jpg 0 file",
                                        "/DCIM/Camera/img2.jpg 513 file", "/DCIM/Camera/img10.jpg 70000 file",
                                        "/Music 0 folder", "/Music/empty 0 folder", "/notes.txt 6 file"}));
    const auto announced = expected.paths("preprocess");
    EXPECT_EQ(fast.wait(), 0);

    // The virtual phone the other ways: the done line byte for byte, and the same announcements.
    for (const auto& faults : std::vector<std::vector<std::string>>{{"missing-ops=0x9805"},
                                                                    {"response:0x9805=0xA808"},
                                                                    {"response:0x9805=0x2005"},
                                                                    {"prop-missing=0xDC04"},
                                                                    {"prop-list=wrong-storage@2"}}) {
        SCOPED_TRACE(faults.front());
        auto host = start("virtual", faults);
        const auto reply = host.walk("/", true);
        ASSERT_TRUE(reply.succeeded()) << reply.detail();
        EXPECT_EQ(withoutID(reply), withoutID(expected));
        EXPECT_EQ(reply.paths("preprocess"), announced);
        EXPECT_EQ(host.wait(), 0);
    }

    // umtp-responder refuses the root's list: its folders are read the other way.
    auto umtp = start("umtp", {});
    const auto reply = umtp.walk("/", true);
    ASSERT_TRUE(reply.succeeded()) << reply.detail();
    EXPECT_EQ(described(reply.data()), described(expected.data()));
    for (const auto& file : reply.data().decode<std::vector<RemoteFile>>())
        EXPECT_TRUE(file.modified().has_value()) << file.path;
    EXPECT_EQ(reply.paths("preprocess").size(), announced.size());
    EXPECT_EQ(umtp.wait(), 0);
}

TEST_F(ListingWays, AFailureOnTheWireEndsTheListingAsAnyOther) {
    const std::string reopen = "The device connection needs to be reopened";
    const struct {
        std::string fault;
        std::string detail;
    } rows[] = {
        {"wrong-id:0x9805", reopen},
        {"unbounded:0x9805", reopen},
        {"wrong-type:0x9805=4", reopen},
        {"timeout-at=22", "Your phone stopped responding"}, // the list's first data transfer
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fault);
        auto host = start("virtual", {row.fault});
        const auto reply = host.walk("/", true);
        EXPECT_EQ(reply.code(), "Protocol");
        EXPECT_EQ(reply.detail(), row.detail);
        EXPECT_EQ(host.walk("/", true).detail(), "Your phone disconnected");
        EXPECT_TRUE(host.request("Initialize").succeeded());
        EXPECT_EQ(host.wait(), 0);
    }
}

TEST_F(ListingWays, ItemsAreAnnouncedBeforeThePhoneIsWaitedFor) {
    // The phone takes long over a transaction of the walk, until the test has seen the items
    // read before it: they must not wait in the engine host while it waits on the phone.
    const struct {
        std::vector<std::string> faults;
        std::size_t before; // the items read before the transaction held
    } rows[] = {
        // The root's list, then DCIM's handles held.
        {{"hold:0x1007=RELEASE@2"}, 3},
        // One GetObjectInfo per item, the root's third held.
        {{"missing-ops=0x9805", "hold:0x1008=RELEASE@3"}, 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.faults.back());
        TemporaryDirectory folder;
        const auto release = folder / "release";
        std::vector<std::string> faults;
        for (auto fault : row.faults) {
            if (const auto at = fault.find("RELEASE"); at != std::string::npos)
                fault.replace(at, 7, release.string());
            faults.push_back(fault);
        }
        auto host = start("virtual", faults);
        auto& process = host.host->process();
        const BridgeRequest walk{UUID::random(),
                                 "Walk",
                                 {{"storageId", JSONValue::integer(host.storage)},
                                  {"fullPath", JSONValue::string("/")},
                                  {"recursive", JSONValue::boolean(true)}}};
        ASSERT_TRUE(process.write(encodeLine(walk)));
        std::vector<std::string> announced;
        while (announced.size() < row.before) {
            const auto line = process.readLine();
            ASSERT_TRUE(line) << "the items read so far did not come while the phone was waited for";
            const auto event = decodeLine<BridgeEvent>(*line);
            ASSERT_EQ(event.phase, "preprocess");
            announced.push_back(event.result.data->find("fullPath")->asString());
        }
        makeFile(release, "");
        for (;;) {
            const auto line = process.readLine();
            ASSERT_TRUE(line);
            const auto event = decodeLine<BridgeEvent>(*line);
            if (event.phase == "done") {
                // Items held back until the engine gave up on the phone come this late.
                EXPECT_FALSE(event.result.errorType)
                    << "the phone was let go as soon as the items came: " << event.result.error.value_or("");
                break;
            }
            announced.push_back(event.result.data->find("fullPath")->asString());
        }
        std::sort(announced.begin(), announced.end());
        EXPECT_EQ(announced, (std::vector<std::string>{"/DCIM", "/DCIM/Camera", "/DCIM/Camera/Img1.jpg",
                                                       "/DCIM/Camera/img10.jpg", "/DCIM/Camera/img2.jpg",
                                                       "/DCIM/caf\u00e9 \"menu\".txt", "/Music",
                                                       "/Music/empty", "/notes.txt"}));
        EXPECT_EQ(host.wait(), 0);
    }
}

} // namespace
} // namespace pylune
