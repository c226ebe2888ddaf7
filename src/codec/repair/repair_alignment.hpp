// Placing the received data lines of a section in its file by sliding the
// group checks over them (tarnwick(5), REPAIR LINES, Reading repair lines):
// where lines were lost or added on the way, a group's check matches some
// lines before or after its place, and the shift says how many. No I/O
// but through RepairFile, which is only read.
#pragma once

#include "received_lines.hpp"
#include "repair_format.hpp"

#include <tarnwick/repair.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace tarnwick::detail {

// The bytes of the file's data line `line`: 45, or fewer on the last.
constexpr std::uint32_t file_line_bytes(const RepairLayout& layout, std::uint64_t line) {
    const std::uint64_t from = line * repair_row_bytes;
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(repair_row_bytes, layout.parameters.file_size - from));
}

// How a run of groups is placed: received line i + shift is data line i.
// `matched`: their checks matched there, so their lines are verified;
// otherwise the groups around them agree on the shift, and their lines are
// taken where they passed their checksums. Groups between two matched ones
// of different shifts are in no placement: their lines are lost.
struct Placement {
    std::uint64_t first_group = 0;
    std::uint64_t end_group = 0;
    std::int64_t shift = 0;
    bool matched = false;
    // One group alone between matched groups whose shifts are one apart:
    // it lost one line, at some place; its 15 lines were received from
    // line 16 g + shift on.
    bool one_lost = false;
};

// The group checks by group number (nothing where its check line was lost).
using GroupCheck = std::function<std::optional<std::uint32_t>(std::uint64_t)>;

// The placements of every group, in order. Each group is looked for within
// slide_lines(layout) lines of where the shift so far puts it. Nothing when
// a read of the file fails.
inline constexpr std::uint64_t slide_lines_max = 1u << 16;
// slide_lines_max, or more where a block's parity rebuilds more lines in a
// row: a run lost from the text that its block can rebuild moves the
// groups after it by as many lines.
std::uint64_t slide_lines(const RepairLayout& layout);
std::optional<std::vector<Placement>> place_groups(const RepairLayout& layout,
                                                   const GroupCheck& check,
                                                   const ReceivedTable& received, RepairFile& file);

// Every group by its position (received line i is data line i): where no
// bytes can be read.
std::vector<Placement> positional_placement(const RepairLayout& layout);

} // namespace tarnwick::detail
