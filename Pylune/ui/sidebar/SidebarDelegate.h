#pragma once

#include <QStyledItemDelegate>

namespace pylune {

// Paints the sidebar's rows in the sidebar style: the device header (symbol, name, status dot
// and text), section headers, and labels of a symbol and a title, the Transfers row with its
// job count at the trailing edge; a chosen row is a rounded, accent-tinted highlight.
class SidebarDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    // The layout sizes, in device-independent pixels.
    static constexpr int inset = 10;       // from the list's edges to a row's highlight
    static constexpr int padding = 8;      // inside the highlight
    static constexpr int labelHeight = 22; // one label row, before its own space above and below
    static constexpr int labelSymbol = 16;
    static constexpr int headerSymbol = 28;
    static constexpr int statusDot = 5;

    explicit SidebarDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Where the device header's status dot is drawn inside its row.
    static QRect statusDotRect(const QRect& row);

private:
    void paintDevice(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    void paintSection(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    void paintLabel(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
};

} // namespace pylune
