/*
 * Sends drag-and-drop events to a detail area that holds a FileBrowser and a DropTarget, and
 * checks which drags the area follows, highlights and takes, and what upload job a taken drop
 * queues. The DropArea fixture writes local files, builds the area inside the fixture's window and
 * turns each Item into a URL. It then replays enter, move and drop in that order, as the window
 * would deliver them, and records each outcome in a Drag. A table of cases varies the connection,
 * demo mode, read-only storage and a running listing. Two further tests check that the inner views
 * refuse drops and that the highlight follows the area's geometry and the connection.
 */
#include "ui/browser/DropTarget.h"

#include "ViewFixture.h"
#include "ui/browser/FileBrowser.h"
#include "ui/browser/FileList.h"
#include "ui/browser/IconGrid.h"
#include "ui/style/Appearance.h"
#include "ui/widgets/DropHighlight.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QUrl>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace pylune {
namespace {

using testing::drainEvents;

// What a dragged item is.
enum class Item { fileA, fileB, folder, webLink, otherHost, relative };

// Outcome of one replayed drag: the action proposed from the offered actions and modifiers,
// whether the enter was accepted and with which action, whether the highlight showed during the
// move, and whether the drop was accepted and with which action. A stage that never ran leaves its
// fields at their defaults, so a refused enter leaves taken false and dropAction at IgnoreAction.
struct Drag {
    Qt::DropAction proposed = Qt::IgnoreAction;
    bool entered = false;
    Qt::DropAction enterAction = Qt::IgnoreAction;
    bool highlighted = false;
    bool taken = false;
    Qt::DropAction dropAction = Qt::IgnoreAction;
};

class DropArea : public testing::ViewFixture {
protected:
    // Three local files to drag: two at the top of `local`, and c.jpg inside Album, the folder
    // that Item::folder points at.
    void SetUp() override {
        ViewFixture::SetUp();
        testing::writeFile(local / "a.txt", "alpha");
        testing::writeFile(local / "b.txt", "bravo");
        testing::makeFile(local / "Album" / "c.jpg", "charlie");
    }

    // The detail area of a window, with the file browser in it, made a drop target.
    void makeArea(bool connect, bool demo = false) {
        // The notConnected case passes false here, so its model is made without connecting.
        if (connect)
            connected(demo);
        else
            makeModel(demo);
        // Both layouts have zero margins, so the area fills the window and the browser fills the
        // area, and the area's centre lies over the browser's views.
        auto& shown = makeWindow(640, 420);
        auto* layout = new QVBoxLayout(&shown);
        layout->setContentsMargins(0, 0, 0, 0);
        area = new QWidget(&shown);
        layout->addWidget(area);
        auto* inside = new QVBoxLayout(area);
        inside->setContentsMargins(0, 0, 0, 0);
        browser = new FileBrowser(*model, area);
        inside->addWidget(browser);
        // The target is built on the same model and parented to the area; the tests reach its
        // highlight and its drop-target state through `target`.
        target = new DropTarget(*model, area);
        showWindow();
    }

    // Three items are plain local paths: the two files and the folder, which gets a trailing
    // slash. Three are not: an https link, a file URL that names another host, and a relative file
    // URL.
    QUrl url(Item item) const {
        switch (item) {
        case Item::fileA:
            return QUrl::fromLocalFile(QString::fromStdString((local / "a.txt").string()));
        case Item::fileB:
            return QUrl::fromLocalFile(QString::fromStdString((local / "b.txt").string()));
        case Item::folder:
            return QUrl::fromLocalFile(QString::fromStdString((local / "Album").string()) + "/");
        case Item::webLink:
            return QUrl("https://example.org/a.txt");
        case Item::otherHost:
            return QUrl("file://server/share/a.txt");
        case Item::relative:
            return QUrl("file:a.txt");
        }
        // Not reached for the enumerators listed above, but without it the function would have a
        // path with no return value.
        return {};
    }

