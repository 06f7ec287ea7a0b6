#pragma once

#include "codec/Bytes.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace pylune::phone {

// The bytes of one file on the virtual phone: kept in memory, generated from the content
// pattern (any size, no memory), or, for an upload too large to keep that did not follow the
// pattern, only its size (it then reads as zeros).
class ObjectContent {
public:
    ObjectContent() = default;
    static ObjectContent stored(Bytes bytes);
    static ObjectContent pattern(std::uint64_t size, std::uint64_t seed);

    std::uint64_t size() const { return size_; }
    void read(std::uint64_t offset, std::span<std::uint8_t> out) const;
    // The bytes, when they were kept.
    std::optional<Bytes> bytes() const;
    bool isPattern(std::uint64_t seed) const { return kind_ == Kind::Pattern && seed_ == seed; }
    // What the content holds in memory.
    std::size_t heldBytes() const { return stored_ ? stored_->size() : 0; }

    // Gathers an upload piece by piece. Bytes are kept up to `memoryLimit`; past it the
    // content survives only as the pattern of `seed` when every byte so far followed it.
    class Builder {
    public:
        Builder(std::uint64_t seed, std::size_t memoryLimit);
        void append(ByteView piece);
        std::uint64_t size() const { return size_; }
        std::size_t heldBytes() const { return bytes_.size(); }
        ObjectContent finish();

    private:
        std::uint64_t seed_;
        std::size_t memoryLimit_;
        std::uint64_t size_ = 0;
        bool keeping_ = true;
        bool followsPattern_ = true;
        Bytes bytes_;
    };

private:
    enum class Kind { Stored, Pattern, SizeOnly };

    Kind kind_ = Kind::Stored;
    std::uint64_t size_ = 0;
    std::uint64_t seed_ = 0;
    std::shared_ptr<const Bytes> stored_;
};

} // namespace pylune::phone
