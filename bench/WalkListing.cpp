#include "WalkListing.h"

#include "device/RemoteFile.h"
#include "wire/BridgeEvent.h"
#include "wire/LineFraming.h"

namespace pylune::bench {

std::string walkEntryName(std::size_t index) {
    // The index is offset by 100000, so index 0 gives IMG_20240501_100000.jpg and names keep six
    // digits up to index 899999.
    return "IMG_20240501_" + std::to_string(100000 + index) + ".jpg";
}

std::string walkResultLine(const UUID& id, std::size_t entries) {
    std::vector<RemoteFile> files;
    files.reserve(entries);
    for (std::size_t i = 0; i < entries; ++i) {
        const std::string name = walkEntryName(i);
        // Sizes step by 37 bytes from 2,000,000 and ids start at 1, so entry 2 is 2,000,074 bytes
        // with id 3; every entry is a file, none a folder.
        files.emplace_back(name, "/DCIM/Camera/" + name, static_cast<std::int64_t>(2'000'000 + i * 37), false,
                           static_cast<std::uint32_t>(i + 1), "2024-05-01T10:20:30Z");
    }
    const BridgeEvent done{id, phase::Done, EngineEnvelope{{}, {}, JSONValue::encode(files)}};
    return encodeLine(done);
}

} // namespace pylune::bench
