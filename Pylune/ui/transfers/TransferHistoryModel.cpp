/*
 * Turns the job list into display rows and keeps the list view in step with as few signals as
 * possible. When setJobs() sees a different id sequence, it resets the whole model. When the ids
 * match in order, it replaces only the rows that changed, emitting dataChanged for each and
 * rowsResized where the row's height may differ. TransferHistory listens to the reset and
 * rowsResized signals to resize itself.
 */
#include "ui/transfers/TransferHistoryModel.h"

#include "ui/style/PlainText.h"
#include "ui/transfers/TransferTexts.h"

#include <algorithm>

namespace pylune {
namespace {

// These are the fields that change a row's painted height: the wrapped status, the stop button
// (which narrows the text) and whether each link is present. The title is elided to one line, so
// it never changes the height.
bool sameHeight(const TransferHistoryModel::Row& a, const TransferHistoryModel::Row& b) {
    return a.status == b.status && a.active == b.active && a.recovery.has_value() == b.recovery.has_value() &&
           a.firstResult.has_value() == b.firstResult.has_value();
}

} // namespace

TransferHistoryModel::Row TransferHistoryModel::rowOf(const TransferJob& job,
                                                      const std::optional<UUID>& activeJobID) {
    Row row;
    row.id = job.id;
    row.title = PlainText::fromUTF8(job.title());
    row.status = job.message ? PlainText::fromUTF8(*job.message) : TransferTexts::stateLabel(job.state);
    row.state = job.state;
    row.upload = job.upload;
    // With no active id, no row is active.
    row.active = activeJobID && *activeJobID == job.id;
    row.recovery = job.recoveryURL;
    // Only the first result is kept; it is the item "Show in Folder" selects.
    if (!job.resultURLs.empty()) row.firstResult = job.resultURLs.front();
    return row;
}

void TransferHistoryModel::setJobs(const std::vector<TransferJob>& jobs,
                                   const std::optional<UUID>& activeJobID) {
    // The four-iterator std::equal is false whenever the lengths differ, so added or removed jobs
    // always take the reset path.
    const bool sameIds = std::equal(jobs.begin(), jobs.end(), rows_.begin(), rows_.end(),
                                    [](const TransferJob& job, const Row& row) { return job.id == row.id; });
    if (!sameIds) {
        beginResetModel();
        rows_.clear();
        rows_.reserve(jobs.size());
        for (const auto& job : jobs)
            rows_.push_back(rowOf(job, activeJobID));
        endResetModel();
        return;
    }
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        Row row = rowOf(jobs[i], activeJobID);
        // Unchanged rows emit nothing, so an update that changes only the running job touches one
        // row.
        if (row == rows_[i]) continue;
        const bool resized = !sameHeight(row, rows_[i]);
        rows_[i] = std::move(row);
        const int at = static_cast<int>(i);
        emit dataChanged(index(at), index(at));
        if (resized) emit rowsResized(at, at);
    }
}

const TransferHistoryModel::Row* TransferHistoryModel::rowAt(int row) const {
    // Out-of-range and negative rows give null instead of indexing past the vector.
    if (row < 0 || static_cast<std::size_t>(row) >= rows_.size()) return nullptr;
    return &rows_[static_cast<std::size_t>(row)];
}

int TransferHistoryModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant TransferHistoryModel::data(const QModelIndex& index, int role) const {
    const Row* row = rowAt(index.row());
    if (!row) return {};
    if (role == Qt::DisplayRole) return row->title;
    if (role == Qt::AccessibleDescriptionRole) return row->status;
    return {};
}

} // namespace pylune
