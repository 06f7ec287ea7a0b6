#include "ui/browser/FileTableModel.h"

#include "device/ByteString.h"
#include "ui/style/Appearance.h"
#include "ui/style/FileIcon.h"
#include "ui/style/PlainText.h"

#include <QDateTime>
#include <QIcon>
#include <QRegularExpression>
#include <array>

namespace pylune {
namespace {

using Column = SortComparator::Column;
using Tone = Appearance::Tone;

constexpr std::array<const char*, FileTableModel::columns> headers{"Name", "Date Modified", "Size", "Kind"};
const QString absent = QStringLiteral("—");

// The locale's long date without its weekday and with the month abbreviated.
QString mediumDateFormat(const QLocale& locale) {
    QString format = locale.dateFormat(QLocale::LongFormat);
    static const QRegularExpression weekday(QStringLiteral("d{4}[,،]?\\s*|[,،]?\\s*d{4}"));
    format.remove(weekday);
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    return format.trimmed();
}

QString dayText(const Date& date, const QLocale& locale, const QString& format) {
    return locale.toString(QDateTime::fromSecsSinceEpoch(date.seconds, Qt::LocalTime).date(), format);
}

QIcon iconOf(const RemoteFile& file) {
    QIcon icon;
    for (const qreal ratio : {1.0, 2.0})
        icon.addPixmap(FileIcon::pixmap(file, 16, ratio));
    return icon;
}

} // namespace

FileTableModel::FileTableModel(QObject* parent)
    : QAbstractTableModel(parent)
    , order_(FileSorting::initialOrder()) {}

void FileTableModel::setFiles(std::vector<RemoteFile> files) {
    std::vector<RemoteFile> ordered = FileSorting::sorted(files, order_);
    const bool samePaths =
        std::equal(ordered.begin(), ordered.end(), files_.begin(), files_.end(),
                   [](const RemoteFile& a, const RemoteFile& b) { return a.path == b.path; });
    if (samePaths) {
        if (ordered == files_) return;
        files_ = std::move(ordered);
        rebuildTexts();
        if (!files_.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, columns - 1));
        return;
    }
    beginResetModel();
    files_ = std::move(ordered);
    rebuildTexts();
    rebuildRows();
    endResetModel();
}

const RemoteFile* FileTableModel::fileAt(int row) const {
    if (row < 0 || static_cast<std::size_t>(row) >= files_.size()) return nullptr;
    return &files_[static_cast<std::size_t>(row)];
}

int FileTableModel::rowOf(const std::string& path) const {
    const auto found = rows_.find(path);
    return found == rows_.end() ? -1 : found->second;
}

void FileTableModel::setSortOrder(SortOrder order) {
    if (order == order_) return;
    order_ = std::move(order);
    resort();
    emit sortOrderChanged();
}

void FileTableModel::sort(int column, Qt::SortOrder order) {
    if (column < 0 || column >= columns) return;
    setSortOrder(FileSorting::sortedBy(order_, static_cast<Column>(column), order == Qt::AscendingOrder));
}

void FileTableModel::resort() {
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<std::string> paths;
    paths.reserve(static_cast<std::size_t>(before.size()));
    for (const auto& i : before)
        paths.push_back(files_[static_cast<std::size_t>(i.row())].path);

    std::vector<std::size_t> permutation = FileSorting::permutation(files_, order_);
    std::vector<RemoteFile> files;
    std::vector<Texts> texts;
    files.reserve(files_.size());
    texts.reserve(texts_.size());
    for (const auto i : permutation) {
        files.push_back(std::move(files_[i]));
        texts.push_back(std::move(texts_[i]));
    }
    files_ = std::move(files);
    texts_ = std::move(texts);
    rebuildRows();

    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype i = 0; i < before.size(); ++i)
        after.push_back(index(rowOf(paths[static_cast<std::size_t>(i)]), before[i].column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void FileTableModel::rebuildTexts() {
    const QLocale locale;
    // The format is the locale's, read once for the whole listing.
    const QString format = mediumDateFormat(locale);
    texts_.clear();
    texts_.reserve(files_.size());
    for (const auto& file : files_) {
        Texts t;
        t.name = PlainText::fromUTF8(file.name);
        const auto modified = file.modified();
        t.date = modified ? dayText(*modified, locale, format) : absent;
        t.dated = t.date != absent;
        t.size = sizeText(file);
        t.kind = PlainText::fromUTF8(file.kind());
        t.subtitle = file.isFolder ? QStringLiteral("Folder") : t.size;
        texts_.push_back(std::move(t));
    }
}

void FileTableModel::rebuildRows() {
    rows_.clear();
    rows_.reserve(files_.size());
    for (std::size_t i = 0; i < files_.size(); ++i)
        rows_.emplace(files_[i].path, static_cast<int>(i));
}

QString FileTableModel::dateText(const Date& date, const QLocale& locale) {
    return dayText(date, locale, mediumDateFormat(locale));
}

QString FileTableModel::dateText(const RemoteFile& file, const QLocale& locale) {
    const auto modified = file.modified();
    return modified ? dateText(*modified, locale) : absent;
}

QString FileTableModel::sizeText(const RemoteFile& file) {
    return file.isFolder ? absent : PlainText::fromUTF8(byteString(file.size));
}

int FileTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(files_.size());
}

int FileTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : columns;
}

QVariant FileTableModel::data(const QModelIndex& index, int role) const {
    const RemoteFile* file = fileAt(index.row());
    if (!file || index.column() < 0 || index.column() >= columns) return {};
    const Texts& t = texts_[static_cast<std::size_t>(index.row())];
    const auto column = static_cast<Column>(index.column());
    switch (role) {
    case Qt::DisplayRole:
        switch (column) {
        case Column::name:
            return t.name;
        case Column::dateModified:
            return t.date;
        case Column::size:
            return t.size;
        case Column::kind:
            return t.kind;
        }
        return {};
    case Qt::DecorationRole:
        if (column == Column::name) return iconOf(*file);
        return {};
    case Qt::ToolTipRole:
        if (column == Column::name) return PlainText::toolTip(t.name);
        return {};
    case Qt::AccessibleDescriptionRole:
        // A tile is read as its name and then "Folder" or the size, as it shows them.
        if (column == Column::name) return t.subtitle;
        return {};
    case Qt::TextAlignmentRole:
        if (column == Column::size) return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    case PathRole:
        return PlainText::fromUTF8(file->path);
    case IsFolderRole:
        return file->isFolder;
    case SubtitleRole:
        return t.subtitle;
    case ToneRole:
        if (column == Column::name) return static_cast<int>(Tone::primary);
        if (column == Column::dateModified && !t.dated) return static_cast<int>(Tone::tertiary);
        return static_cast<int>(Tone::secondary);
    default:
        return {};
    }
}

QVariant FileTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= columns) return {};
    if (role == Qt::DisplayRole) return QString::fromLatin1(headers[static_cast<std::size_t>(section)]);
    // A first click on a header sorts ascending.
    if (role == Qt::InitialSortOrderRole) return static_cast<int>(Qt::AscendingOrder);
    if (role == Qt::TextAlignmentRole && static_cast<Column>(section) == Column::size)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

Qt::ItemFlags FileTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

} // namespace pylune
