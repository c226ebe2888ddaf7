// Reads text in large blocks and hands it out in pieces by the reading
// rules: a piece is at most a given number of characters and ends after its
// first line feed; a last line without a line feed is still a piece when the
// input ended normally, and is dropped when a read error or a break stopped
// it, so that no unfinished line is taken for a whole one. Once the input
// has ended, every later read finds it ended.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace tarnwick {

// Where a LineReader's bytes come from.
class Source {
  public:
    enum : long { failed = -1, interrupted = -2 };
    virtual ~Source() = default;
    // Reads up to n bytes into buf: the count read, 0 at the end of the
    // input, `failed` on a read error, `interrupted` when a break stops it.
    virtual long read(char* buf, std::size_t n) = 0;
};

class LineReader {
  public:
    enum class State { open, ended, failed, interrupted };

    explicit LineReader(Source& source, std::size_t capacity = 256 * 1024);

    // The next piece of at most `max` characters (max <= capacity), or an
    // empty span once nothing more can be read.
    std::span<const char> piece(std::size_t max);

    // Undoes the last call of piece(), which returned `last`: the next piece
    // starts with it again.
    void give_back(std::span<const char> last) { pos_ -= last.size(); }

    // The characters buffered from the current position on: at least `want`
    // of them (want <= capacity) unless the input ends first. Nothing is consumed.
    std::span<const char> buffered(std::size_t want);
    void consume(std::size_t n) { pos_ += n; }

    // Why the reader has stopped: `open` while input may still come.
    State state() const { return state_; }

  private:
    // Reads more input behind what is buffered; false once it has stopped.
    bool refill();

    Source& source_;
    std::vector<char> buf_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    State state_ = State::open;
};

} // namespace tarnwick
