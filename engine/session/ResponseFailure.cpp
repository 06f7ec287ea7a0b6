/*
 * Turns an MTP response code into the error the engine reports. A fixed table pairs each code it
 * tells apart with an error code and a message, and any other code falls back to a general error
 * whose text is the hexadecimal description built when the failure was made.
 */
#include "session/ResponseFailure.h"

#include "session/ResponseCode.h"

#include <array>
#include <cstdio>
#include <string_view>

namespace pylune {
namespace {

struct Presented {
    std::uint16_t response;
    std::string_view code;
    std::string_view detail;
};

// Searched in order and the first match wins; the two storage codes share one message.
constexpr std::array presentedTable{
    Presented{response::sessionNotOpen, code::Disconnected, "The device session is no longer open."},
    Presented{response::operationNotSupported, code::General, "This phone does not support this operation."},
    Presented{response::invalidStorageID, code::NoStorage, "Storage is unavailable."},
    Presented{response::storeNotAvailable, code::NoStorage, "Storage is unavailable."},
    Presented{response::invalidObjectHandle, code::General,
              "This file no longer exists on your phone. Refresh the folder."},
    Presented{response::storeFull, code::StorageFull, "The phone's storage is full."},
    Presented{response::accessDenied, code::DeviceLocked, "The phone denied access to this object."},
    Presented{response::deviceBusy, code::General,
              "Your phone is busy. Try again when its current operation finishes."},
};

} // namespace

ResponseFailure::ResponseFailure(std::uint16_t code)
    : code_(code) {
    // "MTP response 0x" is 15 characters, plus at most four digits and the terminator makes 20,
    // within the 24-byte buffer.
    std::snprintf(description_, sizeof description_, "MTP response 0x%04X", unsigned{code});
}

MTPError ResponseFailure::presented() const {
    for (const auto& row : presentedTable)
        if (row.response == code_) return MTPError(std::string(row.code), std::string(row.detail));
    return MTPError(code::General, description_);
}

} // namespace pylune
