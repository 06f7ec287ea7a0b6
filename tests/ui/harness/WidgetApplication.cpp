#include "harness/WidgetApplication.h"

#include "support/TemporaryDirectory.h"

#include <QApplication>
#include <QLocale>
#include <QSettings>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <memory>

namespace pylune::testing {
namespace {

std::unique_ptr<TemporaryDirectory> settingsDirectory;

// One application object for the whole program: widgets on the offscreen platform, the en_US
// locale for the texts, user defaults in a temporary folder, and a session bus that does not
// exist, so that neither the desktop's colour scheme nor its file manager takes part.
class WidgetApplication : public ::testing::Environment {
public:
    void SetUp() override {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/pylune-test-bus", 1);
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        settingsDirectory = std::make_unique<TemporaryDirectory>();
        application_ = std::make_unique<QApplication>(argc_, argv_);
        QCoreApplication::setOrganizationName("PyluneTests");
        QCoreApplication::setApplicationName("PyluneInterfaceTests");
        QSettings::setDefaultFormat(QSettings::IniFormat);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                           QString::fromStdString(settingsDirectory->path().string()));
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void TearDown() override {
        drainEvents();
        application_.reset();
        settingsDirectory.reset();
    }

private:
    int argc_ = 1;
    char name_[24] = "pylune-interface-tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> application_;
};

[[maybe_unused]] const auto* const environment = ::testing::AddGlobalTestEnvironment(new WidgetApplication);

} // namespace

const std::filesystem::path& settingsFolder() {
    return settingsDirectory->path();
}

} // namespace pylune::testing
