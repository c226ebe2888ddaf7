#include "write_behind.hpp"

#include "files.hpp"

#include <csignal>
#include <pthread.h>
#include <sys/stat.h>
#include <system_error>

namespace tarnwick {

bool WriteBehind::suits(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

WriteBehind::WriteBehind(int fd, std::size_t buffer_size, std::optional<ChecksumRule> checksum,
                         std::uint32_t sum)
    : fd_(fd), checksum_(checksum), sum_(sum) {
    for (std::size_t i = 1; i < depth; ++i)
        slots_[i].data.reset(new char[buffer_size]);
}

std::unique_ptr<WriteBehind> WriteBehind::start(int fd, std::size_t buffer_size,
                                                std::unique_ptr<char[]>& filling,
                                                std::optional<ChecksumRule> checksum,
                                                std::uint32_t sum) {
    std::unique_ptr<WriteBehind> behind(new WriteBehind(fd, buffer_size, checksum, sum));
    // The thread takes no signal: a break goes to the thread that reads and
    // decodes, and cuts short the calls that it waits in.
    sigset_t all;
    sigset_t old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    try {
        behind->thread_ = std::thread(&WriteBehind::write_queued, behind.get());
    } catch (const std::system_error&) {
        behind.reset(); // no thread to be had: the caller writes itself
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    // Before the first hand-over, the thread does not look at the slots.
    if (behind) behind->slots_[0].data = std::move(filling);
    return behind;
}

WriteBehind::~WriteBehind() {
    if (thread_.joinable()) finish();
}

char* WriteBehind::hand_over(std::size_t used, std::optional<std::uint32_t> sum) {
    std::unique_lock lock(mutex_);
    slots_[filling_].used = used;
    slots_[filling_].sum = sum;
    ++queued_;
    queued_cv_.notify_one();
    filling_ = (filling_ + 1) % depth;
    // The slot after the queued ones is free once fewer than all are queued.
    free_cv_.wait(lock, [this] { return queued_ < depth; });
    return slots_[filling_].data.get();
}

bool WriteBehind::busy() {
    const std::lock_guard lock(mutex_);
    return queued_ > 0;
}

void WriteBehind::wait_written() {
    std::unique_lock lock(mutex_);
    free_cv_.wait(lock, [this] { return queued_ == 0; });
}

std::unique_ptr<char[]> WriteBehind::finish() {
    {
        const std::lock_guard lock(mutex_);
        ending_ = true;
    }
    queued_cv_.notify_one();
    thread_.join();
    return std::move(slots_[filling_].data);
}

// Goes on with the sum past a buffer written: by the sum that the caller
// made of it, or by summing it here.
void WriteBehind::add_to_sum(const Slot& slot) {
    sum_ = slot.sum ? checksum_->join(sum_, *slot.sum, slot.used)
                    : checksum_->sum({slot.data.get(), slot.used}, sum_);
}

void WriteBehind::write_queued() {
    std::unique_lock lock(mutex_);
    for (;;) {
        queued_cv_.wait(lock, [this] { return queued_ > 0 || ending_; });
        if (queued_ == 0) return; // ending, and everything handed over is written
        const Slot& slot = slots_[next_];
        lock.unlock();
        if (!failed()) {
            const int error = write_all_or_error(fd_, {slot.data.get(), slot.used});
            if (error != 0) {
                error_.store(error, std::memory_order_relaxed);
                failed_.store(true, std::memory_order_release);
            }
        }
        if (checksum_ && !failed()) add_to_sum(slot);
        lock.lock();
        next_ = (next_ + 1) % depth;
        --queued_;
        free_cv_.notify_one();
    }
}

} // namespace tarnwick
