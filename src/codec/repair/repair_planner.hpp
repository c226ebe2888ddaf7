// Rebuilding a file's lost and damaged data lines from its repair lines.
// No I/O: the file's bytes are in memory, each data line known or not.
#pragma once

#include "repair_format.hpp"
#include "repair_lines.hpp"

#include <cstdint>
#include <optional>
#include <span>

namespace tarnwick::detail {

enum class RepairStatus {
    whole,         // every line was there and the file matches its CRC-32
    repaired,      // lines were rebuilt, and the file matches its CRC-32
    beyond_repair, // more lost than the parity rebuilds, or the file does not
                   // match its CRC-32: the lines that were known are kept
    no_header,     // no header line that reads, or two that disagree
    wrong_size,    // the file or the line flags are not as long as the header says
};

struct RepairOutcome {
    RepairStatus status = RepairStatus::no_header;
    std::uint64_t lines_lost = 0;    // unknown, or in a group that failed its check
    std::uint64_t lines_rebuilt = 0; // of those, rebuilt and in place
    std::uint64_t parity_rows = 0;   // whole parity rows at hand, over all stripes
    bool operator==(const RepairOutcome&) const = default;
};

// Checks `file` against the repair lines in `records` (the lines that
// passed their own check, in any order, repeats allowed) and rebuilds what
// it can. `file` is the file's bytes as read, as long as the header says;
// line_known[i] is non-zero where data line i is in place (it was read and
// passed its line checksum), its bytes in `file`; the other lines' bytes
// are anything.
//
// A line in a group whose group check fails is taken as lost, with the
// whole group. A rebuilt line is written into `file` and flagged known. A
// rebuilt line whose group then fails its check is flagged unknown again.
// The outcome is `repaired` or `whole` only when every line is known and
// the whole file matches the header's CRC-32.
// The layout that the header lines give: either copy (the first at
// sequence 0, the last at total_lines - 1); nothing when none reads or two
// disagree.
std::optional<RepairLayout> find_layout(std::span<const RepairRecord> records);

RepairOutcome repair_file(std::span<const RepairRecord> records, std::span<std::uint8_t> file,
                          std::span<std::uint8_t> line_known);

} // namespace tarnwick::detail
