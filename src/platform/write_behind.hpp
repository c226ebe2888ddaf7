// Writing beside the work that makes the bytes: a thread of its own writes
// the buffers handed to it, in the order they come, while the caller fills
// the next one. Made for regular files, whose writes do not block for long
// and are not cut short by a signal.
#pragma once

#include "writer.hpp"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace tarnwick {

class WriteBehind {
  public:
    // Buffers in the ring: one being filled, the others written or waiting.
    static constexpr std::size_t depth = 4;

    // Whether a thread may write to fd: a regular file.
    static bool suits(int fd);

    // Starts the thread that writes to fd, with `filling` (buffer_size
    // bytes, being filled) as the first buffer of the ring, which it takes
    // over. With `checksum`, the thread goes on from `sum` with every buffer
    // it writes (see sum()). Nothing, and `filling` left as it is, when no
    // thread can be started.
    static std::unique_ptr<WriteBehind> start(int fd, std::size_t buffer_size,
                                              std::unique_ptr<char[]>& filling,
                                              std::optional<ChecksumRule> checksum = std::nullopt,
                                              std::uint32_t sum = 0);

    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;
    ~WriteBehind();

    // Hands over the buffer being filled, with its first `used` bytes to be
    // written (and their sum, when the caller has it: else the thread sums
    // them), and gives the next one to fill once it is free.
    char* hand_over(std::size_t used, std::optional<std::uint32_t> sum = std::nullopt);

    // Whether the thread has buffers to write still.
    bool busy();

    // Waits until every buffer handed over is written.
    void wait_written();

    // Waits until every buffer handed over is written, ends the thread, and
    // gives back the buffer being filled (nothing in it counts).
    std::unique_ptr<char[]> finish();

    // After finish(): the checksum of the bytes written, from the sum given
    // to start() on; it counts no buffer from the first failed write on.
    std::uint32_t sum() const { return sum_; }

    // True from the first failed write on; the buffers after it are dropped
    // unwritten.
    bool failed() const { return failed_.load(std::memory_order_acquire); }
    // The errno of the failed write, once failed() says so.
    int error() const { return failed() ? error_.load(std::memory_order_relaxed) : 0; }

  private:
    struct Slot {
        std::unique_ptr<char[]> data;
        std::size_t used = 0;
        std::optional<std::uint32_t> sum; // of its bytes, when the caller summed them
    };

    WriteBehind(int fd, std::size_t buffer_size, std::optional<ChecksumRule> checksum,
                std::uint32_t sum);
    void add_to_sum(const Slot& slot);
    void write_queued();

    const int fd_;
    const std::optional<ChecksumRule> checksum_;
    std::uint32_t sum_; // the thread's own until it ends
    Slot slots_[depth];
    std::size_t filling_ = 0; // the slot the caller fills
    std::mutex mutex_;
    std::condition_variable queued_cv_; // a buffer is handed over, or the thread is to end
    std::condition_variable free_cv_;   // a buffer is written
    std::size_t queued_ = 0;            // buffers handed over and not yet written
    std::size_t next_ = 0;              // the slot the thread writes next
    bool ending_ = false;
    std::atomic<bool> failed_{false};
    std::atomic<int> error_{0};
    std::thread thread_;
};

} // namespace tarnwick