    // A drag over the middle of the area that ends in a drop, as the window delivers it to the
    // area (its children take no drops).
    Drag dragAndDrop(const std::vector<Item>& items, Qt::DropActions offered,
                     Qt::KeyboardModifiers modifiers) {
        QMimeData data;
        QList<QUrl> urls;
        for (const auto item : items)
            urls.push_back(url(item));
        data.setUrls(urls);
        // Every event goes to the area itself at its centre; the move lands 5 pixels right and 5
        // down of the enter point, still inside the area.
        const QPoint middle = area->rect().center();
        Drag drag;
        QDragEnterEvent enter(middle, offered, &data, Qt::LeftButton, modifiers);
        // Read before sending, because it depends only on the offered actions and the modifiers:
        // with Copy|Move offered and Shift held the case test expects MoveAction.
        drag.proposed = enter.proposedAction();
        QApplication::sendEvent(area, &enter);
        drag.entered = enter.isAccepted();
        drag.enterAction = enter.dropAction();
        // The highlight is sampled after the move, while the drag still hovers, and isDropTarget
        // must be true at that moment.
        if (drag.entered) {
            QDragMoveEvent move(middle + QPoint(5, 5), offered, &data, Qt::LeftButton, modifiers);
            QApplication::sendEvent(area, &move);
            drag.highlighted = target->highlight()->isVisible();
            EXPECT_TRUE(target->isDropTarget());
        }
        // A drag the area did not take in never drops there.
        if (drag.entered) {
            QDropEvent drop(middle, offered, &data, Qt::LeftButton, modifiers);
            QApplication::sendEvent(area, &drop);
            drag.taken = drop.isAccepted();
            drag.dropAction = drop.dropAction();
        }
        // Whether the enter was refused or the drop was refused or taken, the target must finish
        // with no drop-target state and with its highlight hidden.
        EXPECT_FALSE(target->isDropTarget());
        EXPECT_FALSE(target->highlight()->isVisible());
        return drag;
    }

