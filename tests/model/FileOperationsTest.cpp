// Creating folders, renaming and deleting on the phone.

#include "harness/ModelFixture.h"

namespace pylune {
namespace {

using namespace testing;

class FileOperations : public ModelFixture {
protected:
    // Returns the operation names from index start to the end. start is always taken from
    // phone->calls.size(), so the slice relies on operations() holding one entry per recorded
    // call, and a start past the end is not allowed.
    std::vector<std::string> operationsSince(std::size_t start) const {
        const auto all = phone->operations();
        return {all.begin() + static_cast<std::ptrdiff_t>(start), all.end()};
    }
};

TEST_F(FileOperations, CreatesAFolderAfterCheckingItsName) {
    auto& state = connected();
    state.setSelection({"/Music"});
    // Mark taken before the create, so the checks below see only the calls it caused.
    const auto start = phone->calls.size();
    state.createFolder("Podcasts");
    settleModel();
    // Device info and a walk come before MakeDirectory, then one more walk re-lists. The selection
    // is /Music but the path sent is /Podcasts, so the folder goes into the folder on show, not
    // into the selected one.
    EXPECT_EQ(operationsSince(start),
              (std::vector<std::string>{"FetchDeviceInfo", "Walk", "MakeDirectory", "Walk"}));
    // start + 2 is the third call after the mark, the MakeDirectory call in the sequence above.
    EXPECT_EQ(phone->calls[start + 2].arguments.at("fullPath").asString(), "/Podcasts");
    EXPECT_TRUE(phone->tree.contains("/Podcasts"));
    EXPECT_EQ(state.selection(), std::set<std::string>{"/Podcasts"}) << "the new folder, selected";
    // The walk after MakeDirectory re-lists only the shown folder, so the root folder list kept by
    // the state still lacks the new folder.
    EXPECT_FALSE(state.rootFolders().contains("/Podcasts")) << "only a listing of the root renews it";
    EXPECT_TRUE(std::any_of(state.files().begin(), state.files().end(),
                            [](const RemoteFile& file) { return file.path == "/Podcasts"; }));
}

TEST_F(FileOperations, RefusesNamesBeforeAnyChange) {
    struct Row {
        std::string name;
        std::string code;
    };
    // The names cover a clash with the existing DCIM, one that differs from it only in case, a
    // slash, nothing at all, a colon, "..", and a name of 256 characters.
    const std::vector<Row> rows{
        {"DCIM", "Collision"},
        {"dcim", "Collision"},
        {"a/b", "ErrorGeneral"},
        {"", "ErrorGeneral"},
        {"a:b", "ErrorGeneral"},
        {"..", "ErrorGeneral"},
        {std::string(256, 'a'), "ErrorGeneral"},
    };
    auto& state = connected();
    for (const auto& row : rows) {
        // Cleared on each row so that the notice checked below can only come from that row's name.
        state.setNotice(std::nullopt);
        state.createFolder(row.name);
        settleModel();
        // The count adds up over the whole test, so a zero here also shows that no earlier row
        // sent anything.
        EXPECT_EQ(phone->count("MakeDirectory"), 0) << row.name;
        ASSERT_TRUE(state.notice()) << row.name;
        EXPECT_TRUE(state.isConnected());
    }
    // A name of 255 characters is accepted and sent, so the length limit falls between 255 and
    // 256.
    state.createFolder(std::string(255, 'a'));
    settleModel();
    EXPECT_EQ(phone->count("MakeDirectory"), 1);
}

TEST_F(FileOperations, RenameChecksAgainstTheListingThatHoldsTheEntryItself) {
    auto& state = connected();
    // The entry is copied before any rename, so every row renames from the old path "/Read
    // me.txt".
    const RemoteFile readMe = phone->tree.at("/Read me.txt");
    struct Row {
        std::string newName;
        bool sent;
        std::string notice;
        std::set<std::string> selected;
    };
    // The same name sends nothing and raises no notice. A change only in case counts as a clash
    // with the entry itself, and "Music" clashes with a folder. Only "Notes.txt" is sent. It must
    // be the last row because it moves the file.
    const std::vector<Row> rows{
        {"Read me.txt", false, "", {"/Read me.txt"}},
        {"READ ME.TXT", false, "A file with that name already exists", {"/Read me.txt"}},
        {"Music", false, "A file with that name already exists", {"/Read me.txt"}},
        {"Notes.txt", true, "", {"/Notes.txt"}},
    };
    for (const auto& row : rows) {
        state.setNotice(std::nullopt);
        // Reselected on each row because a sent rename moves the selection to the new path.
        state.setSelection({readMe.path});
        // The count before this row, so that only this row's RenameFile calls are compared.
        const auto renames = phone->count("RenameFile");
        state.rename(readMe, row.newName);
        settleModel();
        EXPECT_EQ(phone->count("RenameFile") - renames, row.sent ? 1 : 0) << row.newName;
        EXPECT_EQ(state.notice() ? state.notice()->title : "", row.notice) << row.newName;
        EXPECT_EQ(state.selection(), row.selected)
            << row.newName << ": re-listed with the entry by its new name selected, or left as it was";
    }
    EXPECT_TRUE(phone->tree.contains("/Notes.txt"));
    EXPECT_FALSE(phone->tree.contains("/Read me.txt"));
}

TEST_F(FileOperations, ANameThePhoneListedCutTakesEveryNameItCouldBe) {
    // The phone lists only the start of a long name: a new name that it would list the same way
    // may be that very file, and is refused before anything is sent, by every operation.
    const std::string kept = "Quarterly report " + std::string(213, 'q');
    ScriptedPhone::add(*phone, "/" + kept, false, 5);
    // Marks the entry as one whose name the phone listed cut short.
    phone->tree.at("/" + kept).nameCut = true;
    auto& state = connected();
    const RemoteFile readMe = phone->tree.at("/Read me.txt");
    // The first three rows start with the kept name, the third only when case is ignored, so they
    // may be that file. The last row drops the final character before ".pdf", so it does not start
    // with the kept name and is sent.
    const struct {
        std::string name;
        bool refused;
    } rows[] = {
        {kept + " 2026.pdf", true},
        {kept, true},
        {"QUARTERLY REPORT " + std::string(213, 'Q') + ".PDF", true},
        {kept.substr(0, kept.size() - 1) + ".pdf", false}, // shorter than what the phone kept
    };
    for (const auto& row : rows) {
        const auto calls = phone->calls.size();
        state.setNotice(std::nullopt);
        if (!row.refused) {
            state.createFolder(row.name);
            settleModel();
            EXPECT_EQ(operationsSince(calls),
                      (std::vector<std::string>{"FetchDeviceInfo", "Walk", "MakeDirectory", "Walk"}));
            continue;
        }
        // Each refused name is tried by all three changes in turn: making a folder, renaming and
        // uploading.
        state.createFolder(row.name);
        settleModel();
        state.rename(readMe, row.name);
        settleModel();
        // A real local file of that name lets the upload be queued. It is removed afterwards so
        // that the next row starts clean.
        makeFile(local.path() / row.name, "new");
        ASSERT_TRUE(state.enqueueUpload({local.path() / row.name}));
        settleModel();
        std::filesystem::remove(local.path() / row.name);
        const auto sent = operationsSince(calls);
        for (const char* change : {"MakeDirectory", "RenameFile", "UploadFiles"})
            EXPECT_EQ(std::count(sent.begin(), sent.end(), change), 0) << change << " " << row.name;
        EXPECT_EQ(state.notice() ? state.notice()->title : "", "A file with that name already exists");
        // Queuing succeeds, but the job at the front of the list must end failed instead of being
        // sent.
        EXPECT_EQ(state.jobs().front().state, TransferJob::State::failed);
    }
}

TEST_F(FileOperations, DeleteAsksFirstAndDeletesOnlyOnDelete) {
    auto& state = connected();
    state.setSelection({"/Read me.txt"});
    // Only the alert is raised here. Nothing reaches the phone until it is answered.
    state.deleteSelection();
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_EQ(dialogs.alerts[0].request.message, "Delete “Read me.txt”?");
    EXPECT_EQ(
        dialogs.alerts[0].request.informative,
        "These items will be permanently deleted from your phone. They won’t go to the computer’s Trash.");
    EXPECT_EQ(dialogs.alerts[0].request.buttons, (std::vector<std::string>{"Cancel", "Delete"}));
    dialogs.alerts[0].answer(0); // Cancel, or Escape
    settleModel();
    EXPECT_EQ(phone->count("DeleteFile"), 0);
    EXPECT_FALSE(state.busy());

    // With more than one item, the message gives a count instead of a name.
    state.setSelection({"/Read me.txt", "/Music", "/DCIM"});
    state.deleteSelection();
    ASSERT_EQ(dialogs.alerts.size(), 2u);
    EXPECT_EQ(dialogs.alerts[1].request.message, "Delete 3 items?");
    // Button index 1 is Delete.
    dialogs.alerts[1].answer(1);
    settleModel();
    ASSERT_EQ(phone->count("DeleteFile"), 1);
    // The DeleteFile call is expected second from last, with exactly one call after it.
    const auto& files = phone->calls[phone->calls.size() - 2].arguments.at("files").asArray();
    ASSERT_EQ(files.size(), 3u);
    // /DCIM was selected last but is sent first.
    EXPECT_EQ(files[0].asString(), "/DCIM") << "in the order of the listing";
    // Deleting a folder also removes what it holds.
    EXPECT_FALSE(phone->tree.contains("/DCIM/Camera/IMG_0001.jpg"));
    EXPECT_TRUE(state.selection().empty()) << "nothing deleted stays selected";
}

TEST_F(FileOperations, NothingHappensInDemoModeOrOnAReadOnlyStorage) {
    // The demo pass clears the storage's AccessCapability. The other pass sets it to 1 on a real
    // connection.
    for (const bool demo : {true, false}) {
        phone->storages[0].Info.AccessCapability = demo ? std::nullopt : std::optional<std::uint16_t>(1);
        auto& state = connected(demo);
        const auto calls = phone->calls.size();
        state.setSelection({state.files().front().path});
        state.createFolder("New");
        state.rename(state.files().front(), "Other");
        state.deleteSelection();
        EXPECT_FALSE(state.busy());
        EXPECT_TRUE(dialogs.alerts.empty());
        // Compared with the mark, none of the three actions sent a call.
        EXPECT_EQ(phone->calls.size(), calls);
        // Dropped so that the next pass's connected() builds a fresh model.
        model.reset();
    }
}

// A confirmation that comes after the phone or storage changed must not act on the new one.
TEST_F(FileOperations, ConfirmationsAgainstAnotherPhoneOrStorageAreRefused) {
    // A second storage with its own id, so that paths such as "/" exist on both.
    phone->storages.push_back(DeviceStorage(0x20001, "SD card", 10, 5));
    ScriptedPhone::add(*phone, "/Camera", true);
    auto& state = connected();
    state.setSelection({"/Read me.txt"});
    state.deleteSelection();
    // The target is captured while the delete alert is still pending, and reused below.
    const ActionTarget target = *state.actionTarget();
    state.navigate("/", 0x20001u); // another storage, same paths
    settleModel();
    // Delete is answered only after the switch to the other storage.
    dialogs.alerts.back().answer(1);
    settleModel();
    EXPECT_EQ(phone->count("DeleteFile"), 0);
    ASSERT_TRUE(state.notice());
    EXPECT_EQ(state.notice()->title, "The phone or storage has changed");

    // A stale target passed in directly is refused in the same way, for making folders and for
    // renaming.
    state.createFolder("X", target);
    state.rename(phone->tree.at("/Music"), "Y", target);
    settleModel();
    EXPECT_EQ(phone->count("MakeDirectory") + phone->count("RenameFile"), 0);

    // The same phone reconnected shows the root again: the sheet's folder is still used.
    state.navigate("/DCIM", 0x10001u);
    settleModel();
    // This target is captured in /DCIM on the first storage, before the reconnect below shows the
    // root.
    const ActionTarget inCamera = *state.actionTarget();
    run(state.connect());
    EXPECT_EQ(state.path(), "/");
    state.setSelection({"/Music"});
    // The folder is made in /DCIM, which the target names, not in the root on show.
    state.createFolder("Holiday", inCamera);
    settleModel();
    EXPECT_TRUE(phone->tree.contains("/DCIM/Holiday"));
    // The selected /Music is cleared, since the new folder is not in the shown listing.
    EXPECT_TRUE(state.selection().empty()) << "a folder made in another folder than the one on show";
}

} // namespace
} // namespace pylune
