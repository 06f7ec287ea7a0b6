#pragma once

#include "model/TransferJob.h"

#include <QAbstractListModel>
#include <filesystem>
#include <optional>
#include <vector>

namespace pylune {

// The rows of the transfer history: what each job shows, in the model's order (newest first).
// A new job list with the same ids in the same order changes only the rows whose shown texts
// changed, so a progress event of the running job costs no rebuild.
class TransferHistoryModel : public QAbstractListModel {
    Q_OBJECT

public:
    struct Row {
        UUID id;
        QString title;
        // The job's message when it has one, else its state label.
        QString status;
        TransferJob::State state = TransferJob::State::queued;
        bool upload = false;
        bool active = false;
        std::optional<std::filesystem::path> recovery;
        std::optional<std::filesystem::path> firstResult;

        friend bool operator==(const Row&, const Row&) = default;
    };

    using QAbstractListModel::QAbstractListModel;

    void setJobs(const std::vector<TransferJob>& jobs, const std::optional<UUID>& activeJobID);
    const Row* rowAt(int row) const;
    const std::vector<Row>& rows() const { return rows_; }

    static Row rowOf(const TransferJob& job, const std::optional<UUID>& activeJobID);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

signals:
    // Rows whose height may have changed (a message, a link appeared or went).
    void rowsResized(int first, int last);

private:
    std::vector<Row> rows_;
};

} // namespace pylune
