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
template <> struct Coder<TransferProgress::Size> {
    static TransferProgress::Size read(const Json& value, std::string_view path);
    static Json write(const TransferProgress::Size& size);
};
template <> struct Coder<TransferProgress> {
    static TransferProgress read(const Json& value, std::string_view path);
    static Json write(const TransferProgress& progress);
};
} // namespace json

} // namespace pylune
