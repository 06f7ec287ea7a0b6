// The small layers between the model and this machine.

#include "harness/EventLoop.h"
#include "model/ModelServices.h"
#include "model/QuickLookController.h"
#include "model/platform/RunningPrograms.h"
#include "model/platform/SleepInhibitor.h"
#include "model/platform/UdevMonitor.h"
#include "model/platform/VolumeCapacity.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <system_error>
#include <unistd.h>

namespace pylune {
namespace {

using namespace testing;
namespace fs = std::filesystem;

TEST(RunningPrograms, NamesEachProcessByItsExecutableOrFirstArgument) {
    const TemporaryDirectory proc;
    fs::create_directories(proc / "123");
    fs::create_symlink("/usr/libexec/gvfsd-mtp", proc / "123/exe");
    makeFile(proc / "45/cmdline", std::string("/usr/bin/jmtpfs\0-o\0allow_other", 31));
    fs::create_directories(proc / "7");
    fs::create_symlink("/opt/Android File Transfer (deleted)", proc / "7/exe");
    makeFile(proc / "7/cmdline", std::string("ignored\0", 8));
    fs::create_directories(proc / "self");
    fs::create_directories(proc / "99"); // a process that ended while we looked
    EXPECT_EQ(runningPrograms(proc.path()),
              (std::vector<std::string>{"Android File Transfer", "jmtpfs", "gvfsd-mtp"}));
}

TEST(RunningPrograms, FindsThisVeryProgramUnderItsFullName) {
    const auto names = runningPrograms();
    const std::string self = fs::read_symlink("/proc/self/exe").filename();
    EXPECT_NE(std::find(names.begin(), names.end(), self), names.end()) << self;
    EXPECT_GT(self.size(), 15u) << "longer than the kernel's short name, so the test means something";
}

TEST(VolumeCapacity, ReportsTheSpaceOfARealFolderAndFailsForAMissingOne) {
    const TemporaryDirectory folder;
    const auto available = volumeAvailableCapacity(folder.path());
    ASSERT_TRUE(available);
    EXPECT_GT(*available, 0);
    EXPECT_THROW(volumeAvailableCapacity(folder / "missing"), std::system_error);
}

TEST(SleepInhibitor, TakesNothingWithoutASystemBusAndLetsGoCleanly) {
    {
        SleepInhibitor inhibitor("Transferring files over USB");
        drainEvents();
        if (::access("/run/dbus/system_bus_socket", F_OK) != 0) EXPECT_FALSE(inhibitor.isHeld());
    }
    drainEvents(); // an answer that comes after the inhibitor is gone is dropped
}

TEST(UdevMonitor, DevicesPresentAtStartCauseNothing) {
    UdevMonitor monitor;
    int calls = 0;
    monitor.onChange = [&] { ++calls; };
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
    EXPECT_FALSE(controller.previewItemAt(0));
    controller.show("/tmp/a.jpg");
    HeadlessPreviewPresenter presenter;
    controller.setPresenter(&presenter);
    controller.show("/tmp/b.jpg");
    EXPECT_EQ(controller.numberOfPreviewItems(), 1);
    EXPECT_EQ(controller.previewItemAt(7), fs::path("/tmp/b.jpg"));
    EXPECT_EQ(presenter.lastPresented(), fs::path("/tmp/b.jpg"));
}

} // namespace
} // namespace pylune
