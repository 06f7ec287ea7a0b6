// A transfer broken off at some point, by the application (SIGTERM, the end of the engine
// host's input, SIGKILL), by the cable (a time-out, a stall) or by this side (a full disk, a
// source that shrinks), against umtp-responder and the virtual phone: the phone stays usable
// by the next request or the next engine host, and nothing foreign is written into a file.

#include "ContentPattern.h"
#include "device/TransferProgress.h"
#include "support/EngineHostSession.h"
#include "support/PhoneRig.h"
#include "support/RandomBytes.h"
#include "support/TemporaryDirectory.h"
#include "wire/LineFraming.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace pylune {
namespace {

using testing::EngineHostSession;
using testing::makeFile;
using testing::PhoneRig;
using testing::randomBytes;
using testing::readFile;
using testing::TemporaryDirectory;
namespace fs = std::filesystem;

enum class Break {
    TermAtOnce,  // SIGTERM at the first piece
    TermMidway,  // SIGTERM with half of it moved
    TermNearEnd, // SIGTERM when what is left is little: the transfer is finished
    InputEnds,   // the application closes the engine host's input
    Kill,        // SIGKILL: no chance to end cleanly
    Timeout,     // the cable times a transfer out
    Stall,       // the cable halts an endpoint
    LocalFailure // the disk fills up (download), the source shrinks (upload)
};

struct Row {
    const char* responder;
    bool upload;
    Break how;
};

std::string nameOf(Break how) {
    constexpr const char* names[] = {"TermAtOnce", "TermMidway", "TermNearEnd", "InputEnds",
                                     "Kill",       "Timeout",    "Stall",       "LocalFailure"};
    return names[static_cast<std::size_t>(how)];
}

void PrintTo(const Row& row, std::ostream* out) {
    *out << row.responder << (row.upload ? " upload " : " download ") << nameOf(row.how);
}

// Large enough that the usb2 link takes most of a second over it, so the break comes while
// it moves whatever the machine's speed; the small one is less than the session finishes.
constexpr std::size_t large = 32 * 1024 * 1024;
constexpr std::size_t small = 600 * 1024;
constexpr std::size_t checked = 2 * 1024 * 1024;
const std::string fault = "@byte=4000000";

bool ends(Break how) {
    return how == Break::TermAtOnce || how == Break::TermMidway || how == Break::TermNearEnd ||
           how == Break::InputEnds || how == Break::Kill;
}

class Interrupted : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override {
        const Row& row = GetParam();
        name_ = row.how == Break::TermNearEnd ? "near.bin" : "big.bin";
        // In the virtual phone's content pattern, which it keeps in full however large.
        const auto pattern =
            phone::ContentPattern::bytes(0, 0, row.how == Break::TermNearEnd ? small : large);
        source_.assign(pattern.begin(), pattern.end());
        makeFile((row.upload ? local_ : phone_) / name_, source_);
        makeFile(phone_ / "check.bin", randomBytes(checked, 2));
    }

    std::unique_ptr<EngineHostSession> host(const PhoneRig& rig, bool onSmallDisk) {
        std::vector<std::string> command{testing::engineHostPath()};
        // A disk of 4 MiB: a file system of its own, in a mount namespace of its own.
        if (onSmallDisk)
            command = {"unshare",
                       "-rm",
                       "sh",
                       "-c",
                       "mount -t tmpfs -o size=4m tmpfs \"$0\" && exec \"$1\"",
                       saved_.path(),
                       testing::engineHostPath()};
        return std::make_unique<EngineHostSession>(command, rig.environment());
    }

    // Initialize, then the storage's id.
    std::int64_t connect(EngineHostSession& host) {
        const auto connected = host.request("Initialize");
        EXPECT_TRUE(connected.succeeded()) << connected.code() << " " << connected.detail();
        const auto storages = host.request("FetchStorages");
        EXPECT_TRUE(storages.succeeded()) << storages.detail();
        return storages.succeeded() ? storages.data().asArray().at(0).find("Sid")->asInteger() : 0;
    }

    std::string name_;
    std::string source_;
    TemporaryDirectory phone_;
    TemporaryDirectory local_;
    TemporaryDirectory saved_;
    TemporaryDirectory checkedInto_;
    TemporaryDirectory stats_;
};

