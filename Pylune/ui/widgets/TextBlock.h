#pragma once

#include <QTextEdit>
#include <memory>

namespace pylune {

// A block of plain text that wraps at word boundaries, and inside a word too long for a line
// (phone file names often have no spaces), taking the height its lines need at the width it is
// given. It can be made selectable (select and copy, read-only), limited to a number of lines
// (shortened in the middle, so the start and the extension of a name stay visible) and given
// extra space between lines. Its colour is the palette's Text role, so a tone is set through the
// palette.
class TextBlock : public QTextEdit {
    Q_OBJECT

public:
    explicit TextBlock(QWidget* parent = nullptr);

    // The whole text; what is drawn may be shortened (shownText).
    void setContent(const QString& text);
    const QString& content() const { return content_; }
    QString shownText() const;
    // Lines drawn at the current width.
    int lineCount() const;

    void setTextAlignment(Qt::Alignment alignment);
    // 0: no limit.
    void setMaximumLines(int lines);
    // Added between lines, in device-independent pixels.
    void setLineSpacing(qreal spacing);
    void setSelectable(bool selectable);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    // The block is as tall as its text and never scrolls or zooms: the wheel goes to what holds it.
    void wheelEvent(QWheelEvent* event) override;

private:
    // Lays the content out again for `width`: shortened to the line limit, then formatted.
    void relayout(int width);
    // A document holding `text` formatted as this block is, laid out at `width`.
    std::unique_ptr<QTextDocument> laidOut(const QString& text, int width) const;
    void format(QTextDocument& document) const;
    // The content shortened in its middle until it fits the line limit at `width`.
    QString shortenedFor(int width) const;

    QString content_;
    QString shown_;
    Qt::Alignment alignment_ = Qt::AlignLeft;
    int maximumLines_ = 0;
    qreal lineSpacing_ = 0;
    int laidOutWidth_ = -1;
};

} // namespace pylune
