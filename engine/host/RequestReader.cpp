#include "host/RequestReader.h"

#include "text/Unicode.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace pylune {

bool RequestReader::fill() {
    if (ended_) return false;
    char chunk[64 * 1024];
    for (;;) {
        if (wake_ >= 0) {
            pollfd watch[] = {{descriptor_, POLLIN, 0}, {wake_, POLLIN, 0}};
            const int ready = ::poll(watch, 2, -1);
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0 || watch[1].revents != 0) {
                ended_ = true;
                return false;
            }
        }
        const auto got = ::read(descriptor_, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            ended_ = true;
            return false;
        }
        buffer_.erase(0, position_);
        position_ = 0;
        buffer_.append(chunk, static_cast<std::size_t>(got));
        return true;
    }
}

std::optional<RequestReader::Line> RequestReader::next() {
    Line line;
    std::size_t length = 0; // bytes of the line so far, kept or not
    bool sawAny = false;
    bool endsWithReturn = false;
    bool endsWithFeed = false;
    for (;;) {
        if (position_ == buffer_.size() && !fill()) {
            if (!sawAny) return std::nullopt;
            break;
        }
        sawAny = true;
        const auto feed = buffer_.find('\n', position_);
        const auto end = feed == std::string::npos ? buffer_.size() : feed;
        const auto piece = std::string_view(buffer_).substr(position_, end - position_);
        if (!piece.empty()) endsWithReturn = piece.back() == '\r';
        length += piece.size();
        if (!line.tooLarge) {
            if (length >= limit + 1) {
                // Even a carriage return at the very end cannot bring it under the limit.
                line.tooLarge = true;
                line.text.clear();
                line.text.shrink_to_fit();
            } else {
                line.text.append(piece);
            }
        }
        position_ = end;
        if (feed != std::string::npos) {
            ++position_;
            endsWithFeed = true;
            break;
        }
    }
    if (line.tooLarge) return line;
    // A carriage return goes only together with the line feed after it; at the end of input
    // it is part of the last line.
    if (endsWithFeed && endsWithReturn) line.text.pop_back();
    // The limit is on the line as UTF-8 text, where each invalid byte has become a
    // three-byte replacement character (so the text never gets shorter than the bytes read).
    line.wasUTF8 = text::isValidUTF8(line.text);
    if (!line.wasUTF8) line.text = text::repaired(line.text);
    if (line.text.size() >= limit) {
        line.tooLarge = true;
        line.text.clear();
    }
    return line;
}

} // namespace pylune
