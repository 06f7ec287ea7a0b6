#pragma once

#include <functional>

class QAbstractItemView;
class QEvent;
class QKeyEvent;

namespace pylune {

// The keys that the file list and the icon grid answer themselves, as this platform's file
// managers do: Return or Enter opens the one selected entry (a folder is entered, a file
// previewed), F2 asks to rename it; in the list, Space opens it too and Delete asks to delete
// the selection. With Control, Alt or Meta held a key is someone else's (a menu shortcut).
// Both views move through the entries as item views do: the arrows, Home and End (the first
// and last entry), Page Up and Page Down, with Shift to extend the selection, and Select All.
struct FileKeys {
    FileKeys() = delete;

    enum class Request { none, open, rename, remove };
    enum class View { list, grid };

    static Request requestOf(const QKeyEvent& event, View view);
    // A window shortcut on one of the view's keys would take the key before the view sees it:
    // true for the shortcut check of such a key, which the view then claims.
    static bool claimsShortcut(QEvent& event, View view);
    // The keys that move through the entries or select them all.
    static bool moves(const QKeyEvent& event);
    // One of those keys, moved through the view's own handling (`viewMove`), except that with
    // nothing selected a plain arrow selects the entry the keyboard is on (the first one, in a
    // folder just opened) rather than the one after it, and no plain move (Home where the
    // keyboard already is) leaves nothing selected.
    static void move(const QKeyEvent& event, QAbstractItemView& view, const std::function<void()>& viewMove);
};

} // namespace pylune
