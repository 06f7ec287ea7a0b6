/*
 * Checks the MTP wire primitives one at a time: MTPReader decoding little-endian integers,
 * length-prefixed UTF-16 strings and counted arrays from a byte buffer; MTPWriter encoding the
 * same forms; the UTF-16 and UTF-8 conversions they share; and the twelve-byte ContainerHeader.
 * Failures are compared as Outcome pairs of code and detail captured by mtpOutcome, so each row
 * names exactly which error a malformed input raises. Reader tests end with finished(), which
 * fails while bytes remain, so a decode that consumes too few bytes is caught too.
 */
#include "TestBytes.h"
#include "codec/ContainerHeader.h"
#include "codec/MTPReader.h"
#include "codec/MTPWriter.h"
#include "codec/UTF16.h"
#include "support/ErrorOutcome.h"

#include <gtest/gtest.h>

namespace pylune {
namespace {

using testing::bytes;
using testing::mtpOutcome;
using testing::Outcome;

// Builds the expected Outcome for a protocol failure, to be compared with what mtpOutcome captures
// from a throwing call.
Outcome protocol(const char* detail) {
    return {"Protocol", detail};
}

TEST(MTPReader, IntegersAreLittleEndianAndAdvance) {
    const auto data =
        bytes({0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F});
    MTPReader reader(data);
    EXPECT_EQ(reader.integer<std::uint8_t>(), 0x01);
    // The u8 took 0x01, so the u16 reads 0x02 then 0x03 with the first byte low, giving 0x0302.
    EXPECT_EQ(reader.integer<std::uint16_t>(), 0x0302);
    EXPECT_EQ(reader.integer<std::uint32_t>(), 0x07060504u);
    EXPECT_EQ(reader.integer<std::uint64_t>(), 0x0F0E0D0C0B0A0908u);
    // 1 + 2 + 4 + 8 = 15 bytes were consumed, the whole buffer, so finished() passes.
    EXPECT_EQ(reader.offset(), data.size());
    reader.finished();
}

TEST(MTPReader, AnIntegerPastTheEndFailsWithoutMoving) {
    const auto data = bytes({1, 2, 3});
    MTPReader reader(data);
    // Three bytes remain for a four-byte read, so it throws and the offset stays 0; the next read
    // proves this by getting the first two bytes back.
    EXPECT_EQ(mtpOutcome([&] { reader.integer<std::uint32_t>(); }), protocol("Truncated MTP dataset."));
    EXPECT_EQ(reader.offset(), 0u);
    EXPECT_EQ(reader.integer<std::uint16_t>(), 0x0201);
    EXPECT_EQ(mtpOutcome([&] { reader.integer<std::uint16_t>(); }), protocol("Truncated MTP dataset."));
    // Byte 3 is still unread, so finished() refuses.
    EXPECT_EQ(mtpOutcome([&] { reader.finished(); }), protocol("Unexpected trailing MTP data."));
}

TEST(MTPReader, Strings) {
    // Each row's first byte counts UTF-16 units including the zero terminator: 0x03 then 41 00, 62
    // 00, 00 00 reads as "Ab". A count of zero is the empty string with no terminator bytes at
    // all; a count of one holds only the terminator.
    const struct {
        Bytes data;
        std::string text; // when it reads
        Outcome failure;  // when it does not
    } rows[] = {
        {bytes({0x00}), "", {}},
        {bytes({0x01, 0x00, 0x00}), "", {}},
        {bytes({0x03, 0x41, 0x00, 0x62, 0x00, 0x00, 0x00}), "Ab", {}},
        {bytes({0x02, 0xE9, 0x00, 0x00, 0x00}), "é", {}},
        {bytes({0x02, 0x2C, 0x4E, 0x00, 0x00}), "丬", {}},
        {bytes({0x03, 0x3D, 0xD8, 0x00, 0xDE, 0x00, 0x00}), "😀", {}}, // a surrogate pair
        {bytes({0x03, 0x41, 0x00, 0x00, 0x00, 0x00, 0x00}), "", protocol("Invalid MTP string terminator.")},
        {bytes({0x02, 0x41, 0x00, 0x42, 0x00}), "", protocol("Invalid MTP string terminator.")},
        {bytes({0x02, 0x00, 0xD8, 0x00, 0x00}), "", protocol("Invalid UTF-16 in device filename.")},
        {bytes({0x02, 0x00, 0xDC, 0x00, 0x00}), "", protocol("Invalid UTF-16 in device filename.")},
        {bytes({0x03, 0x00, 0xDE, 0x3D, 0xD8, 0x00, 0x00}), "",
         protocol("Invalid UTF-16 in device filename.")},
        // Both wrong: the terminator's place is told.
        {bytes({0x03, 0x00, 0xD8, 0x00, 0x00, 0x00, 0x00}), "", protocol("Invalid MTP string terminator.")},
        {Bytes{}, "", protocol("Truncated MTP dataset.")},
        {[] {
             Bytes data(20, 0x41);
             data[0] = 10; // 10 units need 20 bytes; 19 are left
             return data;
         }(),
         "", protocol("Truncated MTP string.")},
    };
    for (const auto& row : rows) {
        MTPReader reader(row.data);
        std::string text;
        EXPECT_EQ(mtpOutcome([&] { text = reader.string(); }), row.failure)
            << ::testing::PrintToString(row.data);
        // An empty failure code marks a row that should read; only then is the text compared and
        // the reader required to be at its end.
        if (row.failure.first.empty()) {
            EXPECT_EQ(text, row.text);
            reader.finished();
        }
        // Checked without being kept, the units fail the same way.
        if (row.data.empty() || row.data[0] == 0) continue;
        // checkStringUnits gets the count already read and must give the same outcome as string()
        // did, which is why rows with no count byte or a zero count are skipped above.
        MTPReader checked(row.data);
        const auto count = checked.integer<std::uint8_t>();
        EXPECT_EQ(mtpOutcome([&] { checked.checkStringUnits(count); }), row.failure)
            << ::testing::PrintToString(row.data);
    }
}

TEST(MTPReader, Arrays) {
    // A u32 count of 3, then three u32 elements: 16 bytes in all.
    const auto three = bytes({3, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0});
    MTPReader full(three);
    EXPECT_EQ(full.array<std::uint32_t>(), (std::vector<std::uint32_t>{1, 2, 3}));

    // Elements follow the count at their own width, so 0x01 0x10 reads as 0x1001.
    const auto shorts = bytes({2, 0, 0, 0, 0x01, 0x10, 0x07, 0x10});
    MTPReader sixteen(shorts);
    EXPECT_EQ(sixteen.array<std::uint16_t>(), (std::vector<std::uint16_t>{0x1001, 0x1007}));

    const auto empty = bytes({0, 0, 0, 0});
    MTPReader none(empty);
    EXPECT_TRUE(none.array<std::uint32_t>().empty());

    // Three u32 elements with 11 bytes left: refused before any element is read.
    const Bytes truncated(three.begin(), three.end() - 1);
    MTPReader shortOne(truncated);
    EXPECT_EQ(mtpOutcome([&] { shortOne.array<std::uint32_t>(); }), protocol("Invalid MTP array length."));
    // The count's four bytes were consumed even though the elements were refused: 15 - 4 = 11
    // remain.
    EXPECT_EQ(shortOne.remaining(), 11u);

    // A hostile count costs nothing.
    const auto huge = bytes({0xFF, 0xFF, 0xFF, 0xFF, 0, 0});
    // 0xFFFFFFFF u16 elements would need twice that many bytes against the 2 left, so the length
    // check refuses them.
    MTPReader hostile(huge);
    EXPECT_EQ(mtpOutcome([&] { hostile.array<std::uint16_t>(); }), protocol("Invalid MTP array length."));
}

TEST(MTPWriter, IntegersAndStrings) {
    MTPWriter writer;
    writer.integer<std::uint8_t>(0xAB);
    writer.integer<std::uint16_t>(0x1234);
    writer.integer<std::uint32_t>(0xDEADBEEF);
    writer.integer<std::uint64_t>(0x0102030405060708);
    writer.string("");
    writer.string("Ab");
    // Integers go out low byte first; a string is its unit count including the terminator, so ""
    // is the single byte 00 and "Ab" is 03 41 00 62 00 00 00.
    EXPECT_EQ(writer.data(), bytes({0xAB, 0x34, 0x12, 0xEF, 0xBE, 0xAD, 0xDE, 0x08, 0x07, 0x06, 0x05, 0x04,
                                    0x03, 0x02, 0x01, 0x00, 0x03, 0x41, 0x00, 0x62, 0x00, 0x00, 0x00}));
}

TEST(MTPWriter, StringsFitIn254Units) {
    const auto outcome = [](const std::string& text) {
        MTPWriter writer;
        return std::pair{mtpOutcome([&] { writer.string(text); }), writer.data()};
    };
    // Each emoji becomes a surrogate pair, so 127 of them are exactly 254 units.
    std::string emoji;
    for (int i = 0; i < 127; ++i)
        emoji += "😀"; // two units each

    // 254 units plus the terminator make 255, so the count byte is 0xFF and the data is 1 + 255 *
    // 2 bytes.
    const auto [fits, written] = outcome(std::string(254, 'a'));
    EXPECT_EQ(fits, Outcome{});
    ASSERT_EQ(written.size(), 1u + 255 * 2);
    EXPECT_EQ(written.front(), 0xFF);

    EXPECT_EQ(outcome(emoji).first, Outcome{});
    const Outcome tooLong = protocol("MTP names must fit in 254 UTF-16 code units.");
    // 255 units, the emoji text plus one more unit, a text with an embedded zero byte, and a lone
    // 0xFF byte that is not UTF-8 are all refused with the same detail.
    for (const auto& text :
         {std::string(255, 'a'), emoji + "a", std::string("a\0b", 3), std::string("\xFF")}) {
        const auto [failure, data] = outcome(text);
        EXPECT_EQ(failure, tooLong) << text;
        EXPECT_TRUE(data.empty()) << "nothing of a refused text is written";
    }
}

// Writing then reading gives each text back unchanged, including a decomposed accent kept as two
// code points, characters outside the basic plane written as surrogate pairs, and the 254-unit
// maximum.
TEST(MTPCodec, StringsRoundTrip) {
    for (const std::string& text :
         std::vector<std::string>{"", "a", "DCIM", "café", "e\u0301", "日本語のファイル.txt", "😀 smile.png",
                                  "\uFFFD", std::string(254, 'z')}) {
        MTPWriter writer;
        writer.string(text);
        MTPReader reader(writer.data());
        EXPECT_EQ(reader.string(), text);
        reader.finished();
    }
}

// Each row pairs units with the UTF-8 they convert to, or nullopt when the units hold an unpaired
// or misordered surrogate; the valid rows sit at the boundaries of each UTF-8 sequence length.
TEST(UTF16, EveryLengthOfUTF8AndOnlyWellFormedUnits) {
    const struct {
        std::u16string units;
        std::optional<std::string> text;
    } rows[] = {
        {u"", ""},
        {u"\u007F", "\x7F"},
        {u"\u0080\u07FF", "\xC2\x80\xDF\xBF"},
        {u"\u0800\uFFFF", "\xE0\xA0\x80\xEF\xBF\xBF"},
        {u"a\U00010000\U0010FFFFz", "a\xF0\x90\x80\x80\xF4\x8F\xBF\xBFz"},
        {u"caf\u00E9 \u65E5\u672C \U0001F600", "caf\u00e9 \u65e5\u672c \U0001F600"},
        {std::u16string(1, u'\xD800'), std::nullopt},               // a high half alone
        {std::u16string(1, u'\xDC00'), std::nullopt},               // a low half alone
        {std::u16string{u'\xD83D', u'a'}, std::nullopt},            // a high half before a non-surrogate
        {std::u16string{u'a', u'\xDE00', u'\xD83D'}, std::nullopt}, // the halves the wrong way round
    };
    for (const auto& row : rows) {
        EXPECT_EQ(utf16::toUTF8(row.units), row.text) << ::testing::PrintToString(row.text);
        EXPECT_EQ(utf16::wellFormed(row.units), row.text.has_value()) << ::testing::PrintToString(row.text);
        // fromUTF8 is checked only where a text exists, as the reverse of toUTF8.
        if (row.text) EXPECT_EQ(utf16::fromUTF8(*row.text), row.units);
    }
}

TEST(ContainerHeader, WireLayoutAndRoundTrip) {
    // The u32 length 0x20C is written as 0C 02 00 00 and the u16 type data as 02 00; every field
    // is little-endian and in constructor order.
    const ContainerHeader header{0x0000020C, ContainerHeader::data, 0x1009, 0x01020304};
    const auto encoded = header.encoded();
    EXPECT_EQ(Bytes(encoded.begin(), encoded.end()),
              bytes({0x0C, 0x02, 0x00, 0x00, 0x02, 0x00, 0x09, 0x10, 0x04, 0x03, 0x02, 0x01}));
    Bytes container(encoded.begin(), encoded.end());
    container.push_back(0xEE); // bytes after the twelfth are not looked at
    EXPECT_EQ(ContainerHeader::read(container), header);
}

TEST(ContainerHeader, MalformedHeaders) {
    const auto header = [](std::uint32_t length, std::uint16_t type) {
        const auto encoded = ContainerHeader{length, type, 0x2001, 7}.encoded();
        return Bytes(encoded.begin(), encoded.end());
    };
    const struct {
        Bytes data;
        Outcome outcome;
    } rows[] = {
        {header(12, 1), {}},
        {header(12, 4), {}},
        {header(0xFFFFFFFF, 2), {}},
        {header(11, 3), protocol("Invalid MTP container header.")},
        {header(0, 2), protocol("Invalid MTP container header.")},
        {header(12, 0), protocol("Invalid MTP container header.")},
        {header(12, 5), protocol("Invalid MTP container header.")},
        {[&] {
             // A valid header cut to eleven bytes fails as truncated.
             auto data = header(12, 3);
             data.pop_back();
             return data;
         }(),
         protocol("Truncated MTP dataset.")},
    };
    for (const auto& row : rows)
        EXPECT_EQ(mtpOutcome([&] { ContainerHeader::read(row.data); }), row.outcome)
            << ::testing::PrintToString(row.data);
}

} // namespace
} // namespace pylune
