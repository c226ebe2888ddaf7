// The codec's pure functions: mapping, lines, reading rules.
#include "codec/begin_line.hpp"
#include "codec/data_line_decode.hpp"
#include "codec/data_line_encode.hpp"
#include "codec/format.hpp"
#include "codec/line_reader.hpp"
#include "codec/section_lines.hpp"
#include "front/names.hpp"
#include "test_support.hpp"

#include <tarnwick/decoder.hpp>
#include <tarnwick/encoder.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace {

using namespace tarnwick;
using namespace tarnwick::detail;
using namespace std::literals;

// Every table row has a `label`: it names the test and is what a failure prints.
using test::by_label;
using test::PrintTo;
using test::repeat;

// Views the text without copying it, so the string behind `s` must outlive the span. The length
// travels with it, which lets pieces hold NUL bytes.
std::span<const char> span_of(std::string_view s) {
    return {s.data(), s.size()};
}

// The tables hold bytes as char strings while the encoder wants uint8_t. The cast looks at the
// same storage, so the result lives no longer than the text behind `s`.
std::span<const std::uint8_t> bytes_of(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Built from a pointer and a length, so a zero byte does not cut the text short. Comparing strings
// instead of arrays also gives a readable failure message.
std::string as_string(const std::uint8_t* bytes, std::size_t n) {
    return {reinterpret_cast<const char*>(bytes), n};
}

// Drops the length: the caller must know that enough bytes follow. encode_group reads three, and
// encode_line reads up to the end of its last group, so a one-byte line still needs three bytes
// here.
const std::uint8_t* as_bytes(std::string_view s) {
    return reinterpret_cast<const std::uint8_t*>(s.data());
}

// ---------------------------------------------------------------------------
// Character mapping and groups

TEST(Mapping, EveryValueRoundTripsAndZeroIsTheGraveAccent) {
    // A value is written as the character 0x20 above it, except 0, which would be a space and is
    // written as the grave accent 0x60. Reading subtracts 0x20 and keeps six bits, so 0x60 gives
    // 64, which is 0 again.
    EXPECT_EQ(enc_char(0), '`');
    EXPECT_EQ(enc_char(1), '!');
    EXPECT_EQ(enc_char(63), '_');
    for (unsigned v = 0; v < 64; ++v)
        EXPECT_EQ(dec_value(enc_char(v)), v);
    // Reading refuses no character. A space gives 0 like the grave accent, and a tab gives 9 - 32
    // = -23, which is 41 in six bits.
    EXPECT_EQ(dec_value(' '), 0u);
    EXPECT_EQ(dec_value('\t'), 41u);
    EXPECT_EQ(dec_value(static_cast<unsigned char>(0xE0)), 0u);
}

// From 0x21 to 0x60 there are exactly 64 characters. If 64 values land in that range and no two
// share a character, the mapping uses the whole range and can be reversed.
TEST(Mapping, WriterCharactersArePrintableAndDistinct) {
    std::array<bool, 256> used{};
    for (unsigned v = 0; v < 64; ++v) {
        const auto c = static_cast<unsigned char>(enc_char(v));
        EXPECT_GE(c, 0x21u) << v;
        EXPECT_LE(c, 0x60u) << v;
        // The check must come before the mark is set, or a value would collide with itself.
        EXPECT_FALSE(used[c]) << v;
        used[c] = true;
    }
}

// One byte and the six-bit value it must read as. The byte is unsigned, so that codes above 0x7F
// can be written plainly in the table.
struct ValueCase {
    const char* label;
    unsigned char c;
    unsigned value;
};

class DecValue : public testing::TestWithParam<ValueCase> {};

// Works out as (c - 32) mod 64. For 0xFF that is 223 mod 64 = 31, and for NUL it is -32 mod 64 =
// 32. Bytes with the high bit set read like their seven-bit partners, since 128 is a multiple of
// 64.
TEST_P(DecValue, IsTheLowSixBitsOfTheByteLessSpace) {
    const ValueCase& c = GetParam();
    EXPECT_EQ(dec_value(c.c), c.value);
    // The same byte as a plain char, which is negative above 0x7F where char is signed. The result
    // must not depend on that sign.
    EXPECT_EQ(dec_value(static_cast<char>(c.c)), c.value);
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, DecValue,
    testing::Values(ValueCase{"space", ' ', 0}, ValueCase{"grave", '`', 0},
                    ValueCase{"nbsp", 0xA0, 0}, ValueCase{"e0", 0xE0, 0}, ValueCase{"bang", '!', 1},
                    ValueCase{"underscore", '_', 63}, ValueCase{"caret", '^', 62},
                    ValueCase{"tilde", '~', 30}, ValueCase{"nul", '\0', 32},
                    ValueCase{"tab", '\t', 41}, ValueCase{"lf", '\n', 42},
                    ValueCase{"vt", '\v', 43}, ValueCase{"ff", '\f', 44}, ValueCase{"cr", '\r', 45},
                    ValueCase{"del", 0x7F, 31}, ValueCase{"ff_byte", 0xFF, 31},
                    ValueCase{"high_bang", 0xA1, 1}, ValueCase{"high_hash", 0xA3, 3}),
    by_label);

// Runs through the 256 byte values, so the high ones are covered too: 0x85 and 0xA0, white space
// in some character sets, must not count. The answer is fixed here and cannot vary with a locale.
TEST(IsSpace, IsExactlyTabToCarriageReturnAndSpace) {
    for (unsigned b = 0; b < 256; ++b) {
        const bool expected = (b >= 0x09 && b <= 0x0D) || b == 0x20;
        EXPECT_EQ(is_space(static_cast<char>(b)), expected) << b;
    }
}

// Three bytes become four six-bit values, high bits first. "abc" is 0x61 0x62 0x63, which splits
// into 24, 22, 9 and 35, and adding 0x20 to each gives the characters 8, 6, ) and C.
TEST(Group, EncodesTheWorkedExamples) {
    const auto group = [](std::string_view bytes) {
        // Starts as question marks, so a position that encode_group left unwritten would show up
        // in the comparison.
        std::string out(4, '?');
        encode_group(as_bytes(bytes), out.data());
        return out;
    };
    EXPECT_EQ(group("abc"), "86)C");
    EXPECT_EQ(group("\xFF\xFF\xFF"), "____");
    EXPECT_EQ(group("\0\0\0"sv), "````");
    EXPECT_EQ(group("zbc"), ">F)C");
    EXPECT_EQ(group("\x82\x08\x02"), "@@@\"");
}

// Every byte in every position of a group survives the decoder.
TEST(Group, EveryByteInEveryPositionDecodesBack) {
    for (unsigned v = 0; v < 256; ++v) {
        // While v runs from 0 to 255, v, v ^ 0x5A and 255 - v each take all 256 values, so one
        // loop covers the three positions. The bytes also differ from each other, which would
        // reveal swapped positions.
        const std::array<std::uint8_t, 3> bytes{static_cast<std::uint8_t>(v),
                                                static_cast<std::uint8_t>(v ^ 0x5Au),
                                                static_cast<std::uint8_t>(255u - v)};
        // A line for three bytes: # is length 3, the dots are overwritten by the group, and the
        // grave accent is a fixed checksum character. It seldom matches the bytes, which is fine
        // because d.sum is tested here and d.check is not.
        std::string line = "#....`\n";
        encode_group(bytes.data(), line.data() + 1);
        for (std::size_t i = 1; i < 5; ++i) {
            EXPECT_GE(static_cast<unsigned char>(line[i]), 0x21u);
            EXPECT_LE(static_cast<unsigned char>(line[i]), 0x60u);
        }
        std::array<std::uint8_t, data_line_bytes_max> out{};
        const DataLine d = decode_data_line(span_of(line), out.data());
        ASSERT_EQ(d.count, 3u);
        EXPECT_EQ(as_string(out.data(), 3), as_string(bytes.data(), 3)) << v;
        // The sum is kept modulo 64, the range that one checksum character can hold. The unsigned
        // first operand keeps the arithmetic unsigned.
        EXPECT_EQ(d.sum, (unsigned{bytes[0]} + bytes[1] + bytes[2]) % 64u) << v;
    }
}

// ---------------------------------------------------------------------------
// Encoder

struct EncodeLineCase {
    // `n` is the length the line states, while `bytes` must reach to the end of the last group.
    // For n = 1 that is three bytes, and the two extra ones are written into the line too.
    const char* label;
    std::string bytes; // the line's bytes followed by the filler of its last group
    std::size_t n;
    std::string line;
};

class EncodeLine : public testing::TestWithParam<EncodeLineCase> {};

// The checksum adds up whole groups. "zbc" with n = 1 gives 122 + 98 + 99 = 319, and 319 mod 64 =
// 63, written as an underscore, although the line claims one byte.
TEST_P(EncodeLine, WritesTheExactLine) {
    const EncodeLineCase& c = GetParam();
    // The longest line has a length character, 60 group characters for 45 bytes, a checksum
    // character and a line feed: 63 in all, so 64 are enough.
    std::array<char, 64> out{};
    const std::size_t len = encode_line(as_bytes(c.bytes), c.n, out.data());
    EXPECT_EQ(std::string(out.data(), len), c.line);
}

// The expected checksums can be worked out by hand: 45 times x is 45 * 120 = 5400, and 5400 mod 64
// = 24, written as 8. For three 0xFF bytes it is 765 mod 64 = 61, written as a closing bracket.
INSTANTIATE_TEST_SUITE_P(
    Lines, EncodeLine,
    testing::Values(
        EncodeLineCase{"zero_length", "", 0, "``\n"}, EncodeLineCase{"abc", "abc", 3, "#86)CF\n"},
        EncodeLineCase{"three_ff", "\xFF\xFF\xFF", 3, "#____]\n"},
        EncodeLineCase{"three_zero_bytes_all_graves", std::string(3, '\0'), 3, "#`````\n"},
        // One byte; its filler is written and counted in the checksum.
        EncodeLineCase{"one_byte_filler_bc", "abc", 1, "!86)CF\n"},
        EncodeLineCase{"one_byte_z_filler_bc", "zbc", 1, "!>F)C_\n"},
        EncodeLineCase{"two_bytes_filler_c", "yzc", 2, "\">7IC6\n"},
        EncodeLineCase{"full_x", std::string(45, 'x'), 45, "M" + repeat(">'AX", 15) + "8\n"},
        EncodeLineCase{"full_zero", std::string(45, '\0'), 45, "M" + std::string(61, '`') + "\n"}),
    by_label);

// The header starts with a line feed of its own. The mode is printed in octal without padding, so
// 0 gives a single digit, and bits above the low nine are left out: 04755 gives 755. A space in
// the name is written as it is.
TEST(Section, HeaderAndTrailer) {
    EXPECT_EQ(Encoder::create("abc.txt", 0644)->header(), "\nbegin 644 abc.txt\n");
    EXPECT_EQ(Encoder::create("pic.iff", 0600)->header(), "\nbegin 600 pic.iff\n");
    EXPECT_EQ(Encoder::create("z", 0)->header(), "\nbegin 0 z\n");
    EXPECT_EQ(Encoder::create("my photo.jpg", 04755)->header(), "\nbegin 755 my photo.jpg\n");
    // Even empty input gets the zero-length line before the end line, because that line is what
    // tells a reader that the data is over.
    EXPECT_EQ(encode("e", 0644, {}), "\nbegin 644 e\n``\nend\nsize 0\n");
    const std::string abc = "abc";
    EXPECT_EQ(encode("abc.txt", 0644, bytes_of(abc)),
              "\nbegin 644 abc.txt\n#86)CF\n``\nend\nsize 3\n");
}

// Feeds `input` to an Encoder in blocks of `chunk` bytes, as a caller
// reading a stream does.
std::string encode_stream(std::string_view input, std::size_t chunk) {
    Encoder encoder = *Encoder::create("f", 0644);
    std::string text(encoder.header());
    std::vector<char> out;
    // With empty input the loop does not run, and finish() alone has to produce the rest of the
    // section.
    for (std::size_t at = 0; at < input.size(); at += chunk) {
        const auto block = input.substr(at, chunk);
        // The output buffer is sized for this block before the call. feed() reports how much it
        // wrote, which can be nothing: a line opens with its length, and that is not settled until
        // 45 bytes or the end of the input have arrived.
        out.assign(Encoder::max_text(block.size()), '\0');
        text.append(out.data(), encoder.feed(bytes_of(block), out).written);
    }
    // finish() still has to write a data line that was left short, the zero-length line, the end
    // line and the size line. finish_max() is asked for first because it gives the room that these
    // need.
    out.assign(encoder.finish_max(), '\0');
    const std::size_t written = encoder.finish(out).written;
    EXPECT_LE(written, encoder.finish_max());
    text.append(out.data(), written);
    return text;
}

// Begins with abc so that the bytes at positions 1 and 2 are b and c, unlike the x around them.
// Its sum is 294 + 42 * 120 = 5334, and 5334 mod 64 = 22, written as 6.
const std::string line_abc_then_x = "M86)C" + repeat(">'AX", 14) + "6\n";
const std::string line_x = "M" + repeat(">'AX", 15) + "8\n";

// `text` holds the data lines with the closing zero-length line. The test adds the header in
// front, and the end and size lines behind.
struct StreamCase {
    const char* label;
    std::string input;
    std::string text;
};

class EncodeStream : public testing::TestWithParam<StreamCase> {};

TEST_P(EncodeStream, GivesTheSameLinesWhateverTheBlocks) {
    const StreamCase& c = GetParam();
    // The size line counts the input's bytes without any filler: for 46 bytes it says 46, though
    // the second line encodes three bytes.
    const std::string whole =
        "\nbegin 644 f\n" + c.text + "end\nsize " + std::to_string(c.input.size()) + "\n";
    // encode() gets the input in one call and the Encoder gets it in blocks. Both are held to the
    // same text, so the two ways cannot drift apart.
    EXPECT_EQ(encode("f", 0644, bytes_of(c.input)), whole);
    // 1 and 2 cut inside groups, while 44, 45 and 46 lie around the line length, so that blocks
    // end just before, at and just after a line. 1000 is more than the longest input here and
    // gives it as one block.
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{44},
                                    std::size_t{45}, std::size_t{46}, std::size_t{1000}}) {
        SCOPED_TRACE(chunk);
        EXPECT_EQ(encode_stream(c.input, chunk), whole);
    }
}

