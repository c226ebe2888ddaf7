// Where a run writes, as settled from TO when the run starts.
#pragma once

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

// Opens a destination typed as TO for writing, the same way in both modes:
// a new file created with `permissions` (less the umask), the FIFO or
// device (waiting for a FIFO's reader until a break), or standard output
// itself. -1 when it cannot be opened, and for names from begin lines,
// which are no one file.
int open_typed_destination(const Destination& destination, unsigned permissions);

} // namespace tarnwick
