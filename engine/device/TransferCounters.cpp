#include "device/TransferCounters.h"

#include <algorithm>

namespace pylune {
namespace {

constexpr auto dataEventInterval = std::chrono::milliseconds(150);

JSONValue sizeValue(std::int64_t total, std::int64_t sent) {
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
    name_ = std::move(name);
    path_ = std::move(path);
    size_ = size;
    itemMoved_ = 0;
}

void TransferCounters::moved(std::size_t bytes) {
    itemMoved_ += static_cast<std::int64_t>(bytes);
    moved_ += static_cast<std::int64_t>(bytes);
    const auto now = Clock::now();
    if (lastDataEvent_ && now - *lastDataEvent_ < dataEventInterval) return;
    lastDataEvent_ = now;
    send(itemMoved_);
}

void TransferCounters::finished() {
    ++completed_;
    send(size_);
}

void TransferCounters::send(std::int64_t activeSent) {
    const double seconds = std::max(std::chrono::duration<double>(Clock::now() - start_).count(), 0.001);
    emit_(JSONValue::object({
        {"name", JSONValue::string(name_)},
        {"fullPath", JSONValue::string(path_)},
        {"speed", JSONValue::number(static_cast<double>(moved_) / seconds)},
        {"totalFiles", JSONValue::integer(items_)},
        {"filesSent", JSONValue::integer(completed_)},
        {"activeFileSize", sizeValue(size_, activeSent)},
        {"bulkFileSize", sizeValue(total_, moved_)},
    }));
}

} // namespace pylune
