// Rebuilding a section's file from the repair lines after it (tarnwick(5),
// REPAIR LINES), once its bytes have been decoded: the lines that failed
// their checksums or were never read (the text cut, lines lost) are
// rebuilt from the parity, and the whole file is checked against the
// header's CRC-32.
#pragma once

#include <tarnwick/export.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tarnwick {

// The bytes of each data line; the last line of a file may hold fewer.
inline constexpr std::size_t repair_line_bytes = 45;

// What the header of a section's repair lines says of its file.
struct RepairShape {
    std::uint64_t file_size = 0;
    std::uint64_t data_lines = 0; // file_size / 45, rounded up
};

// The shape that the repair lines' header gives (`repair_lines` as
// Decoder::section_repair_lines() gives them); nothing when no header
// reads, or two disagree.
TARNWICK_API std::optional<RepairShape> repair_shape(std::string_view repair_lines);

struct RepairResult {
    enum class Status {
        whole,         // every line was in place and the file matches its CRC-32
        repaired,      // lines were rebuilt, and the file then matches its CRC-32
        beyond_repair, // more was lost than the parity rebuilds, or the file
                       // does not match its CRC-32; the known lines are kept
        unusable,      // no header reads, or `file` is not as long as it says
    };
    Status status = Status::unusable;
    std::uint64_t lines_lost = 0;    // unknown, or in a group that failed its check
    std::uint64_t lines_rebuilt = 0; // of those, rebuilt and written into `file`
    std::uint64_t parity_rows = 0;   // the most lines the parity at hand rebuilds
};

// Checks and repairs `file` (repair_shape().file_size bytes) in place.
// line_known[i] (repair_shape().data_lines flags) is non-zero where data
// line i was read and passed its checksum; the bytes of the other lines
// are anything. A rebuilt line is written into `file` and flagged known.
TARNWICK_API RepairResult repair_section(std::string_view repair_lines,
                                         std::span<std::uint8_t> file,
                                         std::span<std::uint8_t> line_known);

} // namespace tarnwick
