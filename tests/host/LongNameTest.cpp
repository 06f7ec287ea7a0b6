// Long file names through the real engine host, from umtp-responder and from the virtual phone
// cutting its ObjectInfo as umtp-responder does: a name that fits is listed without its date, a
// name that was cut itself is listed as the phone kept it, beside ordinary ones, and can be
// saved under it.

#include "ConnectedHost.h"
#include "device/RemoteFile.h"
#include "support/TemporaryDirectory.h"
#include "text/Unicode.h"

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
        for (const auto length : takenLengths)
            makeFile(phone / "taken" / named(length), "original " + std::to_string(length));
        makeFile(phone / "taken" / "other.txt", "other");
    }

    static constexpr std::size_t takenLengths[] = {229, 230, 231, 240, 254};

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

// What every way of naming a new item on the phone makes of a name the phone would list as one
// it lists already, cut or whole: a collision, refused before anything is sent, so that the
// original keeps its bytes and its folder stays listable.
TEST_F(LongNames, ANameThePhoneWouldListAsATakenOneCollides) {
    constexpr std::size_t kept = 230;
    TemporaryDirectory local;
    for (const auto& responder : cuttingResponders) {
        SCOPED_TRACE(responder.label);
        auto host = start(responder);
        const auto storage = JSONValue::integer(host.storage);
        const auto upload = [&](const std::filesystem::path& source) {
            return host.host->request("UploadFiles", {{"storageId", storage},
                                                      {"sources", JSONValue::strings({source.string()})},
                                                      {"destination", JSONValue::string("/taken")}});
        };
        const auto expectCollision = [](const testing::EngineHostSession::Reply& reply,
                                        const std::string& name) {
            EXPECT_EQ(reply.code(), "Collision") << reply.detail();
            EXPECT_EQ(reply.detail(), name);
        };
        for (const auto length : takenLengths) {
            SCOPED_TRACE(length);
            const auto original = named(length);
            std::vector<std::string> names{original, text::uppercased(original)};
            // Another name that the phone keeps the same start of.
            if (length >= kept) names.push_back(original.substr(0, kept) + " (another).pdf");
            for (const auto& name : names) {
                makeFile(local / "single" / name, "replacement");
                expectCollision(upload(local / "single" / name), name);
                std::filesystem::remove_all(local / "single");
                expectCollision(
                    host.host->request("RenameFile", {{"storageId", storage},
                                                      {"fullPath", JSONValue::string("/taken/other.txt")},
                                                      {"newFileName", JSONValue::string(name)}}),
                    name);
                expectCollision(
                    host.host->request("MakeDirectory", {{"storageId", storage},
                                                         {"fullPath", JSONValue::string("/taken/" + name)}}),
                    name);
            }
            // In a folder of its own the name is free.
            const auto folder = local / ("in" + std::to_string(length));
            makeFile(folder / original, "elsewhere");
            const auto nested = upload(folder);
            EXPECT_TRUE(nested.succeeded()) << nested.detail();
        }
        const auto listed = host.walk("/taken", true);
        ASSERT_TRUE(listed.succeeded()) << listed.detail();
        std::vector<std::string> paths;
        for (const auto& file : listed.data().decode<std::vector<RemoteFile>>())
            paths.push_back(file.path);
        std::sort(paths.begin(), paths.end());
        // The originals and other.txt, and each folder sent with a taken name inside.
        EXPECT_EQ(paths.size(), 3 * std::size(takenLengths) + 1);
        // Every original keeps its bytes.
        TemporaryDirectory saved;
        for (const auto length : takenLengths) {
            const auto name = named(length);
            const auto listedName = name.substr(0, std::min(name.size(), kept));
            const auto save = host.host->request("DownloadFiles",
                                                 {{"storageId", storage},
                                                  {"sources", JSONValue::strings({"/taken/" + listedName})},
                                                  {"destination", JSONValue::string(saved.path().string())}});
            ASSERT_TRUE(save.succeeded()) << save.detail();
            EXPECT_EQ(testing::readFile(saved / listedName), "original " + std::to_string(length));
        }
        EXPECT_EQ(host.wait(), 0);
        // What umtp-responder wrote into the folder it serves would be the next phone's.
        for (const auto length : takenLengths)
            std::filesystem::remove_all(phone / "taken" / ("in" + std::to_string(length)));
    }
}

TEST_F(LongNames, TwoNewNamesThePhoneWouldListAlikeCollide) {
    // Nothing the engine host has listed shows where the phone cuts names: the first long name it
    // sends is read back, and the second is checked against what the phone will list for it.
    constexpr std::size_t kept = 230;
    const auto first = named(240);
    const auto second = first.substr(0, kept) + " (second).txt";
    TemporaryDirectory local;
    makeFile(local / "pair" / first, "first");
    makeFile(local / "pair" / second, "second");
    for (const auto& responder : cuttingResponders) {
        SCOPED_TRACE(responder.label);
        auto host = start(responder);
        const auto pair =
            host.host->request("UploadFiles", {{"storageId", JSONValue::integer(host.storage)},
                                               {"sources", JSONValue::strings({(local / "pair").string()})},
                                               {"destination", JSONValue::string("/long")}});
        EXPECT_EQ(pair.code(), "Collision") << pair.detail();
        EXPECT_TRUE(pair.detail() == first || pair.detail() == second) << pair.detail();
        const auto listed = host.walk("/long/pair", false);
        ASSERT_TRUE(listed.succeeded()) << listed.detail();
        const auto files = listed.data().decode<std::vector<RemoteFile>>();
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(files[0].name, first.substr(0, kept));
        EXPECT_TRUE(files[0].nameCut);
        EXPECT_EQ(host.wait(), 0);
        std::filesystem::remove_all(phone / "long" / "pair");
    }
}

} // namespace
} // namespace pylune
