#pragma once

#include <exception>
#include <optional>
#include <string>

namespace pylune {

// The one error that crosses the pipe between the programs: a fixed code that programs
// compare and a detail sentence for people. `what()` is the title, as any generic display
// of a thrown error shows its localized description rather than its detail.
class MTPError : public std::exception {
public:
    MTPError(std::string code, std::string detail);

    const std::string& code() const noexcept { return code_; }
    const std::string& detail() const noexcept { return detail_; }

    std::string errorDescription() const;
    std::optional<std::string> recoverySuggestion() const;

    const char* what() const noexcept override { return description_.c_str(); }

private:
    std::string code_;
    std::string detail_;
    std::string description_;
};

// The codes both programs share.
namespace code {
inline constexpr const char* General = "ErrorGeneral";
inline constexpr const char* Timeout = "Timeout";
inline constexpr const char* Cancelled = "Cancelled";
inline constexpr const char* Disconnected = "Disconnected";
inline constexpr const char* Protocol = "Protocol";
inline constexpr const char* NotFound = "NotFound";
inline constexpr const char* Collision = "Collision";
inline constexpr const char* OtherMTPClient = "OtherMTPClient";
inline constexpr const char* DeviceChanged = "ErrorDeviceChanged";
inline constexpr const char* NoStorage = "ErrorNoStorage";
inline constexpr const char* StorageInfo = "ErrorStorageInfo";
inline constexpr const char* StorageFull = "ErrorStorageFull";
inline constexpr const char* DeviceLocked = "ErrorDeviceLocked";
inline constexpr const char* AllowStorageAccess = "ErrorAllowStorageAccess";
inline constexpr const char* MtpDetectFailed = "ErrorMtpDetectFailed";
inline constexpr const char* DeviceSetup = "ErrorDeviceSetup";
inline constexpr const char* MultipleDevice = "ErrorMultipleDevice";
} // namespace code

} // namespace pylune
