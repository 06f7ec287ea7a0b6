#pragma once

#include <QStyledItemDelegate>

namespace pylune {

// Cells of the file table: the text of each cell in the tone the model names (secondary for
// dates, sizes and kinds, tertiary for a missing date) of the view's own palette, and no focus
// frame around a single cell.
class FileTableDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

} // namespace pylune
