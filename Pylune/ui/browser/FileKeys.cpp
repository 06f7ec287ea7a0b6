#include "ui/browser/FileKeys.h"

#include <QKeyEvent>
#include <array>

namespace pylune {
namespace {

using Request = FileKeys::Request;

struct Binding {
    Qt::Key key;
    Request request;
    bool inGrid;
};
constexpr std::array<Binding, 5> bindings{{
    {Qt::Key_Space, Request::open, false},
    {Qt::Key_Return, Request::open, true},
    {Qt::Key_Enter, Request::open, true},
    {Qt::Key_F2, Request::rename, true},
    {Qt::Key_Delete, Request::remove, false},
}};

} // namespace

FileKeys::Request FileKeys::requestOf(const QKeyEvent& event, View view) {
    if (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return Request::none;
    for (const Binding& binding : bindings)
        if (event.key() == binding.key && (view == View::list || binding.inGrid)) return binding.request;
    return Request::none;
}

bool FileKeys::claimsShortcut(QEvent& event, View view) {
    if (event.type() != QEvent::ShortcutOverride ||
        requestOf(static_cast<QKeyEvent&>(event), view) == Request::none)
        return false;
    event.accept();
    return true;
}

} // namespace pylune
