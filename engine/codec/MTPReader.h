#pragma once

#include "codec/Bytes.h"
#include "error/MTPError.h"

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pylune {

// Reads the little-endian primitives of MTP datasets from the front of a buffer. Every
// malformed structure fails with a "Protocol" MTPError; nothing is skipped or guessed.
class MTPReader {
public:
    explicit MTPReader(ByteView data)
        : data_(data) {}
    // A reader borrows its bytes; reading a temporary would outlive it.
    explicit MTPReader(Bytes&&) = delete;

    template <std::unsigned_integral T>
    T integer() {
        if (remaining() < sizeof(T)) throw MTPError(code::Protocol, "Truncated MTP dataset.");
        T value = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i)
            value = static_cast<T>(value | static_cast<T>(T{data_[offset_ + i]} << (8 * i)));
        offset_ += sizeof(T);
        return value;
    }

    // A count byte, then that many UTF-16 units, the last of them the terminating zero.
    std::string string();
    // The `count` units of a string whose count byte was read already, as `string` reads them.
    std::string stringUnits(std::uint8_t count);
    // The same units checked as `stringUnits` checks them, and nothing kept.
    void checkStringUnits(std::uint8_t count);
    // A string that the device may have cut at the end of its buffer, counted as the units it
    // kept, without the terminator: their text (less half a character the cut may have left)
    // and whether it was cut; whether the rest of the data bears the cut out is the caller's
    // to check. Anything else is read, and fails, as `string` does.
    struct Kept {
        std::string text;
        bool cut = false;
        std::uint8_t units = 0; // the count: the units kept, when cut
    };
    Kept keptString();
    // A string that the device may have cut off: nothing when the data ends before it, when
    // its units run past the end (the rest of the data is then consumed) or when its last
    // unit is not the terminator. Any other flaw fails as `string` does.
    std::optional<std::string> cutOffString();

    // A u32 element count, then the elements.
    template <std::unsigned_integral T>
    requires(sizeof(T) == 2 || sizeof(T) == 4) std::vector<T> array() {
        const auto count = integer<std::uint32_t>();
        // Checked before anything is reserved, so a hostile count costs nothing.
        if (count > remaining() / sizeof(T)) throw MTPError(code::Protocol, "Invalid MTP array length.");
        std::vector<T> out;
        out.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i)
            out.push_back(integer<T>());
        return out;
    }

    // Fails unless every byte has been read: a dataset is exactly as long as its fields.
    void finished() const;

    std::size_t offset() const { return offset_; }
    std::size_t remaining() const { return data_.size() - offset_; }

private:
    std::u16string units(std::uint8_t count);
    // `count` units into `room`, in place.
    std::u16string_view units(std::uint8_t count, std::array<char16_t, 255>& room);

    ByteView data_;
    std::size_t offset_ = 0;
};

} // namespace pylune
