#pragma once

#include <QString>
#include <QWidget>
#include <optional>

class QLabel;
class QListView;
class QProgressBar;

namespace pylune {

class AppModel;
struct DeviceStorage;
class SidebarModel;
class SymbolButton;

// The main window's sidebar: the device, its storages, the favourite folders of the storage on
// show and the Transfers row, over a panel pinned to the bottom with the storage's free space,
// its usage and the eject button.
//
// The list's selection is never stored: it is the model's storage and path ("<storageID>|<path>"),
// applied to the list, with its signals blocked, whenever the model changes. A row the user
// chooses becomes a model action (a navigation, or showing and hiding the transfer history),
// after which the list shows the computed selection again; a chosen row stays highlighted only
// once the model has moved there.
class Sidebar : public QWidget {
    Q_OBJECT

public:
    // `screenshotWording` (the application was started with "--screenshot") words demo mode as
    // a real USB connection.
    Sidebar(AppModel& model, bool screenshotWording, QWidget* parent = nullptr);

    // The selection the model calls for; nothing while no storage is on show.
    static std::optional<QString> computedSelection(const AppModel& model);
    static QString freeSpaceText(const DeviceStorage& storage);
    static QString connectionText(const AppModel& model, bool screenshotWording);

    QListView* list() const { return list_; }
    SidebarModel* rows() const { return rows_; }
    // The tag of the row the list shows selected; empty when none is.
    QString selectedTag() const;
    // The bottom panel and its parts.
    QWidget* panel() const { return panel_; }
    QLabel* freeSpaceLabel() const { return freeSpace_; }
    QProgressBar* usageBar() const { return usage_; }
    QLabel* connectionLabel() const { return connection_; }
    SymbolButton* ejectButton() const { return eject_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void refreshRows();
    void applySelection();
    void refreshPanel();
    void tintUsageBar();
    // The user chose the row with `tag` (empty: the selection was cleared).
    void choose(const QString& tag);

    AppModel& model_;
    bool screenshotWording_;
    SidebarModel* rows_;
    QListView* list_;
    QWidget* panel_;
    QLabel* freeSpace_;
    QProgressBar* usage_;
    QLabel* connection_;
    SymbolButton* eject_;
};

} // namespace pylune
