// The model against the real engine host, through the virtual USB cable to Debian's
// umtp-responder serving a real folder: what the model shows and does must match that folder.

#include "bridge/BridgeClient.h"
#include "bridge/process/ChildReaper.h"
#include "harness/ModelFixture.h"
#include "support/EngineHostSession.h"
#include "support/FlushRecordingMount.h"
#include "support/PhoneRig.h"
#include "support/RandomBytes.h"

#include <fstream>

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

// A sparse file of `size` bytes with a marker byte on each side of every 4 GiB boundary and at
// both ends, so that data misplaced by a 32-bit wrap shows.
void makeSparseFile(const fs::path& path, std::uint64_t size, char marker) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    for (const std::uint64_t at :
         {std::uint64_t{0}, (std::uint64_t{1} << 32) - 1, std::uint64_t{1} << 32, size - 1})
        if (at < size) {
            out.seekp(static_cast<std::streamoff>(at));
            out.put(marker);
        }
}

// Whether the two files hold the same bytes, read a piece at a time.
bool sameBytes(const fs::path& a, const fs::path& b) {
    if (fs::file_size(a) != fs::file_size(b)) return false;
    std::ifstream left(a, std::ios::binary);
    std::ifstream right(b, std::ios::binary);
    std::vector<char> x(1 << 20);
    std::vector<char> y(1 << 20);
    while (left && right) {
        left.read(x.data(), static_cast<std::streamsize>(x.size()));
        right.read(y.data(), static_cast<std::streamsize>(y.size()));
        if (left.gcount() != right.gcount() || !std::equal(x.begin(), x.begin() + left.gcount(), y.begin()))
            return false;
    }
    return left.eof() && right.eof();
}

constexpr std::uint64_t fourGiB = std::uint64_t{1} << 32;

TEST_F(EndToEnd, FilesPastFourGiBAreListedAtTheirSizes) {
    // umtp-responder keeps only the low 32 bits of these sizes where MTP has room for 32.
    const std::pair<std::string, std::uint64_t> sizes[] = {{"a-four-less-one.bin", fourGiB - 1},
                                                           {"b-four.bin", fourGiB},
                                                           {"c-four-and-one.bin", fourGiB + 1},
                                                           {"d-five.bin", 5 * (fourGiB / 4)}};
    for (const auto& [name, size] : sizes)
        makeSparseFile(served / "Movies" / name, size, 'm');
    auto& state = phoneModel();
    state.navigate("/Movies");
    settleModel();
    std::vector<std::pair<std::string, std::uint64_t>> listed;
    for (const auto& file : state.visibleFiles())
        listed.emplace_back(file.name, static_cast<std::uint64_t>(file.size));
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, std::vector(std::begin(sizes), std::end(sizes)));
}

// Saving and sending move 4 GiB through the rig each, minutes on a busy machine: one test each,
// so that they run side by side, with a patience of their own and a rig that waits as long.
constexpr auto movingFourGiB = 10 * patience;
const std::vector<std::string> longRig{"--timeout", std::to_string(2 * movingFourGiB.count())};

TEST_F(EndToEnd, AFilePastFourGiBIsSavedWhole) {
    makeSparseFile(served / "Movies/movie.mkv", fourGiB + 1, 'm');
    auto& state = phoneModel(longRig);
    state.navigate("/Movies");
    settleModel();
    state.setSelection({"/Movies/movie.mkv"});
    ASSERT_TRUE(state.enqueueDownload(state.selectedFiles(), saved));
    ASSERT_TRUE(runUntil([&] { return !state.busy(); }, movingFourGiB));
    settleModel();
    ASSERT_EQ(newest().state, State::completed) << newest().message.value_or("");
    EXPECT_EQ(newest().message, "Saved to your computer · sizes verified");
    EXPECT_TRUE(sameBytes(served / "Movies/movie.mkv", saved / "movie.mkv"));
}

TEST_F(EndToEnd, AFilePastFourGiBIsSentWhole) {
    fs::create_directories(served / "Movies");
    makeSparseFile(local / "movie.mkv", fourGiB + 1, 's');
    auto& state = phoneModel(longRig);
    state.navigate("/Movies");
    settleModel();
    ASSERT_TRUE(state.enqueueUpload({local / "movie.mkv"}));
    ASSERT_TRUE(runUntil([&] { return !state.busy(); }, movingFourGiB));
    settleModel();
    ASSERT_EQ(newest().state, State::completed) << newest().message.value_or("");
    EXPECT_EQ(newest().message, "Saved to your phone · sizes verified");
    EXPECT_TRUE(sameBytes(local / "movie.mkv", served / "Movies/movie.mkv"));
}

// "Saved" means on the disk, also where nothing but a flush of each file and folder gets there
// (sshfs, ntfs-3g; here a FUSE file system of our own that records the flushes it is asked for):
// each saved file, each folder of the download, the staging folder and, once the items are in
// it, the destination, before the job says so.
TEST_F(EndToEnd, SavesWhereOnlyAFlushOfEachFileAndFolderReachesTheDisk) {
    const FlushRecordingMount mount;
    if (!mount.unavailable().empty()) GTEST_SKIP() << mount.unavailable();
    auto& state = phoneModel();
    state.setSelection({"/DCIM", "/notes.txt"});
    ASSERT_TRUE(state.enqueueDownload(state.selectedFiles(), mount.path()));
    settleModel();
    ASSERT_EQ(newest().state, State::completed) << newest().message.value_or("");
    EXPECT_EQ(newest().message, "Saved to your computer · sizes verified");
    EXPECT_EQ(readFile(mount / "DCIM/Camera/img1.jpg"), readFile(served / "DCIM/Camera/img1.jpg"));
    EXPECT_EQ(readFile(mount / "notes.txt"), "hello\n");

    const auto records = mount.records();
    const auto published = std::find_if(records.begin(), records.end(), [](const std::string& record) {
        return record.starts_with("rename ");
    });
    ASSERT_NE(published, records.end());
    // "rename /.Pylune-transfer-<UUID>/DCIM /DCIM"
    const auto staged = published->substr(7, published->find('/', 8) - 7);
    EXPECT_TRUE(staged.starts_with("/.Pylune-transfer-")) << staged;
    for (const auto& file : {"/DCIM/Camera/img1.jpg", "/notes.txt"})
        EXPECT_EQ(mount.count("fsync " + staged + file), 1) << file;
    for (const auto& folder : {"", "/DCIM", "/DCIM/Camera"})
        EXPECT_GE(mount.count("fsyncdir " + staged + folder), 1) << folder;
    // Both items moved into the destination, then it is flushed, before anything else happens there.
    EXPECT_EQ(std::vector<std::string>(published, records.end()),
              (std::vector<std::string>{"rename " + staged + "/DCIM /DCIM",
                                        "rename " + staged + "/notes.txt /notes.txt", "fsyncdir /"}));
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
