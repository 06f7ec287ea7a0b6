#pragma once

#include "harness/ModelFixture.h"
#include "harness/WidgetApplication.h"

#include <QTest>
#include <QWidget>
#include <memory>
#include <string>

namespace pylune::testing {

// A model over the scripted phone (or the demo transport) and a window for the views under
// test, shown and active on the offscreen platform. The phone starts with an empty tree; the
// window goes before the model does.
class ViewFixture : public ModelFixture {
protected:
    void SetUp() override {
        ModelFixture::SetUp();
        phone->tree.clear();
    }
    void TearDown() override {
        window.reset();
        ModelFixture::TearDown();
    }

    void addFile(const std::string& path, std::int64_t size = 100,
                 std::string date = "2026-10-05T16:42:00Z") {
        ScriptedPhone::add(*phone, path, false, size, std::move(date));
    }
    void addFolder(const std::string& path) { ScriptedPhone::add(*phone, path, true); }

    // An empty window of this size, shown and active; views go inside it.
    QWidget& makeWindow(int width = 800, int height = 500) {
        window = std::make_unique<QWidget>();
        window->resize(width, height);
        return *window;
    }
    void showWindow() {
        window->show();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(
            window.get(), static_cast<int>(std::chrono::milliseconds(patience).count())));
        drainEvents();
    }

    std::unique_ptr<QWidget> window;
};

} // namespace pylune::testing
