#include "harness/EventLoop.h"
#include "support/TemporaryDirectory.h"

#include <QCoreApplication>
#include <QSettings>
#include <gtest/gtest.h>
#include <memory>

namespace pylune::testing {
namespace {

// The application object the event loop, the main-thread queue and the timers need.
class QtApplication : public ::testing::Environment {
public:
    void SetUp() override {
        application_ = std::make_unique<QCoreApplication>(argc_, argv_);
        // User defaults of this process alone: the tests of one program run side by side as
        // processes of their own, and one that clears its defaults must not clear another's.
        for (const auto format : {QSettings::NativeFormat, QSettings::IniFormat})
            QSettings::setPath(format, QSettings::UserScope,
                               QString::fromStdString(settings_.path().string()));
    }
    void TearDown() override {
        drainEvents();
        application_.reset();
    }

private:
    int argc_ = 1;
    char name_[20] = "pylune-bridge-tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QCoreApplication> application_;
    TemporaryDirectory settings_;
};

[[maybe_unused]] const auto* const environment = ::testing::AddGlobalTestEnvironment(new QtApplication);

} // namespace
} // namespace pylune::testing
