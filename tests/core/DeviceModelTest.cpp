/*
 * Unit tests for the device value types that cross the JSON wire: how each one decodes and
 * encodes, what it derives from its fields, and how byteString formats sizes. Table tests walk
 * their rows and tag each failure with the row's input, so the failing case is named in the
 * output.
 */
#include "device/ByteString.h"
#include "device/DeviceInfo.h"
#include "device/DeviceStorage.h"
#include "device/Existence.h"
#include "device/RemoteFile.h"
#include "device/TransferProgress.h"
#include "support/DecimalCommaLocale.h"
#include "wire/JSONValue.h"

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <unordered_set>

namespace pylune {
namespace {

// Parses and decodes in one step; each shape error surfaces as the JSONError the tests expect.
DeviceInfo device(const char* json) {
    return JSONValue::parse(json).decode<DeviceInfo>();
}

// The rows show that identity joins Manufacturer, Model and SerialNumber with '|'. An empty string
// keeps its place ("|P8"), a null or absent value is skipped ("G|1"), and DeviceVersion never
// takes part. The name falls back to "Android device" when Model is missing, null or empty.
TEST(DeviceInfo, IdentityJoinsPresentValues) {
    const struct {
        const char* json;
        const char* identity;
        const char* name;
    } rows[] = {
        {R"({"mtpDeviceInfo":{"Manufacturer":"G","Model":"P8","SerialNumber":"1","DeviceVersion":"v"}})",
         "G|P8|1", "P8"},
        {R"({"mtpDeviceInfo":{"Model":"P8"}})", "P8", "P8"},
        {R"({"mtpDeviceInfo":{"Manufacturer":"","Model":"P8"}})", "|P8", "P8"},
        {R"({"mtpDeviceInfo":{"Manufacturer":"G","Model":null,"SerialNumber":"1"}})", "G|1",
         "Android device"},
        {R"({"mtpDeviceInfo":{"Model":""}})", "", "Android device"},
        {R"({"mtpDeviceInfo":{},"other":1})", "", "Android device"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(device(row.json).identity(), row.identity) << row.json;
        EXPECT_EQ(device(row.json).name(), row.name) << row.json;
    }
    // The mtpDeviceInfo object itself is required, and a Model that is not a string is rejected
    // rather than ignored.
    EXPECT_THROW(device("{}"), JSONError);
    EXPECT_THROW(device(R"({"mtpDeviceInfo":{"Model":5}})"), JSONError);
}

// Unset details are left out of the output entirely instead of being written as null.
TEST(DeviceInfo, EncodesOnlyPresentTexts) {
    DeviceInfo::Details details;
    details.Model = "Pixel";
    EXPECT_EQ(JSONValue::encode(DeviceInfo(details)).text(), R"({"mtpDeviceInfo":{"Model":"Pixel"}})");
}

// The rows show that an empty description reads as "Internal storage". The used fraction is
// (MaxCapability - FreeSpace) / MaxCapability, so 100 and 25 give 0.75. A capacity of 0 gives 0
// instead of a division by zero, and free space above capacity (250 of 100) gives 0, not a
// negative value. AccessCapability 0 or absent means writable; 1 means read-only.
TEST(DeviceStorage, DerivedValues) {
    const struct {
        const char* json;
        const char* name;
        double used;
        bool writable;
    } rows[] = {
        {R"({"Sid":65537,"Info":{"StorageDescription":"","FreeSpaceInBytes":10}})", "Internal storage", 0,
         true},
        {R"({"Sid":1,"Info":{"StorageDescription":"SD","MaxCapability":0,"FreeSpaceInBytes":0}})", "SD", 0,
         true},
        {R"({"Sid":1,"Info":{"StorageDescription":"SD","MaxCapability":100,"FreeSpaceInBytes":25,"AccessCapability":0}})",
         "SD", 0.75, true},
        {R"({"Sid":1,"Info":{"StorageDescription":"SD","MaxCapability":100,"FreeSpaceInBytes":250,"AccessCapability":1}})",
         "SD", 0, false},
    };
    for (const auto& row : rows) {
        const auto storage = JSONValue::parse(row.json).decode<DeviceStorage>();
        EXPECT_EQ(storage.name(), row.name) << row.json;
        EXPECT_DOUBLE_EQ(storage.usedFraction(), row.used) << row.json;
        EXPECT_EQ(storage.writable(), row.writable) << row.json;
    }
}

TEST(DeviceStorage, UnknownCapacitiesSurviveTheWire) {
    // Phones report 0xFFFFFFFFFFFFFFFF for a capacity they do not know.
    DeviceStorage storage(65537, "Phone", UINT64_MAX, UINT64_MAX - 1);
    // Values this close to 2^64 are beyond a double's 53-bit mantissa, so the round trip shows
    // they travel as exact integers.
    const auto value = JSONValue::encode(storage);
    const auto back = JSONValue::parse(value.text()).decode<DeviceStorage>();
    EXPECT_EQ(back, storage);
    // Both the storage and its details are hashable member by member.
    EXPECT_EQ(std::unordered_set<DeviceStorage>({storage, back}).size(), 1u);
    EXPECT_EQ(std::unordered_set<DeviceStorage::Details>({storage.Info, back.Info}).size(), 1u);
}

// Each row breaks exactly one rule. Sid 4294967296 and -1 fall outside 32 unsigned bits, and
// AccessCapability 65536 falls outside 16 bits. The other two rows have a fractional byte count
// and a missing FreeSpaceInBytes.
TEST(DeviceStorage, DecodingChecksWidths) {
    for (const char* json : {
             R"({"Sid":4294967296,"Info":{"StorageDescription":"","FreeSpaceInBytes":0}})",
             R"({"Sid":-1,"Info":{"StorageDescription":"","FreeSpaceInBytes":0}})",
             R"({"Sid":1,"Info":{"StorageDescription":"","FreeSpaceInBytes":0,"AccessCapability":65536}})",
             R"({"Sid":1,"Info":{"StorageDescription":"","FreeSpaceInBytes":1.5}})",
             R"({"Sid":1,"Info":{"StorageDescription":""}})",
         })
        EXPECT_THROW(JSONValue::parse(json).decode<DeviceStorage>(), JSONError) << json;
}

// The parent is everything before the last slash, with "/" for top-level items and for the root
// itself: "/DCIM/a.jpg" gives "/DCIM" and "/DCIM" gives "/".
TEST(RemoteFile, ConstructorDerivesTheParent) {
    EXPECT_EQ(RemoteFile("a.jpg", "/DCIM/a.jpg", 1, false, 2, "").parentPath, "/DCIM");
    EXPECT_EQ(RemoteFile("DCIM", "/DCIM", 0, true, 2, "").parentPath, "/");
    EXPECT_EQ(RemoteFile("", "/", 0, true, 0xFFFFFFFF, "").parentPath, "/");
    const auto decoded =
        JSONValue::parse(R"({"size":1,"isFolder":false,"dateAdded":"","name":"a","path":"/x/a",
        "parentPath":"/elsewhere","objectId":7})")
            .decode<RemoteFile>();
    // Decoding keeps the parentPath it is given instead of deriving it again from path.
    EXPECT_EQ(decoded.parentPath, "/elsewhere");
    EXPECT_EQ(JSONValue::encode(decoded).decode<RemoteFile>(), decoded);
}

// Folder symbols follow the name without regard to case, and "download" and "downloads" both
// count. "Document" does not match "Documents" and gets the plain folder symbol. A file's kind is
// its last extension in capitals ("a.tar.gz" gives "GZ file"), while no extension, or only a
// leading dot, gives "Document".
TEST(RemoteFile, KindsAndSymbols) {
    const struct {
        const char* name;
        bool folder;
        const char* kind;
        const char* symbol;
    } rows[] = {
        {"DCIM", true, "Folder", "photo.on.rectangle.angled"},
        {"Pictures", true, "Folder", "photo.on.rectangle.angled"},
        {"DOWNLOADS", true, "Folder", "arrow.down.circle"},
        {"download", true, "Folder", "arrow.down.circle"},
        {"Music", true, "Folder", "music.note"},
        {"Movies", true, "Folder", "film"},
        {"Documents", true, "Folder", "doc.text"},
        {"Document", true, "Folder", "folder.fill"},
        {"IMG.JPG", false, "JPG file", "photo"},
        {"clip.mp4", false, "MP4 file", "film"},
        {"a.tar.gz", false, "GZ file", "doc.zipper"},
        {"song.FLAC", false, "FLAC file", "music.note"},
        {"paper.pdf", false, "PDF file", "doc.richtext"},
        {"README", false, "Document", "doc"},
        {"notes.txt", false, "TXT file", "doc"},
        {".hidden", false, "Document", "doc"},
    };
    for (const auto& row : rows) {
        const RemoteFile file(row.name, std::string("/") + row.name, 0, row.folder, 1, "");
        EXPECT_EQ(file.kind(), row.kind) << row.name;
        EXPECT_EQ(file.symbol(), row.symbol) << row.name;
    }
}

// A fixed zone makes local-time parsing give the same seconds on every machine; tzset makes the C
// library reread TZ after setenv.
class LocalZone : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("TZ", "Europe/Berlin", 1);
        ::tzset();
    }
};

