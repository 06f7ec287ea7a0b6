// Paths that cannot mean what they say are refused before anything is read, made or sent, and
// the engine host answers the next request: a NUL in any path, local or on the phone (the
// system would read a local one only up to it), and a request line whose bytes are not all
// UTF-8 (each such byte was read as a replacement character, which may name another item).

#include "ConnectedHost.h"
#include "ExpectedTexts.h"
#include "support/TemporaryDirectory.h"
#include "wire/UUID.h"

#include <gtest/gtest.h>

namespace pylune {
namespace {

using testing::ConnectedHost;
using testing::makeFile;
using testing::TemporaryDirectory;
using testing::unsafeNameText;
namespace fs = std::filesystem;

std::string withNul(const std::string& path) {
    return "“" + path + "” has a NUL character in its name, which no file name can hold.";
}

class PathRefusal : public ::testing::Test {
protected:
    void SetUp() override {
        makeFile(phone / "DCIM/a.jpg", "a");
        makeFile(phone / "notes.txt", "n");
        // What "caf\xE9" becomes when its byte is read as a replacement character.
        makeFile(phone / "caf\uFFFD", "not to be touched");
        makeFile(local / "sub/x", "x");
        fs::create_directories(local / "dest");
        connected = std::make_unique<ConnectedHost>(
            std::vector<std::string>{"--responder", "virtual", "--storage", phone.path().string()});
    }

    void TearDown() override { EXPECT_EQ(connected->wait(), 0); }

    TemporaryDirectory phone;
    TemporaryDirectory local;
    std::unique_ptr<ConnectedHost> connected;
};

TEST_F(PathRefusal, ANulInAnyPathIsRefusedAtOnce) {
    const std::string nul(1, '\0');
    const auto storage = JSONValue::integer(connected->storage);
    const struct {
        std::string operation;
        JSONValue::Object arguments;
        std::string detail;
    } rows[] = {
        // Read up to the NUL, "sub\0/x" would be the folder "sub" itself, walked without end.
        {"UploadFiles",
         {{"sources", JSONValue::strings({(local / ("sub" + nul + "/x")).string()})},
          {"destination", JSONValue::string("/DCIM")}},
         withNul((local / "sub␀").string())},
        // And "f\0/../g" would be the folder "f", made and written into.
        {"DownloadFiles",
         {{"sources", JSONValue::strings({"/notes.txt"})},
          {"destination", JSONValue::string((local / ("dest/f" + nul + "/../g")).string())}},
         withNul((local / "dest/f␀").string())},
        {"UploadFiles",
         {{"sources", JSONValue::strings({(local / "sub").string()})},
          {"destination", JSONValue::string("/DCIM" + nul)}},
         unsafeNameText("DCIM" + nul)},
        {"DownloadFiles",
         {{"sources", JSONValue::strings({"/DCIM" + nul + "/a.jpg"})},
          {"destination", JSONValue::string((local / "dest").string())}},
         unsafeNameText("DCIM" + nul)},
        {"Walk", {{"fullPath", JSONValue::string("/DCIM" + nul + "/x")}}, unsafeNameText("DCIM" + nul)},
        {"FileExists",
         {{"fullPath", JSONValue::string("/notes.txt" + nul)}},
         unsafeNameText("notes.txt" + nul)},
        {"MakeDirectory",
         {{"fullPath", JSONValue::string("/new" + nul + "folder")}},
         unsafeNameText("new" + nul + "folder")},
        {"RenameFile",
         {{"fullPath", JSONValue::string("/notes.txt")}, {"newFileName", JSONValue::string("a" + nul + "b")}},
         unsafeNameText("a" + nul + "b")},
        {"RenameFile",
         {{"fullPath", JSONValue::string("/notes" + nul + ".txt")}, {"newFileName", JSONValue::string("b")}},
         unsafeNameText("notes" + nul + ".txt")},
        {"DeleteFile",
         {{"files", JSONValue::strings({"/notes.txt" + nul})}},
         unsafeNameText("notes.txt" + nul)},
    };
    for (auto row : rows) {
        row.arguments["storageId"] = storage;
        const auto refused = connected->host->request(row.operation, row.arguments);
        EXPECT_EQ(refused.code(), "ErrorGeneral") << row.operation;
        EXPECT_EQ(refused.detail(), row.detail) << row.operation;
        EXPECT_TRUE(connected->request("FetchStorages").succeeded()) << row.operation;
    }
    EXPECT_FALSE(fs::exists(local / "dest/f"));
    EXPECT_TRUE(fs::is_empty(local / "dest"));
    const auto listed = connected->walk("/", true);
    ASSERT_TRUE(listed.succeeded());
    EXPECT_EQ(listed.data().asArray().size(), 4u) << "nothing was made, sent, renamed or deleted";
}

TEST_F(PathRefusal, ARequestLineThatIsNotUTF8IsRefusedUnderItsOwnId) {
    const auto storage = std::to_string(connected->storage);
    const std::string lines[] = {
        // Run as read, it would delete "caf\uFFFD", another item than the one meant.
        R"({"id":"%","operation":"DeleteFile","arguments":{"storageId":)" + storage + R"(,"files":["/caf)" +
            "\xE9" + R"("]}})",
        R"({"id":"%","operation":"UploadFiles","arguments":{"storageId":)" + storage +
            R"(,"destination":"/DCIM","sources":[")" + (local / "caf\xE9").string() + R"("]}})",
        R"({"id":"%","operation":"Dispose","arguments":{"note":")" + std::string("\xFF") + R"("}})",
    };
    for (auto line : lines) {
        const auto id = UUID::random();
        line.replace(line.find('%'), 1, id.text());
        const auto refused = connected->host->send(line);
        EXPECT_EQ(refused.done.id, id) << line;
        EXPECT_EQ(refused.code(), "ErrorGeneral") << line;
        EXPECT_EQ(refused.detail(), "The engine request is not UTF-8 text.") << line;
        EXPECT_TRUE(connected->request("FetchStorages").succeeded()) << line;
    }
    const auto still =
        connected->host->request("FileExists", {{"storageId", JSONValue::integer(connected->storage)},
                                                {"fullPath", JSONValue::string("/caf\uFFFD")}});
    ASSERT_TRUE(still.succeeded()) << still.detail();
    EXPECT_TRUE(still.data().find("exists")->asBoolean());
}

} // namespace
} // namespace pylune
