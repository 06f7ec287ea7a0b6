// The small layers between the model and this machine.

#include "harness/EventLoop.h"
#include "model/ModelServices.h"
#include "model/QuickLookController.h"
#include "model/platform/RunningPrograms.h"
#include "model/platform/SleepInhibitor.h"
#include "model/platform/UdevMonitor.h"
#include "model/platform/VolumeCapacity.h"
#include "support/ChildProcess.h"
#include "support/TemporaryDirectory.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <system_error>
#include <unistd.h>

namespace pylune {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// A process folder of a /proc-like fixture, run by `user` (real, effective, saved and file
// system ids as the kernel writes them).
fs::path processOf(const TemporaryDirectory& proc, int pid, uid_t user) {
    // The status file is tab-separated like the kernel's. Its Uid line repeats `user` four times,
    // and the Gid line is fixed at 0.
    const fs::path folder = proc / std::to_string(pid);
    const std::string id = std::to_string(user);
    makeFile(folder / "status", "Name:\tx\nUmask:\t0022\nState:\tS (sleeping)\nUid:\t" + id + "\t" + id +
                                    "\t" + id + "\t" + id + "\nGid:\t0\t0\t0\t0\n");
    return folder;
}

// A process is named by the file name of its exe link target, with the kernel's " (deleted)"
// suffix removed. Without an exe link, the first NUL-separated argument in cmdline is used. The
// non-numeric "self" folder and pid 99, which has no status file, are skipped. The expected order
// follows pids 7, 45 and 123.
TEST(RunningPrograms, NamesEachProcessByItsExecutableOrFirstArgument) {
    const TemporaryDirectory proc;
    const uid_t me = ::getuid();
    fs::create_symlink("/usr/libexec/gvfsd-mtp", processOf(proc, 123, me) / "exe");
    // The length 31 keeps the embedded NULs: 15 bytes of path, a NUL, "-o", a NUL, 11 bytes of
    // "allow_other" and the literal's closing NUL.
    makeFile(processOf(proc, 45, me) / "cmdline", std::string("/usr/bin/jmtpfs\0-o\0allow_other", 31));
    // Pid 7 has both an exe link and a cmdline, and the link wins, so "ignored" never shows.
    fs::create_symlink("/opt/Android File Transfer (deleted)", processOf(proc, 7, me) / "exe");
    makeFile(proc / "7/cmdline", std::string("ignored\0", 8));
    fs::create_directories(proc / "self");
    fs::create_directories(proc / "99"); // a process that ended while we looked
    EXPECT_EQ(runningPrograms(proc.path(), me),
              (std::vector<std::string>{"Android File Transfer", "jmtpfs", "gvfsd-mtp"}));
}

// Pid 13's Uid line has real id 1000 and effective id 0, yet it is listed for 1000, so the first
// (real) id decides. Pid 14 has no status file and is not listed for anyone.
TEST(RunningPrograms, ListsOnlyTheProcessesOfTheUserAsked) {
    const TemporaryDirectory proc;
    fs::create_symlink("/usr/libexec/gvfsd-mtp", processOf(proc, 10, 1000) / "exe");
    fs::create_symlink("/usr/bin/android-file-transfer", processOf(proc, 11, 1001) / "exe");
    makeFile(processOf(proc, 12, 1001) / "cmdline", std::string("aft-mtp-cli\0", 12));
    // Effective id another's (a set-user-id program the user started): still the user's.
    const fs::path started = processOf(proc, 13, 1000);
    makeFile(started / "status", "Name:\tfusermount3\nUid:\t1000\t0\t0\t0\n");
    fs::create_symlink("/usr/bin/fusermount3", started / "exe");
    fs::create_directories(proc / "14");
    fs::create_symlink("/usr/bin/jmtpfs", proc / "14/exe"); // no status: gone, or not ours to see
    EXPECT_EQ(runningPrograms(proc.path(), 1000), (std::vector<std::string>{"gvfsd-mtp", "fusermount3"}));
    EXPECT_EQ(runningPrograms(proc.path(), 1001),
              (std::vector<std::string>{"android-file-transfer", "aft-mtp-cli"}));
    EXPECT_TRUE(runningPrograms(proc.path(), 1002).empty());
}

// Starts a copy of sleep under each of `names` (a link would be named by its target).
std::vector<std::unique_ptr<testing::ChildProcess>>
startProgramsNamed(const TemporaryDirectory& folder, const std::vector<std::string>& names) {
    // Each copy of sleep runs for 600 seconds under its own name. The returned unique_ptrs own the
    // children for the caller's lifetime.
    std::vector<std::unique_ptr<testing::ChildProcess>> children;
    for (const auto& name : names) {
        fs::copy_file("/bin/sleep", folder / name);
        children.push_back(std::make_unique<testing::ChildProcess>(
            std::vector<std::string>{(folder / name).string(), "600"}));
    }
    return children;
}

bool lists(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

TEST(RunningPrograms, FindsRealProgramsOfThisUserAndNotForAnother) {
    const TemporaryDirectory folder;
    const auto children = startProgramsNamed(folder, {"android-file-transfer", "aft-mtp-cli"});
    // Each child runs its program once it has called exec.
    ASSERT_TRUE(runUntil([] {
        const auto names = runningPrograms();
        return lists(names, "android-file-transfer") && lists(names, "aft-mtp-cli");
    }));
    // Asking for the next uid on the real /proc must not list this user's children.
    const auto another = runningPrograms("/proc", ::getuid() + 1);
    EXPECT_FALSE(lists(another, "android-file-transfer"));
    EXPECT_FALSE(lists(another, "aft-mtp-cli"));
}

TEST(RunningPrograms, FindsThisVeryProgramUnderItsFullName) {
    const auto names = runningPrograms();
    // The kernel keeps only a 15-byte short name, so finding the full name proves it comes from
    // the executable and not from that short name.
    const std::string self = fs::read_symlink("/proc/self/exe").filename();
    EXPECT_NE(std::find(names.begin(), names.end(), self), names.end()) << self;
    EXPECT_GT(self.size(), 15u) << "longer than the kernel's short name, so the test means something";
}

TEST(VolumeCapacity, ReportsTheSpaceOfARealFolderAndFailsForAMissingOne) {
    const TemporaryDirectory folder;
    const auto available = volumeAvailableCapacity(folder.path());
    ASSERT_TRUE(available);
    EXPECT_GT(*available, 0);
    // A missing folder throws std::system_error instead of returning an empty result.
    EXPECT_THROW(volumeAvailableCapacity(folder / "missing"), std::system_error);
}

TEST(SleepInhibitor, TakesNothingWithoutASystemBusAndLetsGoCleanly) {
    {
        SleepInhibitor inhibitor("Transferring files over USB");
        // Events are drained so that any system-bus reply can arrive. The inhibitor is only
        // required to be unheld where no system bus socket exists.
        drainEvents();
        if (::access("/run/dbus/system_bus_socket", F_OK) != 0) EXPECT_FALSE(inhibitor.isHeld());
    }
    // This drain runs after the scope has destroyed the inhibitor.
    drainEvents(); // an answer that comes after the inhibitor is gone is dropped
}

TEST(UdevMonitor, DevicesPresentAtStartCauseNothing) {
    UdevMonitor monitor;
    int calls = 0;
    monitor.onChange = [&] { ++calls; };
    // Draining lets any enumeration at startup run, and it must not call onChange.
    drainEvents();
    EXPECT_EQ(calls, 0);
}

TEST(EngineHostLocation, IsInTheBundleBesideTheProgramUnlessOverridden) {
    ::unsetenv("PYLUNE_ENGINE_HOST");
    const fs::path program = fs::read_symlink("/proc/self/exe");
    EXPECT_EQ(engineHostExecutable(), program.parent_path().parent_path() / "Helpers/PyluneEngineHost");
    ::setenv("PYLUNE_ENGINE_HOST", "/opt/engine", 1);
    EXPECT_EQ(engineHostExecutable(), "/opt/engine");
    ::unsetenv("PYLUNE_ENGINE_HOST");
}

TEST(QuickLookController, RemembersTheLastFileShown) {
    QuickLookController controller;
    EXPECT_EQ(controller.numberOfPreviewItems(), 0);
    // With nothing shown there are no items, and any index gives nothing.
    EXPECT_FALSE(controller.previewItemAt(0));
    // This show happens before a presenter is set. The file of the later show still replaces it.
    controller.show("/tmp/a.jpg");
    HeadlessPreviewPresenter presenter;
    controller.setPresenter(&presenter);
    controller.show("/tmp/b.jpg");
    EXPECT_EQ(controller.numberOfPreviewItems(), 1);
    // The index 7 is out of range for one item, yet the last file comes back.
    EXPECT_EQ(controller.previewItemAt(7), fs::path("/tmp/b.jpg"));
    EXPECT_EQ(presenter.lastPresented(), fs::path("/tmp/b.jpg"));
}

} // namespace
} // namespace pylune
