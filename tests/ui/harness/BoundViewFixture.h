#pragma once

#include "harness/ModelFixture.h"

#include <QString>
#include <QWidget>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

QT_BEGIN_NAMESPACE
// gtest prints the texts a comparison of views' texts disagrees on.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace pylune::testing {

// A view bound to a real model over the scripted phone (or the demo transport), shown on the
// offscreen platform; the view goes before the model does.
class BoundViewFixture : public ModelFixture {
protected:
    void TearDown() override;

    // Shows `view` at `size` and lets it lay itself out.
    template <typename View>
    View& show(std::unique_ptr<View> view, QSize size) {
        view->resize(size);
        view->show();
        drainEvents();
        View& shown = *view;
        view_ = std::move(view);
        return shown;
    }
    // A left click at `point` of `widget` (its centre by default); the work it queues has run.
    static void click(QWidget* widget, QPoint point = {});
    // Navigates and waits until the listing has ended.
    void go(const std::string& path, std::optional<std::uint32_t> storage = std::nullopt);
    // A listing of `path` that hangs, so the model stays busy until endHangingListing.
    void startHangingListing(const std::string& path);
    // Cancels it (which ends the connection) and lets the model come to rest.
    void endHangingListing();

    std::unique_ptr<QWidget> view_;
};

} // namespace pylune::testing
