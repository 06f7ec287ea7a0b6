/*
 * Drives a shown view and its model. Each click or navigation returns only after the work it
 * queued has run, and TearDown drops the view before the base fixture tears down the model.
 */
#include "harness/BoundViewFixture.h"

#include <QTest>

namespace pylune::testing {

void BoundViewFixture::TearDown() {
    view_.reset();
    ModelFixture::TearDown();
}

void BoundViewFixture::click(QWidget* widget, QPoint point) {
    QTest::mouseClick(widget, Qt::LeftButton, {}, point.isNull() ? widget->rect().center() : point);
    drainEvents();
}

void BoundViewFixture::go(const std::string& path, std::optional<std::uint32_t> storage) {
    model->navigate(path, storage);
    settleModel();
}

void BoundViewFixture::startHangingListing(const std::string& path) {
    phone->hangs.insert("Walk");
    model->navigate(path);
    drainEvents();
    ASSERT_TRUE(model->busy());
}

void BoundViewFixture::endHangingListing() {
    phone->hangs.erase("Walk");
    // Cancelling ends the hanging Walk so the model can come to rest.
    if (model->operationTask()) model->operationTask()->cancel();
    settleModel();
}

} // namespace pylune::testing
