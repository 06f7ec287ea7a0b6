#pragma once

#include "model/TransferJob.h"
#include "ui/transfers/TransferHistoryDelegate.h"

#include <QWidget>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QListView;
class QStackedWidget;
class QToolButton;

namespace pylune {

class TransferHistoryModel;

// The content of the transfers popover: "Transfers" with "Clear Finished", then either the
// empty state or the list of every job (newest first), one painted row per job. It takes the
// model's values (jobs and the active job's id) and reports its actions through callbacks, each
// run after the click has returned and from a copy (an action may rebuild, hide or delete the
// history).
class TransferHistory : public QWidget {
    Q_OBJECT

public:
    struct Actions {
        std::function<void()> stop;
        std::function<void()> clearFinished;
        // "Show unfinished download": the staging folder to open.
        std::function<void(const std::filesystem::path&)> revealFolder;
        // "Show in Folder": the first published item to select.
        std::function<void(const std::filesystem::path&)> revealItem;
    };
    static constexpr int panelWidth = 380;
    static constexpr int maximumListHeight = 360;

    explicit TransferHistory(Actions actions, QWidget* parent = nullptr);

    void setJobs(const std::vector<TransferJob>& jobs, const std::optional<UUID>& activeJobID);

    // The jobs "Clear Finished" keeps: every one not completed, failed or stopped, in order.
    static std::vector<TransferJob> unfinished(const std::vector<TransferJob>& jobs);

    bool showsEmptyState() const;
    QToolButton* clearFinishedButton() const { return clear_; }
    QListView* list() const { return list_; }
    TransferHistoryModel* model() const { return model_; }
    TransferHistoryDelegate* delegate() const { return delegate_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void activate(int row, TransferHistoryDelegate::Target target);
    void later(std::function<void()> action);
    void updateHeight();

    Actions actions_;
    TransferHistoryModel* model_;
    TransferHistoryDelegate* delegate_;
    QToolButton* clear_;
    QStackedWidget* content_;
    QListView* list_;
};

} // namespace pylune
