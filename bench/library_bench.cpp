// The library's public encoder and decoder used from memory, beside the
// best kernel's whole-line loops over the same data, in one run: the
// library should reach the kernels' throughput. Prints the ratios at the end.
#include "codec/format.hpp"
#include "codec/kernels/kernels.hpp"

#include <tarnwick/tarnwick.hpp>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::size_t lines = 1 << 16; // about 3 MiB of bytes, 4 MiB of text
constexpr std::size_t bytes_total = lines * tarnwick::detail::bytes_per_line;
// The block size the command reads in.
constexpr std::size_t block = 2048 * tarnwick::detail::bytes_per_line;

std::map<std::string, double> seconds_per_iteration;

const std::vector<std::uint8_t>& data() {
    static const auto bytes = [] {
        std::mt19937_64 rng(5);
        std::vector<std::uint8_t> b(bytes_total);
        for (auto& x : b)
            x = static_cast<std::uint8_t>(rng() & 0xFFu);
        return b;
    }();
    return bytes;
}

const std::string& text() {
    static const std::string t = tarnwick::encode("data.bin", 0644, data());
    return t;
}

void count_bytes(benchmark::State& state) {
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes_total));
}

void kernel_encode(benchmark::State& state) {
    std::vector<char> out(lines * tarnwick::detail::full_line_stride);
    for (auto _ : state) {
        tarnwick::detail::best_kernels().uu_encode_lines(data().data(), lines, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    count_bytes(state);
}

void library_encode(benchmark::State& state) {
    const std::size_t end_room = tarnwick::Encoder::create("data.bin", 0644)->finish_max();
    std::vector<char> out(tarnwick::Encoder::max_text(block) + end_room);
    for (auto _ : state) {
        auto encoder = *tarnwick::Encoder::create("data.bin", 0644);
        for (std::size_t at = 0; at < bytes_total; at += block)
            encoder.feed({data().data() + at, std::min(block, bytes_total - at)}, out);
        benchmark::DoNotOptimize(encoder.finish(out));
    }
    count_bytes(state);
}

void kernel_decode(benchmark::State& state) {
    std::vector<std::uint8_t> out(bytes_total);
    const char* lines_start = text().data() + text().find('\n', 1) + 1;
    for (auto _ : state) {
        const std::size_t done = tarnwick::detail::best_kernels().uu_decode_lines(
            lines_start, lines * tarnwick::detail::full_line_stride, lines, out.data());
        benchmark::DoNotOptimize(done);
    }
    count_bytes(state);
}

void library_decode(benchmark::State& state) {
    std::vector<std::uint8_t> buffer(256 * 1024);
    for (auto _ : state) {
        tarnwick::Decoder decoder(text());
        while (decoder.next(buffer).kind != tarnwick::Event::Kind::finished) {
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    count_bytes(state);
}

BENCHMARK(kernel_encode)->Name("kernel encode");
BENCHMARK(library_encode)->Name("library encode");
BENCHMARK(kernel_decode)->Name("kernel decode");
BENCHMARK(library_decode)->Name("library decode");

// Keeps each run's real time, to print the library against the kernel.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median")
                seconds_per_iteration[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto& t = seconds_per_iteration;
    std::printf("\nlibrary / kernel time, kernel %s: encode %.2f, decode %.2f\n",
                tarnwick::detail::best_kernels().name,
                t.at("library encode") / t.at("kernel encode"),
                t.at("library decode") / t.at("kernel decode"));
    benchmark::Shutdown();
}
