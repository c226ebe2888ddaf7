#include "line_reader.hpp"

#include <cstring>

namespace tarnwick {

LineReader::LineReader(Source& source, std::size_t capacity) : source_(source), buf_(capacity) {}

bool LineReader::refill() {
    if (state_ != InputState::open) return false;
    if (pos_ > 0) {
        std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
        end_ -= pos_;
        pos_ = 0;
    }
    if (end_ == buf_.size()) return true;
    const long got = source_.read(buf_.data() + end_, buf_.size() - end_);
    if (got > 0) {
        end_ += static_cast<std::size_t>(got);
        return true;
    }
    state_ = got == 0                     ? InputState::ended
             : got == Source::interrupted ? InputState::interrupted
                                          : InputState::failed;
    return false;
}

std::span<const char> LineReader::buffered(std::size_t want) {
    while (end_ - pos_ < want && refill()) {
    }
    return {buf_.data() + pos_, end_ - pos_};
}

std::span<const char> LineReader::piece(std::size_t max) {
    std::size_t searched = 0;
    for (;;) {
        const std::size_t avail = end_ - pos_;
        const std::size_t limit = avail < max ? avail : max;
        const char* start = buf_.data() + pos_;
        if (const void* lf = std::memchr(start + searched, '\n', limit - searched)) {
            const auto len = static_cast<std::size_t>(static_cast<const char*>(lf) - start) + 1;
            pos_ += len;
            return {start, len};
        }
        searched = limit;
        if (limit == max || !refill()) {
            if (limit < max && state_ != InputState::ended) {
                pos_ = end_; // an unfinished line, cut off by an error or a break
                return {};
            }
            // A refill that found the end may have moved the bytes to the front.
            const char* at = buf_.data() + pos_;
            pos_ += limit;
            return {at, limit};
        }
    }
}

} // namespace tarnwick
