#pragma once

#include "wire/JSONCoding.h"

#include <cstdint>
#include <string>

namespace pylune {

// The data of a "progress" event.
struct TransferProgress {
    struct Size {
        std::int64_t total = 0;
        std::int64_t sent = 0;
        double progress = 0; // percent moved
    };

    std::string name;
    std::string fullPath;
    double speed = 0; // bytes per second since the transfer began
    std::int64_t totalFiles = 0;
    std::int64_t filesSent = 0;
    Size activeFileSize;
    Size bulkFileSize;

    // sent ÷ total of the whole transfer, clamped to 0 … 1; 0 for a transfer of 0 bytes.
    double fraction() const;
};

namespace json {
PYLUNE_JSON_CODER(TransferProgress::Size);
PYLUNE_JSON_CODER(TransferProgress);
} // namespace json

} // namespace pylune
