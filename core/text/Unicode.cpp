/*
 * Text helpers over utf8proc: decoding, encoding, validation, UTF-16 lengths, repair of invalid
 * bytes, normalisation, case mapping and search keys. Most functions walk the text through
 * forEachCodePoint, which stops at the first invalid sequence. Functions that need valid input
 * throw std::invalid_argument. repaired and searchKey instead replace each bad byte with U+FFFD.
 * Functions that map through utf8proc_map free its buffer through a unique_ptr.
 */
#include "text/Unicode.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <utf8proc.h>

namespace pylune::text {
namespace {

const utf8proc_uint8_t* bytes(std::string_view text) {
    return reinterpret_cast<const utf8proc_uint8_t*>(text.data());
}

// Calls `visit` for every code point; false when the bytes are not valid UTF-8.
template <typename Visit>
bool forEachCodePoint(std::string_view utf8, Visit&& visit) {
    const auto* at = bytes(utf8);
    auto left = static_cast<utf8proc_ssize_t>(utf8.size());
    while (left > 0) {
        utf8proc_int32_t codePoint = 0;
        const auto used = utf8proc_iterate(at, left, &codePoint);
        // utf8proc_iterate returns a negative error for a bad sequence. Code points before it have
        // already been visited.
        if (used <= 0) return false;
        visit(static_cast<char32_t>(codePoint));
        at += used;
        left -= used;
    }
    return true;
}

void append(std::string& out, char32_t codePoint) {
    utf8proc_uint8_t buffer[4];
    // utf8proc_encode_char writes 1 to 4 bytes and returns how many.
    const auto length = utf8proc_encode_char(static_cast<utf8proc_int32_t>(codePoint), buffer);
    out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
}

} // namespace

std::optional<std::u32string> decode(std::string_view utf8) {
    std::u32string out;
    // A code point takes at least one byte, so the byte count bounds the result.
    out.reserve(utf8.size());
    if (!forEachCodePoint(utf8, [&](char32_t c) { out.push_back(c); })) return std::nullopt;
    return out;
}

std::string encode(std::u32string_view codePoints) {
    std::string out;
    out.reserve(codePoints.size());
    for (const auto c : codePoints)
        append(out, utf8proc_codepoint_valid(static_cast<utf8proc_int32_t>(c)) ? c : U'\uFFFD');
    return out;
}

bool isValidUTF8(std::string_view bytes) {
    // Most text is ASCII; only what follows the first other byte needs decoding.
    const auto firstOther = std::find_if(bytes.begin(), bytes.end(),
                                         [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    // For "abc\xC3\xA9", only the last two bytes are decoded.
    bytes.remove_prefix(static_cast<std::size_t>(firstOther - bytes.begin()));
    return forEachCodePoint(bytes, [](char32_t) {});
}

namespace {

std::size_t utf16Units(char32_t codePoint) {
    // A code point above the Basic Multilingual Plane takes a surrogate pair.
    return codePoint > 0xFFFF ? 2 : 1;
}

} // namespace

std::size_t utf16Length(std::string_view utf8) {
    std::size_t units = 0;
    // For "a😀" this gives 1 + 2 = 3 units.
    if (!forEachCodePoint(utf8, [&](char32_t c) { units += utf16Units(c); }))
        throw std::invalid_argument("invalid UTF-8");
    return units;
}

std::string utf16Prefix(std::string_view utf8, std::size_t units) {
    const auto* at = bytes(utf8);
    auto left = static_cast<utf8proc_ssize_t>(utf8.size());
    std::size_t taken = 0;
    while (left > 0) {
        utf8proc_int32_t codePoint = 0;
        const auto used = utf8proc_iterate(at, left, &codePoint);
        if (used <= 0) throw std::invalid_argument("invalid UTF-8");
        taken += utf16Units(static_cast<char32_t>(codePoint));
        // The code point that would pass the limit is left out whole. "a😀" with 2 units gives "a".
        // Bytes after the cut are never examined.
        if (taken > units) break;
        at += used;
        left -= used;
    }
    // left counts the bytes not taken, so the prefix is everything before them.
    return std::string(utf8.substr(0, utf8.size() - static_cast<std::size_t>(left)));
}

std::string repaired(std::string_view input) {
    std::string out;
    out.reserve(input.size());
    const auto* at = bytes(input);
    auto left = static_cast<utf8proc_ssize_t>(input.size());
    while (left > 0) {
        utf8proc_int32_t codePoint = 0;
        const auto used = utf8proc_iterate(at, left, &codePoint);
        // Each byte that starts no valid sequence becomes one U+FFFD, and decoding resumes at the
        // next byte. "\xC3A" gives U+FFFD then "A".
        if (used <= 0) {
            append(out, U'\uFFFD');
            ++at;
            --left;
            continue;
        }
        // Valid sequences are copied as they are, not re-encoded.
        out.append(reinterpret_cast<const char*>(at), static_cast<std::size_t>(used));
        at += used;
        left -= used;
    }
    return out;
}

bool isControlOrFormat(char32_t codePoint) {
    const auto category = utf8proc_category(static_cast<utf8proc_int32_t>(codePoint));
    // True for categories Cc and Cf, such as a tab or U+200E.
    return category == UTF8PROC_CATEGORY_CC || category == UTF8PROC_CATEGORY_CF;
}

std::string composed(std::string_view utf8) {
    // Empty input returns at once, without calling into utf8proc.
    if (utf8.empty()) return {};
    utf8proc_uint8_t* result = nullptr;
    const auto length = utf8proc_map(bytes(utf8), static_cast<utf8proc_ssize_t>(utf8.size()), &result,
                                     static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
    // The buffer is owned before the error check, so it is freed on both paths.
    std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owned(result, &std::free);
    // Invalid UTF-8 is reported with utf8proc's own message.
    if (length < 0) throw std::invalid_argument(utf8proc_errmsg(length));
    return std::string(reinterpret_cast<const char*>(result), static_cast<std::size_t>(length));
}

std::string lowercased(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    const bool valid = forEachCodePoint(utf8, [&](char32_t c) {
        // The one unconditional full mapping that the simple mapping lacks: İ → i + U+0307.
        if (c == U'\u0130') {
            out += "i\u0307";
            return;
        }
        // The simple mapping gives one code point for one, so every other character keeps its
        // length in code points.
        append(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c))));
    });
    if (!valid) throw std::invalid_argument("invalid UTF-8");
    return out;
}

std::string uppercased(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    const bool valid = forEachCodePoint(utf8, [&](char32_t c) {
        // Only the simple one-to-one mapping applies here, with no special case like the one in
        // lowercased.
        append(out, static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(c))));
    });
    if (!valid) throw std::invalid_argument("invalid UTF-8");
    return out;
}

std::string searchKey(std::string_view text) {
    // Repairing first keeps invalid bytes from failing the mapping, so searchable text always
    // results.
    const std::string valid = isValidUTF8(text) ? std::string(text) : repaired(text);
    if (valid.empty()) return {};
    utf8proc_uint8_t* result = nullptr;
    const auto length = utf8proc_map(bytes(valid), static_cast<utf8proc_ssize_t>(valid.size()), &result,
                                     static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPAT |
                                                                    UTF8PROC_DECOMPOSE | UTF8PROC_CASEFOLD |
                                                                    UTF8PROC_STRIPMARK | UTF8PROC_IGNORE));
    const std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owned(result, &std::free);
    // If mapping fails, the repaired text itself serves as the key.
    if (length < 0) return valid;
    return std::string(reinterpret_cast<const char*>(result), static_cast<std::size_t>(length));
}

} // namespace pylune::text
