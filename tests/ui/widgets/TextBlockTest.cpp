/*
 * Checks TextBlock, a text widget that wraps inside long words, cuts text in its middle with an
 * ellipsis beyond a line limit, and shows markup as plain characters. Each wrapping case lays a
 * block out at exactly 180 pixels in a vertical layout. It then compares the line count, the shown
 * text against the kept content, and the size hints. Other tests check markup and that wheel
 * events pass through unaccepted.
 */
#include "ui/widgets/TextBlock.h"

#include "harness/WidgetApplication.h"

#include <QApplication>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace pylune {
namespace {

// Rows with maximumLines 0 must match lines exactly, while rows with a limit may draw fewer lines.
struct BlockCase {
    const char* what;
    QString text;
    int maximumLines;
    int lines; // drawn at 180 pixels
    bool shortened;
};

TEST(TextBlock, WrapsInsideLongWordsAndShortensInTheMiddle) {
    // About two lines at 180 pixels.
    const QString word = QString(45, 'x');
    // Each of these characters is a surrogate pair in UTF-16, so a cut between its halves would
    // leave a lone surrogate.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80").repeated(120);
    const BlockCase cases[] = {
        {"short", "Camera", 0, 1, false},
        {"a word too long for a line breaks inside it", word, 0, 2, false},
        {"within the limit", word, 3, 3, false},
        {"beyond the limit", word.repeated(4), 3, 3, true},
        {"emoji are never cut in half", emoji + ".jpg", 2, 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget host;
        auto* layout = new QVBoxLayout(&host);
        auto* block = new TextBlock(&host);
        block->setMaximumLines(c.maximumLines);
        block->setContent(c.text);
        layout->addWidget(block);
        layout->addStretch(1);
        // The layout's left and right margins are added so the block itself gets 180 pixels, which
        // the ASSERT confirms.
        host.resize(180 + layout->contentsMargins().left() + layout->contentsMargins().right(), 400);
        host.show();
        testing::drainEvents();
        ASSERT_EQ(block->width(), 180);
        if (c.maximumLines == 0)
            EXPECT_EQ(block->lineCount(), c.lines);
        else
            EXPECT_LE(block->lineCount(), c.lines);
        // A block counts as shortened when its shown text differs from its content; content()
        // still returns the whole original.
        EXPECT_EQ(block->shownText() != c.text, c.shortened);
        EXPECT_EQ(block->content(), c.text);
        // A round trip through UTF-8 changes the string only if it holds an unpaired surrogate.
        EXPECT_EQ(QString::fromUtf8(block->shownText().toUtf8()), block->shownText()) << "no lone surrogate";
        // Its height is what its lines need, and it never asks for more width than it has.
        EXPECT_EQ(block->height(), block->heightForWidth(180));
        EXPECT_LT(block->minimumSizeHint().width(), 180);
        if (c.shortened) {
            EXPECT_TRUE(block->shownText().contains(QStringLiteral("…")));
            // The last four characters, here an extension such as ".jpg", must survive after the
            // ellipsis.
            EXPECT_TRUE(block->shownText().endsWith(c.text.right(4)));
        }
    }
}

TEST(TextBlock, ShowsMarkupAsCharacters) {
    TextBlock block;
    block.setContent("<b>bold</b> &amp; <a href=\"x\">link</a>");
    EXPECT_EQ(block.toPlainText(), "<b>bold</b> &amp; <a href=\"x\">link</a>");
}

TEST(TextBlock, LeavesTheWheelToWhatHoldsIt) {
    TextBlock block;
    block.setContent("IMG_0001.jpg");
    block.show();
    testing::drainEvents();
    const QFont before = block.font();
    const QPoint at = block.viewport()->rect().center();
    // Sends a plain wheel and a Ctrl wheel straight to the viewport.
    for (const auto modifiers : {Qt::KeyboardModifiers(), Qt::KeyboardModifiers(Qt::ControlModifier)}) {
        QWheelEvent wheel(at, block.viewport()->mapToGlobal(at), {}, {0, -120}, Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(block.viewport(), &wheel);
        // Ignored, a wheel from the user goes on to the scroll area that holds the block.
        EXPECT_FALSE(wheel.isAccepted()) << modifiers;
    }
    EXPECT_EQ(block.font(), before) << "Ctrl and the wheel do not zoom it";
}

} // namespace
} // namespace pylune
