// Every line kernel this machine runs against the reference kernels (the
// plain character-at-a-time loops of the line rules), the portable kernels,
// the single-line encoder, the data-line decoder and text written by
// sharutils: random lines, long runs, every byte or character at every
// column, damaged lines, buffers that end exactly at an inaccessible page,
// and the limits len and max_lines. The three kinds of line that the
// encoding kernels write (uuencoded with checksums, classic, base64) share
// one table of tests.
#include "codec/data_line_decode.hpp"
#include "codec/data_line_encode.hpp"
#include "codec/format.hpp"
#include "codec/kernels/kernels.hpp"
#include "guarded_buffer.hpp"
#include "kernel_main.hpp"
#include "test_support.hpp"

#include <tarnwick/tarnwick.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace tarnwick {
namespace {

using namespace detail;

using Bytes = std::vector<std::uint8_t>;

using test::base64_chars;
using test::random_byte_vector;

// 45 random bytes whose sum modulo 64 is `target`.
Bytes line_with_sum(unsigned target, std::uint64_t seed) {
    Bytes line = random_byte_vector(bytes_per_line, seed);
    unsigned sum = 0;
    for (std::size_t i = 0; i + 1 < bytes_per_line; ++i)
        sum += line[i];
    line.back() = static_cast<std::uint8_t>((target - sum) & 63u);
    return line;
}

// The text of full lines, each made by the single-line encoder.
std::string encode_by_line_encoder(const Bytes& bytes) {
    std::string text;
    char line[full_line_stride + 8];
    for (std::size_t at = 0; at + bytes_per_line <= bytes.size(); at += bytes_per_line) {
        const std::size_t n = encode_line(bytes.data() + at, bytes_per_line, line);
        text.append(line, n);
    }
    return text;
}

// The line sum of columns 1..60 read by dec_value alone, without the
// data-line decoder's normalising of special characters.
unsigned raw_line_sum(const char* line) {
    unsigned sum = 0;
    for (std::size_t g = 0; g < 15; ++g) {
        const char* c = line + 1 + 4 * g;
        const unsigned d0 = dec_value(c[0]), d1 = dec_value(c[1]);
        const unsigned d2 = dec_value(c[2]), d3 = dec_value(c[3]);
        sum += ((d0 << 2u) | (d1 >> 4u)) + (((d1 << 4u) | (d2 >> 2u)) & 0xFFu) +
               (((d2 << 6u) | d3) & 0xFFu);
    }
    return sum & 63u;
}

// The two kinds of full line that the line decoders read: tarnwick's own,
// with the checksum column, and classic lines, without it.
struct LineKind {
    const char* name;
    std::size_t (*Kernels::*decode)(const char*, std::size_t, std::size_t, std::uint8_t*);
    std::size_t stride;
    bool checksum;
};

constexpr LineKind line_kinds[] = {
    {"Uu", &Kernels::uu_decode_lines, full_line_stride, true},
    {"Classic", &Kernels::classic_decode_lines, classic_line_stride, false},
};

// The full lines of `bytes` in lines of `kind`: the single-line encoder's,
// without the checksum column for classic lines.
std::string encode_as(const LineKind& kind, const Bytes& bytes) {
    const std::string text = encode_by_line_encoder(bytes);
    if (kind.checksum) return text;
    std::string classic;
    for (std::size_t at = 0; at < text.size(); at += full_line_stride)
        classic.append(text, at, 61).push_back('\n');
    return classic;
}

// Sets the checksum column, where the kind has one, to match columns 1..60.
void fix_checksum(const LineKind& kind, char* line) {
    if (kind.checksum) line[61] = enc_char(raw_line_sum(line));
}

struct Decoded {
    std::size_t lines = 0;
    Bytes bytes; // the bytes of the decoded lines only
};

// Decodes lines of `kind` with `in` ending at an inaccessible page after
// `len` characters and `out` holding exactly max_lines * 45 bytes before
// one.
Decoded decode_with(const Kernels& kernel, const LineKind& kind, std::string_view text,
                    std::size_t len, std::size_t max_lines) {
    GuardedBuffer in(len);
    std::copy_n(text.begin(), std::min(len, text.size()), in.chars());
    GuardedBuffer out(max_lines * bytes_per_line);
    Decoded result;
    result.lines = (kernel.*kind.decode)(in.chars(), len, max_lines, out.bytes());
    EXPECT_LE(result.lines, max_lines);
    EXPECT_LE(result.lines, len / kind.stride);
    result.bytes.assign(out.bytes(), out.bytes() + result.lines * bytes_per_line);
    return result;
}

Decoded decode_with(const Kernels& kernel, const LineKind& kind, std::string_view text) {
    return decode_with(kernel, kind, text, text.size(), text.size() / kind.stride + 1);
}

// Checks each full line of `text` with the data-line decoder: 45 bytes
// equal to `expected` at that line, and a matching checksum or none.
void expect_line_decoder_decodes(const LineKind& kind, std::string_view text,
                                 const Bytes& expected) {
    ASSERT_EQ(text.size() / kind.stride * bytes_per_line, expected.size());
    for (std::size_t line = 0; line * kind.stride < text.size(); ++line) {
        std::uint8_t out[data_line_bytes_max];
        const DataLine got = decode_data_line(text.substr(line * kind.stride, kind.stride), out);
        ASSERT_EQ(got.count, bytes_per_line) << "line " << line;
        EXPECT_EQ(got.has_checksum, kind.checksum) << "line " << line;
        if (kind.checksum) {
            EXPECT_EQ(got.sum, got.check) << "line " << line;
        }
        EXPECT_TRUE(
            std::equal(out, out + bytes_per_line,
                       expected.begin() + static_cast<std::ptrdiff_t>(line * bytes_per_line)))
            << "line " << line;
    }
}

std::string kernel_name(const testing::TestParamInfo<const Kernels*>& info) {
    return info.param->name;
}

// ---------------------------------------------------------------------------
// The list of kernels.

TEST(KernelList, PortableFirstBestLastNamesUnique) {
    const auto kernels = available_kernels();
    ASSERT_FALSE(kernels.empty());
    EXPECT_EQ(kernels.front(), &portable_kernels());
    if (const Kernels* chosen = test::kernels_chosen_for_run()) {
        // A run made to test one kernel set gives it to the library.
        EXPECT_EQ(&best_kernels(), chosen);
    } else {
#if defined(TARNWICK_KERNEL)
        // A build made to test one kernel set uses it.
        EXPECT_STREQ(best_kernels().name, TARNWICK_KERNEL);
        EXPECT_NE(std::find(kernels.begin(), kernels.end(), &best_kernels()), kernels.end());
#else
        EXPECT_EQ(kernels.back(), &best_kernels());
#endif
    }
    std::set<std::string> names;
    for (const Kernels* kernel : kernels)
        EXPECT_TRUE(names.insert(kernel->name).second) << kernel->name;
}

// The sets that ctest runs the suites with are the sets of the build, so
// that no set is left untested; those the CPU runs are among them, in the
// same order.
TEST(KernelList, BuiltSetsAreTheSetsTheSuitesRunWith) {
    std::string names;
    for (const Kernels* kernel : built_kernels())
        names.append(names.empty() ? "" : " ").append(kernel->name);
    EXPECT_EQ(names, TARNWICK_KERNEL_SETS);
    const auto built = built_kernels();
    auto next = built.begin();
    for (const Kernels* kernel : available_kernels()) {
        next = std::find(next, built.end(), kernel);
        ASSERT_NE(next, built.end()) << kernel->name;
    }
}

TEST(KernelList, HasEveryKernelThisCpuRuns) {
    std::set<std::string> names;
    for (const Kernels* kernel : available_kernels())
        names.insert(kernel->name);
#if defined(__x86_64__) && !defined(TARNWICK_NO_SIMD)
    EXPECT_EQ(names.count("avx2"), __builtin_cpu_supports("avx2") ? 1u : 0u);
    const bool vbmi = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                      __builtin_cpu_supports("avx512vbmi");
    EXPECT_EQ(names.count("avx512vbmi"), vbmi ? 1u : 0u);
    EXPECT_EQ(names.count("avx512gfni"), vbmi && __builtin_cpu_supports("gfni") ? 1u : 0u);
#elif defined(__aarch64__) && !defined(TARNWICK_NO_SIMD)
    EXPECT_EQ(names, (std::set<std::string>{"portable", "neon"}));
    EXPECT_STREQ(available_kernels().back()->name, "neon");
#else
    EXPECT_EQ(names, std::set<std::string>{"portable"});
#endif
}

// The reference is the yardstick only: never a kernel to choose.
TEST(KernelList, ReferenceIsNotAvailable) {
    for (const Kernels* kernel : available_kernels()) {
        EXPECT_NE(kernel, &reference_kernels());
        EXPECT_STRNE(kernel->name, reference_kernels().name);
    }
}

// ---------------------------------------------------------------------------
// The kernel set in use.

// The set in use, with its uuencoding kernels counting the lines they take.
const Kernels* counted_set = nullptr;
std::size_t encoded_lines = 0;
std::size_t decoded_lines = 0;

void counting_encode(const std::uint8_t* in, std::size_t lines, char* out) {
    encoded_lines += lines;
    counted_set->uu_encode_lines(in, lines, out);
}

std::size_t counting_decode(const char* in, std::size_t len, std::size_t max_lines,
                            std::uint8_t* out) {
    const std::size_t lines = counted_set->uu_decode_lines(in, len, max_lines, out);
    decoded_lines += lines;
    return lines;
}

// The library encodes and decodes with the set in use at the time, the one
// a test run gives it, so that a run with each set tests the library with
// each.
TEST(KernelChoice, LibraryEncodesAndDecodesWithTheSetInUse) {
    const Kernels& before = best_kernels();
    counted_set = &before;
    Kernels counting = before;
    counting.name = "counting";
    counting.uu_encode_lines = counting_encode;
    counting.uu_decode_lines = counting_decode;
    encoded_lines = decoded_lines = 0;
    use_kernels(counting);
    const Bytes bytes = random_byte_vector(20 * bytes_per_line, 7);
    const std::string text = tarnwick::encode("counted", 0644, bytes);
    const std::vector<DecodedSection> sections = tarnwick::decode(text);
    use_kernels(before);

    EXPECT_EQ(encoded_lines, 20u);
    EXPECT_GT(decoded_lines, 0u);
    ASSERT_EQ(sections.size(), 1u);
    EXPECT_EQ(sections[0].bytes, bytes);
    EXPECT_EQ(&best_kernels(), &before);
}

// The classic line kernel of the set in use, counting the lines it takes.
std::size_t classic_lines_decoded = 0;

std::size_t counting_classic_decode(const char* in, std::size_t len, std::size_t max_lines,
                                    std::uint8_t* out) {
    const std::size_t lines = counted_set->classic_decode_lines(in, len, max_lines, out);
    classic_lines_decoded += lines;
    return lines;
}

std::size_t takes_no_line(const char*, std::size_t, std::size_t, std::uint8_t*) {
    return 0;
}

// The sections of `text` as the library decodes them with `kernels`.
std::vector<DecodedSection> decode_using(const Kernels& kernels, std::string_view text) {
    const Kernels& before = best_kernels();
    use_kernels(kernels);
    std::vector<DecodedSection> sections = tarnwick::decode(text);
    use_kernels(before);
    return sections;
}

// Lines of 45 bytes of `form`, written by the reference kernel.
std::string lines_of(void (*Kernels::*encode)(const std::uint8_t*, std::size_t, char*),
                     std::size_t stride, const Bytes& bytes) {
    std::string text(bytes.size() / bytes_per_line * stride, '\0');
    (reference_kernels().*encode)(bytes.data(), bytes.size() / bytes_per_line, text.data());
    return text;
}

// Classic sections, and classic lines among other lines, decode to the same
// sections whether the classic line kernel takes its lines or the data-line
// decoder takes every line: the kernel takes only lines that the decoder
// reads the same, never one after a line with a checksum (where a line
// without one is a mismatch), and leaves CR LF and damaged lines alone.
TEST(KernelChoice, ClassicLinesDecodeAsByTheLineDecoderAlone) {
    const Bytes bytes = random_byte_vector(40 * bytes_per_line, 19);
    const std::string classic =
        lines_of(&Kernels::classic_encode_lines, classic_line_stride, bytes);
    const std::string own = lines_of(&Kernels::uu_encode_lines, full_line_stride, bytes);
    const auto section = [](std::string_view lines) {
        return "begin 644 f\n" + std::string(lines) + "`\nend\nsize 1800\n";
    };
    std::string spaces = classic;
    std::replace(spaces.begin(), spaces.end(), '`', ' ');
    std::string crlf;
    for (std::size_t at = 0; at < classic.size(); at += classic_line_stride)
        crlf += classic.substr(at, classic_line_stride - 1) + "\r\n";
    std::string damaged = classic;
    damaged[7 * classic_line_stride + 30] = '~';
    damaged[9 * classic_line_stride + 5] = '\x7F';
    damaged.erase(20 * classic_line_stride + 3, 1);
    const std::string half = classic.substr(0, 20 * classic_line_stride);
    const std::string cases[] = {
        section(classic),
        section(spaces),
        section(crlf),
        section(damaged),
        section(half + own.substr(20 * full_line_stride)),
        section(own.substr(0, 20 * full_line_stride) + classic.substr(20 * classic_line_stride)),
        section(classic) + section(classic),
        "begin 644 f\n" + half,
    };

    const Kernels& in_use = best_kernels();
    counted_set = &in_use;
    Kernels counting = in_use;
    counting.name = "counting";
    counting.classic_decode_lines = counting_classic_decode;
    Kernels line_decoder_alone = in_use;
    line_decoder_alone.name = "line decoder alone";
    line_decoder_alone.classic_decode_lines = takes_no_line;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        classic_lines_decoded = 0;
        const std::vector<DecodedSection> got = decode_using(counting, cases[i]);
        EXPECT_EQ(got, decode_using(line_decoder_alone, cases[i])) << "case " << i;
        if (i == 0) {
            // Every line, the first perhaps twice: the scanner reads it once
            // to see that a section starts.
            EXPECT_GE(classic_lines_decoded, 40u);
            EXPECT_LE(classic_lines_decoded, 41u);
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(got[0].bytes, bytes);
            EXPECT_TRUE(got[0].whole());
        }
        if (i == 2) {
            EXPECT_EQ(classic_lines_decoded, 0u) << "CR LF lines";
        }
    }
}

