#include "codec/MTPWriter.h"

#include "codec/UTF16.h"
#include "error/MTPError.h"

#include <cstdint>

namespace pylune {

void MTPWriter::string(std::string_view text) {
    if (text.empty()) {
        integer<std::uint8_t>(0);
        return;
    }
    // Text that is not UTF-8 cannot be written either; it gets the writer's one failure.
    const auto units = utf16::fromUTF8(text);
    if (!units || units->size() > 254 || units->find(u'\0') != std::u16string::npos)
        throw MTPError(code::Protocol, "MTP names must fit in 254 UTF-16 code units.");
    integer(static_cast<std::uint8_t>(units->size() + 1));
    for (const char16_t unit : *units)
        integer(static_cast<std::uint16_t>(unit));
    integer<std::uint16_t>(0);
}

} // namespace pylune
