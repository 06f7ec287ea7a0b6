#pragma once

// How long the main thread is held: an application object that times every event it hands out
// while asked to, for the benchmarks that must keep a window's frames (16 ms) free.

#include <QEvent>
#include <QObject>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>

namespace pylune::bench {

// `Base` is QCoreApplication or QApplication.
template <typename Base>
class TimedApplication : public Base {
public:
    using Base::Base;

    static constexpr double frameMilliseconds = 16;

    bool notify(QObject* receiver, QEvent* event) override {
        if (!timing_ || depth_ > 0) return Base::notify(receiver, event);
        ++depth_;
        const std::string what = std::string(receiver->metaObject()->className()) + " event " +
                                 std::to_string(static_cast<int>(event->type()));
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = threadCpuMilliseconds();
        const bool handled = Base::notify(receiver, event);
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        const double cpu = threadCpuMilliseconds() - cpuStart;
        --depth_;
        ++events_;
        if (took.count() > longest_) {
            longest_ = took.count();
            // The receiver is named before it is handed the event: it may be gone after it.
            longestWhat_ = what;
        }
        longestCpu_ = std::max(longestCpu_, cpu);
        if (took.count() > frameMilliseconds) ++overFrame_;
        return handled;
    }

    void startTiming() {
        timing_ = true;
        events_ = overFrame_ = 0;
        longest_ = longestCpu_ = 0;
        longestWhat_.clear();
    }
    void stopTiming() { timing_ = false; }
    // The longest event in wall time (which a busy machine lengthens by taking the processor
    // away) and in the main thread's own processor time.
    double longestMilliseconds() const { return longest_; }
    double longestCpuMilliseconds() const { return longestCpu_; }
    // The receiver's class and the event's type of the longest event.
    const std::string& longestEvent() const { return longestWhat_; }
    std::int64_t events() const { return events_; }
    std::int64_t overFrame() const { return overFrame_; }

private:
    static double threadCpuMilliseconds() {
        timespec now{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
    }

    bool timing_ = false;
    int depth_ = 0; // events sent from inside an event are part of it
    std::int64_t events_ = 0, overFrame_ = 0;
    double longest_ = 0, longestCpu_ = 0;
    std::string longestWhat_;
};

} // namespace pylune::bench
