#pragma once

#include "codec/Bytes.h"
#include "codec/MTPWriter.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pylune::phone {

// Writes the datasets the phone sends. Its strings are written unit by unit rather than
// through the engine's string writer, so the phone can send any text a phone might, and
// the first string can be made malformed on purpose.
class DatasetWriter {
public:
    // `badFirstString`: empty for none, else surrogate, unterminated, early-zero or truncated.
    explicit DatasetWriter(std::string badFirstString = {})
        : badFirstString_(std::move(badFirstString)) {}

    template <typename T>
    void integer(T value) {
        writer_.integer(value);
    }
    template <typename T>
    void array(const std::vector<T>& values) {
        writer_.integer(static_cast<std::uint32_t>(values.size()));
        for (const auto value : values)
            writer_.integer(value);
    }
    void string(std::string_view text);
    // From here on a string that reaches past `room` bytes of the dataset keeps the units that
    // fit (at least one), counted without its terminator.
    void limitStrings(std::size_t room) { room_ = room; }

    const Bytes& data() const { return writer_.data(); }

private:
    void units(std::uint8_t count, std::u16string_view units, bool terminated);
    std::size_t roomFor(std::size_t at) const;

    MTPWriter writer_;
    std::string badFirstString_;
    std::optional<std::size_t> room_;
};

} // namespace pylune::phone
