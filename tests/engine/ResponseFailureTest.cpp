/*
 * Checks how ResponseFailure turns a device response code into a presented error of code and
 * detail. Several responses share one presentation, and codes with no wording of their own fall
 * back to ErrorGeneral with the hexadecimal response as detail. what() names the code as four
 * uppercase hex digits.
 */
#include "session/ResponseFailure.h"

#include <gtest/gtest.h>

namespace pylune {
namespace {

TEST(ResponseFailure, PresentedErrors) {
    const struct {
        std::uint16_t response;
        const char* code;
        const char* detail;
    } rows[] = {
        {0x2003, "Disconnected", "The device session is no longer open."},
        {0x2005, "ErrorGeneral", "This phone does not support this operation."},
        {0x2008, "ErrorNoStorage", "Storage is unavailable."},
        {0x2013, "ErrorNoStorage", "Storage is unavailable."},
        {0x2009, "ErrorGeneral", "This file no longer exists on your phone. Refresh the folder."},
        {0x200C, "ErrorStorageFull", "The phone's storage is full."},
        {0x200F, "ErrorDeviceLocked", "The phone denied access to this object."},
        {0x2019, "ErrorGeneral", "Your phone is busy. Try again when its current operation finishes."},
        {0x2004, "ErrorGeneral", "MTP response 0x2004"},
        {0x2002, "ErrorGeneral", "MTP response 0x2002"},
        {0xA80A, "ErrorGeneral", "MTP response 0xA80A"},
        {0x0001, "ErrorGeneral", "MTP response 0x0001"},
    };
    for (const auto& row : rows) {
        const ResponseFailure failure(row.response);
        const auto presented = failure.presented();
        EXPECT_EQ(presented.code(), row.code) << row.response;
        EXPECT_EQ(presented.detail(), row.detail) << row.response;
        // Presenting does not lose the raw value: code() still returns the response it was built
        // from.
        EXPECT_EQ(failure.code(), row.response);
    }
}

TEST(ResponseFailure, DescribesItselfByItsCode) {
    EXPECT_STREQ(ResponseFailure(0x2009).what(), "MTP response 0x2009");
    // Hex digits are printed in uppercase and padded to four, as the 0x0000 case also shows.
    EXPECT_STREQ(ResponseFailure(0xa801).what(), "MTP response 0xA801");
    EXPECT_STREQ(ResponseFailure(0x0000).what(), "MTP response 0x0000");
}

} // namespace
} // namespace pylune
