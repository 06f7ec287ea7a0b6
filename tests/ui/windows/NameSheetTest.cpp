/*
 * Checks NameSheet, the window-modal dialog that names a new folder or renames an entry. It covers
 * the two forms, which part of the name starts selected, and the name rule that enables
 * confirming. It also checks which ways of closing call the commit callback. The Sheet helper owns
 * a 600 by 400 host window, records every committed name, and opens the sheet before each test
 * inspects its field and buttons.
 */
#include "ui/windows/NameSheet.h"

#include "harness/WidgetApplication.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>
#include <optional>

namespace pylune {
namespace {

// Members are initialized in declaration order, so window and commits exist before sheet is built
// from them; sheet must stay last.
struct Sheet {
    QWidget window;
    std::vector<QString> commits;
    NameSheet* sheet;

    Sheet(const QString& title, const QString& initial)
        : sheet(new NameSheet(&window, title, initial,
                              [this](const QString& name) { commits.push_back(name); })) {
        window.resize(600, 400);
        window.show();
        // Opening and then draining events makes the sheet visible and gives the field focus
        // before any check.
        sheet->open();
        testing::drainEvents();
    }
};

TEST(NameSheet, NewFolderAndRenameForms) {
    // newFolderName() gives "untitled folder", and with the New Folder title the confirm button
    // reads Create.
    Sheet create("New Folder", NameSheet::newFolderName());
    EXPECT_EQ(create.sheet->field()->text(), "untitled folder");
    EXPECT_EQ(create.sheet->confirmButton()->text(), "Create");
    EXPECT_TRUE(create.sheet->canConfirm());
    EXPECT_TRUE(create.sheet->field()->hasFocus());
    EXPECT_EQ(create.sheet->windowModality(), Qt::WindowModal);
    // The sheet is 380 pixels wide.
    EXPECT_EQ(create.sheet->width(), 380);

    Sheet rename("Rename", "Read me.txt");
    EXPECT_EQ(rename.sheet->field()->text(), "Read me.txt");
    EXPECT_EQ(rename.sheet->confirmButton()->text(), "Rename");
}

struct StemCase {
    QString name;
    bool folder;
    QString selected;
};

// A rename starts with what the user means to change selected: the name without its extension.
TEST(NameSheet, ARenameSelectsTheNameWithoutItsExtension) {
    // "backup.tar.gz" and "backup.TAR.xz" drop both parts whatever the case, while
    // "my.holiday.photo.jpg" drops only ".jpg". ".tar.gz" keeps ".tar", so the selection is not
    // empty. Some names keep their full length: a name that is only a leading-dot part, a name
    // ending in a dot, a name whose last part holds a space, and every folder.
    const StemCase cases[] = {
        {"Read me.txt", false, "Read me"},
        {"IMG_0001.JPG", false, "IMG_0001"},
        {"my.holiday.photo.jpg", false, "my.holiday.photo"},
        {"backup.tar.gz", false, "backup"},
        {"backup.TAR.xz", false, "backup"},
        {".tar.gz", false, ".tar"},
        {"archive", false, "archive"},
        {".nomedia", false, ".nomedia"},
        {".config.json", false, ".config"},
        {"notes.", false, "notes."},
        {"Version 2. final draft", false, "Version 2. final draft"},
        {"Music", true, "Music"},
        {"Photos.2024", true, "Photos.2024"},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // The stem length is counted in UTF-16 units, the same units as QString::size().
        EXPECT_EQ(NameSheet::stemLength(c.name, c.folder), c.selected.size());
        QWidget window;
        // The last argument is how many leading characters to select. The commit callback is empty
        // because nothing is confirmed in this loop.
        auto* sheet = new NameSheet(&window, "Rename", c.name, {}, NameSheet::stemLength(c.name, c.folder));
        window.show();
        sheet->open();
        testing::drainEvents();
        EXPECT_EQ(sheet->field()->text(), c.name);
        EXPECT_EQ(sheet->field()->selectedText(), c.selected);
        // With nothing selected, QLineEdit reports a selection start of -1.
        EXPECT_EQ(sheet->field()->selectionStart(), c.selected.isEmpty() ? -1 : 0);
        // The sheet is closed before its host window goes out of scope.
        sheet->dismiss();
    }
    // Typing keeps the extension.
    QWidget window;
    auto* rename =
        new NameSheet(&window, "Rename", "Read me.txt", {}, NameSheet::stemLength("Read me.txt", false));
    window.show();
    rename->open();
    testing::drainEvents();
    // Typing replaces only the selected stem, so ".txt" stays.
    QTest::keyClicks(rename->field(), "Notes");
    EXPECT_EQ(rename->name(), "Notes.txt");
    // A new folder's name is selected whole: typing replaces it.
    Sheet create("New Folder", NameSheet::newFolderName());
    EXPECT_EQ(create.sheet->field()->selectedText(), "untitled folder");
    QTest::keyClicks(create.sheet->field(), "Holiday");
    EXPECT_EQ(create.sheet->name(), "Holiday");
}

struct RuleCase {
    const char* what;
    QString name;
    bool accepted;
};

TEST(NameSheet, TheConfirmButtonFollowsTheNameRule) {
    const QString twoByteLetter = QString::fromUtf8("\xC3\xA9"); // é, 2 bytes of UTF-8
    // The length limit counts UTF-8 bytes: 253 x plus é is 255 bytes and accepted, while 254 x
    // plus é is 256 and refused. Spaces around a name and a leading dot are allowed.
    const RuleCase cases[] = {
        {"empty", "", false},
        {"slash", "a/b", false},
        {"colon", "a:b", false},
        {"dot", ".", false},
        {"dot dot", "..", false},
        {"control character", QString("a") + QChar(0x07), false},
        {"255 bytes", QString(255, 'x'), true},
        {"256 bytes", QString(256, 'x'), false},
        {"255 bytes with two-byte letters", QString(253, 'x') + twoByteLetter, true},
        {"256 bytes with two-byte letters", QString(254, 'x') + twoByteLetter, false},
        {"leading and trailing spaces", "  name ", true},
        {"a hidden name", ".nomedia", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A sheet of its own per row: Return on an accepted name closes the sheet.
        Sheet s("New Folder", NameSheet::newFolderName());
        s.sheet->field()->setText(c.name);
        ASSERT_EQ(s.sheet->field()->text(), c.name);
        EXPECT_EQ(s.sheet->canConfirm(), c.accepted);
        // The static rule and the button's state must agree for every row.
        EXPECT_EQ(NameSheet::accepts(c.name), c.accepted);
        // Return confirms only a name the rule accepts.
        QTest::keyClick(s.sheet->field(), Qt::Key_Return);
        testing::drainEvents();
        if (c.accepted) {
            // The callback gets the text exactly as it stands in the field.
            EXPECT_EQ(s.commits, std::vector<QString>{c.name});
            EXPECT_FALSE(s.sheet->isVisible());
        } else {
            EXPECT_TRUE(s.commits.empty());
            EXPECT_TRUE(s.sheet->isVisible());
        }
    }
}

// The name is committed with its spaces and only once: calling save() again after the sheet is
// accepted adds no second commit.
TEST(NameSheet, ReturnCommitsOnceWithTheNameAsTyped) {
    Sheet s("Rename", "old.txt");
    s.sheet->field()->setText(" new.txt ");
    QTest::keyClick(s.sheet->field(), Qt::Key_Return);
    testing::drainEvents();
    ASSERT_EQ(s.commits.size(), 1u);
    EXPECT_EQ(s.commits.front(), " new.txt ");
    EXPECT_EQ(s.sheet->result(), QDialog::Accepted);
    s.sheet->save();
    EXPECT_EQ(s.commits.size(), 1u);
}

struct CloseCase {
    const char* what;
    std::function<void(NameSheet&)> close;
};

// All three ways leave the sheet hidden with result Rejected and no commit.
TEST(NameSheet, CancelEscapeAndDismissCloseWithoutCommitting) {
    const CloseCase cases[] = {
        {"Cancel", [](NameSheet& sheet) { QTest::mouseClick(sheet.cancelButton(), Qt::LeftButton); }},
        {"Escape", [](NameSheet& sheet) { QTest::keyClick(sheet.field(), Qt::Key_Escape); }},
        {"dismiss from outside", [](NameSheet& sheet) { sheet.dismiss(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Sheet s("New Folder", NameSheet::newFolderName());
        c.close(*s.sheet);
        testing::drainEvents();
        EXPECT_FALSE(s.sheet->isVisible());
        EXPECT_EQ(s.sheet->result(), QDialog::Rejected);
        EXPECT_TRUE(s.commits.empty());
    }
}

// Clicking Create with the default name commits it unchanged.
TEST(NameSheet, TheCreateButtonCommitsToo) {
    Sheet s("New Folder", NameSheet::newFolderName());
    QTest::mouseClick(s.sheet->confirmButton(), Qt::LeftButton);
    testing::drainEvents();
    EXPECT_EQ(s.commits, std::vector<QString>{"untitled folder"});
}

} // namespace
} // namespace pylune
