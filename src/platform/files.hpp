// The file operations the program needs, with their opening rules.
#pragma once

#include "codec/line_reader.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace tarnwick {

// Makes sure descriptors 0, 1 and 2 are open, so that no file the program
// opens can take their place. A closed standard output or error is replaced
// by /dev/null opened for reading only, so that writes to it still fail.
void guard_standard_streams();

// Opens a file for reading; -1 when it cannot be opened or is a directory.
int open_source(const std::string& path);

// True when the path exists at all (a dangling link, a FIFO, an unreadable
// file) and does not resolve to a directory.
bool names_existing_file(const std::string& path);

// True when the path names an existing directory.
bool is_directory(const std::string& path);

// Creates a new file for writing; fails if anything exists under the path.
int create_exclusive(const std::string& path);

// Opens or creates a file for writing without emptying it. With
// `no_follow`, a symbolic link as the last component is refused.
int open_for_writing(const std::string& path, bool no_follow);

// Empties an opened regular file; other files (devices, FIFOs) are left as they are.
bool truncate_regular(int fd);

struct FileId {
    dev_t dev;
    ino_t ino;
    auto operator<=>(const FileId&) const = default;
};
std::optional<FileId> file_id(int fd);

// True when both descriptors are open on one regular file.
bool same_regular_file(int a, int b);

// When fd is a pipe, enlarges its buffer, so that large writes pass in few steps.
void enlarge_pipe(int fd);

// Writes all of text; false on any failure.
bool write_all(int fd, std::string_view text);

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
