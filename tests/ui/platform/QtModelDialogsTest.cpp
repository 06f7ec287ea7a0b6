#include "ui/platform/QtModelDialogs.h"

#include "harness/WidgetApplication.h"
#include "support/TemporaryDirectory.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <algorithm>
#include <gtest/gtest.h>
#include <optional>

namespace pylune {
namespace {

using testing::drainEvents;
using testing::makeFile;
using testing::runUntil;
using testing::TemporaryDirectory;
namespace fs = std::filesystem;

QFileDialog* openDialog() {
    for (auto* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible()) return dialog;
    return nullptr;
}

// Selects `names` in the dialog's visible view once the folder has been read.
bool select(QFileDialog& dialog, const fs::path& folder, const std::vector<std::string>& names) {
    auto* model = dialog.findChild<QFileSystemModel*>();
    if (model == nullptr) return false;
    const QModelIndex parent = model->index(QString::fromStdString(folder.string()));
    if (!runUntil([&] { return model->rowCount(parent) >= static_cast<int>(names.size()); })) return false;
    for (auto* view : dialog.findChildren<QAbstractItemView*>()) {
        if (!view->isVisible() || view->model() != model) continue;
        view->selectionModel()->clearSelection();
        for (const auto& name : names)
            view->selectionModel()->select(model->index(QString::fromStdString((folder / name).string())),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
        return true;
    }
    return false;
}

TEST(QtModelDialogs, APanelTakesFoldersOnlyWhereItsRequestAllowsThem) {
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
    for (const auto& row : rows) {
        TemporaryDirectory folder;
        makeFile(folder / "a.txt", "a");
        fs::create_directory(folder / "Sub");
        QWidget window;
        QtModelDialogs dialogs(&window);
        std::optional<std::vector<std::string>> chosen;
        dialogs.openPanel({"Choose", "Choose", row.chooseFiles, row.chooseFolders, true, false},
                          [&](std::vector<fs::path> paths) {
                              std::vector<std::string> names;
                              for (const auto& path : paths)
                                  names.push_back(path.filename().string());
                              std::sort(names.begin(), names.end());
                              chosen = names;
                          });
        QFileDialog* dialog = openDialog();
        ASSERT_NE(dialog, nullptr) << row.what;
        dialog->setDirectory(QString::fromStdString(folder.path().string()));
        ASSERT_TRUE(select(*dialog, folder.path(), row.selected)) << row.what;
        static_cast<QDialog*>(dialog)->accept(); // as its Open button does
        drainEvents();
        EXPECT_EQ(chosen, row.chosen) << row.what;
        if (!row.chosen) {
            EXPECT_TRUE(dialog->isVisible()) << row.what;
            EXPECT_EQ(fs::path(dialog->directory().absolutePath().toStdString()), folder / row.shownAfter)
                << row.what;
            dialog->close();
            drainEvents();
        }
    }
}

} // namespace
} // namespace pylune
