#include "input_files.hpp"

#include <unistd.h>

namespace tarnwick {

void InputFiles::add(std::string name, int fd) {
    auto file = std::make_unique<File>();
    if (files_.empty()) name_ = name;
    file->name = std::move(name);
    if (fd != STDIN_FILENO) file->fd.reset(fd);
    file->read_fd = fd;
    files_.push_back(std::move(file));
}

std::vector<int> InputFiles::fds() const {
    std::vector<int> fds;
    for (const auto& file : files_)
        fds.push_back(file->read_fd);
    return fds;
}

long InputFiles::read(char* buf, std::size_t n) {
    while (current_ < files_.size()) {
        const long got = FdSource(files_[current_]->read_fd).read(buf, n);
        if (got > 0) {
            any_byte_ = true;
            last_byte_ = buf[got - 1];
            return got;
        }
        if (got < 0) return got;
        const bool unended = any_byte_ && last_byte_ != '\n';
        go_on();
        if (unended && n > 0) {
            buf[0] = '\n';
            return 1;
        }
    }
    return 0;
}

long InputFiles::read_current(char* buf, std::size_t n) {
    if (current_ >= files_.size()) return 0;
    return FdSource(files_[current_]->read_fd).read(buf, n);
}

bool InputFiles::next_file() {
    if (current_ + 1 >= files_.size()) return false;
    go_on();
    return true;
}

// Goes on with the next file. The one read stays open, so that its
// descriptor names it to the end of the run (no output may replace it).
void InputFiles::go_on() {
    if (++current_ < files_.size()) name_ = files_[current_]->name;
    any_byte_ = false;
    last_byte_ = '\n';
}

} // namespace tarnwick
