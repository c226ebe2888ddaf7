// Chooses the kernels once, from what this build has and this CPU offers.
#include "kernels.hpp"

#include <array>
#include <cstddef>

namespace tarnwick {

// TARNWICK_NO_SIMD: a build with the portable kernel only (CMake option
// TARNWICK_SIMD=OFF).
#if defined(__x86_64__) && !defined(TARNWICK_NO_SIMD)
#define TARNWICK_X86_KERNELS 1
// Defined in kernel_avx2.cpp and kernel_avx512.cpp; call only when the CPU
// has the instructions.
const Kernel& avx2_kernel();
const Kernel& avx512_kernel();
#endif
#if defined(__aarch64__) && !defined(TARNWICK_NO_SIMD)
#define TARNWICK_NEON_KERNEL 1
// Defined in kernel_neon.cpp; every AArch64 CPU has NEON.
const Kernel& neon_kernel();
#endif

namespace {

struct KernelList {
    std::array<const Kernel*, 3> kernels{};
    std::size_t count = 0;

    void add(const Kernel& kernel) { kernels[count++] = &kernel; }
};

// Portable first, then each faster kernel this CPU can run, fastest last.
KernelList find_kernels() {
    KernelList list;
    list.add(portable_kernel());
#if defined(TARNWICK_X86_KERNELS)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) list.add(avx2_kernel());
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vbmi"))
        list.add(avx512_kernel());
#endif
#if defined(TARNWICK_NEON_KERNEL)
    list.add(neon_kernel());
#endif
    return list;
}

} // namespace

std::span<const Kernel* const> available_kernels() {
    static const KernelList list = find_kernels();
    return {list.kernels.data(), list.count};
}

const Kernel& best_kernel() {
    static const Kernel& best = *available_kernels().back();
    return best;
}

} // namespace tarnwick
