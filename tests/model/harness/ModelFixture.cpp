/*
 * Sets up the model under test and settles it between steps. SetUp clears QSettings in test mode
 * and seeds the shared phone state with a small tree. services() wires the model's factories to
 * fixture fields; its lambdas capture `this`, so each call reads the field as it stands then.
 * settleModel pumps events until the model is neither busy nor running an operation or hot-plug
 * task. TearDown settles first, so queued work finishes while the model still exists.
 */
#include "harness/ModelFixture.h"

#include "harness/Outcome.h"
#include "model/DemoTransport.h"

#include <QSettings>
#include <QStandardPaths>

namespace pylune::testing {

void ModelFixture::SetUp() {
    // User defaults of this test only.
    QStandardPaths::setTestModeEnabled(true);
    QSettings().clear();
    // The first entry also creates /DCIM and /DCIM/Camera as folders, so the tree starts with six
    // entries.
    ScriptedPhone::add(*phone, "/DCIM/Camera/IMG_0001.jpg", false, 1'000);
    ScriptedPhone::add(*phone, "/Music", true);
    ScriptedPhone::add(*phone, "/Read me.txt", false, 164);
    ScriptedPhone::add(*phone, "/.hidden", false, 10);
}

void ModelFixture::TearDown() {
    // Settling before reset lets pending operations finish against a live model; draining
    // afterwards runs whatever the destruction queued.
    if (model) settleModel();
    model.reset();
    drainEvents();
    QSettings().clear();
}

ModelServices ModelFixture::services() {
    ModelServices services;
    // Counts every transport built, reconnects included. Each scripted transport shares `phone`,
    // so recorded calls and the tree outlive any transport the model drops.
    services.makeTransport = [this](bool demo) -> std::unique_ptr<MTPTransport> {
        ++transportsMade;
        if (demo) return std::make_unique<DemoTransport>();
        return std::make_unique<ScriptedPhone>(phone);
    };
    services.makeMonitor = [] { return std::make_unique<HandMonitor>(); };
    // Read on every call, so a test may change programs or capacity after the model exists.
    services.runningPrograms = [this] { return programs; };
    services.beginActivity = [this](const std::string&) {
        return std::make_unique<CountedActivity>(activities);
    };
    services.availableCapacity = [this](const std::filesystem::path&) { return capacity; };
    services.temporaryDirectory = temporary.path();
    services.hotplugDebounce = debounce;
    return services;
}

AppModel& ModelFixture::makeModel(bool demo) {
    model = std::make_unique<AppModel>(demo, services());
    model->setDialogs(&dialogs);
    return *model;
}

AppModel& ModelFixture::connected(bool demo) {
    makeModel(demo);
    run(model->connect());
    // On failure the message carries the connection issue's detail, or stays empty when there is
    // none.
    EXPECT_TRUE(model->isConnected()) << (model->connectionIssue() ? model->connectionIssue()->detail() : "");
    return *model;
}

void ModelFixture::settleModel() {
    settleModel(*model);
}

void ModelFixture::settleModel(AppModel& state) {
    const auto idle = [&] {
        return !state.busy() && (!state.operationTask() || state.operationTask()->isFinished()) &&
               (!state.hotplugTask() || state.hotplugTask()->isFinished());
    };
    // Work already queued (a panel's answer, a resumption) may start another operation.
    for (drainEvents(); !idle(); drainEvents())
        ASSERT_TRUE(runUntil(idle)) << "The model did not come to rest.";
}

void ModelFixture::run(QCoro::Task<void> step) {
    settle(std::move(step));
}

} // namespace pylune::testing
