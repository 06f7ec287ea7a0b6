/*
 * Converts a manifest entry to and from JSON under the keys relativePath, size and isFolder, and
 * reading fails unless all three are present.
 */
#include "transfer/ManifestEntry.h"

namespace pylune::json {

ManifestEntry Coder<ManifestEntry>::read(const Json& value, std::string_view path) {
    const ObjectReader object(value, path);
    return {object.required<std::string>("relativePath"), object.required<std::int64_t>("size"),
            object.required<bool>("isFolder")};
}

Json Coder<ManifestEntry>::write(const ManifestEntry& entry) {
    return Json{{"relativePath", entry.relativePath}, {"size", entry.size}, {"isFolder", entry.isFolder}};
}

} // namespace pylune::json
