// How often repair fails, and how fast it runs, on files in memory: the
// lines lost from a text are left out of what the decoder would have
// written, and repair_section() places and rebuilds them, as the command
// does. Prints the failure rates of random trials and the speed beside a
// CRC-32 pass over the same bytes, measured in the same run.
//
//   repair_bench [trials [rows]]   # trials: default 20; rows: scattered,
//                                  # contiguous or speed, default all three
#include "codec/repair/crc32.hpp"
#include "codec/repair/repair_format.hpp"
#include "codec/repair/repair_lines.hpp"

#include <tarnwick/repair.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using tarnwick::repair_line_bytes;

struct Sample {
    Bytes original;
    std::string repair_lines;
};

// The blocks of the repair lines: as a writer that does not know the
// size in advance makes them, or one block for the whole file.
constexpr std::uint32_t streamed_blocks = tarnwick::detail::repair_default_block_lines;
constexpr std::uint32_t one_block = tarnwick::detail::repair_block_lines_max;

Sample sample(std::size_t size, std::uint64_t seed, std::uint32_t block_lines = streamed_blocks) {
    Sample s;
    std::mt19937_64 random(seed);
    s.original.resize(size);
    for (auto& b : s.original)
        b = static_cast<std::uint8_t>(random());
    s.repair_lines = *tarnwick::detail::repair_lines_for(s.original, 5, block_lines);
    return s;
}

// The file as decoded with the lines flagged in `lost` left out, and the
// decoder's events for it; then repaired. True when it came back exact.
struct Trial {
    bool exact = false;
    double seconds = 0;
};
Trial repair_without(const Sample& s, const std::vector<bool>& lost) {
    Bytes written;
    written.reserve(s.original.size());
    tarnwick::ReceivedLines received;
    const std::size_t lines = lost.size();
    auto give = [&](std::size_t from, std::size_t to) { // lines [from, to)
        if (from == to) return;
        const std::size_t begin = from * repair_line_bytes;
        const std::size_t end = std::min(to * repair_line_bytes, s.original.size());
        tarnwick::Event event{tarnwick::Event::Kind::data};
        event.offset = static_cast<std::int64_t>(written.size());
        event.bytes = end - begin;
        written.insert(written.end(), s.original.begin() + static_cast<std::ptrdiff_t>(begin),
                       s.original.begin() + static_cast<std::ptrdiff_t>(end));
        received.take(event);
    };
    std::size_t run = 0;
    for (std::size_t i = 0; i < lines; ++i) {
        const bool short_last = i + 1 == lines && s.original.size() % repair_line_bytes != 0;
        if (lost[i] || short_last) {
            give(run, i);
            run = lost[i] ? i + 1 : i;
        }
    }
    give(run, lines);
    tarnwick::MemoryRepairFile file(written);
    const auto start = std::chrono::steady_clock::now();
    const tarnwick::RepairResult r = tarnwick::repair_section(s.repair_lines, received, &file);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    const bool reported = r.status == tarnwick::RepairResult::Status::repaired ||
                          r.status == tarnwick::RepairResult::Status::whole;
    if (reported && written != s.original) {
        std::printf("reported whole but differs: a fault\n");
        std::exit(1);
    }
    return {reported, took.count()};
}

std::size_t lines_of(const Sample& s) {
    return (s.original.size() + repair_line_bytes - 1) / repair_line_bytes;
}

const char* blocks_name(std::uint32_t block_lines) {
    return block_lines == one_block ? "one block" : "blocks of 65536 lines";
}

void scattered(std::size_t size, double rate, int trials, std::uint32_t block_lines) {
    const Sample s = sample(size, 1, block_lines);
    std::mt19937_64 random(2);
    int failed = 0;
    for (int t = 0; t < trials; ++t) {
        std::vector<bool> lost(lines_of(s));
        std::bernoulli_distribution hit(rate);
        for (std::size_t i = 0; i + 1 < lost.size(); ++i)
            lost[i] = hit(random);
        failed += !repair_without(s, lost).exact;
    }
    std::printf("scattered %.2f %% lost, %zu bytes, %s: %d of %d trials failed\n", rate * 100, size,
                blocks_name(block_lines), failed, trials);
}

