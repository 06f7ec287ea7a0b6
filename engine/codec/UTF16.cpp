#include "codec/UTF16.h"

#include "text/Unicode.h"

namespace pylune::utf16 {
namespace {

constexpr char32_t highFirst = 0xD800;
constexpr char32_t lowFirst = 0xDC00;
constexpr char32_t lowLast = 0xDFFF;
constexpr char32_t supplementaryFirst = 0x10000;

bool isHigh(char16_t unit) {
    return unit >= highFirst && unit < lowFirst;
}
bool isLow(char16_t unit) {
    return unit >= lowFirst && unit <= lowLast;
}

} // namespace

std::optional<std::u16string> fromUTF8(std::string_view utf8) {
    const auto codePoints = text::decode(utf8);
    if (!codePoints) return std::nullopt;
    std::u16string units;
    units.reserve(codePoints->size());
    for (const char32_t c : *codePoints) {
        if (c < supplementaryFirst) {
            units.push_back(static_cast<char16_t>(c));
        } else {
            const char32_t offset = c - supplementaryFirst;
            units.push_back(static_cast<char16_t>(highFirst + (offset >> 10)));
            units.push_back(static_cast<char16_t>(lowFirst + (offset & 0x3FF)));
        }
    }
    return units;
}

std::optional<std::string> toUTF8(std::u16string_view units) {
    std::u32string codePoints;
    codePoints.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t unit = units[i];
        if (isLow(unit)) return std::nullopt;
        if (!isHigh(unit)) {
            codePoints.push_back(unit);
            continue;
        }
        if (i + 1 == units.size() || !isLow(units[i + 1])) return std::nullopt;
        const char16_t low = units[++i];
        codePoints.push_back(supplementaryFirst + ((char32_t{unit} - highFirst) << 10) + (low - lowFirst));
    }
    return text::encode(codePoints);
}

} // namespace pylune::utf16
