#pragma once

#include "bridge/concurrency/CancellableTask.h"
#include "device/RemoteFile.h"
#include "model/VisibleFiles.h"
#include "ui/browser/FileSorting.h"

#include <QAbstractTableModel>
#include <QLocale>
#include <QPointer>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pylune {

// The rows of the file table and the tiles of the icon grid: the model's visible entries in
// display order, rows identified by path. How it keeps a folder of a hundred thousand entries
// off the main thread's back:
// - It shares the model's listing and holds only indexes into it: the listing in the sort
//   order (all its entries, folders first), and the rows, the visible ones among them. A new
//   search or hidden-file choice only filters the order it has; a new listing or sort order
//   puts the listing in order again.
// - Putting a listing of `backgroundOrdering` entries or more in order happens in the
//   background: the rows stay as they are until it is done (isOrdering() meanwhile), and an
//   order worked out for a listing or sort order that has been replaced since is dropped.
// - Display texts are made for the rows a view asks for, when it asks, and kept for a while.
// It sorts on raw values (FileSorting), never on the display texts, and keeps persistent
// indexes (the views' selection) across a re-sort. A table over it sets its header's indicator
// to (0, ascending) before enabling sorting: a header starts out descending, and enabling
// sorting sorts by the indicator at once.
class FileTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Role {
        PathRole = Qt::UserRole + 1, // QString: RemoteFile::path
        IsFolderRole,                // bool
        ToneRole,                    // int: the Appearance::Tone a cell's text is drawn in
        SubtitleRole,                // QString: "Folder", or the size text of a file (the grid)
    };
    static constexpr int columns = 4;
    // Sorting this many entries takes the main thread about a frame's time.
    static constexpr std::size_t backgroundOrdering = 5'000;

    explicit FileTableModel(QObject* parent = nullptr);
    ~FileTableModel() override;

    // The entries to show, in the current sort order. Rows with the same paths in the same
    // order only update their cells (selection and scroll position stay).
    void setFiles(VisibleFiles files);
    // Every one of `files`.
    void setFiles(std::vector<RemoteFile> files);
    // The rows wait for an order being worked out in the background.
    bool isOrdering() const { return ordering_.has_value(); }
    // Where the background takes over (tests make it small).
    void setBackgroundOrdering(std::size_t entries) { backgroundOrdering_ = entries; }

    // Display order, each row built as a record.
    std::vector<RemoteFile> files() const;
    std::optional<RemoteFile> fileAt(int row) const;
    std::optional<std::string> pathAt(int row) const;
    // -1 when no row has that path.
    int rowOf(std::string_view path) const;

    const SortOrder& sortOrder() const { return order_; }
    void setSortOrder(SortOrder order);

    // "Oct 5, 2026" in the en_US locale: abbreviated month, day and year in `locale`'s order.
    static QString dateText(const Date& date, const QLocale& locale = QLocale());
    // The date column's text: "—" when the date text is empty or cannot be read.
    static QString dateText(const RemoteFile& file, const QLocale& locale = QLocale());
    // "—" for folders, the byte text for files.
    static QString sizeText(const RemoteFile& file);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    // What typing a name's first letters asks for (the next row whose name starts with them,
    // ignoring case) compares the names' bytes where they are ASCII, without a text per row;
    // every other search is the base class's.
    QModelIndexList match(const QModelIndex& start, int role, const QVariant& value, int hits = 1,
                          Qt::MatchFlags flags = Qt::MatchFlags(Qt::MatchStartsWith |
                                                                Qt::MatchWrap)) const override;

signals:
    void sortOrderChanged();
    // The rows have taken an order that was worked out in the background.
    void rowsOrdered();

private:
    struct Texts {
        QString date, size, kind, subtitle;
        bool dated = false;
    };
    // A listing's entries in one sort order.
    struct Ordering {
        std::shared_ptr<const RemoteListing> listing;
        SortOrder order;
        std::shared_ptr<const std::vector<std::uint32_t>> entries;
    };

    // Shows the wanted files in the wanted order, once that order is known.
    void arrange();
    void orderInBackground();
    static QCoro::Task<void> order(QPointer<QObject> guard, FileTableModel* model, Ordering wanted);
    void ordered(Ordering done);
    void show(const Ordering& ordering);
    // The rows of the listing on show put in another order: a layout change that keeps the
    // persistent indexes on their entries.
    void reorder(std::vector<std::uint32_t> rows);
    // New rows, of the wanted files: a reset, unless only their cells have changed.
    void replace(std::vector<std::uint32_t> rows);
    void indexRows();
    const Texts& textsOf(std::size_t row) const;

    // What was asked for.
    VisibleFiles wanted_;
    SortOrder order_;
    std::optional<Ordering> ordered_;  // the last order worked out
    std::optional<Ordering> ordering_; // the one under way in the background (no entries yet)
    std::size_t backgroundOrdering_ = backgroundOrdering;
    CancellableTask orderingTask_;

    // What is on show: the files last shown, and in which rows.
    VisibleFiles shown_;
    std::vector<std::uint32_t> rows_;      // row → listing entry
    std::vector<std::int32_t> rowOfEntry_; // listing entry → row, -1 for none

    QLocale locale_;
    QString dateFormat_;
    // The texts of the rows lately asked for, by row; dropped with the rows.
    mutable std::unordered_map<std::size_t, Texts> texts_;
};

} // namespace pylune
