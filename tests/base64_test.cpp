// The base64 group-decoding kernels against the reference and portable
// kernels and a plain character-at-a-time loop of the alphabet, in buffers
// that end at an inaccessible page; and the line decoder through every kernel: a table of
// cases with their exact bytes, errors at every column of long lines, the
// text of other base64 writers, and random round trips.
#include "codec/base64_line.hpp"
#include "codec/kernels/kernels.hpp"
#include "guarded_buffer.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace tarnwick {
namespace {

using namespace detail;

using namespace std::string_literals;
using namespace std::string_view_literals;
using Bytes = std::vector<std::uint8_t>;

using test::base64_chars;
using test::random_byte_vector;

bool in_alphabet(char c) {
    return base64_chars.find(c) != std::string_view::npos;
}

// `n` random characters of the alphabet.
std::string random_text(std::size_t n, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::string text(n, '\0');
    for (char& c : text)
        c = base64_chars[rng() % 64];
    return text;
}

Bytes as_bytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

std::string kernel_name(const testing::TestParamInfo<const Kernels*>& info) {
    return info.param->name;
}

// ---------------------------------------------------------------------------
// The kernels.

struct Groups {
    std::size_t groups = 0;
    Bytes bytes; // of the decoded groups only

    bool operator==(const Groups&) const = default;
};

// The kernel contract in its plainest form.
Groups simple_decode_groups(std::string_view text) {
    Groups r;
    for (; 4 * r.groups + 4 <= text.size(); ++r.groups) {
        unsigned bits = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const std::size_t value = base64_chars.find(text[4 * r.groups + k]);
            if (value == std::string_view::npos) return r;
            bits = bits << 6u | static_cast<unsigned>(value);
        }
        for (std::size_t k = 0; k < 3; ++k)
            r.bytes.push_back(static_cast<std::uint8_t>(bits >> (16 - 8 * k)));
    }
    return r;
}

// Buffers for texts of one length, exactly as long as the contract allows
// (`len` characters in, 3 * (len / 4) bytes out), each ending at a guard
// page, reused from text to text.
class KernelRun {
  public:
    explicit KernelRun(std::size_t len) : in_(len), out_(3 * (len / 4)) {}

    Groups decode(const Kernels& kernel, std::string_view text) {
        EXPECT_EQ(text.size(), in_.size());
        std::copy(text.begin(), text.end(), in_.chars());
        Groups r;
        r.groups = kernel.base64_decode_groups(in_.chars(), in_.size(), out_.bytes());
        EXPECT_LE(r.groups, in_.size() / 4);
        r.bytes.assign(out_.bytes(), out_.bytes() + 3 * std::min(r.groups, in_.size() / 4));
        return r;
    }

  private:
    GuardedBuffer in_;
    GuardedBuffer out_;
};

Groups decode_with(const Kernels& kernel, std::string_view text) {
    return KernelRun(text.size()).decode(kernel, text);
}

class Base64KernelDecode : public testing::TestWithParam<const Kernels*> {};

// Every length from 0 to past several vectors of the widest kernel, so
// that each way a text ends against a vector is met.
TEST_P(Base64KernelDecode, AlphabetTextOfEveryLengthAsSimpleLoop) {
    for (std::size_t len = 0; len <= 300; ++len) {
        const std::string text = random_text(len, len);
        const Groups got = decode_with(*GetParam(), text);
        ASSERT_EQ(got.groups, len / 4) << "len " << len;
        ASSERT_EQ(got, simple_decode_groups(text)) << "len " << len;
    }
}

TEST_P(Base64KernelDecode, EncodedBytesRoundTrip) {
    for (const std::size_t n : {0u, 3u, 24u, 45u, 48u, 57u, 96u, 3000u, 3u << 18}) {
        const Bytes bytes = random_byte_vector(n, n);
        const Groups got = decode_with(*GetParam(), test::base64_of(bytes));
        EXPECT_EQ(got.groups, n / 3) << n << " bytes";
        EXPECT_EQ(got.bytes, bytes) << n << " bytes";
    }
}

