/*
 * Holds a file's bytes in one of three forms and serves reads from whichever was chosen: a shared
 * immutable buffer, the content pattern regenerated from a seed on each read, or a size alone that
 * reads as zeros. Builder gathers an upload while tracking whether every byte so far matched the
 * pattern at its offset. Its finish picks the form that can still reproduce the data.
 */
#include "ObjectContent.h"

#include "ContentPattern.h"

#include <algorithm>

namespace pylune::phone {

ObjectContent ObjectContent::stored(Bytes bytes) {
    ObjectContent content;
    content.kind_ = Kind::Stored;
    // The size is taken before the move, which leaves `bytes` empty.
    content.size_ = bytes.size();
    content.stored_ = std::make_shared<const Bytes>(std::move(bytes));
    return content;
}

ObjectContent ObjectContent::pattern(std::uint64_t size, std::uint64_t seed) {
    ObjectContent content;
    content.kind_ = Kind::Pattern;
    content.size_ = size;
    content.seed_ = seed;
    return content;
}

void ObjectContent::read(std::uint64_t offset, std::span<std::uint8_t> out) const {
    switch (kind_) {
    case Kind::Stored:
        if (!stored_) break; // the empty content
        std::copy_n(stored_->begin() + static_cast<std::ptrdiff_t>(offset), out.size(), out.begin());
        break;
    case Kind::Pattern:
        ContentPattern::fill(seed_, offset, out);
        break;
    case Kind::SizeOnly:
        std::fill(out.begin(), out.end(), std::uint8_t{0});
        break;
    }
}

std::optional<Bytes> ObjectContent::bytes() const {
    if (kind_ == Kind::Stored) return stored_ ? *stored_ : Bytes{};
    // Pattern content is produced as bytes only up to 64 << 20 bytes (64 MiB); a larger pattern
    // file or size-only content gives nullopt.
    if (kind_ == Kind::Pattern && size_ <= (std::uint64_t{64} << 20))
        return ContentPattern::bytes(seed_, 0, static_cast<std::size_t>(size_));
    return std::nullopt;
}

ObjectContent::Builder::Builder(std::uint64_t seed, std::size_t memoryLimit)
    : seed_(seed)
    , memoryLimit_(memoryLimit) {}

void ObjectContent::Builder::append(ByteView piece) {
    // This is checked against size_ before it grows, so the piece is compared with the pattern at
    // its own offset. Once false, it stays false.
    if (followsPattern_ && !ContentPattern::matches(seed_, size_, piece)) followsPattern_ = false;
    size_ += piece.size();
    if (keeping_ && size_ > memoryLimit_) {
        keeping_ = false;
        // Swapping with an empty buffer releases the capacity, not just the contents. Keeping
        // never resumes after this point.
        Bytes().swap(bytes_);
    }
    if (keeping_) bytes_.insert(bytes_.end(), piece.begin(), piece.end());
}

ObjectContent ObjectContent::Builder::finish() {
    if (keeping_) return stored(std::move(bytes_));
    if (followsPattern_) return pattern(size_, seed_);
    ObjectContent content;
    content.kind_ = Kind::SizeOnly;
    content.size_ = size_;
    return content;
}

} // namespace pylune::phone
