/*
 * Maps shared error codes to a short title and an optional recovery hint for display. Each table
 * pairs a code with its text and is searched in order. The constructor fixes the title once, so
 * what() can hand out a pointer that lives as long as the error. Codes missing from a table fall
 * back to the detail text for the title, or to no hint.
 */
#include "error/MTPError.h"

#include <array>
#include <string_view>
#include <utility>

namespace pylune {
namespace {

// One table row. Both views point at string literals, so rows never dangle.
struct CodeText {
    std::string_view code;
    std::string_view text;
};

// Titles have no full stop; "OtherMTPClient" is built from the detail below.
constexpr std::array titles{
    CodeText{code::MtpDetectFailed, "No Android device found"},
    CodeText{code::DeviceLocked, "Unlock your phone"},
    CodeText{code::AllowStorageAccess, "Allow access to your phone’s files"},
    CodeText{code::NoStorage, "Allow access to your phone’s files"},
    CodeText{code::StorageInfo, "Allow access to your phone’s files"},
    CodeText{code::DeviceChanged, "Your phone disconnected"},
    CodeText{code::Disconnected, "Your phone disconnected"},
    CodeText{code::MultipleDevice, "Connect one device at a time"},
    CodeText{code::DeviceSetup, "Couldn’t open the USB connection"},
    CodeText{code::StorageFull, "There isn’t enough free space"},
    CodeText{code::Cancelled, "Transfer stopped"},
    CodeText{code::Timeout, "Your phone stopped responding"},
    CodeText{code::Protocol, "The device connection needs to be reopened"},
    CodeText{code::Collision, "A file with that name already exists"},
};

// A shared hint text, so codes with the same remedy show identical advice.
constexpr std::string_view reconnectHint =
    "Connect with a data-capable USB cable, unlock your phone, and choose File Transfer in its USB "
    "notification. Quit other MTP apps if they’re using the connection.";
constexpr std::string_view accessHint =
    "Unlock your phone, choose File Transfer, and accept the access prompt. Then connect again.";
constexpr std::string_view retryHint =
    "Reconnect your phone and try again. Unfinished downloads remain in their temporary folder.";

// Codes with no row here, such as General, NotFound and StorageFull, get no suggestion.
constexpr std::array suggestions{
    CodeText{code::OtherMTPClient,
             "Another file-transfer app is running. Close it to free the USB connection, then try again."},
    CodeText{code::MtpDetectFailed, reconnectHint},
    CodeText{code::DeviceSetup, reconnectHint},
    CodeText{code::DeviceLocked, accessHint},
    CodeText{code::AllowStorageAccess, accessHint},
    CodeText{code::NoStorage, accessHint},
    CodeText{code::StorageInfo, accessHint},
    CodeText{code::MultipleDevice,
             "PyluneEngine supports one active MTP device. Disconnect the others, then try again."},
    CodeText{code::DeviceChanged, retryHint},
    CodeText{code::Disconnected, retryHint},
    CodeText{code::Timeout, retryHint},
    CodeText{code::Protocol, retryHint},
    CodeText{code::Cancelled,
             "Reconnect before continuing. An interrupted upload may leave a partial file on your phone."},
    CodeText{code::Collision, "Rename the source or choose another folder. Pylune preserves existing files."},
};

// Linear search, first match wins. It returns nullptr when no row has the code, and both callers
// treat that as the fallback case.
template <std::size_t N>
const CodeText* find(const std::array<CodeText, N>& table, std::string_view code) {
    for (const auto& row : table)
        if (row.code == code) return &row;
    return nullptr;
}

} // namespace

// Members start up in their declared order, so code_ and detail_ are already set when
// errorDescription() runs for description_.
MTPError::MTPError(std::string code, std::string detail)
    : code_(std::move(code))
    , detail_(std::move(detail))
    , description_(errorDescription()) {}

std::string MTPError::errorDescription() const {
    // This code's title is built from its detail. A detail of "Acme Sync" gives "Quit Acme Sync to
    // connect".
    if (code_ == code::OtherMTPClient) return "Quit " + detail_ + " to connect";
    if (const auto* row = find(titles, code_)) return std::string(row->text);
    // Codes without a title, such as General or NotFound, show their detail sentence.
    return detail_;
}

std::optional<std::string> MTPError::recoverySuggestion() const {
    if (const auto* row = find(suggestions, code_)) return std::string(row->text);
    return std::nullopt;
}

} // namespace pylune
