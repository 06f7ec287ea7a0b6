#pragma once

#include <string>
#include <string_view>

namespace pylune {

// Two texts read as two sentences: a full stop after the first unless it already ends in one
// of its own (".", "!", "?", "…", also inside closing quotes or brackets), then a space. The
// titles of errors are phrases with no full stop ("Your phone disconnected"), and their
// details are sentences.
std::string sentences(std::string_view first, std::string_view second);

} // namespace pylune
