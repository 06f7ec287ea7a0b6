#pragma once

#include "ObjectContent.h"
#include "codec/Bytes.h"

#include <cstdint>
#include <span>
#include <variant>
#include <vector>

namespace pylune::phone {

// A sequence of bytes described rather than held: literal bytes, ranges of a file's contents
// and runs of zeros, read on demand. What the phone sends is built from these, so a 5 GB
// object leaves the phone a packet at a time.
class ByteStream {
public:
    ByteStream() = default;
    explicit ByteStream(ByteView bytes) { append(bytes); }

    void append(ByteView bytes);
    void append(const ObjectContent& content, std::uint64_t offset, std::uint64_t length);
    void appendZeros(std::uint64_t count);
    void append(const ByteStream& other);

    std::uint64_t size() const { return size_; }
    // The bytes from `offset` on; `offset + out.size()` must not pass the end.
    void read(std::uint64_t offset, std::span<std::uint8_t> out) const;
    ByteStream slice(std::uint64_t offset, std::uint64_t length) const;
    // What the stream holds in memory (its literal bytes).
    std::size_t heldBytes() const;

private:
    struct Range {
        ObjectContent content;
        std::uint64_t offset;
    };
    struct Zeros {};
    struct Segment {
        std::variant<Bytes, Range, Zeros> source;
        std::uint64_t length;
    };

    void append(Segment segment);

    std::vector<Segment> segments_;
    std::uint64_t size_ = 0;
};

} // namespace pylune::phone
