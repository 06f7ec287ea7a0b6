// The path bar over a real model: its crumbs, the folders they open, the count, and how it
// gives way in a narrow window.

#include "ui/browser/PathBar.h"

#include "harness/BoundViewFixture.h"
#include "ui/widgets/Spinner.h"

#include <QLabel>
#include <QToolButton>

namespace pylune {
namespace {

using namespace testing;

// Adds a 2,000-byte image under /DCIM/Camera to the scripted phone. bar() shows a PathBar over the
// model at a height of 35.
class PathBarTest : public BoundViewFixture {
protected:
    void SetUp() override {
        BoundViewFixture::SetUp();
        ScriptedPhone::add(*phone, "/DCIM/Camera/IMG_0002.jpg", false, 2'000);
    }
    PathBar& bar(int width = 640) { return show(std::make_unique<PathBar>(*model), {width, 35}); }
    // The storage crumb's text first, then one text for each folder button in path order.
    static std::vector<std::string> texts(const PathBar& view) {
        std::vector<std::string> shown{view.storageCrumb()->text().toStdString()};
        for (const auto* button : view.componentButtons())
            shown.push_back(button->text().toStdString());
        return shown;
    }
};

TEST(PathBarPaths, ComponentsAndTheFoldersTheyOpen) {
    // Empty parts from repeated or trailing slashes are dropped. folderAt joins the first i + 1
    // parts under "/".
    EXPECT_EQ(PathBar::components("/"), std::vector<std::string>{});
    EXPECT_EQ(PathBar::components("/DCIM/Camera"), (std::vector<std::string>{"DCIM", "Camera"}));
    EXPECT_EQ(PathBar::components("//a///b/"), (std::vector<std::string>{"a", "b"}));
    const auto parts = PathBar::components("/DCIM/Camera");
    EXPECT_EQ(PathBar::folderAt(parts, 0), "/DCIM");
    EXPECT_EQ(PathBar::folderAt(parts, 1), "/DCIM/Camera");
}

TEST_F(PathBarTest, AtTheRootOnlyTheStorageCrumbAndTheCount) {
    connected();
    auto& view = bar();
    EXPECT_EQ(texts(view), (std::vector<std::string>{"Internal shared storage"}));
    // The count leaves out the hidden entry.
    EXPECT_EQ(view.countText(), "3 items") << "DCIM, Music, Read me.txt; not .hidden";
    EXPECT_EQ(view.height(), 35);
    go("/DCIM/Camera");
    EXPECT_EQ(texts(view), (std::vector<std::string>{"Internal shared storage", "DCIM", "Camera"}));
    go("/");
    EXPECT_EQ(texts(view), (std::vector<std::string>{"Internal shared storage"}));
}

struct CrumbCase {
    const char* from;
    int crumb; // -1: the storage crumb
    const char* opens;
    std::vector<std::string> history;
};

TEST_F(PathBarTest, ACrumbOpensItsFolderAndRecordsIt) {
    // crumb -1 clicks the storage crumb. Every click lists again (one more Walk) and appends its
    // folder to history, even when it is the current folder.
    const CrumbCase cases[] = {
        {"/DCIM/Camera", 0, "/DCIM", {"/", "/DCIM/Camera", "/DCIM"}},
        {"/DCIM/Camera", -1, "/", {"/", "/DCIM/Camera", "/"}},
        // The folder on show is a live crumb too: listed and recorded again.
        {"/DCIM/Camera", 1, "/DCIM/Camera", {"/", "/DCIM/Camera", "/DCIM/Camera"}},
        {"/", -1, "/", {"/", "/"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " crumb " + std::to_string(c.crumb));
        // The previous case's bar goes before the model reconnects.
        view_.reset();
        connected();
        if (std::string(c.from) != "/") go(c.from);
        auto& view = bar();
        const int walks = phone->count("Walk");
        click(c.crumb < 0 ? view.storageCrumb() : view.componentButtons()[static_cast<std::size_t>(c.crumb)]);
        settleModel();
        EXPECT_EQ(phone->count("Walk"), walks + 1);
        EXPECT_EQ(model->path(), c.opens);
        EXPECT_EQ(model->history(), c.history);
    }
}

// While the listing hangs the bar is disabled, so clicks on crumbs start no Walk.
TEST_F(PathBarTest, NothingReactsWhileAListingRuns) {
    connected();
    go("/DCIM/Camera");
    auto& view = bar();
    startHangingListing("/Music");
    EXPECT_FALSE(view.isEnabled());
    const int walks = phone->count("Walk");
    click(view.componentButtons()[0]);
    click(view.storageCrumb());
    EXPECT_EQ(phone->count("Walk"), walks);
    endHangingListing();
    EXPECT_TRUE(view.isEnabled());
}

// An empty storage description shows as "Internal storage". An id not among phone->storages, or no
// connection at all, shows as "Storage".
TEST_F(PathBarTest, TheStorageName) {
    phone->storages = {DeviceStorage(0x10001, "", 1'000, 500)};
    connected();
    auto& view = bar();
    EXPECT_EQ(view.storageCrumb()->text(), "Internal storage");
    // A storage the listed ones do not include.
    go("/", 0x30001);
    EXPECT_EQ(view.storageCrumb()->text(), "Storage");
    model->clearConnection();
    EXPECT_EQ(PathBar::storageName(*model), "Storage");
}

// A selection's count wins over the visible one. Otherwise the count follows the search and the
// hidden filter, in the singular for one.
TEST_F(PathBarTest, TheCountOfSelectedOrVisibleEntries) {
    connected();
    auto& view = bar();
    EXPECT_EQ(view.countText(), "3 items");
    model->setSelection({"/DCIM", "/Music"});
    EXPECT_EQ(view.countText(), "2 selected");
    model->setSelection({});
    model->setSearch("read");
    EXPECT_EQ(view.countText(), "1 item");
    model->setSelection({"/Read me.txt"});
    EXPECT_EQ(view.countText(), "1 selected");
    model->setSelection({});
    model->setSearch("");
    model->setShowHidden(true);
    EXPECT_EQ(view.countText(), "4 items");
    model->setShowHidden(false);
    go("/Music");
    EXPECT_EQ(view.countText(), "0 items");
}

TEST_F(PathBarTest, HostileNamesAreShownAsTheirCharacters) {
    phone->storages = {DeviceStorage(0x10001, "<b>x</b>&y", 1'000, 500)};
    ScriptedPhone::add(*phone, "/<i>a&amp;b", true);
    connected();
    go("/<i>a&amp;b");
    auto& view = bar();
    // A button text marks its shortcut with "&"; doubled, it shows one.
    EXPECT_EQ(texts(view), (std::vector<std::string>{"<b>x</b>&&y", "<i>a&&amp;b"}));
    EXPECT_EQ(view.storageCrumb()->toolTip().toStdString(),
              "<p style=\"white-space:pre-wrap\">&lt;b&gt;x&lt;/b&gt;&amp;y</p>");
}

// A 120-character storage name and a six-folder path. At 360 points the leading folder buttons
// hide while the current folder and the storage crumb stay. The minimum size hint stays under 360,
// so the bar never forces the window wider.
TEST_F(PathBarTest, ANarrowBarFoldsTheLeadingFoldersAndNeverWidensTheWindow) {
    phone->storages = {DeviceStorage(0x10001, std::string(120, 'S'), 1'000, 500)};
    const std::string deep = "/Android/data/com.example.camera.application/files/Pictures/Exported";
    ScriptedPhone::add(*phone, deep + "/a.jpg", false, 1);
    connected();
    go(deep);
    auto& view = bar(2400);
    for (const auto* button : view.componentButtons())
        EXPECT_TRUE(button->isVisible()) << button->text().toStdString();
    view.resize(360, 35);
    drainEvents();
    EXPECT_LT(view.minimumSizeHint().width(), 360);
    const auto& buttons = view.componentButtons();
    EXPECT_TRUE(buttons.back()->isVisible()) << "the folder on show stays";
    EXPECT_FALSE(buttons.front()->isVisible());
    // What shows fits the bar.
    for (const auto* button : buttons)
        if (button->isVisible())
            EXPECT_LE(button->geometry().right(), view.width() - 18) << button->text().toStdString();
    EXPECT_TRUE(view.storageCrumb()->isVisible());
}

// A delayed Walk keeps the folder loading. The spinner turns, and the old folder's count stays
// until the new listing lands, which holds Camera and b.jpg, so 2 items.
TEST_F(PathBarTest, ASpinnerBeforeTheCountWhileAFolderIsListed) {
    ScriptedPhone::add(*phone, "/DCIM/b.jpg", false, 1);
    connected();
    auto& view = bar();
    EXPECT_FALSE(view.spinner()->isVisible());
    phone->delays["Walk"] = 50ms;
    model->navigate("/DCIM");
    ASSERT_TRUE(model->loadingFolder());
    EXPECT_TRUE(view.spinner()->isVisible());
    EXPECT_TRUE(view.spinner()->isSpinning());
    EXPECT_EQ(view.countText(), "3 items") << "the count is the folder's on show until the next one arrives";
    QLabel* count = nullptr;
    for (auto* label : view.findChildren<QLabel*>())
        if (label->text() == view.countText()) count = label;
    ASSERT_NE(count, nullptr);
    EXPECT_LT(view.spinner()->geometry().right(), count->geometry().left());
    EXPECT_LE(count->geometry().right(), view.width() - 18);
    settleModel();
    EXPECT_FALSE(view.spinner()->isVisible());
    EXPECT_FALSE(view.spinner()->isSpinning());
    EXPECT_EQ(view.countText(), "2 items");

    // A listing that fails stops it too.
    phone->failures.emplace("Walk", MTPError("NotFound", "No such folder."));
    model->navigate("/Music");
    EXPECT_TRUE(view.spinner()->isVisible());
    settleModel();
    EXPECT_FALSE(view.spinner()->isVisible());
}

} // namespace
} // namespace pylune
