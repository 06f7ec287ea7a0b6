// The real engine host against Debian's umtp-responder serving a real folder, through the
// virtual USB cable: what the engine reports and does must match the folder on disk.

#include "device/RemoteFile.h"
#include "device/TransferProgress.h"
#include "support/EngineHostSession.h"
#include "support/RandomBytes.h"
#include "support/TemporaryDirectory.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace pylune {
namespace {

using testing::EngineHostSession;
using testing::makeFile;
using testing::randomBytes;
using testing::readFile;
using testing::TemporaryDirectory;
namespace fs = std::filesystem;

// Fixture for every test below: a phone folder with files of mixed case, sizes and nesting, served
// by umtp-responder to an engine host that has been initialized, with the first storage's id kept
// for each request.
class UmtpPhone : public ::testing::Test {
protected:
    void SetUp() override {
        // The three camera names differ in case and in number width, so the walk test can check
        // the listing order: Img1, img2, img10, and not a plain byte order.
        makeFile(phone / "DCIM/Camera/img10.jpg", randomBytes(70000, 1));
        makeFile(phone / "DCIM/Camera/img2.jpg", randomBytes(513, 2));
        // An empty file, used by the progress test to check a transfer that moves no data.
        makeFile(phone / "DCIM/Camera/Img1.jpg", "");
        makeFile(phone / "big.bin", randomBytes(3 * 1024 * 1024 + 7, 3));
        makeFile(phone / "notes.txt", "hello\n");
        fs::create_directory(phone / "Music");
        // The engine host's own path comes after "--"; the options before it set up the phone that
        // it finds on the cable.
        host = std::make_unique<EngineHostSession>(
            std::vector<std::string>{testing::withPhonePath(), "--responder", "umtp", "--storage",
                                     phone.path(), "--timeout", "600", "--", testing::engineHostPath()});
        // Initialize has to succeed before FetchStorages; an ASSERT failure here ends SetUp, which
        // leaves storage at 0 and skips the test body.
        const auto connected = host->request("Initialize");
        ASSERT_TRUE(connected.succeeded()) << connected.detail();
        const auto storages = host->request("FetchStorages");
        ASSERT_TRUE(storages.succeeded()) << storages.detail();
        // Only the first storage is used; its "Sid" goes into every request through call().
        storage = storages.data().asArray().at(0).find("Sid")->asInteger();
    }

    // Each test also fails unless the engine host process ends with status 0.
    void TearDown() override { EXPECT_EQ(host->process().wait(), 0); }

    // Sets storageId on every request, replacing any storageId the caller already passed.
    EngineHostSession::Reply call(const std::string& operation, JSONValue::Object arguments = {}) {
        arguments["storageId"] = JSONValue::integer(storage);
        return host->request(operation, std::move(arguments));
    }

    std::vector<RemoteFile> walk(const std::string& path, bool recursive) {
        const auto reply = call(
            "Walk", {{"fullPath", JSONValue::string(path)}, {"recursive", JSONValue::boolean(recursive)}});
        // EXPECT rather than ASSERT, so a failed walk is recorded while the reply's data is still
        // decoded and returned.
        EXPECT_TRUE(reply.succeeded()) << reply.detail();
        return reply.data().decode<std::vector<RemoteFile>>();
    }