// Filler is what the line buffer still holds at that position. For 91 bytes the third line is c
// followed by two b from the second line: 99 + 98 + 98 = 295, and 295 mod 64 = 39, written as G.
INSTANTIATE_TEST_SUITE_P(
    Inputs, EncodeStream,
    testing::Values(StreamCase{"empty", "", "``\n"}, StreamCase{"abc", "abc", "#86)CF\n``\n"},
                    StreamCase{"three_ff", "\xFF\xFF\xFF", "#____]\n``\n"},
                    // A first line shorter than 45 bytes has zero bytes as filler.
                    StreamCase{"one_byte_zero_filler", "a", "!80``A\n``\n"},
                    StreamCase{"two_bytes_zero_filler", "ab", "\"86(`#\n``\n"},
                    StreamCase{"sum_multiple_of_64_is_grave", "@", "!0````\n``\n"},
                    StreamCase{"bytes_45", std::string(45, 'x'), line_x + "``\n"},
                    StreamCase{"bytes_90", std::string(90, 'x'), line_x + line_x + "``\n"},
                    // The second line carries z and, as filler, b and c from the line before.
                    StreamCase{"bytes_46", "abc" + std::string(42, 'x') + "z",
                               line_abc_then_x + "!>F)C_\n``\n"},
                    StreamCase{"bytes_47", "abc" + std::string(42, 'x') + "yz",
                               line_abc_then_x + "\">7IC6\n``\n"},
                    // The filler comes from the line just before, not from an earlier one.
                    StreamCase{"bytes_91", std::string(45, 'a') + std::string(45, 'b') + "c",
                               "M" + repeat("86%A", 15) + "-\nM" + repeat("8F)B", 15) +
                                   "Z\n!8V)BG\n``\n"}),
    by_label);

// ---------------------------------------------------------------------------
// Data line decoder: the reference reading rules, case by case

struct DecodeCase {
    // `piece` is the raw text of one read, with or without a line feed. `sum` is computed from the
    // decoded groups, filler included, and `check` is the value of the character in the checksum
    // column. They are kept apart because a line can carry a wrong checksum or none.
    const char* label;
    std::string piece;
    std::string bytes;
    unsigned sum;
    bool has_checksum;
    unsigned check;
};

class DecodeDataLine : public testing::TestWithParam<DecodeCase> {};

// The decoder has no error result: whatever the piece holds, it gives a count, and it is for the
// caller to compare sum and check. The cases therefore pin exact values for damaged lines as well.
TEST_P(DecodeDataLine, FollowsTheReadingRules) {
    const DecodeCase& c = GetParam();
    // One element more than the longest line needs, so that out[d.count] stays inside the array.
    // The 0xAA marks show whether filler bytes, which are decoded for the sum, were also stored.
    std::array<std::uint8_t, data_line_bytes_max + 1> out;
    out.fill(0xAA);
    const DataLine d = decode_data_line(span_of(c.piece), out.data());
    // Must stop the test on a mismatch, because the lines below use the count as a length and an
    // index.
    ASSERT_EQ(d.count, c.bytes.size());
    EXPECT_EQ(as_string(out.data(), d.count), c.bytes);
    EXPECT_EQ(out[d.count], 0xAA) << "wrote past its count";
    EXPECT_EQ(d.sum, c.sum);
    EXPECT_EQ(d.has_checksum, c.has_checksum);
    EXPECT_EQ(d.check, c.check);
}

// 57 bytes are 19 groups, or 76 characters. After the length character these fill columns 1 to 76,
// so the next group starts at column 77, close to where reading changes.
const std::string z57(57, '\0');
const std::string graves76(76, '`');

