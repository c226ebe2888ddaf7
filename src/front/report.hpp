// What a decode run finds in its sections, and the reports that tell it:
// the messages of decoding, or the lines of a listing.
#pragma once

#include "destination.hpp"

#include <tarnwick/section.hpp>

#include <cstdint>
#include <string_view>

namespace tarnwick {

struct Finding {
    enum class Kind {
        section,    // a section begins, its output named `path`
        unwritable, // its output cannot be created under `path`
        mismatch,   // data line `line` failed its checksum; its bytes are first..last
        ended,      // the section is over as `end` says (end_texts.hpp)
        // From the repair lines after a uuencode section, before it is over:
        repaired,          // `line` lines rebuilt, the file whole: nothing more is told
        beyond_repair,     // `line` lines lost, the parity rebuilds at most `first`
        repair_needs_file, // damaged, with repair lines, but the output is no file
        // What a listing tells of the section's output, right after `section`:
        replaces_file,        // a file of someone else's at the name is replaced
        keeps_file,           // ... is kept (KEEP): the section goes to `path`, a free NAME.N
        directory_unwritable, // no file can be created in the directory
        names_forgotten,      // no more names are remembered, from this section on
    };
    Kind kind = Kind::section;
    SectionEnd end = SectionEnd::verified;
    SectionKind section_kind = SectionKind::uuencode;
    bool mime = false;              // a MIME part of mail, not a section
    bool damaged = false;           // ended: the MIME part's base64 was damaged
    unsigned mode = 0;              // the low nine bits of the begin line's mode
    std::string_view path = {};     // the section's output, as messages name it
    std::int64_t bytes = 0;         // the bytes decoded in the section so far
    std::int64_t line = 0;          // data lines count from 1, the line after the begin line
    std::int64_t first = 0;         // the last data line's first and last byte (for mismatch),
    std::int64_t last = 0;          // counted from 0 at the section's start
    std::string_view expected = {}; // for wrong_size: the size line's number as written
    const OpenFailure* failure = nullptr; // for unwritable: why
};

class Report {
  public:
    virtual ~Report() = default;
    virtual void tell(const Finding& finding) = 0;
};

} // namespace tarnwick
