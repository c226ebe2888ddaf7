#include "platform/files.hpp"

#include "platform/signals.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick {

// Files of 2 GiB and more and 64-bit inode numbers on 32-bit targets too:
// the build defines _FILE_OFFSET_BITS=64 for every file.
static_assert(sizeof(off_t) == 8 && sizeof(ino_t) == 8, "built without 64-bit file offsets");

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
    // Without a reader, a FIFO under the path fails to open instead of
    // blocking the run; writes block as usual once it is open.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | (no_follow ? O_NOFOLLOW : 0);
    const int fd = open(path.c_str(), flags, 0666);
    if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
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

bool same_regular_file(int a, int b) {
    struct stat sa {
    }, sb{};
    return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && S_ISREG(sa.st_mode) &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

void enlarge_pipe(int fd) {
    struct stat st {};
    // 1 MiB is the usual limit for unprivileged users; a refusal changes nothing.
    if (fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) fcntl(fd, F_SETPIPE_SZ, 1 << 20);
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
        const ssize_t got = ::read(fd_, buf, std::min(n, max_read_));
        if (got >= 0) return got;
        if (errno != EINTR) return failed;
        if (break_requested()) return interrupted;
    }
}

} // namespace tarnwick