// A trace of len58_bytes_past_79: columns 77 to 80 read as 1, 1, 32 for the NUL in place of X, and
// 57 for Y. That makes the bytes 4, 24 and 57. Only 4 is stored, as byte 58, while the sum is 85
// mod 64 = 21. Z in column 81 gives the check value 58.
INSTANTIATE_TEST_SUITE_P(
    Lines, DecodeDataLine,
    testing::Values(
        DecodeCase{"abc", "#86)CF\n", "abc", 38, true, 38},
        DecodeCase{"abc_without_lf", "#86)CF", "abc", 38, true, 38},
        DecodeCase{"abc_cr_lf", "#86)CF\r\n", "abc", 38, true, 38},
        DecodeCase{"abc_text_after_checksum", "#86)CF and more text\n", "abc", 38, true, 38},
        DecodeCase{"abc_all_bytes_high", "\xA3\xB8\xB6\xA9\xC3\xC6\n", "abc", 38, true, 38},
        DecodeCase{"three_ff", "#____]\n", "\xFF\xFF\xFF", 61, true, 61},
        // One byte; the filler bytes b and c count in the sum but are not written.
        DecodeCase{"one_byte_with_filler", "!>F)C_\n", "z", 63, true, 63},
        DecodeCase{"full_x", line_x, std::string(45, 'x'), 24, true, 24},
        DecodeCase{"full_zero_graves", "M" + std::string(61, '`') + "\n", std::string(45, '\0'), 0,
                   true, 0},
        // Classic form: spaces for zero, no checksum column.
        DecodeCase{"classic_full_zero", "M" + std::string(60, ' ') + "\n", std::string(45, '\0'), 0,
                   false, 0},
        DecodeCase{"classic_spaces_in_group", "!80  A\n", "a", 33, true, 33},
        DecodeCase{"classic_no_checksum", "#86)C\n", "abc", 38, false, 0},
        // Trailing spaces lost in transit read as spaces again.
        DecodeCase{"lost_trailing_spaces", "!80\n", "a", 33, false, 0},
        DecodeCase{"lost_whole_zero_line", "M\n", std::string(45, '\0'), 0, false, 0},
        DecodeCase{"lost_zero_line_cr_lf", "M\r\n", std::string(45, '\0'), 0, false, 0},
        // A tilde reads as a caret: 0xF8 is "^``" and its checksum X.
        DecodeCase{"tilde_in_group", "!~```X\n", "\xF8", 56, true, 56},
        DecodeCase{"tilde_as_checksum", "#86)C~\n", "abc", 38, true, 62},
        DecodeCase{"tilde_checksum_in_column_77", "Y" + graves76 + "~\n", z57, 0, true, 62},
        // The first CR, LF or NUL ends the line: the rest reads as spaces.
        DecodeCase{"nul_ends_line", "#86\0CF\n"s, "\x61\x60\x00"s, 1, false, 0},
        DecodeCase{"cr_ends_line", "#86\rCF\n", "\x61\x60\x00"s, 1, false, 0},
        DecodeCase{"lf_ends_line", "#86\nCF\n", "\x61\x60\x00"s, 1, false, 0},
        DecodeCase{"tilde_after_cr_unread", "#86\r~~\n", "\x61\x60\x00"s, 1, false, 0},
        // A tab is no end marker: dec_value 41, so 41 zero bytes, no checksum.
        DecodeCase{"tab_only", "\t\n", std::string(41, '\0'), 0, false, 0},
        // A white-space checksum carries none, but still has its value.
        DecodeCase{"checksum_tab", "#86)C\t\n", "abc", 38, false, 41},
        DecodeCase{"checksum_vt", "#86)C\v\n", "abc", 38, false, 43},
        DecodeCase{"checksum_ff", "#86)C\f\n", "abc", 38, false, 44},
        DecodeCase{"checksum_space", "#86)C \n", "abc", 38, false, 0},
        DecodeCase{"checksum_cr", "#86)C\r\n", "abc", 38, false, 0},
        DecodeCase{"checksum_0x80", "#86)C\x80\n", "abc", 38, true, 32},
        DecodeCase{"checksum_0xe6", "#86)C\xE6\n", "abc", 38, true, 6},
        DecodeCase{"checksum_0xa0", "#86)C\xA0\n", "abc", 38, true, 0},
        DecodeCase{"checksum_del", "#86)C\x7F\n", "abc", 38, true, 31},
        // Length value 0 ends the data.
        DecodeCase{"zero_length_line", "``\n", "", 0, false, 0},
        DecodeCase{"single_grave", "`\n", "", 0, false, 0},
        DecodeCase{"single_space", " \n", "", 0, false, 0},
        DecodeCase{"empty_line", "\n", "", 0, false, 0},
        DecodeCase{"empty_piece", "", "", 0, false, 0},
        DecodeCase{"cr_lf_only", "\r\n", "", 0, false, 0},
        DecodeCase{"length_0xa0", "\xA0#86)CF\n", "", 0, false, 0},
        DecodeCase{"length_0xe0", "\xE0#86)CF\n", "", 0, false, 0},
        // Length values 58 to 63: the last groups reach past column 78. Column
        // 79 is the NUL (value 32); from column 80 on come the piece's own
        // bytes, its LF (42), the read's NUL terminator (32), then spaces.
        // Length 58: last group at columns 77..80, checksum at column 81.
        DecodeCase{"len58_bytes_past_79", "Z" + graves76 + "!!XYZ\n", z57 + "\x04", 21, true, 58},
        DecodeCase{"len58_tilde_past_79_unchanged", "Z" + graves76 + "!!x~&\n", z57 + "\x04", 58,
                   true, 6},
        DecodeCase{"len58_lf_in_column_79", "Z" + graves76 + "!!\n", z57 + "\x04", 60, false, 0},
        // The read's NUL terminator in column 81 is no white space: a checksum of 32.
        DecodeCase{"len58_nul_terminator_as_checksum", "Z" + graves76 + "!!x`", z57 + "\x04", 28,
                   true, 32},
        // Length 60: the LF in column 81 is the checksum character, white space of value 42.
        DecodeCase{"len60_lf_as_checksum", "\\" + graves76 + "``x`\n", z57 + "\x00\x08\x00"s, 8,
                   false, 42},
        // A tilde as length character reads as a caret: 62 bytes.
        DecodeCase{"len62_tilde_as_length", "~\n", z57 + "\x00\x08\x00\x00\x00"s, 8, false, 0},
        DecodeCase{"len58_short_piece", "Z!!!!\n", "\x04\x10\x41" + std::string(54, '\0') + "\0"s,
                   29, false, 0},
        // Length 61: last group at columns 81..84 holds '"', LF, NUL, space.
        DecodeCase{"len61_lf_in_column_82", "]" + graves76 + "``x!\"\n", z57 + "\x00\x08\x01\x0A"s,
                   59, false, 0},
        // Length 63: two groups past column 76, checksum at column 85.
        DecodeCase{"len63_bytes_past_79", "_" + graves76 + "``?!\"#$%&\n",
                   z57 + "\x00\x08\x01\x08\x31\x05"s, 7, true, 6},
        DecodeCase{"len63_empty_rest", "_\n", z57 + "\x00\x08\x00\x00\x00\x00"s, 8, false, 0}),
    by_label);

// ---------------------------------------------------------------------------
// Round trips: encode_line, then the same line altered as transit alters it

std::string encoded_line(const std::vector<std::uint8_t>& bytes, std::size_t n) {
    // Room for the longest line, 63 characters. `bytes` must hold two more than n, because
    // encode_line also reads the filler of the last group.
    std::array<char, 64> out{};
    const std::size_t len = encode_line(bytes.data(), n, out.data());
    return {out.data(), len};
}

// Rounds up to whole groups of four characters: 1 to 3 bytes give 4, 44 and 45 bytes both give 60,
// and 0 gives 0. The length and checksum characters are not included.
std::size_t group_chars(std::size_t n) {
    return 4 * ((n + 2) / 3);
}

class LineRoundTrip : public testing::TestWithParam<std::size_t> {};

// Checks the written line first and its decoding second, so that an encoder and a decoder that
// share a mistake do not cover for each other.
TEST_P(LineRoundTrip, EncodedLineDecodesToItsBytes) {
    const std::size_t n = GetParam();
    // n bytes and the two that may fill the last group.
    const auto bytes = test::random_byte_vector(n + 2, n + 1);
    const std::string line = encoded_line(bytes, n);

    // One length character, the groups, then the checksum and the line feed. For n = 0 that leaves
    // three characters.
    ASSERT_EQ(line.size(), 1 + group_chars(n) + 2);
    EXPECT_EQ(line.back(), '\n');
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
        EXPECT_GE(static_cast<unsigned char>(line[i]), 0x21u) << i;
        EXPECT_LE(static_cast<unsigned char>(line[i]), 0x60u) << i;
    }

    unsigned sum = 0;
    // Integer division rounds n up to a multiple of 3, so the filler is summed too: n = 4 adds up
    // six bytes, the last two of them filler. This stays within the n + 2 bytes that were made.
    for (std::size_t i = 0; i < (n + 2) / 3 * 3; ++i)
        sum += bytes[i];
    EXPECT_EQ(dec_value(line[line.size() - 2]), sum % 64);

    std::array<std::uint8_t, data_line_bytes_max> out{};
    const DataLine d = decode_data_line(span_of(line), out.data());
    ASSERT_EQ(d.count, n);
    EXPECT_EQ(as_string(out.data(), n), as_string(bytes.data(), n));
    // A zero-length line ends the data, and the decoder reports no checksum for it although a
    // grave accent stands in that place. The checks below hold from one byte on.
    if (n == 0) return;
    EXPECT_EQ(d.sum, sum % 64);
    EXPECT_TRUE(d.has_checksum);
    EXPECT_EQ(d.check, d.sum);
}

// The end of the range is left out, so this covers 0 to 45 bytes, from the closing line to a full
// one.
INSTANTIATE_TEST_SUITE_P(Counts, LineRoundTrip, testing::Range(std::size_t{0}, std::size_t{46}),
                         [](const testing::TestParamInfo<std::size_t>& p) {
                             return "n" + std::to_string(p.param);
                         });

