// The file operations the program needs, with their opening rules.
#pragma once

#include <tarnwick/source.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace tarnwick {

// Makes sure descriptors 0, 1 and 2 are open, so that no file the program
// opens can take their place. A closed standard output or error is replaced
// by /dev/null opened for reading only, so that writes to it still fail; a
// closed standard input by a descriptor that no read succeeds on.
void guard_standard_streams();

// A descriptor, or -1 and the errno of the call that failed, taken where it
// failed.
struct Opened {
    int fd = -1;
    int error = 0;
};

// Opens a file for reading; fails with EISDIR for a directory.
Opened open_source(const std::string& path);

// The system's words for an errno value, as "No such file or directory".
std::string error_text(int error);

// True when the path exists at all (a dangling link, a FIFO, an unreadable
// file) and does not resolve to a directory.
bool names_existing_file(const std::string& path);

// True when the path names an existing directory.
bool is_directory(const std::string& path);

// True when the path, links followed, names a FIFO or a character device.
bool is_device_or_fifo(const std::string& path);

// The permission bits for a begin line: those of a regular file, 0644 for
// anything else (a pipe, a device).
unsigned source_permissions(int fd);

// The permission bits of the open file, whatever its kind; 0644 when they
// cannot be read.
unsigned permission_bits(int fd);

// The permission bits that a new file gets: 0666 less the umask.
unsigned new_file_permissions();

// A descriptor that is closed when it is replaced or goes out of scope;
// -1 holds none.
class OwnedFd {
  public:
    OwnedFd() = default;
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    ~OwnedFd() { reset(-1); }

    // Closes the descriptor held and holds fd instead.
    void reset(int fd);
    int get() const { return fd_; }

  private:
    int fd_ = -1;
};

// Opens a directory, for the calls below that take one.
Opened open_directory(const std::string& path);

// Creates a new file for writing (and reading back, which repair does) in `dir` with the given
// permission bits, less the umask; fails if anything exists under the name, a symbolic link
// included.
Opened create_new(int dir, const std::string& name, unsigned permissions);
// The same at a path, relative to the current directory.
Opened create_new(const std::string& path, unsigned permissions);

// Opens an existing FIFO or character device for writing, never a regular
// file (which fails with ENXIO); waits for a FIFO's reader until a break
// (which fails with EINTR).
Opened open_device(const std::string& path);

// A second descriptor for the open file behind fd, never a standard one; -1 on failure.
int duplicate(int fd);

struct FileId {
    dev_t dev;
    ino_t ino;
    auto operator<=>(const FileId&) const = default;
};
std::optional<FileId> file_id(int fd);

// What stands under a name in `dir`, links not followed.
struct Entry {
    enum class Kind { missing, regular, other } kind;
    FileId id;
};
Entry probe_entry(int dir, const std::string& name);

// Whether a name in `dir` is free to create, taken by anything (links not
// followed), or unusable: it cannot be looked up (too long for the
// system, no search permission, an I/O error), so no file can be made
// under it either.
enum class NameState { free, taken, unusable };
NameState name_state(int dir, const std::string& name);

// True when the effective user may create files in `dir`: write and
// search permission, on a filesystem mounted for writing.
bool may_create_in(int dir);

// Removes the name from `dir`; false on failure.
bool remove_entry(int dir, const std::string& name);

// The file behind a descriptor, or a path with its links followed, when it
// is a regular file, a pipe or a FIFO: what is written to it comes back to
// whoever reads it. Nothing for anything else (a terminal, a socket, a
// device), whose reads and writes go apart.
std::optional<FileId> stream_id(int fd);
std::optional<FileId> stream_id(const std::string& path);

// When fd is a pipe, enlarges its buffer, so that large writes pass in few steps.
void enlarge_pipe(int fd);

// Writes all of text; false on any failure, and when a break cuts short a
// write that blocks (a full pipe, a slow reader).
bool write_all(int fd, std::string_view text);
// The same, giving 0 when all of text went, else the errno of the write that
// failed (EINTR when a break cut it short).
int write_all_or_error(int fd, std::string_view text);

// Writes all of `bytes` at `offset` of the file behind fd, its file offset
// left as it is; false on any failure, and when a break cuts a write short.
bool write_at(int fd, std::int64_t offset, std::string_view bytes);
// The same, giving 0 when all of `bytes` went, else the errno of the write
// that failed (EINTR when a break cut it short), and in `written` the
// bytes that went before it.
int write_at_or_error(int fd, std::int64_t offset, std::string_view bytes, std::size_t& written);

// Cuts or extends the file behind fd to `size` bytes; false on a failure.
bool resize_file(int fd, std::int64_t size);

// The file offset of fd when what is written through it can be written
// again in place with write_at: a regular file, not opened to append (an
// appending descriptor writes at the end, whatever offset it is given).
// Nothing for anything else (a pipe, a FIFO, a device).
std::optional<std::int64_t> rewritable_offset(int fd);

// Where scratch files go: $TMPDIR, or /tmp when it is unset or empty.
std::string scratch_directory();

// A file without a name, for reading and writing, in scratch_directory():
// it is gone once closed. On a filesystem without unnamed files, one made
// under a name of its own and unlinked at once. -1, with errno, when none
// can be made.
int create_scratch_file();

// Reads up to `n` bytes at `offset` of the file behind fd, its file offset
// left as it is: the count, 0 past the end, -1 on an error.
long read_at(int fd, std::uint64_t offset, char* buf, std::size_t n);

// Where a regular file open for reading stands: its file offset and its
// size now. Nothing for anything else (a pipe, a FIFO, a device).
struct RegularExtent {
    std::int64_t offset;
    std::int64_t size;
};
std::optional<RegularExtent> regular_extent(int fd);

// The file offset of fd when text may be written at any offset past it
// and cut back with cut_and_seek to where one writer in order would have
// stopped: a regular file, not opened to append, that holds nothing past
// the offset. Nothing for anything else (a pipe, a terminal, a device).
std::optional<std::int64_t> open_end_offset(int fd);

// Cuts the file behind fd to `size` bytes and moves the file offset of fd
// there; the errno when it cannot, else 0.
int cut_and_seek(int fd, std::int64_t size);

// Moves the file offset of fd to `offset`; false when it cannot.
bool seek_to(int fd, std::int64_t offset);

// The cores the program may run on (its CPU affinity), at least 1.
unsigned available_cores();

// A Source reading a file descriptor, at most `max_read` bytes at a time;
// a break stops a blocked read.
class FdSource : public Source {
  public:
    explicit FdSource(int fd, std::size_t max_read = SIZE_MAX) : fd_(fd), max_read_(max_read) {}
    long read(char* buf, std::size_t n) override;

  private:
    int fd_;
    std::size_t max_read_;
};

} // namespace tarnwick