TEST_P(Interrupted, LeavesThePhoneInStep) {
    const Row& row = GetParam();
    const bool smallDisk = row.how == Break::LocalFailure && !row.upload;
    if (smallDisk && testing::ChildProcess({"unshare", "-rm", "true"}).wait() != 0)
        GTEST_SKIP() << "no mount namespace for a small disk here";
    std::vector<std::string> options{
        "--responder", row.responder, "--link",  "usb2",
        "--storage",   phone_.path(), "--stats", (stats_ / "stats.json").string()};
    if (row.how == Break::Timeout) options.insert(options.end(), {"--fault", "timeout" + fault});
    if (row.how == Break::Stall) options.insert(options.end(), {"--fault", "stall" + fault});
    auto rig = std::make_unique<PhoneRig>(options);
    ASSERT_TRUE(rig->ready());

    auto first = host(*rig, smallDisk);
    const auto storage = JSONValue::integer(connect(*first));
    const BridgeRequest transfer{
        UUID::random(), row.upload ? "UploadFiles" : "DownloadFiles",
        row.upload ? JSONValue::Object{{"sources", JSONValue::strings({(local_ / name_).string()})},
                                       {"destination", JSONValue::string("/")},
                                       {"storageId", storage}}
                   : JSONValue::Object{{"sources", JSONValue::strings({"/" + name_})},
                                       {"destination", JSONValue::string(saved_.path().string())},
                                       {"storageId", storage}}};
    auto line = encodeLine(transfer);
    ASSERT_TRUE(first->process().write(line));

    // Its events, until the moment of the break or its end.
    std::optional<BridgeEvent> done;
    for (;;) {
        const auto text = first->process().readLine();
        ASSERT_TRUE(text) << "the engine host went silent";
        auto event = decodeLine<BridgeEvent>(*text);
        if (event.phase == "done") {
            done = std::move(event);
            break;
        }
        if (event.phase != "progress") continue;
        const auto progress = event.result.data->decode<TransferProgress>();
        if (row.how == Break::TermMidway && progress.bulkFileSize.sent * 2 < progress.bulkFileSize.total)
            continue;
        if (row.how == Break::Timeout || row.how == Break::Stall || smallDisk) continue;
        if (row.how == Break::InputEnds)
            first->process().closeInput();
        else if (row.how == Break::LocalFailure)
            fs::resize_file(local_ / name_, checked);
        else
            ::kill(first->process().pid(), row.how == Break::Kill ? SIGKILL : SIGTERM);
        break;
    }

    if (row.how == Break::InputEnds) {
        // The request still ends with its "done", then so does the program, normally.
        while (!done) {
            const auto text = first->process().readLine();
            ASSERT_TRUE(text);
            auto event = decodeLine<BridgeEvent>(*text);
            if (event.phase == "done") done = std::move(event);
        }
        EXPECT_EQ(done->result.errorType, "Cancelled");
    }
    if (ends(row.how)) {
        const int status = first->process().wait();
        EXPECT_EQ(status, row.how == Break::Kill        ? 128 + SIGKILL
                          : row.how == Break::InputEnds ? 0
                                                        : 128 + SIGTERM);
        first.reset();
    } else {
        if (!done) {
            for (auto text = first->process().readLine(); text; text = first->process().readLine()) {
                auto event = decodeLine<BridgeEvent>(*text);
                if (event.phase == "done") {
                    done = std::move(event);
                    break;
                }
            }
        }
        ASSERT_TRUE(done);
        const std::pair<std::optional<std::string>, std::optional<std::string>> failure{
            done->result.errorType, done->result.error};
        if (row.how == Break::LocalFailure)
            // A failure of this side keeps the session: its own code and text.
            EXPECT_EQ(failure,
                      (row.upload ? std::pair{std::optional<std::string>("Protocol"),
                                              std::optional<std::string>(
                                                  "The local file ended before its declared size.")}
                                  : std::pair{std::optional<std::string>("ErrorGeneral"),
                                              std::optional<std::string>(
                                                  "Couldn’t access “big.bin”: No space left on device")}));
        else
            EXPECT_EQ(failure.first, "Protocol");
    }

    // The next request on the same engine host, or the next host: it connects (a failure of
    // this side needs not even that), lists, and moves a file byte for byte.
    auto next = first ? std::move(first) : host(*rig, false);
    if (row.how != Break::LocalFailure) connect(*next);
    const JSONValue::Object listing{{"storageId", storage}, {"fullPath", JSONValue::string("/")}};
    const auto listed = next->request("Walk", listing);
    EXPECT_TRUE(listed.succeeded()) << listed.detail();
    const auto moved =
        next->request("DownloadFiles", {{"storageId", storage},
                                        {"sources", JSONValue::strings({"/check.bin"})},
                                        {"destination", JSONValue::string(checkedInto_.path())}});
    EXPECT_TRUE(moved.succeeded()) << moved.detail();
    EXPECT_EQ(readFile(checkedInto_ / "check.bin"), readFile(phone_ / "check.bin"));

    // What the broken transfer left is a prefix of its source: nothing foreign in it.
    std::string left;
    if (!row.upload) {
        if (fs::exists(saved_ / name_) && !smallDisk) left = readFile(saved_ / name_);
    } else if (std::string(row.responder) == "umtp") {
        left = readFile(phone_ / name_);
    } else {
        TemporaryDirectory back;
        const auto fetched =
            next->request("DownloadFiles", {{"storageId", storage},
                                            {"sources", JSONValue::strings({"/" + name_})},
                                            {"destination", JSONValue::string(back.path())}});
        EXPECT_TRUE(fetched.succeeded()) << fetched.detail();
        left = readFile(back / name_);
    }
    EXPECT_TRUE(left == source_.substr(0, left.size()))
        << "not a prefix of its source: " << left.size() << " bytes";
    if (row.how == Break::TermNearEnd) EXPECT_EQ(left.size(), source_.size()) << "finished";
    if (row.how == Break::TermAtOnce || row.how == Break::TermMidway || row.how == Break::InputEnds)
        EXPECT_LT(left.size(), source_.size()) << "broken off";
    EXPECT_EQ(next->process().wait(), 0);

    // An engine host that ended the transfer itself left nothing for the next to reset.
    EXPECT_EQ(rig->stop(), 0);
    const auto stats = nlohmann::json::parse(readFile(stats_ / "stats.json")).at("phones").at(0);
    if (row.how != Break::Kill && row.how != Break::Timeout && row.how != Break::Stall)
        EXPECT_EQ(stats.at("resets"), 0);
}

