#pragma once

#include "device/RemoteFile.h"

#include <QMenu>
#include <QPointer>
#include <set>
#include <string>

namespace pylune {

class AppModel;

// The context menu of the file browser, for a set of paths: "Open" (a folder) or "Preview"
// (a file), "Save to Computer…", then "Rename…" and the destructive "Delete…". Its target is
// the first entry of the model's listing (in listing order, not display order) whose path is
// one of them. Each item's enabled state is read from the model when the menu is made; a
// chosen item makes the paths the selection and calls the model, except "Rename…", which
// leaves the selection and asks the owner for the naming sheet.
class FileMenu : public QMenu {
    Q_OBJECT

public:
    // The menu, or nothing when no listed entry has one of the paths.
    static FileMenu* create(AppModel& model, std::set<std::string> paths, QWidget* parent = nullptr);

    const RemoteFile& target() const { return target_; }
    const std::set<std::string>& paths() const { return paths_; }
    QAction* openAction() const { return open_; }
    QAction* saveAction() const { return save_; }
    QAction* renameAction() const { return rename_; }
    QAction* deleteAction() const { return delete_; }

signals:
    void renameRequested(const pylune::RemoteFile& file);

protected:
    void initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const override;

private:
    FileMenu(AppModel& model, std::set<std::string> paths, RemoteFile target, QWidget* parent);
    // Makes the paths the selection, then runs `operation` on the model.
    void actOnPaths(void (AppModel::*operation)());

    QPointer<AppModel> model_;
    std::set<std::string> paths_;
    RemoteFile target_;
    QAction* open_ = nullptr;
    QAction* save_ = nullptr;
    QAction* rename_ = nullptr;
    QAction* delete_ = nullptr;
};

} // namespace pylune
