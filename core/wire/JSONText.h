#pragma once

// JSON text appended straight to a buffer, for lines written too often to go through a JSON
// tree (one per item of a listing): byte for byte what the one writer (json::dump) gives for
// the same values, and its failure for text that is not UTF-8.

#include <cstdint>
#include <string>
#include <string_view>

namespace pylune::json {

// `text` as a JSON string: quoted, with the quotation mark, the backslash and every control
// character below U+0020 escaped as the writer escapes them. Throws JSONError, appending
// nothing, when `text` is not valid UTF-8.
void appendString(std::string& out, std::string_view text);

void appendInteger(std::string& out, std::int64_t value);

} // namespace pylune::json
