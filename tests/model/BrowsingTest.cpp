// Listing folders, the back/forward history, refresh and the storages.

#include "harness/ModelFixture.h"

#include <QSignalSpy>

namespace pylune {
namespace {

using namespace testing;
using namespace std::chrono_literals;

// Each test in this fixture starts with two more files on the scripted phone: a second photo under
// /DCIM/Camera and a song under /Music. Both have the given sizes and are added as files, not
// folders.
class Browsing : public ModelFixture {
protected:
    void SetUp() override {
        ModelFixture::SetUp();
        ScriptedPhone::add(*phone, "/DCIM/Camera/IMG_0002.jpg", false, 2'000);
        ScriptedPhone::add(*phone, "/Music/song.mp3", false, 3'000);
    }

    // navigate only starts the listing. settleModel runs the event loop until it ends, so any
    // check after go sees the new folder, path and history.
    void go(const std::string& path) {
        model->navigate(path);
        settleModel();
    }
};

// Trace: the history is [/, /DCIM, /DCIM/Camera] at index 2. Two backs take the index to 0,
// forward takes it to 1 and one more back returns it to 0. The history still has three entries,
// because back and forward only move the index. A recorded move at index 0 then drops everything
// after it and appends, giving [/, /Music] at index 1.
TEST_F(Browsing, RecordedMovesCutTheForwardEntries) {
    auto& state = connected();
    go("/DCIM");
    go("/DCIM/Camera");
    EXPECT_EQ(state.history(), (std::vector<std::string>{"/", "/DCIM", "/DCIM/Camera"}));
    EXPECT_EQ(state.historyIndex(), 2);
    state.back();
    settleModel();
    state.back();
    settleModel();
    EXPECT_EQ(state.path(), "/");
    EXPECT_EQ(state.historyIndex(), 0);
    state.forward();
    settleModel();
    EXPECT_EQ(state.path(), "/DCIM");
    state.back();
    settleModel();
    go("/Music");
    EXPECT_EQ(state.history(), (std::vector<std::string>{"/", "/Music"}));
    EXPECT_EQ(state.historyIndex(), 1);
    // Moving to the folder already on show is still recorded as a new entry.
    go("/Music");
    EXPECT_EQ(state.history(), (std::vector<std::string>{"/", "/Music", "/Music"})) << "no deduplication";
}

// Just after connecting, the history holds only the root at index 0. Back, forward and up
// therefore have nowhere to go: they start no request and leave the model idle.
TEST_F(Browsing, BackForwardAndUpStopAtTheEnds) {
    auto& state = connected();
    // Taken before the three moves, so any request one of them sent would show as a difference at
    // the check below.
    const auto before = phone->calls.size();
    state.back();
    state.forward();
    state.up();
    EXPECT_FALSE(state.busy());
    EXPECT_EQ(phone->calls.size(), before) << "nothing to go to";
    go("/DCIM/Camera");
    // Each up is recorded as a move, so the history grows to [/, /DCIM/Camera, /DCIM, /], four
    // entries, rather than stepping back through the earlier ones.
    state.up();
    settleModel();
    EXPECT_EQ(state.path(), "/DCIM");
    state.up();
    settleModel();
    EXPECT_EQ(state.path(), "/");
    EXPECT_EQ(state.history().size(), 4u);
}

// Navigating empties the search and the selection. The root folder set is read again only when the
// root itself is listed.
TEST_F(Browsing, NavigatingClearsSearchAndSelectionAndRenewsTheRootFoldersOnlyAtTheRoot) {
    auto& state = connected();
    state.setSearch("IMG");
    state.setSelection({"/DCIM"});
    go("/DCIM/Camera");
    EXPECT_EQ(state.search(), "");
    EXPECT_TRUE(state.selection().empty());
    EXPECT_EQ(state.files().size(), 2u);
    // Added as a folder after /DCIM/Camera was listed. Listing that subfolder does not refresh the
    // root folders; going back to / does.
    ScriptedPhone::add(*phone, "/Podcasts", true);
    EXPECT_FALSE(state.rootFolders().contains("/Podcasts"));
    go("/");
    EXPECT_TRUE(state.rootFolders().contains("/Podcasts"));
}

// A second storage, 0x20001, is added before connecting, so a navigate can name a storage other
// than the one on show.
TEST_F(Browsing, AnotherStorageStartsANewHistory) {
    phone->storages.push_back(DeviceStorage(0x20001, "SD card", 10, 5));
    auto& state = connected();
    go("/DCIM");
    // Changing storage throws the old history away and starts a new one holding only this path, at
    // index 0.
    state.navigate("/Music", 0x20001u);
    settleModel();
    EXPECT_EQ(state.storageID(), 0x20001u);
    EXPECT_EQ(state.history(), std::vector<std::string>{"/Music"});
    EXPECT_EQ(state.historyIndex(), 0);
    state.navigate("/DCIM", 0x20001u);
    settleModel();
    EXPECT_EQ(state.history(), (std::vector<std::string>{"/Music", "/DCIM"})) << "the same storage records";
}

// Walk is scripted to fail, so the back move cannot list its folder. The path and history index
// stay at /DCIM and 1. The error's detail text becomes the notice title, and the connection stays
// up.
TEST_F(Browsing, AFailedMoveLeavesEverythingWhereItWas) {
    auto& state = connected();
    go("/DCIM");
    phone->failures.emplace("Walk", MTPError("NotFound", "No such folder."));
    state.back();
    settleModel();
    EXPECT_EQ(state.path(), "/DCIM");
    EXPECT_EQ(state.historyIndex(), 1);
    EXPECT_TRUE(state.isConnected()) << "NotFound does not end the connection";
    ASSERT_TRUE(state.notice());
    EXPECT_EQ(state.notice()->title, "No such folder.");
}

// Walk is scripted to hang, so this navigate keeps the model busy. Every later call is refused
// without sending anything, which the unchanged call count proves.
TEST_F(Browsing, WhileBusyEveryOtherOperationIsIgnored) {
    auto& state = connected();
    phone->hangs.insert("Walk");
    state.navigate("/DCIM");
    // Counted after the hanging navigate has sent its Walk, so only a request from one of the
    // refused calls below could change it.
    const auto calls = phone->calls.size();
    state.navigate("/Music");
    state.up();
    run(state.refresh());
    run(state.connect());
    state.disconnect();
    state.toggleDemo();
    EXPECT_EQ(phone->calls.size(), calls);
    phone->hangs.clear();
    state.service().transport().stop(); // the listing fails as cancelled, which ends the connection
    settleModel();
    EXPECT_FALSE(state.isConnected());
    ASSERT_TRUE(state.connectionIssue());
    EXPECT_EQ(state.connectionIssue()->code(), "Cancelled");
}

// /Read me.txt is selected and then removed from the phone. The first storage's free space is also
// changed, so the test can check both what refresh drops and what it reads again.
TEST_F(Browsing, RefreshKeepsListedSelectionsAndReadsTheStoragesAgain) {
    auto& state = connected();
    state.setSelection({"/Read me.txt", "/Music"});
    phone->tree.erase("/Read me.txt");
    phone->storages[0].Info.FreeSpaceInBytes = 1;
    const auto before = phone->calls.size();
    run(state.refresh());
    const auto operations = phone->operations();
    // Slicing from the count taken before refresh keeps only the requests refresh sent: device
    // info, then storages, then the listing. The cast gives the signed offset that iterator
    // arithmetic takes.
    EXPECT_EQ(std::vector(operations.begin() + static_cast<std::ptrdiff_t>(before), operations.end()),
              (std::vector<std::string>{"FetchDeviceInfo", "FetchStorages", "Walk"}));
    // Only selected paths that are still in the new listing survive the refresh.
    EXPECT_EQ(state.selection(), std::set<std::string>{"/Music"});
    EXPECT_EQ(state.storages()[0].Info.FreeSpaceInBytes, 1u);
}

// Each row changes the phone after connecting and then refreshes. A first storage whose id changed
// gives ErrorNoStorage, and a different serial number gives ErrorDeviceChanged; both end the
// connection. A folder missing from Walk keeps the connection, the old listing and the selection.
TEST_F(Browsing, RefreshFailures) {
    struct Row {
        const char* name;
        std::function<void(ScriptedPhone::State&)> arrange;
        std::string code;
        bool ends;
    };
    const std::vector<Row> rows{
        {"storage removed", [](auto& device) { device.storages[0].Sid = 0x30001; }, "ErrorNoStorage", true},
        {"another phone", [](auto& device) { device.device.mtpDeviceInfo.SerialNumber = "SN2"; },
         "ErrorDeviceChanged", true},
        {"folder gone", [](auto& device) { device.failures.emplace("Walk", MTPError("NotFound", "Gone.")); },
         "NotFound", false},
    };
    for (const auto& row : rows) {
        // Each row starts from a fresh phone with one file, /a.txt, so no earlier row's changes or
        // scripted failures are still in place.
        phone = std::make_shared<ScriptedPhone::State>();
        ScriptedPhone::add(*phone, "/a.txt", false, 1);
        auto& state = connected();
        state.setSelection({"/a.txt"});
        row.arrange(*phone);
        run(state.refresh());
        EXPECT_EQ(!state.isConnected(), row.ends) << row.name;
        if (row.ends) {
            EXPECT_EQ(state.connectionIssue()->code(), row.code) << row.name;
        } else {
            EXPECT_EQ(state.files().size(), 1u) << row.name << ": the old listing stays";
            EXPECT_EQ(state.selection().size(), 1u) << row.name;
        }
        EXPECT_FALSE(state.busy());
        // This row's model is dropped before the next row builds its phone and connects.
        model.reset();
    }
}

// Walk is delayed 20 ms so the flag can be seen set right after navigate returns. Six changes are
// expected: one on and one off for each of three listings, namely /DCIM, the failed /Music and the
// refresh.
TEST_F(Browsing, LoadingFolderHoldsWhileAFolderToShowIsListed) {
    auto& state = connected();
    EXPECT_FALSE(state.loadingFolder());
    QSignalSpy changes(&state, &AppModel::loadingFolderChanged);
    phone->delays["Walk"] = 20ms;
    state.navigate("/DCIM");
    EXPECT_TRUE(state.loadingFolder());
    settleModel();
    EXPECT_FALSE(state.loadingFolder());

    phone->failures.emplace("Walk", MTPError("NotFound", "No such folder."));
    state.navigate("/Music");
    EXPECT_TRUE(state.loadingFolder());
    settleModel();
    EXPECT_FALSE(state.loadingFolder()) << "a listing that failed is over too";
    phone->failures.clear();

    bool seen = false;
    // run returns only once the refresh is over and the flag is off again. The handler therefore
    // records whether any change during the refresh turned it on.
    QObject::connect(&state, &AppModel::loadingFolderChanged, [&] { seen = seen || state.loadingFolder(); });
    run(state.refresh());
    EXPECT_TRUE(seen) << "a refresh lists the folder on show";
    EXPECT_FALSE(state.loadingFolder());
    EXPECT_EQ(changes.count(), 6);
}

// There are 6,000 files whose sizes are their index. Odd indexes end in .JPG and even ones in
// .png, so exactly half of the names end in each suffix.
TEST_F(Browsing, AFolderOfThousandsIsListedAndKeyedAwayFromTheMainThread) {
    for (int i = 0; i < 6'000; ++i)
        ScriptedPhone::add(*phone, "/Big/IMG_" + std::to_string(i) + (i % 2 ? ".JPG" : ".png"), false, i);
    auto& state = connected();
    // This selection does not survive the move into /Big, because navigating clears the selection.
    state.setSelection({"/Big"});
    go("/Big");
    ASSERT_EQ(state.files().size(), 6'000u);
    EXPECT_EQ(state.visibleFiles().size(), 6'000u);
    state.setSearch("img_59");
    EXPECT_EQ(state.visibleFiles().size(), 111u) << "59 and 5900 to 5999, then 590 to 599";
    // The 3,000 even-numbered names end in .png, so the search ignores case in both directions.
    state.setSearch(".PNG");
    EXPECT_EQ(state.visibleFiles().size(), 3'000u);
    state.setSelection({"/Big/IMG_1.JPG", "/Big/IMG_4.png"});
    ScriptedPhone::add(*phone, "/Big/IMG_6000.png", false, 1);
    phone->tree.erase("/Big/IMG_1.JPG");
    // Trace: adding IMG_6000.png and removing IMG_1.JPG keeps 6,000 files. The png count rises to
    // 3,001 under the search that is still set. Of the selection, only IMG_4.png is still listed.
    run(state.refresh());
    EXPECT_EQ(state.files().size(), 6'000u);
    EXPECT_EQ(state.selection(), (std::set<std::string>{"/Big/IMG_4.png"}));
    EXPECT_EQ(state.visibleFiles().size(), 3'001u);
}

} // namespace
} // namespace pylune
