/*
 * Tests that MTPError turns an error code and detail into a user-facing title and an optional
 * recovery suggestion. The title comes from the code only when the code matches exactly. A code
 * that differs in case, has trailing whitespace, is empty or is unknown falls back to the detail
 * as its title, with no suggestion. The detail is always kept unchanged.
 */
#include "error/MTPError.h"

#include <gtest/gtest.h>

namespace pylune {
namespace {

// Several codes share one of three suggestion texts, grouped by the same cause: no usable
// connection, locked access, or a dropped link.
TEST(MTPError, TitlesAndSuggestionsByExactCode) {
    const char* reconnect =
        "Connect with a data-capable USB cable, unlock your phone, and choose File Transfer in "
        "its USB notification. Quit other MTP apps if they’re using the connection.";
    const char* access =
        "Unlock your phone, choose File Transfer, and accept the access prompt. Then connect again.";
    const char* retry =
        "Reconnect your phone and try again. Unfinished downloads remain in their temporary folder.";
    const struct {
        const char* code;
        const char* detail;
        const char* title;
        // OtherMTPClient puts the detail into its title, so an empty detail leaves "Quit  to
        // connect" with two spaces.
        const char* suggestion; // nullptr: none
    } rows[] = {
        {"OtherMTPClient", "Android File Transfer", "Quit Android File Transfer to connect",
         "Another file-transfer app is running. Close it to free the USB connection, then try again."},
        {"OtherMTPClient", "", "Quit  to connect",
         "Another file-transfer app is running. Close it to free the USB connection, then try again."},
        {"ErrorMtpDetectFailed", "d", "No Android device found", reconnect},
        {"ErrorDeviceSetup", "d", "Couldn’t open the USB connection", reconnect},
        {"ErrorDeviceLocked", "d", "Unlock your phone", access},
        {"ErrorAllowStorageAccess", "d", "Allow access to your phone’s files", access},
        {"ErrorNoStorage", "d", "Allow access to your phone’s files", access},
        {"ErrorStorageInfo", "d", "Allow access to your phone’s files", access},
        {"ErrorMultipleDevice", "d", "Connect one device at a time",
         "PyluneEngine supports one active MTP device. Disconnect the others, then try again."},
        {"ErrorDeviceChanged", "d", "Your phone disconnected", retry},
        {"Disconnected", "d", "Your phone disconnected", retry},
        {"Timeout", "d", "Your phone stopped responding", retry},
        {"Protocol", "d", "The device connection needs to be reopened", retry},
        {"Cancelled", "d", "Transfer stopped",
         "Reconnect before continuing. An interrupted upload may leave a partial file on your phone."},
        {"Collision", "a.txt", "A file with that name already exists",
         "Rename the source or choose another folder. Pylune preserves existing files."},
        {"ErrorStorageFull", "d", "There isn’t enough free space", nullptr},
        {"ErrorGeneral", "Invalid transfer size.", "Invalid transfer size.", nullptr},
        {"NotFound", "gone", "gone", nullptr},
        {"timeout", "lower", "lower", nullptr},
        {"Timeout ", "blank", "blank", nullptr},
        {"", "empty code", "empty code", nullptr},
    };
    // Each row builds an error and checks that errorDescription and what() give the same title.
    for (const auto& row : rows) {
        const MTPError error(row.code, row.detail);
        EXPECT_EQ(error.errorDescription(), row.title) << row.code;
        EXPECT_STREQ(error.what(), row.title) << row.code;
        // recoverySuggestion can be empty, and it is tested here as false for codes with no
        // suggestion.
        if (row.suggestion)
            EXPECT_EQ(error.recoverySuggestion(), row.suggestion) << row.code;
        else
            EXPECT_FALSE(error.recoverySuggestion()) << row.code;
        EXPECT_EQ(error.detail(), row.detail);
    }
}

} // namespace
} // namespace pylune
