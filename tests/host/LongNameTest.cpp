// Long file names through the real engine host, from umtp-responder and from the virtual phone
// cutting its ObjectInfo as umtp-responder does: a name that fits is listed without its date, a
// name that was cut itself is listed as the phone kept it, beside ordinary ones, and can be
// saved under it.

#include "ConnectedHost.h"
#include "device/RemoteFile.h"
#include "support/TemporaryDirectory.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace pylune {
namespace {

using testing::ConnectedHost;
using testing::makeFile;
using testing::TemporaryDirectory;

std::string named(std::size_t length) {
    const std::string end = ".txt";
    return "n" + std::to_string(length) + std::string(length - end.size() - 4, 'x') + end;
}

struct Responder {
    std::string label;
    std::vector<std::string> options;
};

const std::vector<Responder> cuttingResponders = {
    {"umtp-responder", {"--responder", "umtp"}},
    {"virtual phone cutting ObjectInfo at 512 bytes",
     {"--responder", "virtual", "--fault", "object-info-room=512", "--fault", "missing-ops=0x9805"}},
};

class LongNames : public ::testing::Test {
protected:
    void SetUp() override {
        for (const std::size_t length : {200u, 220u})
            makeFile(phone / "long" / named(length), "x");
        makeFile(phone / "longest" / named(254), "y");
        for (const std::size_t length : {230u, 240u, 254u})
            makeFile(phone / "cut" / named(length), std::to_string(length));
        makeFile(phone / "cut" / "a.txt", "a");
        makeFile(phone / "cut" / "z.jpg", "z");
    }

    ConnectedHost start(const Responder& responder) {
        auto options = responder.options;
        options.insert(options.end(), {"--storage", phone.path()});
        return ConnectedHost(options);
    }

    TemporaryDirectory phone;
};

TEST_F(LongNames, ANameThatFitsIsListedWithoutItsCutDate) {
    for (const auto& responder : cuttingResponders) {
        SCOPED_TRACE(responder.label);
        auto host = start(responder);
        const auto listed = host.walk("/long", false);
        ASSERT_TRUE(listed.succeeded()) << listed.detail();
        const auto files = listed.data().decode<std::vector<RemoteFile>>();
        ASSERT_EQ(files.size(), 2u);
        EXPECT_EQ(files[0].name, named(200));
        EXPECT_EQ(files[1].name, named(220));
        for (const auto& file : files) {
            EXPECT_EQ(file.path, "/long/" + file.name);
            EXPECT_EQ(file.size, 1);
            EXPECT_EQ(file.dateAdded, "") << file.name;
        }
        EXPECT_EQ(host.wait(), 0);
    }
}

TEST_F(LongNames, ANameCutItselfIsListedAsThePhoneKeptIt) {
    // The phone keeps 230 units of a name, without its terminator, and cuts the dates after it.
    constexpr std::size_t kept = 230;
    for (const auto& responder : cuttingResponders) {
        SCOPED_TRACE(responder.label);
        auto host = start(responder);
        const auto listed = host.walk("/cut", false);
        ASSERT_TRUE(listed.succeeded()) << listed.code() << " " << listed.detail();
        std::vector<std::pair<std::string, bool>> files; // name, dated
        for (const auto& file : listed.data().decode<std::vector<RemoteFile>>())
            files.emplace_back(file.name, !file.dateAdded.empty());
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, (std::vector<std::pair<std::string, bool>>{{"a.txt", true},
                                                                    {named(230), false},
                                                                    {named(240).substr(0, kept), false},
                                                                    {named(254).substr(0, kept), false},
                                                                    {"z.jpg", true}}));

        // Saved under the name it has on the phone's side, with all of its contents.
        TemporaryDirectory saved;
        const auto name = named(254).substr(0, kept);
        const auto save =
            host.host->request("DownloadFiles", {{"storageId", JSONValue::integer(host.storage)},
                                                 {"sources", JSONValue::strings({"/cut/" + name})},
                                                 {"destination", JSONValue::string(saved.path().string())}});
        EXPECT_TRUE(save.succeeded()) << save.detail();
        EXPECT_EQ(testing::readFile(saved / name), "254");
        EXPECT_EQ(host.wait(), 0);
    }
}

TEST_F(LongNames, APropertyListCarriesTheWholeNameAndTheDate) {
    // The same phone, asked for each folder's properties in one list: nothing is cut there.
    auto host = start({"virtual phone", {"--responder", "virtual", "--fault", "object-info-room=512"}});
    const struct {
        std::string folder;
        std::vector<std::string> names;
    } rows[] = {{"/long", {named(200), named(220)}}, {"/longest", {named(254)}}};
    for (const auto& row : rows) {
        const auto listed = host.walk(row.folder, false);
        ASSERT_TRUE(listed.succeeded()) << listed.detail();
        std::vector<std::string> names;
        for (const auto& file : listed.data().decode<std::vector<RemoteFile>>()) {
            names.push_back(file.name);
            EXPECT_FALSE(file.dateAdded.empty()) << file.name;
        }
        EXPECT_EQ(names, row.names);
    }
    EXPECT_EQ(host.wait(), 0);
}

} // namespace
} // namespace pylune
