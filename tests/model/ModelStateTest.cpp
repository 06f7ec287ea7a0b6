// The model's stored fields, their change signals and the derived values the views share.

#include "harness/ModelFixture.h"
#include "model/FileSearchIndex.h"
#include "text/Unicode.h"

#include <QSettings>

namespace pylune {
namespace {

using namespace testing;

// Folders get 0 and files 10 as the third argument, and every entry's path is its name under the
// root, so entry("a") has the path "/a".
RemoteFile entry(const std::string& name, bool folder = false) {
    return RemoteFile(name, "/" + name, folder ? 0 : 10, folder, 0, "");
}

class ModelState : public ModelFixture {};

// A fresh model has built its single transport but sent the phone nothing, and its history holds
// only the root, with index 0 pointing at that one entry.
TEST_F(ModelState, StartsEmptyWithTheRootInItsHistory) {
    auto& state = makeModel();
    EXPECT_FALSE(state.device());
    EXPECT_EQ(state.path(), "/");
    EXPECT_EQ(state.history(), std::vector<std::string>{"/"});
    EXPECT_EQ(state.historyIndex(), 0);
    EXPECT_FALSE(state.busy());
    EXPECT_FALSE(state.canMutate());
    EXPECT_FALSE(state.activeJob());
    EXPECT_EQ(transportsMade, 1);
    EXPECT_TRUE(phone->calls.empty()) << "nothing is requested before the first connect";
}

TEST_F(ModelState, ShowHiddenComesFromTheUserDefault) {
    // The value is written before makeModel, because the model is expected to read the default
    // when it is built.
    QSettings().setValue("showHidden", true);
    EXPECT_TRUE(makeModel().showHidden());
}

TEST_F(ModelState, VisibleFilesHideDotNamesAndMatchTheSearchIgnoringCaseAndAccents) {
    // Clearing the scripted tree leaves the root holding only these six one-byte files, so every
    // expected list below is complete.
    phone->tree.clear();
    for (const char* name : {"Café menu.pdf", "CAFE.txt", "cafeteria", ".cafe", "Tea.txt", "naïve.txt"})
        ScriptedPhone::add(*phone, std::string("/") + name, false, 1);
    // connected() lists the root, so the names must be in the tree before it runs.
    auto& state = connected();
    // The names are sorted by byte value because only membership is under test: '.' (0x2E) sorts
    // before 'C', "CAFE.txt" before "Café menu.pdf" since 'A' (0x41) is below 'a' (0x61), and
    // "Tea.txt" before "cafeteria".
    const auto names = [&] {
        std::vector<std::string> out;
        for (const auto& file : state.visibleFiles())
            out.push_back(file.name);
        std::sort(out.begin(), out.end());
        return out;
    };
    struct Row {
        std::string search;
        bool showHidden;
        std::vector<std::string> expected;
    };
    // "CAFÉ" matches the plain "CAFE" names and "naive" matches "naïve", so accents and case are
    // folded on both sides. "menu" matches inside a name, and "coffee" matches nothing, which
    // gives an empty list and not an error.
    const std::vector<Row> rows{
        {"", false, {"CAFE.txt", "Café menu.pdf", "Tea.txt", "cafeteria", "naïve.txt"}},
        {"", true, {".cafe", "CAFE.txt", "Café menu.pdf", "Tea.txt", "cafeteria", "naïve.txt"}},
        {"cafe", false, {"CAFE.txt", "Café menu.pdf", "cafeteria"}},
        {"CAFÉ", true, {".cafe", "CAFE.txt", "Café menu.pdf", "cafeteria"}},
        {"naive", false, {"naïve.txt"}},
        {"menu", false, {"Café menu.pdf"}},
        {"coffee", false, {}},
    };
    // Each row sets both the search and the hidden flag, so nothing from the previous row carries
    // into the next.
    for (const auto& row : rows) {
        state.setSearch(row.search);
        state.setShowHidden(row.showHidden);
        EXPECT_EQ(names(), row.expected) << "search \"" << row.search << "\" hidden " << row.showHidden;
    }
}

// The search "e" stays in force across the refresh. "New.txt" contains an e and "Zzz" does not, so
// the new listing shows exactly one more entry.
TEST_F(ModelState, VisibleFilesFollowEveryNewListing) {
    auto& state = connected();
    state.setSearch("e");
    const auto before = state.visibleFiles().size();
    ScriptedPhone::add(*phone, "/New.txt", false, 1);
    ScriptedPhone::add(*phone, "/Zzz", true);
    run(state.refresh());
    EXPECT_EQ(state.visibleFiles().size(), before + 1);
    EXPECT_TRUE(state.visibleFiles().contains("/New.txt"));
    EXPECT_FALSE(state.visibleFiles().contains("/Zzz"));
}

// "/gone.txt" is not in the listing and is dropped. The two listed entries come back in listing
// order, with "/DCIM" first.
TEST_F(ModelState, SelectedFilesAreTheListedOnesInListingOrder) {
    auto& state = connected();
    state.setSelection({"/Read me.txt", "/gone.txt", "/DCIM"});
    const auto selected = state.selectedFiles();
    ASSERT_EQ(selected.size(), 2u);
    EXPECT_EQ(selected[0].path, "/DCIM");
    EXPECT_EQ(selected[1].path, "/Read me.txt");
}

// An access capability of nullopt or 0 counts as writable and 1 or 2 as read-only. Demo mode and a
// storage the model cannot find in its list also block changes.
TEST_F(ModelState, CanMutateOnlyWhenConnectedIdleRealAndWritable) {
    struct Row {
        const char* name;
        std::optional<std::uint16_t> access;
        bool demo;
        bool otherStorage;
        bool expected;
    };
    const std::vector<Row> rows{
        {"writable", std::nullopt, false, false, true},
        {"access 0", 0, false, false, true},
        {"read-only 1", 1, false, false, false},
        {"read-only 2", 2, false, false, false},
        {"demo", std::nullopt, true, false, false},
        {"storage not listed", std::nullopt, false, true, false},
    };
    for (const auto& row : rows) {
        // The capability is set before connecting, so the model reads it during that row's
        // connect.
        phone->storages.at(0).Info.AccessCapability = row.access;
        auto& state = connected(row.demo);
        if (row.otherStorage) {
            // A storage id that the storage list does not hold (the scripted phone lists any).
            state.navigate("/", 0x30003);
            // The navigation is let finish, and the connection is checked so that a false result
            // comes from the storage rule and not from a dropped connection.
            settleModel();
            ASSERT_TRUE(state.isConnected());
        }
        EXPECT_EQ(state.canMutate(), row.expected) << row.name;
        // Resetting the model makes the next row's connected() build a new model, which reads the
        // new capability.
        model.reset();
    }
    // A model that never connected cannot change anything, whatever the storage says.
    EXPECT_FALSE(makeModel().canMutate()) << "before a connection";
}

// Because "Walk" hangs, the navigation stays in flight and busy stays set. Stopping the transport
// afterwards lets settleModel finish despite the hung request.
TEST_F(ModelState, CanMutateIsFalseWhileBusy) {
    auto& state = connected();
    phone->hangs.insert("Walk");
    state.navigate("/Music");
    EXPECT_TRUE(state.busy());
    EXPECT_FALSE(state.canMutate());
    state.service().transport().stop();
    settleModel();
}

TEST_F(ModelState, EqualWritesAreSilentExceptForTheAlwaysNotifyingFields) {
    auto& state = connected();
    QSignalSpy busy(&state, &AppModel::busyChanged);
    QSignalSpy files(&state, &AppModel::filesChanged);
    QSignalSpy selection(&state, &AppModel::selectionChanged);
    QSignalSpy search(&state, &AppModel::searchChanged);
    QSignalSpy notice(&state, &AppModel::noticeChanged);
    QSignalSpy jobs(&state, &AppModel::jobsChanged);
    QSignalSpy device(&state, &AppModel::deviceChanged);

    // Refreshing with an identical listing emits no filesChanged, but busy still toggles twice.
    // Setting the selection and the search to the values they already hold emits nothing.
    run(state.refresh()); // the same listing, the same storages
    EXPECT_EQ(files.count(), 0);
    EXPECT_EQ(busy.count(), 2) << "set, then cleared";
    state.setSelection({});
    state.setSearch("");
    EXPECT_EQ(selection.count(), 0);
    EXPECT_EQ(search.count(), 0);

    // The notice, jobs and device signals fire on every write, even when nothing changes: two
    // empty notices give a count of 2.
    state.setNotice(std::nullopt);
    state.setNotice(std::nullopt);
    state.setJobs({});
    state.clearConnection();
    EXPECT_EQ(notice.count(), 2);
    EXPECT_EQ(jobs.count(), 1);
    EXPECT_EQ(device.count(), 1);
}

// An upload with one local URL is titled by its last component even with a trailing slash
// ("/Users/me/Photos/" gives "Photos"). Any other count gives "N items", including 0. A download
// with one file uses that file's name.
TEST_F(ModelState, JobTitlesAndStateTexts) {
    TransferJob upload;
    upload.upload = true;
    upload.localURLs = {"/Users/me/Photos/"};
    EXPECT_EQ(upload.title(), "Photos");
    upload.localURLs.clear();
    EXPECT_EQ(upload.title(), "0 items");
    TransferJob download;
    download.remoteFiles = {entry("a"), entry("b"), entry("c")};
    EXPECT_EQ(download.title(), "3 items");
    download.remoteFiles.resize(1);
    EXPECT_EQ(download.title(), "a");

    // The raw texts are not the enum names: queued is "Waiting" and cancelled is "Stopped".
    const std::vector<std::pair<TransferJob::State, std::string>> states{
        {TransferJob::State::queued, "Waiting"},
        {TransferJob::State::preparing, "Preparing"},
        {TransferJob::State::transferring, "Transferring"},
        {TransferJob::State::verifying, "Verifying"},
        {TransferJob::State::completed, "Completed"},
        {TransferJob::State::failed, "Failed"},
        {TransferJob::State::cancelled, "Stopped"},
    };
    // Each state must survive the round trip through its raw text in both directions.
    for (const auto& [state, raw] : states) {
        EXPECT_EQ(rawText(state), raw);
        EXPECT_EQ(transferStateFromRaw(raw), state);
    }
    // Parsing is exact, so the enum name "Cancelled" and the lower-case "waiting" are both
    // rejected.
    EXPECT_FALSE(transferStateFromRaw("Cancelled"));
    EXPECT_FALSE(transferStateFromRaw("waiting"));
}

TEST(SearchKey, AnASCIINameIsKeyedAsTheUnicodeTablesKeyIt) {
    // Every ASCII byte from 1 to 0x7F is placed between letters and a digit. keyOf must then give
    // the same key as the Unicode path.
    for (int c = 1; c < 0x80; ++c) {
        const std::string name = "A" + std::string(1, static_cast<char>(c)) + "z9";
        EXPECT_EQ(FileSearchIndex::keyOf(name), text::searchKey(name)) << "character " << c;
    }
    // Accented, compatibility-form, empty and invalid-UTF-8 names must also key the same through
    // both functions.
    for (const char* name : {"Café", "ÅNGSTRÖM.txt", "ﬁle", "", "a\xff"})
        EXPECT_EQ(FileSearchIndex::keyOf(name), text::searchKey(name)) << name;
}

TEST(SearchKey, ASearchLooksInOneNameAtATime) {
    std::vector<RemoteFile> files;
    for (const char* name : {"ab", "cd", "Ébc"})
        files.emplace_back(name, std::string("/") + name, 1, false, 1, "");
    const FileSearchIndex index{RemoteListing(files)};
    // Each of the three names is checked on its own against one search key, and the indices that
    // match are collected.
    const auto matching = [&](const std::string& search) {
        std::vector<std::size_t> found;
        for (std::size_t i = 0; i < files.size(); ++i)
            if (index.contains(i, text::searchKey(search))) found.push_back(i);
        return found;
    };
    // "bc" spans the boundary between "ab" and "cd" but only matches inside "Ébc", so names are
    // never searched as one joined string.
    EXPECT_EQ(matching("bc"), std::vector<std::size_t>{2}) << "not across \"ab\" and \"cd\"";
    EXPECT_EQ(matching("EB"), std::vector<std::size_t>{2});
    EXPECT_EQ(matching("d"), std::vector<std::size_t>{1});
    // An empty key matches every entry.
    EXPECT_EQ(matching(""), (std::vector<std::size_t>{0, 1, 2}));
    // Index 3 is past the three entries and gives false.
    EXPECT_FALSE(index.contains(3, ""));
}

// "ß" folds to match "SS" and the "ﬁ" ligature to match "fi".
TEST(SearchKey, FoldsCaseAndAccentsAndRepairsBrokenText) {
    EXPECT_EQ(text::searchKey("Café"), text::searchKey("CAFE"));
    EXPECT_EQ(text::searchKey("Straße"), text::searchKey("STRASSE"));
    EXPECT_EQ(text::searchKey("ﬁle"), text::searchKey("file")) << "compatibility forms";
    EXPECT_NE(text::searchKey("abc"), text::searchKey("abd"));
    // The explicit length 2 keeps the 0xFF byte. A broken byte still gives a non-empty key, and
    // different letters ("abc", "abd") keep different keys.
    EXPECT_FALSE(text::searchKey(std::string("a\xff", 2)).empty());
    EXPECT_EQ(text::searchKey(""), "");
}

} // namespace
} // namespace pylune