// Accepted forms are a T form with Z, with or without a fraction, a T form with a numeric offset,
// and a space-separated local time. Berlin summer time is UTC+2, so 12:20:30 local is 10:20:30Z.
// Rejected are a bare date, month 13, a T form without a zone and a space form that carries Z.
TEST_F(LocalZone, ModifiedReadsThreeForms) {
    const struct {
        const char* text;
        std::optional<std::int64_t> seconds;
    } rows[] = {
        {"2024-05-01T10:20:30.250Z", 1714558830},
        {"2024-05-01T10:20:30Z", 1714558830},
        {"2024-05-01T12:20:30+02:00", 1714558830},
        {"2024-05-01 12:20:30", 1714558830}, // local time, Berlin summer time
        {"", std::nullopt},
        {"2024-05-01", std::nullopt},
        {"2024-13-01T10:20:30Z", std::nullopt},
        {"2024-05-01T10:20:30", std::nullopt},
        {"2024-05-01 12:20:30Z", std::nullopt},
    };
    for (const auto& row : rows) {
        const RemoteFile file("a", "/a", 0, false, 1, row.text);
        const auto date = file.modified();
        // ASSERT stops the test at the first row whose presence differs, before its seconds would
        // be compared.
        ASSERT_EQ(date.has_value(), row.seconds.has_value()) << row.text;
        if (date) {
            EXPECT_EQ(date->seconds, *row.seconds) << row.text;
        }
    }
    // The ".250" fraction is kept as 250000000 nanoseconds beside the whole seconds.
    EXPECT_EQ(RemoteFile("a", "/a", 0, false, 1, "2024-05-01T10:20:30.250Z").modified()->nanoseconds,
              250000000);
}

