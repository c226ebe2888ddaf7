#include "platform/writer.hpp"

#include "platform/files.hpp"

#include <algorithm>

namespace tarnwick {

Writer::Writer(int fd, std::size_t capacity) : fd_(fd), buf_(capacity) {}

void Writer::reset(int fd) {
    fd_ = fd;
    used_ = 0;
    count_ = 0;
    failed_ = false;
}

void Writer::put(std::string_view text) {
    while (!text.empty()) {
        const std::size_t n = std::min(text.size(), buf_.size());
        std::copy_n(text.data(), n, reserve(n));
        commit(n);
        text.remove_prefix(n);
    }
}

bool Writer::flush() {
    if (used_ > 0 && !failed_) failed_ = !write_all(fd_, {buf_.data(), used_});
    used_ = 0;
    return !failed_;
}

} // namespace tarnwick
