// The model against the real engine host, through the virtual USB cable to Debian's
// umtp-responder serving a real folder: what the model shows and does must match that folder.

#include "bridge/BridgeClient.h"
#include "bridge/process/ChildReaper.h"
#include "harness/ModelFixture.h"
#include "support/EngineHostSession.h"
#include "support/PhoneRig.h"
#include "support/RandomBytes.h"

namespace pylune {
namespace {

using namespace testing;
namespace fs = std::filesystem;
using State = TransferJob::State;

// No deadline of the client's runs out before the test's own patience does. with-phone ends
// what it started at SIGTERM, and an engine host that was stopped lets the phone go, each of
// which takes a busy machine many seconds: a forced kill, which would leave the rig's folder
// behind or the phone inside a transfer, comes only a minute later.
constexpr BridgeTiming throughTheRig{
    .longIdle = patience, .shortIdle = patience, .tick = 100ms, .killGrace = 60s};

class EndToEnd : public ModelFixture {
protected:
    void SetUp() override {
        ModelFixture::SetUp();
        makeFile(served / "DCIM/Camera/img1.jpg", randomBytes(70'000, 1));
        makeFile(served / "notes.txt", "hello\n");
        fs::create_directory(served / "Music");
        makeFile(local / "Trip/day1/a.bin", randomBytes(300'000, 3));
        makeFile(local / "Trip/b.bin", randomBytes(5'000, 4));
        fs::create_directories(local / "Trip/empty");
        fs::create_directories(saved);
    }

    // A model whose bridge client runs the engine host through with-phone.
    AppModel& phoneModel(std::vector<std::string> rigOptions = {}) {
        auto services = this->services();
        services.makeTransport = [this, rigOptions](bool) -> std::unique_ptr<MTPTransport> {
            std::vector<std::string> arguments{"--responder",          "umtp",      "--storage",
                                               served.path().string(), "--timeout", "600"};
            arguments.insert(arguments.end(), rigOptions.begin(), rigOptions.end());
            arguments.insert(arguments.end(), {"--", engineHostPath()});
            return std::make_unique<BridgeClient>(withPhonePath(), arguments, throughTheRig);
        };
        model = std::make_unique<AppModel>(false, std::move(services));
        model->setDialogs(&dialogs);
        run(model->connect());
        EXPECT_TRUE(model->isConnected())
            << (model->connectionIssue() ? model->connectionIssue()->detail() : "");
        return *model;
    }

    std::vector<std::string> shownNames() const {
        std::vector<std::string> names;
        for (const auto& file : model->visibleFiles())
            names.push_back(file.name);
        std::sort(names.begin(), names.end());
        return names;
    }

    const TransferJob& newest() const { return model->jobs().front(); }

    // A download of a big file over a link slow enough to be caught in the middle.
    AppModel& downloadingABigFile(unsigned seed) {
        makeFile(served / "big.bin", randomBytes(48 * 1024 * 1024, seed));
        auto& state = phoneModel({"--link", "usb2"});
        state.setSelection({"/big.bin"});
        EXPECT_TRUE(state.enqueueDownload(state.selectedFiles(), saved));
        EXPECT_TRUE(runUntil([&] { return state.activeJob() && state.activeJob()->progress; }));
        return state;
    }

    void TearDown() override {
        if (model) {
            settleModel();
            model->service().transport().stop();
            drainEvents();
        }
        ModelFixture::TearDown();
        // The rig removes its folder as it ends; left to the reaper at exit, it would be killed.
        EXPECT_TRUE(ChildReaper::shared().waitUntilIdle(patience)) << "the rig is still running";
    }

    TemporaryDirectory served;
    fs::path saved = local / "Saved";
};

// Byte for byte, every file under `a` is under `b` and the other way round.
void expectSameTree(const fs::path& a, const fs::path& b) {
    std::set<std::string> left;
    std::set<std::string> right;
    for (const auto& entry : fs::recursive_directory_iterator(a))
        left.insert(fs::relative(entry.path(), a).string());
    for (const auto& entry : fs::recursive_directory_iterator(b))
        right.insert(fs::relative(entry.path(), b).string());
    EXPECT_EQ(left, right);
    for (const auto& relative : left)
        if (fs::is_regular_file(a / relative))
            EXPECT_EQ(readFile(a / relative), readFile(b / relative)) << relative;
}

TEST_F(EndToEnd, BrowsesSearchesAndKeepsItsHistory) {
    auto& state = phoneModel();
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"DCIM", "Music", "notes.txt"}));
    EXPECT_EQ(state.rootFolders(), (std::set<std::string>{"/DCIM", "/Music"}));
    state.navigate("/DCIM");
    settleModel();
    state.navigate("/DCIM/Camera");
    settleModel();
    EXPECT_EQ(shownNames(), std::vector<std::string>{"img1.jpg"});
    state.back();
    settleModel();
    EXPECT_EQ(state.path(), "/DCIM");
    state.up();
    settleModel();
    EXPECT_EQ(state.history(), (std::vector<std::string>{"/", "/DCIM", "/"}));
    state.setSearch("NOTES");
    EXPECT_EQ(shownNames(), std::vector<std::string>{"notes.txt"});
    state.setSearch("");
    state.setSelection({"/notes.txt", "/gone"});
    run(state.refresh());
    EXPECT_EQ(state.selection(), std::set<std::string>{"/notes.txt"});
    EXPECT_TRUE(state.isConnected());
}

TEST_F(EndToEnd, CreatesRenamesAndDeletesWithTheConfirmation) {
    auto& state = phoneModel();
    state.createFolder("Holiday");
    settleModel();
    EXPECT_TRUE(fs::is_directory(served / "Holiday"));
    state.createFolder("holiday");
    settleModel();
    EXPECT_EQ(state.notice()->title, "A file with that name already exists");
    const auto holiday = std::find_if(state.files().begin(), state.files().end(),
                                      [](const RemoteFile& file) { return file.name == "Holiday"; });
    ASSERT_NE(holiday, state.files().end());
    state.rename(*holiday, "Summer");
    settleModel();
    EXPECT_TRUE(fs::is_directory(served / "Summer"));
    EXPECT_FALSE(fs::exists(served / "Holiday"));
    state.setSelection({"/Summer", "/notes.txt"});
    state.deleteSelection();
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_EQ(dialogs.alerts[0].request.message, "Delete 2 items?");
    dialogs.alerts[0].answer(1);
    settleModel();
    EXPECT_FALSE(fs::exists(served / "Summer"));
    EXPECT_FALSE(fs::exists(served / "notes.txt"));
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"DCIM", "Music"}));
}

TEST_F(EndToEnd, SendsAndSavesANestedFolderByteForByte) {
    auto& state = phoneModel();
    state.navigate("/Music");
    settleModel();
    ASSERT_TRUE(state.enqueueUpload({local / "Trip"}));
    settleModel();
    ASSERT_EQ(newest().state, State::completed) << newest().message.value_or("");
    EXPECT_EQ(newest().message, "Saved to your phone · sizes verified");
    ASSERT_TRUE(newest().progress);
    EXPECT_EQ(newest().progress->bulkFileSize.sent, 305'000);
    expectSameTree(local / "Trip", served / "Music/Trip");
    EXPECT_EQ(shownNames(), std::vector<std::string>{"Trip"}) << "the folder on show was refreshed";

    state.setSelection({"/Music/Trip"});
    ASSERT_TRUE(state.enqueueDownload(state.selectedFiles(), saved));
    settleModel();
    ASSERT_EQ(newest().state, State::completed) << newest().message.value_or("");
    EXPECT_EQ(newest().message, "Saved to your computer · sizes verified");
    EXPECT_EQ(newest().resultURLs, std::vector<fs::path>{saved / "Trip"});
    EXPECT_FALSE(newest().recoveryURL);
    expectSameTree(local / "Trip", saved / "Trip");
    EXPECT_EQ(std::distance(fs::directory_iterator(saved), fs::directory_iterator()), 1)
        << "no staging folder left";
}

TEST_F(EndToEnd, PreviewsAFileFromThePhone) {
    auto& state = phoneModel();
    HeadlessPreviewPresenter presenter;
    state.quickLook().setPresenter(&presenter);
    state.setSelection({"/notes.txt"});
    state.openSelection();
    settleModel();
    ASSERT_TRUE(presenter.lastPresented());
    EXPECT_EQ(readFile(*presenter.lastPresented()), "hello\n");
    EXPECT_EQ(presenter.lastPresented()->parent_path().parent_path(), temporary.path());
}

TEST_F(EndToEnd, AFailedJobStopsTheOnesWaitingBehindIt) {
    auto& state = phoneModel();
    makeFile(local / "notes.txt", "a local file of the same name");
    ASSERT_TRUE(state.enqueueUpload({local / "Trip"}));
    ASSERT_TRUE(state.enqueueUpload({local / "notes.txt"}));
    ASSERT_TRUE(state.enqueueUpload({local / "Trip/b.bin"}));
    // The first runs; the phone already has notes.txt, so the second fails and stops the third.
    settleModel();
    ASSERT_EQ(state.jobs().size(), 3u);
    EXPECT_EQ(state.jobs()[2].state, State::completed);
    EXPECT_EQ(state.jobs()[1].state, State::failed);
    EXPECT_EQ(state.jobs()[1].message, "A file with that name already exists")
        << "the name check sends nothing, so nothing can remain";
    EXPECT_EQ(state.jobs()[0].state, State::cancelled);
    EXPECT_EQ(state.jobs()[0].message,
              "Stopped after an earlier transfer failed. Select the files again to retry.");
    EXPECT_EQ(readFile(served / "notes.txt"), "hello\n") << "nothing on the phone is replaced";
    EXPECT_TRUE(state.isConnected());
}

TEST_F(EndToEnd, StopMidTransferEndsTheConnectionAndTheNextConnectWorks) {
    auto& state = downloadingABigFile(5);
    state.cancelTransfer();
    EXPECT_EQ(state.connectionIssue()->code(), "Cancelled");
    settleModel();
    EXPECT_EQ(newest().state, State::cancelled);
    EXPECT_EQ(newest().message, "Transfer stopped");
    ASSERT_TRUE(newest().recoveryURL);
    EXPECT_TRUE(fs::is_directory(*newest().recoveryURL)) << "the unfinished download stays";
    EXPECT_FALSE(fs::exists(saved / "big.bin"));
    EXPECT_FALSE(state.isConnected());

    run(state.connect());
    EXPECT_TRUE(state.isConnected());
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"DCIM", "Music", "big.bin", "notes.txt"}));
}

