/*
 * Passes both forms to the one multi-row kernel: the single-row call hands over the addresses of
 * its own row pointer and constant, with a row count of 1.
 */
#include "gf256.hpp"

#include "kernels/kernels.hpp"

namespace tarnwick::detail {

void gf_mul_add(std::span<std::uint8_t> dst, std::span<const std::uint8_t> src, std::uint8_t c) {
    std::uint8_t* const row = dst.data();
    best_kernels().gf_mul_add(src.data(), dst.size(), &row, &c, 1);
}

void gf_mul_add_rows(std::span<const std::uint8_t> src, std::span<std::uint8_t* const> dst,
                     std::span<const std::uint8_t> c) {
    best_kernels().gf_mul_add(src.data(), src.size(), dst.data(), c.data(), dst.size());
}

} // namespace tarnwick::detail
