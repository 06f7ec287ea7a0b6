// The inspector over a real model: its state per selection, the detail rows, the Preview button
// and the close button.

#include "ui/windows/InspectorView.h"

#include "harness/BoundViewFixture.h"
#include "ui/widgets/SymbolButton.h"
#include "ui/widgets/TextBlock.h"

#include <QPushButton>

namespace pylune {
namespace {

using namespace testing;
using State = InspectorView::State;
using Detail = InspectorView::Detail;

class InspectorTest : public BoundViewFixture {
protected:
    // Shows a 260 by 600 inspector on the current model; connected() must have run first.
    InspectorView& inspector() { return show(std::make_unique<InspectorView>(*model), {260, 600}); }
    // Flattens the shown detail rows into "label: value" strings, so whole rows can be compared in
    // order.
    static std::vector<std::string> rows(const InspectorView& view) {
        std::vector<std::string> shown;
        for (const auto& [label, value] : view.shownDetails())
            shown.push_back(label.toStdString() + ": " + value.toStdString());
        return shown;
    }
};

TEST_F(InspectorTest, StatesFollowTheSelectedEntriesOfTheListing) {
    connected();
    auto& view = inspector();
    EXPECT_EQ(view.state(), State::empty);
    EXPECT_EQ(view.hintText(), "Select a file to see its details.");
    struct Case {
        std::set<std::string> selection;
        State state;
        const char* count;
    };
    // The rows run in order on one view, so each selection replaces the last one, and the final
    // row clears it.
    const Case cases[] = {
        {{"/Read me.txt"}, State::single, ""},
        {{"/Read me.txt", "/Music"}, State::multiple, "2 items selected"},
        // Only listed paths count for the state; the number is the selection's own.
        {{"/Gone.txt"}, State::empty, ""},
        {{"/Read me.txt", "/Gone.txt"}, State::single, ""},
        {{"/Read me.txt", "/Music", "/Gone.txt"}, State::multiple, "3 items selected"},
        {{}, State::empty, ""},
    };
    for (const auto& c : cases) {
        model->setSelection(c.selection);
        EXPECT_EQ(view.state(), c.state) << c.selection.size();
        if (c.state == State::multiple) EXPECT_EQ(view.countText(), c.count);
        // A shown file exists only in the single state.
        EXPECT_EQ(view.shownFile().has_value(), c.state == State::single);
    }
}

TEST_F(InspectorTest, AFileThatLeavesTheListingLeavesTheInspector) {
    connected();
    auto& view = inspector();
    model->setSelection({"/Read me.txt"});
    ASSERT_EQ(view.state(), State::single);
    // The test leaves the selection alone and removes the file only from the scripted tree, so the
    // refresh alone must empty the inspector.
    phone->tree.erase("/Read me.txt");
    // run waits for the refresh to finish before the state is checked.
    run(model->refresh());
    EXPECT_EQ(view.state(), State::empty);
}

TEST_F(InspectorTest, TheDetailsOfAFile) {
    connected();
    go("/DCIM/Camera");
    auto& view = inspector();
    model->setSelection({"/DCIM/Camera/IMG_0001.jpg"});
    EXPECT_EQ(view.nameText()->content(), "IMG_0001.jpg");
    EXPECT_EQ(view.kindText(), "JPG file");
    // The rows come in this order: Size, Modified, then Location, which is the selected file's
    // parent folder.
    EXPECT_EQ(rows(view), (std::vector<std::string>{"Size: 1 KB", "Modified: Oct 5, 2026, 4:42 PM",
                                                    "Location: /DCIM/Camera"}));
    EXPECT_TRUE(view.previewButton()->isVisible());
    EXPECT_EQ(view.previewButton()->text(), "Preview");
    EXPECT_TRUE(view.previewButton()->isEnabled());
    EXPECT_TRUE(view.nameText()->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
}

struct LocationCase {
    const char* what;
    const char* description;
    // When set, the test first navigates to "/" of this storage id.
    std::optional<std::uint32_t> showStorage; // navigate to "/" of this storage first
    const char* location;
};

// For a file at the root, Location names the storage. It shows the storage's description, or
// "Internal storage" when that is empty, or "/" when the shown storage id is not among the phone's
// storages.
TEST_F(InspectorTest, TheLocationAtTheRootIsTheStorage) {
    const LocationCase cases[] = {
        {"a described storage", "Phone storage", std::nullopt, "Phone storage"},
        {"an empty description", "", std::nullopt, "Internal storage"},
        {"a storage not in the list", "Phone storage", 0x30001, "/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        view_.reset();
        // Only storage 0x10001 exists, so the third row's 0x30001 is not in the list.
        phone->storages = {DeviceStorage(0x10001, c.description, 1'000, 500)};
        connected();
        if (c.showStorage) go("/", c.showStorage);
        auto& view = inspector();
        model->setSelection({"/Read me.txt"});
        ASSERT_EQ(view.state(), State::single);
        // The location is always the last row.
        EXPECT_EQ(rows(view).back(), std::string("Location: ") + c.location);
    }
}

struct DatedCase {
    const char* what;
    bool folder;
    const char* date;
    std::vector<std::string> rows;
};

// A folder's size shows as a dash. A date that does not parse drops the Modified row instead of
// showing it.
TEST_F(InspectorTest, FoldersAndDatesThatDoNotRead) {
    const DatedCase cases[] = {
        {"a folder without a date", true, "", {"Size: —", "Location: Internal shared storage"}},
        {"a folder with a date",
         true,
         "2026-10-05 16:42:00",
         {"Size: —", "Modified: Oct 5, 2026, 4:42 PM", "Location: Internal shared storage"}},
        {"a file with an unreadable date",
         false,
         "last Tuesday",
         {"Size: 164 bytes", "Location: Internal shared storage"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        view_.reset();
        const std::string path = c.folder ? "/Music" : "/Read me.txt";
        // The scripted entry's date is changed before connecting, so the listing reads the new
        // value.
        phone->tree.at(path).dateAdded = c.date;
        connected();
        auto& view = inspector();
        model->setSelection({path});
        EXPECT_EQ(rows(view), c.rows);
        EXPECT_EQ(view.previewButton()->isVisible(), !c.folder) << "folders have no Preview";
    }
}

// Preview queues one download job, marked opensPreview, for the selected file. Once the model
// settles, that file is the first preview item.
TEST_F(InspectorTest, PreviewDownloadsTheFileAndShowsIt) {
    connected();
    auto& view = inspector();
    model->setSelection({"/Read me.txt"});
    click(view.previewButton());
    ASSERT_EQ(model->jobs().size(), 1u);
    EXPECT_TRUE(model->jobs().front().opensPreview);
    EXPECT_EQ(model->jobs().front().remoteFiles.front().path, "/Read me.txt");
    settleModel();
    ASSERT_TRUE(model->quickLook().previewItemAt(0));
    EXPECT_EQ(model->quickLook().previewItemAt(0)->filename(), "Read me.txt");
}

TEST_F(InspectorTest, PreviewIsDisabledWhileBusyAndInDemoMode) {
    connected();
    auto& view = inspector();
    model->setSelection({"/Read me.txt"});
    ASSERT_TRUE(view.previewButton()->isEnabled());
    // A hanging listing makes the model busy, and Preview turns disabled until the listing ends.
    startHangingListing("/Music");
    EXPECT_FALSE(view.previewButton()->isEnabled());
    endHangingListing();

    view_.reset();
    // Reconnects with connected(true), which the test name calls demo mode. Preview is disabled
    // there even with a single file shown.
    connected(true);
    auto& demo = inspector();
    model->setSelection({"/Read me.txt"});
    ASSERT_EQ(demo.state(), State::single);
    EXPECT_FALSE(demo.previewButton()->isEnabled());
}

TEST_F(InspectorTest, CloseHidesTheInspector) {
    connected();
    model->setShowInspector(true);
    auto& view = inspector();
    EXPECT_EQ(view.closeButton()->toolTip(), "Close inspector");
    click(view.closeButton());
    // The close button clears the model's showInspector flag rather than only hiding the widget.
    EXPECT_FALSE(model->showInspector());
}

TEST_F(InspectorTest, ALongNameIsShortenedInItsMiddleAndAHostileOneShownAsItIs) {
    const std::string longName = "IMG_20261005_164201_" + std::string(200, 'x') + "_edited.jpg";
    // Adds two 10-byte files at the root: a name of 231 characters and a name holding a tag and an
    // entity.
    ScriptedPhone::add(*phone, "/" + longName, false, 10);
    ScriptedPhone::add(*phone, "/<b>x&amp;y.jpg", false, 10);
    connected();
    auto& view = inspector();
    model->setSelection({"/" + longName});
    const QString shown = view.nameText()->shownText();
    // The long name fits in at most three lines and keeps its start and its extension around the
    // ellipsis, while content() keeps every character.
    EXPECT_LE(view.nameText()->lineCount(), 3);
    EXPECT_TRUE(shown.startsWith("IMG_2026")) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith("_edited.jpg")) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("…")));
    EXPECT_EQ(view.nameText()->content().toStdString(), longName);
    model->setSelection({"/<b>x&amp;y.jpg"});
    // The shown text and the plain text both keep the tag and "&amp;" unchanged.
    EXPECT_EQ(view.nameText()->shownText(), "<b>x&amp;y.jpg");
    EXPECT_EQ(view.nameText()->toPlainText(), "<b>x&amp;y.jpg");
}

} // namespace
} // namespace pylune
