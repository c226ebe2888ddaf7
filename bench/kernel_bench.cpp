// Each kernel's encoding and decoding against memcpy over the same number of
// bytes and against the portable kernel, in one run: at the block size the
// program uses (fits the caches) and at a size far beyond the caches. The
// encoding kernels of the three kinds of line (uuencoded, classic, base64),
// the line decoders of the first two, the base64 group decoder over the
// characters of 76-character lines, and the base64 line decoder over those
// lines with their line feeds; the CRC-32 over one repair line's checked
// bytes (43), one group of data lines (720) and the two sizes of data.
// Prints the ratios at the end. And the GF(2^8) multiply-add of the repair
// lines: one run of the whole length, and 45-byte rows each into 13 parity
// rows, as repair lines at 5 % are made (counted by the bytes of the
// source).
#include "codec/base64_line.hpp"
#include "codec/format.hpp"
#include "codec/kernels/kernels.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using tarnwick::detail::bytes_per_line;
using tarnwick::detail::full_line_stride;
using tarnwick::detail::Kernels;

// An encoding kernel and the length of the lines it writes.
struct Encoding {
    const char* name;
    void (*Kernels::*encode)(const std::uint8_t*, std::size_t, char*);
    std::size_t stride;
};

constexpr Encoding encodings[] = {
    {"encode", &Kernels::uu_encode_lines, full_line_stride},
    {"classic_encode", &Kernels::classic_encode_lines, tarnwick::detail::classic_line_stride},
    {"base64_encode", &Kernels::base64_encode_lines, tarnwick::detail::base64_line_stride},
};

// A line decoding kernel, the encoder of its lines, and their length.
struct Decoding {
    const char* name;
    std::size_t (*Kernels::*decode)(const char*, std::size_t, std::size_t, std::uint8_t*);
    void (*Kernels::*encode)(const std::uint8_t*, std::size_t, char*);
    std::size_t stride;
};

constexpr Decoding decodings[] = {
    {"decode", &Kernels::uu_decode_lines, &Kernels::uu_encode_lines, full_line_stride},
    {"classic_decode", &Kernels::classic_decode_lines, &Kernels::classic_encode_lines,
     tarnwick::detail::classic_line_stride},
};

constexpr std::size_t line_counts[] = {4096, std::size_t{1} << 20};

// The line length of coreutils base64 and BSD b64encode.
constexpr std::size_t base64_line_chars = 76;

std::vector<std::uint8_t> random_bytes(std::size_t n) {
    std::mt19937_64 rng(42);
    std::vector<std::uint8_t> bytes(n);
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(rng());
    return bytes;
}

void set_bytes(benchmark::State& state, std::size_t bytes) {
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}

void bench_memcpy(benchmark::State& state, std::size_t bytes) {
    std::vector<char> from(bytes, 'x'), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    set_bytes(state, bytes);
}

