/*
 * Builds the page shown while no device is connected: an illustration, a title, an optional
 * suggestion, three numbered steps, a spinner and the Connect button, in one centred column.
 * `refresh` rereads the model's connecting state and connection issue through the static `title`
 * and `suggestion`. It runs once in the constructor and again on each of the model's two signals.
 * While connecting, the spinner's box replaces the button, and the spinner's own show and hide
 * events start and stop its timer.
 */
#include "ui/windows/ConnectionView.h"

#include "model/AppModel.h"
#include "ui/ModelActions.h"
#include "ui/style/Appearance.h"
#include "ui/style/PlainText.h"
#include "ui/style/Symbols.h"
#include "ui/widgets/ProminentButton.h"
#include "ui/widgets/Spinner.h"
#include "ui/widgets/TextBlock.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <array>

namespace pylune {
namespace {

using Tone = Appearance::Tone;

// Each field points to a string literal: the number goes in the badge, and the title and detail
// appear under it.
struct Step {
    const char* number;
    const char* title;
    const char* detail;
};

// The steps are laid out left to right in this order.
constexpr std::array steps{
    Step{"1", "Connect USB", "Use a data cable"},
    Step{"2", "Unlock", "Keep your phone awake"},
    Step{"3", "File Transfer", "Choose in USB settings"},
};

// Sizes are in pixels. The outer disc fills the whole 208-pixel widget, and the ring of 166 sits
// inside it.
constexpr int illustrationSide = 208;
constexpr int ringSide = 166;
constexpr int phoneSymbol = 86;
constexpr int cableSymbol = 25;
// The cable connector's centre sits this far below the phone's centre: 104 + 73 = 177 in a
// 208-pixel widget.
constexpr int cableOffset = 73;
constexpr int badgeSide = 23;
constexpr int suggestionWidth = 405;

// Scales the colour's existing alpha rather than replacing it, so an already translucent tone gets
// proportionally fainter; for example, 0.5 × 0.08 gives 0.04.
QColor withOpacity(QColor color, float opacity) {
    color.setAlphaF(color.alphaF() * opacity);
    return color;
}

// A phone in a faint disc and ring, with a cable connector below it.
class Illustration : public QWidget {
public:
    explicit Illustration(QWidget* parent)
        : QWidget(parent) {
        setFixedSize(illustrationSide, illustrationSide);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPalette& colors = palette();
        const QColor accent = Appearance::color(Tone::accent, colors);
        const QPointF centre(width() / 2.0, height() / 2.0);

        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(accent, 0.035f));
        painter.drawEllipse(centre, illustrationSide / 2.0, illustrationSide / 2.0);

        // A one-point line inside the circle's border.
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(withOpacity(accent, 0.08f), 1));
        // With a 1-pixel pen centred on radius 82.5, the stroke covers 82 to 83, so it stays
        // within the 83-pixel radius.
        painter.drawEllipse(centre, ringSide / 2.0 - 0.5, ringSide / 2.0 - 0.5);

        // Symbols are rendered at the screen's device pixel ratio.
        const qreal ratio = devicePixelRatioF();
        const auto drawSymbol = [&](const char* symbol, int side, const QColor& color, QPointF middle) {
            // The top-left corner is offset by half the side, which centres the symbol on
            // `middle`.
            painter.drawPixmap(QPointF(middle.x() - side / 2.0, middle.y() - side / 2.0),
                               Symbols::pixmap(symbol, side, color, ratio));
        };
        drawSymbol("iphone.gen3", phoneSymbol, withOpacity(Appearance::color(Tone::primary, colors), 0.8f),
                   centre);
        drawSymbol("cable.connector", cableSymbol, Appearance::color(Tone::secondary, colors),
                   centre + QPointF(0, cableOffset));
    }
};

// A step's number in a small filled circle.
class StepBadge : public QWidget {
public:
    StepBadge(const char* number, QWidget* parent)
        : QWidget(parent)
        , number_(QString::fromLatin1(number)) {
        setFixedSize(badgeSide, badgeSide);
        setFont(Appearance::font(11, QFont::DemiBold));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Appearance::color(Tone::quaternaryFill, palette()));
        painter.drawEllipse(QRectF(rect()));
        painter.setPen(Appearance::color(Tone::secondary, palette()));
        painter.drawText(rect(), Qt::AlignCenter, number_);
    }

private:
    QString number_;
};

QWidget* stepView(const Step& step, QWidget* parent) {
    auto* view = new QWidget(parent);
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(7);
    // The badge, title and detail are stacked 7 pixels apart, each centred horizontally.
    column->addWidget(new StepBadge(step.number, view), 0, Qt::AlignHCenter);
    column->addWidget(Appearance::label(QString::fromUtf8(step.title), Appearance::font(12, QFont::Medium),
                                        Tone::primary, view),
                      0, Qt::AlignHCenter);
    column->addWidget(
        Appearance::label(QString::fromUtf8(step.detail), Appearance::font(10), Tone::secondary, view), 0,
        Qt::AlignHCenter);
    return view;
}

} // namespace

