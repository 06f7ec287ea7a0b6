/*
 * Turns a window's appearance choice into a Fusion palette and keeps it current. Appearance::apply
 * records each window with its choice and calls restyle, which picks the scheme in order: the
 * explicit choice, then the desktop's portal preference, then the platform palette. Restyle also
 * attaches one DialogPropagation, so the window's own dialogs and menus inherit that palette. A
 * PortalWatcher owned by the Appearance reads the portal's colour-scheme setting once and listens
 * for changes, sending both to setDesktopScheme, which restyles every recorded window still alive.
 * ToneBinding derives a widget's text colour from the palette it inherits and applies it again
 * whenever that palette changes.
 */
#include "ui/style/Appearance.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QEvent>
#include <QFontInfo>
#include <QFrame>
#include <QLabel>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace pylune {
namespace {

// The XDG desktop portal's Settings interface; the color-scheme key in the appearance namespace
// holds the desktop's light or dark preference.
constexpr auto portalService = "org.freedesktop.portal.Desktop";
constexpr auto portalPath = "/org/freedesktop/portal/desktop";
constexpr auto portalInterface = "org.freedesktop.portal.Settings";
constexpr auto appearanceNamespace = "org.freedesktop.appearance";
constexpr auto colorSchemeKey = "color-scheme";

// The portal's color-scheme value: 1 prefers dark, 2 prefers light, 0 states nothing.
std::optional<Appearance::Scheme> schemeFromPortal(QVariant value) {
    // Older portals wrap the value in one variant more than the interface says.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    // A reply that is not a number, or any code other than 1 or 2, gives no preference.
    bool ok = false;
    const uint code = value.toUInt(&ok);
    if (!ok) return std::nullopt;
    if (code == 1) return Appearance::Scheme::dark;
    if (code == 2) return Appearance::Scheme::light;
    return std::nullopt;
}

// One scheme's base colours; palette() fills every role of all three groups from these and derives
// the bevel shades from them.
struct SchemeColors {
    QColor window, base, alternateBase, text, button, highlight, highlightedText, link, toolTipBase;
    QColor disabledText;
};

constexpr SchemeColors lightColors{
    QColor(0xf6, 0xf5, 0xf4), QColor(0xff, 0xff, 0xff), QColor(0xf4, 0xf4, 0xf6), QColor(0x1f, 0x1f, 0x1f),
    QColor(0xfb, 0xfa, 0xf9), QColor(0x1c, 0x71, 0xd8), QColor(0xff, 0xff, 0xff), QColor(0x1a, 0x5f, 0xb4),
    QColor(0xff, 0xff, 0xff), QColor(0x9a, 0x99, 0x96),
};
constexpr SchemeColors darkColors{
    QColor(0x24, 0x24, 0x24), QColor(0x1e, 0x1e, 0x1e), QColor(0x2a, 0x2a, 0x2c), QColor(0xf2, 0xf2, 0xf2),
    QColor(0x34, 0x34, 0x34), QColor(0x35, 0x84, 0xe4), QColor(0xff, 0xff, 0xff), QColor(0x78, 0xae, 0xed),
    QColor(0x30, 0x30, 0x30), QColor(0x77, 0x76, 0x7b),
};

// Works on a copy, so the colour passed in, such as a palette entry, is left unchanged.
QColor withAlpha(QColor color, qreal alpha) {
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

// Setting a style repolishes every widget, so nothing is done when Fusion is already in use;
// restyle calls this each time.
void useFusion() {
    if (QApplication::style() && QApplication::style()->name().compare("fusion", Qt::CaseInsensitive) == 0)
        return;
    QApplication::setStyle(QStyleFactory::create("Fusion"));
}

} // namespace

// The portal's change signal needs a slot of a QObject; this one forwards it.
class PortalWatcher : public QObject {
    Q_OBJECT

public:
    // Parented to the Appearance, so it is destroyed with it and owner_ is valid in every slot
    // call.
    explicit PortalWatcher(Appearance* owner)
        : QObject(owner)
        , owner_(owner) {
        auto bus = QDBusConnection::sessionBus();
        // Without a session bus there is no portal: desktop_ stays empty and "system" windows keep
        // the platform palette.
        if (!bus.isConnected()) return;
        // Subscribed before the read goes out, so a change made while the read is pending still
        // arrives.
        bus.connect(portalService, portalPath, portalInterface, "SettingChanged", this,
                    SLOT(settingChanged(QString, QString, QDBusVariant)));
        auto call = QDBusMessage::createMethodCall(portalService, portalPath, portalInterface, "Read");
        call << QString(appearanceNamespace) << QString(colorSchemeKey);
        // The read is asynchronous, so construction never waits on the bus; the answer arrives in
        // the lambda below.
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
            const QDBusPendingReply<QDBusVariant> reply = *finished;
            // An error reply leaves the desktop scheme as it was.
            if (!reply.isError()) owner_->setDesktopScheme(schemeFromPortal(reply.value().variant()));
            // Deleted later rather than at once, because the watcher is still emitting this
            // signal.
            finished->deleteLater();
        });
    }

