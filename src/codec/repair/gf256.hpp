// The multiply-add in GF(2^8) (gf256_field.hpp) that the repair lines'
// parity and its solving are made of, through the kernel set in use.
#pragma once

#include "../gf256_field.hpp"

#include <cstdint>
#include <span>

namespace tarnwick::detail {

// dst[i] ^= c * src[i] for every i below dst.size(); src holds at least as
// many bytes and does not overlap dst. The multiply-add that the parity
// and its solving are made of.
void gf_mul_add(std::span<std::uint8_t> dst, std::span<const std::uint8_t> src, std::uint8_t c);

// The same for several rows at once, src read once for all: row k of
// `dst` (src.size() bytes at dst[k]) ^= c[k] * src, for every k below
// dst.size() (c holds as many constants). No row overlaps src or another.
void gf_mul_add_rows(std::span<const std::uint8_t> src, std::span<std::uint8_t* const> dst,
                     std::span<const std::uint8_t> c);

// Both through the kernel set in use (kernels/kernels.hpp), each set proved
// equal to the reference kernel's gf_mul one byte at a time.

} // namespace tarnwick::detail
