/*
 * Colours a file table cell's text by the tone its model gives that cell, and leaves cells without
 * a tone styled as usual.
 */
#include "ui/FileTableDelegate.h"

#include "ui/Appearance.h"
#include "ui/FileTableModel.h"

namespace pylune {

void FileTableDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    const QVariant tone = index.data(FileTableModel::ToneRole);
    if (!tone.isValid()) return;
    const QColor color = Appearance::color(static_cast<Appearance::Tone>(tone.toInt()), option->palette);
    // Both groups, so the tone stays when the window loses focus.
    for (const auto group : {QPalette::Active, QPalette::Inactive})
        option->palette.setColor(group, QPalette::Text, color);
}

} // namespace pylune
