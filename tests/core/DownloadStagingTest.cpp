/*
 * Tests DownloadStaging, which makes a hidden staging folder inside a destination, checks the
 * staged items against a manifest (verify) and moves the top-level items into the destination
 * (publish), undoing moves on failure or cancellation. Two subclasses override protected hooks:
 * ObservedStaging counts every move and lets a test act just before it, and WithoutNoReplace makes
 * the no-replace move report EINVAL so the fallback path runs. The fixture's fill() creates each
 * manifest entry, with files of exactly their listed size.
 */
#include "transfer/DownloadStaging.h"

#include "support/ErrorOutcome.h"
#include "support/FlushRecordingMount.h"
#include "support/TemporaryDirectory.h"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace pylune {
namespace {

using testing::mtpOutcome;
using testing::Outcome;

using testing::FlushRecordingMount;
using testing::makeFile;
using testing::readFile;
using testing::TemporaryDirectory;
namespace fs = std::filesystem;

// Lets a test act just before each move (the undo moves included).
class ObservedStaging : public DownloadStaging {
public:
    using DownloadStaging::DownloadStaging;
    // Called with the move's number, counted from 1, and its source and target, before the real
    // move runs.
    std::function<void(int, const fs::path&, const fs::path&)> beforeMove;
    // Mutable because moveItem is a const override and still has to count.
    mutable int moves = 0;

protected:
    // Undo moves also pass through this override, so a failed publish keeps raising the count.
    void moveItem(const fs::path& from, const fs::path& to) const override {
        if (beforeMove) beforeMove(++moves, from, to);
        DownloadStaging::moveItem(from, to);
    }
};

// A file system that refuses a move's no-replace flag as the Linux NFS client and FUSE file
// systems without rename2 do, with a chance to act before each move.
class WithoutNoReplace : public DownloadStaging {
public:
    using DownloadStaging::DownloadStaging;
    std::function<void(const fs::path& to)> beforeMove;

protected:
    // Nothing is moved here; EINVAL sends publish to its fallback, and the tests below show it
    // still publishes and still refuses to replace.
    int moveWithoutReplacing(const fs::path&, const fs::path& to) const override {
        if (beforeMove) beforeMove(to);
        return EINVAL;
    }
};

class Staging : public ::testing::Test {
protected:
    TemporaryDirectory destination;

