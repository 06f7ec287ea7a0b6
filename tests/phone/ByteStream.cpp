/*
 * Holds a byte sequence as a list of segments. Each segment is either owned bytes, a window into
 * an ObjectContent, or a run of zeros, and `size_` tracks the total length. read and slice walk
 * the segments keeping a running start offset, so ObjectContent data is copied only when read.
 * heldBytes counts only the memory the stream owns.
 */
#include "ByteStream.h"

#include <algorithm>

namespace pylune::phone {

void ByteStream::append(Segment segment) {
    // Empty segments are dropped, so every stored segment has a positive length and the walks
    // below never see zero-width spans.
    if (segment.length == 0) return;
    size_ += segment.length;
    segments_.push_back(std::move(segment));
}

void ByteStream::append(ByteView bytes) {
    append(Segment{Bytes(bytes.begin(), bytes.end()), bytes.size()});
}

void ByteStream::append(const ObjectContent& content, std::uint64_t offset, std::uint64_t length) {
    append(Segment{Range{content, offset}, length});
}

void ByteStream::appendZeros(std::uint64_t count) {
    append(Segment{Zeros{}, count});
}

void ByteStream::append(const ByteStream& other) {
    for (const auto& segment : other.segments_)
        append(segment);
}

// Copies from `offset` until `out` is full. Segments of 4 and 6 bytes read at offset 3 for 5 bytes
// give 1 byte from the first, then 4 from the start of the second. If the stream ends first, the
// rest of `out` is left untouched.
void ByteStream::read(std::uint64_t offset, std::span<std::uint8_t> out) const {
    std::uint64_t start = 0;
    for (const auto& segment : segments_) {
        if (out.empty()) return;
        const std::uint64_t end = start + segment.length;
        if (offset < end) {
            const std::uint64_t inside = offset - start;
            const auto count =
                static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), segment.length - inside));
            const auto into = out.first(count);
            if (const auto* bytes = std::get_if<Bytes>(&segment.source))
                std::copy_n(bytes->begin() + static_cast<std::ptrdiff_t>(inside), count, into.begin());
            else if (const auto* range = std::get_if<Range>(&segment.source))
                range->content.read(range->offset + inside, into);
            else
                std::fill(into.begin(), into.end(), std::uint8_t{0});
            out = out.subspan(count);
            offset += count;
        }
        start = end;
    }
}

// Takes each segment's overlap [from, to) with the requested window. With the same 4- and 6-byte
// segments, slice(3, 5) takes 1 byte, then 4. Owned bytes are copied, ranges are re-pointed with a
// shifted offset, and zeros stay zeros.
ByteStream ByteStream::slice(std::uint64_t offset, std::uint64_t length) const {
    ByteStream out;
    std::uint64_t start = 0;
    for (const auto& segment : segments_) {
        const std::uint64_t end = start + segment.length;
        const std::uint64_t from = std::max(offset, start);
        const std::uint64_t to = std::min(offset + length, end);
        if (from < to) {
            const std::uint64_t inside = from - start;
            const std::uint64_t count = to - from;
            if (const auto* bytes = std::get_if<Bytes>(&segment.source))
                out.append(ByteView(*bytes).subspan(static_cast<std::size_t>(inside),
                                                    static_cast<std::size_t>(count)));
            else if (const auto* range = std::get_if<Range>(&segment.source))
                out.append(range->content, range->offset + inside, count);
            else
                out.appendZeros(count);
        }
        start = end;
    }
    return out;
}

std::size_t ByteStream::heldBytes() const {
    std::size_t held = 0;
    // Range and Zeros segments own no buffer, so they add nothing to the count.
    for (const auto& segment : segments_)
        if (const auto* bytes = std::get_if<Bytes>(&segment.source)) held += bytes->size();
    return held;
}

} // namespace pylune::phone
