#include "device/WalkResult.h"

#include "wire/JSONCoding.h"

namespace pylune {

std::uint32_t WalkResult::folder(std::string path) {
    folders_.push_back(std::move(path));
    return static_cast<std::uint32_t>(folders_.size() - 1);
}

void WalkResult::add(ListedItem item, std::uint32_t folder) {
    items_.push_back({std::move(item), folder});
}

std::vector<RemoteFile> WalkResult::files() const {
    std::vector<RemoteFile> out;
    out.reserve(items_.size());
    for (const auto& [item, folder] : items_)
        out.push_back(item.file(folders_[folder]));
    return out;
}

void WalkResult::write(const std::function<void(std::string_view)>& out) const {
    // Each record is written by the one JSON writer, as it would be inside the array.
    out("[");
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (i > 0) out(",");
        out(json::dump(json::write(items_[i].item.file(folders_[items_[i].folder]))));
    }
    out("]");
}

} // namespace pylune