private slots:
    // The portal reports every changed setting here; only the colour-scheme key is acted on.
    void settingChanged(const QString& group, const QString& key, const QDBusVariant& value) {
        if (group == appearanceNamespace && key == colorSchemeKey)
            owner_->setDesktopScheme(schemeFromPortal(value.variant()));
    }

private:
    Appearance* owner_;
};

// Keeps one widget's text colours at a tone of the palette its parent passes down.
class ToneBinding : public QObject {
    Q_OBJECT

public:
    // Parented to the widget, so the binding lives as long as it does; Appearance::setTone keeps
    // at most one per widget.
    ToneBinding(QWidget* widget, Appearance::Tone tone)
        : QObject(widget)
        , widget_(widget)
        , tone_(tone) {
        widget->installEventFilter(this);
        reapply();
    }
    void setTone(Appearance::Tone tone) {
        tone_ = tone;
        reapply();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // A parent's new palette reaches the widget as a PaletteChange, and reparenting changes
        // which palette it inherits, so both need the colour again. Returning false lets the
        // widget handle the event as usual.
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) reapply();
        return false;
    }

private:
    void reapply() {
        // setPalette below sends the widget its own PaletteChange, which comes back through the
        // filter; this flag ends that loop.
        if (applying_) return;
        applying_ = true;
        // The parent's palette is used, not the widget's own, whose text colours were already
        // toned here and would take the alpha a second time.
        const QPalette inherited =
            widget_->parentWidget() ? widget_->parentWidget()->palette() : QApplication::palette();
        // Starts from the widget's own palette, so the roles other than the three text ones keep
        // their values.
        QPalette own = widget_->palette();
        const QColor color = Appearance::color(tone_, inherited);
        // All three groups get the colour, so the tone stays the same in an inactive or disabled
        // window.
        for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            own.setColor(group, QPalette::WindowText, color);
            own.setColor(group, QPalette::Text, color);
            own.setColor(group, QPalette::ButtonText, color);
        }
        widget_->setPalette(own);
        applying_ = false;
    }

    QWidget* widget_;
    Appearance::Tone tone_;
    bool applying_ = false;
};

// Dialogs, menus and message boxes are windows of their own, which take their parent's palette
// only with Qt::WA_WindowPropagation; this gives it to each one inside the window as it is
// polished (wherever in the window it was made, and to those that exist already), so they
// change with the window.
class DialogPropagation : public QObject {
    Q_OBJECT

public:
    // Dialogs that already exist are adopted now; later ones are caught by the filter as they are
    // polished.
    explicit DialogPropagation(QWidget* window)
        : QObject(window)
        , window_(window) {
        for (auto* child : window->findChildren<QWidget*>())
            if (child->isWindow()) adopt(child);
        // A widget is polished before it first shows; only the application sees every one.
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        // Only widgets being polished are looked at; returning false never consumes an event.
        if (event->type() != QEvent::Polish || !object->isWidgetType()) return false;
        auto* widget = static_cast<QWidget*>(object);
        // The application-wide filter sees widgets of every window, so inside() limits it to this
        // window's dialogs, and the attribute test makes each one adopted once.
        if (widget->isWindow() && !widget->testAttribute(Qt::WA_WindowPropagation) && inside(widget))
            adopt(widget);
        return false;
    }

private:
    // Walks the whole parent chain, so a dialog parented to any widget inside the window counts.
    bool inside(const QWidget* widget) const {
        for (const QWidget* parent = widget->parentWidget(); parent; parent = parent->parentWidget())
            if (parent == window_) return true;
        return false;
    }
    static void adopt(QWidget* child) {
        child->setAttribute(Qt::WA_WindowPropagation);
        // An empty palette resolves again from the parent, now that the child may inherit it.
        child->setPalette(QPalette());
    }

