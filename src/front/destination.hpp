// Where a run writes, as settled from TO when the run starts.
#pragma once

#include "files.hpp"

#include <string>

namespace tarnwick {

struct Destination {
    enum class Kind {
        names_from_begin_lines, // each section under its begin line's name, after `path`
        new_file,               // one section, into a file created at `path`
        device,                 // one section, into the FIFO or character device at `path`
        standard_output,        // descriptor 1 itself; `path` names it in messages
    };
    Kind kind = Kind::names_from_begin_lines;
    // The prefix (empty, or ending with '/' or ':') or the path, as typed.
    std::string path;
};

// Why a section's output could not be opened: a call that failed (its
// errno, and the path it was given: the output's, or its directory's), or
// a file typed as TO that an earlier section of the run has taken; neither
// when the rules for names refused it.
struct OpenFailure {
    int error = 0;
    std::string path;
    bool typed_file_taken = false;
};

// Opens a destination typed as TO for writing, the same way in both modes:
// a new file created with `permissions` (less the umask), the FIFO or
// device (waiting for a FIFO's reader until a break), or standard output
// itself. On failure -1 and the errno of the call that failed; -1 and
// error 0 for names from begin lines, which are no one file.
Opened open_typed_destination(const Destination& destination, unsigned permissions);

} // namespace tarnwick
