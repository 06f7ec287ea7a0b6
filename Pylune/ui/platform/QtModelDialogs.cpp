#include "ui/platform/QtModelDialogs.h"

#include "ui/style/PlainText.h"

#include <QAbstractItemView>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QMessageBox>
#include <QPushButton>

namespace pylune {
namespace {

// Qt's own file dialog enters a folder when one is accepted; a panel that picks files and
// folders together takes the selected rows as they are instead.
class FilesAndFoldersDialog final : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    std::function<void(std::vector<std::filesystem::path>)> onConfirm;
    // Whether a selected folder is chosen as it is; a panel of files only enters it instead.
    bool choosesFolders = false;

    void accept() override {
        std::vector<std::filesystem::path> chosen;
        if (choosesFolders) chosen = selectedRows();
        if (chosen.empty()) {
            // A typed name, or nothing selected: the dialog's own rules (it may enter a folder).
            QFileDialog::accept();
            return;
        }
        deliver(std::move(chosen));
        QDialog::accept();
    }

    void deliver(std::vector<std::filesystem::path> chosen) {
        if (auto confirm = std::exchange(onConfirm, {})) confirm(std::move(chosen));
    }

private:
    std::vector<std::filesystem::path> selectedRows() const {
        const auto* model = findChild<QFileSystemModel*>();
        std::vector<std::filesystem::path> chosen;
        if (model == nullptr) return chosen;
        for (const auto* view : findChildren<QAbstractItemView*>()) {
            if (!view->isVisible() || view->model() != model || view->selectionModel() == nullptr) continue;
            for (const QModelIndex& row : view->selectionModel()->selectedRows())
                chosen.emplace_back(model->filePath(row).toStdString());
            if (!chosen.empty()) break;
        }
        return chosen;
    }
};

} // namespace

QtModelDialogs::QtModelDialogs(QWidget* window)
    : window_(window) {}

void QtModelDialogs::openPanel(const FilePanelRequest& request,
                               std::function<void(std::vector<std::filesystem::path>)> onConfirm) {
    auto* dialog = new FilesAndFoldersDialog(window_, QString::fromStdString(request.title));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // GTK's and the portal's dialogs cannot take files and folders in one selection.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setLabelText(QFileDialog::Accept, PlainText::forButton(QString::fromStdString(request.prompt)));
    dialog->setOption(QFileDialog::ReadOnly, !request.canCreateFolders);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    const bool mixed = request.chooseFiles && request.chooseFolders;
    if (!request.chooseFiles) {
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
    } else {
        dialog->setFileMode(request.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    }
    if (mixed) {
        for (auto* view : dialog->findChildren<QAbstractItemView*>())
            view->setSelectionMode(request.multiple ? QAbstractItemView::ExtendedSelection
                                                    : QAbstractItemView::SingleSelection);
    }
    dialog->onConfirm = std::move(onConfirm);
    dialog->choosesFolders = request.chooseFolders;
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