// Members are initialised in declaration order, so `suggestionBox_` and `spinnerBox_` exist before
// the children parented to them. Hiding a box therefore hides its child too.
ConnectionView::ConnectionView(AppModel& model, QWidget* parent)
    : QWidget(parent)
    , model_(model)
    , title_(new TextBlock(this))
    , suggestionBox_(new QWidget(this))
    , suggestion_(new TextBlock(suggestionBox_))
    , spinnerBox_(new QWidget(this))
    , spinner_(new Spinner(16, spinnerBox_))
    , connect_(new ProminentButton(QStringLiteral("Connect"), this)) {
    // The widget fills its background with the palette's Base role.
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);

    title_->setFont(Appearance::font(25, QFont::DemiBold));
    title_->setTextAlignment(Qt::AlignHCenter);

    suggestion_->setFont(Appearance::font(13));
    suggestion_->setTextAlignment(Qt::AlignHCenter);
    suggestion_->setLineSpacing(4);
    // TextBlock's `heightForWidth` clamps to this maximum, so the suggestion wraps at 405 pixels
    // even in a wider column.
    suggestion_->setMaximumWidth(suggestionWidth);
    Appearance::setTone(suggestion_, Tone::secondary);
    auto* suggestionLayout = new QVBoxLayout(suggestionBox_);
    // The 11-pixel gap above the suggestion lives inside its box, so the gap disappears when the
    // box is hidden.
    suggestionLayout->setContentsMargins(0, 11, 0, 0);
    suggestionLayout->setSpacing(0);
    suggestionLayout->addWidget(suggestion_, 0, Qt::AlignHCenter);

    auto* stepsBox = new QWidget(this);
    auto* stepsRow = new QHBoxLayout(stepsBox);
    stepsRow->setContentsMargins(0, 32, 0, 28);
    stepsRow->setSpacing(26);
    // Equal stretches on both sides centre the row of steps.
    stepsRow->addStretch(1);
    for (const auto& step : steps)
        stepsRow->addWidget(stepView(step, stepsBox), 0, Qt::AlignTop);
    stepsRow->addStretch(1);

    // A fixed height gives the spinner row a constant 28 pixels while it is shown.
    spinnerBox_->setFixedHeight(28);
    auto* spinnerLayout = new QHBoxLayout(spinnerBox_);
    spinnerLayout->setContentsMargins(0, 0, 0, 0);
    spinnerLayout->addWidget(spinner_, 0, Qt::AlignCenter);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(0);
    // Equal stretches above and below centre the whole column vertically.
    column->addStretch(1);
    column->addWidget(new Illustration(this), 0, Qt::AlignHCenter);
    column->addSpacing(22);
    column->addWidget(title_);
    column->addWidget(suggestionBox_);
    column->addWidget(stepsBox);
    column->addWidget(spinnerBox_);
    column->addWidget(connect_, 0, Qt::AlignHCenter);
    column->addStretch(1);

    // Never disabled: while the model is busy the connect does nothing.
    connect(connect_, &QPushButton::clicked, this, [this] { connectInTask(model_); });
    // Either change of the connecting state or the issue rereads both.
    connect(&model_, &AppModel::connectingChanged, this, &ConnectionView::refresh);
    connect(&model_, &AppModel::connectionIssueChanged, this, &ConnectionView::refresh);
    refresh();
}

QString ConnectionView::title(const AppModel& model) {
    // Connecting takes precedence over any issue left from an earlier attempt.
    if (model.connecting()) return QStringLiteral("Connecting…");
    if (const auto& issue = model.connectionIssue()) return PlainText::fromUTF8(issue->errorDescription());
    return QStringLiteral("Connect an Android device");
}

std::optional<QString> ConnectionView::suggestion(const AppModel& model) {
    const auto& issue = model.connectionIssue();
    if (!issue) return std::nullopt;
    const auto text = issue->recoverySuggestion();
    // An issue without a recovery suggestion is treated like no issue, so the suggestion box is
    // hidden.
    if (!text) return std::nullopt;
    return PlainText::fromUTF8(*text);
}

void ConnectionView::refresh() {
    title_->setContent(title(model_));
    const auto text = suggestion(model_);
    // With no suggestion the text is cleared, so no earlier suggestion lingers in the hidden box.
    suggestion_->setContent(text.value_or(QString()));
    suggestionBox_->setVisible(text.has_value());
    const bool connecting = model_.connecting();
    spinnerBox_->setVisible(connecting);
    // The spinner and the button are never shown together.
    connect_->setVisible(!connecting);
}

} // namespace pylune
