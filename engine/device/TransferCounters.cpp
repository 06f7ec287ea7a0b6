/*
 * Counts the bytes and finished items of a transfer and turns them into progress JSON through the
 * emit callback. `moved` sends at most one event per 150 ms, while each `finished` always sends
 * one. Speed is all bytes moved divided by the time since construction.
 */
#include "device/TransferCounters.h"

#include <algorithm>

namespace pylune {
namespace {

constexpr auto dataEventInterval = std::chrono::milliseconds(150);

JSONValue sizeValue(std::int64_t total, std::int64_t sent) {
    // An empty total reports 100 rather than dividing by zero; 50 of 200 bytes gives 25.0.
    const double progress =
        total == 0 ? 100.0 : static_cast<double>(sent) / static_cast<double>(total) * 100.0;
    return JSONValue::object({{"total", JSONValue::integer(total)},
                              {"sent", JSONValue::integer(sent)},
                              {"progress", JSONValue::number(progress)}});
}

} // namespace

TransferCounters::TransferCounters(std::int64_t total, std::int64_t items, Emit emit)
    : total_(total)
    , items_(items)
    , emit_(std::move(emit))
    , start_(Clock::now()) {}

void TransferCounters::begin(std::string name, std::string path, std::int64_t size) {
    item_ = {std::move(name), std::move(path), size};
    itemMoved_ = 0;
}

void TransferCounters::moved(std::size_t bytes) {
    itemMoved_ += static_cast<std::int64_t>(bytes);
    moved_ += static_cast<std::int64_t>(bytes);
    const auto now = Clock::now();
    // No event is recorded before the first, so the first data event always goes out.
    if (lastDataEvent_ && now - *lastDataEvent_ < dataEventInterval) return;
    lastDataEvent_ = now;
    send(item_, itemMoved_);
}

void TransferCounters::finished() {
    finished(item_);
}

void TransferCounters::finished(const Item& item) {
    ++completed_;
    // Reports the item as fully sent, whatever `moved` counted for it.
    send(item, item.size);
}

void TransferCounters::send(const Item& item, std::int64_t activeSent) {
    // The 1 ms floor keeps the speed finite for an event sent right after the start.
    const double seconds = std::max(std::chrono::duration<double>(Clock::now() - start_).count(), 0.001);
    emit_(JSONValue::object({
        {"name", JSONValue::string(item.name)},
        {"fullPath", JSONValue::string(item.path)},
        {"speed", JSONValue::number(static_cast<double>(moved_) / seconds)},
        {"totalFiles", JSONValue::integer(items_)},
        {"filesSent", JSONValue::integer(completed_)},
        {"activeFileSize", sizeValue(item.size, activeSent)},
        {"bulkFileSize", sizeValue(total_, moved_)},
    }));
}

} // namespace pylune