// Each column of a 76-character line takes every byte value: the kernel
// decodes every group before the one holding a byte outside the alphabet.
TEST_P(Base64KernelDecode, EveryByteAtEveryColumnAsSimpleLoop) {
    const std::string good = random_text(76, 5);
    KernelRun run(good.size());
    for (std::size_t col = 0; col < good.size(); ++col) {
        for (unsigned value = 0; value < 256; ++value) {
            std::string text = good;
            text[col] = static_cast<char>(value);
            const Groups got = run.decode(*GetParam(), text);
            ASSERT_EQ(got.groups, in_alphabet(text[col]) ? 19 : col / 4)
                << "column " << col << " value " << value;
            ASSERT_EQ(got, simple_decode_groups(text)) << "column " << col << " value " << value;
            ASSERT_EQ(got, run.decode(portable_kernels(), text))
                << "column " << col << " value " << value;
            ASSERT_EQ(got, run.decode(reference_kernels(), text))
                << "column " << col << " value " << value;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, Base64KernelDecode, testing::ValuesIn(available_kernels()),
                         kernel_name);

struct Damage {
    const char* name;
    char byte;
};

// What ends the data on real lines, and the neighbours of the alphabet's
// ranges, also with the top bit set.
constexpr Damage damages[] = {
    {"Pad", '='},          {"CarriageReturn", '\r'},
    {"LineFeed", '\n'},    {"Space", ' '},
    {"Tab", '\t'},         {"Nul", '\0'},
    {"Minus", '-'},        {"Underscore", '_'},
    {"Star", '*'},         {"Comma", ','},
    {"Dot", '.'},          {"Colon", ':'},
    {"At", '@'},           {"Bracket", '['},
    {"Grave", '`'},        {"Brace", '{'},
    {"Del", '\x7F'},       {"HighPlus", '\xAB'},
    {"HighSlash", '\xAF'}, {"HighZero", '\xB0'},
    {"HighA", '\xC1'},     {"Highz", '\xFA'},
    {"HighFF", '\xFF'},
};

using DamageParam = std::tuple<const Kernels*, Damage>;

class Base64KernelDamage : public testing::TestWithParam<DamageParam> {};

// For texts of every length up to several vectors, one damaged column at
// every place: the kernel stops at the damaged group, or decodes every
// whole group when the damage is in the characters after them.
TEST_P(Base64KernelDamage, StopsAtTheDamagedGroup) {
    const auto& [kernel, damage] = GetParam();
    for (std::size_t len = 0; len <= 200; ++len) {
        const std::string good = random_text(len, 100 + len);
        KernelRun run(len);
        for (std::size_t col = 0; col < len; ++col) {
            std::string text = good;
            text[col] = damage.byte;
            const Groups got = run.decode(*kernel, text);
            ASSERT_EQ(got.groups, col / 4) << "len " << len << " column " << col;
            ASSERT_EQ(got, simple_decode_groups(text)) << "len " << len << " column " << col;
        }
    }
}

std::string damage_name(const testing::TestParamInfo<DamageParam>& info) {
    return std::string(std::get<0>(info.param)->name) + "_" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Kernels, Base64KernelDamage,
                         testing::Combine(testing::ValuesIn(available_kernels()),
                                          testing::ValuesIn(damages)),
                         damage_name);

class Base64KernelFuzz : public testing::TestWithParam<const Kernels*> {};

// Texts of random length with a few bytes changed to anything, to '=' or
// to a line end: the same result as the portable kernel and the simple loop.
TEST_P(Base64KernelFuzz, RandomDamageAsPortable) {
    std::mt19937_64 rng(23);
    for (int trial = 0; trial < 20000; ++trial) {
        std::string text = random_text(static_cast<std::size_t>(rng() % 300), rng());
        const std::size_t changes = text.empty() ? 0 : rng() % 4;
        for (std::size_t k = 0; k < changes; ++k) {
            const char bytes[] = {static_cast<char>(rng()), '=', '\r', '\n'};
            text[static_cast<std::size_t>(rng() % text.size())] = bytes[rng() % 4];
        }
        const Groups got = decode_with(*GetParam(), text);
        ASSERT_EQ(got, decode_with(portable_kernels(), text)) << "trial " << trial;
        ASSERT_EQ(got, decode_with(reference_kernels(), text)) << "trial " << trial;
        ASSERT_EQ(got, simple_decode_groups(text)) << "trial " << trial;
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, Base64KernelFuzz, testing::ValuesIn(available_kernels()),
                         kernel_name);

// ---------------------------------------------------------------------------
// The line decoder.

struct Decoded {
    std::vector<Base64Line> lines;
    std::vector<Bytes> bytes; // written by each line
    Base64Error finish = Base64Error::none;
};

// Decodes the lines in turn with one decoder and `kernel`, stopping after a
// line in error. Each line ends at a guard page, and so does its output,
// which has the room the decoder asks for and no more.
Decoded decode_lines(const Kernels& kernel, const std::vector<std::string>& lines) {
    Base64Decoder decoder(kernel);
    Decoded decoded;
    for (const std::string& line : lines) {
        GuardedBuffer in(line.size());
        std::copy(line.begin(), line.end(), in.chars());
        GuardedBuffer out(3 * (line.size() / 4) + 3);
        const Base64Line got = decoder.decode_line({in.chars(), in.size()}, out.bytes());
        EXPECT_LE(got.count, out.size());
        decoded.lines.push_back(got);
        decoded.bytes.emplace_back(out.bytes(), out.bytes() + std::min(got.count, out.size()));
        if (got.error != Base64Error::none) break;
    }
    decoded.finish = decoder.finish();
    return decoded;
}

Bytes joined(const std::vector<Bytes>& pieces) {
    Bytes all;
    for (const Bytes& piece : pieces)
        all.insert(all.end(), piece.begin(), piece.end());
    return all;
}

struct LineCase {
    const char* name;
    std::vector<std::string> lines;
    std::vector<std::string> bytes;        // written by each line
    Base64Error error = Base64Error::none; // of the last line
    std::size_t column = 0;
    Base64Error finish = Base64Error::none;
};

constexpr auto bad = Base64Error::bad_character;
constexpr auto early_padding = Base64Error::padding_before_end;
constexpr auto partial = Base64Error::partial_group;

const LineCase line_cases[] = {
    // Padding forms.
    {"Empty", {""}, {""}},
    {"OneByte", {"Zg=="}, {"f"}},
    {"TwoBytes", {"Zm8="}, {"fo"}},
    {"ThreeBytes", {"Zm9v"}, {"foo"}},
    {"FourBytes", {"Zm9vYg=="}, {"foob"}},
    {"FiveBytes", {"Zm9vYmE="}, {"fooba"}},
    {"SixBytes", {"Zm9vYmFy"}, {"foobar"}},
    {"BitsPastOneByteIgnored", {"Zh=="}, {"f"}},
    {"BitsPastTwoBytesIgnored", {"Zm9="}, {"fo"}},
    {"ZeroBytes", {"AAAA", "AA=="}, {"\0\0\0"s, "\0"s}},
    // Groups and padding across lines.
    {"GroupStraddlesLines", {"Zm9vY", "mFy"}, {"foo", "bar"}},
    {"GroupOverFourLines", {"Y", "m", "F", "y"}, {"", "", "", "bar"}},
    {"PaddingStraddlesLines", {"Zg=", "="}, {"", "f"}},
    {"PaddingOnItsOwnLine", {"Zg", "=="}, {"", "f"}},
    // Trailers and blank lines.
    {"CrLf", {"Zm9v\r", "YmFy\r"}, {"foo", "bar"}},
    {"TrailingSpacesAndTabs", {"Zm9v \t", "YmFy\t\t  "}, {"foo", "bar"}},
    {"SpacesAroundCr", {"Zm9v \r", "YmFy\r \t", "Zg== \t\r\t "}, {"foo", "bar", "f"}},
    {"PaddedGroupThenTrailer", {"Zg=\r", "=\r"}, {"", "f"}},
    {"BlankLines", {"Zm9v", "", " \t", "\r", "YmFy"}, {"foo", "", "", "", "bar"}},
    {"BlankLinesAfterPadding", {"Zg==", "", "\r", " "}, {"f", "", "", ""}},
    // Characters outside the alphabet, with their columns.
    {"SpaceInside", {"Zm 9v"}, {""}, bad, 2, partial},
    {"TabInside", {"Zm9v\tYmFy"}, {"foo"}, bad, 4},
    {"CrInside", {"Zm\r9v"}, {""}, bad, 2, partial},
    {"TwoCrsAtEnd", {"Zm9v\r\r"}, {"foo"}, bad, 4},
    {"CrBetweenCrs", {"Zm9v\r \r"}, {"foo"}, bad, 4},
    {"LineFeedInside", {"Zm9v\nYmFy"}, {"foo"}, bad, 4},
    {"Nul", {"Zm9\0v"s}, {""}, bad, 3, partial},
    {"UrlSafeMinus", {"Zm9v-mFy"}, {"foo"}, bad, 4},
    {"UrlSafeUnderscore", {"_m9v"}, {""}, bad, 0},
    {"HighByte", {"Zm9vYmF\xC1"}, {"foo"}, bad, 7, partial},
    {"BadAfterPendingGroup", {"Zm", "9!"}, {"", ""}, bad, 1, partial},
    {"BadKeepsGroupsBefore", {"Zm9vY!mFy"}, {"foo"}, bad, 5, partial},
    {"VerticalTabTrailer", {"Zm9v\v"}, {"foo"}, bad, 4},
    // '=' where padding cannot stand.
    {"PadFirstInGroup", {"Zm9v=Zg=="}, {"foo"}, bad, 4},
    {"PadSecondInGroup", {"Z==="}, {""}, bad, 1, partial},
    {"PadAlone", {"="}, {""}, bad, 0},
    {"TerminatorAsData", {"===="}, {""}, bad, 0},
    {"ThirdPad", {"Zg==="}, {"f"}, bad, 4},
    {"PadAfterEndOnNextLine", {"Zg==", "=="}, {"f", ""}, bad, 0},
    // Data after padding.
    {"DataAfterPadding", {"Zg==Zm9v"}, {"f"}, early_padding, 4},
    {"DataAfterPaddingOnLaterLine", {"Zm8=", "", "YmFy"}, {"fo", "", ""}, early_padding, 0},
    {"DataAfterFirstPad", {"Zg=v"}, {""}, early_padding, 3, partial},
    {"DataAfterFirstPadNextLine", {"Zg=", "Zg"}, {"", ""}, early_padding, 0, partial},
    {"BadCharacterAfterPadding", {"Zg==!"}, {"f"}, bad, 4},
    // A partial group at the end.
    {"PartialOne", {"Z"}, {""}, Base64Error::none, 0, partial},
    {"PartialTwo", {"Zm9vZm"}, {"foo"}, Base64Error::none, 0, partial},
    {"PartialThree", {"Zm9", ""}, {"", ""}, Base64Error::none, 0, partial},
    {"PartialPadded", {"Zg="}, {""}, Base64Error::none, 0, partial},
};

using LineParam = std::tuple<const Kernels*, LineCase>;

class Base64LineCases : public testing::TestWithParam<LineParam> {};

TEST_P(Base64LineCases, DecodeAsTable) {
    const auto& [kernel, c] = GetParam();
    const Decoded got = decode_lines(*kernel, c.lines);
    ASSERT_EQ(got.lines.size(), c.bytes.size());
    for (std::size_t i = 0; i < c.bytes.size(); ++i) {
        EXPECT_EQ(got.bytes[i], as_bytes(c.bytes[i])) << "line " << i;
        const bool last = i + 1 == c.bytes.size();
        EXPECT_EQ(got.lines[i].error, last ? c.error : Base64Error::none) << "line " << i;
        if (last && c.error != Base64Error::none) {
            EXPECT_EQ(got.lines[i].column, c.column);
        }
    }
    EXPECT_EQ(got.finish, c.finish);
}

std::string line_case_name(const testing::TestParamInfo<LineParam>& info) {
    return std::string(std::get<0>(info.param)->name) + "_" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Kernels, Base64LineCases,
                         testing::Combine(testing::ValuesIn(available_kernels()),
                                          testing::ValuesIn(line_cases)),
                         line_case_name);

class Base64LineDecode : public testing::TestWithParam<const Kernels*> {};

// Lines as long as the peer writers' and longer, with a byte outside the
// alphabet at every column: the error names that column, and the groups
// before it are written, whether the kernel or the character loop met it.
TEST_P(Base64LineDecode, BadCharacterAtEveryColumnOfLongLines) {
    for (const std::size_t width : {60u, 76u, 128u}) {
        const Bytes bytes = random_byte_vector(width / 4 * 3, width);
        const std::string good = test::base64_of(bytes);
        for (std::size_t col = 0; col < width; ++col) {
            for (const char c : {'!', '-', '\xC1', '='}) {
                std::string line = good;
                line[col] = c;
                const Decoded got = decode_lines(*GetParam(), {line});
                const std::size_t groups = col / 4;
                const bool pad_ends_data = c == '=' && col % 4 >= 2;
                // "xxx=" ends a group of two bytes; "xx=" waits for its second '='.
                const std::size_t count = 3 * groups + (c == '=' && col % 4 == 3 ? 2 : 0);
                ASSERT_EQ(got.lines[0].count, count) << "width " << width << " column " << col;
                ASSERT_TRUE(std::equal(bytes.begin(),
                                       bytes.begin() + static_cast<std::ptrdiff_t>(3 * groups),
                                       got.bytes[0].begin()))
                    << "width " << width << " column " << col;
                if (!pad_ends_data) {
                    ASSERT_EQ(got.lines[0].error, bad) << "width " << width << " column " << col;
                    ASSERT_EQ(got.lines[0].column, col) << "width " << width << " column " << col;
                } else if (col + 1 < width) {
                    ASSERT_EQ(got.lines[0].error, early_padding)
                        << "width " << width << " column " << col;
                    ASSERT_EQ(got.lines[0].column, col + 1);
                } else {
                    ASSERT_EQ(got.lines[0].error, Base64Error::none);
                    ASSERT_EQ(got.finish, Base64Error::none);
                }
            }
        }
    }
}

// Bytes encoded, then cut into lines of random length (0 to 100, groups
// split anywhere), some with a CR or trailing blanks, some left empty:
// decoding gives the bytes back without an error.
TEST_P(Base64LineDecode, RandomLinesRoundTrip) {
    std::mt19937_64 rng(31);
    for (int trial = 0; trial < 1000; ++trial) {
        const Bytes bytes = random_byte_vector(static_cast<std::size_t>(rng() % 2000), rng());
        const std::string text = test::base64_of(bytes);
        std::vector<std::string> lines;
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t n = std::min(static_cast<std::size_t>(rng() % 101), text.size() - at);
            std::string line = text.substr(at, n);
            at += n;
            const std::string trailers[] = {"", "", "\r", " ", "\t \r", "\r\t"};
            line += trailers[rng() % std::size(trailers)];
            lines.push_back(line);
        }
        const Decoded got = decode_lines(*GetParam(), lines);
        ASSERT_EQ(got.lines.size(), lines.size()) << "trial " << trial;
        for (const Base64Line& line : got.lines)
            ASSERT_EQ(line.error, Base64Error::none) << "trial " << trial;
        ASSERT_EQ(got.finish, Base64Error::none) << "trial " << trial;
        ASSERT_EQ(joined(got.bytes), bytes) << "trial " << trial;
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, Base64LineDecode, testing::ValuesIn(available_kernels()),
                         kernel_name);

// A kernel that counts the groups it decodes, so that a test sees which
// part of a line went through the kernel.
std::size_t counted_groups = 0;
std::size_t counting_decode_groups(const char* in, std::size_t len, std::uint8_t* out) {
    const std::size_t groups = portable_kernels().base64_decode_groups(in, len, out);
    counted_groups += groups;
    return groups;
}
const Kernels counting_kernels = [] {
    Kernels kernels = portable_kernels();
    kernels.name = "counting";
    kernels.base64_decode_groups = counting_decode_groups;
    return kernels;
}();

// The lines a peer writer gives go through the kernel whole; a line that
// starts inside a group, or follows padding, does not.
TEST(Base64Line, KernelTakesWholeGroupsWhenNothingIsPending) {
    Base64Decoder decoder(counting_kernels);
    std::uint8_t out[3 * 80 / 4 + 3];
    const std::string line76 = random_text(76, 1), line60 = random_text(60, 2);
    counted_groups = 0;
    EXPECT_EQ(decoder.decode_line(line76, out).count, 57u);
    EXPECT_EQ(counted_groups, 19u);
    EXPECT_EQ(decoder.decode_line(line60 + "\r", out).count, 45u);
    EXPECT_EQ(counted_groups, 34u);
    EXPECT_EQ(decoder.decode_line("Zm9vYmFyZg="sv, out).count, 6u);
    EXPECT_EQ(counted_groups, 36u);
    EXPECT_EQ(decoder.decode_line("="sv, out).count, 1u);
    EXPECT_EQ(decoder.decode_line(""sv, out).count, 0u);
    EXPECT_EQ(counted_groups, 36u);
    EXPECT_EQ(decoder.finish(), Base64Error::none);
}

// Text written by GNU sharutils `uuencode -m` (60 characters a line) and by
// coreutils `base64` (76), with what `uudecode` and `base64 -d` make of it.
TEST(Base64Line, PeerWritersText) {
    const std::vector<std::string> uuencode_m = {
        "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKiss",
        "LS4vMDEyMzQ1Njc4OTo7PD0+P0BBQkNERUZHSElKS0xNTk9QUVJTVFVWV1hZ",
        "WltcXV5fYGFiY2RlZmdoaWprbG1ub3BxcnN0dXZ3eHl6e3x9fn+AgYKDhIWG",
        "h4iJiouMjY6PkJGSk5SVlpeYmZqbnJ2en6ChoqOkpaanqKmqq6ytrq+wsbKz",
        "tLW2t7i5uru8vb6/wMHCw8TFxsfIycrLzM3Oz9DR0tPU1dbX2Nna29zd3t/g",
        "4eLj5OXm5+jp6uvs7e7v8PHy8/T19vf4+fr7/P3+/w==",
    };
    const std::vector<std::string> base64 = {
        "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4",
        "OTo7PD0+P0BBQkNERUZHSElKS0xNTk9QUVJTVFVWV1hZWltcXV5fYGFiY2RlZmdoaWprbG1ub3Bx",
        "cnN0dXZ3eHl6e3x9fn+AgYKDhIWGh4iJiouMjY6PkJGSk5SVlpeYmZqbnJ2en6ChoqOkpaanqKmq",
        "q6ytrq+wsbKztLW2t7i5uru8vb6/wMHCw8TFxsfIycrLzM3Oz9DR0tPU1dbX2Nna29zd3t/g4eLj",
        "5OXm5+jp6uvs7e7v8PHy8/T19vf4+fr7/P3+/wA=",
    };
    Bytes counting(257);
    for (std::size_t i = 0; i < counting.size(); ++i)
        counting[i] = static_cast<std::uint8_t>(i);
    const Bytes all_bytes(counting.begin(), counting.end() - 1);

    for (const Kernels* kernel : available_kernels()) {
        const Decoded uu = decode_lines(*kernel, uuencode_m);
        EXPECT_EQ(joined(uu.bytes), all_bytes) << kernel->name;
        EXPECT_EQ(uu.finish, Base64Error::none) << kernel->name;
        const Decoded b64 = decode_lines(*kernel, base64);
        EXPECT_EQ(joined(b64.bytes), counting) << kernel->name;
        EXPECT_EQ(b64.finish, Base64Error::none) << kernel->name;
    }
}

TEST(Base64Line, Terminator) {
    const std::pair<std::string, bool> cases[] = {
        {"====", true},      {"====\r", true}, {"==== \t", true},   {"====\r ", true},
        {"==== \r\t", true}, {"", false},      {"===", false},      {"=====", false},
        {" ====", false},    {"====x", false}, {"====\r\r", false}, {"===\r", false},
        {"====\n", false},   {"Zg==", false},  {"====\v", false},
    };
    for (const auto& [line, terminator] : cases)
        EXPECT_EQ(is_base64_terminator(line), terminator) << '"' << line << '"';
}

} // namespace
} // namespace tarnwick
