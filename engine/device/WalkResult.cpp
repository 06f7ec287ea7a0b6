#include "device/WalkResult.h"

#include "time/Date.h"
#include "wire/JSONText.h"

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
    // Each record as the JSON writer writes a RemoteFile, keys in its order, made without a
    // tree: a walk of 100,000 items is 100,000 of them. The names were checked as they were
    // listed, so an item's path is its folder's and its name, and its parent is its folder.
    constexpr std::size_t piece = 1 << 16;
    std::string text = "[";
    std::string path;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const auto& [item, folder] = items_[i];
        const auto& folderPath = folders_[folder];
        path.assign(folderPath == "/" ? "" : folderPath);
        path += '/';
        path += item.name;
        // A date is ASCII without anything to escape.
        text += i > 0 ? ",{\"dateAdded\":\"" : "{\"dateAdded\":\"";
        if (item.dated) appendInternetDate(text, Date{item.modified, 0});
        text += item.folder ? "\",\"isFolder\":true,\"name\":" : "\",\"isFolder\":false,\"name\":";
        json::appendString(text, item.name);
        // Only where it is true, as the JSON writer writes it.
        if (item.keptUnits != 0) text += ",\"nameCut\":true";
        text += ",\"objectId\":";
        json::appendInteger(text, item.handle);
        text += ",\"parentPath\":";
        json::appendString(text, folderPath);
        text += ",\"path\":";
        json::appendString(text, path);
        text += ",\"size\":";
        json::appendInteger(text, item.size);
        text += '}';
        if (text.size() >= piece) {
            out(text);
            text.clear();
        }
    }
    text += ']';
    out(text);
}

} // namespace pylune
