/*
 * Builds the search index by appending each name's key to one string, while starts_ records where
 * each key begins plus one final end offset, so entry i spans starts_[i] up to starts_[i + 1].
 * contains then searches only that slice, so a match never runs across two names.
 */
#include "model/FileSearchIndex.h"

#include "text/Unicode.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace pylune {

FileSearchIndex::FileSearchIndex(const RemoteListing& files) {
    starts_.reserve(files.size() + 1);
    for (std::size_t index = 0; index < files.size(); ++index) {
        starts_.push_back(static_cast<std::uint32_t>(keys_.size()));
        keys_ += keyOf(files.name(index));
        // Offsets are 32-bit, so the total length is checked after each append and a listing whose
        // keys would not fit is rejected.
        if (keys_.size() > std::numeric_limits<std::uint32_t>::max())
            throw std::length_error("The listing is too large to search.");
    }
    starts_.push_back(static_cast<std::uint32_t>(keys_.size()));
    keys_.shrink_to_fit();
}

bool FileSearchIndex::contains(std::size_t index, std::string_view key) const {
    // An index past the last entry answers false, and so does any index on a default-built index,
    // whose starts_ is empty.
    if (index + 1 >= starts_.size()) return false;
    const std::string_view entry(keys_.data() + starts_[index], starts_[index + 1] - starts_[index]);
    return entry.find(key) != std::string_view::npos;
}

std::string FileSearchIndex::keyOf(std::string_view name) {
    // In ASCII, folding the case is lower-casing, and there is nothing to decompose, strip or
    // ignore.
    if (std::all_of(name.begin(), name.end(),
                    [](char c) { return c > 0 && static_cast<unsigned char>(c) < 0x80; })) {
        // A NUL byte, or any byte of 0x80 or above, fails the check above and sends the whole name
        // to text::searchKey.
        std::string key(name);
        for (char& c : key)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return key;
    }
    return text::searchKey(name);
}

} // namespace pylune
