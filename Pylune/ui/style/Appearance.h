#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QString>
#include <optional>
#include <vector>

class QFrame;
class QLabel;
class QWidget;

namespace pylune {

// How the interface binds its look, in one place:
// - The application runs the Fusion style everywhere; a colour scheme is a palette set on one
//   window, which passes it on to its dialogs and menus (window propagation).
// - "light" and "dark" are our own two palettes; "system" follows the desktop: the portal's
//   colour-scheme preference when the desktop states one, else the platform's own palette.
// - Every semantic colour (primary, secondary, … accent, green, orange) is derived from the
//   palette it is drawn on, never fixed, so one view reads in both schemes.
// - Sizes in points are device-independent pixels; fonts are scaled from the application font
//   as if it were the 13-point system font.
class Appearance : public QObject {
    Q_OBJECT

public:
    enum class Scheme { light, dark };
    // The colours the views name.
    enum class Tone {
        primary,
        secondary,
        tertiary,
        quaternaryFill,
        separator,
        accent,
        green,
        orange,
        // Destructive commands ("Delete…").
        red
    };
    // The named text styles, at their point sizes: title3 15, headline 13 semibold, body 13,
    // callout 12, caption 10, caption2 10.
    enum class TextStyle { title3, headline, body, callout, caption, caption2 };

    explicit Appearance(QObject* parent = nullptr);

    // "light" and "dark" ask for that scheme; any other text follows the system.
    static std::optional<Scheme> requested(const QString& appearance);
    static QPalette palette(Scheme scheme);
    static bool isDark(const QPalette& palette);

    static QColor color(Tone tone, const QPalette& palette);
    // Draws `widget`'s text (WindowText, Text and ButtonText) in `tone` of the palette it inherits, and keeps
    // doing so when that palette changes (a scheme switch of its window).
    static void setTone(QWidget* widget, Tone tone);
    // A label that shows `text` as its characters (never as markup), in `font` and `tone`.
    static QLabel* label(const QString& text, const QFont& font, Tone tone, QWidget* parent = nullptr);
    // A one-pixel line across, in the separator tone.
    static QFrame* divider(QWidget* parent);
    // The system font at `points` (× the application font's scale), with `weight`.
    static QFont font(qreal points, QFont::Weight weight = QFont::Normal);
    static QFont font(TextStyle style);
    static QFont font(TextStyle style, QFont::Weight weight);

    // The scheme a window with this choice shows now.
    Scheme effectiveScheme(const QString& appearance) const;

    // Applies the choice to `window` and its dialogs, and keeps "system" windows following the
    // desktop while this object lives. Calling it again replaces the window's choice.
    void apply(QWidget* window, const QString& appearance);

    // For tests and for desktops that report through other channels.
    void setDesktopScheme(std::optional<Scheme> scheme);

private:
    struct Window {
        QPointer<QWidget> widget;
        QString appearance;
    };
    void restyle(QWidget* window, const QString& appearance) const;

    std::optional<Scheme> desktop_;
    std::vector<Window> windows_;
};

} // namespace pylune
