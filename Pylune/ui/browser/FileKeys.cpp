/*
 * Maps key presses to the requests the file views answer themselves, and adjusts moves through the
 * entries. requestOf drops any key held with Control, Alt or Meta, then scans a fixed table in
 * which some keys hold only in the list. claimsShortcut runs the same lookup during Qt's shortcut
 * check, so a window shortcut cannot take those keys first. move wraps the view's own key handling
 * so that a plain arrow with nothing selected selects the current entry instead of moving past it.
 */
#include "ui/browser/FileKeys.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <algorithm>
#include <array>

namespace pylune {
namespace {

using Request = FileKeys::Request;

struct Binding {
    Qt::Key key;
    Request request;
    // False binds the key in the list only; true also binds it in the icon grid.
    bool inGrid;
};
constexpr std::array<Binding, 5> bindings{{
    {Qt::Key_Space, Request::open, false},
    {Qt::Key_Return, Request::open, true},
    {Qt::Key_Enter, Request::open, true},
    {Qt::Key_F2, Request::rename, true},
    {Qt::Key_Delete, Request::remove, false},
}};

// Only arrows may select in place without moving; Home, End and the page keys always move first.
constexpr std::array<Qt::Key, 4> arrows{Qt::Key_Up, Qt::Key_Down, Qt::Key_Left, Qt::Key_Right};
constexpr std::array<Qt::Key, 8> movements{Qt::Key_Up,   Qt::Key_Down, Qt::Key_Left,   Qt::Key_Right,
                                           Qt::Key_Home, Qt::Key_End,  Qt::Key_PageUp, Qt::Key_PageDown};

bool oneOf(int key, const auto& keys) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

} // namespace

FileKeys::Request FileKeys::requestOf(const QKeyEvent& event, View view) {
    // Shift and the keypad modifier pass this check, so Shift+Delete still asks to delete in the
    // list.
    if (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return Request::none;
    for (const Binding& binding : bindings)
        if (event.key() == binding.key && (view == View::list || binding.inGrid)) return binding.request;
    return Request::none;
}

bool FileKeys::claimsShortcut(QEvent& event, View view) {
    if (event.type() != QEvent::ShortcutOverride ||
        requestOf(static_cast<QKeyEvent&>(event), view) == Request::none)
        return false;
    // Accepting the ShortcutOverride makes Qt deliver the key to the view as a key press instead
    // of firing the shortcut.
    event.accept();
    return true;
}

bool FileKeys::moves(const QKeyEvent& event) {
    return oneOf(event.key(), movements) || event.matches(QKeySequence::SelectAll);
}

void FileKeys::move(const QKeyEvent& event, QAbstractItemView& view, const std::function<void()>& viewMove) {
    QItemSelectionModel* selection = view.selectionModel();
    // Any modifier but the keypad's makes a move not plain, so Shift+arrow and Select All never
    // select in place.
    const bool plain = !(event.modifiers() & ~Qt::KeypadModifier);
    const auto selectCurrent = [&] {
        if (!plain || selection == nullptr || selection->hasSelection() || !view.currentIndex().isValid())
            return false;
        selection->select(view.currentIndex(),
                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        return true;
    };
    // A plain arrow with nothing selected selects the current entry and stops. Otherwise the view
    // moves, and a plain move that still left nothing selected then selects where the cursor
    // ended.
    if (oneOf(event.key(), arrows) && selectCurrent()) return;
    viewMove();
    selectCurrent();
}

} // namespace pylune