// ---------------------------------------------------------------------------
// Encoding: uuencoded lines with checksums, classic lines and base64 lines.

enum class Kind { uu, classic, base64 };

struct Form {
    const char* name;
    Kind kind;
    void (*Kernels::*encode)(const std::uint8_t*, std::size_t, char*);
    std::size_t stride;
};

constexpr Form forms[] = {
    {"Uu", Kind::uu, &Kernels::uu_encode_lines, full_line_stride},
    {"Classic", Kind::classic, &Kernels::classic_encode_lines, classic_line_stride},
    {"Base64", Kind::base64, &Kernels::base64_encode_lines, base64_line_stride},
};

// Encodes the whole lines of `bytes`, in and out ending at a guard page.
std::string encode_with(const Kernels& kernels, const Form& form, const Bytes& bytes) {
    const std::size_t lines = bytes.size() / bytes_per_line;
    GuardedBuffer in(lines * bytes_per_line);
    std::copy_n(bytes.begin(), in.size(), in.bytes());
    GuardedBuffer out(lines * form.stride);
    (kernels.*form.encode)(in.bytes(), lines, out.chars());
    return {out.chars(), out.size()};
}

// The bytes of one base64 line of 60 characters, decoded here one character
// at a time; empty if a character is outside the alphabet.
Bytes base64_line_bytes(std::string_view chars) {
    Bytes bytes;
    for (std::size_t at = 0; at + 4 <= chars.size(); at += 4) {
        unsigned bits = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const std::size_t value = base64_chars.find(chars[at + k]);
            if (value == std::string_view::npos) return {};
            bits = bits << 6u | static_cast<unsigned>(value);
        }
        for (std::size_t k = 0; k < 3; ++k)
            bytes.push_back(static_cast<std::uint8_t>(bits >> (16 - 8 * k)));
    }
    return bytes;
}

