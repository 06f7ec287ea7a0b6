#include "host/EventWriter.h"

#include "wire/LineFraming.h"

#include <cerrno>
#include <unistd.h>

namespace pylune {

namespace {

// Pieces of a line are gathered up to this size before they are written.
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

bool EventWriter::emit(const UUID& id, std::string_view phase, const EngineEnvelope& result) const {
    std::string line;
    try {
        line = encodeLine(BridgeEvent{id, std::string(phase), result});
    } catch (const std::exception&) {
        return false;
    }
    return writeAll(line);
}

bool EventWriter::done(const UUID& id, const EngineResult& result) const {
    // The line with null as its data, written by the one writer, around the result's text.
    std::string shell;
    try {
        shell = encodeLine(BridgeEvent{id, phase::Done, EngineEnvelope{{}, {}, JSONValue::null()}});
    } catch (const std::exception&) {
        return false;
    }
    const auto at = shell.rfind("null");
    std::string pending = shell.substr(0, at);
    bool written = true;
    try {
        result.write([&](std::string_view piece) {
            if (!written) return;
            pending += piece;
            if (pending.size() >= chunk) {
                written = writeAll(pending);
                pending.clear();
            }
        });
    } catch (const std::exception&) {
        return false;
    }
    pending += std::string_view(shell).substr(at + 4);
    return written && writeAll(pending);
}

} // namespace pylune
