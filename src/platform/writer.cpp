#include "writer.hpp"

#include "files.hpp"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace tarnwick {

Writer::Writer(int fd) : fd_(fd), buf_(new char[capacity]) {}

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

bool Writer::flush() {
    if (used_ > 0 && !failed_) {
        error_ = write_all_or_error(fd_, {buf_.get(), used_});
        failed_ = error_ != 0;
    }
    used_ = 0;
    return !failed_;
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
