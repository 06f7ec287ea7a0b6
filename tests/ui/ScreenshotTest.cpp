/*
 * Screenshots of views built without a model or a phone: the file table and icon grid over a fixed
 * listing, the name sheet, the transfer shelf and history, the settings and preview windows, and
 * sheets of every symbol and file icon. Most tests loop over the light and dark schemes, building
 * fresh widgets on each pass and applying the scheme through Appearance. They then pass the
 * widgets to save(), which shows them, drains events and grabs. listing() and sampleJob() supply
 * the shared data, and Sheet paints whatever a test asks for on a background of the window colour.
 */
#include "harness/WidgetApplication.h"
#include "support/TemporaryDirectory.h"
#include "ui/browser/FileTableDelegate.h"
#include "ui/browser/FileTableModel.h"
#include "ui/browser/IconGridDelegate.h"
#include "ui/style/Appearance.h"
#include "ui/style/FileIcon.h"
#include "ui/style/Symbols.h"
#include "ui/transfers/TransferHistory.h"
#include "ui/transfers/TransferShelf.h"
#include "ui/windows/NameSheet.h"
#include "ui/windows/PreviewWindow.h"
#include "ui/windows/SettingsWindow.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QTableView>
#include <QVBoxLayout>
#include <cstdlib>
#include <gtest/gtest.h>

namespace pylune {
namespace {

// Renders every view of this library to PNG files for a person to look at: into the folder
// named by PYLUNE_UI_SCREENSHOTS when it is set, else into a temporary folder.
class Screenshots : public ::testing::Test {
protected:
    std::filesystem::path folder() const {
        if (const char* named = std::getenv("PYLUNE_UI_SCREENSHOTS")) return named;
        return scratch_.path();
    }
    // The widget is shown here, so top-level widgets can be passed in directly; draining events
    // first lets the scheme and the layout take effect before the grab.
    void save(QWidget& widget, const std::string& name) {
        widget.show();
        testing::drainEvents();
        const QPixmap shot = widget.grab();
        ASSERT_FALSE(shot.isNull()) << name;
        ASSERT_TRUE(shot.save(QString::fromStdString((folder() / (name + ".png")).string()))) << name;
    }

