// A buffered writer to a file descriptor that remembers the first write
// error, so that no path can drop data or report success after a failed
// write.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>

namespace tarnwick {

class Writer {
  public:
    static constexpr std::size_t capacity = 256 * 1024;

    explicit Writer(int fd);
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    // Writes out what is still buffered; close() first to learn whether it all went.
    ~Writer();

    // The free room in the buffer, at least n bytes of it (at most the
    // whole buffer, whatever n asks): put the bytes there, no more than the
    // span holds, and commit the count actually written.
    std::span<char> room(std::size_t n) {
        if (n > capacity) n = capacity; // never more room than the buffer has
        if (capacity - used_ < n) flush();
        return {buf_.get() + used_, capacity - used_};
    }
    void commit(std::size_t n) { used_ += n; }
    void put(std::string_view text);

    // Writes out what is buffered; false if any write so far has failed.
    bool flush();

    // Writes out what is buffered and closes the descriptor (not a standard
    // one: those stay open). True when every byte was written and the close
    // succeeded.
    bool close();

    bool failed() const { return failed_; }
    // The errno of the first write or close that failed; 0 when none has.
    int error() const { return error_; }

  private:
    int fd_;
    std::unique_ptr<char[]> buf_;
    std::size_t used_ = 0;
    bool failed_ = false;
    int error_ = 0;
};

} // namespace tarnwick
