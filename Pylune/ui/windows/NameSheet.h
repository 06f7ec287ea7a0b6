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
// The field starts with the first `selected` characters of the name selected (all of them when
// negative), so that typing replaces what the user means to change.
class NameSheet : public QDialog {
    Q_OBJECT

public:
    NameSheet(QWidget* parent, const QString& title, const QString& initialName,
              std::function<void(const QString&)> commit, qsizetype selected = -1);

    // "untitled folder": the name a new folder starts with.
    static QString newFolderName();
    // Whether the transfer rules accept `name` as a name on the phone.
    static bool accepts(const QString& name);
    // How much of an entry's name a rename selects, as this platform's file managers do: a
    // file's name without its extension ("report" of "report.pdf", "backup" of
    // "backup.tar.gz"); the whole name of a folder, or of a name with no extension (none, a
    // leading dot only, a trailing one, or a "suffix" with a space in it).
    static qsizetype stemLength(const QString& name, bool folder);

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
    qsizetype selected_;
    QLineEdit* field_;
    QPushButton* confirm_;
    QPushButton* cancel_;
    bool committed_ = false;
};

} // namespace pylune
