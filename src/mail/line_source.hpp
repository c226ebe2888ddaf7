// The input of the mail reader as lines: whole lines up to the size of the
// buffer, longer ones in pieces of that size, so that a line of any length
// costs no more memory than the buffer.
#pragma once

#include <tarnwick/source.hpp>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace tarnwick::mail {

// Bytes from a Source, or from a list of stored ranges.
class ByteInput {
  public:
    virtual ~ByteInput() = default;
    // As Source::read.
    virtual long read(std::span<std::uint8_t> buffer) = 0;
};

class SourceInput : public ByteInput {
  public:
    explicit SourceInput(Source& source) : source_(source) {}
    long read(std::span<std::uint8_t> buffer) override;

  private:
    Source& source_;
};

struct LinePiece {
    std::span<const std::uint8_t> bytes; // the line ending included, when it ends here
    std::size_t ending = 0;              // 0, 1 (LF) or 2 (CR LF)
    bool starts_line = true;
    bool ends_line = true; // also for a last line without an ending
    std::uint64_t offset = 0;

    bool whole_line() const { return starts_line && ends_line; }
    std::span<const std::uint8_t> content() const { return bytes.first(bytes.size() - ending); }
    std::string_view text() const;
};

class LineSource {
  public:
    static constexpr std::size_t buffer_size = 64 * 1024;

    // offset: where the input's first byte is counted to lie.
    explicit LineSource(ByteInput& input, std::uint64_t offset = 0)
        : input_(input), buffer_(buffer_size), offset_(offset) {}
    // The next piece; false at the end of the input. The piece stays valid
    // until the next call.
    bool next(LinePiece& piece);
    // As next(), but a whole line whose first byte is none of `stops` is
    // handed out with the whole lines after it in the buffer that start
    // with none of them either: one piece for a run of lines that its
    // reader would only copy, ending where the last of them ends.
    bool next_run(LinePiece& piece, std::string_view stops);
    // True when the input not yet handed out starts with these bytes.
    bool upcoming_starts_with(std::string_view prefix);
    InputState state() const { return state_; }
    // Where the next piece begins in the input.
    std::uint64_t offset() const { return offset_; }

  private:
    bool fill();

    ByteInput& input_;
    std::vector<std::uint8_t> buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    std::uint64_t offset_ = 0;
    bool in_line_ = false;
    InputState state_ = InputState::open;
};

} // namespace tarnwick::mail
