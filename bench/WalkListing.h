#pragma once

#include "wire/UUID.h"

#include <cstddef>
#include <string>

namespace pylune::bench {

// The "done" line of a recursive Walk of `entries` camera files: what an engine host sends
// for a large phone folder.
std::string walkResultLine(const UUID& id, std::size_t entries);
// The name of entry `index` of that listing.
std::string walkEntryName(std::size_t index);

} // namespace pylune::bench
