#include "model/FileSearchIndex.h"

#include "text/Unicode.h"

namespace pylune {

void FileSearchIndex::rebuild(const std::vector<RemoteFile>& files) {
    keys_.clear();
    keys_.reserve(files.size());
    for (const auto& file : files)
        keys_.push_back(text::searchKey(file.name));
}

bool FileSearchIndex::contains(std::size_t index, std::string_view key) const {
    return index < keys_.size() && keys_[index].find(key) != std::string::npos;
}

} // namespace pylune
