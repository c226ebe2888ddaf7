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

namespace {

// Where the run of whole lines that begins at `from` ends, in the bytes up
// to `end`: at the first line that starts with one of `stops`, else after
// the last whole line.
const std::uint8_t* run_end(const std::uint8_t* from, const std::uint8_t* end,
                            std::string_view stops) {
    const auto left = [&](const std::uint8_t* at) { return static_cast<std::size_t>(end - at); };
    if (stops.size() == 1) {
        // One stop (a mail's "-"), which the lines of a base64 body never
        // hold: looked for at once, not line by line.
        for (const std::uint8_t* at = from; at < end; ++at) {
            at = static_cast<const std::uint8_t*>(std::memchr(at, stops.front(), left(at)));
            if (at == nullptr) break;
            if (at[-1] == '\n') return at; // `from` follows a line ending too
        }
        const auto* newline = static_cast<const std::uint8_t*>(memrchr(from, '\n', left(from)));
        return newline == nullptr ? from : newline + 1;
    }
    const std::uint8_t* at = from;
    while (at < end && stops.find(static_cast<char>(*at)) == std::string_view::npos) {
        const auto* newline = static_cast<const std::uint8_t*>(std::memchr(at, '\n', left(at)));
        if (newline == nullptr) break;
        at = newline + 1;
    }
    return at;
}

} // namespace

bool LineSource::next_run(LinePiece& piece, std::string_view stops) {
    if (!next(piece)) return false;
    const bool starts_run =
        stops.find(static_cast<char>(piece.bytes.front())) == std::string_view::npos;
    if (!piece.whole_line() || piece.ending == 0 || !starts_run) return true;
    const std::uint8_t* const start = piece.bytes.data();
    const std::uint8_t* const end =
        run_end(start + piece.bytes.size(), buffer_.data() + end_, stops);
    const auto added = static_cast<std::size_t>(end - start) - piece.bytes.size();
    if (added == 0) return true;
    piece.bytes = {start, piece.bytes.size() + added};
    piece.ending = piece.bytes.size() >= 2 && end[-2] == '\r' ? 2 : 1;
    begin_ += added;
    offset_ += added;
    return true;
}

} // namespace tarnwick::mail
