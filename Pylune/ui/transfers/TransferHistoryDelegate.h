#pragma once

#include <QRect>
#include <QStyledItemDelegate>
#include <functional>

namespace pylune {

// One painted row of the transfer history: state icon, title, message or state label
// (wrapping), the "Show unfinished download" and "Show in Folder" links and, on the active
// job's row, a stop button; a divider under every row. Clicks on the links and the button are
// reported through `activated` with what was hit.
class TransferHistoryDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    enum class Target { none, recovery, result, stop };
    static constexpr int defaultWidth = 380;

    explicit TransferHistoryDelegate(QObject* parent = nullptr);

    std::function<void(int row, Target target)> activated;
    // The width rows are laid out at: the list's viewport width.
    void setRowWidth(int width) { rowWidth_ = width; }
    int rowWidth() const { return rowWidth_; }

    struct Layout {
        QRect icon, title, status, recovery, result, stop;
        int height = 0;
    };
    static Layout layout(const QRect& rect, const QModelIndex& index);
    static Target targetAt(const QRect& rect, const QModelIndex& index, const QPoint& point);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

private:
    int rowWidth_ = defaultWidth;
};

} // namespace pylune
