#include "usb/DataPhaseMarker.h"

#include "support/TemporaryDirectory.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace pylune {
namespace {

using testing::readFile;
using testing::TemporaryDirectory;
namespace fs = std::filesystem;

// A runtime folder and a temporary one of the test's own, as the environment names them.
class Folders {
public:
    Folders() {
        fs::permissions(runtime.path(), fs::perms::owner_all);
        fs::permissions(temporary.path(), fs::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
        ::setenv("TMPDIR", temporary.path().c_str(), 1);
    }
    ~Folders() {
        ::unsetenv("XDG_RUNTIME_DIR");
        ::unsetenv("TMPDIR");
    }
    Folders(const Folders&) = delete;
    Folders& operator=(const Folders&) = delete;

    fs::path inRuntime() const { return runtime / "pylune" / "usb-1-4-18d1-4ee1"; }
    fs::path inTemporary() const {
        return temporary / ("pylune-" + std::to_string(::geteuid())) / "usb-1-4-18d1-4ee1";
    }

    TemporaryDirectory runtime;
    TemporaryDirectory temporary;
};

constexpr const char* markedDevice = "1-4-18d1-4ee1";

TEST(DataPhaseMarker, OutlivesOnlyAProgramThatDiesInsideAPhase) {
    Folders folders;
    {
        auto marker = DataPhaseMarker::take(markedDevice);
        ASSERT_TRUE(marker);
        EXPECT_FALSE(marker->open());
        marker->set(true);
        EXPECT_EQ(readFile(folders.inRuntime()), "1");
        marker->set(false);
        EXPECT_EQ(readFile(folders.inRuntime()), "0");
        marker->set(true);
        // The program lets the device go here, still inside the phase.
    }
    EXPECT_EQ(readFile(folders.inRuntime()), "1");
    {
        const auto next = DataPhaseMarker::take(markedDevice);
        ASSERT_TRUE(next);
        EXPECT_TRUE(next->open()) << "as the last program left the device";
    }
    EXPECT_TRUE(fs::exists(folders.inRuntime())) << "nobody brought the device out of the phase yet";
    {
        auto next = DataPhaseMarker::take(markedDevice);
        next->set(false);
    }
    EXPECT_FALSE(fs::exists(folders.inRuntime())) << "a device out of every phase needs no marker";
    EXPECT_FALSE(fs::exists(folders.inTemporary()));
}

TEST(DataPhaseMarker, LivesOnlyWhereNoOneElseCanWrite) {
    {
        // A runtime folder others may write to is passed over for a private one in the
        // temporary folder.
        Folders folders;
        fs::permissions(folders.runtime.path(), fs::perms::all);
        DataPhaseMarker::take(markedDevice)->set(true);
        EXPECT_FALSE(fs::exists(folders.inRuntime()));
        EXPECT_EQ(readFile(folders.inTemporary()), "1");
    }
    {
        // A folder or a marker that is a link to elsewhere is never followed.
        Folders folders;
        TemporaryDirectory elsewhere;
        fs::create_directory_symlink(elsewhere.path(), folders.runtime / "pylune");
        EXPECT_FALSE(DataPhaseMarker::take(markedDevice));
        ::unsetenv("XDG_RUNTIME_DIR");
        fs::create_directory(folders.inTemporary().parent_path());
        fs::permissions(folders.inTemporary().parent_path(), fs::perms::owner_all);
        fs::create_symlink(elsewhere / "target", folders.inTemporary());
        EXPECT_FALSE(DataPhaseMarker::take(markedDevice));
        EXPECT_TRUE(fs::is_empty(elsewhere.path()));
    }
    {
        // A private folder of the temporary one that others may enter is not private.
        Folders folders;
        ::unsetenv("XDG_RUNTIME_DIR");
        fs::create_directory(folders.inTemporary().parent_path());
        fs::permissions(folders.inTemporary().parent_path(), fs::perms::all);
        EXPECT_FALSE(DataPhaseMarker::take(markedDevice));
    }
    {
        Folders folders;
        for (const char* name : {"", "..", "1/../../x"})
            EXPECT_FALSE(DataPhaseMarker::take(name)) << name;
    }
}

} // namespace
} // namespace pylune
