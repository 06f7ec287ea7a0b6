#include "host/EventWriter.h"

#include "wire/LineFraming.h"

#include <cerrno>
#include <unistd.h>

namespace pylune {

bool EventWriter::emit(const UUID& id, std::string_view phase, const EngineEnvelope& result) const {
    std::string line;
    try {
        line = encodeLine(BridgeEvent{id, std::string(phase), result});
    } catch (const std::exception&) {
        return false;
    }
    std::string_view rest = line;
    while (!rest.empty()) {
        const auto wrote = ::write(descriptor_, rest.data(), rest.size());
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        rest.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return true;
}

} // namespace pylune
