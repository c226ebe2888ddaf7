/*
 * Wraps the system's file calls so that callers get a descriptor, an errno value or an empty
 * optional. Openers that must refuse some kinds of file open first and then examine the descriptor
 * with fstat, so the check applies to the very file that was opened. The loops that write, cut or
 * read repeat a call that a signal interrupted; those that write data or feed a Source also ask
 * break_requested(), so that a break ends them. Functions taking a directory descriptor look names
 * up relative to it, and those that inspect an entry do not follow a link.
 */
#include "files.hpp"

#include "signals.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick {

// Files of 2 GiB and more and 64-bit inode numbers on 32-bit targets too:
// the build defines _FILE_OFFSET_BITS=64 for every file.
static_assert(sizeof(off_t) == 8 && sizeof(ino_t) == 8, "built without 64-bit file offsets");

// Goes upwards from 0, because open() fills the lowest gap: with 0 and 2 closed, 0 is filled first
// and the next open lands on 2. The placeholders lack O_CLOEXEC, so they stay open across an exec.
void guard_standard_streams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // open() returns the lowest free descriptor: this one. Standard input
        // becomes a path-only descriptor of the root directory: every read
        // of it fails, and /dev/stdin opens a directory, which is no source.
        const int placeholder =
            fd == STDIN_FILENO ? open("/", O_PATH | O_DIRECTORY) : open("/dev/null", O_RDONLY);
        // Another number, or -1, means the slot is still not filled; the process ends before it
        // opens anything else.
        if (placeholder != fd) _exit(20);
    }
}

Opened open_source(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {-1, errno};
    struct stat st {};
    // The errno is kept in a variable because the close() below may overwrite it.
    const int error = fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
    if (error == 0) return {fd, 0};
    close(fd);
    return {-1, error};
}

std::string error_text(int error) {
    return std::strerror(error);
}

bool names_existing_file(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return false;
    // lstat above sees a link itself while is_directory follows it, so a dangling link counts as
    // existing and a link to a directory does not.
    return !is_directory(path);
}

bool is_directory(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_device_or_fifo(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode));
}

unsigned source_permissions(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return 0644;
    // The mask drops the set-user-ID, set-group-ID and sticky bits and the file type.
    return st.st_mode & 0777u;
}

unsigned permission_bits(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 ? st.st_mode & 0777u : 0644u;
}

unsigned new_file_permissions() {
    // The umask can only be read by setting it: set it back at once.
    const mode_t mask = umask(0);
    umask(mask);
    // With a umask of 022 this gives 0666 & ~022 = 0644.
    return 0666u & ~static_cast<unsigned>(mask);
}

void OwnedFd::reset(int fd) {
    // The old descriptor is closed first, so fd must not be the one already held: it would be kept
    // as a closed number.
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
}

namespace {

// Must be given the result of the open call directly, since any call in between could change
// errno.
Opened opened_or_errno(int fd) {
    return {fd, fd < 0 ? errno : 0};
}

} // namespace

Opened open_directory(const std::string& path) {
    // O_PATH needs no read permission on the directory, and the descriptor still serves as a base
    // for the *at calls.
    return opened_or_errno(open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

Opened create_new(int dir, const std::string& name, unsigned permissions) {
    return opened_or_errno(openat(dir, name.c_str(),
                                  O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                  static_cast<mode_t>(permissions)));
}

Opened create_new(const std::string& path, unsigned permissions) {
    return create_new(AT_FDCWD, path, permissions);
}

Opened open_device(const std::string& path) {
    int fd = -1;
    do {
        // Neither O_CREAT nor O_TRUNC is given, so a regular file under this path is left
        // unchanged before the check below refuses it. O_NOCTTY keeps a terminal from becoming the
        // controlling one.
        fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR && !break_requested());
    if (fd < 0) return {-1, errno};
    struct stat st {};
    const int error = fstat(fd, &st) != 0                           ? errno
                      : S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) ? 0
                                                                    : ENXIO;
    if (error == 0) return {fd, 0};
    close(fd);
    return {-1, error};
}

int duplicate(int fd) {
    // Takes the lowest free number from 3 upwards, which keeps the copy clear of the standard
    // streams.
    return fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
}

std::optional<FileId> file_id(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return std::nullopt;
    return FileId{st.st_dev, st.st_ino};
}

Entry probe_entry(int dir, const std::string& name) {
    struct stat st {};
    // Only ENOENT counts as missing. Any other failure gives Kind::other with a zeroed id, which
    // identifies no file and should not be compared.
    if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return {errno == ENOENT ? Entry::Kind::missing : Entry::Kind::other, {}};
    return {S_ISREG(st.st_mode) ? Entry::Kind::regular : Entry::Kind::other,
            {st.st_dev, st.st_ino}};
}

NameState name_state(int dir, const std::string& name) {
    struct stat st {};
    if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return NameState::taken;
    return errno == ENOENT ? NameState::free : NameState::unusable;
}

bool may_create_in(int dir) {
    return faccessat(dir, ".", W_OK | X_OK, AT_EACCESS) == 0;
}

bool remove_entry(int dir, const std::string& name) {
    return unlinkat(dir, name.c_str(), 0) == 0;
}

namespace {

std::optional<FileId> stream_id_of(const struct stat& st) {
    if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode)) return std::nullopt;
    return FileId{st.st_dev, st.st_ino};
}

} // namespace

std::optional<FileId> stream_id(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 ? stream_id_of(st) : std::nullopt;
}

