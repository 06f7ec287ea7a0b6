#pragma once

#include "wire/JSONCoding.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pylune {

// One item a transfer moves: its "/"-separated path relative to the destination, starting
// with the name of the chosen top-level item (Camera/2024/x.jpg).
struct ManifestEntry {
    std::string relativePath;
    std::int64_t size = 0; // 0 for a folder of a download
    bool isFolder = false;

    friend bool operator==(const ManifestEntry&, const ManifestEntry&) = default;
};

using Manifest = std::vector<ManifestEntry>;

namespace json {
PYLUNE_JSON_CODER(ManifestEntry);
} // namespace json

} // namespace pylune
