/*
 * Screenshots of the whole browser window in light and dark, taken through list view, the icon
 * grid at two widths, a tile's context menu, the drop highlight, a search with no match and an
 * empty folder. Each scheme pass builds a fresh fixture window that holds a FileBrowser and a
 * DropTarget over one connected model, and save() grabs whatever is already on screen.
 */
#include "ViewFixture.h"
#include "ui/browser/DropTarget.h"
#include "ui/browser/FileBrowser.h"
#include "ui/browser/FileList.h"
#include "ui/browser/FileMenu.h"
#include "ui/browser/IconGrid.h"
#include "ui/style/Appearance.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QUrl>
#include <QVBoxLayout>
#include <cstdlib>
#include <gtest/gtest.h>

namespace pylune {
namespace {

using testing::drainEvents;

// Renders the file browser and the drop highlight to PNG files for a person to look at: into
// the folder named by PYLUNE_UI_SCREENSHOTS when it is set, else into a temporary folder.
class BrowserScreenshots : public testing::ViewFixture {
protected:
    std::filesystem::path folder() const {
        if (const char* named = std::getenv("PYLUNE_UI_SCREENSHOTS")) return named;
        return scratch_.path();
    }
    // Unlike save() in the other screenshot tests, this one does not show the widget; the widget
    // must already be on screen, as the window and the open menu are.
    void save(QWidget& widget, const std::string& name) {
        drainEvents();
        const QPixmap shot = widget.grab();
        ASSERT_FALSE(shot.isNull()) << name;
        ASSERT_TRUE(shot.save(QString::fromStdString((folder() / (name + ".png")).string()))) << name;
    }
    // Top-level entries only: names with markup characters or great length, empty dates, two date
    // forms, sizes from zero to twelve gigabytes, and file9 beside file10.
    void sampleTree() {
        for (const char* name : {"/DCIM", "/Download", "/Music", "/Movies", "/Documents", "/Android"})
            addFolder(name);
        addFile("/IMG_20261005_101500.jpg", 3'480'123, "2026-10-05T10:15:00Z");
        addFile("/Holiday video in the mountains with friends and family.mp4", 734'003'200,
                "2026-08-14T18:02:00Z");
        addFile("/<b>x<b>&amp;y.jpg", 1'234, "");
        addFile("/song.mp3", 5'100'000, "2024-02-29 12:00:00");
        addFile("/notes.txt", 512, "2024-02-29 12:00:00");
        addFile("/archive.zip", 12'000'000'000, "2023-05-05 05:05:05");
        addFile("/report.pdf", 88'000, "2023-05-05 05:05:05");
        addFile("/README", 0, "");
        addFile("/file9.txt", 9, "2022-01-01 00:00:00");
        addFile("/file10.txt", 10, "2022-01-01 00:00:00");
    }

    Appearance appearance_;
    testing::TemporaryDirectory scratch_;
};

TEST_F(BrowserScreenshots, ListGridEmptyStatesMenuAndHighlight) {
    sampleTree();
    connected();
    for (const char* scheme : {"light", "dark"}) {
        const std::string suffix = std::string("-") + scheme;
        auto& shown = makeWindow(900, 560);
        appearance_.apply(&shown, scheme);
        auto* layout = new QVBoxLayout(&shown);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* browser = new FileBrowser(*model, &shown);
        layout->addWidget(browser);
        auto* drops = new DropTarget(*model, &shown);
        showWindow();
        // The previous pass leaves grid view on and hidden entries off, so the view mode and the
        // search are reset before the first shot.
        model->setIconView(false);
        model->setSearch("");
        model->setSelection({"/Music", "/song.mp3"});
        save(shown, "browser-list" + suffix);

        model->setIconView(true);
        save(shown, "browser-grid" + suffix);
        shown.resize(560, 560);
        save(shown, "browser-grid-narrow" + suffix);
        shown.resize(900, 560);

        // Row 7 in the grid's model; the context-menu event goes to the viewport at that tile's
        // centre.
        const QPoint tile =
            browser->iconGrid()->visualRect(browser->iconGrid()->model()->index(7, 0)).center();
        QContextMenuEvent menu(QContextMenuEvent::Mouse, tile,
                               browser->iconGrid()->viewport()->mapToGlobal(tile));
        QApplication::sendEvent(browser->iconGrid()->viewport(), &menu);
        ASSERT_NE(browser->openMenu(), nullptr);
        save(*browser->openMenu(), "browser-menu" + suffix);
        browser->openMenu()->close();

        QMimeData data;
        // Entering a drag that carries one local file URL turns the highlight on; the matching
        // leave must turn it off again.
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString((local / "a.txt").string()))});
        QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&shown, &enter);
        save(shown, "browser-drop" + suffix);
        QDragLeaveEvent leave;
        QApplication::sendEvent(&shown, &leave);
        EXPECT_FALSE(drops->isDropTarget());

        // No entry name contains zzz.
        model->setSearch("zzz");
        save(shown, "browser-no-match" + suffix);
        model->setSearch("");
        model->setShowHidden(false);
        // /DCIM has no entries in the sample tree.
        model->navigate("/DCIM");
        settleModel();
        save(shown, "browser-empty" + suffix);
        model->back();
        settleModel();
        // Deletes the browser and the drop target along with the window before the next pass
        // builds new ones over the same model.
        window.reset();
    }
}

} // namespace
} // namespace pylune
