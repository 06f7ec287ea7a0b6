#include "ui/platform/QtModelDialogs.h"

#include "ui/style/PlainText.h"

#include <QAbstractItemView>
#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>
#include <system_error>

namespace pylune {
namespace {

namespace fs = std::filesystem;

// Qt's own file dialog on our rules for what a confirmation chooses:
// - a name typed into the file-name field is taken as typed: a folder is entered (never sent),
//   files are chosen as they are;
// - otherwise the rows the user selected in the current folder are chosen, files and folders
//   alike where the panel takes both; a panel of folders with none selected chooses the folder
//   on show.
// Qt's own reading of the field cannot tell typing from the rows its completion selects as one
// types (a typed folder's row, then sent whole), and it renames the confirm button "Open"
// whenever a folder is selected; so the button is our own, always with the panel's prompt.
class FilePanelDialog final : public QFileDialog {
public:
    FilePanelDialog(QWidget* parent, const FilePanelRequest& request)
        : QFileDialog(parent, QString::fromStdString(request.title))
        , takesFiles_(request.chooseFiles)
        , takesFolders_(request.chooseFolders) {
        // GTK's and the portal's dialogs cannot take files and folders in one selection.
        setOption(QFileDialog::DontUseNativeDialog);
        setOption(QFileDialog::ReadOnly, !request.canCreateFolders);
        setAcceptMode(QFileDialog::AcceptOpen);
        if (!takesFiles_) {
            setFileMode(QFileDialog::Directory);
            setOption(QFileDialog::ShowDirsOnly);
        } else {
            setFileMode(request.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        }
        // Never the working directory, Qt's own choice.
        setDirectory(request.folder.empty() ? QDir::homePath()
                                            : QString::fromStdString(request.folder.string()));
        for (auto* view : fileViews()) {
            if (takesFiles_ && takesFolders_)
                view->setSelectionMode(request.multiple ? QAbstractItemView::ExtendedSelection
                                                        : QAbstractItemView::SingleSelection);
            // Picking rows by mouse or keys ends whatever was typed.
            view->viewport()->installEventFilter(this);
            view->installEventFilter(this);
            connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                    [this] { refreshConfirm(); });
        }
        if (QLineEdit* field = nameField()) {
            connect(field, &QLineEdit::textEdited, this, [this](const QString& text) {
                typed_ = !text.trimmed().isEmpty();
                refreshConfirm();
            });
        }
        connect(this, &QFileDialog::directoryEntered, this, [this] { refreshConfirm(); });
        if (auto* box = findChild<QDialogButtonBox*>()) {
            confirm_ = box->addButton(PlainText::forButton(QString::fromStdString(request.prompt)),
                                      QDialogButtonBox::AcceptRole);
            confirm_->setDefault(true);
            // After adding ours: the box shows its buttons again each time it lays them out.
            if (QPushButton* own = box->button(QDialogButtonBox::Open)) own->hide();
        }
        refreshConfirm();
    }

    std::function<void(std::vector<fs::path>)> onConfirm;

    void accept() override {
        if (typed_) {
            acceptTyped();
            return;
        }
        std::vector<fs::path> chosen = selectedRows();
        const auto isFolder = [](const fs::path& path) {
            std::error_code error;
            return fs::is_directory(path, error);
        };
        if (!takesFolders_) {
            // A panel of files enters the one folder selected, as Qt's does.
            if (chosen.size() == 1 && isFolder(chosen.front())) {
                enter(chosen.front());
                return;
            }
            std::erase_if(chosen, isFolder);
        }
        if (!takesFiles_) {
            std::erase_if(chosen, [&](const fs::path& path) { return !isFolder(path); });
            if (chosen.empty()) chosen.emplace_back(directory().absolutePath().toStdString());
        }
        if (chosen.empty()) return;
        deliver(std::move(chosen));
        QDialog::accept();
    }

    void deliver(std::vector<fs::path> chosen) {
        if (auto confirm = std::exchange(onConfirm, {})) confirm(std::move(chosen));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const auto type = event->type();
        if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick ||
            type == QEvent::KeyPress)
            typed_ = false;
        return QFileDialog::eventFilter(watched, event);
    }

private:
    QLineEdit* nameField() const { return findChild<QLineEdit*>(QStringLiteral("fileNameEdit")); }

    std::vector<QAbstractItemView*> fileViews() const {
        const auto* model = findChild<QFileSystemModel*>();
        std::vector<QAbstractItemView*> views;
        for (auto* view : findChildren<QAbstractItemView*>())
            if (model != nullptr && view->model() == model && view->selectionModel() != nullptr &&
                qobject_cast<QHeaderView*>(view) == nullptr)
                views.push_back(view);
        return views;
    }

