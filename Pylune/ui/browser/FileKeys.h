#pragma once

class QEvent;
class QKeyEvent;

namespace pylune {

// The keys that the file list and the icon grid answer themselves, as this platform's file
// managers do: Return or Enter opens the one selected entry (a folder is entered, a file
// previewed), F2 asks to rename it; in the list, Space opens it too and Delete asks to delete
// the selection. With Control, Alt or Meta held a key is someone else's (a menu shortcut).
struct FileKeys {
    FileKeys() = delete;

    enum class Request { none, open, rename, remove };
    enum class View { list, grid };

    static Request requestOf(const QKeyEvent& event, View view);
    // A window shortcut on one of the view's keys would take the key before the view sees it:
    // true for the shortcut check of such a key, which the view then claims.
    static bool claimsShortcut(QEvent& event, View view);
};

} // namespace pylune