// Changes an encoded line of n bytes (LF at the end) as a mailer, an editor
// or a reader's piece boundary would.
struct Alteration {
    // `apply` is a plain function pointer, so the lambdas in the table cannot capture anything.
    // They get n as an argument to find out where the groups end. `has_checksum` says whether a
    // checksum is still readable after the change.
    const char* label;
    std::string (*apply)(std::string line, std::size_t n);
    bool has_checksum;
};

// The line with `text` put in before its line feed.
std::string before_lf(const std::string& line, std::string_view text) {
    // Takes the last character for the line feed, so the line must end in one.
    return line.substr(0, line.size() - 1) + std::string(text) + "\n";
}

// `total` counts the line feed. A full line has 62 characters before it, so a total of 79 adds 16
// junk characters. A line that is already long enough gets none.
std::string pad_before_lf(std::string line, std::size_t total) {
    // The junk lands after the checksum column, where it must change nothing. It holds characters
    // that mean something further left: a space, a tilde, a tab and a byte with the high bit set.
    const std::string junk = " ~junk\t\x80~";
    line.pop_back();
    for (std::size_t i = 0; line.size() + 1 < total; ++i)
        line += junk[i % junk.size()];
    return line + "\n";
}

// A row's function gets a line fresh from encode_line, so the last two characters are the checksum
// and the line feed. The lambdas count on that when they address the checksum as size() - 2.
const std::array<Alteration, 11> alterations{{
    {"cr_lf", [](std::string line, std::size_t) { return before_lf(line, "\r"); }, true},
    {"no_lf", [](std::string line, std::size_t) { return line.substr(0, line.size() - 1); }, true},
    {"spaces_for_zero_in_groups",
     [](std::string line, std::size_t n) {
         // Changes the group columns and leaves the checksum column alone. A grave accent there is
         // a checksum of 0, but a space would read as no checksum, and the row expects one.
         std::replace(line.begin() + 1,
                      line.begin() + 1 + static_cast<std::ptrdiff_t>(group_chars(n)), '`', ' ');
         return line;
     },
     true},
    {"classic_no_checksum",
     [](std::string line, std::size_t n) {
         // Taking out the checksum leaves the length, the groups and the line feed, so the range
         // replaced next ends just before the line feed.
         line.erase(line.size() - 2, 1);
         std::replace(line.begin() + 1,
                      line.begin() + 1 + static_cast<std::ptrdiff_t>(group_chars(n)), '`', ' ');
         return line;
     },
     false},
    {"classic_lost_trailing_spaces",
     [](std::string line, std::size_t n) {
         line.erase(line.size() - 2, 1);
         std::replace(line.begin() + 1,
                      line.begin() + 1 + static_cast<std::ptrdiff_t>(group_chars(n)), '`', ' ');
         // The line feed has to go first, or no space would be at the end of the text to be
         // trimmed.
         line.pop_back();
         // The length character is not replaced above and is no space for the sizes used, so the
         // search finds something even when the data is all zero. The decoder must fill in the
         // lost columns as zeros.
         line.erase(line.find_last_not_of(' ') + 1);
         return line + "\n";
     },
     false},
    {"caret_as_tilde",
     [](std::string line, std::size_t) {
         // Works on the whole line, checksum included, so a checksum of 62 also has to be
         // understood when it is written as a tilde.
         std::replace(line.begin(), line.end(), '^', '~');
         return line;
     },
     true},
    {"high_bit_set",
     [](std::string line, std::size_t) {
         // Stops before the line feed: with the high bit set it would be 0x8A and no longer end
         // the line. For the other characters the bit adds 128, which leaves the low six bits as
         // they were.
         for (std::size_t i = 0; i + 1 < line.size(); ++i)
             line[i] = static_cast<char>(static_cast<unsigned char>(line[i]) | 0x80u);
         return line;
     },
     true},
    {"text_after_checksum",
     [](std::string line, std::size_t) { return before_lf(line, " -- signed"); }, true},
    {"piece_of_79", [](std::string line, std::size_t) { return pad_before_lf(line, 79); }, true},
    {"piece_of_80", [](std::string line, std::size_t) { return pad_before_lf(line, 80); }, true},
    {"piece_of_255_without_lf",
     [](std::string line, std::size_t) {
         // Padding to 256 and then removing the line feed leaves 255 characters with no line end,
         // like a piece that was cut off at its maximum length.
         line = pad_before_lf(line, 256);
         line.pop_back();
         return line;
     },
     true},
}};

class AlteredLineRoundTrip
    : public testing::TestWithParam<std::tuple<std::size_t, const Alteration*>> {};

TEST_P(AlteredLineRoundTrip, DecodesToTheSameBytes) {
    const auto [n, alteration] = GetParam();
    // Two bytes more than n for the filler, and a second argument that changes with n, so that the
    // sizes do not all work on the same data.
    const auto bytes = test::random_byte_vector(n + 2, static_cast<unsigned>(n) * 7919u);
    const std::string line = alteration->apply(encoded_line(bytes, n), n);

    std::array<std::uint8_t, data_line_bytes_max> out{};
    const DataLine d = decode_data_line(span_of(line), out.data());
    ASSERT_EQ(d.count, n) << line;
    EXPECT_EQ(as_string(out.data(), n), as_string(bytes.data(), n)) << line;
    EXPECT_EQ(d.has_checksum, alteration->has_checksum) << line;
    // Without a checksum column there is nothing for `check` to agree with, so the comparison is
    // made just for rows that keep one.
    if (alteration->has_checksum) {
        EXPECT_EQ(d.check, d.sum) << line;
    }
}

// Points into `alterations`, which lasts as long as the program, so the pointers stay valid for
// the tests that receive them.
std::vector<const Alteration*> all_alterations() {
    std::vector<const Alteration*> all;
    for (const Alteration& a : alterations)
        all.push_back(&a);
    return all;
}

// Six sizes with eleven alterations make 66 tests. The sizes 1, 2 and 3 leave two, one and no
// filler bytes, 10 ends in a one-byte group after full ones, and 44 and 45 are at the full line
// length.
INSTANTIATE_TEST_SUITE_P(Counts, AlteredLineRoundTrip,
                         testing::Combine(testing::Values(std::size_t{1}, std::size_t{2},
                                                          std::size_t{3}, std::size_t{10},
                                                          std::size_t{44}, std::size_t{45}),
                                          testing::ValuesIn(all_alterations())),
                         [](const testing::TestParamInfo<AlteredLineRoundTrip::ParamType>& p) {
                             // The label comes first because a test name may hold letters, digits
                             // and underscores, and the default name would be a bare index.
                             return std::string(std::get<1>(p.param)->label) + "_n" +
                                    std::to_string(std::get<0>(p.param));
                         });

// ---------------------------------------------------------------------------
// LineReader

// Hands out a script of data, in chunks of at most `chunk` bytes, then its
// final result (0, failed or interrupted). Any read after that final result
// is counted, and is answered with more data, as a terminal does after ^D.
class ScriptSource : public Source {
  public:
    // `data` is given out first and `final_result` once after it. A chunk of 0 would end the
    // script at once, because an empty read is what marks the end.
    ScriptSource(std::string data, std::size_t chunk, long final_result = 0)
        : data_(std::move(data)), chunk_(chunk), final_(final_result) {}

    long read(char* buf, std::size_t n) override {
        if (stopped_) {
            // Counted instead of failed on the spot, so that the test can go on and check the
            // count when it is done. The late begin line would give a visible extra piece if the
            // reader used it.
            ++reads_after_stop_;
            const std::string_view late = "begin 644 late\n";
            const std::size_t len = std::min(n, late.size());
            std::copy_n(late.begin(), len, buf);
            return static_cast<long>(len);
        }
        // The smallest of what the caller has room for, the chunk size and what is left. It
        // becomes 0 when the data is used up, and the final result is due then.
        const std::size_t len = std::min({n, chunk_, data_.size() - pos_});
        if (len == 0) {
            stopped_ = true;
            return final_;
        }
        std::copy_n(data_.begin() + static_cast<std::ptrdiff_t>(pos_), len, buf);
        pos_ += len;
        return static_cast<long>(len);
    }

    int reads_after_stop() const { return reads_after_stop_; }

  private:
    std::string data_;
    std::size_t chunk_;
    long final_;
    std::size_t pos_ = 0;
    bool stopped_ = false;
    int reads_after_stop_ = 0;
};

// `len` letters and a line feed, so the text is one longer than its argument. The running alphabet
// makes a piece taken from the wrong place differ from the right one.
std::string text_line(std::size_t len) {
    std::string line;
    for (std::size_t i = 0; i < len; ++i)
        line += static_cast<char>('a' + i % 26);
    return line + "\n";
}

// `max` is passed to each piece() call, and the lengths add up to the whole text. The text of a
// piece is not listed, since it follows from the lengths before it.
struct PieceCase {
    const char* label;
    std::string text;
    std::size_t max;
    std::vector<std::size_t> pieces; // their lengths, in order
};

class LineReaderPieces : public testing::TestWithParam<PieceCase> {};