    QWidget* window_;
};

// Reuses the widget's existing binding, so calling again changes the tone instead of adding a
// second binding that would also set the palette.
void Appearance::setTone(QWidget* widget, Tone tone) {
    if (auto* binding = widget->findChild<ToneBinding*>(QString(), Qt::FindDirectChildrenOnly))
        binding->setTone(tone);
    else
        new ToneBinding(widget, tone);
}

QLabel* Appearance::label(const QString& text, const QFont& font, Tone tone, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // Plain text, so a name such as "<b>x</b>" shows its characters.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    setTone(label, tone);
    return label;
}

QFrame* Appearance::divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    setTone(line, Tone::separator);
    return line;
}

Appearance::Appearance(QObject* parent)
    : QObject(parent) {
    new PortalWatcher(this);
}

// Case-sensitive: "Dark" or "system" both follow the desktop.
std::optional<Appearance::Scheme> Appearance::requested(const QString& appearance) {
    if (appearance == "light") return Scheme::light;
    if (appearance == "dark") return Scheme::dark;
    return std::nullopt;
}

QPalette Appearance::palette(Scheme scheme) {
    // Active and Inactive get the same colours, so losing focus does not dim a window; Disabled
    // uses the muted grey for text and highlight.
    const SchemeColors& c = scheme == Scheme::dark ? darkColors : lightColors;
    QPalette p;
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        const QColor text = disabled ? c.disabledText : c.text;
        p.setColor(group, QPalette::Window, c.window);
        p.setColor(group, QPalette::WindowText, text);
        p.setColor(group, QPalette::Base, c.base);
        p.setColor(group, QPalette::AlternateBase, c.alternateBase);
        p.setColor(group, QPalette::Text, text);
        p.setColor(group, QPalette::Button, c.button);
        p.setColor(group, QPalette::ButtonText, text);
        p.setColor(group, QPalette::BrightText, Qt::white);
        p.setColor(group, QPalette::Highlight, disabled ? c.disabledText : c.highlight);
        p.setColor(group, QPalette::HighlightedText, c.highlightedText);
        p.setColor(group, QPalette::Link, c.link);
        p.setColor(group, QPalette::LinkVisited, c.link);
        p.setColor(group, QPalette::ToolTipBase, c.toolTipBase);
        p.setColor(group, QPalette::ToolTipText, c.text);
        // Placeholder text is the text colour at 45% alpha, so it follows the scheme.
        p.setColor(group, QPalette::PlaceholderText, withAlpha(c.text, 0.45));
        // Fusion draws bevels from these; derived so that frames stay subtle in both schemes.
        p.setColor(group, QPalette::Light, c.button.lighter(125));
        // In the dark scheme Mid is lighter than the button, so frames show against dark fills; in
        // the light scheme it is darker.
        p.setColor(group, QPalette::Midlight, c.button.lighter(110));
        p.setColor(group, QPalette::Mid,
                   scheme == Scheme::dark ? c.button.lighter(140) : c.button.darker(130));
        p.setColor(group, QPalette::Dark,
                   scheme == Scheme::dark ? c.window.darker(150) : c.button.darker(160));
        p.setColor(group, QPalette::Shadow, QColor(0, 0, 0, scheme == Scheme::dark ? 160 : 90));
    }
    return p;
}

bool Appearance::isDark(const QPalette& palette) {
    // Window lightness below one half counts as dark.
    return palette.color(QPalette::Window).lightnessF() < 0.5f;
}

