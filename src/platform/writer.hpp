// A buffered writer to a file descriptor that remembers the first write
// error, so that no path can drop data or report success after a failed
// write. To a regular file, once the first few buffers are written, a
// thread of its own writes (WriteBehind) while the caller fills the next
// buffer; the writes are the same, in the same order, as when the caller
// makes them. It may keep a checksum of every byte it writes, so that the
// sum of a file is had without reading it back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace tarnwick {

class WriteBehind;

// A checksum that goes on across pieces and joins the sums of two runs.
struct ChecksumRule {
    // The sum of the bytes that gave `sum` followed by `bytes`; 0 that of none.
    std::uint32_t (*sum)(std::span<const char> bytes, std::uint32_t sum);
    // The sum of one run then another, from their sums and the second's length.
    std::uint32_t (*join)(std::uint32_t first, std::uint32_t second, std::uint64_t second_bytes);
};

class Writer {
  public:
    static constexpr std::size_t capacity = 256 * 1024;

    // With `checksum`, the writer sums every byte it writes (written_sum()).
    explicit Writer(int fd, std::optional<ChecksumRule> checksum = std::nullopt);
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    // Writes out what is still buffered; close() first to learn whether it all went.
    ~Writer();

    // The free room in the buffer, at least n bytes of it (at most the
    // whole buffer, whatever n asks): put the bytes there, no more than the
    // span holds, and commit the count actually written.
    std::span<char> room(std::size_t n) {
        if (n > capacity) n = capacity; // never more room than the buffer has
        if (capacity - used_ < n) hand_over();
        return {buf_ + used_, capacity - used_};
    }
    void commit(std::size_t n) { used_ += n; }
    void put(std::string_view text);

    // Writes out what is buffered and waits until every byte committed so
    // far is written; false if any write so far has failed.
    bool flush();

    // Writes out what is buffered and closes the descriptor (not a standard
    // one: those stay open). True when every byte was written and the close
    // succeeded.
    bool close();

    // True from the first failed write on; a write that a thread makes is
    // known to have failed once it has.
    bool failed() const;
    // Waits until the buffers handed to a thread are written, so that
    // failed() tells of every byte written out so far, as it would without
    // the thread; false when a write has failed.
    bool settle();
    // The errno of the first write or close that failed; 0 when none has.
    int error() const;
    // A write of the same output made around the writer (at an offset, by
    // another thread) failed with `error`: from now on the writer has
    // failed, with that errno unless a write of its own failed first.
    void note_failure(int error);

    // The checksum of every byte committed so far, all of them written out
    // first (flush()); nothing without a checksum, or once a write has failed.
    std::optional<std::uint32_t> written_sum();

  private:
    void hand_over();
    void write_buffer();
    void stop_writing_behind();

    int fd_;
    std::unique_ptr<char[]> own_; // the buffer, while no thread writes
    char* buf_;                   // the buffer being filled
    std::size_t used_ = 0;
    bool failed_ = false;
    bool behind_suits_;               // the descriptor is one that a thread may write to
    std::size_t buffers_written_ = 0; // by the caller, while behind_suits_
    std::unique_ptr<WriteBehind> behind_;
    int error_ = 0;
    std::optional<ChecksumRule> checksum_;
    std::uint32_t sum_ = 0; // of the bytes written by the caller and by threads that have ended
};

} // namespace tarnwick
