#include "gf256.hpp"

#include "kernels/kernels.hpp"

namespace tarnwick::detail {

void gf_mul_add(std::span<std::uint8_t> dst, std::span<const std::uint8_t> src, std::uint8_t c) {
    if (c == 0) return;
    best_kernels().gf_mul_add(dst.data(), src.data(), dst.size(), c);
}

} // namespace tarnwick::detail
