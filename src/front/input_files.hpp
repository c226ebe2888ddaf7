// The files that a run reads: each opened and vetted before anything is
// written, held open, and read one after the other as one text.
#pragma once

#include "files.hpp"

#include <tarnwick/source.hpp>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace tarnwick {

class InputFiles : public Source {
  public:
    // `name` as messages name the file (the path as typed, or "stdin"); the
    // descriptor is closed with this object, unless it is standard input.
    void add(std::string name, int fd);

    // The files' bytes in order. A file whose last line has no line ending
    // gets one, so that its last line never runs into the next file's first.
    long read(char* buf, std::size_t n) override;

    // For a reader that takes each file alone: the current file's bytes,
    // 0 at its end (no line ending added), then next_file() goes on with
    // the next one, false when there is none. Not mixed with read().
    long read_current(char* buf, std::size_t n);
    bool next_file();

    // The file being read, or the last one once all are read: read errors
    // name it.
    const std::string& current_name() const { return name_; }
    // The first file's descriptor, for encoding, which reads one.
    int first_fd() const { return files_.front()->read_fd; }
    // Every file's descriptor, in order.
    std::vector<int> fds() const;
    bool empty() const { return files_.empty(); }

  private:
    struct File {
        std::string name;
        OwnedFd fd;  // not standard input
        int read_fd; // the descriptor read, standard input included
    };
    void go_on();

    std::vector<std::unique_ptr<File>> files_;
    std::size_t current_ = 0;
    std::string name_;
    bool any_byte_ = false; // of the current file
    char last_byte_ = '\n'; // of the current file
};

} // namespace tarnwick
