#pragma once

#include <QKeySequence>
#include <QList>
#include <QString>

namespace pylune {

// Every key binding of the menu commands, in one place: the menus bind them and the toolbar's
// tooltips name them in the platform's own notation.
struct Shortcuts {
    Shortcuts() = delete;

    static QKeySequence back() { return QKeySequence(Qt::ALT | Qt::Key_Left); }
    // Backspace too, as in the platform's file managers; the search field keeps its own.
    static QList<QKeySequence> backKeys() { return {back(), QKeySequence(Qt::Key_Backspace)}; }
    static QKeySequence forward() { return QKeySequence(Qt::ALT | Qt::Key_Right); }
    static QKeySequence enclosingFolder() { return QKeySequence(Qt::ALT | Qt::Key_Up); }
    static QKeySequence openSelection() { return QKeySequence(Qt::ALT | Qt::Key_Down); }
    static QList<QKeySequence> refresh() {
        return {QKeySequence(Qt::CTRL | Qt::Key_R), QKeySequence(Qt::Key_F5)};
    }
    static QKeySequence disconnect() { return QKeySequence(Qt::CTRL | Qt::Key_E); }
    static QKeySequence send() { return QKeySequence(Qt::CTRL | Qt::Key_U); }
    static QKeySequence save() { return QKeySequence(Qt::CTRL | Qt::Key_S); }
    static QKeySequence newFolder() { return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N); }
    static QKeySequence settings() { return QKeySequence(Qt::CTRL | Qt::Key_Comma); }
    static QKeySequence quit() { return QKeySequence(Qt::CTRL | Qt::Key_Q); }
    static QKeySequence rename() { return QKeySequence(Qt::Key_F2); }
    static QKeySequence remove() { return QKeySequence(QKeySequence::Delete); }
    static QKeySequence showInspector() { return QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_I); }
    static QKeySequence showHiddenFiles() { return QKeySequence(Qt::CTRL | Qt::Key_H); }
    static QKeySequence transfers() { return QKeySequence(Qt::CTRL | Qt::Key_J); }
    static QKeySequence search() { return QKeySequence(Qt::CTRL | Qt::Key_F); }

    // "Back (Alt+Left)": a tooltip that names the binding as this platform writes it.
    static QString tooltip(const QString& text, const QKeySequence& keys) {
        return text + " (" + keys.toString(QKeySequence::NativeText) + ")";
    }
};

} // namespace pylune
