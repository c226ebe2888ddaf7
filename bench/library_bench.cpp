// The library's public encoder and decoder used from memory, beside the
// best kernel's whole-line loops over the same data, in one run: the
// library should reach the kernels' throughput. Also the repair lines of
// the same data at 5 %, made, and used to rebuild every 20th data line
// (5 % of them) lost. Prints the ratios at the end.
#include "codec/format.hpp"
#include "codec/kernels/kernels.hpp"
#include "codec/repair/repair_lines.hpp"
#include "codec/repair/repair_planner.hpp"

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

// The repair lines at 5 %, as `A REPAIR 5` writes them.
void repair_encode(benchmark::State& state) {
    for (auto _ : state) {
        auto writer = *tarnwick::detail::RepairWriter::create(5);
        for (std::size_t at = 0; at < bytes_total; at += block)
            writer.add({data().data() + at, std::min(block, bytes_total - at)});
        benchmark::DoNotOptimize(writer.finish());
    }
    count_bytes(state);
}

std::vector<tarnwick::detail::RepairRecord> repair_records() {
    const std::string text = *tarnwick::detail::repair_lines_for(data(), 5);
    std::vector<tarnwick::detail::RepairRecord> records;
    for (std::size_t at = 0; at < text.size(); at += tarnwick::detail::repair_line_stride)
        records.push_back(
            tarnwick::detail::parse_repair_line(
                std::string_view(text).substr(at, tarnwick::detail::repair_line_stride))
                .record);
    return records;
}

// 5 % of the data lines lost (their bytes zero, their checksums failed) and
// rebuilt from the repair lines; the copy of the file into place is timed
// too. The lines lost are every 20th row of each stripe, a run of one line
// per stripe (of the lines' one block), which is as much as 5 % repairs.
void repair_rebuild(benchmark::State& state) {
    const auto records = repair_records();
    const std::uint32_t stripes = tarnwick::detail::repair_block_shape(lines, 5).stripes;
    const auto lost = [&](std::size_t line) { return line / stripes % 20 == 19; };
    // The lines as the decoder tells them: runs of good lines between the
    // lost ones, and the last line apart when it is short.
    std::vector<tarnwick::ReceivedRun> received;
    for (std::size_t line = 0; line < lines; ++line) {
        const auto bytes =
            static_cast<std::uint32_t>(std::min<std::size_t>(45, bytes_total - line * 45));
        tarnwick::ReceivedRun* last = received.empty() ? nullptr : &received.back();
        if (last != nullptr && last->checksum_ok && !lost(line) && last->line_bytes == bytes)
            ++last->lines;
        else
            received.push_back(
                {.offset = line * 45, .lines = 1, .line_bytes = bytes, .checksum_ok = !lost(line)});
    }
    std::vector<std::uint8_t> file(bytes_total);
    for (auto _ : state) {
        file.assign(data().begin(), data().end());
        for (std::size_t line = 0; line < lines; ++line)
            if (lost(line))
                std::fill_n(file.begin() + static_cast<std::ptrdiff_t>(line * 45), 45, 0);
        tarnwick::MemoryRepairFile memory(file);
        const auto outcome = tarnwick::detail::repair_file(records, received, &memory);
        if (outcome.status != tarnwick::detail::RepairStatus::repaired) {
            state.SkipWithError("not repaired");
            break;
        }
    }
    count_bytes(state);
}

BENCHMARK(kernel_encode)->Name("kernel encode");
BENCHMARK(library_encode)->Name("library encode");
BENCHMARK(kernel_decode)->Name("kernel decode");
BENCHMARK(library_decode)->Name("library decode");
BENCHMARK(repair_encode)->Name("repair encode");
BENCHMARK(repair_rebuild)->Name("repair rebuild");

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
    std::printf("repair lines at 5 %% / library encode time: %.2f\n",
                t.at("repair encode") / t.at("library encode"));
    std::printf("rebuilding 5 %% of the lines lost / library decode time: %.2f\n",
                t.at("repair rebuild") / t.at("library decode"));
    benchmark::Shutdown();
}