void contiguous(std::size_t size, double share, int trials, std::uint32_t block_lines) {
    const Sample s = sample(size, 3, block_lines);
    std::mt19937_64 random(4);
    const std::size_t n = lines_of(s);
    const auto run = static_cast<std::size_t>(static_cast<double>(n) * share);
    int failed = 0;
    for (int t = 0; t < trials; ++t) {
        std::vector<bool> lost(n);
        const std::size_t from = random() % (n - 1 - run);
        std::fill(lost.begin() + static_cast<std::ptrdiff_t>(from),
                  lost.begin() + static_cast<std::ptrdiff_t>(from + run), true);
        failed += !repair_without(s, lost).exact;
    }
    std::printf("one run of %.1f %% (%zu lines) lost, %zu bytes, %s: %d of %d trials failed\n",
                share * 100, run, size, blocks_name(block_lines), failed, trials);
}

// 5 % of the lines lost, as a run in each block, beside a CRC-32 pass.
void speed(std::size_t size) {
    const Sample s = sample(size, 5);
    const std::size_t n = lines_of(s);
    const std::size_t block = tarnwick::detail::repair_default_block_lines;
    std::vector<bool> lost(n);
    for (std::size_t first = 0; first < n; first += block) {
        const std::size_t lines = std::min(block, n - first);
        const std::size_t run = lines / 20;
        std::fill_n(lost.begin() + static_cast<std::ptrdiff_t>(first + (lines - run) / 2), run,
                    true);
    }
    lost.back() = false;
    const Trial t = repair_without(s, lost);
    const Trial whole = repair_without(s, std::vector<bool>(n));
    const auto start = std::chrono::steady_clock::now();
    volatile std::uint32_t crc = tarnwick::detail::crc32(s.original);
    const std::chrono::duration<double> crc_took = std::chrono::steady_clock::now() - start;
    (void)crc;
    // The text: 62 characters and a line feed for each data line, 62 for
    // each repair line, and the begin, end and size lines.
    const double text =
        static_cast<double>(n) * 63 + static_cast<double>(s.repair_lines.size()) + 40;
    std::printf("5 %% lost, %zu bytes (%.0f of text): %s in %.3f s, %.3f GB/s of text; "
                "a CRC-32 pass over the bytes %.3f s: repair takes %.1f times as long\n",
                size, text, t.exact ? "repaired" : "NOT repaired", t.seconds,
                text / t.seconds / 1e9, crc_took.count(), t.seconds / crc_took.count());
    std::printf("nothing lost: checked in %.3f s, %.3f GB/s of text, %.1f times a CRC-32 pass\n",
                whole.seconds, text / whole.seconds / 1e9, whole.seconds / crc_took.count());
}

} // namespace

int main(int argc, char** argv) {
    const int trials = argc > 1 ? std::atoi(argv[1]) : 20;
    const std::string rows = argc > 2 ? argv[2] : "";
    const auto run = [&](const char* name) { return rows.empty() || rows == name; };
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // each result as it comes
    for (const std::uint32_t block_lines : {streamed_blocks, one_block}) {
        if (run("scattered"))
            for (const double rate : {0.005, 0.002, 0.001})
                scattered(100'000'000, rate, trials, block_lines);
        if (run("contiguous"))
            for (const std::size_t size :
                 std::vector<std::size_t>{100'000, 200'000, 1'000'000, 2'900'000, 3'400'000,
                                          3'600'000, 10'000'000, 100'000'000})
                contiguous(size, 0.045, trials, block_lines);
    }
    if (run("speed")) speed(100'000'000);
}
