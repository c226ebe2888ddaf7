#include "line_reader.hpp"

#include <algorithm>
#include <cstring>

namespace tarnwick::detail {

LineReader::LineReader(Source& source, std::size_t capacity)
    : source_(&source), storage_(capacity), data_(storage_.data()) {}

LineReader::LineReader(std::span<const char> text) : data_(text.data()), end_(text.size()) {}

bool LineReader::refill() {
    if (state_ != InputState::open) return false;
    if (!source_) {
        state_ = InputState::ended;
        return false;
    }
    // The text from the mark on stays buffered, the rest makes room.
    const std::size_t keep_from = mark_.set ? mark_.pos : pos_;
    if (keep_from > 0) {
        std::memmove(storage_.data(), storage_.data() + keep_from, end_ - keep_from);
        end_ -= keep_from;
        pos_ -= keep_from;
        mark_.pos -= mark_.set ? keep_from : 0;
        base_ += static_cast<std::int64_t>(keep_from);
    }
    if (end_ == storage_.size()) {
        if (!mark_.set || pos_ == 0) return true;
        // The lookahead has outgrown the buffer: the mark goes.
        mark_.set = false;
        return refill();
    }
    const std::size_t room = storage_.size() - end_;
    const long got = source_->read(storage_.data() + end_, room);
    // A count beyond the room asked for is a broken source: a read error,
    // so that nothing past the buffer is ever taken as read.
    if (got > 0 && static_cast<std::size_t>(got) <= room) {
        end_ += static_cast<std::size_t>(got);
        return true;
    }
    state_ = got == 0                     ? InputState::ended
             : got == Source::interrupted ? InputState::interrupted
                                          : InputState::failed;
    return false;
}

bool LineReader::rewind_to_mark() {
    if (!mark_.set) return false;
    pos_ = mark_.pos;
    line_start_ = mark_.line_start;
    mark_.set = false;
    return true;
}

std::span<const char> LineReader::buffered(std::size_t want) {
    while (end_ - pos_ < want && refill()) {
    }
    return {data_ + pos_, end_ - pos_};
}

std::span<const char> LineReader::piece(std::size_t max) {
    line_start_before_ = line_start_;
    prefix_taken_ = 0;
    const auto got = quote_length_ > 0 && line_start_ ? quoted_piece(max) : next_piece(max);
    if (!got.empty()) line_start_ = got.back() == '\n';
    return got;
}

void LineReader::set_quote(std::string_view prefix) {
    quote_length_ = std::min(prefix.size(), quote_max);
    std::copy_n(prefix.begin(), quote_length_, quote_);
}

namespace {
constexpr std::size_t not_quoted = static_cast<std::size_t>(-1);
}

// How many characters of the quote prefix the line starts with: all of
// them, or the prefix without its trailing spaces where the line holds
// nothing else; not_quoted when it lacks the prefix.
std::size_t LineReader::prefix_in(std::span<const char> line) const {
    const std::string_view text(line.data(), line.size());
    const std::string_view prefix(quote_, quote_length_);
    if (text.starts_with(prefix)) return prefix.size();
    const std::string_view bare = prefix.substr(0, prefix.find_last_not_of(' ') + 1);
    if (!text.starts_with(bare)) return not_quoted;
    const std::string_view rest = text.substr(bare.size());
    return rest.empty() || rest == "\n" || rest == "\r\n" ? bare.size() : not_quoted;
}

// The first piece of a line inside a quote: its prefix taken off, or, for
// a line that lacks it, the piece as it stands.
std::span<const char> LineReader::quoted_piece(std::size_t max) {
    const auto got = next_piece(max + quote_length_);
    const std::size_t prefix = prefix_in(got);
    if (prefix != not_quoted) {
        prefix_taken_ = prefix;
        return got.subspan(prefix);
    }
    if (got.size() <= max) return got;
    pos_ -= got.size() - max;
    return got.first(max);
}

void LineReader::skip_rest_of_line() {
    while (!line_start_ && !piece(storage_.empty() ? end_ : storage_.size()).empty()) {
    }
}

std::span<const char> LineReader::next_piece(std::size_t max) {
    std::size_t searched = 0;
    for (;;) {
        const std::size_t avail = end_ - pos_;
        const std::size_t limit = avail < max ? avail : max;
        const char* start = data_ + pos_;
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
            const char* at = data_ + pos_;
            pos_ += limit;
            return {at, limit};
        }
    }
}

} // namespace tarnwick::detail
