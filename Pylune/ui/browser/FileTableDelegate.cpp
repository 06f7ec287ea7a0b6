#include "ui/browser/FileTableDelegate.h"

#include "ui/browser/FileTableModel.h"
#include "ui/style/Appearance.h"

namespace pylune {

void FileTableDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    // Rows are selected whole; a focus frame around one cell of the current row would only
    // mark a column the table does not act on.
    option->state &= ~QStyle::State_HasFocus;
    const QVariant tone = index.data(FileTableModel::ToneRole);
    if (!tone.isValid()) return;
    const QColor color = Appearance::color(static_cast<Appearance::Tone>(tone.toInt()), option->palette);
    for (const auto group : {QPalette::Active, QPalette::Inactive})
        option->palette.setColor(group, QPalette::Text, color);
}

} // namespace pylune
