#pragma once

#include "model/AppModel.h"

#include <QLineEdit>
#include <QToolBar>
#include <QToolButton>
#include <string>
#include <vector>

namespace pylune {

class ElidedLabel;

// The main window's toolbar, fixed in place: Back and Forward, the window's title and subtitle,
// then (while connected) the List/Icons switch, Send, Save and New Folder, then Refresh,
// Transfers and Inspector, and the search field. Every item reads the model for its enabled
// state and acts through it; New Folder asks the window for the naming sheet. The items have
// no keys of their own: their tooltips name the menu commands' keys.
// The title and subtitle give way first: cut with "…" to the room the items leave them, so
// that no item, the search field least of all, is pushed into the toolbar's overflow menu.
class BrowserToolbar : public QToolBar {
    Q_OBJECT

public:
    explicit BrowserToolbar(AppModel& model, QWidget* parent = nullptr);

    void setTitle(const QString& title, const QString& subtitle);

    QLineEdit* searchField() const { return search_; }
    QToolButton* transfersButton() const { return transfers_; }
    ElidedLabel* titleLabel() const { return title_; }
    ElidedLabel* subtitleLabel() const { return subtitle_; }
    // The item buttons, for their enabled and shown states.
    QToolButton* backButton() const { return back_; }
    QToolButton* forwardButton() const { return forward_; }
    QToolButton* listButton() const { return list_; }
    QToolButton* iconsButton() const { return icons_; }
    QToolButton* sendButton() const { return send_; }
    QToolButton* saveButton() const { return save_; }
    QToolButton* newFolderButton() const { return newFolder_; }
    QToolButton* refreshButton() const { return refresh_; }
    QToolButton* inspectorButton() const { return inspector_; }
    // The items on show now, in order (their accessible names; spacers as "").
    QStringList visibleItems() const;

signals:
    void newFolderRequested();

protected:
    void changeEvent(QEvent* event) override;

private:
    struct Item {
        QToolButton* button;
        std::string symbol;
    };

    QToolButton* button(const QString& title, std::string symbol, const QString& tooltip);
    QAction* spacer();
    void update();
    void refreshIcons();

    AppModel& model_;
    std::vector<Item> items_;
    QToolButton* back_;
    QToolButton* forward_;
    ElidedLabel* title_;
    ElidedLabel* subtitle_;
    QToolButton* list_;
    QToolButton* icons_;
    QToolButton* send_;
    QToolButton* save_;
    QToolButton* newFolder_;
    QToolButton* refresh_;
    QToolButton* transfers_;
    QToolButton* inspector_;
    QLineEdit* search_;
    // Shown only while connected: the view switch, Send, Save, New Folder and their spacers.
    std::vector<QAction*> connectedOnly_;
};

} // namespace pylune
