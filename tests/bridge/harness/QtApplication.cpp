#include "harness/EventLoop.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <memory>

namespace pylune::testing {
namespace {

// The application object the event loop, the main-thread queue and the timers need.
class QtApplication : public ::testing::Environment {
public:
    void SetUp() override { application_ = std::make_unique<QCoreApplication>(argc_, argv_); }
    void TearDown() override {
        drainEvents();
        application_.reset();
    }

private:
    int argc_ = 1;
    char name_[20] = "pylune-bridge-tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QCoreApplication> application_;
};

[[maybe_unused]] const auto* const environment = ::testing::AddGlobalTestEnvironment(new QtApplication);

} // namespace
} // namespace pylune::testing
