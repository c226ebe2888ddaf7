// The data lines of a section as the decoder wrote them into its output:
// a table by number, and the output's bytes as they were written, read
// forward a piece at a time and kept while repair writes over them.
#pragma once

#include <tarnwick/repair.hpp>

#include <cstdint>
#include <span>
#include <vector>

namespace tarnwick::detail {

// The received lines as a table by number, from 0 in the order written.
class ReceivedTable {
  public:
    explicit ReceivedTable(std::span<const ReceivedRun> runs);
    struct Line {
        std::uint64_t offset = 0;
        std::uint32_t bytes = 0;
        bool checksum_ok = false;
        // This line and those after it in its run, which follow it in the
        // output, of its size and as its checksum was.
        std::uint64_t run_rest = 1;
    };
    Line at(std::uint64_t j) const;
    std::uint64_t size() const { return lines_; }
    // The bytes the decoder wrote: where the last line ends.
    std::uint64_t end() const { return end_; }

  private:
    std::span<const ReceivedRun> runs_;
    std::vector<std::uint64_t> firsts_; // the number of each run's first line
    mutable std::size_t last_run_ = 0;  // of the line asked for last
    std::uint64_t lines_ = 0;
    std::uint64_t end_ = 0;
};

// The output's bytes as the decoder wrote them, read forward: a range of
// them is held from the lowest offset still asked for to the highest read,
// so that repair may write below that and still read what was there.
class WrittenBytes {
  public:
    // Reads ahead by `read_ahead` bytes at a time, so that reading line by
    // line costs few calls.
    explicit WrittenBytes(RepairFile& file, std::uint64_t end,
                          std::size_t read_ahead = std::size_t{1} << 20)
        : file_(file), end_(end), read_ahead_(read_ahead) {}
    // The bytes at [offset, offset + n), fewer past the end of what was
    // written; offset at or after the last forget(). Empty (and failed())
    // when a read fails.
    std::span<const std::uint8_t> at(std::uint64_t offset, std::size_t n);
    // Holds every byte below `offset` that is still asked for, before a
    // write there.
    bool hold_below(std::uint64_t offset);
    // Nothing below `offset` is asked for again.
    void forget(std::uint64_t offset);
    bool failed() const { return failed_; }

  private:
    bool read_to(std::uint64_t offset);
    std::span<std::uint8_t> held_bytes() { return std::span(buffer_).subspan(begin_, size_); }
    RepairFile& file_;
    std::uint64_t end_;
    std::size_t read_ahead_;
    std::uint64_t from_ = 0; // the offset of the first byte held
    // The bytes held are size_ bytes from buffer_[begin_]: the buffer only
    // grows, and what is forgotten at its start is room for what comes.
    std::vector<std::uint8_t> buffer_;
    std::size_t begin_ = 0;
    std::size_t size_ = 0;
    bool failed_ = false;
};

} // namespace tarnwick::detail
