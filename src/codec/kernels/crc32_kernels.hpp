// The CRC-32 kernels (Kernels::crc32), one for each kind of processor,
// each giving what crc32_bytewise (crc32_rule.hpp) gives: the CRC-32 of
// the bytes that gave `crc` followed by in[0, len). Each reads only those
// bytes, at any alignment.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnwick::detail {

// Slicing by 16: one table per byte position of a 16-byte block, so that
// the block's bytes are looked up at once, not one after another.
// Every processor.
std::uint32_t crc32_portable(const std::uint8_t* in, std::size_t len, std::uint32_t crc);

#if defined(__x86_64__)
// Folding with carry-less multiplication; x86-64 with PCLMULQDQ.
std::uint32_t crc32_pclmul(const std::uint8_t* in, std::size_t len, std::uint32_t crc);
#endif

#if defined(__aarch64__)
// The ARMv8 CRC32 instructions (the IEEE polynomial; CRC32C is another).
std::uint32_t crc32_armv8(const std::uint8_t* in, std::size_t len, std::uint32_t crc);
#endif

} // namespace tarnwick::detail
