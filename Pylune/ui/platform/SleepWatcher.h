#pragma once

#include "model/platform/SleepInhibitor.h"

#include <QObject>
#include <functional>
#include <memory>
#include <optional>

namespace pylune {

// The system's sleep and wake, from logind's PrepareForSleep signal on the system bus. While
// awake it holds a delay inhibitor, so the system waits (a few seconds at most, logind's
// limit) for the will-sleep handler to finish before it sleeps; the lock is taken again on
// wake. Without a system bus nothing is ever reported.
class SleepWatcher : public QObject {
    Q_OBJECT

public:
    explicit SleepWatcher(QObject* parent = nullptr);

    // Runs before the system sleeps; it calls `finished` when it is done (the sleep waits).
    std::function<void(std::function<void()> finished)> willSleep;
    std::function<void()> didWake;

    bool holdsDelayLock() const { return *delay_ && (*delay_)->isHeld(); }

public slots:
    // logind's signal: true before sleeping, false after waking.
    void prepareForSleep(bool sleeping);

private:
    void takeDelayLock();

    // Asked for or held; shared with a handler's `finished`, which may run after the watcher
    // is gone.
    std::shared_ptr<std::optional<SleepInhibitor>> delay_ = std::make_shared<std::optional<SleepInhibitor>>();
};

} // namespace pylune
