// Rebuilding a file's lost and damaged data lines from its repair lines,
// one block of the code at a time, the file read and written through
// RepairFile.
#pragma once

#include "repair_format.hpp"
#include "repair_lines.hpp"

#include <tarnwick/repair.hpp>

#include <cstdint>
#include <optional>
#include <span>

namespace tarnwick::detail {

enum class RepairStatus {
    whole,         // every line was there and the file matches its CRC-32
    repaired,      // lines were rebuilt or moved, and the file matches its CRC-32
    beyond_repair, // more lost than the parity rebuilds, or the file does not
                   // match its CRC-32: nothing is written
    no_header,     // no header line that reads, or two that disagree
    file_failed,   // a read or a write of the file failed
};

struct RepairOutcome {
    RepairStatus status = RepairStatus::no_header;
    std::uint64_t lines_lost = 0;    // unknown, or in a group that failed its check
    std::uint64_t lines_rebuilt = 0; // of those, rebuilt
    std::uint64_t parity_rows = 0;   // whole parity rows at hand, over all stripes
    bool operator==(const RepairOutcome&) const = default;
};

// The layout that the header lines give: either copy (the first at
// sequence 0, the last at total_lines - 1); nothing when none reads or two
// disagree.
std::optional<RepairLayout> find_layout(std::span<const RepairRecord> records);

// Checks the file whose data lines were received as `received` against the
// repair lines in `records` (the lines that passed their own check, in any
// order, repeats allowed) and rebuilds what it can.
//
// The received lines are placed by their group checks (place_groups). A
// line that failed its checksum, or has another size than its place asks,
// is lost; so is a line in a group whose check fails, with the whole
// group. Lost lines are rebuilt from the parity; a rebuilt group that then
// fails its check is lost again. The outcome is `repaired` or `whole` only
// when every line is known and the whole file matches the header's CRC-32;
// then, and only then, the file is written: the lines rebuilt or moved at
// their places, and its size set.
//
// Without a file, the lines are placed by position and nothing is checked
// against the group checks or the CRC-32 (see repair_section()).
//
// `written_crc`, when given, is the CRC-32 of the received bytes as they
// were written into the file: a file whose lines all came in place is
// judged by it instead of by reading the file back.
RepairOutcome repair_file(std::span<const RepairRecord> records,
                          std::span<const ReceivedRun> received, RepairFile* file,
                          std::optional<std::uint32_t> written_crc = std::nullopt);

} // namespace tarnwick::detail
