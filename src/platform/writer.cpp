#include "writer.hpp"

#include "files.hpp"
#include "write_behind.hpp"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace tarnwick {
namespace {

// The buffers that the caller writes itself before a thread takes over: on
// an output of a few buffers the thread saves less than its start costs
// (measured: 1 MiB decoded into a file took 4.2 ms with the writes in the
// caller, 6.8 ms with a thread from the first buffer on, on a busy
// machine where the new thread waited milliseconds for a core).
constexpr std::size_t buffers_before_thread = 4;

} // namespace

Writer::Writer(int fd, std::optional<ChecksumRule> checksum)
    : fd_(fd), own_(new char[capacity]), buf_(own_.get()), behind_suits_(WriteBehind::suits(fd)),
      checksum_(checksum) {}

Writer::~Writer() {
    close();
}

void Writer::put(std::string_view text) {
    while (!text.empty()) {
        const auto space = room(std::min(text.size(), capacity));
        const std::size_t n = std::min(text.size(), space.size());
        std::copy_n(text.data(), n, space.data());
        commit(n);
        text.remove_prefix(n);
    }
}

bool Writer::failed() const {
    return failed_ || (behind_ && behind_->failed());
}

bool Writer::settle() {
    if (behind_) behind_->wait_written();
    return !failed();
}

int Writer::error() const {
    return error_ != 0 || !behind_ ? error_ : behind_->error();
}

void Writer::note_failure(int error) {
    if (failed()) return;
    failed_ = true;
    error_ = error;
}

// The buffer is full enough: its bytes go to be written, by the thread
// once the caller has written the first few buffers itself.
void Writer::hand_over() {
    if (used_ == 0) return;
    if (!behind_ && behind_suits_ && !failed_ && ++buffers_written_ > buffers_before_thread)
        behind_ = WriteBehind::start(fd_, capacity, own_, checksum_, sum_);
    if (!behind_) return write_buffer();
    // Summed here while the thread is still writing earlier buffers, else
    // by the thread: whichever would wait for the other sums (decoding into
    // a file in memory, the writes take the longer, and the caller waits
    // for them in any case).
    std::optional<std::uint32_t> sum;
    if (checksum_ && behind_->busy()) sum = checksum_->sum({buf_, used_}, 0);
    buf_ = behind_->hand_over(used_, sum);
    used_ = 0;
}

void Writer::write_buffer() {
    if (used_ > 0 && !failed_) {
        error_ = write_all_or_error(fd_, {buf_, used_});
        failed_ = error_ != 0;
        if (checksum_ && !failed_) sum_ = checksum_->sum({buf_, used_}, sum_);
    }
    used_ = 0;
}

// Waits for the thread to write everything handed over, and takes back one
// buffer: an output kept open between writes holds no thread.
void Writer::stop_writing_behind() {
    if (used_ > 0) buf_ = behind_->hand_over(used_);
    used_ = 0;
    own_ = behind_->finish();
    sum_ = behind_->sum();
    if (!failed_ && behind_->failed()) {
        failed_ = true;
        error_ = behind_->error();
    }
    behind_.reset();
    buf_ = own_.get();
}

bool Writer::flush() {
    if (behind_)
        stop_writing_behind();
    else
        write_buffer();
    return !failed_;
}

std::optional<std::uint32_t> Writer::written_sum() {
    if (!checksum_ || !flush()) return std::nullopt;
    return sum_;
}

bool Writer::close() {
    const bool flushed = flush();
    if (fd_ <= STDERR_FILENO) return flushed;
    const bool closed = ::close(fd_) == 0;
    if (!closed && error_ == 0) error_ = errno;
    fd_ = -1;
    return flushed && closed;
}

} // namespace tarnwick
