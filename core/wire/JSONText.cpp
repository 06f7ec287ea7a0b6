#include "wire/JSONText.h"

#include "text/Unicode.h"
#include "wire/JSONError.h"

#include <charconv>
#include <cstdint>
#include <cstring>

namespace pylune::json {
namespace {

struct Scan {
    bool high = false;    // a byte of 0x80 or more: the text is not ASCII
    bool special = false; // a byte that needs an escape
};

Scan scanned(std::string_view text) {
    // Eight bytes at a time, with the classic tests for a byte below a value (exact for values
    // up to 0x80) and for a zero byte, which an equal byte leaves after an exclusive or.
    constexpr std::uint64_t ones = 0x0101010101010101;
    constexpr std::uint64_t highBits = 0x8080808080808080;
    const auto below = [](std::uint64_t word, std::uint64_t n) {
        return (word - ones * n) & ~word & highBits;
    };
    std::uint64_t high = 0;
    std::uint64_t special = 0;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        high |= word & highBits;
        special |= below(word, 0x20) | below(word ^ (ones * '"'), 1) | below(word ^ (ones * '\\'), 1);
    }
    for (; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        high |= c & 0x80u;
        special |= static_cast<std::uint64_t>((c < 0x20) | (c == '"') | (c == '\\'));
    }
    return {high != 0, special != 0};
}

} // namespace

void appendString(std::string& out, std::string_view text) {
    // One pass tells whether the text is ASCII and whether anything in it needs an escape:
    // most names are ASCII and need none, and go whole.
    const Scan scan = scanned(text);
    if (scan.high && !text::isValidUTF8(text)) throwNotUTF8();
    const bool special = scan.special;
    out += '"';
    if (!special) {
        out += text;
        out += '"';
        return;
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text, start, i - start);
        start = i + 1;
        out += '\\';
        switch (c) {
        case '"':
        case '\\':
            out += static_cast<char>(c);
            break;
        case '\b':
            out += 'b';
            break;
        case '\t':
            out += 't';
            break;
        case '\n':
            out += 'n';
            break;
        case '\f':
            out += 'f';
            break;
        case '\r':
            out += 'r';
            break;
        default:
            out += "u00";
            out += hex[c >> 4];
            out += hex[c & 0xF];
            break;
        }
    }
    out.append(text, start);
    out += '"';
}

void appendInteger(std::string& out, std::int64_t value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

} // namespace pylune::json
