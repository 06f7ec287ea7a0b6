#pragma once

#include "wire/JSONCoding.h"

#include <string>
#include <string_view>

namespace pylune {

// One record per line in both directions: compact JSON (which never holds a raw line feed)
// followed by one line feed byte.
template <typename Record>
std::string encodeLine(const Record& record) {
    std::string line = json::dump(json::write(record));
    line += '\n';
    return line;
}

// The record in the bytes before a line feed; JSON whitespace around it (a carriage return
// before the line feed) is allowed, an empty line is unreadable.
template <typename Record>
Record decodeLine(std::string_view line) {
    return json::take<Record>(json::parse(line));
}

} // namespace pylune
