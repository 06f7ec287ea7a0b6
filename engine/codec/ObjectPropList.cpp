/*
 * Parses an ObjectPropList dataset incrementally as a small state machine. read() cuts each
 * arriving piece into fields whose length the current stage sets, and fieldRead() decodes a
 * complete field and picks the next stage and length through expect(). deliver() hands the
 * finished element to the sink and moves on to the next element or to the end. A field split
 * across pieces is gathered in field_, while a whole one is decoded in place. Once a failure marks
 * the reader, later read() and finish() calls return at once.
 */
#include "codec/ObjectPropList.h"

#include "codec/MTPReader.h"
#include "error/MTPError.h"

#include <algorithm>
#include <array>

namespace pylune {

namespace datatype {

std::size_t width(std::uint16_t type) {
    // INT8 … UINT128, in pairs of one width.
    constexpr std::array<std::size_t, 10> widths{1, 1, 2, 2, 4, 4, 8, 8, 16, 16};
    // The array flag is masked off so an array's elements get their base type's width: for 0x4006,
    // base 0x0006 gives widths[5], 4 bytes. The string code 0xFFFF masks to 0xBFFF, which is out
    // of range and so gets 0.
    const auto base = static_cast<std::uint16_t>(type & ~array);
    return base >= int8 && base <= uint128 ? widths[base - int8] : 0;
}

} // namespace datatype

// Setting failed_ before throwing makes every later read() and finish() a no-op, so a caller that
// catches the error cannot go on parsing from a broken position.
void ObjectPropListReader::fail(const char* detail) {
    failed_ = true;
    throw MTPError(code::Protocol, detail);
}

// Clears any partial bytes, so the next field always starts gathering from empty.
void ObjectPropListReader::expect(Stage stage, std::size_t bytes) {
    stage_ = stage;
    needed_ = bytes;
    field_.clear();
}

void ObjectPropListReader::read(ByteView piece) {
    if (failed_) return;
    while (!piece.empty()) {
        if (stage_ == Stage::ended) fail("Unexpected trailing MTP data.");
        if (stage_ == Stage::arrayElements) {
            // Array values are never kept: only counted past.
            const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(skipped_, piece.size()));
            skipped_ -= count;
            piece = piece.subspan(count);
            if (skipped_ == 0) deliver();
            continue;
        }
        // Skips the copy into field_; it only applies when nothing of this field came in an
        // earlier piece.
        if (field_.empty() && piece.size() >= needed_) {
            // Whole in this piece, as nearly every field is: read where it lies.
            const auto field = piece.first(needed_);
            piece = piece.subspan(needed_);
            fieldRead(field);
            continue;
        }
        // Takes no more than the field still lacks, so bytes of the next field stay in the piece
        // for the next turn of the loop.
        const auto count = std::min(needed_ - field_.size(), piece.size());
        field_.insert(field_.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(count));
        piece = piece.subspan(count);
        if (field_.size() == needed_) {
            // Read from a copy: reading sets up the next field.
            const Bytes field = std::move(field_);
            field_.clear();
            fieldRead(field);
        }
    }
}

void ObjectPropListReader::finish() {
    if (failed_) return;
    if (stage_ != Stage::ended) fail("Truncated MTP dataset.");
}

void ObjectPropListReader::fieldRead(ByteView field) {
    MTPReader reader(field);
    switch (stage_) {
    case Stage::count:
        left_ = reader.integer<std::uint32_t>();
        // An empty list goes straight to ended with no bytes needed, so any further byte fails as
        // trailing data.
        if (left_ == 0)
            expect(Stage::ended, 0);
        else
            expect(Stage::element, 8);
        return;
    case Stage::element: {
        element_.handle = reader.integer<std::uint32_t>();
        element_.code = reader.integer<std::uint16_t>();
        element_.type = reader.integer<std::uint16_t>();
        element_.integer = 0;
        element_.text.clear();
        const auto width = datatype::width(element_.type);
        // Strings are tested before the width, because the string code has width 0 and would
        // otherwise fail as unknown.
        if (element_.type == datatype::string)
            expect(Stage::stringCount, 1);
        else if (width == 0)
            fail("Unknown MTP datatype.");
        else if (element_.type & datatype::array)
            expect(Stage::arrayCount, 4);
        else
            expect(Stage::value, width);
        return;
    }
    case Stage::value:
        // A 128-bit value is only read past: no property the engine reads is one.
        if (needed_ <= 8)
            for (std::size_t i = 0; i < needed_; ++i)
                element_.integer |= std::uint64_t{field[i]} << (8 * i);
        deliver();
        return;
    case Stage::stringCount:
        // A count byte of 0 is an empty string with no units after it, so the element is complete
        // at once.
        if (field[0] == 0) {
            deliver();
            return;
        }
        // For a count of 5, the next field is 10 bytes.
        expect(Stage::stringUnits, 2 * std::size_t{field[0]});
        return;
    case Stage::stringUnits:
        try {
            // needed_ is twice a one-byte count, so halving it always fits in uint8_t.
            const auto count = static_cast<std::uint8_t>(needed_ / 2);
            // With no list given, every string is read. Otherwise, strings of unlisted properties
            // are only validated and left empty.
            if (textsRead_.empty() ||
                std::find(textsRead_.begin(), textsRead_.end(), element_.code) != textsRead_.end())
                element_.text = reader.stringUnits(count);
            else
                reader.checkStringUnits(count);
        } catch (const MTPError&) {
            // Errors from the string reader do not pass through fail(), so the reader is marked
            // here to the same effect.
            failed_ = true;
            throw;
        }
        deliver();
        return;
    case Stage::arrayCount:
        // Computed in 64 bits: 2^32 − 1 elements of 16 bytes overflow 32 bits.
        skipped_ = std::uint64_t{reader.integer<std::uint32_t>()} * datatype::width(element_.type);
        stage_ = Stage::arrayElements;
        if (skipped_ == 0) deliver();
        return;
    case Stage::arrayElements:
    case Stage::ended:
        return;
    }
}

void ObjectPropListReader::deliver() {
    sink_(element_);
    // left_ counts the current element, so reaching 0 here means it was the last one.
    if (--left_ == 0)
        expect(Stage::ended, 0);
    else
        expect(Stage::element, 8);
}

} // namespace pylune