// Checks `text`, the encoding of `bytes` in lines of `form`, by rules
// written out apart from the kernels: uuencoded lines are what the
// single-line encoder writes; classic lines are those lines without the
// checksum column, and the data-line decoder reads them as lines without
// one; base64 lines are 60 characters of the alphabet and a line feed that
// decode to the line's bytes.
void expect_form_holds(const Form& form, std::string_view text, const Bytes& bytes) {
    const std::string uu = encode_by_line_encoder(bytes);
    const std::size_t lines = bytes.size() / bytes_per_line;
    ASSERT_EQ(text.size(), lines * form.stride);
    if (form.kind == Kind::uu) {
        EXPECT_EQ(text, uu);
        return;
    }
    for (std::size_t i = 0; i < lines; ++i) {
        const std::string_view line = text.substr(i * form.stride, form.stride);
        const Bytes want(bytes.begin() + static_cast<std::ptrdiff_t>(i * bytes_per_line),
                         bytes.begin() + static_cast<std::ptrdiff_t>((i + 1) * bytes_per_line));
        ASSERT_EQ(line.back(), '\n') << "line " << i;
        if (form.kind == Kind::classic) {
            std::string classic = uu.substr(i * full_line_stride, full_line_stride);
            classic.erase(61, 1);
            ASSERT_EQ(line, classic) << "line " << i;
            std::uint8_t out[data_line_bytes_max];
            const DataLine got = decode_data_line(line, out);
            ASSERT_EQ(got.count, bytes_per_line) << "line " << i;
            EXPECT_FALSE(got.has_checksum) << "line " << i;
            ASSERT_TRUE(std::equal(want.begin(), want.end(), out)) << "line " << i;
        } else {
            ASSERT_EQ(base64_line_bytes(line.substr(0, 60)), want) << "line " << i;
        }
    }
}

