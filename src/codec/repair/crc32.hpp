// CRC-32 (crc32_rule.hpp) through the kernel set in use, and the CRC of a
// run of bytes from the CRCs of its equal pieces.
#pragma once

#include "../crc32_rule.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

namespace tarnwick::detail {

// The CRC-32 of the bytes that gave `crc` followed by `bytes`, as
// crc32_bytewise() gives it, by the kernels the library uses
// (best_kernels()).
std::uint32_t crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0);

// The CRC-32 of `total_bytes` bytes from the CRC of each of its pieces in
// order, `piece_bytes` bytes each but the last, which holds the rest
// (piece_crcs.size() pieces in all; none when total_bytes is 0). Four
// table look-ups a piece.
std::uint32_t crc32_of_pieces(std::span<const std::uint32_t> piece_crcs, std::uint64_t piece_bytes,
                              std::uint64_t total_bytes);

} // namespace tarnwick::detail
