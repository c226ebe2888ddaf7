/*
 * Turns a percentage, a block size and a file size into the exact shape of the repair lines,
 * keeping no state. valid_parameters() gates repair_layout(), which counts lines, groups and
 * blocks and then asks repair_block() for the last block to learn where the parity ends.
 * repair_block() in turn takes stripes and parity from repair_block_shape().
 */
#include "repair_format.hpp"

#include "reed_solomon.hpp"

#include <algorithm>

namespace tarnwick::detail {

bool valid_parameters(const RepairParameters& p) {
    return p.percent >= repair_percent_min && p.percent <= repair_percent_max &&
           p.block_lines >= repair_group_lines && p.block_lines <= repair_block_lines_max &&
           p.block_lines % repair_group_lines == 0;
}

namespace {

std::uint32_t parity_rows_for(std::uint64_t rows, unsigned percent) {
    return static_cast<std::uint32_t>(ceil_div(rows * percent, 100));
}

} // namespace

RepairBlock repair_block_shape(std::uint32_t lines, unsigned percent) {
    RepairBlock block;
    block.lines = lines;
    // `lines` must be at least 1, or `stripes` is 0 and the next step divides by it. 65536 lines
    // at 5 % give 270 stripes of at most 243 rows, 13 parity rows, 157950 parity bytes and 4157
    // parity lines.
    block.stripes = static_cast<std::uint32_t>(ceil_div(lines, repair_stripe_rows_max(percent)));
    block.parity_rows = parity_rows_for(ceil_div(lines, block.stripes), percent);
    block.parity_bytes = std::uint64_t{block.parity_rows} * block.stripes * repair_row_bytes;
    block.parity_lines = ceil_div(block.parity_bytes, repair_content_bytes);
    return block;
}

unsigned repair_stripe_rows_max(unsigned percent) {
    // Data plus parity rows never shrink as k grows, so the first sum that fits on the way down
    // belongs to the largest k: at 5 %, 244 + 13 is too many and 243 + 13 is 256.
    unsigned k = rs_max_rows - 1;
    while (k + parity_rows_for(k, percent) > rs_max_rows)
        --k;
    return k;
}

std::optional<RepairLayout> repair_layout(const RepairParameters& p) {
    if (!valid_parameters(p)) return std::nullopt;
    RepairLayout layout;
    layout.parameters = p;
    layout.data_lines = repair_data_lines(p.file_size);
    layout.groups = ceil_div(layout.data_lines, repair_group_lines);
    layout.check_lines = ceil_div(layout.groups, repair_checks_per_line);
    layout.blocks = ceil_div(layout.data_lines, p.block_lines);
    std::uint64_t parity_lines = 0;
    if (layout.blocks > 0) {
        // repair_block() reads parameters, data_lines and check_lines from this half-filled
        // layout, so they must be set by now. 4500 bytes at 5 % in one block make 100 lines, 7
        // groups, 1 check line and 6 parity lines: 9 lines with both headers. An empty file has
        // the two headers alone.
        const RepairBlock last = repair_block(layout, layout.blocks - 1);
        parity_lines = last.first_sequence + last.parity_lines - 1 - layout.check_lines;
    }
    layout.total_lines = 2 + layout.check_lines + parity_lines;
    // Sequence numbers and the header's total are stored in 4 bytes.
    if (layout.total_lines >= (std::uint64_t{1} << 32)) return std::nullopt;
    return layout;
}

RepairBlock repair_block(const RepairLayout& layout, std::uint64_t b) {
    const std::uint32_t full = layout.parameters.block_lines;
    const std::uint64_t first = b * full;
    const auto lines =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(full, layout.data_lines - first));
    RepairBlock block = repair_block_shape(lines, layout.parameters.percent);
    block.first_line = first;
    // Every block before b is a full one.
    const std::uint64_t before =
        b == 0 ? 0 : b * repair_block_shape(full, layout.parameters.percent).parity_lines;
    block.first_sequence = 1 + layout.check_lines + before;
    return block;
}

} // namespace tarnwick::detail
