/*
 * Converts between UTF-8 and UTF-16, building surrogate pairs for code points above the Basic
 * Multilingual Plane. When decoding, lone or unpaired surrogates are rejected instead of replaced.
 * wellFormed() applies the same surrogate rules as toUTF8 without producing any text.
 */
#include "codec/UTF16.h"

#include "text/Unicode.h"

#include <array>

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
    // One unit per code point is a lower bound: supplementary code points take two.
    units.reserve(codePoints->size());
    for (const char32_t c : *codePoints) {
        if (c < supplementaryFirst) {
            units.push_back(static_cast<char16_t>(c));
        } else {
            // U+10000 gives offset 0, so the pair is 0xD800, 0xDC00.
            const char32_t offset = c - supplementaryFirst;
            units.push_back(static_cast<char16_t>(highFirst + (offset >> 10)));
            units.push_back(static_cast<char16_t>(lowFirst + (offset & 0x3FF)));
        }
    }
    return units;
}

std::optional<std::string> toUTF8(std::u16string_view units) {
    // Encoded as it is decoded, into room for the longest text the units can be (three bytes
    // each; an MTP string's on the stack): a folder's property list holds several per item.
    std::array<char, 3 * 255> onStack;
    // Three bytes per unit always suffices: a surrogate pair is two units and makes four bytes. Up
    // to 255 units fit the stack array, so the heap is used only above that.
    std::string onHeap(units.size() > 255 ? 3 * units.size() : 0, '\0');
    char* const out = onHeap.empty() ? onStack.data() : onHeap.data();
    std::size_t length = 0;
    const auto put = [&](char32_t byte) { out[length++] = static_cast<char>(byte); };
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t c = units[i];
        if (c < 0x80) {
            put(c);
            continue;
        }
        // A low surrogate here has no high one before it, because a valid pair's low unit is
        // consumed at its high one.
        if (isLow(units[i])) return std::nullopt;
        if (isHigh(units[i])) {
            if (i + 1 == units.size() || !isLow(units[i + 1])) return std::nullopt;
            // 0xD800 followed by 0xDC00 combines to 0x10000.
            c = supplementaryFirst + ((c - highFirst) << 10) + (char32_t{units[++i]} - lowFirst);
        }
        // Below 0x800 takes two bytes, below 0x10000 three, and anything above four; each path
        // ends with the shared continuation bytes below.
        if (c < 0x800) {
            put(0xC0 | (c >> 6));
        } else {
            if (c < supplementaryFirst) {
                put(0xE0 | (c >> 12));
            } else {
                put(0xF0 | (c >> 18));
                put(0x80 | ((c >> 12) & 0x3F));
            }
            put(0x80 | ((c >> 6) & 0x3F));
        }
        put(0x80 | (c & 0x3F));
    }
    return std::string(out, length);
}

bool wellFormed(std::u16string_view units) {
    for (std::size_t i = 0; i < units.size(); ++i) {
        if (isLow(units[i])) return false;
        // The increment steps past the low unit of a valid pair, so that unit is not seen again as
        // a lone low surrogate.
        if (isHigh(units[i]) && (++i == units.size() || !isLow(units[i]))) return false;
    }
    return true;
}

} // namespace pylune::utf16
