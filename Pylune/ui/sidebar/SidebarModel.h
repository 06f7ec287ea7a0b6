#pragma once

#include <QAbstractListModel>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pylune {

class AppModel;

// The rows of the sidebar, built from the model's values: the device header, "Locations" with
// one row per storage (or an untagged placeholder), "Favorites" for the well-known root folders
// that exist, and the Transfers row. A row the user can choose carries a tag that says what
// choosing it does ("<Sid>|<path>" or "transfers"); headers and the placeholder carry none and
// cannot be selected.
class SidebarModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum class Kind { device, section, placeholder, storage, favorite, transfers };
    struct Row {
        Kind kind = Kind::section;
        QString title;      // device name, section title or label
        QString tag;        // empty: not selectable
        std::string symbol; // empty: none
        QString detail;     // device: the status text; Transfers: the number of jobs
        bool connected = false;

        friend bool operator==(const Row&, const Row&) = default;
    };
    enum Role {
        KindRole = Qt::UserRole + 1, // int: Kind
        TagRole,                     // QString
        SymbolRole,                  // QString
        DetailRole,                  // QString
        ConnectedRole,               // bool
    };
    struct Favorite {
        const char* title;
        const char* path;
        const char* symbol;
    };
    static const std::vector<Favorite>& favorites();

    static constexpr const char* transfersTag = "transfers";

    explicit SidebarModel(QObject* parent = nullptr);

    // The rows `model` calls for; `screenshotWording` words demo mode as a real connection.
    static std::vector<Row> rows(const AppModel& model, bool screenshotWording);
    static QString storageTag(std::uint32_t storage, const std::string& path);
    // Where a chosen storage or favourite tag leads: the tag split at its first "|", empty
    // pieces dropped; exactly two pieces, the first an unsigned 32-bit decimal number.
    struct Destination {
        std::uint32_t storage = 0;
        std::string path;
        friend bool operator==(const Destination&, const Destination&) = default;
    };
    static std::optional<Destination> destination(const QString& tag);
    // The header's status line: "Connected via USB", "Not connected", "Demo device", …
    static QString statusText(const AppModel& model, bool screenshotWording);

    // Rows that differ only in their texts are updated in place, so the view keeps its state.
    void setRows(std::vector<Row> rows);
    const std::vector<Row>& rowList() const { return rows_; }
    // -1 when no row has that tag (or the tag is empty).
    int rowOf(const QString& tag) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    std::vector<Row> rows_;
};

} // namespace pylune
