/*
 * Tests PlainText's escaping. Tooltips must render back to the exact input, including markup,
 * entities, newlines and runs of spaces. Button text doubles ampersands so they stay literal, and
 * fromUTF8 replaces an invalid byte with U+FFFD.
 */
#include "ui/style/PlainText.h"

#include <QTextDocument>
#include <gtest/gtest.h>

namespace pylune {
namespace {

TEST(PlainText, TooltipsShowMarkupAsCharacters) {
    for (const QString& text : {QString("<b>x</b>.jpg"), QString("a & b"), QString("&lt;"),
                                QString("line\nbreak"), QString("  spaced  "), QString("plain")}) {
        QTextDocument document;
        document.setHtml(PlainText::toolTip(text));
        EXPECT_EQ(document.toPlainText(), text) << text.toStdString();
    }
    // An empty string gives an empty tooltip, with no markup wrapper.
    EXPECT_TRUE(PlainText::toolTip({}).isEmpty());
}

TEST(PlainText, ButtonTextsKeepTheirAmpersands) {
    EXPECT_EQ(PlainText::forButton("Tom & Jerry"), "Tom && Jerry");
    EXPECT_EQ(PlainText::fromUTF8("caf\xC3\xA9"), QString::fromUtf8("café"));
    EXPECT_EQ(PlainText::fromUTF8("bad\xFF"), QString("bad") + QChar(0xFFFD));
}

} // namespace
} // namespace pylune
