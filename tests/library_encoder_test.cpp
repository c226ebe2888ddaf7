// The library's encoder, as another program uses it: the three kinds of
// section, streaming that equals one call however the input is split,
// outputs that are never written past their end, names that cannot forge
// lines, and the calls after the end.
#include "codec/repair/repair_lines.hpp"
#include "guarded_buffer.hpp"
#include "test_support.hpp"

#include <tarnwick/tarnwick.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace tarnwick {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::by_label;
using test::PrintTo;
using test::random_byte_vector;

std::span<const std::uint8_t> bytes_of(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

constexpr Format formats[] = {Format::tarnwick, Format::classic, Format::base64};

std::string format_name(Format format) {
    return format == Format::tarnwick  ? "tarnwick"
           : format == Format::classic ? "classic"
                                       : "base64";
}

// Feeds the bytes to an Encoder in blocks whose sizes come from `sizes`
// (cycled), the last block taking whatever is left, each into an output of
// exactly max_text() of the block.
std::string encode_in_blocks(std::span<const std::uint8_t> bytes,
                             const std::vector<std::size_t>& sizes, Format format) {
    Encoder encoder = *Encoder::create("data.bin", 0640, format);
    std::string text(encoder.header());
    std::vector<char> out;
    for (std::size_t at = 0, i = 0; at < bytes.size(); ++i) {
        const std::size_t n = std::min(sizes[i % sizes.size()], bytes.size() - at);
        out.assign(Encoder::max_text(n), '\0');
        const EncodeResult fed = encoder.feed(bytes.subspan(at, n), out);
        EXPECT_EQ(fed.status, EncodeStatus::ok);
        text.append(out.data(), fed.written);
        at += n;
    }
    out.assign(encoder.finish_max(), '\0');
    text.append(out.data(), encoder.finish(out).written);
    EXPECT_EQ(encoder.size(), static_cast<std::int64_t>(bytes.size()));
    return text;
}

class EveryFormat : public testing::TestWithParam<Format> {};

TEST_P(EveryFormat, EverySplitOfASmallInputGivesTheOneCallText) {
    const Bytes bytes = random_byte_vector(200, 1);
    const std::string whole = encode("data.bin", 0640, bytes, GetParam());
    for (std::size_t first = 1; first <= bytes.size(); ++first)
        for (const std::size_t rest : {std::size_t{1}, std::size_t{44}, std::size_t{45}, first})
            ASSERT_EQ(encode_in_blocks(bytes, {first, rest}, GetParam()), whole)
                << first << ", " << rest;
}

TEST_P(EveryFormat, RandomSplitsOfLargeInputsGiveTheOneCallText) {
    std::mt19937_64 rng(7);
    for (const std::size_t size : {std::size_t{0}, std::size_t{45}, std::size_t{46},
                                   std::size_t{100'000}, std::size_t{1'000'003}}) {
        const Bytes bytes = random_byte_vector(size, size);
        const std::string whole = encode("data.bin", 0640, bytes, GetParam());
        for (int round = 0; round < 5; ++round) {
            std::vector<std::size_t> sizes(17);
            for (auto& n : sizes)
                n = 1 + static_cast<std::size_t>(rng() % (round < 2 ? 100 : 70'000));
            ASSERT_EQ(encode_in_blocks(bytes, sizes, GetParam()), whole)
                << size << " bytes, round " << round;
        }
    }
}

// Whatever the kind, the decoder gives back the name, the permission bits
// and the bytes, whole: verified where a size line is written, and without
// one for classic sections.
TEST_P(EveryFormat, DecodesBackWhole) {
    for (const std::size_t size : {0u, 1u, 2u, 3u, 44u, 45u, 46u, 57u, 58u, 1000u, 100'000u}) {
        const Bytes bytes = random_byte_vector(size, size + 11);
        const auto sections = decode(encode("x y.bin", 0100751, bytes, GetParam()));
        ASSERT_EQ(sections.size(), 1u) << size;
        EXPECT_EQ(sections[0].name, "x y.bin");
        EXPECT_EQ(sections[0].mode, 0751u);
        EXPECT_EQ(sections[0].kind,
                  GetParam() == Format::base64 ? SectionKind::base64 : SectionKind::uuencode);
        EXPECT_EQ(sections[0].bytes, bytes) << size;
        EXPECT_TRUE(sections[0].mismatches.empty());
        EXPECT_EQ(sections[0].end,
                  GetParam() == Format::classic ? SectionEnd::no_size_line : SectionEnd::verified);
    }
}

// Every room smaller than what a call writes gets no_room, and nothing is
// written or taken; the smallest room that is taken is exactly what the
// call writes; the text is that of one call. The outputs end at an
// inaccessible page.
TEST_P(EveryFormat, TooSmallAnOutputIsNeverWrittenPastItsEnd) {
    const Bytes bytes = random_byte_vector(1000, 5);
    Encoder encoder = *Encoder::create("data.bin", 0640, GetParam());
    std::string text(encoder.header());
    const auto write_with_least_room = [&](auto call, std::size_t most) {
        for (std::size_t room = 0; room <= most; ++room) {
            GuardedBuffer out(room);
            const EncodeResult r = call(std::span<char>(out.chars(), room));
            if (r.status == EncodeStatus::ok) {
                EXPECT_EQ(r.written, room) << "a call took more room than it wrote";
                text.append(out.chars(), r.written);
                return;
            }
            EXPECT_EQ(r, (EncodeResult{EncodeStatus::no_room, 0}));
        }
        ADD_FAILURE() << "no room up to " << most << " was taken";
    };
    for (std::size_t at = 0; at < bytes.size(); at += 50) {
        const auto block =
            std::span(bytes).subspan(at, std::min<std::size_t>(50, bytes.size() - at));
        write_with_least_room([&](std::span<char> out) { return encoder.feed(block, out); },
                              Encoder::max_text(block.size()));
    }
    write_with_least_room([&](std::span<char> out) { return encoder.finish(out); },
                          encoder.finish_max());
    EXPECT_EQ(text, encode("data.bin", 0640, bytes, GetParam()));
}

// Once the end is written, feed() and finish() write nothing and say so,
// also into outputs that have room.
TEST_P(EveryFormat, CallsAfterTheEndWriteNothing) {
    Encoder encoder = *Encoder::create("f", 0644, GetParam());
    std::vector<char> out(Encoder::max_text(100) + encoder.finish_max(), '#');
    const Bytes bytes = random_byte_vector(100, 2);
    ASSERT_EQ(encoder.feed(bytes, out).status, EncodeStatus::ok);
    ASSERT_EQ(encoder.finish(out).status, EncodeStatus::ok);
    std::ranges::fill(out, '#');
    const EncodeResult finished{EncodeStatus::finished, 0};
    EXPECT_EQ(encoder.feed(bytes, out), finished);
    EXPECT_EQ(encoder.feed({}, out), finished);
    EXPECT_EQ(encoder.finish(out), finished);
    EXPECT_EQ(encoder.finish(out), finished);
    EXPECT_EQ(std::ranges::count(out, '#'), static_cast<std::ptrdiff_t>(out.size()));
    EXPECT_EQ(encoder.size(), 100);
}

// An encoder moved in the middle of a section, into a new object and over
// another encoder, carries on with its bytes, its pending short line and
// its count: the text is that of one call.
TEST_P(EveryFormat, AMovedEncoderCarriesOnItsSection) {
    const Bytes bytes = random_byte_vector(200, 3);
    Encoder first = *Encoder::create("data.bin", 0640, GetParam());
    std::string text(first.header());
    std::vector<char> out(Encoder::max_text(bytes.size()) + first.finish_max());
    const auto feed = [&](Encoder& encoder, std::span<const std::uint8_t> block) {
        text.append(out.data(), encoder.feed(block, out).written);
    };
    feed(first, std::span(bytes).first(70));
    Encoder second(std::move(first));
    feed(second, std::span(bytes).subspan(70, 60));
    Encoder third = *Encoder::create("other", 0600, Format::classic);
    third = std::move(second);
    feed(third, std::span(bytes).subspan(130));
    EXPECT_EQ(third.size(), 200);
    EXPECT_EQ(third.format(), GetParam());
    text.append(out.data(), third.finish(out).written);
    EXPECT_EQ(text, encode("data.bin", 0640, bytes, GetParam()));
}

// The whole lines encoded apart, in pieces at every line boundary and in
// reverse order, then an encoder put past them with skip_full_lines() for
// the rest: the text of one call, for every size around the line
// boundaries (a short last line takes its filler from the line before).
TEST_P(EveryFormat, WholeLinesEncodedApartThenTheRestGiveTheOneCallText) {
    const Format format = GetParam();
    const std::size_t stride = Encoder::full_line_chars(format);
    for (std::size_t size = 45; size <= 5 * 45 + 1; ++size) {
        const Bytes bytes = random_byte_vector(size, size + 3);
        const std::string whole = encode("data.bin", 0640, bytes, format);
        for (std::size_t lines = 1; lines <= size / 45; ++lines) {
            Encoder encoder = *Encoder::create("data.bin", 0640, format);
            std::string text(encoder.header());
            const std::size_t at = text.size();
            text.resize(at + lines * stride);
            for (std::size_t line = lines; line-- > 0;) {
                const auto piece = std::span(bytes).subspan(line * 45, 45);
                ASSERT_EQ(Encoder::encode_full_lines(
                              format, piece, std::span(text).subspan(at + line * stride, stride)),
                          stride);
            }
            const auto last = std::span(bytes).subspan((lines - 1) * 45).first<45>();
            ASSERT_TRUE(encoder.skip_full_lines(last, static_cast<std::int64_t>(lines * 45)));
            std::vector<char> out(Encoder::max_text(size) + encoder.finish_max());
            text.append(out.data(),
                        encoder.feed(std::span(bytes).subspan(lines * 45), out).written);
            text.append(out.data(), encoder.finish(out).written);
            ASSERT_EQ(text, whole) << size << " bytes, " << lines << " lines apart";
            EXPECT_EQ(encoder.size(), static_cast<std::int64_t>(size));
        }
    }
}

// Many lines in one call are the text feed() writes for them; a size that
// is no whole lines, or too little room, writes nothing; an encoder that
// has been fed, or is finished, cannot be put past lines.
TEST_P(EveryFormat, WholeLineCallsRefuseWhatTheyCannotDo) {
    const Format format = GetParam();
    const Bytes bytes = random_byte_vector(45 * 1000, 9);
    const std::string whole = encode("f", 0644, bytes, format);
    Encoder probe = *Encoder::create("f", 0644, format);
    std::string lines(45 * 1000 / 45 * Encoder::full_line_chars(format), '#');
    ASSERT_EQ(Encoder::encode_full_lines(format, bytes, lines), lines.size());
    EXPECT_EQ(whole.substr(probe.header().size(), lines.size()), lines);

    std::string out(lines.size(), '#');
    EXPECT_EQ(Encoder::encode_full_lines(format, std::span(bytes).first(44), out), 0u);
    EXPECT_EQ(Encoder::encode_full_lines(format, bytes, std::span(out).first(out.size() - 1)), 0u);
    EXPECT_EQ(std::ranges::count(out, '#'), static_cast<std::ptrdiff_t>(out.size()));

    const auto last = std::span(bytes).first<45>();
    EXPECT_FALSE(probe.skip_full_lines(last, 0));
    EXPECT_FALSE(probe.skip_full_lines(last, 46));
    std::vector<char> room(Encoder::max_text(1) + probe.finish_max());
    probe.feed(std::span(bytes).first(1), room);
    EXPECT_FALSE(probe.skip_full_lines(last, 45));
    EXPECT_EQ(probe.size(), 1);
    Encoder done = *Encoder::create("f", 0644, format);
    done.finish(room);
    EXPECT_FALSE(done.skip_full_lines(last, 45));
}

INSTANTIATE_TEST_SUITE_P(Formats, EveryFormat, testing::ValuesIn(formats),
                         [](const auto& row) { return format_name(row.param); });

TEST(LibraryEncoder, WritesTheCommandsWorkedExamples) {
    EXPECT_EQ(encode("abc.txt", 0644, bytes_of("abc")),
              "\nbegin 644 abc.txt\n#86)CF\n``\nend\nsize 3\n");
    EXPECT_EQ(encode("ff", 0600, bytes_of("\xFF\xFF\xFF")),
              "\nbegin 600 ff\n#____]\n``\nend\nsize 3\n");
    EXPECT_EQ(encode("empty", 0, {}), "\nbegin 0 empty\n``\nend\nsize 0\n");
    const std::string text = encode("b", 0644, bytes_of("abc" + std::string(42, 'x') + "z"));
    EXPECT_NE(text.find("\n!>F)C_\n``\n"), std::string::npos);
}

// As `uuencode` and `uuencode -m` write them (sharutils 4.15.2): zero filler
// bits in the last group, no checksum, '=' padding.
TEST(LibraryEncoder, WritesClassicAndBase64AsThePeersDo) {
    EXPECT_EQ(encode("n", 0640, bytes_of("abcd"), Format::classic),
              "begin 640 n\n$86)C9```\n`\nend\n");
    EXPECT_EQ(encode("n", 0644, {}, Format::classic), "begin 644 n\n`\nend\n");
    EXPECT_EQ(encode("z", 0644, bytes_of(std::string(1, '\0')), Format::classic),
              "begin 644 z\n!````\n`\nend\n");
    EXPECT_EQ(encode("n", 0640, bytes_of("abcd"), Format::base64),
              "begin-base64 640 n\nYWJjZA==\n====\nsize 4\n");
    EXPECT_EQ(encode("n", 0644, {}, Format::base64), "begin-base64 644 n\n====\nsize 0\n");
    EXPECT_EQ(encode("n", 0644, bytes_of("ab"), Format::base64),
              "begin-base64 644 n\nYWI=\n====\nsize 2\n");
    EXPECT_EQ(encode("n", 0644, bytes_of(std::string(45, 'x')), Format::base64),
              "begin-base64 644 n\n" + test::repeat("eHh4", 15) + "\n====\nsize 45\n");
}

// Only the permission bits are written: type, set-id and sticky bits go.
TEST(LibraryEncoder, WritesThePermissionBitsOfTheModeOnly) {
    EXPECT_EQ(Encoder::create("f", 0100644)->header(), "\nbegin 644 f\n");
    EXPECT_EQ(Encoder::create("f", 07777, Format::classic)->header(), "begin 777 f\n");
    EXPECT_EQ(Encoder::create("f", 04000, Format::base64)->header(), "begin-base64 0 f\n");
    EXPECT_EQ(Encoder::create("f", 0xFFFFFFFFu)->header(), "\nbegin 777 f\n");
}

struct NameCase {
    const char* label;
    std::string name;
    NameCheck check;
};

class Names : public testing::TestWithParam<NameCase> {};

// A refused name gives no encoder and no text in any kind; an accepted one
// comes back from the decoder as it went in.
TEST_P(Names, AreCheckedAsTheDecoderReadsThemBack) {
    const NameCase& c = GetParam();
    EXPECT_EQ(check_name(c.name), c.check);
    for (const Format format : formats) {
        SCOPED_TRACE(format_name(format));
        const std::string text = encode(c.name, 0644, bytes_of("abc"), format);
        EXPECT_EQ(Encoder::create(c.name, 0644, format).has_value(), c.check == NameCheck::ok);
        if (c.check != NameCheck::ok) {
            EXPECT_EQ(text, "");
            continue;
        }
        const auto sections = decode(text);
        ASSERT_EQ(sections.size(), 1u);
        EXPECT_EQ(sections[0].name, c.name);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Names,
    testing::Values(NameCase{"plain", "a.pdf", NameCheck::ok},
                    NameCase{"inner_spaces", "my  photo.jpg", NameCheck::ok},
                    NameCase{"path", "dir/sub/x.tar", NameCheck::ok},
                    NameCase{"dash", "-", NameCheck::ok},
                    NameCase{"high_bytes", "caf\xC3\xA9\xFF", NameCheck::ok},
                    NameCase{"tilde_and_grave", "~`x", NameCheck::ok},
                    NameCase{"longest", std::string(name_max, 'n'), NameCheck::ok},
                    NameCase{"too_long", std::string(name_max + 1, 'n'), NameCheck::too_long},
                    NameCase{"empty", "", NameCheck::empty},
                    NameCase{"one_space", " ", NameCheck::blank_at_end},
                    NameCase{"leading_space", " a", NameCheck::blank_at_end},
                    NameCase{"trailing_space", "a ", NameCheck::blank_at_end},
                    NameCase{"line_feed", "a\nb", NameCheck::control_character},
                    NameCase{"carriage_return", "a\r", NameCheck::control_character},
                    NameCase{"tab", "a\tb", NameCheck::control_character},
                    NameCase{"nul", std::string("a\0b", 3), NameCheck::control_character},
                    NameCase{"escape", "a\x1B[2Jb", NameCheck::control_character},
                    NameCase{"delete", "a\x7F", NameCheck::control_character},
                    // Control characters come first: a long name with a line feed is no
                    // mere long name.
                    NameCase{"too_long_with_line_feed", std::string(name_max, 'n') + "\n",
                             NameCheck::control_character}),
    by_label);

// The name cannot end the begin line and start a section of its own.
TEST(LibraryEncoder, NoNameForgesASecondSection) {
    const std::string forged = "a.pdf\n" + encode("x", 0644, bytes_of("x")) + "\nbegin 600 .bashrc";
    for (const Format format : formats) {
        EXPECT_EQ(encode(forged, 0644, bytes_of("evil"), format), "");
        EXPECT_FALSE(Encoder::create(forged, 0644, format));
    }
}

// Repair lines: the section is the one without them, the repair lines those
// of the file's bytes, pulled through outputs of any size without a byte
// written past their end.
struct RepairCase {
    const char* label;
    Format format;
    unsigned percent;
    std::size_t size;
};
class RepairLines : public testing::TestWithParam<RepairCase> {};

TEST_P(RepairLines, FollowTheSectionUnchangedThroughAnyOutput) {
    const auto& c = GetParam();
    const Bytes bytes = random_byte_vector(c.size, c.size + c.percent);
    const std::string plain = encode("data.bin", 0640, bytes, c.format);
    auto writer = detail::RepairWriter::create(c.percent);
    ASSERT_TRUE(writer);
    writer->add(bytes);
    const std::string repair = *writer->finish();
    const EncodeOptions options{.repair_percent = c.percent};
    ASSERT_EQ(encode("data.bin", 0640, bytes, c.format, options), plain + repair);

    for (const std::size_t room :
         {std::size_t{62}, std::size_t{63}, std::size_t{200}, repair.size()}) {
        Encoder encoder = *Encoder::create("data.bin", 0640, c.format, options);
        std::string text(encoder.header());
        std::vector<char> out(Encoder::max_text(bytes.size()) + encoder.finish_max());
        EXPECT_EQ(encoder.repair_text(out), (EncodeResult{EncodeStatus::ok, 0})); // before finish
        const std::size_t fed = encoder.feed(bytes, out).written;
        text.append(out.data(), fed);
        text.append(out.data(), encoder.finish(out).written);
        GuardedBuffer guarded(room);
        const std::span<char> span(guarded.chars(), room);
        EXPECT_EQ(encoder.repair_text(span.first(61)).status, EncodeStatus::no_room);
        while (const std::size_t n = encoder.repair_text(span).written)
            text.append(span.data(), n);
        EXPECT_EQ(text, plain + repair) << room;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, RepairLines,
                         testing::Values(RepairCase{"empty", Format::tarnwick, 5, 0},
                                         RepairCase{"one_line", Format::tarnwick, 5, 45},
                                         RepairCase{"odd_size", Format::tarnwick, 10, 100'003},
                                         RepairCase{"classic", Format::classic, 50, 20'000},
                                         RepairCase{"least", Format::tarnwick, 1, 5'000}),
                         by_label);

TEST(LibraryEncoder, RepairOutOfRangeOrWithBase64IsRefused) {
    for (const unsigned percent : {51u, 100u, 1000u})
        EXPECT_FALSE(Encoder::create("a", 0644, Format::tarnwick, {.repair_percent = percent}));
    EXPECT_FALSE(Encoder::create("a", 0644, Format::base64, {.repair_percent = 5}));
    EXPECT_EQ(encode("a", 0644, bytes_of("x"), Format::base64, {.repair_percent = 5}), "");
}

} // namespace
} // namespace tarnwick