using FormParam = std::tuple<const Kernels*, Form>;

std::string form_name(const testing::TestParamInfo<FormParam>& info) {
    return std::string(std::get<0>(info.param)->name) + "_" + std::get<1>(info.param).name;
}

class KernelEncode : public testing::TestWithParam<FormParam> {};

TEST_P(KernelEncode, RandomRunsMatchReferencePortableAndForm) {
    const auto& [kernels, form] = GetParam();
    for (const std::size_t lines : {0u, 1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 16u, 63u, 1000u}) {
        const Bytes bytes = random_byte_vector(lines * bytes_per_line, 1000 + lines);
        const std::string text = encode_with(*kernels, form, bytes);
        EXPECT_EQ(text, encode_with(portable_kernels(), form, bytes)) << lines << " lines";
        EXPECT_EQ(text, encode_with(reference_kernels(), form, bytes)) << lines << " lines";
        expect_form_holds(form, text, bytes);
    }
}

// Lines whose groups give chosen 6-bit values, each line sum modulo 64, and
// the extremes of every byte.
TEST_P(KernelEncode, ChosenBytesMatchReferenceAndForm) {
    const auto& [kernels, form] = GetParam();
    std::vector<Bytes> inputs;
    inputs.push_back(Bytes(bytes_per_line, 0x00));
    inputs.push_back(Bytes(bytes_per_line, 0xFF));
    Bytes ramp(6 * bytes_per_line);
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    inputs.push_back(ramp);
    for (unsigned target = 0; target < 64; ++target)
        inputs.push_back(line_with_sum(target, target));
    for (const Bytes& bytes : inputs) {
        const std::string text = encode_with(*kernels, form, bytes);
        EXPECT_EQ(text, encode_with(reference_kernels(), form, bytes));
        expect_form_holds(form, text, bytes);
    }
}

// Each of the 45 bytes of a line takes every value, one line for each, in
// one run: every 6-bit value meets every character column of the line.
TEST_P(KernelEncode, EveryByteAtEveryColumnMatchesReference) {
    const auto& [kernels, form] = GetParam();
    const Bytes base = random_byte_vector(bytes_per_line, 3);
    Bytes bytes;
    for (std::size_t col = 0; col < bytes_per_line; ++col) {
        for (unsigned value = 0; value < 256; ++value) {
            Bytes line = base;
            line[col] = static_cast<std::uint8_t>(value);
            bytes.insert(bytes.end(), line.begin(), line.end());
        }
    }
    const std::string text = encode_with(*kernels, form, bytes);
    const std::string want = encode_with(reference_kernels(), form, bytes);
    for (std::size_t i = 0; i < bytes.size() / bytes_per_line; ++i)
        ASSERT_EQ(text.substr(i * form.stride, form.stride),
                  want.substr(i * form.stride, form.stride))
            << "byte " << i / 256 << " value " << i % 256;
    expect_form_holds(form, want, bytes);
}

// A whole run encoded at once equals the same lines encoded one call at a
// time: no state carries from one line to the next.
TEST_P(KernelEncode, LineAtATimeEqualsWholeRun) {
    const auto& [kernels, form] = GetParam();
    const std::size_t lines = 37;
    const Bytes bytes = random_byte_vector(lines * bytes_per_line, 77);
    std::string pieces;
    for (std::size_t i = 0; i < lines; ++i) {
        const Bytes one(bytes.begin() + static_cast<std::ptrdiff_t>(i * bytes_per_line),
                        bytes.begin() + static_cast<std::ptrdiff_t>((i + 1) * bytes_per_line));
        pieces += encode_with(*kernels, form, one);
    }
    EXPECT_EQ(encode_with(*kernels, form, bytes), pieces);
}

INSTANTIATE_TEST_SUITE_P(Kernels, KernelEncode,
                         testing::Combine(testing::ValuesIn(available_kernels()),
                                          testing::ValuesIn(forms)),
                         form_name);

class KernelEncodeKnown : public testing::TestWithParam<const Kernels*> {};