void bench_encode(benchmark::State& state, const Kernels* kernels, const Encoding* encoding,
                  std::size_t lines) {
    const auto in = random_bytes(lines * bytes_per_line);
    std::vector<char> out(lines * encoding->stride);
    for (auto _ : state) {
        (kernels->*encoding->encode)(in.data(), lines, out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    set_bytes(state, in.size());
}

void bench_decode(benchmark::State& state, const Kernels* kernel, const Decoding* decoding,
                  std::size_t lines) {
    const auto bytes = random_bytes(lines * bytes_per_line);
    std::vector<char> text(lines * decoding->stride);
    (tarnwick::detail::reference_kernels().*decoding->encode)(bytes.data(), lines, text.data());
    std::vector<std::uint8_t> out(bytes.size());
    for (auto _ : state) {
        const std::size_t done =
            (kernel->*decoding->decode)(text.data(), text.size(), lines, out.data());
        if (done != lines) {
            state.SkipWithError("decoding stopped early");
            break;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    set_bytes(state, text.size());
}

// Random characters of the base64 alphabet, a line feed after every
// `line` of them when `line` is not 0.
std::string base64_text(std::size_t chars, std::size_t line) {
    std::string alphabet;
    for (unsigned c = 0; c < 128; ++c)
        if (tarnwick::detail::base64_value(static_cast<char>(c)) !=
            tarnwick::detail::base64_not_data)
            alphabet += static_cast<char>(c);
    std::mt19937_64 rng(42);
    std::string text;
    for (std::size_t i = 0; i < chars; ++i) {
        text += alphabet[rng() % alphabet.size()];
        if (line != 0 && (i + 1) % line == 0) text += '\n';
    }
    return text;
}

void bench_base64_groups(benchmark::State& state, const Kernels* kernel, std::size_t lines) {
    const std::string text = base64_text(lines * base64_line_chars, 0);
    std::vector<std::uint8_t> out(text.size() / 4 * 3);
    for (auto _ : state) {
        const std::size_t done = kernel->base64_decode_groups(text.data(), text.size(), out.data());
        if (done != text.size() / 4) {
            state.SkipWithError("decoding stopped early");
            break;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    set_bytes(state, text.size());
}

// A whole section's lines through one decoder, as the section decoder
// gives them: each line without its line feed.
void bench_base64_lines(benchmark::State& state, const Kernels* kernel, std::size_t lines) {
    const std::string text = base64_text(lines * base64_line_chars, base64_line_chars);
    std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
    for (auto _ : state) {
        tarnwick::detail::Base64Decoder decoder(*kernel);
        std::size_t count = 0;
        for (std::size_t at = 0; at < text.size(); at += base64_line_chars + 1) {
            const auto line =
                decoder.decode_line({text.data() + at, base64_line_chars}, out.data() + count);
            count += line.count;
        }
        if (count != lines * base64_line_chars / 4 * 3) {
            state.SkipWithError("decoding stopped early");
            break;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    set_bytes(state, text.size());
}

void bench_crc32(benchmark::State& state, const Kernels* kernel, std::size_t bytes) {
    const auto in = random_bytes(bytes);
    std::uint32_t crc = 0;
    for (auto _ : state) {
        crc = kernel->crc32(in.data(), in.size(), crc);
        benchmark::DoNotOptimize(crc);
    }
    set_bytes(state, in.size());
}

// The repair lines' sizes: a line's kind letter and 42 frame bytes, a group
// of 16 data lines.
constexpr std::size_t crc32_small_sizes[] = {43, 720};

// The console table, then each kernel's throughput as a fraction of
// memcpy's over its input size, and as a multiple of the portable kernel's
// of its kind (line or base64) on the same run.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // With repetitions, the median stands for the benchmark.
        for (const Run& run : runs) {
            const auto rate = run.counters.find("bytes_per_second");
            if (run.error_occurred || rate == run.counters.end()) continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Aggregate && !median) continue;
            const std::string name = run.run_name.str();
            if (median || medians_.count(name) == 0) rates_[name] = rate->second.value;
            if (median) medians_.insert(name);
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-34s %12s %12s %8s %10s\n", "kernel run", "GB/s", "memcpy GB/s", "ratio",
                    "x portable");
        for (const auto& [name, rate] : rates_) {
            if (name.rfind("memcpy/", 0) == 0) continue;
            // name is what/kernel/bytes; both kinds call their plain C++ kernel "portable".
            const std::size_t first = name.find('/'), last = name.rfind('/');
            const auto copy = rates_.find("memcpy/" + name.substr(last + 1));
            const auto portable =
                rates_.find(name.substr(0, first) + "/portable" + name.substr(last));
            if (copy == rates_.end() || portable == rates_.end()) continue;
            std::printf("%-34s %12.2f %12.2f %8.2f %10.2f%s\n", name.c_str(), rate / 1e9,
                        copy->second / 1e9, rate / copy->second, rate / portable->second,
                        rate >= copy->second / 2 ? "" : "  (below half)");
        }
    }

  private:
    std::map<std::string, double> rates_;
    std::set<std::string> medians_;
};

} // namespace

// dst ^= 0x8E * src over the whole run.
void bench_gf_mul_add(benchmark::State& state, const Kernels* kernel, std::size_t lines) {
    const std::vector<std::uint8_t> src = random_bytes(lines * bytes_per_line);
    std::vector<std::uint8_t> dst(src.size());
    std::uint8_t* const row = dst.data();
    const std::uint8_t c = 0x8E;
    for (auto _ : state) {
        kernel->gf_mul_add(src.data(), src.size(), &row, &c, 1);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    set_bytes(state, src.size());
}

// Each 45-byte row into 13 parity rows, the rows of consecutive stripes
// side by side, as the repair lines' writer lays out a block's parity.
void bench_gf_mul_add_rows(benchmark::State& state, const Kernels* kernel, std::size_t lines) {
    constexpr std::size_t rows = 13, stripe_rows = 243;
    const std::size_t stripes = (lines + stripe_rows - 1) / stripe_rows;
    const std::vector<std::uint8_t> src = random_bytes(lines * bytes_per_line);
    std::vector<std::uint8_t> parity(rows * stripes * bytes_per_line);
    std::uint8_t c[rows];
    for (std::size_t r = 0; r < rows; ++r)
        c[r] = static_cast<std::uint8_t>(0x1D + 17 * r);
    for (auto _ : state) {
        for (std::size_t i = 0; i < lines; ++i) {
            std::uint8_t* dst[rows];
            for (std::size_t r = 0; r < rows; ++r)
                dst[r] = &parity[(r * stripes + i % stripes) * bytes_per_line];
            kernel->gf_mul_add(&src[i * bytes_per_line], bytes_per_line, dst, c, rows);
        }
        benchmark::DoNotOptimize(parity.data());
        benchmark::ClobberMemory();
    }
    set_bytes(state, src.size());
}

// Each run of a block's 270 stripes (a row number of a block of 65,536
// lines at 5 %) into its 13 parity rows in one call, as the writer and the
// pieces code whole lines.
void bench_gf_mul_add_runs(benchmark::State& state, const Kernels* kernel, std::size_t lines) {
    constexpr std::size_t rows = 13, stripes = 270, run = stripes * bytes_per_line;
    const std::vector<std::uint8_t> src = random_bytes(lines * bytes_per_line);
    std::vector<std::uint8_t> parity(rows * run);
    std::uint8_t* dst[rows];
    std::uint8_t c[rows];
    for (std::size_t r = 0; r < rows; ++r) {
        dst[r] = &parity[r * run];
        c[r] = static_cast<std::uint8_t>(0x1D + 17 * r);
    }
    for (auto _ : state) {
        for (std::size_t at = 0; at + run <= src.size(); at += run)
            kernel->gf_mul_add(&src[at], run, dst, c, rows);
        benchmark::DoNotOptimize(parity.data());
        benchmark::ClobberMemory();
    }
    set_bytes(state, src.size() / run * run);
}

int main(int argc, char** argv) {
    for (const std::size_t bytes : crc32_small_sizes) {
        benchmark::RegisterBenchmark(("memcpy/" + std::to_string(bytes)).c_str(), bench_memcpy,
                                     bytes);
        for (const Kernels* kernel : tarnwick::detail::available_kernels())
            benchmark::RegisterBenchmark(
                ("crc32/" + std::string(kernel->name) + "/" + std::to_string(bytes)).c_str(),
                bench_crc32, kernel, bytes);
    }
    for (const std::size_t lines : line_counts) {
        for (const std::size_t bytes : {lines * bytes_per_line, lines * full_line_stride,
                                        lines * tarnwick::detail::classic_line_stride,
                                        lines * base64_line_chars, lines * (base64_line_chars + 1)})
            benchmark::RegisterBenchmark(("memcpy/" + std::to_string(bytes)).c_str(), bench_memcpy,
                                         bytes);
        for (const Kernels* kernel : tarnwick::detail::available_kernels()) {
            const std::string name = kernel->name;
            for (const Encoding& encoding : encodings)
                benchmark::RegisterBenchmark((std::string(encoding.name) + "/" + name + "/" +
                                              std::to_string(lines * bytes_per_line))
                                                 .c_str(),
                                             bench_encode, kernel, &encoding, lines);
            for (const Decoding& decoding : decodings)
                benchmark::RegisterBenchmark((std::string(decoding.name) + "/" + name + "/" +
                                              std::to_string(lines * decoding.stride))
                                                 .c_str(),
                                             bench_decode, kernel, &decoding, lines);
            benchmark::RegisterBenchmark(
                ("base64_groups/" + name + "/" + std::to_string(lines * base64_line_chars)).c_str(),
                bench_base64_groups, kernel, lines);
            benchmark::RegisterBenchmark(
                ("base64_lines/" + name + "/" + std::to_string(lines * (base64_line_chars + 1)))
                    .c_str(),
                bench_base64_lines, kernel, lines);
            const std::string bytes = std::to_string(lines * bytes_per_line);
            benchmark::RegisterBenchmark(("gf_mul_add/" + name + "/" + bytes).c_str(),
                                         bench_gf_mul_add, kernel, lines);
            benchmark::RegisterBenchmark(("gf_mul_add_13_rows/" + name + "/" + bytes).c_str(),
                                         bench_gf_mul_add_rows, kernel, lines);
            benchmark::RegisterBenchmark(("gf_mul_add_13_rows_runs/" + name + "/" + bytes).c_str(),
                                         bench_gf_mul_add_runs, kernel, lines);
            benchmark::RegisterBenchmark(
                ("crc32/" + name + "/" + std::to_string(lines * bytes_per_line)).c_str(),
                bench_crc32, kernel, lines * bytes_per_line);
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
