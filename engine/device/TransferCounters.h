#pragma once

#include "wire/JSONValue.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pylune {

// The counters of one transfer and the "progress" events they produce: at most one event
// per 0.15 s while data moves, and one after every finished item. Speed and the throttle
// run on a monotonic clock, so a step of the wall clock cannot distort either.
class TransferCounters {
public:
    using Emit = std::function<void(const JSONValue& progress)>;
    struct Item {
        std::string name;
        std::string path;
        std::int64_t size = 0;
    };

    TransferCounters(std::int64_t total, std::int64_t items, Emit emit);

    // The current item, before its data moves.
    void begin(std::string name, std::string path, std::int64_t size);
    // Bytes of the current file's data moved.
    void moved(std::size_t bytes);
    // The current item is finished (a folder created, a file written and closed).
    void finished();
    // An item begun earlier is finished: a saved file once it is on stable storage, which may
    // be after the next file's data moved.
    void finished(const Item& item);
    const Item& current() const { return item_; }

private:
    using Clock = std::chrono::steady_clock;
    void send(const Item& item, std::int64_t activeSent);

    std::int64_t total_;
    std::int64_t items_;
    Emit emit_;
    std::int64_t moved_ = 0;
    std::int64_t completed_ = 0;
    Clock::time_point start_;
    std::optional<Clock::time_point> lastDataEvent_;
    Item item_;
    std::int64_t itemMoved_ = 0;
};

} // namespace pylune
