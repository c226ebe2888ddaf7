// The main of the test programs that encode or decode through the library.
// TARNWICK_TEST_KERNELS names the kernel set that the library runs every
// case with, so that one build tests each set the CPU runs (ctest runs
// these programs once per set, tests/CMakeLists.txt). A set of this build
// that the CPU cannot run skips the run: exit status 77, which ctest
// reports as skipped. A name that is no set of this build is an error.
// Without the variable, the library uses its own choice. The library
// itself never reads the variable.
#include "kernel_main.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

namespace {

using tarnwick::detail::Kernels;

constexpr int skipped = 77; // the suites' SKIP_RETURN_CODE
constexpr int misused = 2;

const Kernels* chosen = nullptr;

const Kernels* named(std::span<const Kernels* const> sets, std::string_view name) {
    for (const Kernels* kernels : sets)
        if (kernels->name == name) return kernels;
    return nullptr;
}

std::string names_of(std::span<const Kernels* const> sets) {
    std::string names;
    for (const Kernels* kernels : sets)
        names.append(names.empty() ? "" : ", ").append(kernels->name);
    return names;
}

} // namespace

const Kernels* test::kernels_chosen_for_run() {
    return chosen;
}

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const char* name = std::getenv("TARNWICK_TEST_KERNELS");
    if (name == nullptr || *name == '\0') return RUN_ALL_TESTS();
    if (named(tarnwick::detail::built_kernels(), name) == nullptr) {
        std::fprintf(stderr, "TARNWICK_TEST_KERNELS=%s: this build has the kernel sets %s\n", name,
                     names_of(tarnwick::detail::built_kernels()).c_str());
        return misused;
    }
    chosen = named(tarnwick::detail::available_kernels(), name);
    if (chosen == nullptr) {
        std::printf("kernel set %s: this CPU cannot run it, so no case runs\n", name);
        return skipped;
    }
    tarnwick::detail::use_kernels(*chosen);
    return RUN_ALL_TESTS();
}
