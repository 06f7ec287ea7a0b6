#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace pylune {

// Request lines from a descriptor. A line that reaches the size limit is not kept: the rest
// of it is counted and discarded, so memory stays bounded whatever arrives.
class RequestReader {
public:
    static constexpr std::size_t limit = 8 * 1024 * 1024;

    struct Line {
        // Without its line feed (and a carriage return before it); byte sequences that are
        // not UTF-8 have become replacement characters.
        std::string text;
        bool tooLarge = false;
        // Whether every byte read was UTF-8: a replacement character stands for bytes that
        // are lost, so a path that held one names another item.
        bool wasUTF8 = true;
    };

    // `wake`, when given, becomes readable once reading must stop: a wait for the next line
    // then ends as the end of input does, however soon before the wait the stop came.
    explicit RequestReader(int descriptor, int wake = -1)
        : descriptor_(descriptor)
        , wake_(wake) {}

    // The next line; a last line without a line feed counts. Nothing at the end of input.
    std::optional<Line> next();
    // Whether input already read waits here for a later call of `next`.
    bool holdsInput() const { return position_ < buffer_.size(); }

private:
    bool fill();

    int descriptor_;
    int wake_;
    std::string buffer_;
    std::size_t position_ = 0;
    bool ended_ = false;
};

} // namespace pylune