// A default progress gives 0. For {200, 50, 25}, 50 of 200 and 25 percent both give 0.25, and
// {200, 400, 200} shows the fraction capped at 1 rather than reaching 2.
TEST(TransferProgress, Fraction) {
    TransferProgress progress;
    EXPECT_EQ(progress.fraction(), 0);
    progress.bulkFileSize = {200, 50, 25};
    EXPECT_DOUBLE_EQ(progress.fraction(), 0.25);
    progress.bulkFileSize = {200, 400, 200};
    EXPECT_EQ(progress.fraction(), 1);
    // Integer JSON numbers decode into the double fields speed and progress.
    const auto read =
        JSONValue::parse(R"({"name":"a","fullPath":"/a","speed":100,"totalFiles":1,"filesSent":0,
        "activeFileSize":{"total":0,"sent":0,"progress":100},"bulkFileSize":{"total":0,"sent":0,"progress":100}})")
            .decode<TransferProgress>();
    EXPECT_EQ(read.speed, 100.0);
    EXPECT_EQ(read.activeFileSize.progress, 100.0);
}

// The path key is written as "fullpath" in lower case, unlike the camel-case keys of the other
// types.
TEST(Existence, UsesTheLowerCasePathKey) {
    EXPECT_EQ(JSONValue::encode(Existence{"/a", true}).text(), R"({"exists":true,"fullpath":"/a"})");
}

// Units step by 1000. Below 1000 bytes the count is printed with "byte" or "bytes", and 0 reads
// "Zero KB". KB rounds to whole numbers (1499 gives 1, 1500 gives 2), and 999500 rounds up into "1
// MB". Larger units keep up to three significant digits (1234567890 gives "1.23 GB") and drop
// trailing zeros ("2 MB"). A negative size keeps its sign.
TEST(ByteString, DecimalFileSizes) {
    const struct {
        std::int64_t bytes;
        const char* text;
    } rows[] = {
        {0, "Zero KB"},        {1, "1 byte"},          {999, "999 bytes"},      {1000, "1 KB"},
        {1499, "1 KB"},        {1500, "2 KB"},         {999499, "999 KB"},      {999500, "1 MB"},
        {1500000, "1.5 MB"},   {2000000, "2 MB"},      {1234567890, "1.23 GB"}, {1000000000000, "1 TB"},
        {-1500000, "-1.5 MB"}, {INT64_MAX, "9.22 EB"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(byteString(row.bytes), row.text) << row.bytes;
}

// The application runs under the user's locale, whose decimal separator may be a comma.
TEST(ByteString, KeepsItsFormUnderADecimalCommaLocale) {
    std::vector<std::string> texts;
    {
        // The strings are formed while the comma locale is in effect and compared only after its
        // scope has closed.
        const testing::DecimalCommaLocale comma;
        if (!comma.active()) GTEST_SKIP() << "no locale with a decimal comma here";
        texts = {byteString(1500000), byteString(1200000000), byteString(2000000000)};
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"1.5 MB", "1.2 GB", "2 GB"}));
}

} // namespace
} // namespace pylune
