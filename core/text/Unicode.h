#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

namespace pylune::text {

// Every text in the system is UTF-8 in a std::string; these are the few Unicode services the
// rules need, on code points (utf8proc underneath).

// The code points of `utf8`, or nothing when it is not valid UTF-8.
std::optional<std::u32string> decode(std::string_view utf8);
std::string encode(std::u32string_view codePoints);

bool isValidUTF8(std::string_view bytes);
// Whether every byte is below 0x80: most names on a phone, which the Unicode tables leave
// alone, so the hot paths skip them.
inline bool isASCII(std::string_view bytes) {
    return std::all_of(bytes.begin(), bytes.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}
// The UTF-16 code units that the text takes (as an MTP string counts it). Input must be valid
// UTF-8.
std::size_t utf16Length(std::string_view utf8);
// The longest prefix of whole code points that takes at most `units` UTF-16 code units.
std::string utf16Prefix(std::string_view utf8, std::size_t units);

// Invalid sequences become U+FFFD, so the text can be shown and written as JSON.
std::string repaired(std::string_view bytes);

// Unicode general categories Cc and Cf.
bool isControlOrFormat(char32_t codePoint);

// Canonical composition (NFC). Input must be valid UTF-8.
std::string composed(std::string_view utf8);
// Locale-independent full lower-case mapping (no case folding: "ß" stays "ß").
std::string lowercased(std::string_view utf8);
std::string uppercased(std::string_view utf8);
// The key a search compares: compatibility-decomposed, case-folded, accents removed, so that
// "cafe" is found in "Café menu.pdf" and "CAFE.txt". Invalid sequences are repaired first.
std::string searchKey(std::string_view text);

} // namespace pylune::text
