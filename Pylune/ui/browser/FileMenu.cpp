/*
 * Builds the browser's context menu for a set of paths and runs the chosen operation on the model.
 * create picks as target the listed entry with the lowest listing index among the paths, and gives
 * no menu when none of them is listed. The constructor reads each action's enabled state from the
 * model once. Open, save and delete go through actOnPaths, which makes the paths the model's
 * selection before calling the operation, so the model acts on the paths the menu was made for.
 * Rename only emits the target.
 */
#include "ui/browser/FileMenu.h"

#include "model/AppModel.h"
#include "ui/style/Appearance.h"

#include <QStyleOptionMenuItem>
#include <algorithm>

namespace pylune {

FileMenu* FileMenu::create(AppModel& model, std::set<std::string> paths, QWidget* parent) {
    // The first of them in the listing's order.
    const auto& files = model.files();
    std::optional<std::size_t> target;
    // Paths missing from the listing are skipped. Example: paths at listing indices 7 and 3 give
    // target 3.
    for (const auto& path : paths)
        if (const auto index = files.find(path); index && (!target || *index < *target)) target = index;
    // Callers must handle a null result when no path is listed.
    if (!target) return nullptr;
    return new FileMenu(model, std::move(paths), files[*target], parent);
}

FileMenu::FileMenu(AppModel& model, std::set<std::string> paths, RemoteFile target, QWidget* parent)
    : QMenu(parent)
    , model_(&model)
    , paths_(std::move(paths))
    , target_(std::move(target)) {
    // Open and rename need exactly one path; save and delete take any number.
    const bool one = paths_.size() == 1;
    open_ = addAction(target_.isFolder ? QStringLiteral("Open") : QStringLiteral("Preview"));
    open_->setEnabled(one && !model.busy());
    connect(open_, &QAction::triggered, this, [this] { actOnPaths(&AppModel::openSelection); });

    save_ = addAction(QStringLiteral("Save to Computer…"));
    save_->setEnabled(!model.isDemo());
    connect(save_, &QAction::triggered, this, [this] { actOnPaths(&AppModel::downloadPanel); });

    addSeparator();

    rename_ = addAction(QStringLiteral("Rename…"));
    rename_->setEnabled(one && model.canMutate());
    connect(rename_, &QAction::triggered, this, [this] { emit renameRequested(target_); });

    delete_ = addAction(QStringLiteral("Delete…"));
    delete_->setEnabled(model.canMutate());
    connect(delete_, &QAction::triggered, this, [this] { actOnPaths(&AppModel::deleteSelection); });
}

void FileMenu::actOnPaths(void (AppModel::*operation)()) {
    // model_ is a QPointer, so a chosen item does nothing once the model is gone.
    if (!model_) return;
    model_->setSelection(paths_);
    (model_->*operation)();
}

void FileMenu::initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const {
    QMenu::initStyleOption(option, action);
    // Only an enabled delete item is tinted; a disabled one keeps the style's disabled colours.
    if (action != delete_ || !action->isEnabled()) return;
    const QColor red = Appearance::color(Appearance::Tone::red, option->palette);
    // The Disabled group is left untouched; only the Active and Inactive text roles turn red.
    for (const auto group : {QPalette::Active, QPalette::Inactive})
        for (const auto role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
            option->palette.setColor(group, role, red);
}

} // namespace pylune
