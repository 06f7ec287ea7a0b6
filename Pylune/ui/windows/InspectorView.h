#pragma once

#include "device/RemoteFile.h"

#include <QLocale>
#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace pylune {

class AppModel;
class ElidedLabel;
class SymbolButton;
class TextBlock;

// The inspector column: a hint when nothing is selected, a count when several entries are, and
// for exactly one entry (of those in the listing on show) its icon, name, kind, size,
// modification time and location, with a Preview button for a file. It follows the selection,
// the listing and the storages at once and owns no state.
class InspectorView : public QWidget {
    Q_OBJECT

public:
    enum class State { empty, single, multiple };
    struct Detail {
        QString label;
        QString value;
        friend bool operator==(const Detail&, const Detail&) = default;
    };

    explicit InspectorView(AppModel& model, QWidget* parent = nullptr);

    // The rows of the details of `file`: Size, Modified (when its date reads), Location.
    static std::vector<Detail> details(const RemoteFile& file, const AppModel& model,
                                       const QLocale& locale = QLocale());
    // The abbreviated date and short time in `locale`: "Oct 5, 2026, 4:42 PM".
    static QString modifiedText(const Date& date, const QLocale& locale = QLocale());

    State state() const { return state_; }
    // The state's texts, as shown.
    QString hintText() const;
    QString countText() const;
    const std::optional<RemoteFile>& shownFile() const { return shown_; }
    TextBlock* nameText() const { return name_; }
    QString kindText() const;
    std::vector<Detail> shownDetails() const;
    // Absent (hidden) for folders.
    QPushButton* previewButton() const { return preview_; }
    SymbolButton* closeButton() const { return close_; }
    QScrollArea* detailsArea() const { return scroll_; }

private:
    void refresh();
    void showDetails(const RemoteFile& file);
    void refreshPreviewButton();

    AppModel& model_;
    State state_ = State::empty;
    std::optional<RemoteFile> shown_;
    SymbolButton* close_;
    QStackedWidget* pages_;
    QLabel* hint_;
    QLabel* count_;
    QScrollArea* scroll_;
    QLabel* icon_;
    TextBlock* name_;
    ElidedLabel* kind_;
    QVBoxLayout* rows_;
    std::vector<std::pair<QLabel*, TextBlock*>> rowWidgets_;
    QWidget* previewBox_;
    QPushButton* preview_;
};

} // namespace pylune