std::optional<FileId> stream_id(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? stream_id_of(st) : std::nullopt;
}

void enlarge_pipe(int fd) {
    struct stat st {};
    // 1 MiB is the usual limit for unprivileged users; a refusal changes nothing.
    if (fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) fcntl(fd, F_SETPIPE_SZ, 1 << 20);
}

bool write_all(int fd, std::string_view text) {
    return write_all_or_error(fd, text) == 0;
}

// Success depends only on whether all the text went: a break that arrives with the last bytes
// still gives 0. An interrupted write that took nothing leaves text as it was and is tried again,
// unless a break was requested.
int write_all_or_error(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = write(fd, text.data(), text.size());
        if (n < 0 && errno != EINTR) return errno;
        if (n > 0) text.remove_prefix(static_cast<std::size_t>(n));
        // A write that a signal cut short stops here when it was a break.
        if (!text.empty() && break_requested()) return EINTR;
    }
    return 0;
}

int write_at_or_error(int fd, std::int64_t offset, std::string_view bytes, std::size_t& written) {
    written = 0;
    while (written < bytes.size()) {
        // Each round resumes after what has gone: of 10 bytes at offset 100, if the first write
        // takes 4, the next writes 6 at 104.
        const ssize_t n = pwrite(fd, bytes.data() + written, bytes.size() - written,
                                 static_cast<off_t>(offset) + static_cast<off_t>(written));
        if (n < 0 && errno != EINTR) return errno;
        if (n == 0) return EIO; // a write that takes nothing would never end
        if (n > 0) written += static_cast<std::size_t>(n);
        if (written < bytes.size() && break_requested()) return EINTR;
    }
    return 0;
}

bool write_at(int fd, std::int64_t offset, std::string_view bytes) {
    std::size_t written = 0;
    return write_at_or_error(fd, offset, bytes, written) == 0;
}

std::string scratch_directory() {
    const char* dir = std::getenv("TMPDIR");
    return dir == nullptr || *dir == '\0' ? "/tmp" : dir;
}

int create_scratch_file() {
    const std::string dir = scratch_directory();
    // Mode 0600 lets only the owner open the file. A failure other than the two below is returned
    // as -1 with its errno intact.
    const int fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // EOPNOTSUPP: a filesystem without unnamed files; EISDIR: a kernel
    // that does not know O_TMPFILE takes it for O_DIRECTORY.
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR)) return fd;
    std::string name = dir + "/tarnwick.XXXXXX";
    // mkostemp replaces the X's inside name itself, so the unlink below removes the file actually
    // made; its data lasts until the descriptor is closed.
    const int named = mkostemp(name.data(), O_CLOEXEC);
    if (named >= 0) unlink(name.c_str());
    return named;
}

// Only an interrupted call is repeated. A count below n is handed back as it is, so a caller that
// needs all n bytes has to call again at offset plus the count.
long read_at(int fd, std::uint64_t offset, char* buf, std::size_t n) {
    for (;;) {
        const ssize_t got = pread(fd, buf, n, static_cast<off_t>(offset));
        if (got >= 0 || errno != EINTR) return got;
    }
}

bool resize_file(int fd, std::int64_t size) {
    for (;;) {
        if (ftruncate(fd, static_cast<off_t>(size)) == 0) return true;
        if (errno != EINTR) return false;
    }
}

std::optional<std::int64_t> rewritable_offset(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    const int flags = fcntl(fd, F_GETFL);
    if (flags == -1 || (flags & O_APPEND) != 0) return std::nullopt;
    const off_t offset = lseek(fd, 0, SEEK_CUR);
    if (offset < 0) return std::nullopt;
    // The lseek by 0 above only asks for the position and does not move it.
    return offset;
}

std::optional<RegularExtent> regular_extent(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    const off_t offset = lseek(fd, 0, SEEK_CUR);
    if (offset < 0) return std::nullopt;
    return RegularExtent{offset, st.st_size};
}

std::optional<std::int64_t> open_end_offset(int fd) {
    const auto offset = rewritable_offset(fd);
    struct stat st {};
    // A size equal to or below the offset passes: at offset 100, sizes 60 and 100 are accepted and
    // 101 is not.
    if (!offset || fstat(fd, &st) != 0 || st.st_size > *offset) return std::nullopt;
    return offset;
}

int cut_and_seek(int fd, std::int64_t size) {
    while (ftruncate(fd, static_cast<off_t>(size)) != 0)
        if (errno != EINTR) return errno;
    // ftruncate does not move the file offset. Left past the new end, it would make the next write
    // leave a gap of zeros. If this seek fails, the file has already been cut.
    return lseek(fd, static_cast<off_t>(size), SEEK_SET) < 0 ? errno : 0;
}

bool seek_to(int fd, std::int64_t offset) {
    return lseek(fd, static_cast<off_t>(offset), SEEK_SET) == offset;
}

unsigned available_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // The call also fails when the kernel's CPU mask is larger than cpu_set_t; the answer is then
    // 1.
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
}

long FdSource::read(char* buf, std::size_t n) {
    // Asked before reading as well as after EINTR, so a break also stops input that never blocks.
    // A result of 0, the end of input, is passed on like any other count.
    if (break_requested()) return interrupted;
    for (;;) {
        const ssize_t got = ::read(fd_, buf, std::min(n, max_read_));
        if (got >= 0) return got;
        if (errno != EINTR) return failed;
        if (break_requested()) return interrupted;
    }
}

} // namespace tarnwick
