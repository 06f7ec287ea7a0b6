#pragma once

#include <QString>
#include <string_view>

namespace pylune {

// Texts from the phone (names, messages) are always shown as the characters they are: a file
// called <b>x</b>.jpg is never bold and "&" never marks a shortcut. Labels take them with
// Qt::PlainText; these are the places that would otherwise read markup.
struct PlainText {
    PlainText() = delete;

    // UTF-8 text as a QString (invalid bytes become U+FFFD).
    static QString fromUTF8(std::string_view text);
    // Tooltips read rich text when a text looks like markup; this one is markup that shows `text`.
    static QString toolTip(const QString& text);
    // Button and action texts treat "&" as a shortcut marker.
    static QString forButton(const QString& text);
    // A name from the phone may hold line breaks; where one line shows it, they are spaces.
    static QString oneLine(QString text);
};

} // namespace pylune