    TemporaryDirectory phone;
    TemporaryDirectory local;
    std::unique_ptr<EngineHostSession> host;
    std::int64_t storage = 0;
};

// Keeps the reply's order, so comparing against a literal list also checks the order the phone
// listed in.
std::vector<std::string> pathsOf(const std::vector<RemoteFile>& files) {
    std::vector<std::string> out;
    for (const auto& f : files)
        out.push_back(f.path);
    return out;
}

TEST_F(UmtpPhone, ListsTheServedFolderInNameOrder) {
    const auto top = walk("/", false);
    // Case is ignored: "big.bin" comes before "DCIM", even though uppercase letters come first in
    // a byte order.
    EXPECT_EQ(pathsOf(top), (std::vector<std::string>{"/big.bin", "/DCIM", "/Music", "/notes.txt"}));
    const auto big = std::find_if(top.begin(), top.end(), [](auto& f) { return f.name == "big.bin"; });
    // 3 MiB plus 7 is 3,145,735 bytes, so the size is not a round count of pieces.
    EXPECT_EQ(big->size, 3 * 1024 * 1024 + 7);
    EXPECT_FALSE(big->isFolder);
    // On failure the raw dateAdded text is printed, which shows what modified() could not read.
    EXPECT_TRUE(big->modified().has_value()) << big->dateAdded;

    const auto reply =
        call("Walk", {{"fullPath", JSONValue::string("/DCIM")}, {"recursive", JSONValue::boolean(true)}});
    ASSERT_TRUE(reply.succeeded());
    // A recursive walk of /DCIM lists Camera before its contents and leaves out /DCIM itself;
    // within Camera the digits sort by value, so img2 comes before img10.
    EXPECT_EQ(pathsOf(reply.data().decode<std::vector<RemoteFile>>()),
              (std::vector<std::string>{"/DCIM/Camera", "/DCIM/Camera/Img1.jpg", "/DCIM/Camera/img2.jpg",
                                        "/DCIM/Camera/img10.jpg"}));
    // Every entry read is announced, the folders on the way included.
    const auto announced = reply.paths("preprocess");
    for (const char* path : {"/DCIM", "/DCIM/Camera", "/DCIM/Camera/img10.jpg"})
        EXPECT_NE(std::find(announced.begin(), announced.end(), path), announced.end()) << path;

    // Each row gives a request that must fail, the error code expected and the user-facing detail.
    const struct {
        std::string operation;
        JSONValue::Object arguments;
        std::string code;
        std::string detail;
    } failures[] = {
        {"Walk",
         {{"fullPath", JSONValue::string("/notes.txt")}},
         "ErrorGeneral",
         "Choose a folder to browse."},
        {"Walk",
         {{"fullPath", JSONValue::string("/nope")}},
         "NotFound",
         "“/nope” no longer exists on your phone."},
        {"Walk",
         {{"fullPath", JSONValue::string("DCIM")}},
         "ErrorGeneral",
         "The device returned a relative path."},
        {"FileExists",
         {{"fullPath", JSONValue::string("/notes.txt/x")}},
         "ErrorGeneral",
         "A component of the path is not a folder."},
    };
    // Only the code check carries the detail as its label, so a failed row can be told apart from
    // the others.
    for (const auto& row : failures) {
        const auto failed = call(row.operation, row.arguments);
        EXPECT_EQ(failed.code(), row.code) << row.detail;
        EXPECT_EQ(failed.detail(), row.detail);
    }
    // The reply echoes the path under the lowercase key "fullpath", and a folder counts as
    // existing.
    EXPECT_EQ(call("FileExists", {{"fullPath", JSONValue::string("/DCIM/Camera")}}).data(),
              JSONValue::parse(R"({"fullpath":"/DCIM/Camera","exists":true})"));
    EXPECT_EQ(call("FileExists", {{"fullPath", JSONValue::string("/DCIM/none")}}).data(),
              JSONValue::parse(R"({"fullpath":"/DCIM/none","exists":false})"));
}

TEST_F(UmtpPhone, CreatesRenamesAndDeletesOnDisk) {
    EXPECT_TRUE(call("MakeDirectory", {{"fullPath", JSONValue::string("/Music/New")}}).succeeded());
    EXPECT_TRUE(fs::is_directory(phone / "Music/New"));
    // "new" differs from the "New" just made only in case, and it still collides; the detail is
    // the name that was asked for.
    const auto again = call("MakeDirectory", {{"fullPath", JSONValue::string("/Music/new")}});
    EXPECT_EQ(again.code(), "Collision");
    EXPECT_EQ(again.detail(), "new");

    EXPECT_TRUE(call("RenameFile", {{"fullPath", JSONValue::string("/notes.txt")},
                                    {"newFileName", JSONValue::string("renamed.txt")}})
                    .succeeded());
    EXPECT_EQ(readFile(phone / "renamed.txt"), "hello\n");
    EXPECT_FALSE(fs::exists(phone / "notes.txt"));
    // Renaming to "BIG.BIN" collides with "big.bin" in the same way, whatever the case.
    EXPECT_EQ(call("RenameFile", {{"fullPath", JSONValue::string("/renamed.txt")},
                                  {"newFileName", JSONValue::string("BIG.BIN")}})
                  .code(),
              "Collision");

    // The list holds a folder, a child of that folder and the same file twice; the request still
    // succeeds, so items already deleted and repeated paths are accepted.
    const auto deleted =
        call("DeleteFile",
             {{"files", JSONValue::strings({"/Music", "/Music/New", "/renamed.txt", "/renamed.txt"})}});
    EXPECT_TRUE(deleted.succeeded()) << deleted.detail();
    EXPECT_FALSE(fs::exists(phone / "Music"));
    EXPECT_FALSE(fs::exists(phone / "renamed.txt"));
    // The root is listed after /DCIM, yet /DCIM survives, so the root check refuses the whole
    // request before any item is deleted.
    EXPECT_EQ(call("DeleteFile", {{"files", JSONValue::strings({"/DCIM", "/"})}}).detail(),
              "The storage root cannot be deleted.");
    EXPECT_TRUE(fs::exists(phone / "DCIM"));
}

TEST_F(UmtpPhone, UploadsLandByteForByte) {
    makeFile(local / "Trip/day1/a.bin", randomBytes(1024 * 1024 + 100, 4));
    makeFile(local / "Trip/day1/empty", "");
    makeFile(local / "Trip/.hidden", "h");
    // .DS_Store is left out of the upload, while the other dot file, .hidden, is sent.
    makeFile(local / "Trip/.DS_Store", "metadata");
    makeFile(local / "single.txt", randomBytes(16384, 5));
    const auto sources = JSONValue::strings({(local / "Trip").string(), (local / "single.txt").string()});

    const auto reply =
        call("UploadFiles", {{"sources", sources}, {"destination", JSONValue::string("/DCIM")}});
    ASSERT_TRUE(reply.succeeded()) << reply.detail();
    for (const char* path : {"Trip/day1/a.bin", "Trip/day1/empty", "Trip/.hidden", "single.txt"})
        EXPECT_EQ(readFile(phone / "DCIM" / path), readFile(local / path)) << path;
    EXPECT_FALSE(fs::exists(phone / "DCIM/Trip/.DS_Store"));

    ASSERT_FALSE(reply.events.empty());
    const auto last = reply.events.back().result.data->decode<TransferProgress>();
    // Six items: Trip, day1, a.bin, empty, .hidden and single.txt. The folders count, and
    // .DS_Store does not.
    EXPECT_EQ(last.totalFiles, 6);
    EXPECT_EQ(last.filesSent, 6);
    EXPECT_EQ(last.bulkFileSize.sent, last.bulkFileSize.total);
    // 1,048,676 + 0 + 1 + 16,384 = 1,065,061 bytes; the folders and the skipped .DS_Store add
    // nothing.
    EXPECT_EQ(last.bulkFileSize.total, 1024 * 1024 + 100 + 1 + 16384);

    const auto again =
        call("UploadFiles", {{"sources", sources}, {"destination", JSONValue::string("/DCIM")}});
    // The same sources again: the first of them, Trip, is already in /DCIM, and the detail names
    // only that item.
    EXPECT_EQ(again.code(), "Collision");
    EXPECT_EQ(again.detail(), "Trip");

    // A folder named with a trailing "/" is read from the folder above it, like any other.
    const auto slashed =
        call("UploadFiles", {{"sources", JSONValue::strings({(local / "Trip").string() + "/"})},
                             {"destination", JSONValue::string("/Music")}});
    // The trailing slash still yields /Music/Trip, not Trip's contents spread into /Music.
    ASSERT_TRUE(slashed.succeeded()) << slashed.detail();
    for (const char* path : {"Trip/day1/a.bin", "Trip/day1/empty", "Trip/.hidden"})
        EXPECT_EQ(readFile(phone / "Music" / path), readFile(local / path)) << path;
}

TEST_F(UmtpPhone, LocalPathsAreReadAsFileURLs) {
    makeFile(local / "Slashed/inside.txt", "in");
    makeFile(local / "relative.txt", "rel");
    // A trailing slash names the folder itself.
    const auto slashed =
        call("UploadFiles", {{"sources", JSONValue::strings({(local / "Slashed").string() + "/"})},
                             {"destination", JSONValue::string("/Music")}});
    ASSERT_TRUE(slashed.succeeded()) << slashed.detail();
    EXPECT_EQ(readFile(phone / "Music/Slashed/inside.txt"), "in");

    // An empty or relative path names nothing the engine host could reach: it has no folder
    // of its own to resolve it in.
    const auto relative = fs::relative(local / "relative.txt", fs::current_path()).string();
    const auto unusable = [](const std::string& path) {
        return "Couldn’t access “" + path + "”: No such file or directory";
    };
    const struct {
        std::string operation;
        JSONValue::Object arguments;
        std::string detail;
    } rows[] = {
        {"UploadFiles",
         {{"sources", JSONValue::strings({relative})}, {"destination", JSONValue::string("/Music")}},
         unusable(relative)},
        {"UploadFiles",
         {{"sources", JSONValue::strings({""})}, {"destination", JSONValue::string("/Music")}},
         unusable("")},
        {"DownloadFiles",
         {{"sources", JSONValue::strings({"/notes.txt"})}, {"destination", JSONValue::string("")}},
         unusable("")},
        {"DownloadFiles",
         {{"sources", JSONValue::strings({"/notes.txt"})}, {"destination", JSONValue::string("saved")}},
         unusable("saved")},
    };
    for (const auto& row : rows) {
        const auto refused = call(row.operation, row.arguments);
        EXPECT_EQ(refused.code(), "ErrorGeneral") << row.detail;
        EXPECT_EQ(refused.detail(), row.detail);
    }
    // Neither the relative upload nor the relative download left anything behind, on the phone or
    // in the working folder.
    EXPECT_FALSE(fs::exists(phone / "Music/relative.txt"));
    EXPECT_FALSE(fs::exists(fs::current_path() / "saved"));
}

TEST_F(UmtpPhone, TransfersAnnounceWhatTheyReadAndReportProgressPerItem) {
    makeFile(local / "one.txt", "1");
    const auto sent = call("UploadFiles", {{"sources", JSONValue::strings({(local / "one.txt").string()})},
                                           {"destination", JSONValue::string("/DCIM")}});
    ASSERT_TRUE(sent.succeeded()) << sent.detail();
    std::vector<std::string> phases;
    for (const auto& event : sent.events)
        phases.push_back(event.phase);
    // The root's items (resolving /DCIM), /DCIM's (the collision check), the new item; then
    // one progress while its byte moves and one when it is finished. Each folder is listed
    // once per request.
    auto announced = sent.paths("preprocess");
    // Four root entries, /DCIM/Camera, and the new /DCIM/one.txt: six in all.
    ASSERT_EQ(announced.size(), 6u);
    // Only the four root entries are sorted, since their order is the phone's; the last two must
    // already be in this order.
    std::sort(announced.begin(), announced.begin() + 4); // in the phone's order, which is its own
    EXPECT_EQ(announced, (std::vector<std::string>{"/DCIM", "/Music", "/big.bin", "/notes.txt",
                                                   "/DCIM/Camera", "/DCIM/one.txt"}));
    EXPECT_EQ(phases, (std::vector<std::string>{"preprocess", "preprocess", "preprocess", "preprocess",
                                                "preprocess", "preprocess", "progress", "progress"}));
    // Events 6 and 7 follow the six preprocess events: the first one comes while the single byte
    // is moving (filesSent 0), the second once the file is finished (filesSent 1).
    const auto moving = sent.events[6].result.data->decode<TransferProgress>();
    const auto finished = sent.events[7].result.data->decode<TransferProgress>();
    EXPECT_EQ(moving.fullPath, "/DCIM/one.txt");
    EXPECT_EQ(moving.activeFileSize.sent, 1);
    EXPECT_EQ(moving.bulkFileSize.sent, 1);
    EXPECT_EQ(moving.filesSent, 0);
    EXPECT_EQ(finished.filesSent, 1);
    EXPECT_EQ(finished.totalFiles, 1);
    EXPECT_EQ(readFile(phone / "DCIM/one.txt"), "1");

    // An empty file moves no data: only its item event, at 100 %.
    const auto saved = call("DownloadFiles", {{"sources", JSONValue::strings({"/DCIM/Camera/Img1.jpg"})},
                                              {"destination", JSONValue::string(local.path())}});
    ASSERT_TRUE(saved.succeeded()) << saved.detail();
    ASSERT_EQ(saved.events.back().phase, "progress");
    EXPECT_EQ(saved.paths("progress"), std::vector<std::string>{"/DCIM/Camera/Img1.jpg"});
    const auto empty = saved.events.back().result.data->decode<TransferProgress>();
    EXPECT_EQ(empty.activeFileSize.total, 0);
    // With a total of 0 bytes the progress reads 100, not a division by zero.
    EXPECT_EQ(empty.activeFileSize.progress, 100.0);
    EXPECT_EQ(empty.bulkFileSize.progress, 100.0);
    EXPECT_TRUE(fs::is_regular_file(local / "Img1.jpg"));
}

TEST_F(UmtpPhone, DownloadsMatchTheFolderWithTheirDates) {
    const auto reply = call("DownloadFiles", {{"sources", JSONValue::strings({"/DCIM", "/big.bin"})},
                                              {"destination", JSONValue::string(local.path())}});
    ASSERT_TRUE(reply.succeeded()) << reply.detail();
    for (const char* path :
         {"DCIM/Camera/img10.jpg", "DCIM/Camera/img2.jpg", "DCIM/Camera/Img1.jpg", "big.bin"}) {
        EXPECT_EQ(readFile(local / path), readFile(phone / path)) << path;
        struct stat mine {};
        struct stat theirs {};
        // The file's content, its modification second and its permission bits are checked; only
        // whole seconds are compared.
        ASSERT_EQ(::stat((local / path).c_str(), &mine), 0);
        ASSERT_EQ(::stat((phone / path).c_str(), &theirs), 0);
        EXPECT_EQ(mine.st_mtim.tv_sec, theirs.st_mtim.tv_sec) << path;
        // Saved files get mode 0600, whatever mode they had on the phone.
        EXPECT_EQ(mine.st_mode & 0777, 0600u) << path;
    }
    struct stat folder {};
    ASSERT_EQ(::stat((local / "DCIM/Camera").c_str(), &folder), 0);
    // Made folders have no group or other permission bits.
    EXPECT_EQ(folder.st_mode & 0777 & ~0700u, 0u);

    // The exclusive create never replaces what is already there.
    TemporaryDirectory other;
    makeFile(other / "big.bin", "mine");
    // other already holds a big.bin, so the download must fail and leave "mine" in place.
    const auto refused = call("DownloadFiles", {{"sources", JSONValue::strings({"/big.bin"})},
                                                {"destination", JSONValue::string(other.path())}});
    EXPECT_EQ(refused.code(), "ErrorGeneral");
    EXPECT_EQ(refused.detail(), "Couldn’t access “big.bin”: File exists");
    EXPECT_EQ(readFile(other / "big.bin"), "mine");

    // /DCIM/Camera lies inside /DCIM, which was also chosen, so the request is refused.
    const auto both = call("DownloadFiles", {{"sources", JSONValue::strings({"/DCIM", "/DCIM/Camera"})},
                                             {"destination", JSONValue::string(other.path())}});
    EXPECT_EQ(both.detail(), "Select a folder or its contents, rather than both.");
}

} // namespace
} // namespace pylune
