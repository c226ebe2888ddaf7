#include "codec/kernels.hpp"

#include <array>

namespace tarnwick {

std::span<const Kernel* const> available_kernels() {
    static const std::array<const Kernel*, 1> kernels{&scalar_kernel()};
    return kernels;
}

const Kernel& best_kernel() {
    static const Kernel& best = *available_kernels().back();
    return best;
}

} // namespace tarnwick
