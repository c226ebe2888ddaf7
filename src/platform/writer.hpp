// A buffered writer to a file descriptor that counts the bytes given to it
// and remembers the first write error, so that no path can drop data or
// report success after a failed write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tarnwick {

class Writer {
  public:
    static constexpr std::size_t default_capacity = 256 * 1024;

    explicit Writer(int fd = -1, std::size_t capacity = default_capacity);

    // Starts over on another descriptor: count and error are reset.
    void reset(int fd);

    // Room for n bytes (n <= capacity) at the returned pointer; commit the
    // bytes actually written there.
    char* reserve(std::size_t n) {
        if (buf_.size() - used_ < n) flush();
        return buf_.data() + used_;
    }
    void commit(std::size_t n) {
        used_ += n;
        count_ += static_cast<std::int64_t>(n);
    }
    void put(std::string_view text);

    // Writes out what is buffered; false if any write so far has failed.
    bool flush();

    // Bytes given to the writer since it was set up, buffered ones included.
    std::int64_t count() const { return count_; }
    bool failed() const { return failed_; }
    int fd() const { return fd_; }

  private:
    int fd_;
    std::vector<char> buf_;
    std::size_t used_ = 0;
    std::int64_t count_ = 0;
    bool failed_ = false;
};

} // namespace tarnwick
