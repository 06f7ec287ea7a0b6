#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pylune::utf16 {

// MTP strings are UTF-16 on the wire and UTF-8 everywhere else in the system.

// The UTF-16 code units of `utf8`, or nothing when it is not valid UTF-8.
std::optional<std::u16string> fromUTF8(std::string_view utf8);
// The UTF-8 text of `units`, or nothing when they are not well-formed UTF-16 (a lone
// surrogate, for instance): a phone's text is taken as it is or not at all.
std::optional<std::string> toUTF8(std::u16string_view units);
// Whether `toUTF8` reads the units.
bool wellFormed(std::u16string_view units);

} // namespace pylune::utf16
