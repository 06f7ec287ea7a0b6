#pragma once

#include <QScrollArea>

namespace pylune {

// A page that a small window can make smaller than its content: the content fills the page while
// there is room for it, and scrolls once there is not. No frame, and the background is the
// content's own, or the page's parent's where the content leaves it unpainted.
class ScrollingPage : public QScrollArea {
    Q_OBJECT

public:
    explicit ScrollingPage(QWidget* content, QWidget* parent = nullptr);
};

} // namespace pylune
