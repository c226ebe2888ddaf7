// Runs a fuzz target without libFuzzer, for builds that have none (GCC, a
// cross build run under an emulator): every file in the directories named
// on the command line, then `count` inputs made from them by a fixed-seed
// generator with a few random edits each (a byte changed, put in or taken
// out), as libFuzzer's mutations would. A failed check aborts, as under
// libFuzzer.
//
//   replay COUNT DIR...
#include "fuzz_support.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

using Input = std::vector<std::uint8_t>;

std::vector<Input> read_seeds(int count, char** dirs) {
    std::vector<Input> seeds;
    for (int i = 0; i < count; ++i) {
        for (const auto& entry : std::filesystem::directory_iterator(dirs[i])) {
            std::ifstream in(entry.path(), std::ios::binary);
            seeds.emplace_back(std::istreambuf_iterator<char>(in),
                               std::istreambuf_iterator<char>());
        }
    }
    return seeds;
}

Input mutate(Input input, tarnwick::fuzz::Rng& rng) {
    const std::size_t edits = 1 + rng.below(4);
    for (std::size_t k = 0; k < edits; ++k) {
        const auto value = static_cast<std::uint8_t>(rng.next());
        switch (input.empty() ? 1 : rng.below(3)) {
        case 0:
            input[rng.below(input.size())] = value;
            break;
        case 1:
            input.insert(input.begin() + static_cast<std::ptrdiff_t>(rng.below(input.size() + 1)),
                         value);
            break;
        default:
            input.erase(input.begin() + static_cast<std::ptrdiff_t>(rng.below(input.size())));
            break;
        }
    }
    return input;
}

void run(const Input& input) {
    LLVMFuzzerTestOneInput(input.data(), input.size());
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s COUNT DIR...\n", argv[0]);
        return 2;
    }
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
    const auto count = std::strtoull(argv[1], nullptr, 10);
    const std::vector<Input> seeds = read_seeds(argc - 2, argv + 2);
    if (seeds.empty()) {
        std::fprintf(stderr, "replay: no seed found\n");
        return 2;
    }
    for (const Input& seed : seeds)
        run(seed);
    tarnwick::fuzz::Rng rng(1);
    for (unsigned long long i = 0; i < count; ++i)
        run(mutate(seeds[rng.below(seeds.size())], rng));
    std::printf("replay: %zu seeds and %llu edited inputs, no failure\n", seeds.size(), count);
    return 0;
}
