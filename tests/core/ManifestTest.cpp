/*
 * Tests TransferSafety, which turns chosen local paths or device objects into a Manifest of
 * entries. Each entry holds a relative path, a size and a folder flag. Local walks keep roots in
 * the given order and list each folder before its contents. They skip system metadata and refuse
 * links, special files and unsafe or case-clashing names. Remote manifests check that every
 * descendant lies under a chosen root and that its metadata agrees with its path. mtpOutcome gives
 * the code and message of the MTPError a call throws, so failures are compared as pairs.
 */
#include "support/ErrorOutcome.h"
#include "support/TemporaryDirectory.h"
#include "transfer/TransferSafety.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <limits>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace pylune {
namespace {

using testing::mtpOutcome;
using testing::Outcome;

using testing::makeFile;
using testing::TemporaryDirectory;

// Sibling order inside a folder is not fixed by the walk, so comparisons sort by relative path
// first.
Manifest sorted(Manifest manifest) {
    std::sort(manifest.begin(), manifest.end(),
              [](const auto& a, const auto& b) { return a.relativePath < b.relativePath; });
    return manifest;
}

class LocalManifest : public ::testing::Test {
protected:
    TemporaryDirectory tree;
};

TEST_F(LocalManifest, WalksFoldersInPreOrderWithHiddenFilesAndWithoutMetadata) {
    makeFile(tree / "Photos/a.jpg", "aaa");
    makeFile(tree / "Photos/.hidden", "h");
    makeFile(tree / "Photos/.DS_Store", "x");
    makeFile(tree / "Photos/2024/b.jpg", "bb");
    makeFile(tree / "Photos/2024/.DS_Store", "x");
    // Like both .DS_Store files, this file is left out: seven entries come back from eight files
    // and folders.
    makeFile(tree / "Photos/2024/[-----DS_Store.mtp.test----].txt", "x");
    std::filesystem::create_directory(tree / "Empty");
    makeFile(tree / "single.txt", "12345");

    const auto manifest =
        TransferSafety::localManifest({tree / "Photos", tree / "Empty", tree / "single.txt"});
    ASSERT_EQ(manifest.size(), 7u);
    // Folder entries carry size 0, and a root's relative path starts at its own name, not at the
    // temporary directory.
    EXPECT_EQ(manifest[0], (ManifestEntry{"Photos", 0, true}));
    // Each folder comes right before its contents.
    const auto position = [&](const std::string& path) {
        return std::find_if(manifest.begin(), manifest.end(),
                            [&](auto& e) { return e.relativePath == path; }) -
               manifest.begin();
    };
    EXPECT_LT(position("Photos/2024"), position("Photos/2024/b.jpg"));
    // The first five entries are everything under Photos; sorting only them checks the contents
    // without fixing sibling order.
    EXPECT_EQ(sorted({manifest.begin(), manifest.begin() + 5}), (Manifest{{"Photos", 0, true},
                                                                          {"Photos/.hidden", 1, false},
                                                                          {"Photos/2024", 0, true},
                                                                          {"Photos/2024/b.jpg", 2, false},
                                                                          {"Photos/a.jpg", 3, false}}));
    EXPECT_EQ(manifest[5], (ManifestEntry{"Empty", 0, true}));
    EXPECT_EQ(manifest[6], (ManifestEntry{"single.txt", 5, false}));
    // Only files count: 3 + 1 + 2 + 5 = 11 bytes.
    EXPECT_EQ(TransferSafety::totalBytes(manifest), 11);
    EXPECT_TRUE(TransferSafety::localManifest({}).empty());
}

TEST_F(LocalManifest, RefusesLinksAndSpecialFilesAnywhere) {
    makeFile(tree / "real.txt", "r");
    makeFile(tree / "withLink/ok.txt", "o");
    std::filesystem::create_symlink(tree / "real.txt", tree / "withLink/link.txt");
    makeFile(tree / "withFifo/ok.txt");
    ASSERT_EQ(::mkfifo((tree / "withFifo/pipe").c_str(), 0600), 0);
    std::filesystem::create_directory(tree / "withSocket");
    // Binding a Unix socket leaves a socket file on disk after close, which is the special file
    // under test.
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const auto socketPath = (tree / "withSocket/sock").string();
    // The zero-initialised address supplies the terminating null after the copied path.
    std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(sock);
    std::filesystem::create_directory_symlink(tree / "withLink", tree / "folderLink");

    // The message names only the last component of the refused item, not its full path.
    const auto message = [](const char* name) {
        return Outcome{"ErrorGeneral", std::string("“") + name +
                                           "” is a link or special file. Choose the original file instead."};
    };
    EXPECT_EQ(mtpOutcome([&] { TransferSafety::localManifest({tree / "withLink"}); }), message("link.txt"));
    EXPECT_EQ(mtpOutcome([&] { TransferSafety::localManifest({tree / "withFifo"}); }), message("pipe"));
    EXPECT_EQ(mtpOutcome([&] { TransferSafety::localManifest({tree / "withSocket"}); }), message("sock"));
    EXPECT_EQ(mtpOutcome([&] { TransferSafety::localManifest({tree / "folderLink"}); }),
              message("folderLink"));
    // A trailing separator must not lead the walk through the link into its target.
    EXPECT_EQ(mtpOutcome([&] { TransferSafety::localManifest({(tree / "folderLink").string() + "/"}); }),
              message("folderLink"));
    // A doubled trailing separator still walks the real folder and finds the link inside it.
    EXPECT_EQ(mtpOutcome([&] { TransferSafety::localManifest({(tree / "withLink").string() + "//"}); }),
              message("link.txt"));
}

// A metadata file chosen as a root is refused rather than skipped. Roots are handled in order, so
// an earlier root's own failure comes first.
TEST_F(LocalManifest, RefusesChosenMetadataAfterWalkingWhatCameBefore) {
    makeFile(tree / "a.txt", "a");
    makeFile(tree / ".DS_Store", "x");
    const Outcome refused{"ErrorGeneral", "Pylune excludes this system metadata file from transfers."};
    EXPECT_EQ(mtpOutcome([&] { TransferSafety::localManifest({tree / ".DS_Store"}); }), refused);
    EXPECT_EQ(mtpOutcome([&] {
                  TransferSafety::localManifest({tree / "a.txt", tree / ".DS_Store"});
              }),
              refused);
    // The walk reached a.txt first: a missing a.txt fails with its own error instead.
    std::filesystem::remove(tree / "a.txt");
    // With a.txt gone, the walk fails on it with a system error before it reaches .DS_Store.
    EXPECT_THROW(TransferSafety::localManifest({tree / "a.txt", tree / ".DS_Store"}), std::system_error);
}

// Names clash when they are equal ignoring case, across roots or inside one folder. The Collision
// detail is the later name. A colon makes a name unsafe.
TEST_F(LocalManifest, NameChecks) {
    makeFile(tree / "one/Report.txt");
    makeFile(tree / "two/report.TXT");
    EXPECT_EQ(mtpOutcome([&] {
                  TransferSafety::localManifest({tree / "one/Report.txt", tree / "two/report.TXT"});
              }),
              (Outcome{"Collision", "report.TXT"}));
    makeFile(tree / "clash/Same");
    makeFile(tree / "clash/same");
    EXPECT_EQ(mtpOutcome([&] { TransferSafety::localManifest({tree / "clash"}); }).first, "Collision");
    makeFile(tree / "colon/a:b");
    EXPECT_EQ(mtpOutcome([&] { TransferSafety::localManifest({tree / "colon"}); }).first, "ErrorGeneral");
    // A local name that is not UTF-8 is refused as an unsafe name, never passed on.
    makeFile(tree / "latin1/caf\xe9.txt");
    EXPECT_EQ(
        mtpOutcome([&] { TransferSafety::localManifest({tree / "latin1"}); }).second,
        "“caf\uFFFD.txt” isn’t a safe filename. Use a name without slashes, colons, or control characters.");
    // A missing root gives a std::system_error, not an MTPError.
    EXPECT_THROW(TransferSafety::localManifest({tree / "missing"}), std::system_error);
}

TEST_F(LocalManifest, UnreadableFolderPassesTheSystemErrorOn) {
    // Root ignores directory permissions, so the folder would still be readable.
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
    makeFile(tree / "locked/a.txt");
    std::filesystem::permissions(tree / "locked", std::filesystem::perms::none);
    EXPECT_THROW(TransferSafety::localManifest({tree / "locked"}), std::system_error);
}

// Builds a device object whose name defaults to its path's last component; a different name can be
// given to make name and path disagree.
RemoteFile remote(const std::string& path, bool folder, std::int64_t size = 0, std::string name = {}) {
    if (name.empty()) name = paths::lastComponent(path);
    return RemoteFile(name, path, size, folder, 1, "");
}

// Roots come first in the given order, then descendants. A descendant repeating a root's own path
// adds no second entry. A file root is listed under its bare name.
TEST(RemoteManifest, RelativePathsUnderTheChosenRoots) {
    const auto manifest =
        TransferSafety::remoteManifest({remote("/DCIM", true), remote("/Music/song.mp3", false, 7)},
                                       {remote("/DCIM/a.jpg", false, 3), remote("/DCIM/Sub", true),
                                        remote("/DCIM/Sub/b.jpg", false, 4), remote("/DCIM", true)});
    EXPECT_EQ(manifest, (Manifest{{"DCIM", 0, true},
                                  {"song.mp3", 7, false},
                                  {"DCIM/a.jpg", 3, false},
                                  {"DCIM/Sub", 0, true},
                                  {"DCIM/Sub/b.jpg", 4, false}}));
    EXPECT_TRUE(TransferSafety::remoteManifest({}, {}).empty());
}

// Prefix matching is by whole components, so /DCIMX is outside /DCIM, and a file root has no
// descendants. Metadata is invalid when the name disagrees with the path or the size is negative.
// Case clashes count within a root and between root names. Device paths must be absolute.
TEST(RemoteManifest, Failures) {
    const std::string outside = "The device returned an object outside the selected folder.";
    const struct {
        std::vector<RemoteFile> roots;
        std::vector<RemoteFile> descendants;
        Outcome error;
    } rows[] = {
        {{remote("/DCIM", true)}, {remote("/Pictures/c.jpg", false)}, {"ErrorGeneral", outside}},
        {{remote("/DCIM", true)}, {remote("/DCIMX/d.jpg", false)}, {"ErrorGeneral", outside}},
        {{remote("/a.jpg", false)}, {remote("/a.jpg/x", false)}, {"ErrorGeneral", outside}},
        {{}, {remote("/a", false)}, {"ErrorGeneral", outside}},
        {{remote("/DCIM", true)},
         {remote("/DCIM/y.jpg", false, 1, "x.jpg")},
         {"ErrorGeneral", "Invalid device metadata for x.jpg."}},
        {{remote("/DCIM", true)},
         {remote("/DCIM/n.jpg", false, -1)},
         {"ErrorGeneral", "Invalid device metadata for n.jpg."}},
        {{remote("/DCIM", true)},
         {remote("/DCIM/A.jpg", false), remote("/DCIM/a.jpg", false)},
         {"Collision", "DCIM/a.jpg"}},
        {{remote("/x/Same", true), remote("/y/same", true)}, {}, {"Collision", "same"}},
        {{remote("/DCIM", true)},
         {remote("DCIM/rel", false)},
         {"ErrorGeneral", "The device returned a relative path."}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(mtpOutcome([&] { TransferSafety::remoteManifest(row.roots, row.descendants); }), row.error)
            << row.error.second;
}

// Folder sizes are ignored, even -1. A sum equal to the int64 maximum is allowed, but one byte
// more overflows and is refused, as is a negative file size.
TEST(TotalBytes, SumsFilesAndRefusesBadSizes) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    const Outcome invalid{"ErrorGeneral", "Invalid transfer size."};
    EXPECT_EQ(TransferSafety::totalBytes({}), 0);
    EXPECT_EQ(TransferSafety::totalBytes({{"f", -1, true}, {"f/a", 5, false}}), 5);
    EXPECT_EQ(TransferSafety::totalBytes({{"a", max, false}}), max);
    EXPECT_EQ(mtpOutcome([&] { TransferSafety::totalBytes({{"a", max, false}, {"b", 1, false}}); }), invalid);
    EXPECT_EQ(mtpOutcome([&] { TransferSafety::totalBytes({{"a", -1, false}}); }), invalid);
}

} // namespace
} // namespace pylune
