#pragma once

#include <QDialog>
#include <functional>

class QLineEdit;
class QPushButton;

namespace pylune {

// The sheet that asks for one name: a new folder's ("New Folder", confirmed with "Create") or
// an entry's new name ("Rename"). Window-modal over its parent; the caller opens it with open().
// A name is confirmed only when the transfer rules accept it exactly as typed (no trimming);
// Return confirms through the default button, which is disabled while the name is rejected, and
// Escape cancels. The commit callback runs at most once, before the sheet closes.
class NameSheet : public QDialog {
    Q_OBJECT

public:
    NameSheet(QWidget* parent, const QString& title, const QString& initialName,
              std::function<void(const QString&)> commit);

    // "untitled folder": the name a new folder starts with.
    static QString newFolderName();
    // Whether the transfer rules accept `name` as a name on the phone.
    static bool accepts(const QString& name);

    QString name() const;
    bool canConfirm() const;

    // Validates, commits and closes; nothing at all while the name is rejected.
    void save();
    // Closes without committing (the connection changed under the sheet, or another request
    // replaced it).
    void dismiss();

    QLineEdit* field() const { return field_; }
    QPushButton* confirmButton() const { return confirm_; }
    QPushButton* cancelButton() const { return cancel_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void updateConfirm();

    std::function<void(const QString&)> commit_;
    QString initialName_;
    QLineEdit* field_;
    QPushButton* confirm_;
    QPushButton* cancel_;
    bool committed_ = false;
};

} // namespace pylune