// Two lines of 90 bytes, (37 i + 11) mod 256, as sharutils `uuencode` and
// `uuencode -m` write them; the classic lines decode back.
TEST_P(KernelEncodeKnown, LinesAsSharutilsWritesThem) {
    Bytes bytes(2 * bytes_per_line);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(37 * i + 11);
    constexpr std::string_view sharutils =
        "M\"S!5>I_$Z0XS6'VBQ^P1-EN`I<KO%#E>@ZC-\\A<\\88:KT/4:/V2)KM/X'4)G\n"
        "MC+'6^R!%:H^TV?XC2&V2M]P!)DMPE;K?!\"E.<YB]X@<L47:;P.4*+U1YGL/H\n";
    EXPECT_EQ(encode_with(*GetParam(), forms[1], bytes), sharutils);
    const Decoded back = decode_with(*GetParam(), line_kinds[1], sharutils);
    EXPECT_EQ(back.lines, 2u);
    EXPECT_EQ(back.bytes, bytes);
    EXPECT_EQ(encode_with(*GetParam(), forms[2], bytes),
              "CzBVep/E6Q4zWH2ix+wRNluApcrvFDleg6jN8hc8YYar0PUaP2SJrtP4HUJn\n"
              "jLHW+yBFao+02f4jSG2St9wBJktwlbrfBClOc5i94gcsUXabwOUKL1R5nsPo\n");
}

INSTANTIATE_TEST_SUITE_P(Kernels, KernelEncodeKnown, testing::ValuesIn(available_kernels()),
                         kernel_name);

// ---------------------------------------------------------------------------
// Decoding standard lines, with and without the checksum column.

using DecodeParam = std::tuple<const Kernels*, LineKind>;

std::string decode_name(const testing::TestParamInfo<DecodeParam>& info) {
    return std::string(std::get<0>(info.param)->name) + "_" + std::get<1>(info.param).name;
}

class KernelDecode : public testing::TestWithParam<DecodeParam> {
  protected:
    const Kernels& kernel() const { return *std::get<0>(GetParam()); }
    const LineKind& kind() const { return std::get<1>(GetParam()); }
    Decoded decode(std::string_view text) const { return decode_with(kernel(), kind(), text); }
    Decoded decode(std::string_view text, std::size_t len, std::size_t max_lines) const {
        return decode_with(kernel(), kind(), text, len, max_lines);
    }
};

TEST_P(KernelDecode, RandomRunsRoundTripLikeLineDecoder) {
    for (const std::size_t lines : {1u, 2u, 3u, 4u, 5u, 8u, 9u, 17u, 64u, 4096u, 5000u}) {
        const Bytes bytes = random_byte_vector(lines * bytes_per_line, 2000 + lines);
        const std::string text = encode_as(kind(), bytes);
        const Decoded got = decode(text);
        EXPECT_EQ(got.lines, lines);
        EXPECT_EQ(got.bytes, bytes) << lines << " lines";
        if (lines <= 64) expect_line_decoder_decodes(kind(), text, bytes);
    }
}

// Every checksum value, and all-zero and all-one bytes.
TEST_P(KernelDecode, EveryChecksumValueRoundTrips) {
    Bytes bytes;
    for (unsigned target = 0; target < 64; ++target) {
        const Bytes line = line_with_sum(target, 300 + target);
        bytes.insert(bytes.end(), line.begin(), line.end());
    }
    bytes.insert(bytes.end(), bytes_per_line, 0x00);
    bytes.insert(bytes.end(), bytes_per_line, 0xFF);
    const std::string text = encode_as(kind(), bytes);
    const Decoded got = decode(text);
    EXPECT_EQ(got.lines, 66u);
    EXPECT_EQ(got.bytes, bytes);
    expect_line_decoder_decodes(kind(), text, bytes);
}

// The value 0 written in the groups as the grave accent (sharutils,
// tarnwick) or as a space (older encoders), or each at random: the same
// bytes, as the data-line decoder reads them. (A checksum column of 0 is
// the grave accent only, as ChecksumColumnTakesOnlyEncodedSum shows.)
TEST_P(KernelDecode, GraveAccentAndSpaceBothReadAsZero) {
    Bytes bytes(3 * bytes_per_line, 0x00);
    const Bytes sparse = random_byte_vector(8 * bytes_per_line, 41);
    for (std::size_t i = 0; i < sparse.size(); ++i)
        bytes.push_back(i % 3 == 0 ? sparse[i] : static_cast<std::uint8_t>(sparse[i] & 0x03));
    const std::string text = encode_as(kind(), bytes);
    ASSERT_NE(text.find('`'), std::string::npos);
    std::mt19937_64 rng(43);
    for (const int spaces : {0, 1, 2}) { // none, all, at random
        std::string written = text;
        for (std::size_t at = 0; at < written.size(); at += kind().stride)
            for (std::size_t col = 1; col <= 60; ++col)
                if (char& c = written[at + col];
                    c == '`' && (spaces == 1 || (spaces == 2 && rng() % 2 == 0)))
                    c = ' ';
        const Decoded got = decode(written);
        EXPECT_EQ(got.lines, bytes.size() / bytes_per_line) << "spaces " << spaces;
        EXPECT_EQ(got.bytes, bytes) << "spaces " << spaces;
        expect_line_decoder_decodes(kind(), written, bytes);
    }
}

