/*
 * Checks that ObjectPropListReader parses an MTP object property list however the dataset is
 * split. PropList builds each dataset, and read feeds it to the reader in pieces of several sizes.
 * The elements the sink receives, plus any failure, are then compared as one string. Rows cover
 * every datatype, arrays that are read past, strings the sink does not ask for, and each way a
 * dataset can be cut short, overrun or malformed. A last test streams a 100 MB array to show it is
 * skipped rather than held.
 */
#include "codec/ObjectPropList.h"

#include "codec/MTPWriter.h"
#include "support/ErrorOutcome.h"

#include <gtest/gtest.h>

namespace pylune {
namespace {

using testing::mtpOutcome;

// Builds a dataset element by element; the count is written in front of them at the end.
class PropList {
public:
    // Each element opens with a 32-bit handle, a 16-bit property code and a 16-bit datatype. Its
    // value must be appended afterwards with value, text or bytes, and count_ counts only
    // elements, not values.
    PropList& element(std::uint32_t handle, std::uint16_t code, std::uint16_t type) {
        body_.integer(handle);
        body_.integer(code);
        body_.integer(type);
        ++count_;
        return *this;
    }
    template <typename T>
    PropList& value(T v) {
        body_.integer(v);
        return *this;
    }
    PropList& text(const std::string& t) {
        body_.string(t);
        return *this;
    }
    // Writes raw bytes one at a time, for values the writer cannot form, such as a string whose
    // length disagrees with its terminator or one holding a lone surrogate.
    PropList& bytes(const Bytes& raw) {
        for (const auto byte : raw)
            body_.integer(byte);
        return *this;
    }
    // Overrides the count written at the front, so a dataset can claim more or fewer elements than
    // it holds.
    PropList& count(std::uint32_t stated) {
        stated_ = stated;
        return *this;
    }
    Bytes dataset() const {
        MTPWriter out;
        // The count goes first as a 32-bit integer: three elements and no count() give 3. With
        // count(0), any element after it becomes trailing data.
        out.integer(stated_.value_or(count_));
        Bytes data = out.data();
        data.insert(data.end(), body_.data().begin(), body_.data().end());
        return data;
    }

private:
    MTPWriter body_;
    std::uint32_t count_ = 0;
    std::optional<std::uint32_t> stated_;
};

// Every element as handle:code:type=value, read from pieces of `piece` bytes; or the failure.
// With `textsRead`, only those properties' strings are kept.
std::string read(const Bytes& dataset, std::size_t piece, std::vector<std::uint16_t> textsRead = {}) {
    std::string out;
    ObjectPropListReader reader(
        [&](const ObjectProperty& p) {
            char head[32];
            std::snprintf(head, sizeof head, "%u:%04X:%04X=", p.handle, p.code, p.type);
            // Strings print their text in quotes, and every other type prints p.integer, which the
            // expectations show as 0 for 128-bit and array types.
            out += head + (p.type == datatype::string ? "'" + p.text + "'" : std::to_string(p.integer)) + " ";
        },
        std::move(textsRead));
    // mtpOutcome runs the feed and yields an empty code on success, otherwise the failure's code
    // and detail.
    const auto [code, detail] = mtpOutcome([&] {
        // Consecutive pieces of `piece` bytes with a shorter last one: 10 bytes in pieces of 3 are
        // fed as 3, 3, 3, 1.
        for (std::size_t at = 0; at < dataset.size(); at += piece)
            reader.read(ByteView(dataset).subspan(at, std::min(piece, dataset.size() - at)));
        reader.finish();
    });
    if (!code.empty()) {
        // The reader's own failed state must agree with the outcome that was thrown.
        EXPECT_TRUE(reader.failed());
        // Elements delivered before the failure stay in front of it, so a row shows how far the
        // reader got.
        return out + "| " + code + ": " + detail;
    }
    EXPECT_FALSE(reader.failed());
    return out;
}

TEST(ObjectPropList, ReadsEveryDatatypeOrReadsPastIt) {
    using namespace datatype;
    // Signed types print as their unsigned bits, so int8 0xFF reads as 255 and int16 0xFFFE as
    // 65534. 128-bit values and arrays are consumed but reported as 0, and the element after them
    // must still parse.
    const struct {
        const char* label;
        Bytes dataset;
        std::string expected;
    } rows[] = {
        {"empty", PropList().dataset(), ""},
        {"an object's properties",
         PropList()
             .element(5, 0xDC01, uint32)
             .value<std::uint32_t>(0x10001)
             .element(5, 0xDC02, uint16)
             .value<std::uint16_t>(0x3001)
             .element(5, 0xDC04, uint64)
             .value<std::uint64_t>(5'000'000'000)
             .element(5, 0xDC07, string)
             .text("café.jpg")
             .element(5, 0xDC09, string)
             .text("")
             .dataset(),
         "5:DC01:0006=65537 5:DC02:0004=12289 5:DC04:0008=5000000000 5:DC07:FFFF='café.jpg' 5:DC09:FFFF='' "},
        {"every integer width",
         PropList()
             .element(1, 1, int8)
             .value<std::uint8_t>(0xFF)
             .element(1, 2, uint8)
             .value<std::uint8_t>(7)
             .element(1, 3, int16)
             .value<std::uint16_t>(0xFFFE)
             .element(1, 4, int32)
             .value<std::uint32_t>(3)
             .element(1, 5, int64)
             .value<std::uint64_t>(4)
             .element(1, 6, int128)
             .value<std::uint64_t>(9)
             .value<std::uint64_t>(9)
             .element(1, 7, uint128)
             .value<std::uint64_t>(1)
             .value<std::uint64_t>(2)
             .element(1, 8, uint32)
             .value<std::uint32_t>(8)
             .dataset(),
         "1:0001:0001=255 1:0002:0002=7 1:0003:0003=65534 1:0004:0005=3 1:0005:0007=4 1:0006:0009=0 "
         "1:0007:000A=0 1:0008:0006=8 "},
        {"arrays of every width, read past",
         PropList()
             .element(2, 1, array | uint8)
             .value<std::uint32_t>(3)
             .bytes({1, 2, 3})
             .element(2, 2, array | int16)
             .value<std::uint32_t>(0)
             .element(2, 3, array | uint32)
             .value<std::uint32_t>(2)
             .value<std::uint32_t>(1)
             .value<std::uint32_t>(2)
             .element(2, 4, array | uint64)
             .value<std::uint32_t>(1)
             .value<std::uint64_t>(1)
             .element(2, 5, array | uint128)
             .value<std::uint32_t>(1)
             .value<std::uint64_t>(1)
             .value<std::uint64_t>(1)
             .element(2, 6, uint16)
             .value<std::uint16_t>(6)
             .dataset(),
         "2:0001:4002=0 2:0002:4003=0 2:0003:4006=0 2:0004:4008=0 2:0005:400A=0 2:0006:0004=6 "},
        // What cannot be sized or read fails the dataset.
        {"an undefined datatype", PropList().element(3, 1, 0x0000).value<std::uint32_t>(0).dataset(),
         "| Protocol: Unknown MTP datatype."},
        {"a code beyond the integers", PropList().element(3, 1, 0x000B).value<std::uint32_t>(0).dataset(),
         "| Protocol: Unknown MTP datatype."},
        {"an array of nothing", PropList().element(3, 1, 0x4000).value<std::uint32_t>(0).dataset(),
         "| Protocol: Unknown MTP datatype."},
        {"after good elements",
         PropList().element(3, 1, uint8).value<std::uint8_t>(1).element(3, 2, 0x4020).dataset(),
         "3:0001:0002=1 | Protocol: Unknown MTP datatype."},
        {"an unterminated string", PropList().element(4, 1, string).bytes({2, 'a', 0, 'b', 0}).dataset(),
         "| Protocol: Invalid MTP string terminator."},
        {"a lone surrogate", PropList().element(4, 1, string).bytes({2, 0, 0xD8, 0, 0}).dataset(),
         "| Protocol: Invalid UTF-16 in device filename."},
        {"fewer elements than counted",
         PropList().count(2).element(4, 1, uint8).value<std::uint8_t>(1).dataset(),
         "4:0001:0002=1 | Protocol: Truncated MTP dataset."},
        {"cut inside a value",
         [] {
             // Dropping the last byte leaves the uint32 value one byte short.
             auto data = PropList().element(4, 1, uint32).value<std::uint32_t>(1).dataset();
             data.pop_back();
             return data;
         }(),
         "| Protocol: Truncated MTP dataset."},
        {"cut inside an array",
         [] {
             // Two uint16 elements are announced, but only one byte follows the length.
             auto data = PropList().element(4, 1, array | uint16).value<std::uint32_t>(2).dataset();
             data.push_back(0);
             return data;
         }(),
         "| Protocol: Truncated MTP dataset."},
        {"cut inside a string", PropList().element(4, 1, string).bytes({3, 'a', 0}).dataset(),
         "| Protocol: Truncated MTP dataset."},
        {"no count at all", Bytes{1, 0}, "| Protocol: Truncated MTP dataset."},
        {"more than counted", PropList().count(0).element(4, 1, uint8).value<std::uint8_t>(1).dataset(),
         "| Protocol: Unexpected trailing MTP data."},
    };
    // Each row is fed byte by byte, then in sizes that cut across fields, then whole in one piece
    // of size + 1. std::max keeps every piece at least one byte so the loop advances.
    for (const auto& row : rows)
        for (const std::size_t piece :
             {std::size_t{1}, std::size_t{3}, std::size_t{7}, row.dataset.size() + 1})
            EXPECT_EQ(read(row.dataset, std::max<std::size_t>(piece, 1)), row.expected)
                << row.label << ", in pieces of " << piece;
}

// Only DC07 is requested as text. The DC44 string is still decoded and validated, so its faults
// fail the dataset, but it reaches the sink as an empty string.
TEST(ObjectPropList, StringsTheSinkDoesNotReadAreCheckedAndHandedOnEmpty) {
    using datatype::string;
    // Each row copies base through PropList(base), so every row extends the same two well-formed
    // elements.
    const auto base =
        PropList().element(1, 0xDC07, string).text("a.jpg").element(1, 0xDC44, string).text("Name");
    const struct {
        const char* label;
        Bytes dataset;
        std::string expected;
    } rows[] = {
        {"well-formed", base.dataset(), "1:DC07:FFFF='a.jpg' 1:DC44:FFFF='' "},
        {"a lone surrogate", PropList(base).element(1, 0xDC44, string).bytes({2, 0, 0xD8, 0, 0}).dataset(),
         "1:DC07:FFFF='a.jpg' 1:DC44:FFFF='' | Protocol: Invalid UTF-16 in device filename."},
        {"unterminated", PropList(base).element(1, 0xDC44, string).bytes({2, 'a', 0, 'b', 0}).dataset(),
         "1:DC07:FFFF='a.jpg' 1:DC44:FFFF='' | Protocol: Invalid MTP string terminator."},
    };
    for (const auto& row : rows)
        for (const std::size_t piece : {std::size_t{1}, std::size_t{5}, row.dataset.size()})
            EXPECT_EQ(read(row.dataset, piece, {0xDC07}), row.expected)
                << row.label << ", in pieces of " << piece;
}

TEST(ObjectPropList, ReadsPastAnArrayOfAnyLengthWithoutKeepingIt) {
    // A 100 MB array, fed in 16 KiB pieces as a data phase arrives.
    const std::uint32_t elements = 50'000'000;
    MTPWriter head;
    // Count 1 and handle 1 as 32-bit integers, then code 1 and the array type as 16-bit integers.
    head.integer<std::uint32_t>(1);
    head.integer<std::uint32_t>(1);
    head.integer<std::uint16_t>(1);
    head.integer(static_cast<std::uint16_t>(datatype::array | datatype::uint16));
    // 50,000,000 uint16 elements, so 100,000,000 bytes of array follow.
    head.integer(elements);
    std::size_t delivered = 0;
    ObjectPropListReader reader([&](const ObjectProperty&) { ++delivered; });
    reader.read(head.data());
    const Bytes piece(16384, 0);
    // Feeds two bytes per element in 16384-byte pieces, with the last piece shorter.
    for (std::uint64_t left = std::uint64_t{elements} * 2; left > 0;) {
        const auto count = std::min<std::uint64_t>(left, piece.size());
        reader.read(ByteView(piece).first(static_cast<std::size_t>(count)));
        left -= count;
    }
    reader.finish();
    // The whole array yields exactly one element to the sink.
    EXPECT_EQ(delivered, 1u);
}

} // namespace
} // namespace pylune