    Appearance appearance_;
    testing::TemporaryDirectory scratch_;
};

// Fourteen entries, six folders then eight files: three date forms and an empty date, a display
// name unlike its path, a name with markup, sizes from zero to twelve gigabytes, and a distinct
// fifth argument for each.
std::vector<RemoteFile> listing() {
    return {
        RemoteFile("DCIM", "/DCIM", 0, true, 1, "2026-10-05 10:00:00"),
        RemoteFile("Download", "/Download", 0, true, 2, "2026-09-01 08:00:00"),
        RemoteFile("Music", "/Music", 0, true, 3, ""),
        RemoteFile("Movies", "/Movies", 0, true, 4, "2025-01-01T00:00:00Z"),
        RemoteFile("Documents", "/Documents", 0, true, 5, "2025-01-01T00:00:00Z"),
        RemoteFile("Backups", "/Backups", 0, true, 6, "2025-01-01T00:00:00Z"),
        RemoteFile("IMG_20261005_101500.jpg", "/IMG_20261005_101500.jpg", 3'480'123, false, 7,
                   "2026-10-05T10:15:00Z"),
        RemoteFile("Holiday video in the mountains with friends.mp4", "/Holiday.mp4", 734'003'200, false, 8,
                   "2026-08-14T18:02:00Z"),
        RemoteFile("<b>x</b>.jpg", "/<b>x</b>.jpg", 1'234, false, 9, ""),
        RemoteFile("song.mp3", "/song.mp3", 5'100'000, false, 10, "2024-02-29 12:00:00"),
        RemoteFile("notes.txt", "/notes.txt", 512, false, 11, "2024-02-29 12:00:00"),
        RemoteFile("archive.zip", "/archive.zip", 12'000'000'000, false, 12, "2023-05-05 05:05:05"),
        RemoteFile("report.pdf", "/report.pdf", 88'000, false, 13, "2023-05-05 05:05:05"),
        RemoteFile("README", "/README", 0, false, 14, ""),
    };
}

TEST_F(Screenshots, FileTableAndGrid) {
    // One model serves both views and both passes; each pass builds its own table and grid, each
    // with its own delegate.
    FileTableModel model;
    model.setFiles(listing());
    for (const char* scheme : {"light", "dark"}) {
        QTableView table;
        FileTableDelegate delegate;
        table.setModel(&model);
        table.setItemDelegate(&delegate);
        // The indicator is set before sorting is enabled, so enabling sorting sorts once by the
        // first column, ascending.
        table.horizontalHeader()->setSortIndicator(0, Qt::AscendingOrder);
        table.setSortingEnabled(true);
        table.setAlternatingRowColors(true);
        table.setShowGrid(false);
        table.setSelectionBehavior(QAbstractItemView::SelectRows);
        table.verticalHeader()->hide();
        table.verticalHeader()->setDefaultSectionSize(24);
        table.setIconSize(QSize(22, 22));
        table.horizontalHeader()->setStretchLastSection(true);
        table.setColumnWidth(0, 340);
        table.setColumnWidth(1, 135);
        table.setColumnWidth(2, 85);
        table.selectRow(6);
        table.resize(700, 400);
        appearance_.apply(&table, scheme);
        save(table, std::string("table-") + scheme);

        QListView grid;
        IconGridDelegate tiles;
        grid.setViewMode(QListView::IconMode);
        grid.setModel(&model);
        grid.setItemDelegate(&tiles);
        grid.setResizeMode(QListView::Adjust);
        grid.setMovement(QListView::Static);
        grid.setSelectionMode(QAbstractItemView::ExtendedSelection);
        grid.setUniformItemSizes(true);
        grid.resize(720, 560);
        // The width is computed from the viewport after the 720 by 560 resize, so the resize must
        // come first; the delegate and the grid cell then use the same width, and the cell adds
        // column and row spacing to it.
        const int width = IconGridDelegate::columnWidth(grid.viewport()->width());
        tiles.setColumnWidth(width);
        grid.setGridSize(QSize(width + IconGridDelegate::columnSpacing,
                               IconGridDelegate::tileHeight() + IconGridDelegate::rowSpacing));
        // Two rows apart are selected, which the extended selection mode allows.
        grid.selectionModel()->select(model.index(1, 0), QItemSelectionModel::Select);
        grid.selectionModel()->select(model.index(7, 0), QItemSelectionModel::Select);
        appearance_.apply(&grid, scheme);
        save(grid, std::string("grid-") + scheme);
    }
}

TEST_F(Screenshots, NameSheet) {
    for (const char* scheme : {"light", "dark"}) {
        QWidget window;
        window.resize(500, 300);
        appearance_.apply(&window, scheme);
        // The sheet is a child of a sized, shown window and is opened over it, then shot once with
        // its initial name and once with a name that contains a slash.
        auto* sheet = new NameSheet(&window, "New Folder", NameSheet::newFolderName(), [](const QString&) {});
        window.show();
        sheet->open();
        save(*sheet, std::string("name-sheet-") + scheme);
        sheet->field()->setText("a/b");
        save(*sheet, std::string("name-sheet-rejected-") + scheme);
    }
}

TransferJob sampleJob(bool upload, TransferJob::State state) {
    TransferJob job;
    job.upload = upload;
    job.state = state;
    // Only direction and state vary by caller; an upload names two local paths and a download one
    // remote file.
    if (upload)
        job.localURLs = {"/home/me/Pictures/Summer 2026", "/home/me/Pictures/b.jpg"};
    else
        job.remoteFiles = {
            RemoteFile("IMG_20261005_101500.jpg", "/DCIM/IMG_20261005_101500.jpg", 1, false, 1, "")};
    return job;
}

TEST_F(Screenshots, TransferShelf) {
    for (const char* scheme : {"light", "dark"}) {
        QWidget backdrop;
        backdrop.resize(620, 200);
        appearance_.apply(&backdrop, scheme);
        // Both shelves are children of the backdrop and are deleted with it at the end of each
        // pass.
        auto* preparing = new TransferShelf([] {}, &backdrop);
        auto* running = new TransferShelf([] {}, &backdrop);
        preparing->setJob(sampleJob(true, TransferJob::State::preparing));
        TransferJob job = sampleJob(false, TransferJob::State::transferring);
        TransferProgress progress;
        progress.name = "IMG_20261005_101500.jpg";
        progress.speed = 12'340'000;
        progress.bulkFileSize = {734'003'200, 271'581'184, 37};
        job.progress = progress;
        running->setJob(job);
        auto* layout = new QVBoxLayout(&backdrop);
        layout->setContentsMargins(30, 20, 30, 20);
        layout->addWidget(preparing);
        layout->addWidget(running);
        save(backdrop, std::string("shelf-") + scheme);
    }
}

TEST_F(Screenshots, TransferHistory) {
    // Built once for both passes across five states: the failed job carries a message and a
    // recovery folder, and the completed one a message and a result.
    std::vector<TransferJob> jobs;
    jobs.push_back(sampleJob(false, TransferJob::State::transferring));
    jobs.push_back(sampleJob(true, TransferJob::State::queued));
    TransferJob failed = sampleJob(false, TransferJob::State::failed);
    failed.message = "Your phone stopped responding. Reconnect the cable, unlock the phone and try again.";
    failed.recoveryURL = "/home/me/Downloads/.staging";
    jobs.push_back(failed);
    TransferJob done = sampleJob(false, TransferJob::State::completed);
    done.message = "Saved to your computer · sizes verified";
    done.resultURLs = {"/home/me/Downloads/IMG_20261005_101500.jpg"};
    jobs.push_back(done);
    jobs.push_back(sampleJob(true, TransferJob::State::cancelled));
    for (const char* scheme : {"light", "dark"}) {
        TransferHistory history({});
        appearance_.apply(&history, scheme);
        history.setJobs(jobs, jobs.front().id);
        save(history, std::string("history-") + scheme);
        // A history whose jobs are never set gives the empty state.
        TransferHistory empty({});
        appearance_.apply(&empty, scheme);
        save(empty, std::string("history-empty-") + scheme);
    }
}

TEST_F(Screenshots, SettingsAndPreview) {
    for (const char* scheme : {"light", "dark"}) {
        SettingsWindow settings({[] { return true; }, [](bool) {}, {}, [](const QUrl&) {}});
        appearance_.apply(&settings, scheme);
        save(settings, std::string("settings-") + scheme);
    }
    // A 4,000-byte file of one repeated byte with an .m4a name goes into the scratch folder, which
    // is used even when the pictures go elsewhere; the preview is shot once, in light only.
    testing::writeFile(scratch_ / "Recording 12.m4a", std::string(4'000, '\x01'));
    PreviewWindow preview([](const QUrl&) { return true; });
    preview.resize(520, 380);
    appearance_.apply(&preview, "light");
    preview.present(scratch_ / "Recording 12.m4a");
    save(preview, "preview-other");
}

// Every symbol of the table and the file icons, on both schemes.
class Sheet : public QWidget {
public:
    explicit Sheet(std::function<void(QPainter&)> paint)
        : paint_(std::move(paint)) {}

protected:
    // The background is filled with the palette's window colour first, so the scheme applied to
    // the sheet shows behind whatever is painted.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(QPalette::Window));
        paint_(painter);
    }

private:
    std::function<void(QPainter&)> paint_;
};

TEST_F(Screenshots, SymbolsAndFileIcons) {
    for (const char* scheme : {"light", "dark"}) {
        Sheet symbols([](QPainter& painter) {
            int i = 0;
            // The device painted on is the Sheet itself, so its palette carries the scheme applied
            // to it.
            const QPalette palette =
                painter.device() ? static_cast<QWidget*>(painter.device())->palette() : QPalette();
            painter.setFont(Appearance::font(9));
            for (const auto& entry : Symbols::table()) {
                // Six symbols per row in 130 by 62 cells: entry 8 sits at column 2, row 1, so at
                // (270, 70), with its pixmap 49 pixels to the right of that point and its name 32
                // pixels below.
                const QPoint at((i % 6) * 130 + 10, (i / 6) * 62 + 8);
                painter.drawPixmap(
                    at + QPoint(49, 0),
                    Symbols::pixmap(entry.symbol, 28, Appearance::color(Appearance::Tone::primary, palette)));
                painter.setPen(Appearance::color(Appearance::Tone::secondary, palette));
                painter.drawText(
                    QRect(at.x(), at.y() + 32, 126, 20), Qt::AlignHCenter,
                    QString::fromLatin1(entry.symbol.data(), static_cast<qsizetype>(entry.symbol.size())));
                ++i;
            }
        });
        // Seven rows of 62 pixels plus a margin fit up to 42 symbols.
        symbols.resize(790, 62 * 7 + 10);
        appearance_.apply(&symbols, scheme);
        save(symbols, std::string("symbols-") + scheme);
    }
    // Each entry gets a 56-pixel icon with a 16-pixel one below it, in 66-pixel columns from x =
    // 10; the fourteenth starts at 10 + 13 × 66 = 868, and the sheet is 66 × 14 + 20 = 944 pixels
    // wide.
    Sheet icons([](QPainter& painter) {
        int x = 10;
        for (const auto& file : listing()) {
            painter.drawPixmap(x, 10, FileIcon::pixmap(file, 56));
            painter.drawPixmap(x + 20, 80, FileIcon::pixmap(file, 16));
            x += 66;
        }
    });
    icons.resize(66 * 14 + 20, 110);
    appearance_.apply(&icons, "light");
    save(icons, "file-icons");
}

} // namespace
} // namespace pylune
