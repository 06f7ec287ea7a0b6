/*
 * Helpers that keep phone text literal where Qt would otherwise read markup, shortcut marks or
 * line breaks.
 */
#include "ui/style/PlainText.h"

namespace pylune {

QString PlainText::fromUTF8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString PlainText::toolTip(const QString& text) {
    if (text.isEmpty()) return {};
    // pre-wrap keeps runs of spaces and line breaks in the escaped text; an empty text gives no
    // tooltip at all.
    return QStringLiteral("<p style=\"white-space:pre-wrap\">%1</p>").arg(text.toHtmlEscaped());
}

QString PlainText::forButton(const QString& text) {
    QString doubled = text;
    // "A&B" becomes "A&&B", which the button shows as "A&B".
    return doubled.replace('&', QStringLiteral("&&"));
}

QString PlainText::oneLine(QString text) {
    // "\r\n" becomes two spaces.
    return text.replace('\n', ' ').replace('\r', ' ');
}

} // namespace pylune
