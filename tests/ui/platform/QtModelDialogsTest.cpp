/*
 * Drives the real QFileDialog windows that QtModelDialogs opens, and checks what reaches the
 * caller or the model. The helpers find the visible dialog, its row view and its buttons. They
 * select or double-click rows only after the QFileSystemModel has read the folder, since that
 * model fills its rows asynchronously. A table test checks which selections a panel accepts under
 * its file and folder flags. The FilePanels fixture gives each test its own HOME with a Downloads
 * folder and a working directory elsewhere. It then checks that the Send and Save panels enter
 * typed folders, queue chosen items as jobs, and reopen in the folder last used.
 */
#include "ui/platform/QtModelDialogs.h"

#include "harness/ModelFixture.h"
#include "harness/WidgetApplication.h"
#include "model/PanelFolders.h"
#include "support/TemporaryDirectory.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <unistd.h>

namespace pylune {
namespace {

using testing::drainEvents;
using testing::makeFile;
using testing::ModelFixture;
using testing::runUntil;
using testing::TemporaryDirectory;
namespace fs = std::filesystem;

// The first visible top-level QFileDialog, or null; hidden dialogs are passed over.
QFileDialog* openDialog() {
    for (auto* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible()) return dialog;
    return nullptr;
}

// The view that shows the folder's rows (not the places beside it, nor a header).
QAbstractItemView* rowsView(QFileDialog& dialog) {
    // Views are told apart by the model they show. A header can report the same model, so it is
    // also excluded by type.
    auto* model = dialog.findChild<QFileSystemModel*>();
    for (auto* view : dialog.findChildren<QAbstractItemView*>())
        if (view->isVisible() && view->model() == model && qobject_cast<QHeaderView*>(view) == nullptr)
            return view;
    return nullptr;
}

// Selects `names` in the dialog's visible view once the folder has been read.
bool select(QFileDialog& dialog, const fs::path& folder, const std::vector<std::string>& names) {
    // Fails at once when the dialog has no file-system model.
    auto* model = dialog.findChild<QFileSystemModel*>();
    if (model == nullptr) return false;
    const QModelIndex parent = model->index(QString::fromStdString(folder.string()));
    // Waits until the folder holds at least as many rows as there are names. A false from runUntil
    // means the rows never came, and the caller asserts on that. With an empty list, the wait is
    // met at once.
    if (!runUntil([&] { return model->rowCount(parent) >= static_cast<int>(names.size()); })) return false;
    // Only the first visible view on the model is used. Its selection is cleared first so that
    // rows from an earlier call do not remain, which is how select with no names empties it.
    for (auto* view : dialog.findChildren<QAbstractItemView*>()) {
        if (!view->isVisible() || view->model() != model) continue;
        view->selectionModel()->clearSelection();
        for (const auto& name : names)
            view->selectionModel()->select(model->index(QString::fromStdString((folder / name).string())),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
        return true;
    }
    // No visible view shows the model.
    return false;
}

TEST(QtModelDialogs, APanelTakesFoldersOnlyWhereItsRequestAllowsThem) {
    // Each row holds the panel's flags, the names selected, and the sorted names expected in the
    // callback. For a panel that must stay open, it also holds the subfolder the panel must show.
    const struct {
        const char* what;
        bool chooseFiles;
        bool chooseFolders;
        std::vector<std::string> selected;
        std::optional<std::vector<std::string>> chosen; // nothing: the panel stays open
        std::string shownAfter;                         // the folder the panel shows then
    } rows[] = {
        {"files and folders together",
         true,
         true,
         {"Sub", "a.txt"},
         std::vector<std::string>{"Sub", "a.txt"},
         ""},
        {"a folder for folders", false, true, {"Sub"}, std::vector<std::string>{"Sub"}, ""},
        {"a folder where only files go: entered", true, false, {"Sub"}, std::nullopt, "Sub"},
    };
    // Each row builds its own folder with a.txt and Sub, and its own window and dialogs, so
    // nothing carries over between rows.
    for (const auto& row : rows) {
        TemporaryDirectory folder;
        makeFile(folder / "a.txt", "a");
        fs::create_directory(folder / "Sub");
        QWidget window;
        QtModelDialogs dialogs(&window);
        std::optional<std::vector<std::string>> chosen;
        dialogs.openPanel({"Choose", "Choose", row.chooseFiles, row.chooseFolders, true, false, {}},
                          [&](std::vector<fs::path> paths) {
                              std::vector<std::string> names;
                              for (const auto& path : paths)
                                  names.push_back(path.filename().string());
                              std::sort(names.begin(), names.end());
                              chosen = names;
                          });
        QFileDialog* dialog = openDialog();
        ASSERT_NE(dialog, nullptr) << row.what;
        // The dialog is pointed at the test folder before selecting, since select looks the rows
        // up under that folder.
        dialog->setDirectory(QString::fromStdString(folder.path().string()));
        ASSERT_TRUE(select(*dialog, folder.path(), row.selected)) << row.what;
        static_cast<QDialog*>(dialog)->accept(); // as its Open button does
        // Drained so that anything the accept queued has run before the callback's result is read.
        drainEvents();
        EXPECT_EQ(chosen, row.chosen) << row.what;
        // Where the dialog stays open, it must have entered the selected folder. It is then
        // closed, so the next row's openDialog() does not find it.
        if (!row.chosen) {
            EXPECT_TRUE(dialog->isVisible()) << row.what;
            EXPECT_EQ(fs::path(dialog->directory().absolutePath().toStdString()), folder / row.shownAfter)
                << row.what;
            dialog->close();
            drainEvents();
        }
    }
}

// The button that confirms the panel, as the user sees it.
QPushButton* confirmButton(QFileDialog& dialog, const QString& prompt) {
    // Matched by exact text, so a label carrying a mnemonic ampersand would not match. Returns
    // null when no visible button has that text.
    for (auto* button : dialog.findChild<QDialogButtonBox*>()->findChildren<QPushButton*>())
        if (button->isVisible() && button->text() == prompt) return button;
    return nullptr;
}

// Double-clicks `item`'s row once the folder has been read, as the window system delivers it:
// the second press comes as the double-click itself (QTest's own leaves the first press
// without its release).
bool doubleClick(QFileDialog& dialog, const fs::path& item) {
    auto* files = dialog.findChild<QFileSystemModel*>();
    QAbstractItemView* view = rowsView(dialog);
    const QString path = QString::fromStdString(item.string());
    if (files == nullptr || view == nullptr) return false;
    // The row's rectangle becomes valid once the model has read the item and the view has laid it
    // out.
    if (!runUntil([&] { return view->visualRect(files->index(path)).isValid(); })) return false;
    QWidget* surface = view->viewport();
    const QPoint point = view->visualRect(files->index(path)).center();
    QTest::mouseClick(surface, Qt::LeftButton, {}, point);
    QMouseEvent second(QEvent::MouseButtonDblClick, point, surface->mapToGlobal(point), Qt::LeftButton,
                       Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(surface, &second);
    QTest::mouseRelease(surface, Qt::LeftButton, {}, point);
    // Drained so that a folder the double-click entered, or a file it accepted, has taken effect
    // before the caller checks.
    drainEvents();
    return true;
}

// The texts of the buttons the panel shows, without their mnemonic marks, in name order.
std::string visibleButtons(QFileDialog& dialog) {
    QStringList texts;
    for (auto* button : dialog.findChild<QDialogButtonBox*>()->findChildren<QPushButton*>())
        if (button->isVisible()) texts << button->text().remove(u'&');
    // Sorted, so the expected "Cancel, Send" holds whatever order the button box lays the buttons
    // out in.
    texts.sort();
    return texts.join(", ").toStdString();
}

fs::path shownFolder(const QFileDialog& dialog) {
    return dialog.directory().absolutePath().toStdString();
}

// The Send and Save panels of a connected model, on the real dialogs: a home folder of the
// test's own (with a Downloads folder), a working directory elsewhere, and a folder of files
// to choose from.
class FilePanels : public ModelFixture {
protected:
    // The base fixture is set up first. HOME is saved, or its absence noted, and then pointed at
    // the test's own folder, so the panels' home and Downloads defaults land there.
    void SetUp() override {
        ModelFixture::SetUp();
        if (const char* previous = std::getenv("HOME")) savedHome_ = previous;
        ::setenv("HOME", home.path().c_str(), 1);
        fs::create_directory(home / "Downloads");
        // The working directory moves to a folder the panels must never open in, so a fallback to
        // it would be told apart from home.
        savedWorkingDirectory_ = fs::current_path();
        fs::current_path(elsewhere.path());
        makeFile(root / "a.txt", "a");
        makeFile(root / "Sub/inside.txt", "i");
        makeFile(other / "b.txt", "b");
        // Connected first, then given the real Qt dialogs, so that the model's panel requests open
        // QFileDialog windows.
        connected();
        model->setDialogs(&qtDialogs);
    }
    void TearDown() override {
        // Any panel a test left open is closed and its events drained before the model is torn
        // down. After that, the working directory and HOME are restored, and HOME is unset again
        // if it had no value before.
        for (auto* widget : QApplication::topLevelWidgets())
            if (qobject_cast<QFileDialog*>(widget)) widget->close();
        drainEvents();
        ModelFixture::TearDown();
        fs::current_path(savedWorkingDirectory_);
        if (savedHome_)
            ::setenv("HOME", savedHome_->c_str(), 1);
        else
            ::unsetenv("HOME");
    }

    QFileDialog& sendPanel() {
        // importPanel opens the Send panel. opened() drains events and returns the visible dialog,
        // or throws when none appeared, so the test fails instead of using a null pointer.
        model->importPanel();
        return opened();
    }
    QFileDialog& savePanel() {
        // A file is selected first, giving the download something to save.
        model->setSelection({"/Read me.txt"});
        model->downloadPanel();
        return opened();
    }
    static QFileDialog& opened() {
        drainEvents();
        QFileDialog* dialog = openDialog();
        if (dialog == nullptr) throw std::logic_error("no panel opened");
        return *dialog;
    }
    // Types into the panel's file-name field as a user does, then presses Return there.
    static void typeAndReturn(QFileDialog& dialog, const QString& text) {
        // Found by its object name; without the field the test stops here.
        auto* field = dialog.findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(field, nullptr);
        // Typed key by key rather than set, so the field's edit handlers run as they do for a
        // user. Events are drained before Return so that those handlers have settled.
        QTest::keyClicks(field, text);
        drainEvents();
        QTest::keyClick(field, Qt::Key_Return);
        drainEvents();
    }
    // Remembers root for the Send panel, so that the next Send panel opens there.
    void rememberRoot() { rememberPanelFolder(FilePanel::send, root.path()); }
    // What the model was given to send, by the latest job.
    std::vector<fs::path> queuedUpload() const {
        // An empty job list, or a front job that is not an upload, gives an empty vector.
        if (model->jobs().empty() || !model->jobs().front().upload) return {};
        auto urls = model->jobs().front().localURLs;
        // Sorted so rows compare regardless of the order in which the paths were queued.
        std::sort(urls.begin(), urls.end());
        return urls;
    }

    // Four separate temporary folders: the test's HOME, the working directory, and two folders of
    // files to choose from.
    TemporaryDirectory home;
    TemporaryDirectory elsewhere;
    TemporaryDirectory root;
    TemporaryDirectory other;
    QWidget window;
    // Declared after window, which is its parent, so it is built after the window and destroyed
    // before it.
    QtModelDialogs qtDialogs{&window};

private:
    // Empty when HOME was unset, in which case TearDown unsets it again.
    std::optional<std::string> savedHome_;
    fs::path savedWorkingDirectory_;
};

TEST_F(FilePanels, TheSendPanelEntersATypedFolderAndSendsOnlyWhatWasChosen) {
    const struct {
        // act does what the user does in the open panel. sent is the sorted upload expected, and
        // an empty list means no job. shownAfter is the folder the panel must still show, or
        // nullopt when the panel must have closed.
        const char* what;
        std::function<void(QFileDialog&)> act;
        std::vector<fs::path> sent;
        std::optional<fs::path> shownAfter; // the panel stays open there
    } rows[] = {
        {"a typed folder path with its slash is entered",
         [&](QFileDialog& dialog) {
             typeAndReturn(dialog, QString::fromStdString((root / "Sub/").string()));
         },
         {},
         root / "Sub"},
        {"a typed folder path without it",
         [&](QFileDialog& dialog) { typeAndReturn(dialog, QString::fromStdString((root / "Sub").string())); },
         {},
         root / "Sub"},
        {"a typed folder name in the folder on show",
         [&](QFileDialog& dialog) { typeAndReturn(dialog, "Sub"); },
         {},
         root / "Sub"},
        {"a typed folder path, then Send pressed: entered all the same",
         [&](QFileDialog& dialog) {
             // Typed but not confirmed with Return; the Send button is pressed instead.
             auto* field = dialog.findChild<QLineEdit*>("fileNameEdit");
             QTest::keyClicks(field, QString::fromStdString((root / "Sub/").string()));
             drainEvents();
             QTest::mouseClick(confirmButton(dialog, "Send"), Qt::LeftButton);
             drainEvents();
         },
         {},
         root / "Sub"},
        {"a typed path to a file is sent as that file",
         [&](QFileDialog& dialog) {
             // A file in a folder other than the one on show, typed by its full path.
             typeAndReturn(dialog, QString::fromStdString((other / "b.txt").string()));
         },
         {other / "b.txt"},
         std::nullopt},
        {"the selected rows are sent with Send",
         [&](QFileDialog& dialog) {
             ASSERT_TRUE(select(dialog, root.path(), {"Sub", "a.txt"}));
             QPushButton* send = confirmButton(dialog, "Send");
             ASSERT_NE(send, nullptr);
             // Send must be enabled once rows are selected, before it is clicked.
             ASSERT_TRUE(send->isEnabled());
             QTest::mouseClick(send, Qt::LeftButton);
             drainEvents();
         },
         {root / "Sub", root / "a.txt"},
         std::nullopt},
        {"one selected folder is sent with Send too",
         [&](QFileDialog& dialog) {
             ASSERT_TRUE(select(dialog, root.path(), {"Sub"}));
             ASSERT_NE(confirmButton(dialog, "Send"), nullptr) << "the button keeps its name";
             QTest::mouseClick(confirmButton(dialog, "Send"), Qt::LeftButton);
             drainEvents();
         },
         {root / "Sub"},
         std::nullopt},
        {"a double-clicked file is sent",
         [&](QFileDialog& dialog) { ASSERT_TRUE(doubleClick(dialog, root / "a.txt")); },
         {root / "a.txt"},
         std::nullopt},
        {"a double-clicked folder is entered",
         [&](QFileDialog& dialog) { ASSERT_TRUE(doubleClick(dialog, root / "Sub")); },
         {},
         root / "Sub"},
        {"nothing selected: Send cannot be pressed",
         [&](QFileDialog& dialog) {
             // Selecting two rows and then none checks that a cleared selection disables Send.
             // Return in the empty field must then send nothing either.
             ASSERT_TRUE(select(dialog, root.path(), {"a.txt", "Sub"}));
             ASSERT_TRUE(select(dialog, root.path(), {}));
             EXPECT_FALSE(confirmButton(dialog, "Send")->isEnabled());
             QTest::keyClick(dialog.findChild<QLineEdit*>("fileNameEdit"), Qt::Key_Return);
             drainEvents();
         },
         {},
         root.path()},
    };
    for (const auto& row : rows) {
        // Root is remembered again on each row, so every row starts with the panel in root,
        // whatever the previous row did.
        rememberRoot();
        QFileDialog& dialog = sendPanel();
        ASSERT_EQ(shownFolder(dialog), root.path()) << row.what;
        EXPECT_EQ(visibleButtons(dialog), "Cancel, Send") << row.what;
        // Jobs are counted before acting, so a row that sends must add exactly one.
        const std::size_t jobsBefore = model->jobs().size();
        row.act(dialog);
        if (row.sent.empty()) {
            EXPECT_EQ(model->jobs().size(), jobsBefore) << row.what << ": nothing is sent";
        } else {
            EXPECT_EQ(model->jobs().size(), jobsBefore + 1) << row.what;
            EXPECT_EQ(queuedUpload(), row.sent) << row.what;
        }
        // The panel must be open exactly when the row expects a folder on show.
        EXPECT_EQ(openDialog() != nullptr, row.shownAfter.has_value()) << row.what;
        if (row.shownAfter) {
            EXPECT_EQ(shownFolder(dialog), *row.shownAfter) << row.what;
            // Entering a folder leaves the file-name field empty.
            EXPECT_TRUE(dialog.findChild<QLineEdit*>("fileNameEdit")->text().isEmpty()) << row.what;
            // Closed so that the next row's sendPanel finds only its own dialog.
            dialog.close();
        }
        settleModel();
    }
}

TEST_F(FilePanels, TheSavePanelEntersATypedFolderAndSavesIntoTheFolderOnShow) {
    QFileDialog& dialog = savePanel();
    // A typed folder path with its slash, then Return. The panel must enter the folder, and
    // nothing is saved.
    typeAndReturn(dialog, QString::fromStdString((root / "Sub/").string()));
    EXPECT_TRUE(model->jobs().empty()) << "a typed folder is entered, not saved into";
    ASSERT_NE(openDialog(), nullptr);
    EXPECT_EQ(shownFolder(dialog), root / "Sub");
    // Save Here saves into the folder on show, which is now Sub. The job's destination must name
    // it, and the panel must close.
    QTest::mouseClick(confirmButton(dialog, "Save Here"), Qt::LeftButton);
    drainEvents();
    ASSERT_EQ(model->jobs().size(), 1u);
    EXPECT_EQ(model->jobs().front().destination, (root / "Sub").string());
    EXPECT_EQ(openDialog(), nullptr);
}

TEST_F(FilePanels, EachPanelOpensWhereItWasLastUsedElseHomeOrDownloadsNeverTheWorkingDirectory) {
    // On first use, Send opens in HOME and Save in HOME's Downloads, never in the working
    // directory that SetUp moved elsewhere.
    EXPECT_EQ(shownFolder(sendPanel()), home.path());
    openDialog()->close();
    EXPECT_EQ(shownFolder(savePanel()), home / "Downloads");
    openDialog()->close();
    drainEvents();

    // Sends a file from root, then saves into other: other is typed to enter it, and then Save
    // Here is pressed. Each panel must remember its own folder.
    QFileDialog& send = sendPanel();
    send.setDirectory(QString::fromStdString(root.path().string()));
    ASSERT_TRUE(select(send, root.path(), {"a.txt"}));
    QTest::mouseClick(confirmButton(send, "Send"), Qt::LeftButton);
    settleModel();
    QFileDialog& save = savePanel();
    typeAndReturn(save, QString::fromStdString(other.path().string()));
    QTest::mouseClick(confirmButton(save, "Save Here"), Qt::LeftButton);
    settleModel();

    EXPECT_EQ(shownFolder(sendPanel()), root.path()) << "the folder the files were chosen in";
    openDialog()->close();
    EXPECT_EQ(shownFolder(savePanel()), other.path()) << "the folder saved into";
    openDialog()->close();
    drainEvents();

    // A remembered folder that has gone since: the panel's first folder again.
    rememberPanelFolder(FilePanel::save, elsewhere / "gone");
    fs::create_directory(elsewhere / "gone");
    rememberPanelFolder(FilePanel::save, elsewhere / "gone");
    fs::remove(elsewhere / "gone");
    EXPECT_EQ(shownFolder(savePanel()), home / "Downloads");
}

} // namespace
} // namespace pylune
