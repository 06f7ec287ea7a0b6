/*
 * Tests the settings window through a Host that holds the show-hidden flag, records opened URLs
 * and owns a temporary folder. Appearance choices go straight to QSettings under
 * SettingsWindow::appearanceKey and are announced by appearanceChanged. The show-hidden switch
 * reads and writes the Host flag each time the window is shown or clicked. The tests also cover
 * closing on Escape, opening the acknowledgments file and the window's fixed texts.
 */
#include "ui/windows/SettingsWindow.h"

#include "harness/WidgetApplication.h"
#include "support/TemporaryDirectory.h"
#include "ui/widgets/SwitchButton.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace pylune {
namespace {

// Host must outlive any window built from its bindings, because the lambdas capture it by pointer.
struct Host {
    bool showHidden = false;
    std::vector<QUrl> opened;
    testing::TemporaryDirectory folder;

    // The bindings are, in order: a getter and a setter for the show-hidden flag, the path of the
    // acknowledgments file, and a callback that receives any URL the window opens.
    SettingsWindow::Bindings bindings(std::filesystem::path acknowledgments) {
        return {[this] { return showHidden; }, [this](bool on) { showHidden = on; },
                std::move(acknowledgments), [this](const QUrl& url) { opened.push_back(url); }};
    }
};

TEST(SettingsWindow, PickingAnOptionStoresItAtOnce) {
    // The stored value is removed first so that the window starts from its default of "System".
    QSettings().remove(SettingsWindow::appearanceKey);
    Host host;
    SettingsWindow window(host.bindings(host.folder / "none.txt"));
    window.show();
    EXPECT_EQ(window.size(), QSize(460, 410));
    EXPECT_EQ(window.appearancePicker()->currentText(), "System");
    QSignalSpy changed(&window, &SettingsWindow::appearanceChanged);
    const char* options[][2] = {{"Dark", "dark"}, {"Light", "light"}, {"System", "system"}};
    for (const auto& [text, value] : options) {
        const int index = window.appearancePicker()->findText(text);
        ASSERT_GE(index, 0);
        // setCurrentIndex does not emit activated, which Qt emits only for user picks, so the
        // signal is emitted by hand to act as a user's choice.
        window.appearancePicker()->setCurrentIndex(index);
        emit window.appearancePicker()->activated(index);
        EXPECT_EQ(QSettings().value(SettingsWindow::appearanceKey).toString(), value);
        // takeLast removes the entry it reads, so each pick is checked against its own signal.
        EXPECT_EQ(changed.takeLast().at(0).toString(), value);
    }
}

TEST(SettingsWindow, AStoredValueOutsideTheOptionsSelectsNone) {
    QSettings().setValue(SettingsWindow::appearanceKey, "sepia");
    Host host;
    SettingsWindow window(host.bindings(host.folder / "none.txt"));
    window.show();
    // A value matching no option leaves the picker with no selection rather than falling back to
    // an option.
    EXPECT_EQ(window.appearancePicker()->currentIndex(), -1);
    QSettings().setValue(SettingsWindow::appearanceKey, "dark");
    // refresh() reads the stored value again without the window being hidden and shown.
    window.refresh();
    EXPECT_EQ(window.appearancePicker()->currentText(), "Dark");
    // The value is removed so that "dark" does not carry into other tests.
    QSettings().remove(SettingsWindow::appearanceKey);
}

TEST(SettingsWindow, TheSwitchIsBoundToTheModel) {
    Host host;
    host.showHidden = true;
    SettingsWindow window(host.bindings(host.folder / "none.txt"));
    window.show();
    EXPECT_TRUE(window.showHiddenSwitch()->isChecked());
    QTest::mouseClick(window.showHiddenSwitch(), Qt::LeftButton);
    EXPECT_FALSE(host.showHidden);
    QTest::mouseClick(window.showHiddenSwitch(), Qt::LeftButton);
    EXPECT_TRUE(host.showHidden);
    // A change made elsewhere (the View menu) shows when the window is shown again.
    host.showHidden = false;
    // Hiding and showing again rereads the flag through the getter.
    window.hide();
    window.show();
    EXPECT_FALSE(window.showHiddenSwitch()->isChecked());
}

TEST(SettingsWindow, EscapeClosesItWhereverTheKeyboardIs) {
    Host host;
    SettingsWindow window(host.bindings(host.folder / "none.txt"));
    const struct {
        const char* focus;
        QWidget* widget;
    } rows[] = {
        {"the window", &window},
        {"the picker", window.appearancePicker()},
        {"the switch", window.showHiddenSwitch()},
        {"the button", window.acknowledgmentsButton()},
    };
    for (const auto& row : rows) {
        // Each row closed the window, so it is shown and made active again. This way the key goes
        // to the focused widget rather than to a window without focus.
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window)) << row.focus;
        row.widget->setFocus();
        QTest::keyClick(row.widget, Qt::Key_Escape);
        testing::drainEvents();
        EXPECT_FALSE(window.isVisible()) << row.focus;
    }
    // Other keys leave it open.
    window.show();
    // Neither a letter nor Return closes the window.
    QTest::keyClick(&window, Qt::Key_A);
    QTest::keyClick(&window, Qt::Key_Return);
    EXPECT_TRUE(window.isVisible());
}

TEST(SettingsWindow, AcknowledgmentsOpenOnlyWhenTheFileExists) {
    Host host;
    SettingsWindow missing(host.bindings(host.folder / "ACKNOWLEDGMENTS.txt"));
    // The file is looked for at click time, not at construction, so the same window opens it once
    // the file has been written.
    QTest::mouseClick(missing.acknowledgmentsButton(), Qt::LeftButton);
    EXPECT_TRUE(host.opened.empty());

    testing::writeFile(host.folder / "ACKNOWLEDGMENTS.txt", "Qt\n");
    QTest::mouseClick(missing.acknowledgmentsButton(), Qt::LeftButton);
    ASSERT_EQ(host.opened.size(), 1u);
    EXPECT_EQ(host.opened.front(),
              QUrl::fromLocalFile(QString::fromStdString((host.folder / "ACKNOWLEDGMENTS.txt").string())));
}

TEST(SettingsWindow, TheBundleShipsItsAcknowledgments) {
    // PYLUNE_RESOURCES_DIR is supplied by the build, and each name below only has to appear
    // somewhere in the file's text.
    const std::filesystem::path bundled = std::filesystem::path(PYLUNE_RESOURCES_DIR) / "ACKNOWLEDGMENTS.txt";
    const std::string text = testing::readFile(bundled);
    for (const char* library : {"Qt 6", "QCoro", "nlohmann", "utf8proc", "libusb", "libudev", "Adwaita"})
        EXPECT_NE(text.find(library), std::string::npos) << library;
}

TEST(SettingsWindow, FixedTexts) {
    Host host;
    SettingsWindow window(host.bindings(host.folder / "none.txt"));
    QStringList texts;
    // Labels are gathered from all the window's children, and each expected string must equal one
    // label's whole text.
    for (const auto* label : window.findChildren<QLabel*>())
        texts << label->text();
    for (const char* expected :
         {"Appearance", "Show hidden files", "File transfers", "Existing files", "Never overwrite",
          "If a name already exists, choose another folder or rename the file. Downloaded file "
          "sizes are checked before saving.",
          "About", "Pylune", "0.1.0"})
        EXPECT_TRUE(texts.contains(expected)) << expected;
    EXPECT_EQ(window.acknowledgmentsButton()->text(), "Open acknowledgments");
}

} // namespace
} // namespace pylune
