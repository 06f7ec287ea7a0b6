// The sidebar over a real model: its rows and texts per model state, the selection it computes,
// and what choosing a row does.

#include "ui/sidebar/Sidebar.h"

#include "device/ByteString.h"
#include "harness/BoundViewFixture.h"
#include "harness/Pixels.h"
#include "ui/sidebar/SidebarDelegate.h"
#include "ui/sidebar/SidebarModel.h"
#include "ui/style/Appearance.h"
#include "ui/widgets/SymbolButton.h"

#include <QLabel>
#include <QListView>
#include <QProgressBar>
#include <QTest>
#include <limits>

namespace pylune {
namespace {

using namespace testing;
using Kind = SidebarModel::Kind;

// Storage ids used throughout. Tags print them in decimal, so internal appears as 65537 and card
// as 131073. The connected model starts on internal.
constexpr std::uint32_t internal = 0x10001;
constexpr std::uint32_t card = 0x20001;

// Names each Kind for test output; "?" is returned only for a value outside the listed
// enumerators.
std::string kindName(Kind kind) {
    switch (kind) {
    case Kind::device:
        return "device";
    case Kind::section:
        return "section";
    case Kind::placeholder:
        return "placeholder";
    case Kind::storage:
        return "storage";
    case Kind::favorite:
        return "favorite";
    case Kind::transfers:
        return "transfers";
    }
    return "?";
}

// Each row as "kind title [tag] (detail)", the parts present only when not empty.
std::vector<std::string> describe(const SidebarModel& rows) {
    std::vector<std::string> described;
    for (const auto& row : rows.rowList()) {
        std::string text = kindName(row.kind) + " " + row.title.toStdString();
        if (!row.tag.isEmpty()) text += " [" + row.tag.toStdString() + "]";
        if (!row.detail.isEmpty()) text += " (" + row.detail.toStdString() + ")";
        described.push_back(text);
    }
    return described;
}

class SidebarTest : public BoundViewFixture {
protected:
    // Shows a Sidebar over the current model at 218×640. The flag is passed through to the
    // Sidebar's constructor.
    Sidebar& sidebar(bool screenshotWording = false) {
        return show(std::make_unique<Sidebar>(*model, screenshotWording), {218, 640});
    }
    // The last view shown, cast back to Sidebar; valid only after sidebar() has been called.
    Sidebar& bar() const { return static_cast<Sidebar&>(*view_); }
    // Looks a row up by its display text. When no row has that text, it records a non-fatal
    // failure and returns an invalid index.
    QModelIndex rowTitled(const QString& title) const {
        auto* rows = bar().rows();
        for (int row = 0; row < rows->rowCount(); ++row)
            if (rows->index(row).data().toString() == title) return rows->index(row);
        ADD_FAILURE() << "no row " << title.toStdString();
        return {};
    }
    // The user's click on a row, and what it started has ended.
    void choose(const QString& title) {
        click(bar().list()->viewport(), bar().list()->visualRect(rowTitled(title)).center());
        settleModel();
    }
};

TEST_F(SidebarTest, BeforeAnyConnection) {
    makeModel();
    auto& view = sidebar();
    // An unconnected model shows a device row, the Locations header, a placeholder for internal
    // storage and the Transfers row. No row is selected and the storage panel is hidden.
    EXPECT_EQ(describe(*view.rows()),
              (std::vector<std::string>{"device Android device (Not connected)", "section Locations",
                                        "placeholder Internal storage", "transfers Transfers [transfers]"}));
    EXPECT_FALSE(view.rows()->rowList().front().connected);
    EXPECT_TRUE(view.selectedTag().isEmpty());
    EXPECT_FALSE(view.panel()->isVisible());
    // Only rows with a tag can be chosen.
    for (int row = 0; row < view.rows()->rowCount(); ++row) {
        const auto index = view.rows()->index(row);
        // Checked row by row: a row is selectable exactly when its tag is not empty.
        EXPECT_EQ(index.flags().testFlag(Qt::ItemIsSelectable),
                  !index.data(SidebarModel::TagRole).toString().isEmpty())
            << row;
    }
}

TEST_F(SidebarTest, StatusDotIsFaintSecondaryUntilConnectedThenGreen) {
    makeModel();
    auto& view = sidebar();
    Appearance appearance;
    appearance.apply(&view, "light");
    // Reads the pixel at the centre of the first row's status dot from a fresh grab of the list's
    // viewport, so each call sees the current state.
    const auto dotColor = [&] {
        const QRect row = view.list()->visualRect(view.rows()->index(0));
        return view.list()->viewport()->grab().toImage().pixelColor(
            SidebarDelegate::statusDotRect(row).center());
    };
    const QColor faint = dotColor();
    const QColor window = view.palette().color(QPalette::Window);
    const QColor secondary = Appearance::color(Appearance::Tone::secondary, view.palette());
    // 40 % of the secondary colour over the sidebar's background.
    const float alpha = secondary.alphaF() * 0.4f;
    EXPECT_NEAR(faint.redF(), secondary.redF() * alpha + window.redF() * (1 - alpha), 0.03f);
    run(model->connect());
    drainEvents();
    const QColor green = dotColor();
    // Green must exceed both red and blue by 0.2, whatever the palette's exact shade.
    EXPECT_GT(green.greenF(), green.redF() + 0.2f);
    EXPECT_GT(green.greenF(), green.blueF() + 0.2f);
}

// One wording case: whether the model is the demo one, whether the screenshot wording is on, and
// the detail and connection-label texts expected once connected.
struct WordingCase {
    bool demo;
    bool screenshot;
    const char* status;
    const char* connection;
};

TEST_F(SidebarTest, WordingOfTheStatusAndTheConnection) {
    const WordingCase cases[] = {
        {false, false, "Connected via USB", "USB connection"},
        {false, true, "Connected via USB", "USB connection"},
        {true, false, "Demo device", "Demonstration"},
        {true, true, "USB file transfer", "USB connection"},
    };
    for (const auto& c : cases) {
        // Each case builds its own model and view. Both are reset at the end of the loop, so the
        // next sidebar() call builds a new view.
        SCOPED_TRACE(std::string(c.demo ? "demo" : "phone") + (c.screenshot ? " --screenshot" : ""));
        makeModel(c.demo);
        auto& view = sidebar(c.screenshot);
        // Before connecting, only the phone's detail text is checked.
        if (!c.demo) EXPECT_EQ(view.rows()->rowList().front().detail, "Not connected");
        // The dot is green only once the device (also the demo one) is connected.
        EXPECT_FALSE(view.rows()->rowList().front().connected);
        run(model->connect());
        drainEvents();
        EXPECT_EQ(view.rows()->rowList().front().detail, c.status);
        EXPECT_TRUE(view.rows()->rowList().front().connected);
        EXPECT_EQ(view.connectionLabel()->text(), c.connection);
        EXPECT_TRUE(view.panel()->isVisible());
        // The view is reset before the model it was built over.
        view_.reset();
        model.reset();
    }
}

TEST_F(SidebarTest, ConnectedRowsWithTheFavoritesThatExistAtTheRoot) {
    // The root holds DCIM and Music; neither "Downloads" nor "pictures" opens a favourite.
    ScriptedPhone::add(*phone, "/Downloads", true);
    ScriptedPhone::add(*phone, "/pictures", true);
    // A second storage with an empty description; the expected rows list it as Internal storage,
    // with its own id in its tag.
    phone->storages.push_back(DeviceStorage(card, "", 32'000'000'000, 1'000'000'000));
    connected();
    // Three jobs give the Transfers row a count of 3 as its detail. Once the list is empty, the
    // row has no detail.
    model->setJobs({TransferJob{}, TransferJob{}, TransferJob{}});
    auto& view = sidebar();
    EXPECT_EQ(describe(*view.rows()), (std::vector<std::string>{
                                          "device Phone 1 (Connected via USB)",
                                          "section Locations",
                                          "storage Internal shared storage [65537|/]",
                                          "storage Internal storage [131073|/]",
                                          "section Favorites",
                                          "favorite Camera [65537|/DCIM]",
                                          "favorite Music [65537|/Music]",
                                          "transfers Transfers [transfers] (3)",
                                      }));
    model->setJobs({});
    EXPECT_EQ(describe(*view.rows()).back(), "transfers Transfers [transfers]");
}

TEST_F(SidebarTest, NoFavoriteFolderNoFavoritesSection) {
    // The tree is emptied and only /Android added, so no folder at the root opens a favourite.
    phone->tree.clear();
    ScriptedPhone::add(*phone, "/Android", true);
    connected();
    auto& view = sidebar();
    for (const auto& row : view.rows()->rowList())
        EXPECT_NE(row.title, "Favorites");
}

TEST_F(SidebarTest, TheSelectionFollowsStorageAndPath) {
    connected();
    auto& view = sidebar();
    // Each path paired with the tag expected to be highlighted: a favourite's own path, or the
    // storage root. /DCIM/Camera has no row, so nothing is highlighted there, while
    // computedSelection still names the storage and path in every case.
    const std::pair<const char*, const char*> cases[] = {
        {"/", "65537|/"},
        {"/DCIM", "65537|/DCIM"},
        {"/DCIM/Camera", ""},
        {"/Music", "65537|/Music"},
    };
    for (const auto& [path, tag] : cases) {
        go(path);
        EXPECT_EQ(view.selectedTag(), tag) << path;
        EXPECT_EQ(Sidebar::computedSelection(*model), QString::number(internal) + '|' + path);
    }
    // Without a connection, the computed selection is nullopt and no row is highlighted.
    model->clearConnection();
    EXPECT_EQ(Sidebar::computedSelection(*model), std::nullopt);
    EXPECT_TRUE(view.selectedTag().isEmpty());
}

TEST_F(SidebarTest, ChoosingAFavoriteOpensItAndRecordsTheMove) {
    connected();
    auto& view = sidebar();
    // Choosing a row navigates as any move does: the path changes and the history grows. Going
    // back to the storage root is also recorded as a new entry.
    choose("Music");
    EXPECT_EQ(model->path(), "/Music");
    EXPECT_EQ(model->history(), (std::vector<std::string>{"/", "/Music"}));
    EXPECT_EQ(view.selectedTag(), "65537|/Music");
    choose("Internal shared storage");
    EXPECT_EQ(model->path(), "/");
    EXPECT_EQ(model->history(), (std::vector<std::string>{"/", "/Music", "/"}));
}

TEST_F(SidebarTest, ChoosingAnotherStorageOpensItsRootAndStartsANewHistory) {
    phone->storages.push_back(DeviceStorage(card, "SD card", 32'000'000'000, 1'000'000'000));
    connected();
    auto& view = sidebar();
    go("/DCIM");
    go("/DCIM/Camera");
    // After two moves on internal storage, choosing the card opens its root with a history holding
    // only that root, at index 0.
    choose("SD card");
    EXPECT_EQ(model->storageID(), card);
    EXPECT_EQ(model->path(), "/");
    EXPECT_EQ(model->history(), (std::vector<std::string>{"/"}));
    EXPECT_EQ(model->historyIndex(), 0);
    EXPECT_EQ(view.selectedTag(), "131073|/");
    // Its favourites carry its own id.
    EXPECT_EQ(view.rows()->index(view.rows()->rowOf("131073|/DCIM")).data().toString(), "Camera");
}

TEST_F(SidebarTest, TransfersTwiceShowsThenHidesTheHistoryAndIsNeverLeftHighlighted) {
    connected();
    auto& view = sidebar();
    // Transfers toggles the transfer view on and off. The highlight stays on the row of the
    // current location and never moves to Transfers.
    choose("Transfers");
    EXPECT_TRUE(model->showTransfers());
    EXPECT_EQ(view.selectedTag(), "65537|/");
    choose("Transfers");
    EXPECT_FALSE(model->showTransfers());
    EXPECT_EQ(view.selectedTag(), "65537|/");
    // Also where no row is highlighted.
    go("/DCIM/Camera");
    choose("Transfers");
    EXPECT_TRUE(model->showTransfers());
    EXPECT_TRUE(view.selectedTag().isEmpty());
}

TEST_F(SidebarTest, HeadersAndThePlaceholderCannotBeChosen) {
    makeModel();
    auto& view = sidebar();
    // A header, the placeholder and the device row. Choosing any of them must select nothing and
    // leave the model idle.
    for (const char* title : {"Locations", "Internal storage", "Android device"}) {
        choose(title);
        EXPECT_TRUE(view.selectedTag().isEmpty()) << title;
        EXPECT_FALSE(model->busy()) << title;
    }
    // The unconnected view is dropped before connecting, and a new sidebar is shown over the
    // connected model.
    view_.reset();
    connected();
    auto& connectedView = sidebar();
    // Clicking the Favorites header keeps the storage row highlighted and lists nothing new.
    choose("Favorites");
    EXPECT_EQ(connectedView.selectedTag(), "65537|/");
    EXPECT_EQ(phone->count("Walk"), 1) << "only the connect's listing";
}

TEST_F(SidebarTest, ChoosingWhileAListingOrATransferRunsDoesNothing) {
    // One pass with a listing of /DCIM left hanging, and one with a download left waiting on the
    // phone. hangBeforeDone is set only for the transfer pass.
    for (const bool transfer : {false, true}) {
        SCOPED_TRACE(transfer ? "transfer" : "listing");
        view_.reset();
        phone->hangBeforeDone = transfer;
        connected();
        auto& view = sidebar();
        if (transfer) {
            model->setSelection({"/Read me.txt"});
            // The download is queued, and the test waits until the phone is blocked, so the model
            // is busy with an active job when the rows are clicked.
            ASSERT_TRUE(model->enqueueDownload(model->selectedFiles(), local.path()));
            ASSERT_TRUE(runUntil([&] { return phone->isWaiting(); }));
            ASSERT_TRUE(model->busy() && model->activeJobID());
        } else {
            startHangingListing("/DCIM");
        }
        // Walks are counted before the clicks. Clicking Music and Camera must list nothing, and
        // the eject button is disabled while the work runs.
        const int walks = phone->count("Walk");
        EXPECT_FALSE(view.ejectButton()->isEnabled());
        click(view.list()->viewport(), view.list()->visualRect(rowTitled("Music")).center());
        click(view.list()->viewport(), view.list()->visualRect(rowTitled("Camera")).center());
        EXPECT_EQ(phone->count("Walk"), walks);
        EXPECT_EQ(view.selectedTag(), "65537|/") << "the row shown is the model's";
        // The stalled work is ended, by cancelling the transfer or letting the listing finish, and
        // the model settles. It is still at the root, since neither click navigated.
        if (transfer)
            model->cancelTransfer();
        else
            endHangingListing();
        settleModel();
        EXPECT_EQ(model->path(), "/");
    }
}

TEST_F(SidebarTest, EjectDisconnects) {
    connected();
    auto& view = sidebar();
    EXPECT_EQ(view.ejectButton()->toolTip(), "Disconnect device");
    ASSERT_TRUE(view.ejectButton()->isEnabled());
    // Eject disconnects: the panel hides and the device row returns to its unconnected text.
    click(view.ejectButton());
    settleModel();
    EXPECT_FALSE(model->isConnected());
    EXPECT_FALSE(view.panel()->isVisible());
    EXPECT_EQ(describe(*view.rows()).front(), "device Android device (Not connected)");
}

// One free-space case: the capacity (nullopt when the storage reports none), the free bytes, the
// label expected (null means the text for the largest signed 64-bit value), and the usage bar's
// value out of 1000.
struct CapacityCase {
    const char* what;
    std::optional<std::uint64_t> capacity;
    std::uint64_t free;
    const char* freeText;
    int bar; // of 1000
};

TEST_F(SidebarTest, FreeSpaceAndUsage) {
    // The text byteString gives for the largest signed 64-bit value. Free space beyond that value
    // is shown as this text.
    const std::string largest = byteString(std::numeric_limits<std::int64_t>::max());
    const CapacityCase cases[] = {
        {"a quarter used", 64'000'000'000, 48'000'000'000, "48 GB available", 250},
        {"full", 64'000'000'000, 0, "Zero KB available", 1000},
        {"no capacity", std::nullopt, 5'000, "5 KB available", 0},
        {"capacity 0", 0, 5'000, "5 KB available", 0},
        {"more free than capacity", 1'000, 5'000, "5 KB available", 0},
        {"free beyond 64 bits signed", std::nullopt, std::numeric_limits<std::uint64_t>::max(), nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DeviceStorage::Details details;
        details.StorageDescription = "Internal shared storage";
        details.MaxCapability = c.capacity;
        details.FreeSpaceInBytes = c.free;
        // Each case replaces the phone's storages with one internal storage of these details, then
        // connects and shows a fresh view. Both are reset at the end of the case.
        phone->storages = {DeviceStorage(internal, details)};
        connected();
        auto& view = sidebar();
        EXPECT_EQ(view.freeSpaceLabel()->text().toStdString(),
                  c.freeText ? c.freeText : largest + " available");
        EXPECT_EQ(view.usageBar()->value(), c.bar);
        EXPECT_EQ(view.usageBar()->maximum(), 1000);
        view_.reset();
        model.reset();
    }
}

TEST_F(SidebarTest, ThePanelIsEmptyWhileTheStorageOnShowIsNotListed) {
    connected();
    auto& view = sidebar();
    ASSERT_TRUE(view.panel()->isVisible());
    // A storage the listed ones do not include (the list is only renewed by a refresh).
    go("/", 0x30001);
    ASSERT_EQ(model->storageID(), 0x30001u);
    EXPECT_FALSE(view.panel()->isVisible());
    EXPECT_EQ(view.selectedTag(), "") << "no row for it";
    go("/", internal);
    EXPECT_TRUE(view.panel()->isVisible());
}

TEST_F(SidebarTest, AHostileStorageNameIsShownAsItsCharacters) {
    // A name holding markup and an ampersand; the row's display data must be exactly these
    // characters.
    phone->storages = {DeviceStorage(internal, "<b>x</b>&y", 1'000, 500)};
    connected();
    auto& view = sidebar();
    EXPECT_EQ(view.rows()->index(view.rows()->rowOf("65537|/")).data().toString(), "<b>x</b>&y");
}

// While the list has the keyboard, the row the keys are on is ringed in the accent colour.
TEST_F(SidebarTest, TheRowTheKeysAreOnIsRingedWhileTheListHasTheKeyboard) {
    connected();
    auto& view = sidebar();
    // The window must be active before the list can take keyboard focus; the test stops if it
    // never becomes active.
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    QListView& list = *view.list();
    const QColor accent = Appearance::color(Appearance::Tone::accent, list.palette());
    // Reads the pixel just inside the delegate's inset, at the row's vertical centre. A colour
    // similar() to the accent there counts as ringed.
    const auto edge = [&](const QString& title) {
        const QRect row = list.visualRect(rowTitled(title));
        return list.viewport()->grab().toImage().pixelColor(SidebarDelegate::inset + 1, row.center().y());
    };
    list.setFocus();
    drainEvents();
    ASSERT_TRUE(list.hasFocus());
    EXPECT_TRUE(similar(edge("Internal shared storage"), accent)) << "the storage on show";
    EXPECT_FALSE(similar(edge("Camera"), accent));
    // Down chooses the next row, Camera, which opens; the ring follows.
    QTest::keyClick(&list, Qt::Key_Down);
    settleModel();
    drainEvents();
    EXPECT_EQ(model->path(), "/DCIM");
    EXPECT_TRUE(similar(edge("Camera"), accent));
    EXPECT_FALSE(similar(edge("Internal shared storage"), accent));
    // With focus removed, no ring remains, even on the current row.
    list.clearFocus();
    drainEvents();
    EXPECT_FALSE(similar(edge("Camera"), accent)) << "no ring without the keyboard";
}

struct TagCase {
    const char* tag;
    std::optional<SidebarModel::Destination> destination;
};

TEST(SidebarTags, AreSplitAtTheFirstBarWithANumberFirst) {
    using Destination = SidebarModel::Destination;
    // Tags are split at the first bar. The part before must be a plain unsigned decimal that fits
    // in 32 bits, with no sign or space: 4294967295 fits and 4294967296 does not. The part after
    // must be a non-empty path, which may itself contain bars. Anything else, including
    // "transfers" and the empty tag, gives nullopt.
    const TagCase cases[] = {
        {"65537|/", Destination{65537, "/"}},
        {"65537|/DCIM", Destination{65537, "/DCIM"}},
        {"4294967295|/a", Destination{4294967295u, "/a"}},
        {"0|/", Destination{0, "/"}},
        {"5|/a|b", Destination{5, "/a|b"}},
        {"5||x", Destination{5, "|x"}},
        {"transfers", std::nullopt},
        {"", std::nullopt},
        {"|/", std::nullopt},
        {"5|", std::nullopt},
        {"x|/", std::nullopt},
        {"-1|/", std::nullopt},
        {"+5|/", std::nullopt},
        {" 5|/", std::nullopt},
        {"4294967296|/", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SidebarModel::destination(QString::fromUtf8(c.tag)), c.destination) << c.tag;
}

} // namespace
} // namespace pylune
