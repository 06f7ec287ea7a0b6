/*
 * Converts the FileExists answer record to and from a JSON object with the keys "fullpath" and
 * "exists", both of which are required when reading.
 */
#include "device/Existence.h"

namespace pylune::json {

Existence Coder<Existence>::read(const Json& value, std::string_view path) {
    const ObjectReader object(value, path);
    return {object.required<std::string>("fullpath"), object.required<bool>("exists")};
}

Json Coder<Existence>::write(const Existence& existence) {
    return Json{{"fullpath", existence.fullpath}, {"exists", existence.exists}};
}

} // namespace pylune::json
