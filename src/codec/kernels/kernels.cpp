// The one CPU probe: which kernel sets this build has and this CPU runs,
// and the one the library uses.
#include "kernels/kernels.hpp"

#include <array>
#include <cstddef>
#include <cstdlib>
#include <string_view>

#if defined(__aarch64__) && !defined(TARNWICK_NO_SIMD)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

namespace tarnwick::detail {

// TARNWICK_NO_SIMD: a build with the portable kernels only (CMake option
// TARNWICK_SIMD=OFF).
#if defined(__x86_64__) && !defined(TARNWICK_NO_SIMD)
#define TARNWICK_X86_KERNELS 1
// Defined in x86/avx2.cpp and x86/avx512.cpp; call their kernels only when
// the CPU has the instructions. Both take the CRC-32 from
// x86/crc32_pclmul.cpp, so both need PCLMULQDQ too.
const Kernels& avx2_kernels();
const Kernels& avx512_kernels();
const Kernels& avx512_gfni_kernels();
#endif
#if defined(__aarch64__) && !defined(TARNWICK_NO_SIMD)
#define TARNWICK_NEON_KERNELS 1
// Defined in arm/neon.cpp; every AArch64 CPU has NEON. Its CRC-32 is
// arm/crc32_armv8.cpp, whose instructions are optional before ARMv8.1.
const Kernels& neon_kernels();
#endif

namespace {

bool runs_everywhere() {
    return true;
}

#if defined(TARNWICK_X86_KERNELS)
bool has_avx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("pclmul");
}

bool has_avx512vbmi() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("pclmul");
}

bool has_avx512vbmi_gfni() {
    return has_avx512vbmi() && __builtin_cpu_supports("gfni");
}
#endif

#if defined(TARNWICK_NEON_KERNELS)
bool has_crc32_instructions() {
    return (getauxval(AT_HWCAP) & HWCAP_CRC32) != 0;
}
#endif

// A kernel set of this build and whether this CPU can run it.
struct BuiltSet {
    const Kernels& (*kernels)();
    bool (*runs_here)();
};

// Portable first, fastest last.
constexpr BuiltSet built_sets[] = {
    {portable_kernels, runs_everywhere},
#if defined(TARNWICK_X86_KERNELS)
    {avx2_kernels, has_avx2},
    {avx512_kernels, has_avx512vbmi},
    {avx512_gfni_kernels, has_avx512vbmi_gfni},
#endif
#if defined(TARNWICK_NEON_KERNELS)
    {neon_kernels, has_crc32_instructions},
#endif
};

struct KernelList {
    std::array<const Kernels*, std::size(built_sets)> sets{};
    std::size_t count = 0;

    void add(const Kernels& kernels) { sets[count++] = &kernels; }
    std::span<const Kernels* const> span() const { return {sets.data(), count}; }
};

KernelList list_kernels(bool only_those_this_cpu_runs) {
    KernelList list;
    for (const BuiltSet& set : built_sets)
        if (!only_those_this_cpu_runs || set.runs_here()) list.add(set.kernels());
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

// The set a test chose; none in the program.
const Kernels* chosen_by_test = nullptr;

} // namespace

std::span<const Kernels* const> built_kernels() {
    static const KernelList list = list_kernels(false);
    return list.span();
}

std::span<const Kernels* const> available_kernels() {
    static const KernelList list = list_kernels(true);
    return list.span();
}

const Kernels& best_kernels() {
    if (chosen_by_test != nullptr) return *chosen_by_test;
    static const Kernels& best = choose_kernels();
    return best;
}

void use_kernels(const Kernels& kernels) {
    chosen_by_test = &kernels;
}

} // namespace tarnwick::detail