    // Children of the window through the Qt parent chain; these pointers are valid until the
    // fixture resets the window.
    QWidget* area = nullptr;
    FileBrowser* browser = nullptr;
    DropTarget* target = nullptr;
};

// listing connects and then starts a navigation that hangs; readOnly sets the first storage's
// access capability to 1 before the area is built.
enum class Setting { connected, notConnected, demo, readOnly, listing };

// One row of the drop table. `taken` means that the drop was accepted and queued exactly one job;
// `queued` lists that job's local paths.
struct DropCase {
    const char* name;
    Setting setting;
    std::vector<Item> items;
    Qt::DropActions offered;
    Qt::KeyboardModifiers modifiers; // Shift asks for a move
    bool hovers;                     // followed and, when connected, highlighted
    bool highlighted;                // the highlight showed while it hovered
    bool taken;
    std::vector<std::string> queued; // names under `local`, in order
};

TEST_F(DropArea, TakesCopiesOfLocalFilesOnlyWhereAnUploadIsQueued) {
    constexpr auto copy = Qt::CopyAction;
    // Only the first three rows are taken: they are connected, offer Copy and hold at least one
    // local file. The queued paths keep the dragged order (b.txt, Album, a.txt) and leave out web
    // links. A Move-only offer, web links alone, or file URLs with a host or a relative path
    // refuse the enter. Demo, read-only and listing drags still hover and highlight, but their
    // drop is refused. Without a connection the drag hovers with no highlight.
    const DropCase cases[] = {
        {"files and a folder",
         Setting::connected,
         {Item::fileB, Item::folder, Item::fileA},
         copy,
         {},
         true,
         true,
         true,
         {"b.txt", "Album", "a.txt"}},
        {"the user asks for a move",
         Setting::connected,
         {Item::fileA},
         Qt::CopyAction | Qt::MoveAction,
         Qt::ShiftModifier,
         true,
         true,
         true,
         {"a.txt"}},
        {"a web link among the files",
         Setting::connected,
         {Item::webLink, Item::fileA},
         copy,
         {},
         true,
         true,
         true,
         {"a.txt"}},
        {"move only", Setting::connected, {Item::fileA}, Qt::MoveAction, {}, false, false, false, {}},
        {"web links only", Setting::connected, {Item::webLink}, copy, {}, false, false, false, {}},
        {"files of another host or relative",
         Setting::connected,
         {Item::otherHost, Item::relative},
         copy,
         {},
         false,
         false,
         false,
         {}},
        {"demo mode", Setting::demo, {Item::fileA}, copy, {}, true, true, false, {}},
        {"read-only storage", Setting::readOnly, {Item::fileA}, copy, {}, true, true, false, {}},
        {"while a listing runs", Setting::listing, {Item::fileA}, copy, {}, true, true, false, {}},
        {"no phone", Setting::notConnected, {Item::fileA}, copy, {}, true, false, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case builds a fresh window; an earlier model is settled first.
        window.reset();
        if (model) settleModel();
        // 1 for the read-only case; every other case has no access capability at all.
        phone->storages[0].Info.AccessCapability =
            c.setting == Setting::readOnly ? std::optional<std::uint16_t>(1) : std::nullopt;
        makeArea(c.setting != Setting::notConnected, c.setting == Setting::demo);
        // A Walk that hangs keeps the navigation busy for the whole drag; the end of the loop
        // clears the hang and stops the transport so that the next case starts idle.
        if (c.setting == Setting::listing) {
            phone->hangs.insert("Walk");
            model->navigate("/");
            ASSERT_TRUE(model->busy());
        }
        // A refused drop must leave this count unchanged, and a taken drop must add exactly one.
        const auto jobs = model->jobs().size();

        const Drag drag = dragAndDrop(c.items, c.offered, c.modifiers);
        if (c.modifiers & Qt::ShiftModifier) EXPECT_EQ(drag.proposed, Qt::MoveAction);
        EXPECT_EQ(drag.entered, c.hovers);
        // An accepted enter carries CopyAction even when Shift proposed a move.
        if (drag.entered) EXPECT_EQ(drag.enterAction, Qt::CopyAction);
        EXPECT_EQ(drag.highlighted, c.highlighted);
        EXPECT_EQ(drag.taken, c.taken);
        // A drag that entered but was not taken ends with IgnoreAction.
        if (drag.entered) EXPECT_EQ(drag.dropAction, c.taken ? Qt::CopyAction : Qt::IgnoreAction);
        if (!c.taken) {
            EXPECT_EQ(model->jobs().size(), jobs);
        } else {
            ASSERT_EQ(model->jobs().size(), jobs + 1);
            // The test reads the new job at the front of the list: an upload to the root folder.
            const TransferJob& job = model->jobs().front();
            EXPECT_TRUE(job.upload);
            EXPECT_EQ(job.destination, "/");
            std::vector<std::filesystem::path> expected;
            for (const auto& name : c.queued)
                expected.push_back(local / name);
            EXPECT_EQ(job.localURLs, expected);
        }
        // Releases the hanging Walk so that the next case does not start busy.
        if (c.setting == Setting::listing) {
            phone->hangs.clear();
            model->service().transport().stop();
        }
    }
}

// The drop must reach the area, so the list, the grid and their viewports all refuse drops.
TEST_F(DropArea, TheViewsInsideLeaveDropsToTheArea) {
    makeArea(true);
    EXPECT_TRUE(area->acceptDrops());
    for (QWidget* view :
         {static_cast<QWidget*>(browser->fileList()), static_cast<QWidget*>(browser->iconGrid())}) {
        EXPECT_FALSE(view->acceptDrops());
        EXPECT_FALSE(static_cast<QAbstractItemView*>(view)->viewport()->acceptDrops());
    }
    // Not even once icon mode has been shown, which makes a list view's tiles movable.
    model->setIconView(true);
    drainEvents();
    EXPECT_FALSE(browser->iconGrid()->viewport()->acceptDrops());
    // Icon mode would otherwise let the tiles move; the test expects them to stay Static.
    EXPECT_EQ(browser->iconGrid()->movement(), QListView::Static);
}

// A loose colour match: each channel within 39 of the other. For example, (200,100,50) and
// (230,120,70) match, so blended pixels at the edges of the line still count.
bool near(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 &&
           std::abs(a.blue() - b.blue()) < 40;
}

TEST_F(DropArea, TheHighlightOutlinesTheAreaWhileADragHoversAndTakesNoClicks) {
    makeArea(true);
    // Counts changes of the drop-target state; the enter makes the first and the leave the second.
    QSignalSpy changes(target, &DropTarget::isDropTargetChanged);
    QMimeData data;
    data.setUrls({url(Item::fileA)});
    QDragEnterEvent enter(area->rect().center(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(area, &enter);
    // Drains the event queue before the highlight's geometry and visibility are read.
    drainEvents();
    DropHighlight* highlight = target->highlight();
    ASSERT_TRUE(highlight->isVisible());
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(highlight->geometry(), area->rect());
    // Transparent for the mouse, so childAt passes over the highlight and clicks reach the browser
    // beneath it.
    EXPECT_TRUE(highlight->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_NE(area->childAt(area->rect().center()), highlight);

    // The 3-point line lies inside the rectangle inset 6, in the accent colour.
    const QImage image = area->grab().toImage();
    const QColor accent = Appearance::color(Appearance::Tone::accent, area->palette());
    const int middle = image.height() / 2;
    EXPECT_FALSE(near(image.pixelColor(4, middle), accent));
    for (const int x : {6, 7, 8})
        EXPECT_TRUE(near(image.pixelColor(x, middle), accent)) << x;
    EXPECT_FALSE(near(image.pixelColor(10, middle), accent));
    EXPECT_TRUE(near(image.pixelColor(image.width() / 2, 7), accent));
    EXPECT_TRUE(near(image.pixelColor(image.width() - 8, middle), accent));

    // It follows the area's size, and goes with the connection.
    window->resize(700, 460);
    drainEvents();
    EXPECT_EQ(highlight->geometry(), area->rect());
    // Losing the connection hides the highlight, but the drag still counts: isDropTarget stays
    // true until the leave.
    model->clearConnection();
    EXPECT_FALSE(highlight->isVisible());
    EXPECT_TRUE(target->isDropTarget());

    // The leave ends the drag, which makes the second change signal.
    QDragLeaveEvent leave;
    QApplication::sendEvent(area, &leave);
    EXPECT_FALSE(target->isDropTarget());
    EXPECT_EQ(changes.count(), 2);
}

} // namespace
} // namespace pylune
