/*
 * Tests how Appearance turns an appearance string into a colour scheme and applies it. An explicit
 * "light" or "dark" is used as given, while any other string follows the scheme reported through
 * setDesktopScheme. The palette reaches a window's children, and also menus and dialogs created
 * under it after apply() has run. The tests also check that the text tones keep readable contrast
 * ratios on both schemes, and that named font sizes scale from the application font, which is
 * treated as 13 points.
 */
#include "ui/style/Appearance.h"

#include <QApplication>
#include <QDialog>
#include <QFontInfo>
#include <QLabel>
#include <QMenu>
#include <QStyle>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <optional>

namespace pylune {
namespace {

using Scheme = Appearance::Scheme;
using Tone = Appearance::Tone;

// One parse case: the appearance string and the scheme it should request, where nullopt means it
// asks for none.
struct ChoiceCase {
    const char* appearance;
    std::optional<Scheme> requested;
};

TEST(Appearance, OnlyLightAndDarkRequestAScheme) {
    // Only exact lower-case "light" and "dark" count, so "Dark", the empty string and unknown
    // words request nothing, just like "system".
    const ChoiceCase cases[] = {
        {"light", Scheme::light}, {"dark", Scheme::dark}, {"system", std::nullopt},
        {"", std::nullopt},       {"Dark", std::nullopt}, {"sepia", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Appearance::requested(c.appearance), c.requested) << c.appearance;
}

// desktop is the scheme the desktop reports (nullopt when it states none), and dark is the
// expected outcome for the window.
struct WindowCase {
    const char* appearance;
    std::optional<Scheme> desktop;
    bool dark;
};

TEST(Appearance, AWindowAndItsDialogsShowTheChosenScheme) {
    // An explicit choice beats a contrary desktop scheme. "system" and an unrecognised word such
    // as "anything" both take the desktop's scheme.
    const WindowCase cases[] = {
        {"dark", std::nullopt, true},     {"light", std::nullopt, false}, {"dark", Scheme::light, true},
        {"light", Scheme::dark, false},   {"system", Scheme::dark, true}, {"system", Scheme::light, false},
        {"anything", Scheme::dark, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.appearance));
        Appearance appearance;
        appearance.setDesktopScheme(c.desktop);
        QWidget window;
        // The dialog and label are parented to window, so each loop pass deletes them together
        // with it.
        auto* dialog = new QDialog(&window);
        auto* label = new QLabel("text", dialog);
        appearance.apply(&window, c.appearance);
        EXPECT_EQ(Appearance::isDark(window.palette()), c.dark);
        EXPECT_EQ(Appearance::isDark(dialog->palette()), c.dark);
        EXPECT_EQ(Appearance::isDark(label->palette()), c.dark);
        EXPECT_EQ(appearance.effectiveScheme(c.appearance), c.dark ? Scheme::dark : Scheme::light);
        // apply() is also expected to leave the application on the Fusion style, compared
        // case-insensitively.
        EXPECT_EQ(QApplication::style()->name().toLower(), "fusion");
    }
}

// A context menu or dialog made later, deep inside the window, is a window of its own too.
TEST(Appearance, WindowsOpenedLaterFromDeepInsideTheWindowShowItsScheme) {
    // For each choice the desktop is set to the opposite scheme, so a passing check shows that the
    // explicit choice decided the colours, not the desktop.
    for (const char* choice : {"dark", "light"}) {
        SCOPED_TRACE(choice);
        const bool dark = std::string(choice) == "dark";
        Appearance appearance;
        appearance.setDesktopScheme(dark ? Scheme::light : Scheme::dark);
        QWidget window;
        // inner sits two levels below window and is created before apply().
        auto* inner = new QWidget(new QWidget(&window));
        appearance.apply(&window, choice);
        // The menu and both dialogs are created after apply(), so they must take the scheme when
        // they are polished rather than from a one-time pass over existing children.
        auto* menu = new QMenu(inner);
        menu->addAction("Item");
        // A dialog opened from a dialog, each polished as it first shows.
        auto* outer = new QDialog(inner);
        auto* nested = new QDialog(outer);
        for (QWidget* opened :
             {static_cast<QWidget*>(menu), static_cast<QWidget*>(outer), static_cast<QWidget*>(nested)})
            opened->ensurePolished();
        EXPECT_EQ(Appearance::isDark(menu->palette()), dark);
        EXPECT_EQ(Appearance::isDark(nested->palette()), dark);
        // Choosing again reaches them as well.
        appearance.apply(&window, dark ? "light" : "dark");
        EXPECT_EQ(Appearance::isDark(menu->palette()), !dark);
        EXPECT_EQ(Appearance::isDark(nested->palette()), !dark);
    }
}

TEST(Appearance, SystemWindowsFollowTheDesktopWhenItChanges) {
    Appearance appearance;
    QWidget followsSystem;
    QWidget alwaysLight;
    // Both windows are applied before any desktop scheme is set. Only the "system" one reacts to
    // the later desktop changes below.
    appearance.apply(&followsSystem, "system");
    appearance.apply(&alwaysLight, "light");
    appearance.setDesktopScheme(Scheme::dark);
    EXPECT_TRUE(Appearance::isDark(followsSystem.palette()));
    EXPECT_FALSE(Appearance::isDark(alwaysLight.palette()));
    appearance.setDesktopScheme(Scheme::light);
    EXPECT_FALSE(Appearance::isDark(followsSystem.palette()));
    // With no stated preference the window has the platform's palette again.
    appearance.setDesktopScheme(std::nullopt);
    // Clearing the desktop scheme returns a "system" window to the application palette, compared
    // here by its Window colour.
    EXPECT_EQ(followsSystem.palette().color(QPalette::Window),
              QApplication::palette().color(QPalette::Window));
}

TEST(Appearance, ChoosingAgainReplacesTheWindowsChoice) {
    Appearance appearance;
    QWidget window;
    // Re-applying replaces the earlier choice rather than stacking on it. If "dark" had stuck, the
    // light desktop would not show.
    appearance.apply(&window, "dark");
    appearance.apply(&window, "system");
    appearance.setDesktopScheme(Scheme::light);
    EXPECT_FALSE(Appearance::isDark(window.palette()));
}

// Contrast ratio from sRGB relative luminance, ranging from 1 for equal colours to 21 for black on
// white: (1 + 0.05) / (0 + 0.05) = 21.
double contrast(const QColor& a, const QColor& b) {
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) {
            // Linearises one 0–1 channel: small values scale by 1/12.92, larger ones follow the
            // 2.4 power curve.
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(double{c.redF()}) + 0.7152 * channel(double{c.greenF()}) +
               0.0722 * channel(double{c.blueF()});
    };
    const double x = luminance(a), y = luminance(b);
    // Using max and min makes the result independent of argument order.
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

// Blends top over bottom by top's alpha and returns an opaque colour. Half-transparent black over
// white, for example, gives mid grey (0.5, 0.5, 0.5).
QColor over(const QColor& top, const QColor& bottom) {
    const float a = top.alphaF();
    return QColor::fromRgbF(top.redF() * a + bottom.redF() * (1 - a),
                            top.greenF() * a + bottom.greenF() * (1 - a),
                            top.blueF() * a + bottom.blueF() * (1 - a));
}

TEST(Appearance, TextTonesReadOnBothSchemesInOrderOfEmphasis) {
    for (const auto scheme : {Scheme::light, Scheme::dark}) {
        const QPalette palette = Appearance::palette(scheme);
        const QColor window = palette.color(QPalette::Window);
        // Tone colours may be translucent, so each is flattened onto the window colour before it
        // is measured.
        const double primary = contrast(over(Appearance::color(Tone::primary, palette), window), window);
        const double secondary = contrast(over(Appearance::color(Tone::secondary, palette), window), window);
        const double tertiary = contrast(over(Appearance::color(Tone::tertiary, palette), window), window);
        // The required floors are primary above 12, secondary above 4.5 and tertiary above 1.4,
        // with strictly falling contrast from primary to tertiary.
        EXPECT_GT(primary, 12.0);
        EXPECT_GT(secondary, 4.5);
        EXPECT_GT(primary, secondary);
        EXPECT_GT(secondary, tertiary);
        EXPECT_GT(tertiary, 1.4);
        // Accent-coloured text (links, "Clear Finished") stays readable.
        EXPECT_GT(contrast(Appearance::color(Tone::accent, palette), window), 3.0);
        // Text on Base is checked as well, at the same floor of 12 as primary text.
        EXPECT_GT(contrast(palette.color(QPalette::Text), palette.color(QPalette::Base)), 12.0);
    }
}

TEST(Appearance, ToneLabelsFollowTheirWindowsScheme) {
    Appearance appearance;
    QWidget window;
    auto* label = new QLabel("secondary", &window);
    // The tone is set before any scheme is applied, and each apply() recomputes the label's
    // WindowText for the new palette.
    Appearance::setTone(label, Tone::secondary);
    appearance.apply(&window, "light");
    const QColor light = label->palette().color(QPalette::WindowText);
    appearance.apply(&window, "dark");
    const QColor dark = label->palette().color(QPalette::WindowText);
    EXPECT_EQ(light, Appearance::color(Tone::secondary, Appearance::palette(Scheme::light)));
    EXPECT_EQ(dark, Appearance::color(Tone::secondary, Appearance::palette(Scheme::dark)));
}

TEST(Appearance, FontsScaleFromTheApplicationFontAsThirteenPoints) {
    // The application font is global, so it is saved here and restored at the end for later tests.
    const QFont saved = QApplication::font();
    QFont base = saved;
    base.setPixelSize(26);
    QApplication::setFont(base);
    // Sizes scale linearly, with 13 mapping to the application's 26 px. So 10 gives 26 × 10 / 13 =
    // 20 px, and title3's 30 px corresponds to 15 on the 13-point scale.
    EXPECT_EQ(Appearance::font(13).pixelSize(), 26);
    EXPECT_EQ(Appearance::font(10).pixelSize(), 20);
    EXPECT_EQ(Appearance::font(Appearance::TextStyle::title3).pixelSize(), 30);
    EXPECT_EQ(Appearance::font(Appearance::TextStyle::headline).weight(), QFont::DemiBold);
    EXPECT_EQ(Appearance::font(12, QFont::Medium).weight(), QFont::Medium);
    QApplication::setFont(saved);
}

} // namespace
} // namespace pylune