    // The selected rows of the folder on show, as the visible view has them. Rows elsewhere
    // (which Qt's completion may select for a typed path) are not the user's choice.
    std::vector<fs::path> selectedRows() const {
        const auto* model = findChild<QFileSystemModel*>();
        std::vector<fs::path> chosen;
        if (model == nullptr) return chosen;
        for (const auto* view : fileViews()) {
            if (!view->isVisible()) continue;
            for (const QModelIndex& row : view->selectionModel()->selectedRows()) {
                if (row.parent() != view->rootIndex()) continue;
                chosen.emplace_back(model->filePath(row).toStdString());
            }
            if (!chosen.empty()) break;
        }
        return chosen;
    }

    // The field's names: one name, or several each in double quotes, as the dialog writes them;
    // each relative to the folder on show unless absolute or starting with "~".
    std::vector<fs::path> typedPaths() const {
        const QString text = nameField() ? nameField()->text().trimmed() : QString();
        QStringList names;
        if (text.startsWith(u'"')) {
            const QStringList pieces = text.split(u'"');
            for (qsizetype index = 1; index < pieces.size(); index += 2)
                if (!pieces[index].isEmpty()) names.push_back(pieces[index]);
        } else if (!text.isEmpty()) {
            names.push_back(text);
        }
        std::vector<fs::path> paths;
        for (QString name : names) {
            if (name == u'~' || name.startsWith(QStringLiteral("~/"))) name.replace(0, 1, QDir::homePath());
            const QString absolute = QDir::isAbsolutePath(name) ? name : directory().absoluteFilePath(name);
            paths.emplace_back(QDir::cleanPath(absolute).toStdString());
        }
        return paths;
    }

    void acceptTyped() {
        const std::vector<fs::path> paths = typedPaths();
        std::error_code error;
        if (paths.size() == 1 && fs::is_directory(paths.front(), error)) {
            enter(paths.front());
            return;
        }
        const bool allFiles =
            !paths.empty() && std::all_of(paths.begin(), paths.end(), [](const fs::path& path) {
                std::error_code failure;
                return fs::exists(path, failure) && !fs::is_directory(path, failure);
            });
        if (takesFiles_ && allFiles) {
            deliver(paths);
            QDialog::accept();
            return;
        }
        // A name that is not there, or a mix: Qt's own answer, which says what it did not find.
        QFileDialog::accept();
    }

    void enter(const fs::path& folder) {
        setDirectory(QString::fromStdString(folder.string()));
        if (QLineEdit* field = nameField()) field->clear();
        for (auto* view : fileViews())
            view->selectionModel()->clearSelection();
        typed_ = false;
        refreshConfirm();
    }

    void refreshConfirm() {
        if (confirm_ == nullptr) return;
        confirm_->setEnabled(!takesFiles_ || typed_ || !selectedRows().empty());
    }

    bool takesFiles_;
    bool takesFolders_;
    bool typed_ = false;
    QPushButton* confirm_ = nullptr;
};

} // namespace

QtModelDialogs::QtModelDialogs(QWidget* window)
    : window_(window) {}

void QtModelDialogs::openPanel(const FilePanelRequest& request,
                               std::function<void(std::vector<std::filesystem::path>)> onConfirm) {
    auto* dialog = new FilePanelDialog(window_, request);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->onConfirm = std::move(onConfirm);
    // What Qt's own acceptance chooses, in the few cases left to it.
    QObject::connect(dialog, &QFileDialog::filesSelected, dialog, [dialog](const QStringList& files) {
        std::vector<std::filesystem::path> chosen;
        for (const QString& file : files)
            chosen.emplace_back(file.toStdString());
        dialog->deliver(std::move(chosen));
    });
    dialog->setWindowModality(Qt::NonModal);
    dialog->show();
}

void QtModelDialogs::showAlert(const AlertRequest& request, std::function<void(int)> onAnswer) {
    auto* box = new QMessageBox(window_);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setTextFormat(Qt::PlainText);
    box->setText(QString::fromStdString(request.message));
    box->setInformativeText(QString::fromStdString(request.informative));
    std::vector<QAbstractButton*> buttons;
    for (std::size_t index = 0; index < request.buttons.size(); ++index) {
        const QString text = PlainText::forButton(QString::fromStdString(request.buttons[index]));
        buttons.push_back(
            box->addButton(text, index == 0 ? QMessageBox::RejectRole : QMessageBox::AcceptRole));
    }
    if (!buttons.empty()) {
        // The first button is the safe answer: Return and Escape both choose it.
        box->setDefaultButton(qobject_cast<QPushButton*>(buttons.front()));
        box->setEscapeButton(buttons.front());
    }
    QObject::connect(box, &QMessageBox::finished, box, [box, buttons, onAnswer = std::move(onAnswer)](int) {
        const auto chosen = std::find(buttons.begin(), buttons.end(), box->clickedButton());
        onAnswer(chosen == buttons.end() ? 0 : static_cast<int>(chosen - buttons.begin()));
    });
    box->open();
}

} // namespace pylune
