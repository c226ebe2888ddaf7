// The main of the test programs that encode or decode through the library
// (kernel_main.cpp), which runs them with the kernel set a run names.
#pragma once

#include "codec/kernels/kernels.hpp"

namespace test {

// The kernel set that this run gives the library (TARNWICK_TEST_KERNELS),
// or null when the run names none and the library uses its own choice.
const tarnwick::detail::Kernels* kernels_chosen_for_run();

} // namespace test
