// Reads text in large blocks and hands it out in pieces by the reading
// rules: a piece is at most a given number of characters and ends after its
// first line feed; a last line without a line feed is still a piece when the
// input ended normally, and is dropped when a read error or a break stopped
// it, so that no unfinished line is taken for a whole one. Once the input
// has ended, every later read finds it ended.
//
// A reader may look ahead over several pieces and give them all back: it
// marks its place, reads on, and rewinds to the mark. The buffer keeps the
// text from the mark on when it reads more, so a lookahead is bounded by
// the buffer's capacity: the mark holds while the text from it to the end
// of the piece or view being read fits in the capacity, and is dropped
// when it no longer does, the text read since staying read. Text in memory
// keeps every mark.
//
// Inside a quoted section the lines start with the quote prefix of its
// begin line: while a prefix is set, it is taken off the start of each
// line that carries it before the line is cut into pieces; a line that
// lacks it is read as it stands.
#pragma once

#include <tarnwick/source.hpp>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace tarnwick::detail {

class LineReader {
  public:
    static constexpr std::size_t default_capacity = 256 * 1024;

    explicit LineReader(Source& source, std::size_t capacity = default_capacity);
    // Reads text that is all in memory, in place: its pieces point into it.
    explicit LineReader(std::span<const char> text);

    // The next piece of at most `max` characters (max <= capacity when
    // reading a source), or an empty span once nothing more can be read.
    std::span<const char> piece(std::size_t max);

    // Undoes the last call of piece(), which returned `last`: the next piece
    // starts with it again.
    void give_back(std::span<const char> last) {
        pos_ -= last.size() + prefix_taken_;
        line_start_ = line_start_before_;
        prefix_taken_ = 0;
    }

    // Takes `prefix` off the start of each line from the next piece on
    // (at most quote_max characters; empty for none). A line that is the
    // prefix without its trailing spaces, then its line end, counts as
    // carrying it, as mailers quote an empty line.
    static constexpr std::size_t quote_max = 32;
    void set_quote(std::string_view prefix);

    // Marks the current place, in place of any earlier mark.
    void mark() { mark_ = Mark{true, pos_, line_start_}; }
    // Goes back to the mark, which is used up: the next piece starts where
    // the mark was set. False, with nothing changed, when there is no mark
    // (never set, used up, dropped or let go).
    bool rewind_to_mark();
    // Keeps what was read since the mark, so that the buffer need not hold it.
    void drop_mark() { mark_.set = false; }

    // The characters buffered from the current position on: at least `want`
    // of them (want <= capacity) unless the input ends first. Nothing is consumed.
    std::span<const char> buffered(std::size_t want);
    void consume(std::size_t n) {
        if (n > 0) line_start_ = data_[pos_ + n - 1] == '\n';
        pos_ += n;
    }

    // Where the next piece starts, counted in characters from the start of
    // the input.
    std::int64_t offset() const { return base_ + static_cast<std::int64_t>(pos_); }

    // The next piece starts a line: it is the input's first, or follows a
    // line feed.
    bool at_line_start() const { return line_start_; }
    // Reads on past the next line feed, or to the end of the input.
    void skip_rest_of_line();

    // Why the reader has stopped: `open` while input may still come.
    InputState state() const { return state_; }

  private:
    struct Mark {
        bool set = false;
        std::size_t pos = 0;
        bool line_start = true;
    };

    // Reads more input behind what is buffered; false once it has stopped.
    bool refill();
    std::span<const char> next_piece(std::size_t max);
    std::span<const char> quoted_piece(std::size_t max);
    std::size_t prefix_in(std::span<const char> line) const;

    Source* source_ = nullptr; // none for text in memory
    std::vector<char> storage_;
    const char* data_; // the buffer, or the text in memory
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    std::int64_t base_ = 0; // the input's offset of data_[0]
    InputState state_ = InputState::open;
    bool line_start_ = true;
    bool line_start_before_ = true; // before the last piece, for give_back()
    Mark mark_;
    char quote_[quote_max] = {};
    std::size_t quote_length_ = 0;
    std::size_t prefix_taken_ = 0; // by the last piece, for give_back()
};

} // namespace tarnwick::detail
