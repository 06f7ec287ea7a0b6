#pragma once

#include "harness/EventLoop.h"
#include "harness/ScriptedPhone.h"
#include "model/AppModel.h"
#include "support/TemporaryDirectory.h"

#include <QSignalSpy>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <vector>

namespace pylune::testing {

// Panels and alerts that answer when the test says so.
class FakeDialogs final : public ModelDialogs {
public:
    struct Panel {
        FilePanelRequest request;
        std::function<void(std::vector<std::filesystem::path>)> confirm;
    };
    struct Alert {
        AlertRequest request;
        std::function<void(int)> answer;
    };

    void openPanel(const FilePanelRequest& request,
                   std::function<void(std::vector<std::filesystem::path>)> onConfirm) override {
        panels.push_back({request, std::move(onConfirm)});
    }
    void showAlert(const AlertRequest& request, std::function<void(int)> onAnswer) override {
        alerts.push_back({request, std::move(onAnswer)});
    }

    std::vector<Panel> panels;
    std::vector<Alert> alerts;
};

// A monitor the test fires by hand: one call of batch() is one batch of USB changes.
class HandMonitor final : public USBMonitor {
public:
    void batch() { reportBatch(); }
};

// A lock that counts how many are held.
class CountedActivity final : public ActivityAssertion {
public:
    explicit CountedActivity(int& held)
        : held_(held) {
        ++held_;
    }
    ~CountedActivity() override { --held_; }

private:
    int& held_;
};

// A model over the scripted phone (or the demo transport), with hand-driven dialogs and USB
// monitor, counted activity locks, a chosen list of running programs and volume capacity, and
// preview folders in a temporary folder of the test.
class ModelFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    ModelServices services();
    // Builds the model; connect() it, or use connected().
    AppModel& makeModel(bool demo = false);
    AppModel& connected(bool demo = false);

    // Runs the event loop until no operation, hot-plug reaction or transfer is left.
    void settleModel();
    // The same for another model (one that an application object holds).
    void settleModel(AppModel& state);
    // Runs `step` (a connect or refresh) to its end.
    void run(QCoro::Task<void> step);
    HandMonitor* monitor() const { return static_cast<HandMonitor*>(model->monitor()); }

    std::shared_ptr<ScriptedPhone::State> phone = std::make_shared<ScriptedPhone::State>();
    FakeDialogs dialogs;
    std::vector<std::string> programs;
    std::optional<std::int64_t> capacity;
    int activities = 0;
    int transportsMade = 0;
    std::chrono::milliseconds debounce{1'000};
    TemporaryDirectory temporary;
    TemporaryDirectory local;
    std::unique_ptr<AppModel> model;
};

} // namespace pylune::testing