// A piece ends after a line feed or at the maximum, whichever comes first. How the source splits
// its data must not show, so the same lengths are expected for chunks from one byte to more than
// the whole text.
TEST_P(LineReaderPieces, CutsTheTextAtLineFeedsAndAtTheMaximum) {
    const PieceCase& c = GetParam();
    for (const std::size_t chunk :
         {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{80}, std::size_t{1} << 20}) {
        // With a capacity of c.max the buffer holds just one piece of full length, which forces it
        // to be refilled and its content to be moved. The large one takes the whole text without
        // that.
        for (const std::size_t capacity : {c.max, std::size_t{256} * 1024}) {
            SCOPED_TRACE("chunk " + std::to_string(chunk) + ", capacity " +
                         std::to_string(capacity));
            ScriptSource source(c.text, chunk);
            LineReader reader(source, capacity);
            std::size_t at = 0;
            for (const std::size_t len : c.pieces) {
                const auto piece = reader.piece(c.max);
                ASSERT_EQ(piece.size(), len) << "at " << at;
                EXPECT_EQ(std::string_view(piece.data(), piece.size()), c.text.substr(at, len));
                at += len;
            }
            // Asked twice, because the end has to last: a second call must neither return old text
            // nor go back to the source.
            EXPECT_TRUE(reader.piece(c.max).empty());
            EXPECT_TRUE(reader.piece(c.max).empty());
            EXPECT_EQ(reader.state(), InputState::ended);
            EXPECT_EQ(source.reads_after_stop(), 0);
        }
    }
}

// A line feed counts as part of its line. 79 letters and a line feed are 80 characters, so a
// maximum of 79 gives one piece of 79 and one that holds the line feed alone. 255 characters give
// 79 three times, 237 in all, and then 18.
INSTANTIATE_TEST_SUITE_P(
    Lines, LineReaderPieces,
    testing::Values(
        PieceCase{"scan_line_78", text_line(78), 79, {79}},
        PieceCase{"scan_line_79", text_line(79), 79, {79, 1}},
        PieceCase{"scan_line_80", text_line(80), 79, {79, 2}},
        PieceCase{"scan_line_254", text_line(254), 79, {79, 79, 79, 18}},
        PieceCase{"scan_line_255", text_line(255), 79, {79, 79, 79, 19}},
        PieceCase{"scan_line_256", text_line(256), 79, {79, 79, 79, 20}},
        PieceCase{"data_line_78", text_line(78), 255, {79}},
        PieceCase{"data_line_79", text_line(79), 255, {80}},
        PieceCase{"data_line_80", text_line(80), 255, {81}},
        PieceCase{"data_line_254", text_line(254), 255, {255}},
        PieceCase{"data_line_255", text_line(255), 255, {255, 1}},
        PieceCase{"data_line_256", text_line(256), 255, {255, 2}},
        PieceCase{"data_line_600", text_line(600), 255, {255, 255, 91}},
        PieceCase{"several_lines", text_line(3) + text_line(0) + text_line(79), 79, {4, 1, 79, 1}},
        PieceCase{"last_line_without_lf", "ab\ncd", 79, {3, 2}},
        // The unread bytes move to the front of the buffer when the end is found.
        PieceCase{"last_line_longer_than_its_offset", "a\nbcdefgh", 79, {2, 7}},
        PieceCase{"long_last_line_without_lf", "ab\n" + std::string(100, 'x'), 79, {3, 79, 21}},
        PieceCase{"cr_lf_lines", "ab\r\ncd\r\n", 79, {4, 4}},
        PieceCase{"nul_inside_line", "a\0b\nc\n"s, 79, {4, 2}},
        PieceCase{"empty_lines", "\n\n", 79, {1, 1}}, PieceCase{"empty_input", "", 79, {}}),
    by_label);

// A begin line of 90 characters: the scan reads 79 of them, the data-line
// reads take the rest, the end and size lines are scan pieces again.
TEST(LineReader, MixedMaximaFollowEachOther) {
    // 10 characters and 80 n make 90. The first read takes 79 of them, which leaves 11 and the
    // line feed for the next.
    const std::string begin = "begin 644 " + std::string(80, 'n');
    const std::string text =
        "hello\n" + begin + "\n" + std::string(300, 'd') + "\n" + "end\nsize 3\n";
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{5}, std::size_t{4096}}) {
        SCOPED_TRACE(chunk);
        ScriptSource source(text, chunk);
        LineReader reader(source, 300);
        // Copies the piece into a string, because a piece is a view of the reader's buffer and a
        // later call may move what is in there.
        const auto next = [&](std::size_t max) {
            const auto piece = reader.piece(max);
            return std::string(piece.data(), piece.size());
        };
        EXPECT_EQ(next(79), "hello\n");
        const std::string first = next(79);
        EXPECT_EQ(first, begin.substr(0, 79));
        EXPECT_EQ(next(255), std::string(11, 'n') + "\n");
        EXPECT_EQ(next(255), std::string(255, 'd'));
        EXPECT_EQ(next(255), std::string(45, 'd') + "\n");
        EXPECT_EQ(next(79), "end\n");
        EXPECT_EQ(next(79), "size 3\n");
        EXPECT_EQ(next(79), "");
        EXPECT_EQ(next(255), "");
        EXPECT_EQ(source.reads_after_stop(), 0);
    }
}

// A piece given back is read again, also across a refill that moved it.
TEST(LineReader, GivenBackPieceComesAgain) {
    // The text has 30 characters and the buffer 16, so it cannot all be held at once and earlier
    // text has to make way. The single lines, at most 12 characters, do fit.
    ScriptSource source("0123456789\nsize 3\nbegin 644 x\n", 4);
    LineReader reader(source, 16);
    const auto text = [](std::span<const char> p) { return std::string(p.data(), p.size()); };
    EXPECT_EQ(text(reader.piece(79)), "0123456789\n");
    const auto size = reader.piece(79);
    EXPECT_EQ(text(size), "size 3\n");
    // Follows directly on the piece it returns. Giving back steps the reader to the start of that
    // piece, so nothing may be read in between.
    reader.give_back(size);
    EXPECT_EQ(text(reader.piece(79)), "size 3\n");
    const auto begin = reader.piece(79);
    reader.give_back(begin);
    EXPECT_EQ(text(reader.piece(79)), "begin 644 x\n");
    const auto none = reader.piece(79);
    EXPECT_TRUE(none.empty());
    // Giving back the empty piece from the end of the input must change nothing, so a caller needs
    // no special case for it.
    reader.give_back(none);
    EXPECT_TRUE(reader.piece(79).empty());
}

// Where lines start: after a line feed, also across pieces given back,
// consumed views and skipped rests of lines.
TEST(LineReader, KnowsWhereLinesStart) {
    ScriptSource source("abcdefgh\nxy\n0123456789\nlast", 3);
    LineReader reader(source, 16);
    const auto text = [](std::span<const char> p) { return std::string(p.data(), p.size()); };
    // The very start counts as a line start, though no line feed was read before it.
    EXPECT_TRUE(reader.at_line_start());
    EXPECT_EQ(text(reader.piece(4)), "abcd");
    EXPECT_FALSE(reader.at_line_start());
    const auto rest = reader.piece(79);
    EXPECT_EQ(text(rest), "efgh\n");
    EXPECT_TRUE(reader.at_line_start());
    reader.give_back(rest);
    // After the step back the character before the position is d, so the answer has to come from
    // the text and not from what was read last.
    EXPECT_FALSE(reader.at_line_start());
    reader.skip_rest_of_line();
    EXPECT_TRUE(reader.at_line_start());
    EXPECT_EQ(text(reader.piece(79)), "xy\n");
    // consume() may take just what is already buffered, so buffered(4) comes first. It passes over
    // 0123 and leaves the reader in the middle of the third line.
    reader.buffered(4);
    reader.consume(4);
    EXPECT_FALSE(reader.at_line_start());
    reader.skip_rest_of_line();
    EXPECT_EQ(text(reader.piece(79)), "last");
    // The last line has no line feed, so there is no rest to skip, and the call must end at the
    // end of the input.
    reader.skip_rest_of_line();
    EXPECT_TRUE(reader.piece(79).empty());
}

// A mark holds over several pieces while they fit in the buffer, across
// the refills that a byte a read brings and that move the buffered text:
// the rewind gives them all back, and offsets and line starts with them.
TEST(LineReader, RewindGivesBackEveryPieceSinceTheMark) {
    const std::string text = "0123456789\none\ntwo\nthree\nfour\n";
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{5}, std::size_t{1} << 20}) {
        SCOPED_TRACE(chunk);
        ScriptSource source(text, chunk);
        LineReader reader(source, 16);
        const auto next = [&] {
            const auto piece = reader.piece(79);
            return std::string(piece.data(), piece.size());
        };
        EXPECT_EQ(next(), "0123456789\n");
        EXPECT_EQ(next().substr(0, 2), "on");
        // This span points into `text`, not into the reader's buffer, so its length is what can
        // tell the reader how far to step back. It puts "one" and its line feed in front again.
        reader.give_back({text.data() + 11, 4});
        // The mark is set at offset 11. The three lines read from there end at offset 25, so 14
        // bytes have to be kept, which fits in the capacity of 16.
        reader.mark();
        EXPECT_EQ(reader.offset(), 11);
        EXPECT_EQ(next(), "one\n");
        EXPECT_EQ(next(), "two\n");
        EXPECT_EQ(next().substr(0, 4), "thre");
        EXPECT_EQ(reader.offset(), 25);
        ASSERT_TRUE(reader.rewind_to_mark());
        EXPECT_TRUE(reader.at_line_start());
        EXPECT_EQ(reader.offset(), 11);
        EXPECT_FALSE(reader.rewind_to_mark()); // the mark is used up
        EXPECT_EQ(next(), "one\n");
        reader.mark();
        // After drop_mark() the rewind must refuse and leave the position alone, so the next piece
        // is the third line and not the second.
        EXPECT_EQ(next(), "two\n");
        reader.drop_mark();
        EXPECT_FALSE(reader.rewind_to_mark());
        EXPECT_EQ(next(), "three\n");
        EXPECT_EQ(next(), "four\n");
        EXPECT_EQ(reader.offset(), static_cast<std::int64_t>(text.size()));
        EXPECT_TRUE(next().empty());
    }
}

