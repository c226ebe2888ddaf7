// The layout of the repair lines that may follow a section: their frame,
// their parameters, and the blocks and stripes of the code, all derived
// from the header alone. tarnwick(5), REPAIR LINES, says the same in words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace tarnwick::detail {

inline constexpr std::uint8_t repair_version = 1;

// A repair line: its kind letter, then 60 base64url characters carrying a
// frame of 45 bytes (a 4-byte sequence number, 38 bytes of content, a
// 3-byte check), without its line feed. 61 characters fit under both a
// tarnwick data line (62) and a classic one (61).
inline constexpr std::size_t repair_frame_bytes = 45;
inline constexpr std::size_t repair_content_bytes = 38;
inline constexpr std::size_t repair_line_chars = 1 + repair_frame_bytes / 3 * 4;
static_assert(repair_line_chars == 61);

inline constexpr char repair_header_kind = 'h';
inline constexpr char repair_checks_kind = 'c';
inline constexpr char repair_parity_kind = 'p';

// A row of the code is one data line's 45 bytes, the last line padded with
// zero bytes.
inline constexpr std::size_t repair_row_bytes = 45;
// The lines of one group check, and the group checks of one line.
inline constexpr std::uint32_t repair_group_lines = 16;
inline constexpr std::size_t repair_checks_per_line = 9;

inline constexpr unsigned repair_percent_min = 1;
inline constexpr unsigned repair_percent_max = 50;
// Block sizes in data lines: a multiple of the group, up to 2^24.
inline constexpr std::uint32_t repair_block_lines_max = 1u << 24;
// Where the input's size is not known in advance: the encoder holds the
// data of one such block (2,949,120 bytes) until it knows it is not the last.
inline constexpr std::uint32_t repair_default_block_lines = 1u << 16;

// The block size for an input of `file_size` bytes known in advance and
// read at offsets, whose repair data is made in pieces (RepairPieces) on
// several threads. One place for that choice: the whole file as one block
// (its lines rounded up to a group, at most repair_block_lines_max) would
// fit the same pieces, which cut a large block into ranges of stripes.
constexpr std::uint32_t repair_block_lines_for(std::uint64_t /*file_size*/) {
    return repair_default_block_lines;
}

// The header's fields: everything the layout follows from.
struct RepairParameters {
    unsigned percent = 5;
    std::uint32_t block_lines = repair_default_block_lines;
    std::uint64_t file_size = 0;
    std::uint32_t file_crc = 0;
    bool operator==(const RepairParameters&) const = default;
};

// Whether a header's parameters lie in their ranges.
bool valid_parameters(const RepairParameters& p);

// A size or an index of bytes or lines held in memory, as the index type:
// on a 32-bit target what is held stays below 4 GiB, so it fits.
constexpr std::size_t held(std::uint64_t n) {
    return static_cast<std::size_t>(n);
}

constexpr std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b) {
    return a / b + (a % b != 0);
}

constexpr std::uint64_t repair_data_lines(std::uint64_t file_size) {
    return ceil_div(file_size, repair_row_bytes);
}

// The most data rows of a stripe: the largest k with k + ceil(k * percent /
// 100) <= 256, so that a stripe's rows take distinct Cauchy points.
unsigned repair_stripe_rows_max(unsigned percent);

// One block of consecutive data lines, coded apart from the others. Its
// line i (from 0) is row i / stripes of stripe i % stripes, so that a run
// of lost lines costs each stripe at most ceil(run / stripes) rows. Every
// stripe has `parity_rows` parity rows; parity row r of stripe t lies at
// byte (r * stripes + t) * 45 of the block's parity, which its parity
// lines carry 38 bytes a line, the last one padded with zero bytes.
struct RepairBlock {
    std::uint64_t first_line = 0;
    std::uint32_t lines = 0;
    std::uint32_t stripes = 0;
    std::uint32_t parity_rows = 0;
    std::uint64_t parity_bytes = 0;
    std::uint64_t parity_lines = 0;
    std::uint64_t first_sequence = 0; // of its first parity line
};

// The shape of a block of `lines` lines (1 to repair_block_lines_max) at
// `percent`: all of it but first_line and first_sequence.
RepairBlock repair_block_shape(std::uint32_t lines, unsigned percent);

// The whole layout: the header line is sequence 0, the check lines follow
// from 1, then the parity lines block by block, then the header again as
// the last line, sequence total_lines - 1.
struct RepairLayout {
    RepairParameters parameters;
    std::uint64_t data_lines = 0;
    std::uint64_t groups = 0;
    std::uint64_t check_lines = 0;
    std::uint64_t blocks = 0;
    std::uint64_t total_lines = 0;
};

// The layout of `p`, or nothing when p is out of range or its repair lines
// would number 2^32 or more.
std::optional<RepairLayout> repair_layout(const RepairParameters& p);

// Block b (below layout.blocks).
RepairBlock repair_block(const RepairLayout& layout, std::uint64_t b);

} // namespace tarnwick::detail