TEST_F(EndToEnd, StopThenConnectAtOnceConnectsEveryTime) {
    makeFile(served / "big.bin", randomBytes(48 * 1024 * 1024, 7));
    // One phone for every engine host of the model, as on a real cable: the next one finds
    // what the one before it left.
    PhoneRig rig(
        {"--responder", "umtp", "--link", "usb2", "--storage", served.path().string(), "--timeout", "600"});
    ASSERT_TRUE(rig.ready());
    auto services = this->services();
    services.makeTransport = [&rig](bool) -> std::unique_ptr<MTPTransport> {
        std::vector<std::string> arguments = rig.environment();
        arguments.push_back(engineHostPath());
        return std::make_unique<BridgeClient>("/usr/bin/env", arguments, throughTheRig);
    };
    model = std::make_unique<AppModel>(false, std::move(services));
    model->setDialogs(&dialogs);
    run(model->connect());
    ASSERT_TRUE(model->isConnected()) << model->connectionIssue()->detail();
    for (int round = 1; round <= 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        model->setSelection({"/big.bin"});
        ASSERT_TRUE(model->enqueueDownload(model->selectedFiles(), saved));
        ASSERT_TRUE(runUntil([&] { return model->activeJob() && model->activeJob()->progress; }));
        model->cancelTransfer();
        // Connect as soon as the model takes it: once the stopped run has ended.
        ASSERT_TRUE(runUntil([&] { return !model->busy(); }));
        run(model->connect());
        ASSERT_TRUE(model->isConnected()) << model->connectionIssue()->detail();
        EXPECT_EQ(newest().state, State::cancelled);
    }
    model->service().transport().stop();
    settleModel();
    EXPECT_EQ(rig.stop(), 0);
}

TEST_F(EndToEnd, QuittingDuringATransferAsksAndStopsIt) {
    auto& state = downloadingABigFile(6);
    std::optional<bool> quit;
    state.prepareToQuit([&](bool answer) { quit = answer; });
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    dialogs.alerts[0].answer(1);
    ASSERT_TRUE(runUntil([&] { return quit.has_value(); }));
    EXPECT_TRUE(*quit);
    EXPECT_TRUE(state.operationTask()->isFinished());
    EXPECT_EQ(newest().state, State::cancelled);
}

TEST_F(EndToEnd, AUSBChangeReconnectsAfterTheDebounce) {
    debounce = 200ms;
    auto& state = phoneModel();
    state.start();
    settleModel();
    state.service().transport().stop();
    state.clearConnection();
    monitor()->batch();
    settleModel();
    EXPECT_TRUE(state.isConnected());
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"DCIM", "Music", "notes.txt"}));
}

} // namespace
} // namespace pylune
