/*
 * Turns a shared listing and a set of visible entry indexes into table rows in sort order.
 * setFiles and setSortOrder only record what is wanted and call arrange, which reuses the last
 * worked-out order, sorts at once for a small listing, or starts a background sort whose result
 * ordered() accepts only while it is still wanted. show keeps the order's entries that are
 * visible, then either reorders the existing rows as a layout change or replaces them with a reset
 * or a dataChanged. indexRows rebuilds the entry-to-row map and empties the text cache, which data
 * refills row by row through textsOf.
 */
#include "ui/browser/FileTableModel.h"

#include "bridge/concurrency/Background.h"
#include "device/ByteString.h"
#include "text/Unicode.h"
#include "ui/style/Appearance.h"
#include "ui/style/FileIcon.h"
#include "ui/style/PlainText.h"

#include <QDateTime>
#include <QIcon>
#include <QPointer>
#include <QRegularExpression>
#include <algorithm>
#include <array>

namespace pylune {
namespace {

using Column = SortComparator::Column;
using Tone = Appearance::Tone;

// Indexed by the Column value, so this order must match the enum's.
constexpr std::array<const char*, FileTableModel::columns> headers{"Name", "Date Modified", "Size", "Kind"};
// textsOf compares a date text with this to decide whether a row is dated.
const QString absent = QStringLiteral("—");

// The locale's long date without its weekday and with the month abbreviated.
QString mediumDateFormat(const QLocale& locale) {
    QString format = locale.dateFormat(QLocale::LongFormat);
    // Takes out the four-letter weekday token with the comma (Latin or Arabic) and spaces on
    // either side of it; a format such as "dddd, MMMM d, yyyy" becomes "MMMM d, yyyy" and then
    // "MMM d, yyyy".
    static const QRegularExpression weekday(QStringLiteral("d{4}[,،]?\\s*|[,،]?\\s*d{4}"));
    format.remove(weekday);
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    return format.trimmed();
}

QString dayText(const Date& date, const QLocale& locale, const QString& format) {
    // The seconds are read as Unix time and shown as the calendar day in local time.
    return locale.toString(QDateTime::fromSecsSinceEpoch(date.seconds, Qt::LocalTime).date(), format);
}

QIcon iconOf(const RemoteFile& file) {
    QIcon icon;
    // Pixmaps at ratios 1 and 2 let the icon pick the sharper one on a high-density screen.
    for (const qreal ratio : {1.0, 2.0})
        icon.addPixmap(FileIcon::pixmap(file, 16, ratio));
    return icon;
}

} // namespace

FileTableModel::FileTableModel(QObject* parent)
    : QAbstractTableModel(parent)
    , order_(FileSorting::initialOrder())
    , dateFormat_(mediumDateFormat(locale_)) {}

FileTableModel::~FileTableModel() {
    // The guard in order() also stops a result that arrives after destruction from reaching this
    // object.
    orderingTask_.cancel();
}

void FileTableModel::setFiles(VisibleFiles files) {
    wanted_ = std::move(files);
    arrange();
}

void FileTableModel::setFiles(std::vector<RemoteFile> files) {
    // Each call makes a new listing, so its order is always worked out again and replace compares
    // rows by path.
    setFiles(VisibleFiles::all(std::make_shared<const RemoteListing>(files)));
}

std::vector<RemoteFile> FileTableModel::files() const {
    std::vector<RemoteFile> shown;
    shown.reserve(rows_.size());
    // rows_ holds indexes into the shown listing, not into the wanted one.
    for (const auto entry : rows_)
        shown.push_back((*shown_.listing())[entry]);
    return shown;
}

std::optional<RemoteFile> FileTableModel::fileAt(int row) const {
    if (row < 0 || static_cast<std::size_t>(row) >= rows_.size()) return std::nullopt;
    return (*shown_.listing())[rows_[static_cast<std::size_t>(row)]];
}

std::optional<std::string> FileTableModel::pathAt(int row) const {
    if (row < 0 || static_cast<std::size_t>(row) >= rows_.size()) return std::nullopt;
    return shown_.listing()->path(rows_[static_cast<std::size_t>(row)]);
}

int FileTableModel::rowOf(std::string_view path) const {
    const auto entry = shown_.listing()->find(path);
    // A path that is in the listing but filtered out maps to -1, as does an unknown path.
    return entry ? rowOfEntry_[*entry] : -1;
}

void FileTableModel::setSortOrder(SortOrder order) {
    // An unchanged order neither re-sorts nor emits sortOrderChanged.
    if (order == order_) return;
    order_ = std::move(order);
    arrange();
    emit sortOrderChanged();
}

void FileTableModel::sort(int column, Qt::SortOrder order) {
    if (column < 0 || column >= columns) return;
    // The clicked column becomes the first comparator; the earlier ones stay behind it as
    // tie-breakers.
    setSortOrder(FileSorting::sortedBy(order_, static_cast<Column>(column), order == Qt::AscendingOrder));
}

void FileTableModel::arrange() {
    const auto& listing = wanted_.listing();
    // Listings are compared by pointer, so a new listing with the same content still counts as
    // different.
    const auto isWanted = [&](const Ordering& candidate) {
        return candidate.listing == listing && candidate.order == order_;
    };
    // A new filter over the same listing and order lands here and only filters again; resetting
    // ordering_ makes ordered() drop any background result still under way.
    if (ordered_ && isWanted(*ordered_)) {
        ordering_.reset();
        show(*ordered_);
        return;
    }
    // The comparison is strict: with the default 5,000, a listing of 4,999 entries is sorted here
    // and one of 5,000 in the background.
    if (listing->size() < backgroundOrdering_) {
        ordering_.reset();
        ordered_ = Ordering{
            listing, order_,
            std::make_shared<const std::vector<std::uint32_t>>(FileSorting::permutation(*listing, order_))};
        show(*ordered_);
        return;
    }
    // The same request is already running, so it is not restarted and the rows stay as they are.
    if (ordering_ && isWanted(*ordering_)) return;
    // Entries stay null until the background work fills them in.
    ordering_ = Ordering{listing, order_, nullptr};
    orderInBackground();
}

void FileTableModel::orderInBackground() {
    orderingTask_.cancel();
    orderingTask_ = CancellableTask::start(
        [guard = QPointer<QObject>(this), this, wanted = *ordering_] { return order(guard, this, wanted); });
}

// Static, so nothing reaches the model after the await until guard shows it still exists.
QCoro::Task<void> FileTableModel::order(QPointer<QObject> guard, FileTableModel* model, Ordering wanted) {
    // The work holds the listing, so it stays whole whatever is shown meanwhile.
    auto work = [listing = wanted.listing, order = wanted.order](const CancellationToken&) {
        // The work does not look at the cancellation token; cancelling only keeps its result from
        // being delivered.
        return std::make_shared<const std::vector<std::uint32_t>>(FileSorting::permutation(*listing, order));
    };
    wanted.entries = co_await runInBackground(std::move(work));
    if (guard.isNull()) co_return;
    model->ordered(std::move(wanted));
}

void FileTableModel::ordered(Ordering done) {
    // What comes back for a listing or an order that is no longer wanted is dropped.
    if (!ordering_ || ordering_->listing != done.listing || ordering_->order != done.order) return;
    ordered_ = std::move(done);
    ordering_.reset();
    // Calling arrange instead of show applies whatever filter is wanted now, which may have
    // changed while the sort ran.
    arrange();
    emit rowsOrdered();
}

void FileTableModel::show(const Ordering& ordering) {
    const RemoteListing& listing = *ordering.listing;
    const auto& wantedIndexes = wanted_.indexes();
    std::vector<std::uint32_t> rows;
    // When as many indexes are visible as the listing has entries, the whole order is copied.
    // Otherwise a mask keeps the visible entries in sort order: order [3,0,4,1,2] with visible
    // {0,2,3} gives rows [3,0,2].
    if (wantedIndexes.size() == listing.size()) {
        rows = *ordering.entries;
    } else {
        std::vector<bool> shown(listing.size(), false);
        for (const auto entry : wantedIndexes)
            shown[entry] = true;
        rows.reserve(wantedIndexes.size());
        for (const auto entry : *ordering.entries)
            if (shown[entry]) rows.push_back(entry);
    }
    // Same listing and same visible indexes means only the order can differ; the pointer test
    // skips the element-by-element comparison when both share one index list.
    const bool sameEntries = ordering.listing == shown_.listing() &&
                             (&wantedIndexes == &shown_.indexes() || wantedIndexes == shown_.indexes());
    if (sameEntries) {
        // shown_ is still updated so that it shares the wanted index list.
        shown_ = wanted_;
        if (rows != rows_) reorder(std::move(rows));
        return;
    }
    replace(std::move(rows));
}

void FileTableModel::reorder(std::vector<std::uint32_t> rows) {
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // The persistent indexes are read after layoutAboutToBeChanged, and the entry under each one
    // is noted before rows_ changes.
    const QModelIndexList before = persistentIndexList();
    std::vector<std::uint32_t> entries;
    entries.reserve(static_cast<std::size_t>(before.size()));
    for (const auto& i : before)
        entries.push_back(rows_[static_cast<std::size_t>(i.row())]);
    rows_ = std::move(rows);
    indexRows();
    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype i = 0; i < before.size(); ++i)
        after.push_back(index(rowOfEntry_[entries[static_cast<std::size_t>(i)]], before[i].column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void FileTableModel::replace(std::vector<std::uint32_t> rows) {
    const RemoteListing& next = *wanted_.listing();
    const RemoteListing& now = *shown_.listing();
    const bool sameListing = &next == &now;
    // Within one listing an equal index means the same path; across listings the paths are
    // compared.
    const bool samePaths = rows.size() == rows_.size() &&
                           std::equal(rows.begin(), rows.end(), rows_.begin(), [&](auto a, auto b) {
                               return sameListing ? a == b : RemoteListing::samePath(next, a, now, b);
                           });
    const bool sameCells =
        samePaths && std::equal(rows.begin(), rows.end(), rows_.begin(), [&](auto a, auto b) {
            return next.fileSize(a) == now.fileSize(b) && next.isFolder(a) == now.isFolder(b) &&
                   next.objectId(a) == now.objectId(b) && next.name(a) == now.name(b) &&
                   next.dateAdded(a) == now.dateAdded(b) && next.parentPath(a) == now.parentPath(b);
        });
    if (samePaths) {
        // The same rows: the locale is read again only with new cells to show.
        shown_ = wanted_;
        rows_ = std::move(rows);
        indexRows();
        // indexRows has already emptied the text cache, so any changed cells are rebuilt when
        // asked for.
        if (sameCells) return;
        locale_ = QLocale();
        dateFormat_ = mediumDateFormat(locale_);
        // One dataChanged covers every cell, and the locale is read again first, so changed locale
        // settings show up too.
        if (!rows_.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, columns - 1));
        return;
    }
    // Different rows: a full reset, which drops the persistent indexes and the views' selection.
    beginResetModel();
    shown_ = wanted_;
    rows_ = std::move(rows);
    indexRows();
    locale_ = QLocale();
    dateFormat_ = mediumDateFormat(locale_);
    endResetModel();
}

void FileTableModel::indexRows() {
    texts_.clear();
    // Sized to the whole listing, so an entry that is not shown reads as -1.
    rowOfEntry_.assign(shown_.listing()->size(), -1);
    for (std::size_t row = 0; row < rows_.size(); ++row)
        rowOfEntry_[rows_[row]] = static_cast<std::int32_t>(row);
}

const FileTableModel::Texts& FileTableModel::textsOf(std::size_t row) const {
    // The cache is keyed by row, which is why indexRows clears it whenever rows_ changes.
    if (const auto found = texts_.find(row); found != texts_.end()) return found->second;
    // A screenful of rows, a few times over: scrolling back finds them again, and a long
    // listing scrolled from end to end keeps no more than this.
    if (texts_.size() >= 512) texts_.clear();
    const RemoteFile file = (*shown_.listing())[rows_[row]];
    Texts t;
    const auto modified = file.modified();
    t.date = modified ? dayText(*modified, locale_, dateFormat_) : absent;
    // Also false when a date exists but formats to the placeholder text.
    t.dated = t.date != absent;
    t.size = sizeText(file);
    t.kind = PlainText::fromUTF8(file.kind());
    t.subtitle = file.isFolder ? QStringLiteral("Folder") : t.size;
    return texts_.emplace(row, std::move(t)).first->second;
}

QString FileTableModel::dateText(const Date& date, const QLocale& locale) {
    // Works out the format on each call, unlike the model, which keeps dateFormat_ until the rows
    // are replaced.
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
    // A flat table: no row has children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int FileTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : columns;
}

QVariant FileTableModel::data(const QModelIndex& index, int role) const {
    // Indexes are checked against the current rows, so an index older than a reset yields an empty
    // value.
    const int row = index.row();
    if (row < 0 || static_cast<std::size_t>(row) >= rows_.size() || index.column() < 0 ||
        index.column() >= columns)
        return {};
    const std::size_t entry = rows_[static_cast<std::size_t>(row)];
    const auto column = static_cast<Column>(index.column());
    switch (role) {
    case Qt::DisplayRole:
        switch (column) {
        case Column::name:
            // Typing a name's first letters reads the name of every row: the name alone, then.
            return PlainText::fromUTF8(shown_.listing()->name(entry));
        case Column::dateModified:
            return textsOf(static_cast<std::size_t>(row)).date;
        case Column::size:
            return textsOf(static_cast<std::size_t>(row)).size;
        case Column::kind:
            return textsOf(static_cast<std::size_t>(row)).kind;
        }
        return {};
    case Qt::DecorationRole:
        if (column == Column::name) return iconOf((*shown_.listing())[entry]);
        return {};
    case Qt::ToolTipRole:
        if (column == Column::name)
            return PlainText::toolTip(PlainText::fromUTF8(shown_.listing()->name(entry)));
        return {};
    case Qt::AccessibleDescriptionRole:
        // A tile is read as its name and then "Folder" or the size, as it shows them.
        if (column == Column::name) return textsOf(static_cast<std::size_t>(row)).subtitle;
        return {};
    case Qt::TextAlignmentRole:
        // Sizes are right-aligned so their digits line up; every other column is left-aligned.
        if (column == Column::size) return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    case PathRole:
        return PlainText::fromUTF8(shown_.listing()->path(entry));
    case IsFolderRole:
        return shown_.listing()->isFolder(entry);
    case SubtitleRole:
        return textsOf(static_cast<std::size_t>(row)).subtitle;
    case ToneRole:
        if (column == Column::name) return static_cast<int>(Tone::primary);
        // Only an undated modified cell gets the tertiary tone; name cells are primary, and
        // everything else is secondary.
        if (column == Column::dateModified && !textsOf(static_cast<std::size_t>(row)).dated)
            return static_cast<int>(Tone::tertiary);
        return static_cast<int>(Tone::secondary);
    default:
        return {};
    }
}

QModelIndexList FileTableModel::match(const QModelIndex& start, int role, const QVariant& value, int hits,
                                      Qt::MatchFlags flags) const {
    const QString text = value.toString();
    // The fast path needs an ASCII query so that lowering it byte by byte matches a
    // case-insensitive comparison.
    const bool ascii = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
    // Only the search that typing a name's first letters makes takes the fast path: display role,
    // column 0, top level, one hit, starts-with with an optional wrap, and a non-empty ASCII
    // string.
    if (role != Qt::DisplayRole || start.column() != 0 || start.parent().isValid() || hits != 1 ||
        (flags & ~Qt::MatchWrap) != Qt::MatchStartsWith || value.userType() != QMetaType::QString || !ascii ||
        text.isEmpty())
        return QAbstractTableModel::match(start, role, value, hits, flags);
    const std::string wanted = text.toLower().toStdString();
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    const auto startsWith = [&](std::string_view name) {
        // A name shorter than the query gives a shorter head, which then fails the size test.
        const std::string_view head = name.substr(0, wanted.size());
        // Past ASCII a letter may fold to an ASCII one (the Kelvin sign to k): the text decides.
        if (!text::isASCII(head)) return PlainText::fromUTF8(name).startsWith(text, Qt::CaseInsensitive);
        return head.size() == wanted.size() && std::equal(head.begin(), head.end(), wanted.begin(),
                                                          [&](char a, char b) { return lower(a) == b; });
    };
    const int rows = rowCount();
    // With 10 rows and start 7, a wrapping search tries rows 7, 8, 9, then 0 to 6; without wrap it
    // tries only 7 to 9. With no rows the count is 0, so the modulo never runs.
    const int first = std::clamp(start.row(), 0, rows);
    const int count = flags.testFlag(Qt::MatchWrap) ? rows : rows - first;
    for (int step = 0; step < count; ++step) {
        const int row = (first + step) % rows;
        if (startsWith(shown_.listing()->name(rows_[static_cast<std::size_t>(row)]))) return {index(row, 0)};
    }
    return {};
}

QVariant FileTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Only horizontal headers have data.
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
    // Rows can be selected but not edited or dragged.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

} // namespace pylune
