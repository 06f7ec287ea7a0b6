/*
 * Turns a read-only QTextEdit into a text block that takes the height of its wrapped lines and can
 * shorten its content in the middle to a line limit. `content_` holds the full text and `shown_`
 * what the widget's document holds. `relayout` recomputes `shown_` for a width and records that
 * width in `laidOutWidth_`; −1 forces the next call to reformat. Every setter that changes the
 * layout resets that width and lays out again. `heightForWidth` and `shortenedFor` measure on
 * throwaway documents from `laidOut`, leaving the shown document untouched.
 */
#include "ui/widgets/TextBlock.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QFontMetricsF>
#include <QResizeEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QWheelEvent>
#include <cmath>
#include <memory>

namespace pylune {
namespace {

const QString ellipsis = QStringLiteral("…");

int linesOf(QTextDocument& document) {
    // The returned size is discarded; the call is made only to force layout, so that each block's
    // layout has its line count.
    document.size(); // lays the whole document out
    int lines = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        if (const QTextLayout* layout = block.layout()) lines += layout->lineCount();
    return lines;
}

// The first and last characters of `text`, `kept` of them in all, around an ellipsis; never
// splitting a surrogate pair.
QString middleShortened(const QString& text, qsizetype kept) {
    // On an odd count the head gets the extra character. For example, kept 5 of "abcdefgh" gives
    // head 3 and tail 2, so "abc…gh"; kept 0 leaves only the ellipsis.
    qsizetype head = kept - kept / 2;
    qsizetype tail = kept / 2;
    // When a cut would separate a surrogate pair, that half is dropped, keeping one character
    // fewer on that side.
    if (head > 0 && text[head - 1].isHighSurrogate()) --head;
    if (tail > 0 && text[text.size() - tail].isLowSurrogate()) --tail;
    return text.left(head) + ellipsis + text.right(tail);
}

} // namespace

TextBlock::TextBlock(QWidget* parent)
    : QTextEdit(parent) {
    setReadOnly(true);
    setAcceptRichText(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setSelectable(false);
    // Called while `laidOutWidth_` is still −1, so the document is filled and formatted even
    // though the content is empty.
    relayout(width());
}

void TextBlock::setContent(const QString& text) {
    // The same text is skipped only when no reformat is pending.
    if (text == content_ && laidOutWidth_ >= 0) return;
    content_ = text;
    laidOutWidth_ = -1;
    relayout(width());
    updateGeometry();
}

QString TextBlock::shownText() const {
    return shown_;
}

int TextBlock::lineCount() const {
    return linesOf(*document());
}

void TextBlock::setTextAlignment(Qt::Alignment alignment) {
    alignment_ = alignment;
    laidOutWidth_ = -1;
    relayout(width());
}

void TextBlock::setMaximumLines(int lines) {
    // Negative values clamp to 0, which means no limit.
    maximumLines_ = std::max(0, lines);
    laidOutWidth_ = -1;
    relayout(width());
    updateGeometry();
}

void TextBlock::setLineSpacing(qreal spacing) {
    lineSpacing_ = std::max<qreal>(0, spacing);
    laidOutWidth_ = -1;
    relayout(width());
    updateGeometry();
}

void TextBlock::setSelectable(bool selectable) {
    setTextInteractionFlags(selectable ? Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard
                                       : Qt::NoTextInteraction);
    setFocusPolicy(selectable ? Qt::ClickFocus : Qt::NoFocus);
    setContextMenuPolicy(selectable ? Qt::DefaultContextMenu : Qt::NoContextMenu);
    viewport()->setCursor(selectable ? Qt::IBeamCursor : Qt::ArrowCursor);
}

int TextBlock::heightForWidth(int width) const {
    // A width of zero or less yields the height of one line.
    if (width <= 0) return QFontMetrics(font()).height();
    // A layout asks with the width of its cell, also for a block that is narrower by its maximum.
    width = std::min(width, maximumWidth());
    // The text shortened for the width laid out last is at hand.
    const QString text = maximumLines_ <= 0       ? content_
                         : width == laidOutWidth_ ? shown_
                                                  : shortenedFor(width);
    // Rounded up so that a fractional last line is never cut off.
    return static_cast<int>(std::ceil(laidOut(text, width)->size().height()));
}

QSize TextBlock::sizeHint() const {
    // As wide as the longest line unwrapped (within the maximum width), as high as that needs.
    const QFontMetricsF metrics(font());
    qreal widest = 0;
    for (const auto& line : content_.split('\n'))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    // Two pixels of slack are added to the rounded-up advance, and the result is capped at the
    // maximum width.
    const int width = std::min(maximumWidth(), static_cast<int>(std::ceil(widest)) + 2);
    return {width, heightForWidth(width)};
}

QSize TextBlock::minimumSizeHint() const {
    const QFontMetrics metrics(font());
    // The minimum is three ellipsis advances wide and one line high.
    return {metrics.horizontalAdvance(ellipsis) * 3, metrics.height()};
}

void TextBlock::resizeEvent(QResizeEvent* event) {
    QTextEdit::resizeEvent(event);
    // Lays out again only when the width changed since the last layout, because shortening depends
    // on the width.
    if (event->size().width() != laidOutWidth_) relayout(event->size().width());
}

void TextBlock::changeEvent(QEvent* event) {
    QTextEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        laidOutWidth_ = -1;
        relayout(width());
        updateGeometry();
    }
}

void TextBlock::wheelEvent(QWheelEvent* event) {
    event->ignore();
}

void TextBlock::relayout(int width) {
    // With no line limit, or no width yet, the full content is shown.
    const QString shown = maximumLines_ > 0 && width > 0 ? shortenedFor(width) : content_;
    // The text is replaced only when it changed or a reformat is forced, since replacing it would
    // drop any selection the user made.
    if (shown != shown_ || laidOutWidth_ < 0) {
        shown_ = shown;
        setPlainText(shown_);
        // Formatting must follow `setPlainText`, which replaces the blocks and with them any block
        // format merged earlier.
        format(*document());
    }
    laidOutWidth_ = width;
}

std::unique_ptr<QTextDocument> TextBlock::laidOut(const QString& text, int width) const {
    auto document = std::make_unique<QTextDocument>();
    document->setDefaultFont(font());
    document->setPlainText(text);
    format(*document);
    // The width is set after formatting; layout happens when the document is asked for its size.
    document->setTextWidth(width);
    return document;
}

void TextBlock::format(QTextDocument& document) const {
    document.setDocumentMargin(0);
    QTextOption option = document.defaultTextOption();
    option.setAlignment(alignment_);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document.setDefaultTextOption(option);
    QTextBlockFormat block;
    block.setAlignment(alignment_);
    // LineDistanceHeight adds the spacing as extra distance between lines.
    if (lineSpacing_ > 0) block.setLineHeight(lineSpacing_, QTextBlockFormat::LineDistanceHeight);
    QTextCursor cursor(&document);
    // Selecting the whole document lets every block, one per newline, get the alignment and
    // spacing.
    cursor.select(QTextCursor::Document);
    cursor.mergeBlockFormat(block);
}

QString TextBlock::shortenedFor(int width) const {
    // Each test builds and lays out a whole document, so the search below costs about log2 of the
    // length in layouts.
    const auto fits = [&](const QString& text) { return linesOf(*laidOut(text, width)) <= maximumLines_; };
    if (fits(content_)) return content_;
    // The most characters that still fit, kept evenly from both ends.
    qsizetype low = 0;
    // The whole text did not fit, so at least one character goes. If nothing fits, `low` stays 0
    // and only the ellipsis remains.
    qsizetype high = content_.size() - 1;
    while (low < high) {
        // Rounding the midpoint up makes `low = middle` always move forward, which ends the loop
        // when high is low + 1.
        const qsizetype middle = (low + high + 1) / 2;
        if (fits(middleShortened(content_, middle)))
            low = middle;
        else
            high = middle - 1;
    }
    return middleShortened(content_, low);
}

} // namespace pylune