    // Each file holds entry.size bytes of 'x', so a filled staging passes verify's exact size
    // check.
    void fill(const DownloadStaging& staging, const Manifest& manifest) {
        for (const auto& entry : manifest) {
            if (entry.isFolder)
                fs::create_directories(staging.directory() / entry.relativePath);
            else
                makeFile(staging.directory() / entry.relativePath,
                         std::string(static_cast<std::size_t>(entry.size), 'x'));
        }
    }
};

// Checks the hidden-name prefix, a suffix of 36 characters, and a folder that only its owner can
// use.
TEST_F(Staging, CreatesAHiddenPrivateFolder) {
    const DownloadStaging staging(destination.path(), {});
    const auto name = staging.directory().filename().string();
    EXPECT_TRUE(name.starts_with(".Pylune-transfer-"));
    EXPECT_EQ(name.size(), std::string(".Pylune-transfer-").size() + 36);
    struct stat status {};
    ASSERT_EQ(::stat(staging.directory().c_str(), &status), 0);
    // Masks out the owner bits; what is left must be 0, so the group and others have no access.
    EXPECT_EQ(status.st_mode & 0777 & ~0700u, 0u);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
}

// A missing destination throws std::system_error and creates nothing. A path with an empty segment
// ("a//b") fails with ErrorGeneral, and the destination stays empty.
TEST_F(Staging, RefusesBadManifestsAndMissingDestinationsBeforeCreatingAnything) {
    EXPECT_THROW(DownloadStaging(destination / "missing", {}), std::system_error);
    EXPECT_FALSE(fs::exists(destination / "missing"));
    EXPECT_EQ(mtpOutcome([&] {
                  DownloadStaging(destination.path(), {{"a//b", 1, false}});
              }).first,
              "ErrorGeneral");
    EXPECT_TRUE(fs::is_empty(destination.path()));
}

// Sorting is by byte value, so "B.txt" comes before "Photos" and "a.txt". Only top-level items are
// returned, nested files travel with their folder, and the staging folder is removed afterwards.
TEST_F(Staging, PublishesTopLevelItemsInSortedOrder) {
    const Manifest manifest{{"a.txt", 1, false},
                            {"Photos", 0, true},
                            {"Photos/a.jpg", 2, false},
                            {"Photos/b.jpg", 0, false},
                            {"B.txt", 3, false}};
    const DownloadStaging staging(destination.path(), manifest);
    fill(staging, manifest);
    const auto published = staging.publish();
    EXPECT_EQ(published,
              (std::vector<fs::path>{destination / "B.txt", destination / "Photos", destination / "a.txt"}));
    EXPECT_EQ(readFile(destination / "Photos/a.jpg"), "xx");
    EXPECT_FALSE(fs::exists(staging.directory()));
}

// Each step repairs the previous fault, so each expectation sees one wrong item: 999 of 1000
// bytes, shown through byteString as "1 KB", then a file where a folder belongs, a folder where a
// file belongs, and a symlink, which is not followed.
TEST_F(Staging, VerifyChecksTypesAndExactSizes) {
    const auto wrongType = [](const char* path) {
        return Outcome{"ErrorGeneral",
                       std::string("The downloaded object “") + path + "” has the wrong type."};
    };
    const DownloadStaging staging(
        destination.path(),
        {{"short.bin", 1000, false}, {"dir", 0, true}, {"file", 5, false}, {"link", 1, false}});
    makeFile(staging.directory() / "short.bin", std::string(999, 'x'));
    EXPECT_EQ(
        mtpOutcome([&] { staging.verify(); }),
        (Outcome{"ErrorGeneral", "“short.bin” is incomplete. Expected 1 KB; the download has 999 bytes."}));
    makeFile(staging.directory() / "short.bin", std::string(1000, 'x'));
    makeFile(staging.directory() / "dir");
    EXPECT_EQ(mtpOutcome([&] { staging.verify(); }), wrongType("dir"));
    fs::remove(staging.directory() / "dir");
    fs::create_directory(staging.directory() / "dir");
    fs::create_directory(staging.directory() / "file");
    EXPECT_EQ(mtpOutcome([&] { staging.verify(); }), wrongType("file"));
    fs::remove(staging.directory() / "file");
    makeFile(staging.directory() / "file", "12345");
    makeFile(staging.directory() / "target", "1");
    fs::create_symlink(staging.directory() / "target", staging.directory() / "link");
    EXPECT_EQ(mtpOutcome([&] { staging.verify(); }), wrongType("link"));
    fs::remove(staging.directory() / "link");
    // With the link removed, its manifest entry is missing and verify throws std::system_error
    // rather than an MTPError.
    EXPECT_THROW(staging.verify(), std::system_error); // missing item
    makeFile(staging.directory() / "link", "1");
    EXPECT_NO_THROW(staging.verify());
}

// On a file system where only a flush of each folder makes its names last (a FUSE one), the
// destination is flushed once the items are in it, and a failed flush fails the publishing as
// a failed move does: the moves are undone.
TEST_F(Staging, PublishingFlushesTheDestinationOnceTheItemsAreInIt) {
    const Manifest manifest{{"Photos", 0, true}, {"Photos/a.jpg", 2, false}, {"b.txt", 3, false}};
    for (const bool flushFails : {false, true}) {
        SCOPED_TRACE(flushFails ? "the flush fails" : "the flush succeeds");
        // The mount records each file-system call; given "/", it fails the flush of its own root,
        // and given an empty list, no flush fails.
        const FlushRecordingMount mount(flushFails ? std::vector<std::string>{"/"}
                                                   : std::vector<std::string>{});
        if (!mount.unavailable().empty()) GTEST_SKIP() << mount.unavailable();
        const DownloadStaging staging(mount.path(), manifest);
        fill(staging, manifest);
        // The staging folder's path as the mount sees it, relative to its root, so it matches the
        // recorded calls.
        const auto staged = "/" + staging.directory().filename().string();
        if (flushFails) {
            try {
                staging.publish();
                ADD_FAILURE() << "published";
            } catch (const std::system_error& error) {
                EXPECT_STREQ(error.what(), ("Couldn’t save the download in “" + mount.path().string() +
                                            "”: Input/output error")
                                               .c_str());
            }
            EXPECT_EQ(readFile(staging.directory() / "Photos/a.jpg"), "xx");
            EXPECT_EQ(readFile(staging.directory() / "b.txt"), "xxx");
            // The staging folder is the only entry left in the mount's root, so both moved items
            // went back into it.
            EXPECT_EQ(fs::directory_iterator(mount.path())->path(), staging.directory())
                << "the moves are undone";
            continue;
        }
        ASSERT_NO_THROW(staging.publish());
        const auto calls = mount.records();
        // Everything recorded before the root's flush must be exactly the two renames, which shows
        // the flush comes after both items are in place.
        const auto flushed = std::find(calls.begin(), calls.end(), "fsyncdir /");
        ASSERT_NE(flushed, calls.end());
        EXPECT_EQ(std::vector<std::string>(calls.begin(), flushed),
                  (std::vector<std::string>{"rename " + staged + "/Photos /Photos",
                                            "rename " + staged + "/b.txt /b.txt"}));
        EXPECT_EQ(readFile(mount / "Photos/a.jpg"), "xx");
    }
}

// The existing "photos" collides with "Photos", so names are compared without regard to case. The
// error names the item under code "Collision", and neither side changes.
TEST_F(Staging, ACollisionWithTheDestinationMovesNothing) {
    fs::create_directory(destination / "photos");
    const Manifest manifest{{"Photos", 0, true}, {"Photos/a.jpg", 1, false}};
    const DownloadStaging staging(destination.path(), manifest);
    fill(staging, manifest);
    EXPECT_EQ(mtpOutcome([&] { staging.publish(); }), (Outcome{"Collision", "Photos"}));
    EXPECT_TRUE(fs::exists(staging.directory() / "Photos/a.jpg"));
    EXPECT_TRUE(fs::is_empty(destination / "photos"));
}

// The second move finds "theirs" already at its target and fails instead of replacing it. The
// first move is then undone, and "c" is never moved.
TEST_F(Staging, AFailedMoveIsUndoneInReverseOrder) {
    const Manifest manifest{{"a", 1, false}, {"b", 1, false}, {"c", 1, false}};
    ObservedStaging staging(destination.path(), manifest);
    fill(staging, manifest);
    // An item that appears after the collision check is never replaced.
    staging.beforeMove = [&](int move, const fs::path&, const fs::path& to) {
        if (move == 2) makeFile(to, "theirs");
    };
    EXPECT_THROW(staging.publish(), std::system_error);
    EXPECT_EQ(readFile(destination / "b"), "theirs");
    EXPECT_FALSE(fs::exists(destination / "a"));
    EXPECT_FALSE(fs::exists(destination / "c"));
    for (const char* name : {"a", "b", "c"})
        EXPECT_TRUE(fs::exists(staging.directory() / name)) << name;
}

// The token is cancelled just before the first move. publish throws CancellationError, and both
// items end up back in the staging folder.
TEST_F(Staging, CancellingMovesPublishedItemsBack) {
    const Manifest manifest{{"a", 1, false}, {"b", 1, false}};
    ObservedStaging staging(destination.path(), manifest);
    fill(staging, manifest);
    CancellationSource cancellation;
    staging.beforeMove = [&](int move, const fs::path&, const fs::path&) {
        if (move == 1) cancellation.cancel();
    };
    EXPECT_THROW(staging.publish(cancellation.token()), CancellationError);
    EXPECT_TRUE(fs::exists(staging.directory() / "a"));
    EXPECT_TRUE(fs::exists(staging.directory() / "b"));
    EXPECT_FALSE(fs::exists(destination / "a"));
    // verify honours the same cancelled token before it checks anything.
    EXPECT_THROW(staging.verify(cancellation.token()), CancellationError);
}

// The fallback still returns the top-level items in sorted order and removes the staging folder.
TEST_F(Staging, PublishesWhereTheFileSystemRefusesTheNoReplaceFlag) {
    const Manifest manifest{{"Photos", 0, true}, {"Photos/a.jpg", 2, false}, {"b.txt", 3, false}};
    const WithoutNoReplace staging(destination.path(), manifest);
    fill(staging, manifest);
    EXPECT_EQ(staging.publish(), (std::vector<fs::path>{destination / "Photos", destination / "b.txt"}));
    EXPECT_EQ(readFile(destination / "Photos/a.jpg"), "xx");
    EXPECT_EQ(readFile(destination / "b.txt"), "xxx");
    EXPECT_FALSE(fs::exists(staging.directory()));
}

// An item of theirs appears just before our move of the same name. "Folder" becomes a folder
// holding a file and "z.txt" becomes a file. The exists check keeps the hook from acting once the
// target is already there.
TEST_F(Staging, WithoutTheNoReplaceFlagAnItemThatAppearsIsStillNotReplaced) {
    const Manifest manifest{
        {"a.txt", 1, false}, {"Folder", 0, true}, {"Folder/x", 1, false}, {"z.txt", 1, false}};
    for (const char* appearing : {"Folder", "z.txt"}) {
        SCOPED_TRACE(appearing);
        TemporaryDirectory into;
        WithoutNoReplace staging(into.path(), manifest);
        fill(staging, manifest);
        // Theirs appears after the collision check: a folder holding a file, or a file.
        staging.beforeMove = [&](const fs::path& to) {
            if (to.filename() != appearing || fs::exists(to)) return;
            if (to.filename() == "Folder")
                makeFile(to / "theirs", "theirs");
            else
                makeFile(to, "theirs");
        };
        EXPECT_THROW(staging.publish(), std::system_error);
        // In both cases their item survives untouched, whether it is a folder or a file.
        EXPECT_EQ(readFile(std::string(appearing) == "Folder" ? into / "Folder/theirs" : into / "z.txt"),
                  "theirs");
        // What had moved went back; the staging folder keeps the whole download.
        EXPECT_FALSE(fs::exists(into / "a.txt"));
        for (const char* item : {"a.txt", "Folder/x", "z.txt"})
            EXPECT_TRUE(fs::exists(staging.directory() / item)) << item;
    }
}

} // namespace
} // namespace pylune
