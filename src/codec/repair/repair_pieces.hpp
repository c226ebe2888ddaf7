// What RepairPieces knows of the input it makes the repair data of, and
// what the encoder takes from it once every piece is made.
#pragma once

#include "repair_format.hpp"

#include <tarnwick/encoder.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tarnwick {

struct RepairPieces::State {
    detail::RepairLayout layout; // with the file's CRC-32 unknown (0)
    std::uint64_t pieces_per_full_block = 0;
    std::uint64_t count = 0;
    // The CRC-32 of each block's bytes, each set by the piece that makes
    // the block's group checks.
    std::vector<std::uint32_t> block_crcs;
};

namespace detail {

// The pieces with blocks of `block_lines` lines, which the library takes
// from repair_block_lines_for(); tests make pieces of other blocks.
struct RepairPiecesOfBlocks {
    static std::optional<RepairPieces> create(unsigned percent, std::uint64_t size,
                                              std::uint32_t block_lines);
};

// The CRC-32 of the whole input of `layout`, joined from its blocks' CRCs.
std::uint32_t file_crc_of(const RepairLayout& layout, std::span<const std::uint32_t> block_crcs);

} // namespace detail
} // namespace tarnwick