// A lookahead longer than the buffer holds drops the mark instead of
// growing the buffer: the rewind fails, and reading goes on where it was,
// every byte once.
TEST(LineReader, MarkBeyondTheCapacityIsDroppedAndNothingIsLost) {
    // Three lines of 8 characters are 24, more than the capacity of 16, so the mark cannot survive
    // the third piece. The fourth line shows that reading goes on from offset 24.
    const std::string text = "aaaaaaa\nbbbbbbb\nccccccc\nddd\n";
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{1} << 20}) {
        SCOPED_TRACE(chunk);
        ScriptSource source(text, chunk);
        LineReader reader(source, 16);
        reader.mark();
        std::string read;
        for (int i = 0; i < 3; ++i) {
            const auto piece = reader.piece(16);
            read.append(piece.data(), piece.size());
        }
        EXPECT_EQ(read, text.substr(0, 24));
        // A caller must look at this result: after false the reader stands where reading had
        // stopped and not at the mark.
        EXPECT_FALSE(reader.rewind_to_mark());
        EXPECT_EQ(reader.offset(), 24);
        const auto rest = reader.piece(16);
        EXPECT_EQ(std::string(rest.data(), rest.size()), "ddd\n");
    }
}

// Text in memory is never moved: every mark holds, however far it reaches.
TEST(LineReader, TextInMemoryKeepsEveryMark) {
    // There is no line feed, so the loop below takes 392 pieces of 255 characters and one of 40
    // before it gets an empty one.
    const std::string text(100'000, 'x');
    LineReader reader(std::span<const char>(text.data(), text.size()));
    reader.mark();
    while (!reader.piece(255).empty()) {
    }
    EXPECT_EQ(reader.offset(), 100'000);
    ASSERT_TRUE(reader.rewind_to_mark());
    EXPECT_EQ(reader.offset(), 0);
    EXPECT_EQ(reader.piece(79).size(), 79u);
}

// buffered() shows what lies ahead without moving the position, and consume() moves it. Mixing
// them with piece() must neither lose a character nor repeat one.
TEST(LineReader, BufferedReadsAheadWithoutConsuming) {
    ScriptSource source("0123456789abcdef\nxy", 3);
    LineReader reader(source, 64);
    EXPECT_TRUE(reader.buffered(0).empty());
    const auto ahead = reader.buffered(10);
    // More than was asked for is allowed: with reads of 3 bytes, 10 are there after four reads,
    // which bring 12.
    ASSERT_GE(ahead.size(), 10u);
    EXPECT_EQ(std::string_view(ahead.data(), 10), "0123456789");
    reader.consume(4);
    const auto piece = reader.piece(79);
    EXPECT_EQ(std::string_view(piece.data(), piece.size()), "456789abcdef\n");
    // Asks for more than is left and gets the two last characters. A short result means that the
    // input has stopped, and state() tells how.
    const auto rest = reader.buffered(100);
    EXPECT_EQ(std::string_view(rest.data(), rest.size()), "xy");
    EXPECT_EQ(reader.state(), InputState::ended);
    reader.consume(2);
    EXPECT_TRUE(reader.buffered(1).empty());
    EXPECT_TRUE(reader.piece(79).empty());
    EXPECT_EQ(source.reads_after_stop(), 0);
}

struct StopCase {
    // `result` is what the source returns after its data, `state` is how the reader must report
    // it, and `last_piece` is what may come out of the unfinished line.
    const char* label;
    long result;
    InputState state;
    std::string_view last_piece;
};

class LineReaderStop : public testing::TestWithParam<StopCase> {};

// The line that the input's end cut short is still a piece; one that a read
// error or a break cut short is dropped, never taken for a whole line. And
// the source is never asked again, even though it would now give more.
TEST_P(LineReaderStop, NeverReadsAgainAfterTheInputStopped) {
    const StopCase& c = GetParam();
    // The text arrives as ab, c with the line feed, and de. The first piece is complete before the
    // source has stopped, so the state is still open at that point.
    ScriptSource source("abc\nde", 2, c.result);
    LineReader reader(source, 64);
    auto piece = reader.piece(79);
    EXPECT_EQ(std::string_view(piece.data(), piece.size()), "abc\n");
    EXPECT_EQ(reader.state(), InputState::open);
    piece = reader.piece(79);
    EXPECT_EQ(std::string_view(piece.data(), piece.size()), c.last_piece);
    EXPECT_EQ(reader.state(), c.state);

    EXPECT_TRUE(reader.piece(79).empty());
    EXPECT_TRUE(reader.piece(255).empty());
    // The cut-off text must not come out this way either, or a caller that looks ahead would see
    // characters that piece() has dropped.
    EXPECT_TRUE(reader.buffered(10).empty());
    EXPECT_EQ(reader.state(), c.state);
    EXPECT_EQ(source.reads_after_stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(Results, LineReaderStop,
                         testing::Values(StopCase{"ended", 0, InputState::ended, "de"},
                                         StopCase{"failed", Source::failed, InputState::failed, ""},
                                         StopCase{"interrupted", Source::interrupted,
                                                  InputState::interrupted, ""}),
                         by_label);

// A source that fails at once gives no piece at all.
TEST(LineReader, FailureBeforeAnyDataGivesNothing) {
    // Without any data the first read already returns the failure, so the state must be set though
    // no piece was ever given out.
    ScriptSource source("", 1, Source::failed);
    LineReader reader(source, 64);
    EXPECT_TRUE(reader.piece(255).empty());
    EXPECT_EQ(reader.state(), InputState::failed);
    EXPECT_TRUE(reader.piece(255).empty());
    EXPECT_EQ(source.reads_after_stop(), 0);
}

// ---------------------------------------------------------------------------
// Begin, end and size lines

struct FlagCase {
    // Used for both begin and end lines, since each of them is a yes-or-no question about a piece.
    const char* label;
    std::string_view piece;
    bool expected;
};

class IsBeginLine : public testing::TestWithParam<FlagCase> {};

// begin_word() may return nothing, so it is tested before its fields are read. A word of another
// section kind or one with a base64 name would also count as false here.
TEST_P(IsBeginLine, StartsWithBeginAndASpace) {
    const auto word = begin_word(span_of(GetParam().piece));
    EXPECT_EQ(word && word->kind == SectionKind::uuencode && !word->name_in_base64,
              GetParam().expected);
}

// The word has to be in column 0, in lower case, with a space right after it; a tab will not do.
// What follows the space is not looked at, so a line without a mode passes here and is turned down
// when its fields are read.
INSTANTIATE_TEST_SUITE_P(Pieces, IsBeginLine,
                         testing::Values(FlagCase{"plain", "begin 644 a.txt\n", true},
                                         FlagCase{"bare_with_space", "begin ", true},
                                         FlagCase{"no_mode", "begin x\n", true},
                                         FlagCase{"word_only", "begin\n", false},
                                         FlagCase{"beginning", "beginning 644 a\n", false},
                                         FlagCase{"tab_after_word", "begin\t644 a\n", false},
                                         FlagCase{"indented", " begin 644 a\n", false},
                                         FlagCase{"quoted", "> begin 644 a\n", false},
                                         FlagCase{"upper_case", "Begin 644 a\n", false},
                                         FlagCase{"short", "begi", false},
                                         FlagCase{"empty", "", false}),
                         by_label);

class EndLine : public testing::TestWithParam<FlagCase> {};

// Looks at the first three characters and no further, so "endless" counts as an end line too.
TEST_P(EndLine, StartsWithEnd) {
    EXPECT_EQ(is_end_line(span_of(GetParam().piece)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Pieces, EndLine,
    testing::Values(FlagCase{"plain", "end\n", true}, FlagCase{"without_lf", "end", true},
                    FlagCase{"cr_lf", "end\r\n", true},
                    FlagCase{"three_chars_only", "endless\n", true},
                    FlagCase{"short", "en\n", false}, FlagCase{"upper_case", "End\n", false},
                    FlagCase{"indented", " end\n", false}, FlagCase{"empty_line", "\n", false},
                    FlagCase{"empty", "", false}),
    by_label);

struct BeginCase {
    // An empty `expected_mode` stands for a line that does not fit, and `expected_name` is then
    // not looked at. A mode of 0 is a fit, which is why the field is optional and has no special
    // number.
    const char* label;
    std::string_view line; // without its line feed
    std::string_view expected_name;
    std::optional<unsigned> expected_mode; // nothing: the line does not fit
};

class BeginLineFields : public testing::TestWithParam<BeginCase> {};

// The same fields whether the line comes whole or a character at a time.
TEST_P(BeginLineFields, AreTheModeAndTheRestOfTheLine) {
    const auto& c = GetParam();
    BeginLine whole;
    whole.feed(span_of(c.line));
    BeginLine split;
    for (std::size_t i = 0; i < c.line.size(); ++i)
        split.feed(span_of(c.line.substr(i, 1)));
    // finish() has to follow the last feed(), because the line's end can decide the fit: in "begin
    // 644" no character comes after the digits, and the line still fits, with an empty name.
    whole.finish();
    split.finish();
    for (const BeginLine* begin : {&whole, &split}) {
        EXPECT_EQ(begin->fits(), c.expected_mode.has_value());
        // Of a line that does not fit, the test asks for no name and no mode.
        if (!c.expected_mode) continue;
        EXPECT_EQ(begin->name(), c.expected_name);
        EXPECT_EQ(begin->mode(), c.expected_mode);
        EXPECT_FALSE(begin->name_too_long());
    }
}

// BeginLine does not check for a space after the word, so "begin644 x" fits. The digits must be
// octal and end at white space, a NUL or the line's end, which is why 6448 is refused. Of a long
// mode the low nine bits remain. One literal is written in two parts because \0 would otherwise
// swallow the digits after it.
INSTANTIATE_TEST_SUITE_P(
    Lines, BeginLineFields,
    testing::Values(BeginCase{"plain", "begin 644 a.txt", "a.txt", 0644},
                    BeginCase{"cr_before_lf", "begin 644 a.txt\r", "a.txt", 0644},
                    BeginCase{"trailing_white_space", "begin 600 a.txt \t\r\v\f", "a.txt", 0600},
                    BeginCase{"spaces_inside_name", "begin 644 my photo.jpg", "my photo.jpg", 0644},
                    BeginCase{"tab_inside_name", "begin 644 a\tb", "a\tb", 0644},
                    BeginCase{"tabs_and_spaces", "begin \t 755 \t a.txt\tjunk", "a.txt\tjunk",
                              0755},
                    BeginCase{"no_space_after_word", "begin644 x", "x", 0644},
                    // After the digits white space or the line's end, else no fit.
                    BeginCase{"no_space_after_mode", "begin 644x.txt", "", std::nullopt},
                    BeginCase{"mode_stops_at_eight", "begin 6448 x", "", std::nullopt},
                    BeginCase{"nul_after_mode", "begin 644\0x"sv, "", 0644},
                    BeginCase{"mode_zero", "begin 0 x", "x", 0},
                    BeginCase{"special_bits_dropped", "begin 7777 x", "x", 0777},
                    BeginCase{"only_low_nine_bits", "begin 1640 x", "x", 0640},
                    BeginCase{"long_mode", "begin 77777777777777777777777777 x", "x", 0777},
                    BeginCase{"path_kept_whole", "begin 644 ../dir/x", "../dir/x", 0644},
                    BeginCase{"high_bytes_in_name", "begin 644 \xE9t\xE9", "\xE9t\xE9", 0644},
                    BeginCase{"nul_inside_name", "begin 644 a\0b"sv, "a", 0644},
                    BeginCase{"no_name", "begin 644", "", 0644},
                    BeginCase{"no_name_trailing_space", "begin 644 \r", "", 0644},
                    BeginCase{"no_mode", "begin a.txt", "", std::nullopt},
                    BeginCase{"mode_not_octal", "begin 99 x", "", std::nullopt},
                    BeginCase{"plus_sign_before_mode", "begin +644 a.txt", "", std::nullopt},
                    BeginCase{"minus_sign_before_mode", "begin -644 a.txt", "", std::nullopt},
                    BeginCase{"nul_before_name", "begin 644 \0a.txt"sv, "", 0644},
                    BeginCase{"nul_before_mode",
                              "begin \0"
                              "644 a.txt"sv,
                              "", std::nullopt},
                    BeginCase{"word_only", "begin", "", std::nullopt}),
    by_label);

// Memory stays bounded: the first name_max bytes of the name are kept,
// trailing white space of any length is dropped, a longer name is flagged.
TEST(BeginLineFields, LongNamesAndLongWhiteSpace) {
    // Exactly the most that is kept, so this name must come through unflagged and one more
    // character must set the flag.
    const std::string kept(name_max, 'n');
    BeginLine fits;
    fits.feed(span_of("begin 644 " + kept));
    // White space is not added to the name until something follows it, as it may turn out to be
    // trailing. These 100,000 spaces therefore must not make the name too long.
    fits.feed(span_of(std::string(100'000, ' ')));
    EXPECT_EQ(fits.name(), kept);
    EXPECT_FALSE(fits.name_too_long());

    BeginLine too_long;
    too_long.feed(span_of("begin 644 " + kept + "x"));
    EXPECT_EQ(too_long.name(), kept);
    EXPECT_TRUE(too_long.name_too_long());

    BeginLine spaced_mode;
    // Long runs of white space on both sides of the mode are passed over without being stored. The
    // text is a temporary string, so whatever is needed later has to be copied during the call.
    spaced_mode.feed(
        span_of("begin" + std::string(100'000, ' ') + "640" + std::string(100'000, '\t') + "z"));
    EXPECT_EQ(spaced_mode.name(), "z");
    EXPECT_EQ(spaced_mode.mode(), 0640u);
}

// After the "-encoded" words the name is base64 text: decoded, without
// white space around it, or no name when it is none, decodes to a NUL or
// to white space only.
TEST(BeginLineFields, NameInBase64IsDecoded) {
    const auto name_of = [](std::string_view line) {
        const auto word = begin_word(span_of(line));
        EXPECT_TRUE(word && word->name_in_base64) << line;
        // The word is handed to the constructor, and that is how BeginLine learns that the name is
        // in base64. Built without it, as in the tests above, it takes the name literally.
        BeginLine begin(*word);
        begin.feed(span_of(line));
        begin.finish();
        EXPECT_TRUE(begin.fits()) << line;
        return std::string(begin.name());
    };
    EXPECT_EQ(name_of("begin-encoded 644 YS50eHQ="), "a.txt");
    EXPECT_EQ(name_of("begin-base64-encoded 600 bm90ZXMvcmVhZCBtZS50eHQ= \r"), "notes/read me.txt");
    EXPECT_EQ(name_of("begin-encoded 644 YWI="), "ab");
    EXPECT_EQ(name_of("begin-encoded 644 YWJj"), "abc");
    // The line still fits in the cases that give no name: a character outside the base64 alphabet,
    // missing padding, text after the padding, and a decoded NUL. In the last one AGI= gives the
    // bytes 0x00 and 0x62.
    EXPECT_EQ(name_of("begin-encoded 644 a.txt"), "");
    EXPECT_EQ(name_of("begin-encoded 644 YS50eHQ"), "");
    EXPECT_EQ(name_of("begin-encoded 644 YQ==YQ=="), "");
    EXPECT_EQ(name_of("begin-encoded 644 AGI="), "");
    EXPECT_EQ(name_of("begin-encoded 644 dHJhaWwg"), "trail");
    EXPECT_EQ(name_of("begin-encoded 644 IGxlYWQ="), "lead");
    EXPECT_EQ(name_of("begin-encoded 644 ICAg"), "");
}

struct ComponentCase {
    const char* label;
    std::string_view path;
    std::string_view expected;
};

class LastComponent : public testing::TestWithParam<ComponentCase> {};

// Does no more than cut the text. "dir/" gives an empty name and "a/.." gives "..", so a caller
// that wants a usable file name has to check the result.
TEST_P(LastComponent, IsTheTextAfterTheLastSlash) {
    EXPECT_EQ(last_component(GetParam().path), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, LastComponent,
    testing::Values(ComponentCase{"bare", "a.txt", "a.txt"},
                    ComponentCase{"relative", "dir/sub/a.txt", "a.txt"},
                    ComponentCase{"upwards", "../../x", "x"},
                    ComponentCase{"absolute", "/etc/x", "x"},
                    ComponentCase{"trailing_slash", "dir/", ""},
                    ComponentCase{"dot_dot", "..", ".."},
                    ComponentCase{"ends_in_dot_dot", "a/..", ".."}, ComponentCase{"dot", ".", "."},
                    ComponentCase{"colon_is_no_separator", "work:pic.txt", "work:pic.txt"},
                    ComponentCase{"empty", "", ""}),
    by_label);

// How names are shown: every control character, C0, DEL or C1, as one '?';
// letters of any script, in UTF-8 or not, as they are. The file-name rule
// refuses the C0 controls and DEL only.
struct ShownCase {
    // `shown` and `refused` belong to two separate functions, and they may differ: a C1 control is
    // shown as a question mark, yet holds_control() does not report it.
    const char* label;
    std::string_view name;
    std::string_view shown;
    bool refused; // as a file's name
};

class ShownName : public testing::TestWithParam<ShownCase> {};

// The text is read as UTF-8 first. 0xC2 0x9B is one control character and gives one question mark,
// while the byte 0x80 in 0xC4 0x80 belongs to a letter and stays.
TEST_P(ShownName, HasEachControlCharacterAsAQuestionMark) {
    EXPECT_EQ(printable(GetParam().name), GetParam().shown);
    EXPECT_EQ(holds_control(GetParam().name), GetParam().refused);
}

// In a broken sequence the bytes are judged one by one. For 0xED 0xA0 0x80 the first two are kept
// and 0x80 becomes a question mark; for 0xF4 0x90 0x80 0x80 three of them do. Some literals are
// split because a hex escape would take in the digit that follows.
INSTANTIATE_TEST_SUITE_P(
    Names, ShownName,
    testing::Values(ShownCase{"plain", "a.txt", "a.txt", false},
                    ShownCase{"escape", "a\x1b[2Jb", "a?[2Jb", true},
                    ShownCase{"delete", "a\x7f", "a?", true},
                    ShownCase{"e_acute", "caf\xC3\xA9", "caf\xC3\xA9", false},
                    // Letters whose second byte is 0x80 to 0x9F.
                    ShownCase{"a_macron", "\xC4\x80\xC4\x81", "\xC4\x80\xC4\x81", false},
                    ShownCase{"cyrillic", "\xD0\x90\xD0\x9F", "\xD0\x90\xD0\x9F", false},
                    ShownCase{"japanese", "\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C\xAC",
                              false},
                    ShownCase{"emoji", "\xF0\x9F\x98\x80.png", "\xF0\x9F\x98\x80.png", false},
                    ShownCase{"latin1_letters", "\xE9t\xE9", "\xE9t\xE9", false},
                    // C1 controls: CSI as U+009B in UTF-8 and as a byte of its own.
                    ShownCase{"csi_in_utf8",
                              "a\xC2\x9B"
                              "2Jb",
                              "a?2Jb", false},
                    ShownCase{"csi_byte",
                              "a\x9B"
                              "2Jb",
                              "a?2Jb", false},
                    ShownCase{"u0080_and_u009f", "\xC2\x80\xC2\x9F", "??", false},
                    ShownCase{"u00a0_is_no_control", "\xC2\xA0", "\xC2\xA0", false},
                    ShownCase{"bytes_80_and_9f", "\x80x\x9F", "?x?", false},
                    // Bytes 0x80 to 0x9F outside a well-formed sequence: after a lead
                    // byte that does not start one, in an overlong form, a surrogate or
                    // a sequence cut short.
                    ShownCase{"after_a_latin1_letter", "\xE9\x85", "\xE9?", false},
                    ShownCase{"overlong", "\xC0\x80", "\xC0?", false},
                    ShownCase{"surrogate", "\xED\xA0\x80", "\xED\xA0?", false},
                    ShownCase{"cut_short", "\xE6\x97", "\xE6?", false},
                    ShownCase{"beyond_u10ffff", "\xF4\x90\x80\x80", "\xF4???", false}),
    test::by_label);

struct SizeCase {
    const char* label;
    std::string_view piece;
    std::optional<std::int64_t> expected;
};

class SizeLineValue : public testing::TestWithParam<SizeCase> {};

TEST_P(SizeLineValue, ReadsTheSignedNumberClampedToInt64) {
    const auto line = read_size_line_number(span_of(GetParam().piece));
    // Tests the returned line before taking its value, so "no size line" and "size 0" remain
    // different results.
    EXPECT_EQ(line ? std::optional(line->value) : std::nullopt, GetParam().expected);
}

// The number's text is kept as written, beyond the 64-bit range too.
TEST(SizeLineNumber, IsTheSignAndDigitsAsWritten) {
    // "+0042" keeps its sign and zeros but loses the white space around it. With the text at hand,
    // a size beyond 64 bits can still be shown exactly, though its value is clamped.
    for (const auto& [piece, number] :
         {std::pair{"size 18446744073709551619\n"sv, "18446744073709551619"sv},
          std::pair{"size \t+0042 \r\n"sv, "+0042"sv},
          std::pair{"size -1234567890123456789012345678901234567890"sv,
                    "-1234567890123456789012345678901234567890"sv}}) {
        const auto line = read_size_line_number(span_of(piece));
        ASSERT_TRUE(line) << piece;
        EXPECT_EQ(line->number, number);
    }
}

// A size line padded past its piece: the reader reads the rest.
const std::string padded_size_line = "size 12" + std::string(72, ' ');

constexpr std::int64_t int64_max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t int64_min = std::numeric_limits<std::int64_t>::min();

// White space must follow the word, the sign must touch the digits, and after the digits only
// white space may come. 2 to the 64th would wrap around to 0, so expecting int64_max shows that
// values are clamped. The padded line is 7 + 72 = 79 characters, a full scan piece without a line
// feed.
INSTANTIATE_TEST_SUITE_P(
    Pieces, SizeLineValue,
    testing::Values(
        SizeCase{"plain", "size 3\n", 3}, SizeCase{"zero", "size 0\n", 0},
        SizeCase{"spaces_and_minus", "size   -5\n", -5},
        SizeCase{"no_space_plus", "size+7\n", std::nullopt},
        SizeCase{"no_space_digits", "size12\n", std::nullopt},
        SizeCase{"tab_and_cr_lf", "size\t42\r\n", 42}, SizeCase{"minus_zero", "size -0\n", 0},
        SizeCase{"text_after_digits", "size 12abc\n", std::nullopt},
        SizeCase{"words_after_the_number", "size 12 font is easier to read.\n", std::nullopt},
        SizeCase{"white_space_after_the_number", "size 12 \t\r\n", 12},
        SizeCase{"without_line_feed", "size 12", 12},
        SizeCase{"white_space_to_the_pieces_end", padded_size_line, 12},
        SizeCase{"leading_zeros",
                 "size 0000000000000000000000000000000000000000000000000000000000000000000001\n",
                 1},
        SizeCase{"int64_max", "size 9223372036854775807\n", int64_max},
        SizeCase{"int64_max_plus_one", "size 9223372036854775808\n", int64_max},
        SizeCase{"int64_min", "size -9223372036854775808\n", int64_min},
        SizeCase{"int64_min_minus_one", "size -9223372036854775809\n", int64_min},
        SizeCase{"int64_min_plus_one", "size -9223372036854775807\n", int64_min + 1},
        SizeCase{"two_to_the_64", "size 18446744073709551616\n", int64_max},
        SizeCase{"digits_40", "size 1234567890123456789012345678901234567890\n", int64_max},
        SizeCase{"digits_40_negative", "size -1234567890123456789012345678901234567890\n",
                 int64_min},
        SizeCase{"digits_40_nines", "size 9999999999999999999999999999999999999999\n", int64_max},
        SizeCase{"siz_other_letter", "sizX 1\n", std::nullopt},
        SizeCase{"siz_space", "siz 3\n", std::nullopt}, SizeCase{"word_only", "size", std::nullopt},
        SizeCase{"word_and_lf", "size\n", std::nullopt},
        SizeCase{"sign_only", "size -\n", std::nullopt},
        SizeCase{"space_after_sign", "size - 5\n", std::nullopt},
        SizeCase{"two_signs", "size +-5\n", std::nullopt},
        SizeCase{"letters", "size x\n", std::nullopt}, SizeCase{"sizes", "sizes 3\n", std::nullopt},
        SizeCase{"nul_before_number",
                 "size \0"
                 "3\n"sv,
                 std::nullopt},
        SizeCase{"upper_case", "Size 3\n", std::nullopt},
        SizeCase{"end_line", "end\n", std::nullopt}, SizeCase{"empty", "", std::nullopt}),
    by_label);

// The classic full-line path decodes what the reference decodes, and
// takes no other line: every character of the groups from 0x1F to 0x62 in
// every column, the line ends it takes and those it leaves.
TEST(ClassicFullLine, DecodesAsTheReferenceAndTakesNoOtherLine) {
    // A fixed start and a simple recurrence on 32 bits, which wraps around by definition, give the
    // same lines in every run, so a failing round can be repeated.
    std::uint32_t x = 27;
    for (int round = 0; round < 2000; ++round) {
        std::string line = "M";
        for (int i = 0; i < 60; ++i) {
            x = x * 1103515245u + 12345u;
            // Gives the characters from 0x20 to 0x60, so both ways of writing zero, space and
            // grave accent, occur.
            line += static_cast<char>(' ' + (x >> 16) % 65);
        }
        const int shape = round % 6;
        // Puts one chosen character into a group column. Of the six, the space and the grave
        // accent belong to the accepted range, 0x1F and a lie just outside it, and the tilde and
        // 0x7F are further out.
        line[1 + static_cast<std::size_t>(round % 60)] = "\x1f a`~\x7f"[shape];
        line += round % 3 == 0 ? "\r\n" : round % 3 == 1 ? "\n" : "X\n";
        // L stands for 44 bytes, so these lines are not full ones and the fast path must leave
        // them alone.
        if (round % 7 == 0) line[0] = 'L';
        std::array<std::uint8_t, data_line_bytes_max> fast{}, reference{};
        const auto got = decode_classic_full_line(span_of(line), fast.data());
        const DataLine want = decode_data_line(span_of(line), reference.data());
        // The fast path may take a line of length M whose chosen character is a space or a grave
        // accent and whose line end follows the groups directly. Round 1 has a space and a line
        // feed and is taken; round 7 has the same but starts with L; round 2 has an a and an X
        // before the line feed.
        const bool plain = round % 7 != 0 && round % 3 != 2 && (shape == 1 || shape == 3);
        ASSERT_EQ(got.has_value(), plain) << line;
        // When the fast path declines, it has no result to compare, and the general decoder is
        // there for such lines.
        if (!got) continue;
        EXPECT_EQ(got->count, want.count);
        EXPECT_EQ(got->sum, want.sum);
        EXPECT_EQ(got->has_checksum, want.has_checksum);
        EXPECT_EQ(got->check, want.check);
        // Compares the whole arrays, which both start as zeros, so a stray byte that just one of
        // the decoders wrote after the 45 would be noticed as well.
        EXPECT_EQ(fast, reference);
    }
}

} // namespace