// Each column of the line takes every byte value, the checksum (if any)
// made to fit columns 1..60 when the column is one of them. The kernel
// accepts exactly what the portable and the reference kernel accept, which
// is the standard line, and then decodes it as the data-line decoder does.
TEST_P(KernelDecode, EveryByteAtEveryColumnAsReference) {
    const Bytes bytes = random_byte_vector(bytes_per_line, 5);
    const std::string good = encode_as(kind(), bytes);
    const std::size_t end = kind().stride - 1;
    std::size_t accepted = 0;
    for (std::size_t col = 0; col < kind().stride; ++col) {
        for (unsigned value = 0; value < 256; ++value) {
            std::string line = good;
            line[col] = static_cast<char>(value);
            if (col >= 1 && col <= 60) fix_checksum(kind(), line.data());
            const Decoded got = decode(line);
            const Decoded portable = decode_with(portable_kernels(), kind(), line);
            ASSERT_EQ(got.lines, portable.lines) << "column " << col << " value " << value;
            ASSERT_EQ(got.bytes, portable.bytes) << "column " << col << " value " << value;
            const Decoded reference = decode_with(reference_kernels(), kind(), line);
            ASSERT_EQ(got.lines, reference.lines) << "column " << col << " value " << value;
            ASSERT_EQ(got.bytes, reference.bytes) << "column " << col << " value " << value;

            const bool standard = col == 0    ? line[col] == standard_length_char
                                  : col <= 60 ? is_standard_group_char(line[col])
                                  : col < end ? line[col] == good[col]
                                              : line[col] == '\n';
            ASSERT_EQ(got.lines, standard ? 1u : 0u) << "column " << col << " value " << value;
            if (got.lines == 1) {
                std::uint8_t ref[data_line_bytes_max];
                const DataLine line_ref = decode_data_line(line, ref);
                ASSERT_EQ(line_ref.count, bytes_per_line);
                ASSERT_EQ(line_ref.has_checksum, kind().checksum);
                if (kind().checksum) {
                    ASSERT_EQ(line_ref.sum, line_ref.check);
                }
                ASSERT_TRUE(std::equal(got.bytes.begin(), got.bytes.end(), ref))
                    << "column " << col << " value " << value;
                ++accepted;
            }
        }
    }
    EXPECT_EQ(accepted, 1 + 60 * (standard_group_highest - standard_group_lowest + 1u) +
                            (kind().checksum ? 1 : 0) + 1);
}

// A run cut at every length: only the lines that fit whole are decoded,
// and nothing past the length is read (the buffer ends at a guard page).
TEST_P(KernelDecode, EveryLengthDecodesWholeLinesOnly) {
    const std::size_t lines = 5;
    const Bytes bytes = random_byte_vector(lines * bytes_per_line, 9);
    const std::string text = encode_as(kind(), bytes);
    for (std::size_t len = 0; len <= text.size(); ++len) {
        const Decoded got = decode(text, len, lines);
        ASSERT_EQ(got.lines, len / kind().stride) << "len " << len;
        ASSERT_TRUE(std::equal(got.bytes.begin(), got.bytes.end(), bytes.begin())) << "len " << len;
    }
}

// At most max_lines lines, and nothing written past max_lines * 45 bytes
// (the output ends at a guard page).
TEST_P(KernelDecode, MaxLinesLimitsLinesAndOutput) {
    const std::size_t lines = 12;
    const Bytes bytes = random_byte_vector(lines * bytes_per_line, 11);
    const std::string text = encode_as(kind(), bytes);
    for (std::size_t max_lines = 0; max_lines <= lines + 2; ++max_lines) {
        const Decoded got = decode(text, text.size(), max_lines);
        ASSERT_EQ(got.lines, std::min(max_lines, lines)) << "max_lines " << max_lines;
        ASSERT_TRUE(std::equal(got.bytes.begin(), got.bytes.end(), bytes.begin()))
            << "max_lines " << max_lines;
    }
}

TEST_P(KernelDecode, EmptyInputDecodesNothing) {
    EXPECT_EQ(decode("", 0, 0).lines, 0u);
    EXPECT_EQ(decode("", 0, 10).lines, 0u);
}

// Lines ended by CR LF are not standard: the kernel leaves all of them to
// the data-line decoder.
TEST_P(KernelDecode, CrLfLinesAreLeftToLineDecoder) {
    const Bytes bytes = random_byte_vector(4 * bytes_per_line, 13);
    const std::string text = encode_as(kind(), bytes);
    std::string crlf;
    for (std::size_t at = 0; at < text.size(); at += kind().stride)
        crlf += text.substr(at, kind().stride - 1) + "\r\n";
    EXPECT_EQ(decode(crlf).lines, 0u);
    // A standard line before the first CR LF line is still taken.
    const std::string mixed = text.substr(0, kind().stride) + crlf;
    const Decoded got = decode(mixed);
    EXPECT_EQ(got.lines, 1u);
    EXPECT_TRUE(std::equal(got.bytes.begin(), got.bytes.end(), bytes.begin()));
}

// Each kind's lines are not the other's: a run of one stops at the first
// line of the other.
TEST_P(KernelDecode, LinesOfTheOtherKindStopTheRun) {
    const Bytes bytes = random_byte_vector(6 * bytes_per_line, 15);
    const LineKind& other = kind().checksum ? line_kinds[1] : line_kinds[0];
    const std::string text = encode_as(kind(), bytes);
    const std::string mixed = text.substr(0, 2 * kind().stride) + encode_as(other, bytes);
    EXPECT_EQ(decode(encode_as(other, bytes)).lines, 0u);
    const Decoded got = decode(mixed);
    EXPECT_EQ(got.lines, 2u);
    EXPECT_TRUE(std::equal(got.bytes.begin(), got.bytes.end(), bytes.begin()));
}

INSTANTIATE_TEST_SUITE_P(Kernels, KernelDecode,
                         testing::Combine(testing::ValuesIn(available_kernels()),
                                          testing::ValuesIn(line_kinds)),
                         decode_name);

