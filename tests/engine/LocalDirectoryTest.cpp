/*
 * Tests LocalDirectory, which opens a base folder and reaches paths relative to it, and
 * LocalFolderChain, which hands out descriptors for the folders of a walk from that base. Each
 * test gets a fresh TemporaryDirectory from the fixture and lays out files, folders, links or a
 * FIFO with std::filesystem. It then checks failures through mtpOutcome, which gives a code and a
 * message. The checks cover which bases open, how folders are created and their mode, refusal of
 * links, reads that must match a regular file's size, and modification dates held in whole
 * seconds.
 */
#include "device/LocalDirectory.h"

#include "device/LocalFolderChain.h"
#include "support/ErrorOutcome.h"
#include "support/TemporaryDirectory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pylune {
namespace {

using testing::makeFile;
using testing::mtpOutcome;
using testing::TemporaryDirectory;
namespace fs = std::filesystem;

// Builds the exact expected message, curly quotes included; for example "plain" with "Not a
// directory" gives Couldn’t access “plain”: Not a directory.
std::string accessFailure(const std::string& name, const char* reason) {
    return "Couldn’t access “" + name + "”: " + reason;
}

class LocalFolder : public ::testing::Test {
protected:
    // Each TEST_F gets its own fixture, so every test starts from an empty root.
    TemporaryDirectory root;
};

TEST_F(LocalFolder, OpeningTheBaseFolder) {
    EXPECT_NO_THROW(LocalDirectory(root.path()));
    makeFile(root / "file");
    fs::create_directory_symlink(root.path(), root / "link");
    // A symlink is refused as a base even though it points at a real folder, just as a missing
    // path or a plain file is.
    for (const char* name : {"missing", "file", "link"}) {
        const auto path = (root / name).string();
        EXPECT_EQ(mtpOutcome([&] { LocalDirectory{path}; }).first, "ErrorGeneral") << name;
    }
    // For the base, the message names the full path.
    EXPECT_EQ(mtpOutcome([&] { LocalDirectory{root / "missing"}; }).second,
              accessFailure((root / "missing").string(), "No such file or directory"));
}

TEST_F(LocalFolder, DirectoryCreatesPrivateFoldersAndAcceptsExistingOnes) {
    const LocalDirectory folder(root.path());
    ::umask(022);
    // With umask 022 a default mode would come out as 0755, so the 0700 checked below shows that
    // the folders are made private whatever the umask allows.
    folder.directory("a/b/c");
    for (const char* path : {"a", "a/b", "a/b/c"}) {
        struct stat status {};
        ASSERT_EQ(::stat((root / path).c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0700u) << path;
    }
    makeFile(root / "a/b/c/keep", "k");
    // Asking again for folders that already exist succeeds and leaves their contents in place.
    folder.directory("a/b/c");
    EXPECT_TRUE(fs::exists(root / "a/b/c/keep"));
    makeFile(root / "plain");
    // Below the base, the message names the path as given, relative, not the full path.
    EXPECT_EQ(mtpOutcome([&] { folder.directory("plain"); }).second,
              accessFailure("plain", "Not a directory"));
    // A path with an empty component is refused.
    EXPECT_EQ(mtpOutcome([&] { folder.directory("a//b"); }).first, "ErrorGeneral");
}

TEST_F(LocalFolder, NeverFollowsALink) {
    const LocalDirectory folder(root.path());
    fs::create_directory(root / "real");
    makeFile(root / "real/file.txt", "x");
    fs::create_directory_symlink(root / "real", root / "linked");
    fs::create_symlink(root / "real/file.txt", root / "real/link.txt");
    EXPECT_EQ(mtpOutcome([&] { folder.directory("linked/new"); }).second,
              accessFailure("linked/new", "Not a directory"));
    EXPECT_FALSE(fs::exists(root / "real/new"));
    EXPECT_EQ(mtpOutcome([&] { folder.read("linked/file.txt", 1); }).first, "ErrorGeneral");
    // A link as the last component is refused too, with the system's text for a link that may not
    // be followed.
    EXPECT_EQ(mtpOutcome([&] { folder.read("real/link.txt", 1); }).second,
              accessFailure("real/link.txt", "Too many levels of symbolic links"));
}

TEST_F(LocalFolder, AChainMakesThePathsOfAWalkAndNeverFollowsALink) {
    const LocalDirectory folder(root.path());
    LocalFolderChain chain(folder);
    ::umask(022);
    // The folders of a walk in pre-order, and a file written into the one reached each time.
    for (const char* path : {"a", "a/b", "a/b/c", "a/d", "e", ""}) {
        // The empty path stands for the base itself; the pre-order puts each parent before its
        // children. The returned int is an open folder descriptor that openat uses.
        const int at = chain.folder(path, true);
        // O_EXCL makes a second visit to the same folder fail, so each path is reached once.
        const FileDescriptor file(::openat(at, "here", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        EXPECT_TRUE(file) << path;
    }
    for (const char* path : {"a/here", "a/b/here", "a/b/c/here", "a/d/here", "e/here", "here"})
        EXPECT_TRUE(fs::is_regular_file(root / path)) << path;
    struct stat status {};
    ASSERT_EQ(::stat((root / "a/b/c").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    // Without creating, a missing folder is a failure; so is a link, or a file, on the way.
    EXPECT_EQ(mtpOutcome([&] { chain.folder("a/missing", false); }).second,
              accessFailure("a/missing", "No such file or directory"));
    fs::create_directory_symlink(root / "a", root / "linked");
    // The message names only the part walked so far, the link itself.
    EXPECT_EQ(mtpOutcome([&] { chain.folder("linked/b", true); }).second,
              accessFailure("linked", "Not a directory"));
    EXPECT_EQ(mtpOutcome([&] { chain.folder("a/here/x", true); }).first, "ErrorGeneral");
    // A ".." component is refused even when the folder it leads to exists.
    EXPECT_EQ(mtpOutcome([&] { chain.folder("a/../e", false); }).first, "ErrorGeneral");
    // The same descriptor comes back for the same path, so the chain keeps folders open between
    // calls.
    EXPECT_EQ(chain.folder("a/b", false), chain.folder("a/b", false)) << "still open";
}

TEST_F(LocalFolder, ReadRequiresARegularFileOfTheExpectedSize) {
    const LocalDirectory folder(root.path());
    makeFile(root / "f/data", "12345");
    makeFile(root / "f/empty");
    ASSERT_EQ(::mkfifo((root / "f/fifo").c_str(), 0600), 0);
    const auto changed = [](const char* path) {
        return std::string("The source file changed after transfer preparation: ") + path;
    };
    EXPECT_NO_THROW(folder.read("f/data", 5));
    EXPECT_NO_THROW(folder.read("f/empty", 0));
    // A size smaller or larger than the file's is reported as a change to the source, as is a
    // folder or a FIFO in place of a file.
    EXPECT_EQ(mtpOutcome([&] { folder.read("f/data", 4); }).second, changed("f/data"));
    EXPECT_EQ(mtpOutcome([&] { folder.read("f/data", 6); }).second, changed("f/data"));
    EXPECT_EQ(mtpOutcome([&] { folder.read("f", 0); }).second, changed("f"));
    // A FIFO with no writer would block an ordinary open forever.
    EXPECT_EQ(mtpOutcome([&] { folder.read("f/fifo", 0); }).second, changed("f/fifo"));
    const auto file = folder.read("f/data", 5);
    char buffer[8];
    // The returned descriptor reads from the start: a buffer of 8 gets all 5 bytes.
    EXPECT_EQ(::read(file.get(), buffer, sizeof buffer), 5);
}

TEST_F(LocalFolder, ModificationDates) {
    makeFile(root / "f", "x");
    const LocalDirectory folder(root.path());
    const auto file = folder.read("f", 1);
    struct stat before {};
    ::fstat(file.get(), &before);
    // No date leaves the file's time untouched, nanoseconds included.
    LocalDirectory::setModificationDate(std::nullopt, file);
    struct stat after {};
    ::fstat(file.get(), &after);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

    // The fraction is dropped toward zero: 1.9 s before 1970 becomes 1 s before it.
    const struct {
        // Seconds plus a nanosecond part added to them, so {-2, 100000000} stands for −1.9 s.
        Date date;
        std::int64_t seconds;
    } rows[] = {{{1700000000, 900000000}, 1700000000}, {{-2, 100000000}, -1}, {{-3, 0}, -3}};
    for (const auto& row : rows) {
        LocalDirectory::setModificationDate(row.date, file);
        const auto date = LocalDirectory::modificationDate(file);
        EXPECT_EQ(date.seconds, row.seconds) << row.date.seconds;
        // What is read back never has a fraction.
        EXPECT_EQ(date.nanoseconds, 0) << row.date.seconds;
    }
}

} // namespace
} // namespace pylune
