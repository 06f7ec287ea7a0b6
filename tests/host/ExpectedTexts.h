#pragma once

#include <string>

namespace pylune::testing {

// What the engine host answers for a name that is not safe, spelled out here and not taken
// from the code that says it.
inline std::string unsafeNameText(const std::string& name) {
    return "“" + name + "” isn’t a safe filename. Use a name without slashes, colons, or control characters.";
}

} // namespace pylune::testing
