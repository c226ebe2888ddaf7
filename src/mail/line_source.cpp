#include "line_source.hpp"

#include <algorithm>
#include <cstring>

namespace tarnwick::mail {

long SourceInput::read(std::span<std::uint8_t> buffer) {
    // The byte buffer read as characters: the same storage.
    return source_.read(reinterpret_cast<char*>(buffer.data()), buffer.size());
}

std::string_view LinePiece::text() const {
    auto c = content();
    return {reinterpret_cast<const char*>(c.data()), c.size()};
}

// Moves what is left to the front and reads once more; false when nothing
// more came.
bool LineSource::fill() {
    if (state_ != InputState::open) return false;
    if (begin_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    if (end_ == buffer_.size()) return false;
    const long got = input_.read(std::span(buffer_).subspan(end_));
    if (got > 0) {
        end_ += static_cast<std::size_t>(got);
        return true;
    }
    state_ = got == 0                     ? InputState::ended
             : got == Source::interrupted ? InputState::interrupted
                                          : InputState::failed;
    return false;
}

bool LineSource::upcoming_starts_with(std::string_view prefix) {
    while (end_ - begin_ < prefix.size() && fill()) {
    }
    return end_ - begin_ >= prefix.size() &&
           std::memcmp(buffer_.data() + begin_, prefix.data(), prefix.size()) == 0;
}

bool LineSource::next(LinePiece& piece) {
    std::size_t scanned = 0;
    const std::uint8_t* newline = nullptr;
    for (;;) {
        const std::size_t held = end_ - begin_;
        newline = static_cast<const std::uint8_t*>(
            std::memchr(buffer_.data() + begin_ + scanned, '\n', held - scanned));
        if (newline != nullptr) break;
        scanned = held;
        if (!fill()) break;
    }
    const std::size_t held = end_ - begin_;
    if (held == 0) return false;
    const std::uint8_t* start = buffer_.data() + begin_;
    std::size_t length = held;
    piece.ending = 0;
    piece.ends_line = true;
    if (newline != nullptr) {
        length = static_cast<std::size_t>(newline - start) + 1;
        piece.ending = length >= 2 && start[length - 2] == '\r' ? 2 : 1;
    } else if (state_ == InputState::open) {
        // A line longer than the buffer: a piece of it. A CR last is kept
        // for the next piece, where it may begin the line's CR LF.
        piece.ends_line = false;
        if (start[length - 1] == '\r' && length > 1) --length;
    }
    piece.bytes = {start, length};
    piece.starts_line = !in_line_;
    piece.offset = offset_;
    in_line_ = !piece.ends_line;
    begin_ += length;
    offset_ += length;
    return true;
}

bool LineSource::next_run(LinePiece& piece, std::string_view stops) {
    if (!next(piece)) return false;
    const auto starts_run = [&](std::uint8_t first) {
        return stops.find(static_cast<char>(first)) == std::string_view::npos;
    };
    if (!piece.whole_line() || piece.ending == 0 || !starts_run(piece.bytes.front())) return true;
    const std::uint8_t* const start = piece.bytes.data();
    const std::uint8_t* const held_end = buffer_.data() + end_;
    const std::uint8_t* run_end = start + piece.bytes.size();
    while (run_end < held_end && starts_run(*run_end)) {
        const auto* newline = static_cast<const std::uint8_t*>(
            std::memchr(run_end, '\n', static_cast<std::size_t>(held_end - run_end)));
        if (newline == nullptr) break;
        run_end = newline + 1;
    }
    const auto added = static_cast<std::size_t>(run_end - start) - piece.bytes.size();
    if (added == 0) return true;
    piece.bytes = {start, piece.bytes.size() + added};
    piece.ending = piece.bytes.size() >= 2 && run_end[-2] == '\r' ? 2 : 1;
    begin_ += added;
    offset_ += added;
    return true;
}

} // namespace tarnwick::mail
