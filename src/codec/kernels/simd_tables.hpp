// Constant byte tables that the SIMD kernels of more than one instruction
// set load, each made by one rule at compile time.
#pragma once

#include "kernels/lines.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

namespace tarnwick::detail {

template <std::size_t N> using ByteTable = std::array<std::uint8_t, N>;

template <std::size_t N, typename F> constexpr ByteTable<N> make_table(F f) {
    ByteTable<N> bytes{};
    for (unsigned i = 0; i < N; ++i)
        bytes[i] = static_cast<std::uint8_t>(f(i));
    return bytes;
}

// Encoding lays each group b0 b1 b2 out as the four bytes b1 b0 b2 b1, from
// which shifts or multiplies take the four 6-bit fields: byte k of a
// group's four takes the group's byte spread_pick(k).
constexpr unsigned spread_pick(unsigned k) {
    constexpr unsigned pick[4] = {1, 0, 2, 1};
    return pick[k % 4];
}

// Decoding joins the four 6-bit values of a group into a 24-bit word with
// two multiply-adds: pairs first (the first value times 64 plus the
// second), then the two pairs (the first times 4096 plus the second). Each
// 32-bit lane of the weights holds the weights of one group.
inline constexpr std::uint32_t pair_weights = 0x01400140;
inline constexpr std::uint32_t word_weights = 0x00011000;

// Byte j of the decoded bytes of consecutive groups, as an index into their
// 24-bit words (one little-endian 32-bit lane per group): the words' bytes
// most significant first.
constexpr unsigned pack_pick(unsigned j) {
    return 4 * (j / 3) + 2 - j % 3;
}

// The characters of the 64 values of `alphabet`, for a table lookup.
template <Alphabet alphabet>
alignas(64) inline constexpr ByteTable<64> alphabet_table = make_table<64>([](unsigned v) {
    return static_cast<unsigned char>(alphabet_char(alphabet, v));
});

} // namespace tarnwick::detail
