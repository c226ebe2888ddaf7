// A systematic Reed-Solomon erasure code over GF(2^8) with a Cauchy
// matrix: k data rows and m parity rows of equal length, any k of the k + m
// rows give back the data rows. Every byte column is a codeword of its own,
// so a caller may decode column ranges apart (with different rows missing
// in each). No I/O, no allocation but the decoder's scratch.
#pragma once

#include "gf256.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tarnwick::detail {

// k + m never exceeds this: the Cauchy points must be distinct bytes.
inline constexpr unsigned rs_max_rows = 256;

// The coefficient of data row j in parity row r: 1 / (x_r + y_j) with
// y_j = j and x_r = 255 - r, which differ whenever j + r < 255, that is
// whenever k + m <= 256. Every square submatrix of a Cauchy matrix is
// invertible, which is what makes any k rows enough.
constexpr std::uint8_t cauchy_coefficient(unsigned r, unsigned j) {
    return gf_inv(static_cast<std::uint8_t>(j ^ (255u - r)));
}

// Adds data row j to every parity row: parity[r] ^= coefficient(r, j) *
// row. Starting from zero parity rows and adding each data row once gives
// the parity, in any order of the rows; the rows are as long as `row`.
void rs_add_data_row(unsigned j, std::span<const std::uint8_t> row,
                     std::span<const std::span<std::uint8_t>> parity);

// The same for `parity_rows` parity rows `stride` bytes apart: parity row
// r is the row.size() bytes at parity + r * stride.
void rs_add_data_row(unsigned j, std::span<const std::uint8_t> row, std::uint8_t* parity,
                     std::size_t stride, unsigned parity_rows);

// A parity row at hand for decoding: its number r and its bytes.
struct RsParityRow {
    unsigned r;
    std::span<const std::uint8_t> bytes;
};

enum class RsDecodeStatus {
    ok,           // every missing row is rebuilt
    too_few_rows, // fewer parity rows than missing data rows: nothing written
    bad_shape,    // k + m beyond rs_max_rows, or rows of different lengths, or
                  // a row number repeated or out of range: nothing written
};

// Rebuilds the data rows numbered in `missing` (distinct, below
// data.size()) from the other data rows and the parity rows in `parity`
// (numbered below rs_max_rows - data.size()). Every row is as long as
// data[0]; the missing rows' bytes are overwritten, the others only read.
// Uses the first missing.size() parity rows.
RsDecodeStatus rs_decode(std::span<const std::span<std::uint8_t>> data,
                         std::span<const unsigned> missing, std::span<const RsParityRow> parity);

// Decoding by syndromes, for many stripes at once: a parity row with every
// data row at hand added in (rs_add_data_row, the missing rows taken as
// zero) is the syndrome, what the missing rows alone put in. Missing row
// `missing[b]` is then the sum over i of m[b * e + i] times the syndrome of
// parity row `parity_rows[i]`, e = missing.size() = parity_rows.size(), for
// the e-by-e matrix m returned (both lists distinct, missing[b] + parity
// row below rs_max_rows). Empty when the lists differ in length.
std::vector<std::uint8_t> rs_recovery_matrix(std::span<const unsigned> missing,
                                             std::span<const unsigned> parity_rows);

} // namespace tarnwick::detail