class KernelChecksum : public testing::TestWithParam<const Kernels*> {};

// For lines of every sum modulo 64, the checksum column takes every byte
// value: only enc_char(sum) is standard, not the characters 64 apart from it
// that give the same value.
TEST_P(KernelChecksum, ChecksumColumnTakesOnlyEncodedSum) {
    const LineKind& uu = line_kinds[0];
    for (unsigned target = 0; target < 64; ++target) {
        const std::string good = encode_by_line_encoder(line_with_sum(target, 400 + target));
        ASSERT_EQ(good[61], enc_char(target));
        for (unsigned value = 0; value < 256; ++value) {
            std::string line = good;
            line[61] = static_cast<char>(value);
            const Decoded got = decode_with(*GetParam(), uu, line);
            ASSERT_EQ(got.lines, decode_with(portable_kernels(), uu, line).lines)
                << "sum " << target << " value " << value;
            ASSERT_EQ(got.lines, decode_with(reference_kernels(), uu, line).lines)
                << "sum " << target << " value " << value;
            ASSERT_EQ(got.lines, line[61] == good[61] ? 1u : 0u)
                << "sum " << target << " value " << value;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, KernelChecksum, testing::ValuesIn(available_kernels()),
                         kernel_name);

// ---------------------------------------------------------------------------
// Decoding runs with one damaged line.

struct Damage {
    const char* name;
    char byte;    // written at the column; unused when `replace` is false
    bool fix;     // recompute the checksum after damaging columns 1..60
    bool replace; // false: add 1 to the character instead of replacing it
};

constexpr Damage damages[] = {
    {"Tilde", '~', true, true},
    {"CarriageReturn", '\r', true, true},
    {"LineFeed", '\n', true, true},
    {"Nul", '\0', true, true},
    {"Del", '\x7F', true, true},
    {"High80", '\x80', true, true},
    {"HighA0", '\xA0', true, true},
    {"HighFF", '\xFF', true, true},
    {"Space", ' ', true, true},
    {"LengthL", 'L', true, true},
    {"NextCharacter", 0, false, false},     // usually a wrong checksum
    {"NextCharacterFixed", 0, true, false}, // a standard line unless at a column after the groups
};

using DamageParam = std::tuple<const Kernels*, LineKind, Damage>;

class KernelDamagedRun : public testing::TestWithParam<DamageParam> {};

// In a run of lines, one line has one column damaged; for each column and
// three places of the damaged line in the run, the kernel stops where the
// portable and the reference kernel stop and decodes the same bytes.
TEST_P(KernelDamagedRun, StopsWhereReferenceStops) {
    const auto& [kernel, kind, damage] = GetParam();
    const std::size_t lines = 9;
    const Bytes bytes = random_byte_vector(lines * bytes_per_line, 17);
    const std::string text = encode_as(kind, bytes);
    for (const std::size_t victim : {0u, 4u, 8u}) {
        for (std::size_t col = 0; col < kind.stride; ++col) {
            std::string damaged = text;
            char* line = damaged.data() + victim * kind.stride;
            line[col] = damage.replace ? damage.byte : static_cast<char>(line[col] + 1);
            if (damage.fix && col >= 1 && col <= 60) fix_checksum(kind, line);
            const Decoded got = decode_with(*kernel, kind, damaged);
            const Decoded portable = decode_with(portable_kernels(), kind, damaged);
            ASSERT_EQ(got.lines, portable.lines) << "line " << victim << " column " << col;
            ASSERT_EQ(got.bytes, portable.bytes) << "line " << victim << " column " << col;
            const Decoded reference = decode_with(reference_kernels(), kind, damaged);
            ASSERT_EQ(got.lines, reference.lines) << "line " << victim << " column " << col;
            ASSERT_EQ(got.bytes, reference.bytes) << "line " << victim << " column " << col;
            ASSERT_TRUE(got.lines == victim || got.lines == lines)
                << "line " << victim << " column " << col;
        }
    }
}

std::string damage_name(const testing::TestParamInfo<DamageParam>& info) {
    return std::string(std::get<0>(info.param)->name) + "_" + std::get<1>(info.param).name + "_" +
           std::get<2>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Kernels, KernelDamagedRun,
                         testing::Combine(testing::ValuesIn(available_kernels()),
                                          testing::ValuesIn(line_kinds),
                                          testing::ValuesIn(damages)),
                         damage_name);

// ---------------------------------------------------------------------------
// Random damage, differentially against the portable and the reference kernel.

// Runs of a few lines with a few bytes changed at random (to any value, to
// a neighbouring one, or to a character of the line alphabet), checksums
// fixed half of the time; len and max_lines drawn too.
void expect_random_damage_as(const Kernels& kernel, const LineKind& kind, const Kernels& other) {
    std::mt19937_64 rng(23);
    // A number below n, drawn as rng() % n (size_t is 32 bits on some targets).
    const auto below = [&rng](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    for (int trial = 0; trial < 20000; ++trial) {
        const std::size_t lines = 1 + below(6);
        const Bytes bytes = random_byte_vector(lines * bytes_per_line, rng());
        std::string text = encode_as(kind, bytes);
        const std::size_t changes = below(4);
        for (std::size_t k = 0; k < changes; ++k) {
            const std::size_t at = below(text.size());
            switch (rng() % 3) {
            case 0:
                text[at] = static_cast<char>(rng());
                break;
            case 1:
                text[at] = static_cast<char>(text[at] + (rng() % 2 == 0 ? 1 : -1));
                break;
            default:
                text[at] = static_cast<char>(0x20 + rng() % 0x60);
                break;
            }
            if (rng() % 2 == 0) fix_checksum(kind, text.data() + at / kind.stride * kind.stride);
        }
        const std::size_t len = below(4) == 0 ? below(text.size() + 1) : text.size();
        const std::size_t max_lines = below(4) == 0 ? below(lines + 2) : lines;
        const Decoded got = decode_with(kernel, kind, text, len, max_lines);
        const Decoded want = decode_with(other, kind, text, len, max_lines);
        ASSERT_EQ(got.lines, want.lines) << "trial " << trial;
        ASSERT_EQ(got.bytes, want.bytes) << "trial " << trial;
    }
}

// Runs of base64 lines of one length: base64_decode_lines against the same
// lines taken one at a time, each checked for its end and decoded here one
// character at a time.
Decoded base64_lines_one_at_a_time(std::string_view text, std::size_t len, std::size_t length,
                                   bool cr, std::size_t max_lines) {
    const std::size_t stride = length + (cr ? 2 : 1);
    Decoded result;
    for (std::size_t at = 0; result.lines < max_lines && at + stride <= len; at += stride) {
        const std::string_view line = text.substr(at, stride);
        if (line.back() != '\n' || (cr && line[length] != '\r')) break;
        const Bytes bytes = base64_line_bytes(line.substr(0, length));
        if (bytes.empty()) break;
        result.bytes.insert(result.bytes.end(), bytes.begin(), bytes.end());
        ++result.lines;
    }
    return result;
}

// The kernel with `in` ending at an inaccessible page after `len`
// characters and `out` holding exactly the bytes of max_lines lines.
Decoded base64_lines_with(const Kernels& kernel, std::string_view text, std::size_t len,
                          std::size_t length, bool cr, std::size_t max_lines) {
    GuardedBuffer in(len);
    std::copy_n(text.begin(), len, in.chars());
    const std::size_t line_bytes = length / 4 * 3;
    GuardedBuffer out(max_lines * line_bytes);
    Decoded result;
    result.lines = kernel.base64_decode_lines(in.chars(), len, length, cr, max_lines, out.bytes());
    EXPECT_LE(result.lines, max_lines);
    result.bytes.assign(out.bytes(), out.bytes() + std::min(result.lines, max_lines) * line_bytes);
    return result;
}

class KernelBase64Lines : public testing::TestWithParam<const Kernels*> {};

// Random runs of every length class, LF and CR LF, each perhaps damaged at
// one character (padding, a CR, a line feed, a blank, a NUL, a letter that
// fits), cut short, or limited to fewer lines.
TEST_P(KernelBase64Lines, RandomRunsAsLineByLine) {
    std::mt19937_64 rng(31);
    const auto below = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    constexpr std::string_view damage = "=\r\n \0A-*";
    for (int trial = 0; trial < 4000; ++trial) {
        const std::size_t length = 4 * (1 + below(30));
        const bool cr = below(2) == 0;
        const std::size_t lines = below(12);
        std::string text;
        for (std::size_t i = 0; i < lines; ++i) {
            for (std::size_t k = 0; k < length; ++k)
                text += base64_chars[below(64)];
            text += cr ? "\r\n" : "\n";
        }
        if (!text.empty() && below(2) == 0) text[below(text.size())] = damage[below(damage.size())];
        const std::size_t len = below(3) == 0 ? below(text.size() + 1) : text.size();
        const std::size_t max_lines = below(4) == 0 ? below(lines + 2) : lines + 1;
        const Decoded got = base64_lines_with(*GetParam(), text, len, length, cr, max_lines);
        const Decoded want = base64_lines_one_at_a_time(text, len, length, cr, max_lines);
        ASSERT_EQ(got.lines, want.lines) << "trial " << trial;
        ASSERT_EQ(got.bytes, want.bytes) << "trial " << trial;
    }
}

// A CR LF line where LF lines are asked for, and the other way round,
// ends the run; so does a line of another length.
TEST_P(KernelBase64Lines, OtherEndsAndLengthsStopTheRun) {
    const std::string line = std::string(base64_chars.substr(0, 60));
    const std::string lf = line + "\n", crlf = line + "\r\n";
    const auto lines = [&](const std::string& text, bool cr) {
        return base64_lines_with(*GetParam(), text, text.size(), 60, cr, 4).lines;
    };
    EXPECT_EQ(lines(lf + lf + crlf + lf, false), 2u);
    EXPECT_EQ(lines(crlf + crlf + lf + crlf, true), 2u);
    EXPECT_EQ(lines(lf + line.substr(4) + "\n" + lf, false), 1u);
    EXPECT_EQ(lines(lf + lf + lf + lf, false), 4u);
}

INSTANTIATE_TEST_SUITE_P(Kernels, KernelBase64Lines, testing::ValuesIn(available_kernels()),
                         kernel_name);
INSTANTIATE_TEST_SUITE_P(Reference, KernelBase64Lines, testing::Values(&reference_kernels()),
                         kernel_name);

class KernelFuzz : public testing::TestWithParam<DecodeParam> {};

TEST_P(KernelFuzz, RandomDamageAsPortable) {
    expect_random_damage_as(*std::get<0>(GetParam()), std::get<1>(GetParam()), portable_kernels());
}

TEST_P(KernelFuzz, RandomDamageAsReference) {
    expect_random_damage_as(*std::get<0>(GetParam()), std::get<1>(GetParam()), reference_kernels());
}

INSTANTIATE_TEST_SUITE_P(Kernels, KernelFuzz,
                         testing::Combine(testing::ValuesIn(available_kernels()),
                                          testing::ValuesIn(line_kinds)),
                         decode_name);

} // namespace
} // namespace tarnwick
