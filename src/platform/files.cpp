#include "platform/files.hpp"

#include "platform/signals.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick {

void guard_standard_streams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // open() returns the lowest free descriptor: this one.
        if (open("/dev/null", O_RDONLY) != fd) _exit(20);
    }
}

int open_source(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

bool names_existing_file(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return false;
    return !is_directory(path);
}

bool is_directory(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int create_exclusive(const std::string& path) {
    return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}

int open_for_writing(const std::string& path, bool no_follow) {
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (no_follow ? O_NOFOLLOW : 0);
    return open(path.c_str(), flags, 0666);
}

bool truncate_regular(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return false;
    return !S_ISREG(st.st_mode) || ftruncate(fd, 0) == 0;
}

std::optional<FileId> file_id(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return std::nullopt;
    return FileId{st.st_dev, st.st_ino};
}

void enlarge_pipe(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) return;
    int max_size = 1 << 20;
    if (FILE* f = std::fopen("/proc/sys/fs/pipe-max-size", "r")) {
        if (std::fscanf(f, "%d", &max_size) != 1) max_size = 1 << 20;
        std::fclose(f);
    }
    // Unprivileged users may be refused the maximum; a smaller size still helps.
    for (int size = max_size; size >= 65536; size /= 2) {
        if (fcntl(fd, F_SETPIPE_SZ, size) >= 0) return;
    }
}

bool write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

long FdSource::read(char* buf, std::size_t n) {
    for (;;) {
        const ssize_t got = ::read(fd_, buf, n);
        if (got >= 0) return got;
        if (errno != EINTR) return failed;
        if (break_requested()) return interrupted;
    }
}

} // namespace tarnwick