QColor Appearance::color(Tone tone, const QPalette& palette) {
    const bool dark = isDark(palette);
    // Every text tone is the Active WindowText with less alpha: an opaque text colour becomes 62%
    // opaque for secondary and 36% for tertiary, light grey on a dark palette and dark grey on a
    // light one.
    const QColor text = palette.color(QPalette::Active, QPalette::WindowText);
    switch (tone) {
    case Tone::primary:
        return text;
    case Tone::secondary:
        return withAlpha(text, 0.62);
    case Tone::tertiary:
        return withAlpha(text, 0.36);
    case Tone::quaternaryFill:
        return withAlpha(text, dark ? 0.1 : 0.06);
    case Tone::separator:
        return withAlpha(text, dark ? 0.16 : 0.12);
    case Tone::accent:
        return palette.color(QPalette::Active, QPalette::Highlight);
    case Tone::green:
        // The status colours are fixed pairs chosen by the palette's darkness, not derived from
        // its text.
        return dark ? QColor(48, 209, 88) : QColor(40, 167, 69);
    case Tone::orange:
        return dark ? QColor(255, 159, 10) : QColor(230, 126, 0);
    case Tone::red:
        return dark ? QColor(255, 69, 58) : QColor(215, 0, 21);
    }
    return text;
}

QFont Appearance::font(qreal points, QFont::Weight weight) {
    QFont base = QApplication::font();
    // Scales by the application font's pixel size over 13: a 16-pixel application font gives
    // lround(10 × 16 / 13) = 12 pixels for 10 points; both sizes are kept at one pixel or more.
    const qreal basePixels = std::max(1, QFontInfo(base).pixelSize());
    base.setPixelSize(std::max(1, static_cast<int>(std::lround(points * basePixels / 13.0))));
    base.setWeight(weight);
    return base;
}

QFont Appearance::font(TextStyle style) {
    // Headline is the one style whose default weight is DemiBold.
    return font(style, style == TextStyle::headline ? QFont::DemiBold : QFont::Normal);
}

QFont Appearance::font(TextStyle style, QFont::Weight weight) {
    switch (style) {
    case TextStyle::title3:
        return font(15, weight);
    case TextStyle::headline:
    case TextStyle::body:
        return font(13, weight);
    case TextStyle::callout:
        return font(12, weight);
    case TextStyle::caption:
    case TextStyle::caption2:
        return font(10, weight);
    }
    // Reached only for a value outside the enumerators, which gets the body size.
    return font(13, weight);
}

Appearance::Scheme Appearance::effectiveScheme(const QString& appearance) const {
    // The explicit choice wins, then the portal's preference, then whether the current application
    // palette reads as dark.
    if (const auto scheme = requested(appearance)) return *scheme;
    if (desktop_) return *desktop_;
    return isDark(QApplication::palette()) ? Scheme::dark : Scheme::light;
}

void Appearance::apply(QWidget* window, const QString& appearance) {
    if (!window) return;
    // Drops entries whose widget was destroyed (the QPointer is null) and any earlier entry for
    // this window, so each window has one choice.
    std::erase_if(windows_, [window](const Window& w) { return !w.widget || w.widget == window; });
    windows_.push_back({window, appearance});
    restyle(window, appearance);
}

void Appearance::setDesktopScheme(std::optional<Scheme> scheme) {
    // An unchanged preference needs no restyle.
    if (scheme == desktop_) return;
    desktop_ = scheme;
    std::erase_if(windows_, [](const Window& w) { return !w.widget; });
    // Windows with an explicit choice get the same palette again; only those following the system
    // change.
    for (const auto& w : windows_)
        restyle(w.widget, w.appearance);
}

void Appearance::restyle(QWidget* window, const QString& appearance) const {
    useFusion();
    auto scheme = requested(appearance);
    // The desktop's preference applies when the choice is neither "light" nor "dark".
    if (!scheme) scheme = desktop_;
    // With no stated preference the platform's own palette is the system's look.
    window->setPalette(scheme ? palette(*scheme) : QPalette());
    // One propagation helper per window, however often it is restyled.
    if (!window->findChild<DialogPropagation*>(QString(), Qt::FindDirectChildrenOnly))
        new DialogPropagation(window);
}

} // namespace pylune

#include "Appearance.moc"
