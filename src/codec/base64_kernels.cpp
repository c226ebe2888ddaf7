// Chooses the base64 kernels once, from what this build has and this CPU
// offers.
#include "base64_kernels.hpp"

#include <array>
#include <cstddef>

namespace tarnwick {

// TARNWICK_NO_SIMD: a build with the portable kernel only (CMake option
// TARNWICK_SIMD=OFF).
#if defined(__x86_64__) && !defined(TARNWICK_NO_SIMD)
#define TARNWICK_X86_BASE64_KERNELS 1
// Defined in base64_kernel_avx2.cpp and base64_kernel_avx512.cpp; call only
// when the CPU has the instructions.
const Base64Kernel& avx2_base64_kernel();
const Base64Kernel& avx512_base64_kernel();
#endif

namespace {

struct Base64KernelList {
    std::array<const Base64Kernel*, 3> kernels{};
    std::size_t count = 0;

    void add(const Base64Kernel& kernel) { kernels[count++] = &kernel; }
};

// Portable first, then each faster kernel this CPU can run, fastest last.
Base64KernelList find_kernels() {
    Base64KernelList list;
    list.add(portable_base64_kernel());
#if defined(TARNWICK_X86_BASE64_KERNELS)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) list.add(avx2_base64_kernel());
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vbmi"))
        list.add(avx512_base64_kernel());
#endif
    return list;
}

} // namespace

std::span<const Base64Kernel* const> available_base64_kernels() {
    static const Base64KernelList list = find_kernels();
    return {list.kernels.data(), list.count};
}

const Base64Kernel& best_base64_kernel() {
    static const Base64Kernel& best = *available_base64_kernels().back();
    return best;
}

} // namespace tarnwick
