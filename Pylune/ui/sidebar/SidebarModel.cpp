/*
 * Builds the sidebar's rows from the app model and serves them to the list through Qt item roles.
 * rows() makes a fresh list each time: the device header, Locations with one row per storage or a
 * placeholder, and Favorites for known root folders while connected. Transfers, carrying the job
 * count, always comes last. Tags tie rows to navigation: storageTag writes "<storage>|<path>" and
 * destination reads it back. setRows compares the new list with the old to choose between a data
 * change and a full reset.
 */
#include "ui/sidebar/SidebarModel.h"

#include "model/AppModel.h"
#include "ui/style/PlainText.h"

#include <algorithm>
#include <charconv>

namespace pylune {

// A function-local static, built once on first call and kept for the program's life.
const std::vector<SidebarModel::Favorite>& SidebarModel::favorites() {
    // "Downloads" opens the folder phones name in the singular.
    static const std::vector<Favorite> table{
        {"Camera", "/DCIM", "camera"},
        {"Pictures", "/Pictures", "photo.on.rectangle"},
        {"Downloads", "/Download", "arrow.down.circle"},
        {"Music", "/Music", "music.note"},
        {"Documents", "/Documents", "doc.text"},
    };
    return table;
}

namespace {

// Fills a Row in field order with defaults, so header and placeholder rows need only a kind and a
// title and carry an empty tag.
SidebarModel::Row row(SidebarModel::Kind kind, QString title, QString tag = {}, std::string symbol = {},
                      QString detail = {}, bool connected = false) {
    return {kind, std::move(title), std::move(tag), std::move(symbol), std::move(detail), connected};
}

} // namespace

SidebarModel::SidebarModel(QObject* parent)
    : QAbstractListModel(parent) {}

QString SidebarModel::statusText(const AppModel& model, bool screenshotWording) {
    // Demo mode takes precedence over the connection state, and screenshot wording words it as a
    // real transfer.
    if (model.isDemo())
        return screenshotWording ? QStringLiteral("USB file transfer") : QStringLiteral("Demo device");
    return model.isConnected() ? QStringLiteral("Connected via USB") : QStringLiteral("Not connected");
}

QString SidebarModel::storageTag(std::uint32_t storage, const std::string& path) {
    // Storage 2 and path "/DCIM" give "2|/DCIM".
    return QString::number(storage) + '|' + PlainText::fromUTF8(path);
}

std::optional<SidebarModel::Destination> SidebarModel::destination(const QString& tag) {
    const std::string text = tag.toStdString();
    std::vector<std::string> pieces;
    // Only the first bar splits, so a path holding a bar stays whole in the second piece.
    const auto bar = text.find('|');
    // Empty pieces are dropped, so a tag with no bar, or nothing on one side of it, has fewer than
    // two pieces and is rejected.
    for (auto piece : {text.substr(0, bar), bar == std::string::npos ? std::string() : text.substr(bar + 1)})
        if (!piece.empty()) pieces.push_back(std::move(piece));
    if (pieces.size() != 2) return std::nullopt;
    const std::string& number = pieces[0];
    // Every character must be a digit, and from_chars must consume all of them within 32 bits.
    // "12|/a" gives storage 12 and path "/a"; "4294967296|/a" fails as out of range.
    if (!std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint32_t storage = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), storage);
    if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
    return Destination{storage, pieces[1]};
}

std::vector<SidebarModel::Row> SidebarModel::rows(const AppModel& model, bool screenshotWording) {
    // Read once and used both for the device row and for whether favourites are offered.
    const bool connected = model.isConnected();
    std::vector<Row> rows;
    rows.push_back(row(Kind::device,
                       PlainText::fromUTF8(model.device() ? model.device()->name() : "Android device"), {},
                       "iphone.gen3", statusText(model, screenshotWording), connected));

    rows.push_back(row(Kind::section, QStringLiteral("Locations")));
    // The placeholder keeps Locations from being empty; its empty tag makes it unselectable.
    if (model.storages().empty())
        rows.push_back(row(Kind::placeholder, QStringLiteral("Internal storage"), {}, "internaldrive"));
    for (const auto& storage : model.storages())
        rows.push_back(row(Kind::storage, PlainText::fromUTF8(storage.name()), storageTag(storage.Sid, "/"),
                           "internaldrive"));

    if (connected) {
        std::vector<Row> shortcuts;
        // Favourites point into the storage on show, and only folders present in rootFolders get a
        // row, in the table's order.
        for (const auto& favorite : favorites())
            if (model.rootFolders().contains(favorite.path))
                shortcuts.push_back(row(Kind::favorite, QString::fromUtf8(favorite.title),
                                        storageTag(*model.storageID(), favorite.path), favorite.symbol));
        // The section's header is left out with its last row.
        if (!shortcuts.empty()) {
            rows.push_back(row(Kind::section, QStringLiteral("Favorites")));
            rows.insert(rows.end(), shortcuts.begin(), shortcuts.end());
        }
    }

    // With no jobs the detail is empty, so the delegate draws no count.
    const auto jobs = model.jobs().size();
    rows.push_back(row(Kind::transfers, QStringLiteral("Transfers"), QString::fromLatin1(transfersTag),
                       "arrow.up.arrow.down", jobs == 0 ? QString() : QString::number(jobs)));
    return rows;
}

void SidebarModel::setRows(std::vector<Row> rows) {
    // Identical rows change nothing, so the frequent job updates that leave the rows alike cause
    // no repaint.
    if (rows == rows_) return;
    // Same shape means equal length with the same kind and tag at each position. Indexes and the
    // selection then stay valid, and one dataChanged over all rows suffices, as when a count goes
    // from 2 to 3. Any other change resets the model, which drops the view's selection.
    const bool sameShape =
        std::equal(rows.begin(), rows.end(), rows_.begin(), rows_.end(),
                   [](const Row& a, const Row& b) { return a.kind == b.kind && a.tag == b.tag; });
    if (sameShape) {
        rows_ = std::move(rows);
        emit dataChanged(index(0), index(rowCount() - 1));
        return;
    }
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

int SidebarModel::rowOf(const QString& tag) const {
    // Empty tags never match, since headers and the placeholder all carry them.
    if (tag.isEmpty()) return -1;
    const auto found =
        std::find_if(rows_.begin(), rows_.end(), [&](const Row& row) { return row.tag == tag; });
    // The first row with the tag wins.
    return found == rows_.end() ? -1 : static_cast<int>(found - rows_.begin());
}

int SidebarModel::rowCount(const QModelIndex& parent) const {
    // A flat list: only the invisible root has children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant SidebarModel::data(const QModelIndex& index, int role) const {
    // Rows out of range give an empty QVariant rather than reading past rows_.
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const Row& row = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    // Accessibility reads the same title as the display.
    case Qt::AccessibleTextRole:
        return row.title;
    case KindRole:
        return static_cast<int>(row.kind);
    case TagRole:
        return row.tag;
    case SymbolRole:
        return QString::fromStdString(row.symbol);
    case DetailRole:
        return row.detail;
    case ConnectedRole:
        return row.connected;
    default:
        return {};
    }
}

Qt::ItemFlags SidebarModel::flags(const QModelIndex& index) const {
    if (!index.isValid() || index.row() >= rowCount()) return Qt::NoItemFlags;
    // Headers and the placeholder take no part in selection or keyboard movement.
    if (rows_[static_cast<std::size_t>(index.row())].tag.isEmpty()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

} // namespace pylune
