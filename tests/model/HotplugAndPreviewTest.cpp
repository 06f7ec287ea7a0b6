// The start of the model, its reaction to USB changes, and previews of phone files.

#include "harness/ModelFixture.h"

namespace pylune {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// Uses the model fixture unchanged. Debounce and monitor batches are driven from each test.
class Hotplug : public ModelFixture {};

TEST_F(Hotplug, StartWatchesOnceAndConnects) {
    auto& state = makeModel();
    // Slowing Initialize keeps the connect running long enough to be seen as busy right after
    // start.
    phone->delays["Initialize"] = 20ms;
    state.start();
    EXPECT_TRUE(state.busy()) << "the connect started at once";
    settleModel();
    EXPECT_TRUE(state.isConnected());
    USBMonitor* first = state.monitor();
    ASSERT_NE(first, nullptr);
    // A second start keeps the same monitor but connects again, which brings Initialize to two
    // calls.
    state.start();
    settleModel();
    EXPECT_EQ(state.monitor(), first);
    EXPECT_EQ(phone->count("Initialize"), 2);
}

TEST_F(Hotplug, OnlyTheLastBatchOfABurstActs) {
    debounce = 300ms;
    auto& state = makeModel();
    state.start();
    settleModel();
    // Dropping the connection makes the next USB reaction connect instead of refresh.
    state.clearConnection();
    // The three batches arrive within the 300 ms debounce. Events are drained between them, but
    // only the last one leads to a connect.
    monitor()->batch();
    drainEvents();
    monitor()->batch();
    drainEvents();
    monitor()->batch();
    settleModel();
    EXPECT_EQ(phone->count("Initialize"), 2) << "one connect after the burst";
    EXPECT_TRUE(state.isConnected());

    // While connected, a batch leads to a refresh: one FetchDeviceInfo and one more walk, and no
    // Initialize.
    const auto walks = phone->count("Walk");
    monitor()->batch();
    settleModel();
    EXPECT_EQ(phone->count("FetchDeviceInfo"), 1) << "connected: a refresh";
    EXPECT_EQ(phone->count("Walk"), walks + 1);
}

TEST_F(Hotplug, ABatchDuringAnOperationDoesNothingLater) {
    debounce = 50ms;
    auto& state = makeModel();
    state.start();
    settleModel();
    // The slow walk keeps the navigate running when the batch arrives.
    phone->delays["Walk"] = 400ms;
    state.navigate("/Music");
    monitor()->batch();
    settleModel();
    // The batch that arrived while busy is dropped, not deferred until the walk ends.
    EXPECT_EQ(phone->count("FetchDeviceInfo"), 0);
    EXPECT_EQ(phone->count("Initialize"), 1);
}

TEST_F(Hotplug, ANewBatchCancelsAWaitingReaction) {
    debounce = 50ms;
    auto& state = makeModel();
    state.start();
    settleModel();
    // The refresh set off by the next batch hangs in FetchDeviceInfo, so it is still waiting when
    // the second batch comes.
    phone->hangs.insert("FetchDeviceInfo");
    monitor()->batch();
    ASSERT_TRUE(runUntil([&] { return phone->isWaiting(); }));
    phone->hangs.clear();
    monitor()->batch(); // cancels the waiting refresh: its request fails as cancelled
    settleModel();
    EXPECT_EQ(phone->count("Initialize"), 2) << "the next reaction found no connection and connected";
    EXPECT_TRUE(state.isConnected());
    // The cancelled request leaves a "Transfer stopped" notice, even though the connect that
    // followed succeeded.
    ASSERT_TRUE(state.notice());
    EXPECT_EQ(state.notice()->title, "Transfer stopped");
}

TEST_F(Hotplug, DemoModeIgnoresUSB) {
    debounce = 50ms;
    auto& state = makeModel(true);
    state.start();
    settleModel();
    // Even without a connection, a demo model does not connect in reaction to a batch.
    state.clearConnection();
    monitor()->batch();
    settleModel();
    EXPECT_FALSE(state.isConnected());
}

class Preview : public ModelFixture {
protected:
    // Lists every entry in the temporary folder. Each preview is expected to add exactly one.
    std::vector<fs::path> previewFolders() const {
        std::vector<fs::path> folders;
        for (const auto& entry : fs::directory_iterator(temporary.path()))
            folders.push_back(entry.path());
        return folders;
    }
};

TEST_F(Preview, DownloadsIntoAPrivateFolderAndShowsTheFile) {
    auto& state = connected();
    HeadlessPreviewPresenter presenter;
    state.quickLook().setPresenter(&presenter);
    state.setSelection({"/Read me.txt"});
    // Opening a single file starts a preview download. The flag stays set until that download is
    // shown.
    state.openSelection();
    EXPECT_TRUE(state.previewAfterDownload());
    settleModel();
    const auto folders = previewFolders();
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_TRUE(folders[0].filename().string().starts_with("Pylune-Preview-"));
    // Only the owner may read, write or enter the preview folder.
    EXPECT_EQ(fs::status(folders[0]).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(presenter.lastPresented(), folders[0] / "Read me.txt");
    EXPECT_EQ(state.quickLook().numberOfPreviewItems(), 1);
    EXPECT_FALSE(state.previewAfterDownload());

    // An ordinary save afterwards opens nothing.
    state.setSelection({"/Read me.txt"});
    state.enqueueDownload(state.selectedFiles(), local.path());
    settleModel();
    // The presented path is unchanged, so the ordinary download opened nothing.
    EXPECT_EQ(presenter.lastPresented(), folders[0] / "Read me.txt");
}

TEST_F(Preview, IsRefusedWithoutMakingAFolder) {
    auto& state = connected();
    // A folder cannot be previewed, so no preview folder is made.
    state.preview(phone->tree.at("/Music"));
    EXPECT_TRUE(previewFolders().empty()) << "a folder";
    // The hung walk keeps the model busy, so the preview that follows is refused.
    phone->hangs.insert("Walk");
    state.navigate("/Music");
    state.preview(phone->tree.at("/Read me.txt"));
    EXPECT_TRUE(previewFolders().empty()) << "busy";
    phone->hangs.clear();
    // Stopping the transport ends the hung walk so that the model can settle.
    state.service().transport().stop();
    settleModel();
    EXPECT_FALSE(state.previewAfterDownload());
    // The model is reset so that a demo model can be built in its place.
    model.reset();
    auto& demo = connected(true);
    demo.preview(demo.files().back());
    EXPECT_TRUE(previewFolders().empty()) << "demo";
    EXPECT_EQ(demo.quickLook().numberOfPreviewItems(), 0);
}

// A preview that could not be queued must not turn the next ordinary save into a preview.
TEST_F(Preview, ARefusedPreviewLeavesNoFlagBehind) {
    auto& state = connected();
    HeadlessPreviewPresenter presenter;
    state.quickLook().setPresenter(&presenter);
    const RemoteFile readMe = phone->tree.at("/Read me.txt");
    // Without a connection the preview cannot be queued, and it must not leave the flag set.
    state.clearConnection();
    state.preview(readMe);
    EXPECT_FALSE(state.previewAfterDownload());
    run(state.connect());
    state.setSelection({"/Read me.txt"});
    state.enqueueDownload(state.selectedFiles(), local.path());
    settleModel();
    EXPECT_FALSE(presenter.lastPresented());
}

TEST_F(Preview, AFailedPreviewShowsNothing) {
    auto& state = connected();
    HeadlessPreviewPresenter presenter;
    state.quickLook().setPresenter(&presenter);
    // Every download fails, so the preview has nothing to show.
    phone->failures.emplace("DownloadFiles", MTPError("ErrorGeneral", "No."));
    state.preview(phone->tree.at("/Read me.txt"));
    settleModel();
    EXPECT_FALSE(presenter.lastPresented());
    EXPECT_FALSE(state.previewAfterDownload());
    // The folder made for a failed preview is not removed.
    EXPECT_EQ(previewFolders().size(), 1u) << "the folder stays";
    state.preview(phone->tree.at("/Read me.txt"));
    settleModel();
    EXPECT_EQ(previewFolders().size(), 2u) << "each preview has its own folder";
}

TEST_F(Preview, OpenSelectionEntersFoldersAndNeedsExactlyOneEntry) {
    auto& state = connected();
    // With two entries selected, opening does nothing and the model does not become busy.
    state.setSelection({"/DCIM", "/Music"});
    state.openSelection();
    EXPECT_FALSE(state.busy());
    state.setSelection({"/DCIM"});
    state.openSelection();
    settleModel();
    EXPECT_EQ(state.path(), "/DCIM");
    // Entering a folder through openSelection also adds it to the history.
    EXPECT_EQ(state.history().back(), "/DCIM");
}

} // namespace
} // namespace pylune