TEST(InStep, APhoneInStepCostsOneControlTransferAConnection) {
    for (const char* responder : {"umtp", "virtual"}) {
        TemporaryDirectory folder;
        PhoneRig rig({"--responder", responder, "--stats", (folder / "stats.json").string()});
        ASSERT_TRUE(rig.ready()) << responder;
        EngineHostSession host({testing::engineHostPath()}, rig.environment());
        EXPECT_TRUE(host.request("Initialize").succeeded()) << responder;
        EXPECT_EQ(host.process().wait(), 0);
        EXPECT_EQ(rig.stop(), 0);
        const auto stats = nlohmann::json::parse(readFile(folder / "stats.json")).at("phones").at(0);
        // Get Device Status alone, nothing drained, nothing reset or cleared.
        EXPECT_EQ(stats.at("controlTransfers"), stats.at("opens")) << responder;
        EXPECT_EQ(stats.at("resets"), 0) << responder;
        EXPECT_EQ(stats.at("clearHalt"), 0) << responder;
        // GetDeviceInfo, OpenSession and, at the end of the input, CloseSession.
        if (std::string(responder) == "virtual") EXPECT_EQ(stats.at("transfers"), 3 + 2 + 2);
    }
}

std::vector<Row> rows() {
    std::vector<Row> out;
    for (const char* responder : {"umtp", "virtual"})
        for (const bool upload : {false, true})
            for (const auto how : {Break::TermAtOnce, Break::TermMidway, Break::TermNearEnd, Break::InputEnds,
                                   Break::Kill, Break::Timeout, Break::Stall, Break::LocalFailure})
                // umtp-responder takes whatever follows a broken upload as its data, the next
                // program's first command included: only an engine host that ends the upload
                // itself keeps that out.
                if (!(upload && how == Break::Kill && std::string(responder) == "umtp"))
                    out.push_back({responder, upload, how});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Breaks, Interrupted, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& param) {
                             const Row& row = param.param;
                             return std::string(row.responder) + (row.upload ? "Upload" : "Download") +
                                    nameOf(row.how);
                         });

} // namespace
} // namespace pylune
