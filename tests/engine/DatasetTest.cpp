/*
 * Tests decoding of MTP datasets that the test builds byte by byte with MTPWriter: DeviceInfo into
 * DeviceDataset, StorageInfo through decodeStorage, and ObjectInfo into ObjectDataset. It also
 * tests ObjectDataset::encode and the conversion of MTP date text to ISO form. The builders write
 * the fields in dataset order, and expectStrictLength checks that a decoder refuses every shorter
 * prefix and one extra byte. The ObjectInfo tests contrast strings cut off at the end of a
 * device's buffer, which must be accepted, with malformed ones, which fail with "Protocol". The
 * LocalTime fixture sets TZ to fixed rules and restores it afterwards, because dates without a
 * zone are read in local time.
 */
#include "codec/DeviceDataset.h"
#include "codec/MTPDate.h"
#include "codec/MTPReader.h"
#include "codec/MTPWriter.h"
#include "codec/ObjectDataset.h"
#include "codec/StorageDataset.h"
#include "support/ErrorOutcome.h"
#include "time/Date.h"

#include <cstdlib>
#include <ctime>
#include <functional>
#include <gtest/gtest.h>

namespace pylune {
namespace {

using testing::mtpOutcome;
using testing::Outcome;

// Writes an MTP array: a 32-bit count followed by each 16-bit value.
void u16s(MTPWriter& writer, std::vector<std::uint16_t> values) {
    writer.integer(static_cast<std::uint32_t>(values.size()));
    for (const auto value : values)
        writer.integer(value);
}

// Writes DeviceInfo in dataset order: the standard version, vendor extension id and version, the
// extension description, the functional mode, then five arrays and four strings.
Bytes deviceInfo(const std::string& manufacturer, const std::string& model, const std::string& version,
                 const std::string& serial) {
    MTPWriter writer;
    writer.integer<std::uint16_t>(100);
    writer.integer<std::uint32_t>(6);
    writer.integer<std::uint16_t>(100);
    writer.string("microsoft.com: 1.0;");
    writer.integer<std::uint16_t>(0);
    // 0x1001 appears twice in the operations array, and the decoded set must hold it once.
    u16s(writer, {0x1001, 0x1002, 0x1004, 0x1007, 0x1001});
    u16s(writer, {0x4002});
    u16s(writer, {});
    u16s(writer, {0x3801});
    // The five arrays are, in order, operations, events, properties, capture formats and playback
    // formats; only the operations array is read back.
    u16s(writer, {0x3000, 0x3001});
    writer.string(manufacturer);
    writer.string(model);
    writer.string(version);
    writer.string(serial);
    return writer.data();
}

// Writes StorageInfo: two 16-bit type fields, the access field, 64-bit capacity and free bytes,
// 32-bit free objects, then the description and volume strings.
Bytes storageInfo(std::uint16_t access, std::uint64_t capacity, std::uint64_t freeBytes,
                  const std::string& description) {
    MTPWriter writer;
    writer.integer<std::uint16_t>(3);
    writer.integer<std::uint16_t>(2);
    writer.integer(access);
    writer.integer(capacity);
    writer.integer(freeBytes);
    writer.integer<std::uint32_t>(1000);
    writer.string(description);
    writer.string("volume");
    return writer.data();
}

// Writes ObjectInfo. The fixed fields come to 52 bytes: 4+2+2+4+2, six 32-bit thumbnail and image
// fields (24), the parent (4), 2+4+4. After them come the name, capture date, modification date
// and keywords strings.
Bytes objectInfo(const std::string& name, const std::string& modified) {
    MTPWriter writer;
    writer.integer<std::uint32_t>(0x00010001);
    writer.integer<std::uint16_t>(0x3801);
    writer.integer<std::uint16_t>(0);
    writer.integer<std::uint32_t>(4096);
    writer.integer<std::uint16_t>(0);
    for (int i = 0; i < 6; ++i)
        writer.integer<std::uint32_t>(0);
    writer.integer<std::uint32_t>(42);
    writer.integer<std::uint16_t>(0);
    writer.integer<std::uint32_t>(0);
    writer.integer<std::uint32_t>(0);
    writer.string(name);
    writer.string("20200101T000000");
    writer.string(modified);
    writer.string("");
    return writer.data();
}

// Every dataset must be exactly as long as its fields: each shorter prefix fails with a
// "Protocol" error, and one byte more is trailing data.
void expectStrictLength(const Bytes& dataset, const std::function<void(ByteView)>& decode) {
    // Lengths run from 0 up to one short of the whole dataset; each prefix must fail with
    // "Protocol".
    for (std::size_t length = 0; length < dataset.size(); ++length)
        EXPECT_EQ(mtpOutcome([&] { decode(ByteView(dataset).first(length)); }).first, "Protocol")
            << length << " of " << dataset.size() << " bytes";
    Bytes longer = dataset;
    longer.push_back(0);
    // For one extra byte both the code and the exact message are checked.
    EXPECT_EQ(mtpOutcome([&] { decode(longer); }), (Outcome{"Protocol", "Unexpected trailing MTP data."}));
}

TEST(DeviceDataset, ReadsTheIdentityAndTheOperations) {
    const DeviceDataset dataset(deviceInfo("Google", "Pixel 8", "1.0", "SER123"));
    const auto& details = dataset.info.mtpDeviceInfo;
    EXPECT_EQ(details.Manufacturer, "Google");
    EXPECT_EQ(details.Model, "Pixel 8");
    EXPECT_EQ(details.DeviceVersion, "1.0");
    EXPECT_EQ(details.SerialNumber, "SER123");
    EXPECT_EQ(dataset.operations, (std::set<std::uint16_t>{0x1001, 0x1002, 0x1004, 0x1007}));

    // Empty strings are present, empty texts: the identity always joins three values.
    const DeviceDataset blank(deviceInfo("", "", "", ""));
    EXPECT_EQ(blank.info.mtpDeviceInfo.Model, "");
    EXPECT_EQ(blank.info.identity(), "||");

    // The lambda only constructs a dataset, so any throw comes from decoding.
    expectStrictLength(deviceInfo("Google", "Pixel 8", "1.0", "SER123"),
                       [](ByteView b) { DeviceDataset{b}; });
}

TEST(DeviceDataset, DiscardedArraysAreCheckedToo) {
    auto data = deviceInfo("a", "b", "c", "d");
    // The count of EventsSupported, after 29 bytes of fixed fields, the description and the
    // operation list: make it claim more than the dataset holds.
    MTPReader reader(data);
    // Reads past the 16-, 32- and 16-bit fields, the description, the functional mode and the
    // operations array. This leaves the offset at the low byte of the events count.
    reader.integer<std::uint16_t>();
    reader.integer<std::uint32_t>();
    reader.integer<std::uint16_t>();
    reader.string();
    reader.integer<std::uint16_t>();
    reader.array<std::uint16_t>();
    // The events count was 1; setting its low byte to 0xFF makes it 255, which would need 510
    // bytes that the dataset lacks.
    data[reader.offset()] = 0xFF;
    EXPECT_EQ(mtpOutcome([&] { DeviceDataset{data}; }), (Outcome{"Protocol", "Invalid MTP array length."}));
}

TEST(DeviceDataset, ReportsBadDeviceStrings) {
    auto data = deviceInfo("a", "Model", "c", "d");
    // The model as MTP encodes it: a count of 6 (five units and the terminator), each unit
    // little-endian, then a zero unit.
    const Bytes model = {0x06, 'M', 0, 'o', 0, 'd', 0, 'e', 0, 'l', 0, 0, 0};
    const auto at = std::search(data.begin(), data.end(), model.begin(), model.end());
    ASSERT_NE(at, data.end());
    at[1] = 0x00;
    at[2] = 0xD8; // a lone high surrogate
    EXPECT_EQ(mtpOutcome([&] { DeviceDataset{data}; }),
              (Outcome{"Protocol", "Invalid UTF-16 in device filename."}));
}

TEST(StorageDataset, ReadsTheStorage) {
    // decodeStorage takes the storage id separately; the dataset itself does not carry it.
    const auto storage = decodeStorage(storageInfo(1, 64'000'000'000, 12'345, "SD card"), 0x00020001);
    EXPECT_EQ(storage.Sid, 0x00020001u);
    EXPECT_EQ(storage.Info.StorageDescription, "SD card");
    EXPECT_EQ(storage.Info.MaxCapability, 64'000'000'000u);
    EXPECT_EQ(storage.Info.FreeSpaceInBytes, 12'345u);
    EXPECT_EQ(storage.Info.AccessCapability, 1);
    // With an access field of 1 the storage is reported as not writable.
    EXPECT_FALSE(storage.writable());
    // An empty description falls back to the name "Internal storage".
    EXPECT_EQ(decodeStorage(storageInfo(0, 1, 1, ""), 1).name(), "Internal storage");
    expectStrictLength(storageInfo(0, 1, 1, "Internal"), [](ByteView b) { decodeStorage(b, 1); });
}

TEST(ObjectDataset, ReadsAnObject) {
    const ObjectDataset object(objectInfo("IMG_0001.jpg", "20240305T140709Z"));
    EXPECT_EQ(object.storage, 0x00010001u);
    EXPECT_EQ(object.format, 0x3801);
    EXPECT_FALSE(object.folder());
    EXPECT_EQ(object.size, 4096u);
    EXPECT_EQ(object.parent, 42u);
    EXPECT_EQ(object.name, "IMG_0001.jpg");
    EXPECT_EQ(object.modified, "20240305T140709Z");
    // isoDate turns the compact MTP form into one with separators and keeps the "Z".
    EXPECT_EQ(object.isoDate(), "2024-03-05T14:07:09Z");
}

// The fixed fields and the name of an ObjectInfo, then `tail` as it is.
Bytes objectInfoEnding(const std::string& name, const Bytes& tail) {
    Bytes data = objectInfo(name, "");
    // The name's length in bytes is used as its count of UTF-16 units, which holds only for ASCII
    // names. For "a" this gives 52 + 1 + 2*2 = 57.
    const auto nameEnd = 52 + 1 + 2 * (name.size() + 1);
    data.resize(nameEnd);
    data.insert(data.end(), tail.begin(), tail.end());
    return data;
}

TEST(ObjectDataset, AStringCutOffAfterTheNameIsAbsent) {
    // Every prefix that ends inside the fixed fields or the name fails; any longer one reads,
    // with the dates that made it whole.
    const auto full = objectInfo("a", "20240305T140709Z");
    const std::size_t nameEnd = 52 + 1 + 4;
    // The capture date "20200101T000000" has 15 units plus a terminator, taking 1 + 32 bytes, so
    // the modification date starts at 90.
    const std::size_t modifiedStart = nameEnd + 1 + 2 * 16;
    // "20240305T140709Z" has 16 units plus a terminator, taking 1 + 34 bytes, so it ends at 125.
    // The empty keywords add one byte, for 126 in all.
    const std::size_t modifiedEnd = modifiedStart + 1 + 2 * 17;
    for (std::size_t length = 0; length <= full.size(); ++length) {
        const ByteView prefix = ByteView(full).first(length);
        if (length < nameEnd) {
            EXPECT_EQ(mtpOutcome([&] { ObjectDataset{prefix}; }).first, "Protocol") << length;
            continue;
        }
        const ObjectDataset object(prefix);
        EXPECT_EQ(object.name, "a") << length;
        // A prefix that ends inside or just after the dates reads them as absent, so the
        // modification date is empty until byte 125.
        EXPECT_EQ(object.modified, length >= modifiedEnd ? "20240305T140709Z" : "") << length;
        EXPECT_EQ(object.isoDate(), length >= modifiedEnd ? "2024-03-05T14:07:09Z" : "") << length;
    }
    Bytes longer = full;
    longer.push_back(0);
    EXPECT_EQ(mtpOutcome([&] { ObjectDataset{longer}; }),
              (Outcome{"Protocol", "Unexpected trailing MTP data."}));

    const struct {
        const char* label;
        Bytes tail;
        std::string modified; // "!" for a failure
        std::string detail;
    } rows[] = {
        // Cut to the room left and counted as kept, without the terminator, as some devices do.
        {"both dates unterminated", {0x02, '2', 0, '0', 0, 0x01, '2', 0, 0x00}, "", ""},
        {"modification unterminated, keywords missing", {0x00, 0x02, '2', 0, '0', 0}, "", ""},
        {"keywords cut", {0x00, 0x03, '2', 0, '0', 0, 0, 0, 0x05, 'k', 0}, "20", ""},
        {"all three missing", {}, "", ""},
        {"capture date whole, the rest missing", {0x03, '2', 0, '0', 0, 0, 0}, "", ""},
        {"whole", {0x00, 0x03, '2', 0, '0', 0, 0, 0, 0x00}, "20", ""},
        // What is not a cut stays refused.
        {"early zero", {0x00, 0x03, '2', 0, 0, 0, 0, 0, 0x00}, "!", "Invalid MTP string terminator."},
        {"lone surrogate", {0x00, 0x02, 0x00, 0xD8, 0, 0, 0x00}, "!", "Invalid UTF-16 in device filename."},
        {"data after a cut", {0x00, 0x02, '2', 0, '0', 0, 0x00, 0x00}, "!", "Unexpected trailing MTP data."},
    };
    // Each tail follows the name directly, so it starts with the capture date's count byte.
    for (const auto& row : rows) {
        const auto data = objectInfoEnding("a", row.tail);
        // The row is expected to fail, so only the outcome is checked, not a decoded date.
        if (row.modified == "!") {
            EXPECT_EQ(mtpOutcome([&] { ObjectDataset{data}; }), (Outcome{"Protocol", row.detail}))
                << row.label;
            continue;
        }
        EXPECT_EQ(ObjectDataset(data).modified, row.modified) << row.label;
    }
}

// A name cut at a buffer's end, counted as the units kept and without a terminator, then
// `tail`: umtp-responder's cut dates (a unit each) and empty keywords after a long name.
Bytes cutAfterName(const std::u16string& kept, const Bytes& tail = {0x01, '2', 0, 0x01, '2', 0, 0x00}) {
    // Keeps only the 52 fixed bytes and replaces the name built by objectInfo.
    Bytes data = objectInfo("x", "");
    data.resize(52);
    // The count is the number of units kept, with no terminator, so a whole 230-unit name would
    // instead count 231.
    data.push_back(static_cast<std::uint8_t>(kept.size()));
    for (const auto unit : kept)
        data.insert(data.end(),
                    {static_cast<std::uint8_t>(unit & 0xFF), static_cast<std::uint8_t>(unit >> 8)});
    data.insert(data.end(), tail.begin(), tail.end());
    return data;
}

TEST(ObjectDataset, ANameCutAtABuffersEndIsTheNameKept) {
    const std::u16string kept(230, u'n');
    // After the cut name come the default cut dates, then nothing, then two empty strings; each
    // must decode the same 230-character name with an empty date.
    for (const auto& tail : {Bytes{0x01, '2', 0, 0x01, '2', 0, 0x00}, Bytes{}, Bytes{0x00, 0x00}}) {
        const ObjectDataset object(cutAfterName(kept, tail));
        EXPECT_EQ(object.name, std::string(230, 'n'));
        EXPECT_EQ(object.modified, "");
    }
    // Half a character at the cut is not kept; what is kept passes every check of a name.
    EXPECT_EQ(ObjectDataset(cutAfterName(u"photo \U0001F600\U0001F600")).name, "photo 😀😀");
    // Seven units keep "photo " plus a lone high surrogate. The surrogate is dropped and 6
    // characters remain.
    EXPECT_EQ(ObjectDataset(cutAfterName(std::u16string(u"photo \U0001F600").substr(0, 7))).name, "photo ");
    EXPECT_EQ(mtpOutcome([&] { ObjectDataset{cutAfterName(u"a/b")}; }).first, "ErrorGeneral");
    // The lone surrogate is dropped first, and the name left over then fails the name checks,
    // giving ErrorGeneral rather than a UTF-16 error.
    EXPECT_EQ(mtpOutcome([&] { ObjectDataset{cutAfterName(u"\xD800")}; }).first, "ErrorGeneral");

    // Not a cut: a whole string after the unterminated name, a zero inside it, units missing.
    EXPECT_EQ(mtpOutcome([&] {
                  ObjectDataset{cutAfterName(kept, {0x02, '2', 0, 0, 0, 0x00, 0x00})};
              }),
              (Outcome{"Protocol", "Invalid MTP string terminator."}));
    EXPECT_EQ(mtpOutcome([&] { ObjectDataset{cutAfterName(std::u16string(u"ab\0cd", 5))}; }),
              (Outcome{"Protocol", "Invalid MTP string terminator."}));
    // The count says 230 units, but only 100 bytes (50 units) follow, so this is a short string
    // and not a cut.
    EXPECT_EQ(mtpOutcome([&] { ObjectDataset{ByteView(cutAfterName(kept)).first(52 + 1 + 100)}; }),
              (Outcome{"Protocol", "Truncated MTP string."}));
}

TEST(ObjectDataset, RefusesUnsafeNames) {
    // These names decode well as strings but are refused by the name checks with the same message
    // as at transfer time.
    for (const std::string name : {"", "..", ".", "a/b", "a:b", "tab\there", "bom\uFEFF"}) {
        const auto [code, detail] = mtpOutcome([&] { ObjectDataset{objectInfo(name, "")}; });
        EXPECT_EQ(code, "ErrorGeneral") << name;
        EXPECT_EQ(detail,
                  "“" + name +
                      "” isn’t a safe filename. Use a name without slashes, colons, or control characters.");
    }
}

// Sets TZ to a fixed rule for each test and afterwards restores the value found at construction,
// or unsets it, calling tzset so the C library reads it again.
class LocalTime : public ::testing::Test {
protected:
    // One hour east of UTC, without daylight saving, and no time-zone database needed.
    void SetUp() override { zone("PYL-1"); }
    void TearDown() override {
        if (saved_)
            zone(saved_->c_str());
        else {
            ::unsetenv("TZ");
            ::tzset();
        }
    }

    static void zone(const char* value) {
        ::setenv("TZ", value, 1);
        ::tzset();
    }

private:
    // Initialised when the fixture is built, before SetUp runs, so it holds the environment's own
    // TZ rather than the fixture's.
    std::optional<std::string> saved_ =
        std::getenv("TZ") ? std::optional<std::string>(std::getenv("TZ")) : std::nullopt;
};

TEST_F(LocalTime, EncodeWritesAnObjectInfoForSendObjectInfo) {
    const auto modified = Date{1709647629, 0}; // 2024-03-05T14:07:09Z
    // The arguments are storage, parent, name, folder flag, size and modification date.
    const auto file = ObjectDataset::encode(0x00010001, 0xFFFFFFFF, "a.txt", false, 1234, modified);
    const ObjectDataset read(file);
    EXPECT_EQ(read.storage, 0x00010001u);
    EXPECT_EQ(read.format, 0x3000);
    EXPECT_EQ(read.size, 1234u);
    EXPECT_EQ(read.parent, 0xFFFFFFFFu);
    EXPECT_EQ(read.name, "a.txt");
    // 14:07:09 UTC is 15:07:09 in the fixture's zone, and it is written without a zone suffix.
    EXPECT_EQ(read.modified, "20240305T150709"); // local time, no zone
    // Byte 42 is the association type: 4+2+2+4+2+24+4 bytes precede it.
    EXPECT_EQ(file[42], 0) << "AssociationType of a file";

    const auto folder = ObjectDataset::encode(1, 5, "Photos", true, 0, modified);
    EXPECT_TRUE(ObjectDataset(folder).folder());
    EXPECT_EQ(folder[42], 1) << "AssociationType of a generic folder";

    // Capture and modification dates are the same text; keywords empty.
    MTPReader reader(file);
    // Skips the 52 fixed bytes one byte at a time to reach the strings.
    for (int i = 0; i < 52; ++i)
        reader.integer<std::uint8_t>();
    EXPECT_EQ(reader.string(), "a.txt");
    EXPECT_EQ(reader.string(), "20240305T150709");
    EXPECT_EQ(reader.string(), "20240305T150709");
    EXPECT_EQ(reader.string(), "");
    // Fails if any byte remains after the keywords.
    reader.finished();
}

TEST_F(LocalTime, EncodeCapsTheSizeAt32Bits) {
    const auto sizeOf = [](std::uint64_t size) {
        return ObjectDataset(ObjectDataset::encode(1, 0, "f", false, size, Date{})).size;
    };
    // The size field is 32 bits, so any larger size is written as 0xFFFFFFFF, which is also its
    // own value.
    EXPECT_EQ(sizeOf(5'000'000'000), 0xFFFFFFFFu);
    EXPECT_EQ(sizeOf(4'294'967'295), 0xFFFFFFFFu);
    EXPECT_EQ(sizeOf(4'294'967'294), 4'294'967'294u);
    // The count byte includes the terminator, so 254 units plus the terminator, 255, is the most a
    // name can have; 255 units exceed that.
    EXPECT_EQ(mtpOutcome([] { ObjectDataset::encode(1, 0, std::string(255, 'n'), false, 0, Date{}); }),
              (Outcome{"Protocol", "MTP names must fit in 254 UTF-16 code units."}));
}

TEST_F(LocalTime, IsoDates) {
    const struct {
        const char* modified;
        const char* iso;
    } rows[] = {
        {"20240305T140709Z", "2024-03-05T14:07:09Z"},
        {"20240305T140709.000Z", "2024-03-05T14:07:09Z"},
        {"20240305T140709.250+01:00", "2024-03-05T13:07:09Z"},
        {"20240305T150709+0100", "2024-03-05T14:07:09Z"},
        {"20240305T150709+01:00", "2024-03-05T14:07:09Z"},
        {"20240305T090709-0500", "2024-03-05T14:07:09Z"},
        {"20240305T140709", "2024-03-05T13:07:09Z"}, // local time, an hour east of UTC
        {"20240305T140709Z.", "2024-03-05T14:07:09Z"},
        {"..20240305T140709Z..", "2024-03-05T14:07:09Z"},
        {"20240101T003000", "2023-12-31T23:30:00Z"},
        {"00000101T000000Z", "0000-01-01T00:00:00Z"},
        {"99991231T235959Z", "9999-12-31T23:59:59Z"},
        {"00000101T003000", "-001-12-31T23:30:00Z"}, // the year before year 0
        {"", ""},
        {"2024-03-05", ""},
        {"2024-03-05T14:07:09Z", ""},
        {"20240305T140709 ", ""},
        {"20241305T140709", ""},
        {"20240230T140709", ""},
        {"20240305T250709", ""},
        {"20240305T140709+2500", ""},
        {"20240305", ""},
    };
    // Fractions are dropped, offsets with or without a colon are subtracted, and a time with no
    // zone is read as local, one hour east. Dots around the date are ignored, but a trailing
    // space, an out-of-range field or a missing time gives "".
    for (const auto& row : rows) {
        auto data = objectInfo("f", row.modified);
        EXPECT_EQ(ObjectDataset(data).isoDate(), row.iso) << row.modified;
    }
}

TEST_F(LocalTime, DatesWithoutAZoneAcrossClockChanges) {
    // Zones with daylight saving time, as rules (no time-zone database needed).
    const char* europe = "CET-1CEST,M3.5.0,M10.5.0/3";
    const char* america = "EST5EDT,M3.2.0,M11.1.0";
    const char* lordHowe = "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0"; // half an hour
    const char* negative = "<+01>-1<+00>0,M3.5.0/3,M10.5.0/2";     // saving time behind standard time
    const struct {
        const char* zone;
        const char* modified;
        const char* iso;
    } rows[] = {
        {europe, "20240115T120000", "2024-01-15T11:00:00Z"},
        {europe, "20240715T120000", "2024-07-15T10:00:00Z"},
        {europe, "20240331T015959", "2024-03-31T00:59:59Z"},
        {europe, "20240331T030000", "2024-03-31T01:00:00Z"},
        {europe, "20241027T030000", "2024-10-27T02:00:00Z"},
        {europe, "18500101T000000", "1849-12-31T23:00:00Z"},
        {europe, "99991231T235959", "9999-12-31T22:59:59Z"},
        // A time the clock skipped is read at the offset before the change, landing in
        // daylight saving time as mktime's does; one it passed twice as the earlier instant.
        {europe, "20240331T023000", "2024-03-31T01:30:00Z"},
        {europe, "20241027T023000", "2024-10-27T00:30:00Z"},
        {america, "20240310T023000", "2024-03-10T07:30:00Z"},
        {america, "20241103T013000", "2024-11-03T05:30:00Z"},
        {lordHowe, "20241006T021500", "2024-10-05T15:45:00Z"},
        {lordHowe, "20240407T014500", "2024-04-06T14:45:00Z"},
        {negative, "20241027T023000", "2024-10-27T01:30:00Z"},
    };
    // Each row sets its own rules before converting, so rows do not depend on each other.
    for (const auto& row : rows) {
        zone(row.zone);
        EXPECT_EQ(isoDateFromMTP(row.modified), row.iso) << row.zone << " " << row.modified;
    }
}

TEST_F(LocalTime, TheZoneIsReadAgainOnlyWhenAsked) {
    // A listing converts many dates: the zone they are read in is the one last read.
    EXPECT_EQ(isoDateFromMTP("20240305T140709"), "2024-03-05T13:07:09Z");
    ::setenv("TZ", "PYL+5", 1);
    EXPECT_EQ(isoDateFromMTP("20240305T140709"), "2024-03-05T13:07:09Z");
    readLocalZone();
    // After readLocalZone the five-hours-west rule applies: 14:07 local becomes 19:07 UTC.
    EXPECT_EQ(isoDateFromMTP("20240305T140709"), "2024-03-05T19:07:09Z");
}

} // namespace
} // namespace pylune
