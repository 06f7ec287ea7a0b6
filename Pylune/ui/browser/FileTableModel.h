#pragma once

#include "device/RemoteFile.h"
#include "ui/browser/FileSorting.h"

#include <QAbstractTableModel>
#include <QLocale>
#include <string>
#include <unordered_map>
#include <vector>

namespace pylune {

// The rows of the file table and the tiles of the icon grid: one listing in display order,
// rows identified by path. The model sorts itself on raw values (FileSorting), never on the
// display texts, and keeps persistent indexes (the views' selection) across a re-sort. A table
// over it sets its header's indicator to (0, ascending) before enabling sorting: a header starts
// out descending, and enabling sorting sorts by the indicator at once.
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

    explicit FileTableModel(QObject* parent = nullptr);

    // A new listing, shown in the current sort order. A listing with the same paths in the
    // same order only updates its cells (selection and scroll position stay).
    void setFiles(std::vector<RemoteFile> files);
    // Display order.
    const std::vector<RemoteFile>& files() const { return files_; }
    const RemoteFile* fileAt(int row) const;
    // -1 when no row has that path.
    int rowOf(const std::string& path) const;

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

signals:
    void sortOrderChanged();

private:
    struct Texts {
        QString name, date, size, kind, subtitle;
        bool dated = false;
    };
    void rebuildTexts();
    void rebuildRows();
    void resort();

    std::vector<RemoteFile> files_;
    std::vector<Texts> texts_;
    std::unordered_map<std::string, int> rows_;
    SortOrder order_;
};

} // namespace pylune
