#include "host/EventWriter.h"

#include "wire/JSONText.h"
#include "wire/LineFraming.h"

#include <cerrno>
#include <unistd.h>

namespace pylune {

namespace {

// Lines are gathered up to this size before they are written.
constexpr std::size_t chunk = 1 << 16;

} // namespace

bool EventWriter::writeAll(std::string_view rest) const {
    while (!rest.empty()) {
        const auto wrote = ::write(descriptor_, rest.data(), rest.size());
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        rest.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return true;
}

bool EventWriter::flush() {
    if (held_.empty()) return true;
    const bool written = writeAll(held_);
    held_.clear();
    return written;
}

bool EventWriter::emit(const UUID& id, std::string_view phase, const EngineEnvelope& result) {
    try {
        held_ += encodeLine(BridgeEvent{id, std::string(phase), result});
    } catch (const std::exception&) {
        return false;
    }
    return flush();
}

bool EventWriter::hold(const UUID& id, std::string_view phase, std::string_view fullPath) {
    // Keys in the order the JSON writer puts them, so that the line is the one `emit` writes;
    // all but the path is the same for every item of a listing.
    const auto start = held_.size();
    try {
        if (!heldPrefix_ || heldPrefix_->id != id || heldPrefix_->phase != phase) {
            std::string text = "{\"id\":\"" + id.text() + "\",\"phase\":";
            json::appendString(text, phase);
            text += ",\"result\":{\"data\":{\"fullPath\":";
            heldPrefix_ = Prefix{id, std::string(phase), std::move(text)};
        }
        held_ += heldPrefix_->text;
        json::appendString(held_, fullPath);
        held_ += "}}}\n";
    } catch (const std::exception&) {
        held_.resize(start);
        return false;
    }
    return held_.size() < chunk || flush();
}

bool EventWriter::done(const UUID& id, const EngineResult& result) {
    // The line with null as its data, written by the one writer, around the result's text.
    std::string shell;
    try {
        shell = encodeLine(BridgeEvent{id, phase::Done, EngineEnvelope{{}, {}, JSONValue::null()}});
    } catch (const std::exception&) {
        return false;
    }
    const auto at = shell.rfind("null");
    const auto start = held_.size();
    bool flushed = false;
    held_.append(shell, 0, at);
    bool written = true;
    try {
        result.write([&](std::string_view piece) {
            if (!written) return;
            held_ += piece;
            if (held_.size() >= chunk) {
                written = flush();
                flushed = true;
            }
        });
    } catch (const std::exception&) {
        // Only whole lines stay held: the start of this one is taken back, or already gone.
        if (flushed)
            held_.clear();
        else
            held_.resize(start);
        return false;
    }
    held_.append(shell, at + 4);
    return written && flush();
}

} // namespace pylune
