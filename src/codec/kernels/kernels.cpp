// The one CPU probe: which kernel sets this build has and this CPU runs,
// and the one the library uses.
#include "kernels/kernels.hpp"

#include <array>
#include <cstddef>
#include <cstdlib>
#include <string_view>

namespace tarnwick::detail {

// TARNWICK_NO_SIMD: a build with the portable kernels only (CMake option
// TARNWICK_SIMD=OFF).
#if defined(__x86_64__) && !defined(TARNWICK_NO_SIMD)
#define TARNWICK_X86_KERNELS 1
// Defined in x86/avx2.cpp and x86/avx512.cpp; call only when the CPU has
// the instructions.
const Kernels& avx2_kernels();
const Kernels& avx512_kernels();
#endif
#if defined(__aarch64__) && !defined(TARNWICK_NO_SIMD)
#define TARNWICK_NEON_KERNELS 1
// Defined in arm/neon.cpp; every AArch64 CPU has NEON.
const Kernels& neon_kernels();
#endif

namespace {

struct KernelList {
    std::array<const Kernels*, 3> sets{};
    std::size_t count = 0;

    void add(const Kernels& kernels) { sets[count++] = &kernels; }
};

// Portable first, then each faster set this CPU can run, fastest last.
KernelList find_kernels() {
    KernelList list;
    list.add(portable_kernels());
#if defined(TARNWICK_X86_KERNELS)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) list.add(avx2_kernels());
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vbmi"))
        list.add(avx512_kernels());
#endif
#if defined(TARNWICK_NEON_KERNELS)
    list.add(neon_kernels());
#endif
    return list;
}

// TARNWICK_KERNEL: the name of the set a test build runs with (CMake option
// of that name), so that every suite can be run with each set in turn.
const Kernels& choose_kernels() {
    const auto sets = available_kernels();
#if defined(TARNWICK_KERNEL)
    for (const Kernels* kernels : sets)
        if (std::string_view(kernels->name) == TARNWICK_KERNEL) return *kernels;
    std::abort(); // this CPU cannot run the set the build is made to test
#else
    return *sets.back();
#endif
}

} // namespace

std::span<const Kernels* const> available_kernels() {
    static const KernelList list = find_kernels();
    return {list.sets.data(), list.count};
}

const Kernels& best_kernels() {
    static const Kernels& best = choose_kernels();
    return best;
}

} // namespace tarnwick::detail
