/*
 * Checks PreviewWindow, which shows a local file as an image, as read-only text, or as a
 * name-and-size card with a button that hands the file to another application. The Fixture gives
 * each test a temporary folder and a window whose open callback records every URL and returns
 * taken. It also writes solid-colour PNGs. Tests present files and read back the content kind,
 * views, labels and placement, plus the notice shown when the callback returns false.
 */
#include "ui/windows/PreviewWindow.h"

#include "harness/WidgetApplication.h"
#include "support/TemporaryDirectory.h"

#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>
#include <gtest/gtest.h>

namespace pylune {
namespace {

using Content = PreviewWindow::Content;

// Members are built in declaration order, so opened and taken exist before window captures this.
struct Fixture {
    testing::TemporaryDirectory folder;
    std::vector<QUrl> opened;
    // Whether an application takes what is opened.
    bool taken = true;
    // The callback's return value tells the window whether an application took the file.
    PreviewWindow window{[this](const QUrl& url) {
        opened.push_back(url);
        return taken;
    }};

    std::filesystem::path image(const char* name, QSize size) {
        QImage picture(size, QImage::Format_RGB32);
        picture.fill(QColor(200, 40, 40));
        const auto path = folder / name;
        // The picture is written as PNG whatever the name's extension says.
        picture.save(QString::fromStdString(path.string()), "PNG");
        return path;
    }
};

// One window presents three files in turn, and each present replaces the kind of content shown.
TEST(PreviewWindow, EachKindOfFileHasItsView) {
    Fixture f;
    const auto picture = f.image("photo.png", QSize(40, 30));
    testing::writeFile(f.folder / "notes.txt", "first line\n<b>not bold</b>\n");
    // These four bytes include a zero and 0xFF. The file ends up as Content::other, with its size
    // and its extension's kind as detail.
    testing::writeFile(f.folder / "archive.bin", std::string("\x00\x01\x02\xFF", 4));

    f.window.present(picture);
    EXPECT_EQ(f.window.content(), Content::image);
    EXPECT_EQ(f.window.image().size(), QSize(40, 30));
    EXPECT_EQ(f.window.windowTitle(), "photo.png");
    EXPECT_TRUE(f.window.isVisible());

    f.window.present(f.folder / "notes.txt");
    EXPECT_EQ(f.window.content(), Content::text);
    // Markup in the file is shown as characters.
    EXPECT_EQ(f.window.textView()->toPlainText(), "first line\n<b>not bold</b>\n");
    EXPECT_TRUE(f.window.textView()->isReadOnly());
    // Switching to text drops the image shown before.
    EXPECT_TRUE(f.window.image().isNull());

    f.window.present(f.folder / "archive.bin");
    EXPECT_EQ(f.window.content(), Content::other);
    EXPECT_EQ(f.window.nameLabel()->text(), "archive.bin");
    EXPECT_EQ(f.window.detailLabel()->text(), "4 bytes · BIN file");
    EXPECT_EQ(f.window.openButton()->text(), "Open With Default Application");
    // Nothing went to another application by being shown.
    EXPECT_TRUE(f.opened.empty());
}

TEST(PreviewWindow, OpensCentredOverTheMainWindowAndInsideTheScreen) {
    Fixture f;
    testing::writeFile(f.folder / "notes.txt", "text");
    // Every placement must fit inside the screen's available area.
    const QRect available = f.window.screen()->availableGeometry();
    QWidget main;
    f.window.setOpensOver(&main);
    const struct {
        const char* what;
        QRect main;
    } rows[] = {
        {"in the middle of the screen", QRect(available.center() - QPoint(300, 200), QSize(600, 400))},
        {"low on the screen", QRect(available.bottomLeft() - QPoint(0, 150), QSize(400, 300))},
    };
    for (const auto& row : rows) {
        main.setGeometry(row.main);
        main.show();
        f.window.present(f.folder / "notes.txt");
        const QRect placed = f.window.frameGeometry();
        EXPECT_TRUE(available.contains(placed)) << row.what;
        // Centring is required only when a window of the placed size, centred on main, would fit
        // on the screen. Otherwise only containment is checked.
        if (available.contains(
                QRect(QPoint(), placed.size()).translated(row.main.center() - placed.center())))
            EXPECT_EQ(placed.center(), main.frameGeometry().center()) << row.what;
        // Shown again while open, it stays where it is.
        f.window.move(placed.topLeft() + QPoint(5, 5));
        f.window.present(f.folder / "notes.txt");
        EXPECT_EQ(f.window.pos(), placed.topLeft() + QPoint(5, 5)) << row.what;
        // Closing lets the next row open the window fresh, so it is placed again.
        f.window.close();
    }
}

// Presenting opens nothing; one click hands the file's local URL to the callback exactly once.
TEST(PreviewWindow, OnlyTheButtonOpensTheFileElsewhere) {
    Fixture f;
    testing::writeFile(f.folder / "tune.flac", std::string(100, '\x01'));
    f.window.present(f.folder / "tune.flac");
    ASSERT_EQ(f.window.content(), Content::other);
    QTest::mouseClick(f.window.openButton(), Qt::LeftButton);
    ASSERT_EQ(f.opened.size(), 1u);
    EXPECT_EQ(f.opened.front(),
              QUrl::fromLocalFile(QString::fromStdString((f.folder / "tune.flac").string())));
}

TEST(PreviewWindow, AFileNoApplicationTakesIsANoticeOverTheWindow) {
    Fixture f;
    testing::writeFile(f.folder / "archive.bin", std::string(100, '\x01'));
    f.window.present(f.folder / "archive.bin");
    ASSERT_EQ(f.window.content(), Content::other);
    const auto notices = [&] {
        int shown = 0;
        for (const auto* box : f.window.findChildren<QMessageBox*>())
            shown += box->isVisible() ? 1 : 0;
        return shown;
    };

    QTest::mouseClick(f.window.openButton(), Qt::LeftButton);
    // While taken is true, no notice appears.
    EXPECT_EQ(notices(), 0) << "an application took it";

    f.taken = false;
    // Two failing clicks must reuse a single notice rather than stacking a second one.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        QTest::mouseClick(f.window.openButton(), Qt::LeftButton);
        testing::drainEvents();
        QMessageBox* notice = f.window.openFailure();
        ASSERT_NE(notice, nullptr) << attempt;
        EXPECT_EQ(notices(), 1) << "one notice, also when asked again";
        EXPECT_TRUE(notice->isVisible());
        EXPECT_EQ(notice->parentWidget(), &f.window);
        EXPECT_EQ(notice->windowModality(), Qt::WindowModal);
        EXPECT_EQ(notice->windowTitle(), "Open With Default Application");
        EXPECT_EQ(notice->icon(), QMessageBox::Warning);
        EXPECT_EQ(notice->text(), "No application can open “archive.bin”.");
        // The informative text is parsed as HTML and compared as plain text, so markup in it does
        // not matter.
        QTextDocument informative;
        informative.setHtml(notice->informativeText());
        EXPECT_EQ(informative.toPlainText(),
                  "This computer has no application set to open files of this kind (BIN file). Install "
                  "one, or choose one for it in your desktop’s settings, then try again.");
    }
    // Three calls in all: the first click plus the two failing attempts.
    EXPECT_EQ(f.opened.size(), 3u);
    f.window.openFailure()->button(QMessageBox::Ok)->click();
    testing::drainEvents();
    // Clicking OK closes and releases the notice, so openFailure() returns null again.
    EXPECT_EQ(f.window.openFailure(), nullptr);
    EXPECT_TRUE(f.window.isVisible()) << "the preview stays";
}

// Text longer than textLimit is cut at textLimit bytes and ends with a newline and an ellipsis.
TEST(PreviewWindow, LongTextIsReadOnlyUpToTheLimit) {
    Fixture f;
    std::string log;
    // Lines are appended until the log is at least 100 bytes past the limit.
    while (log.size() < PreviewWindow::textLimit + 100)
        log += "2026-10-05 10:15:00 a line of a long log file, as phones keep them\n";
    testing::writeFile(f.folder / "big.log", log);
    f.window.present(f.folder / "big.log");
    ASSERT_EQ(f.window.content(), Content::text);
    EXPECT_EQ(f.window.textView()->toPlainText(),
              QString::fromStdString(log.substr(0, PreviewWindow::textLimit)) + QStringLiteral("\n…"));
    EXPECT_TRUE(f.window.textView()->toPlainText().endsWith(QStringLiteral("\n…")));
}

TEST(PreviewWindow, AnUnreadableImageFallsBackToTheFilesDetails) {
    Fixture f;
    // The file starts like a PNG, but the rest is not image data, so loading fails and the details
    // view is shown.
    testing::writeFile(f.folder / "broken.png", "\x89PNG\r\n\x1a\nnot really");
    f.window.present(f.folder / "broken.png");
    EXPECT_EQ(f.window.content(), Content::other);
    EXPECT_EQ(f.window.nameLabel()->text(), "broken.png");
}

TEST(PreviewWindow, SpaceAndEscapeClose) {
    // Space and Escape must each close both the image view, with focus on the window, and the text
    // view, with focus on its editor.
    for (const auto key : {Qt::Key_Space, Qt::Key_Escape}) {
        for (const bool text : {false, true}) {
            Fixture f;
            testing::writeFile(f.folder / "a.txt", "text");
            f.window.present(text ? f.folder / "a.txt" : f.image("a.png", QSize(10, 10)));
            f.window.activateWindow();
            QWidget* focus = text ? static_cast<QWidget*>(f.window.textView()) : &f.window;
            focus->setFocus();
            QTest::keyClick(focus, key);
            testing::drainEvents();
            EXPECT_FALSE(f.window.isVisible()) << key << " text " << text;
        }
    }
}

// Presenting a second file while the first is shown replaces its path, image and title.
TEST(PreviewWindow, ASecondFileReplacesTheFirst) {
    Fixture f;
    f.window.present(f.image("one.png", QSize(10, 10)));
    f.window.present(f.image("two.png", QSize(20, 10)));
    EXPECT_EQ(f.window.file(), f.folder / "two.png");
    EXPECT_EQ(f.window.image().size(), QSize(20, 10));
    EXPECT_EQ(f.window.windowTitle(), "two.png");
}

} // namespace
} // namespace pylune
