/*
 * Wraps a content widget in a frameless scroll area that resizes it to the viewport and paints no
 * background of its own.
 */
#include "ui/widgets/ScrollingPage.h"

namespace pylune {

ScrollingPage::ScrollingPage(QWidget* content, QWidget* parent)
    : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setAutoFillBackground(false);
    // Both the area and its viewport leave their background unpainted, so the parent shows where
    // the content does not paint.
    viewport()->setAutoFillBackground(false);
    setWidget(content);
}

} // namespace pylune
