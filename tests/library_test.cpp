// The library's decoder, as another program uses it: streaming equals one
// call however the input is split, every way a section can end is reported
// as such, and the scan cases that the command's tests run too
// (scan_cases.cpp) give the sections the command decodes; and the library's
// version. The encoder's tests are in library_encoder_test.cpp.
#include "guarded_buffer.hpp"
#include "scan_cases.hpp"
#include "test_support.hpp"

#include <tarnwick/tarnwick.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace tarnwick {
namespace {

using Bytes = std::vector<std::uint8_t>;

using test::base64_of;
using test::PrintTo;
using test::random_byte_vector;

std::span<const std::uint8_t> bytes_of(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// A Source over text in memory (which must outlive it): reads of the sizes
// given (cycled), then the end, or `last` (failed or interrupted) instead.
class ChunkSource : public Source {
  public:
    ChunkSource(std::string_view text, std::vector<std::size_t> sizes, long last = 0)
        : rest_(text), sizes_(std::move(sizes)), last_(last) {}
    long read(char* buf, std::size_t n) override {
        if (rest_.empty()) return last_;
        const std::size_t len = std::min({n, rest_.size(), sizes_[reads_++ % sizes_.size()]});
        std::copy_n(rest_.begin(), len, buf);
        rest_.remove_prefix(len);
        return static_cast<long>(len);
    }

  private:
    std::string_view rest_;
    std::vector<std::size_t> sizes_;
    long last_;
    std::size_t reads_ = 0;
};

// What the streaming decoder gives, gathered as the one-call form gathers
// it. The buffer ends at a guard page, so a write past it crashes the test.
std::vector<DecodedSection> decode_streaming(Source& source, std::size_t buffer_size,
                                             InputState* state = nullptr) {
    Decoder decoder(source);
    std::vector<DecodedSection> sections;
    GuardedBuffer guarded(buffer_size);
    const std::span<std::uint8_t> buffer(guarded.bytes(), guarded.size());
    for (;;) {
        const Event event = decoder.next(buffer);
        switch (event.kind) {
        case Event::Kind::section:
            sections.emplace_back();
            sections.back().kind = decoder.section_kind();
            sections.back().name = decoder.section_name();
            sections.back().name_too_long = decoder.section_name_too_long();
            sections.back().mode = decoder.section_mode();
            break;
        case Event::Kind::data:
            EXPECT_GT(event.bytes, 0u);
            EXPECT_LE(event.bytes, buffer.size());
            sections.back().bytes.insert(sections.back().bytes.end(), buffer.begin(),
                                         buffer.begin() + static_cast<std::ptrdiff_t>(event.bytes));
            break;
        case Event::Kind::mismatch:
            sections.back().mismatches.push_back(event.line);
            break;
        case Event::Kind::section_end:
            EXPECT_EQ(decoder.section_size(),
                      static_cast<std::int64_t>(sections.back().bytes.size()));
            sections.back().end = event.end;
            sections.back().expected_size = event.expected_size;
            sections.back().expected_size_text = decoder.size_line_number();
            sections.back().error_line = event.line;
            sections.back().error_column = event.column;
            EXPECT_EQ(decoder.section_whole(), sections.back().whole());
            break;
        case Event::Kind::finished:
            EXPECT_EQ(decoder.next(buffer).kind, Event::Kind::finished);
            if (state) *state = decoder.input_state();
            return sections;
        }
    }
}

// Text with every kind of line: junk, two full sections with long lines,
// a damaged line, a classic section without a size line, a wrong size.
std::string mixed_text() {
    const Bytes a = random_byte_vector(100'000, 3);
    const Bytes b = random_byte_vector(1000, 4);
    std::string damaged = encode("b.bin", 0600, b);
    damaged[damaged.find("\nM") + 5] ^= 1;
    return "From: someone\n\n" + encode("a.bin", 0644, a) + "-- \n" + damaged +
           "begin 644 classic\n#86)C\n`\nend\n" + "begin 755 sized\n#86)CF\n``\nend\nsize 4\n";
}

TEST(LibraryDecoder, EverySplitOfTheTextGivesTheOneCallResult) {
    const std::string text = mixed_text();
    const auto whole = decode(text);
    ASSERT_EQ(whole.size(), 4u);
    std::mt19937_64 rng(11);
    for (int round = 0; round < 40; ++round) {
        std::vector<std::size_t> sizes(13);
        for (auto& n : sizes)
            n = 1 + static_cast<std::size_t>(rng() % (round < 20 ? 80 : 300'000));
        ChunkSource source(text, sizes);
        const std::size_t buffer = 1 + static_cast<std::size_t>(rng() % 200'000);
        ASSERT_TRUE(decode_streaming(source, buffer) == whole) << "round " << round;
    }
}

TEST(LibraryDecoder, SplitsAtEveryOffsetOfASmallText) {
    const std::string text = "x\n" + encode("t", 0644, bytes_of(std::string(100, 'q'))) +
                             "begin 644 u\n#86)CF\n``\nend\n";
    const auto whole = decode(text);
    ASSERT_EQ(whole.size(), 2u);
    for (std::size_t first = 1; first <= text.size(); ++first) {
        ChunkSource source(text, {first, text.size()});
        ASSERT_TRUE(decode_streaming(source, std::size_t{1}) == whole) << first;
    }
}

// Text with every kind of section and damage, long lines and short ones,
// to be decoded with buffers of every small size.
std::string every_kind_of_section() {
    const Bytes bytes = random_byte_vector(1000, 12);
    const std::string b64 =
        "begin-base64 644 b64\n" + base64_of(Bytes(bytes.begin(), bytes.begin() + 100)) + "\n" +
        base64_of(Bytes(bytes.begin() + 100, bytes.begin() + 157)) + "\r\n====\n";
    return mixed_text() + b64 + "begin-base64 600 bad\nQUJDQU*D\n====\n" +
           "begin 644 mismatch\n#86)CG\n#86)CF\n``\nend\nsize 6\n" +
           "begin-base64 644 partial\nQUJDQQ\n====\n" + encode("tail.bin", 0644, bytes) +
           "begin 644 cut\n#86)CF\n";
}

class BufferSize : public testing::TestWithParam<std::size_t> {};

// Any buffer of a byte or more gives the one-call result, read whole or in
// short runs; nothing is written past the buffer's end.
TEST_P(BufferSize, GivesTheOneCallResult) {
    const std::string text = every_kind_of_section();
    const auto whole = decode(text);
    ASSERT_EQ(whole.size(), 10u);
    ChunkSource at_once(text, {text.size()});
    EXPECT_TRUE(decode_streaming(at_once, GetParam()) == whole);
    ChunkSource in_runs(text, {1, 7, 63, 64, 200, 4096});
    EXPECT_TRUE(decode_streaming(in_runs, GetParam()) == whole);
}

std::vector<std::size_t> buffer_sizes() {
    std::vector<std::size_t> sizes;
    for (std::size_t n = 1; n <= 70; ++n)
        sizes.push_back(n);
    for (const std::size_t n :
         std::initializer_list<std::size_t>{89, 90, 91, 127, 135, 1001, 4095, 65537, 262'145})
        sizes.push_back(n);
    return sizes;
}

INSTANTIATE_TEST_SUITE_P(Sizes, BufferSize, testing::ValuesIn(buffer_sizes()));

// Where each thing told stands: the line, the section's offset and the
// column of each mismatch and section end. Each data event's offset is
// checked as it comes: the section's bytes given before it.
struct Placed {
    Event::Kind kind;
    std::int64_t line;
    std::int64_t offset;
    std::int64_t column;
    bool operator==(const Placed&) const = default;
};

std::vector<Placed> placements(Decoder& decoder, std::size_t buffer_size) {
    std::vector<Placed> placed;
    Bytes buffer(buffer_size);
    std::int64_t given = 0;
    for (;;) {
        const Event event = decoder.next(buffer);
        switch (event.kind) {
        case Event::Kind::section:
            given = 0;
            break;
        case Event::Kind::data:
            EXPECT_EQ(event.offset, given);
            given += static_cast<std::int64_t>(event.bytes);
            break;
        case Event::Kind::mismatch:
        case Event::Kind::section_end:
            placed.push_back({event.kind, event.line, event.offset, event.column});
            break;
        case Event::Kind::finished:
            return placed;
        }
    }
}

// The same places however the text is split and whatever the buffer, the
// spill buffer of small ones included.
TEST(LibraryDecoder, PlacesDoNotDependOnTheSplitOrTheBuffer) {
    std::string damaged = encode("d", 0644, random_byte_vector(500, 5));
    damaged[damaged.find("\nM", damaged.find("\nM") + 1) + 9] ^= 2; // the second data line
    const std::string text = every_kind_of_section() + damaged +
                             "begin-base64 644 p\nQUJD\nQQ==QUJD\n====\n" + "begin-base64 644 q\n" +
                             std::string(1000, 'A') + " \r\r\n====\n";
    Decoder whole(text);
    const auto want = placements(whole, 1 << 20);
    ASSERT_EQ(std::count_if(want.begin(), want.end(),
                            [](const Placed& p) { return p.kind == Event::Kind::mismatch; }),
              3);
    for (const std::size_t buffer :
         std::initializer_list<std::size_t>{1, 2, 44, 62, 63, 64, 91, 4096}) {
        for (const std::size_t chunk : std::initializer_list<std::size_t>{1, 7, 4096}) {
            ChunkSource source(text, {chunk});
            Decoder decoder(source);
            EXPECT_EQ(placements(decoder, buffer), want) << buffer << " " << chunk;
        }
    }
}

struct PlaceCase {
    const char* label;
    std::string text;
    Placed first; // the first mismatch, or else the section's end
};

class LibraryPlace : public testing::TestWithParam<PlaceCase> {};

TEST_P(LibraryPlace, IsTheLinesFirstByteOrTheCharacterInError) {
    Decoder decoder(GetParam().text);
    const auto placed = placements(decoder, 4096);
    ASSERT_FALSE(placed.empty());
    EXPECT_EQ(placed[0], GetParam().first);
}

INSTANTIATE_TEST_SUITE_P(
    Places, LibraryPlace,
    testing::Values(PlaceCase{"short_lines_mismatch",
                              "begin 644 a\n#86)CF\n#86)CG\n#86)CF\n``\nend\nsize 9\n",
                              {Event::Kind::mismatch, 2, 3, 0}},
                    PlaceCase{"full_line_mismatch",
                              [] {
                                  std::string text = encode("a", 0644, Bytes(100, 'q'));
                                  const auto second = text.find("\nM", text.find("\nM") + 1);
                                  text[second + 62] ^= 1; // its checksum character
                                  return text;
                              }(),
                              {Event::Kind::mismatch, 2, 45, 0}},
                    PlaceCase{"base64_bad_character",
                              "begin-base64 644 a\nQUJDQU*D\n====\n",
                              {Event::Kind::section_end, 1, 0, 7}},
                    PlaceCase{"base64_padding_before_end",
                              "begin-base64 644 a\nQUJD\nQQ==QUJD\n====\n",
                              {Event::Kind::section_end, 2, 0, 5}},
                    PlaceCase{"base64_two_crs_in_the_trailer",
                              "begin-base64 644 a\nQUJD \r\r\n====\n",
                              {Event::Kind::section_end, 1, 0, 5}},
                    // No terminator with two CRs: a data line, bad from its first '='.
                    PlaceCase{"base64_terminator_with_two_crs",
                              "begin-base64 644 a\nQUJD\n==== \r\r\n",
                              {Event::Kind::section_end, 2, 0, 1}},
                    PlaceCase{"base64_partial_group_has_no_column",
                              "begin-base64 644 a\nQUJDQQ\n====\n",
                              {Event::Kind::section_end, 2, 0, 0}}),
    test::by_label);

// An empty buffer reads and writes nothing: the events go on unchanged.
TEST(LibraryDecoder, EmptyBufferGetsNoBytesAndChangesNothing) {
    Decoder decoder("begin 644 a\n#86)CF\n``\nend\nsize 3\n");
    Bytes buffer(3);
    for (int round = 0; round < 2; ++round) {
        const Event none = decoder.next({});
        EXPECT_EQ(none.kind, Event::Kind::data);
        EXPECT_EQ(none.bytes, 0u);
    }
    EXPECT_EQ(decoder.next(buffer).kind, Event::Kind::section);
    EXPECT_EQ(decoder.next({}).bytes, 0u);
    const Event data = decoder.next(buffer);
    EXPECT_EQ(data.kind, Event::Kind::data);
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), "abc");
    EXPECT_EQ(decoder.next(buffer).end, SectionEnd::verified);
    EXPECT_TRUE(decoder.section_whole());
    EXPECT_EQ(decoder.next(buffer).kind, Event::Kind::finished);
}

struct WholeCase {
    const char* label;
    std::string text;
    bool whole;
};

class SectionWhole : public testing::TestWithParam<WholeCase> {};

// Whole means every byte back: tarnwick's own sections with their size
// line, classic and base64 ones without it; never after damage.
TEST_P(SectionWhole, TellsWhetherEveryByteCameBack) {
    const auto sections = decode(GetParam().text);
    ASSERT_EQ(sections.size(), 1u);
    EXPECT_EQ(sections[0].whole(), GetParam().whole) << to_string(sections[0].end);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, SectionWhole,
    testing::Values(WholeCase{"own", encode("a", 0644, bytes_of("abc")), true},
                    WholeCase{"classic", "begin 644 a\n#86)C\n`\nend\n", true},
                    WholeCase{"uuencode_m", "begin-base64 644 a\nQUJD\n====\n", true},
                    WholeCase{"mismatch", "begin 644 a\n#86)CG\n``\nend\nsize 3\n", false},
                    WholeCase{"wrong_size", "begin 644 a\n#86)CF\n``\nend\nsize 4\n", false},
                    WholeCase{"no_end_line", "begin 644 a\n#86)CF\n``\n", false},
                    WholeCase{"input_ended", "begin 644 a\n#86)CF\n", false},
                    WholeCase{"base64_damaged", "begin-base64 644 a\nQU*D\n====\n", false}),
    test::by_label);

TEST(LibraryDecoder, EveryEndHasItsOwnPhrase) {
    std::set<std::string_view> phrases;
    for (const SectionEnd end :
         {SectionEnd::verified, SectionEnd::no_size_line, SectionEnd::wrong_size,
          SectionEnd::no_end_line, SectionEnd::input_ended, SectionEnd::input_stopped,
          SectionEnd::bad_character, SectionEnd::padding_before_end, SectionEnd::partial_group})
        phrases.insert(to_string(end));
    EXPECT_EQ(phrases.size(), 9u);
    EXPECT_EQ(to_string(SectionEnd::no_end_line), "no end line");
}

// The scan cases that the command's tests run too: each gives the sections
// the command decodes, in one call and streamed, whatever the buffer and
// the reads.
scan::Section as_scanned(const DecodedSection& s) {
    const bool base64_error =
        s.end == SectionEnd::bad_character || s.end == SectionEnd::padding_before_end;
    return {s.kind,
            s.name,
            s.name_too_long,
            s.mode,
            std::string(s.bytes.begin(), s.bytes.end()),
            s.mismatches,
            s.end,
            base64_error ? s.error_line : 0};
}

class LibraryText : public testing::TestWithParam<scan::ScanCase> {};

TEST_P(LibraryText, GivesTheSectionsTheCommandDecodes) {
    const auto& c = GetParam();
    const auto whole = decode(c.input);
    std::vector<scan::Section> got;
    for (const DecodedSection& s : whole)
        got.push_back(as_scanned(s));
    EXPECT_EQ(got, scan::expected_sections(c));
    for (const std::size_t buffer : std::initializer_list<std::size_t>{1, 5, 64, 4096}) {
        for (const std::vector<std::size_t>& reads :
             {std::vector<std::size_t>{1, 3, 80}, std::vector<std::size_t>{c.input.size() + 1}}) {
            ChunkSource source(c.input, reads);
            EXPECT_TRUE(decode_streaming(source, buffer) == whole)
                << "buffer " << buffer << ", first read " << reads[0];
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sections, LibraryText, testing::ValuesIn(scan::sections()),
                         test::by_label);
INSTANTIATE_TEST_SUITE_P(BeginLines, LibraryText, testing::ValuesIn(scan::begin_lines()),
                         test::by_label);
INSTANTIATE_TEST_SUITE_P(EndAndSize, LibraryText, testing::ValuesIn(scan::end_and_size()),
                         test::by_label);
INSTANTIATE_TEST_SUITE_P(DataLines, LibraryText, testing::ValuesIn(scan::data_lines()),
                         test::by_label);
INSTANTIATE_TEST_SUITE_P(LongLines, LibraryText, testing::ValuesIn(scan::long_lines()),
                         test::by_label);
INSTANTIATE_TEST_SUITE_P(Data, LibraryText, testing::ValuesIn(scan::data()), test::by_label);
INSTANTIATE_TEST_SUITE_P(Terminator, LibraryText, testing::ValuesIn(scan::terminator()),
                         test::by_label);
INSTANTIATE_TEST_SUITE_P(Damage, LibraryText, testing::ValuesIn(scan::damage()), test::by_label);
INSTANTIATE_TEST_SUITE_P(Rules, LibraryText, testing::ValuesIn(scan::rules()), test::by_label);

struct OutcomeCase {
    const char* label;
    std::string text;
    std::string name;
    unsigned mode;
    std::string bytes;
    std::vector<std::int64_t> mismatches;
    SectionEnd end;
    std::int64_t expected_size = 0;
    std::string expected_size_text = {}; // for wrong_size
};

class LibraryOutcome : public testing::TestWithParam<OutcomeCase> {};

TEST_P(LibraryOutcome, IsReportedAsTheSectionEnded) {
    const auto& c = GetParam();
    const auto sections = decode(c.text);
    ASSERT_EQ(sections.size(), 1u);
    const DecodedSection& s = sections[0];
    EXPECT_EQ(s.name, c.name);
    EXPECT_EQ(s.mode, c.mode);
    EXPECT_EQ(std::string(s.bytes.begin(), s.bytes.end()), c.bytes);
    EXPECT_EQ(s.mismatches, c.mismatches);
    EXPECT_EQ(s.end, c.end);
    EXPECT_EQ(s.expected_size, c.expected_size);
    if (c.end == SectionEnd::wrong_size) {
        EXPECT_EQ(s.expected_size_text, c.expected_size_text);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ends, LibraryOutcome,
    testing::Values(OutcomeCase{"verified",
                                "begin 644 a\n#86)CF\n``\nend\nsize 3\n",
                                "a",
                                0644,
                                "abc",
                                {},
                                SectionEnd::verified},
                    OutcomeCase{"classic_no_size_line",
                                "begin 600 a\n#86)C\n`\nend\n",
                                "a",
                                0600,
                                "abc",
                                {},
                                SectionEnd::no_size_line},
                    OutcomeCase{"size_line_without_number",
                                "begin 644 a\n#86)CF\n``\nend\nsize x\n",
                                "a",
                                0644,
                                "abc",
                                {},
                                SectionEnd::no_size_line},
                    OutcomeCase{"wrong_size",
                                "begin 644 a\n#86)CF\n``\nend\nsize 4\n",
                                "a",
                                0644,
                                "abc",
                                {},
                                SectionEnd::wrong_size,
                                4,
                                "4"},
                    // 2^64 + 3: the clamped number, never the 3 bytes it wraps to, and
                    // its text as written.
                    OutcomeCase{"size_past_64_bits",
                                "begin 644 a\n#86)CF\n``\nend\nsize 18446744073709551619\n",
                                "a",
                                0644,
                                "abc",
                                {},
                                SectionEnd::wrong_size,
                                std::numeric_limits<std::int64_t>::max(),
                                "18446744073709551619"},
                    OutcomeCase{"no_end_line",
                                "begin 644 a\n#86)CF\n``\nsize 3\n",
                                "a",
                                0644,
                                "abc",
                                {},
                                SectionEnd::no_end_line},
                    OutcomeCase{"input_ended_at_the_end_line",
                                "begin 644 a\n#86)CF\n``\n",
                                "a",
                                0644,
                                "abc",
                                {},
                                SectionEnd::no_end_line},
                    OutcomeCase{"input_ended_in_the_data",
                                "begin 644 a\n#86)CF\n",
                                "a",
                                0644,
                                "abc",
                                {},
                                SectionEnd::input_ended},
                    // Line numbers count data lines from the begin line; decoding goes on.
                    OutcomeCase{"mismatch_on_line_2",
                                "begin 644 a\n#86)CF\n#86)CG\n#86)CF\n``\nend\nsize 9\n",
                                "a",
                                0644,
                                "abcabcabc",
                                {2},
                                SectionEnd::verified},
                    // The name as read, before any reduction; the mode's low nine bits.
                    OutcomeCase{"raw_name_and_mode",
                                "begin 4755 ../dir/my file \r\n``\nend\nsize 0\n",
                                "../dir/my file",
                                0755,
                                "",
                                {},
                                SectionEnd::verified},
                    // Base64 sections: the terminator, then a size line if one follows.
                    OutcomeCase{"base64_verified",
                                "begin-base64 644 a\nQUJD\n====\nsize 3\n",
                                "a",
                                0644,
                                "ABC",
                                {},
                                SectionEnd::verified},
                    OutcomeCase{"base64_no_size_line",
                                "begin-base64 600 a\nQUJD\neHl6\n====\n",
                                "a",
                                0600,
                                "ABCxyz",
                                {},
                                SectionEnd::no_size_line},
                    OutcomeCase{"base64_wrong_size",
                                "begin-base64 644 a\nQQ==\n====\nsize 4\n",
                                "a",
                                0644,
                                "A",
                                {},
                                SectionEnd::wrong_size,
                                4,
                                "4"},
                    OutcomeCase{"base64_raw_name_and_mode",
                                "begin-base64 4755 ../dir/my file \r\n====\n",
                                "../dir/my file",
                                0755,
                                "",
                                {},
                                SectionEnd::no_size_line},
                    // The whole groups before the damage are given, on its line too.
                    OutcomeCase{"base64_bad_character_on_the_next_line",
                                "begin-base64 644 a\nQUJD\nQU*D\n====\n",
                                "a",
                                0644,
                                "ABC",
                                {},
                                SectionEnd::bad_character},
                    OutcomeCase{"base64_bad_character_after_a_group",
                                "begin-base64 644 a\nQUJDQU*D\n====\n",
                                "a",
                                0644,
                                "ABC",
                                {},
                                SectionEnd::bad_character},
                    OutcomeCase{"base64_padding_before_end_on_the_next_line",
                                "begin-base64 644 a\nQQ==\nQUJD\n====\n",
                                "a",
                                0644,
                                "A",
                                {},
                                SectionEnd::padding_before_end},
                    OutcomeCase{"base64_padding_before_end_on_the_line",
                                "begin-base64 644 a\nQQ==QUJD\n====\n",
                                "a",
                                0644,
                                "A",
                                {},
                                SectionEnd::padding_before_end},
                    OutcomeCase{"base64_partial_group",
                                "begin-base64 644 a\nQUJDQQ\n====\n",
                                "a",
                                0644,
                                "ABC",
                                {},
                                SectionEnd::partial_group},
                    OutcomeCase{"base64_input_ended",
                                "begin-base64 644 a\nQUJD\n",
                                "a",
                                0644,
                                "ABC",
                                {},
                                SectionEnd::input_ended}),
    test::by_label);

// A read error or an interruption within a section ends it as stopped, and
// the unfinished line is never decoded.
TEST(LibraryDecoder, StoppedInputEndsTheSectionWithoutTheUnfinishedLine) {
    const std::string text = "begin 644 a\n#86)CF\n#86)";
    for (const long last : {long{Source::failed}, long{Source::interrupted}}) {
        ChunkSource source(text, {7}, last);
        InputState state = InputState::open;
        const auto sections = decode_streaming(source, 4096, &state);
        ASSERT_EQ(sections.size(), 1u);
        EXPECT_EQ(std::string(sections[0].bytes.begin(), sections[0].bytes.end()), "abc");
        EXPECT_EQ(sections[0].end, SectionEnd::input_stopped);
        EXPECT_EQ(state, last == Source::failed ? InputState::failed : InputState::interrupted);
    }
}

TEST(LibraryDecoder, SectionAfterAClassicOneIsFound) {
    const auto sections = decode("begin 644 a\n#86)C\n`\nend\nbegin 644 b\n#>'EZ\n`\nend\n");
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(sections[0].name, "a");
    EXPECT_EQ(sections[1].name, "b");
    EXPECT_EQ(std::string(sections[1].bytes.begin(), sections[1].bytes.end()), "xyz");
}

TEST(LibraryDecoder, NameLongerThanTheLimitIsFlaggedInBoundedMemory) {
    const std::string text = "begin 644 " + std::string(1 << 20, 'n') + "\n``\nend\n";
    ChunkSource source(text, {4096});
    Decoder decoder(source);
    Bytes buffer(1);
    ASSERT_EQ(decoder.next(buffer).kind, Event::Kind::section);
    EXPECT_TRUE(decoder.section_name_too_long());
    EXPECT_EQ(decoder.section_name(), std::string(name_max, 'n'));
    const Event end = decoder.next(buffer);
    EXPECT_EQ(end.kind, Event::Kind::section_end);
    EXPECT_EQ(end.end, SectionEnd::no_size_line);
}

// A base64 line longer than the decoder's input buffer, whole or through a
// source, with a buffer of any size.
TEST(LibraryDecoder, Base64LineLongerThanTheInputBuffer) {
    const Bytes bytes = random_byte_vector(600'001, 9);
    const std::string text = "begin-base64 644 long\n" + base64_of(bytes) + "\n====\n";
    const auto whole = decode(text);
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_EQ(whole[0].kind, SectionKind::base64);
    EXPECT_EQ(whole[0].end, SectionEnd::no_size_line);
    EXPECT_TRUE(whole[0].bytes == bytes);
    for (const std::size_t buffer : {std::size_t{1}, std::size_t{1} << 20}) {
        ChunkSource source(text, {100'000});
        EXPECT_TRUE(decode_streaming(source, buffer) == whole) << buffer;
    }
}

// A line whose blanks before the line feed hold two CRs: the bytes of its
// groups before the blanks come out, whichever part of the line the blanks
// fall into, for every buffer up to one whose parts hold the whole line.
TEST(LibraryDecoder, Base64BlanksWithTwoCrsKeepTheBytesBeforeThem) {
    const Bytes bytes = random_byte_vector(3003, 12);
    const std::string data = base64_of(bytes).substr(0, 4000);
    const std::string text = "begin-base64 644 t\n" + data + " \r\r\r\r\rx\n====\n";
    DecodedSection expected;
    expected.kind = SectionKind::base64;
    expected.name = "t";
    expected.mode = 0644;
    expected.bytes.assign(bytes.begin(), bytes.begin() + 3000);
    expected.end = SectionEnd::bad_character;
    expected.error_line = 1;
    expected.error_column = 4001; // the space that starts the blanks
    ASSERT_EQ(decode(text), std::vector{expected});
    for (std::size_t buffer = 1; buffer <= 3100; ++buffer) {
        ChunkSource source(text, {text.size()});
        ASSERT_EQ(decode_streaming(source, buffer), std::vector{expected}) << buffer;
    }
}

// The library that runs says the version of the headers it was built with,
// "MAJOR.MINOR" as the build gives it.
TEST(Library, SaysItsVersionAtRunTime) {
    EXPECT_EQ(library_version(), version);
    EXPECT_EQ(library_version(), std::to_string(TARNWICK_VERSION_MAJOR) + "." +
                                     std::to_string(TARNWICK_VERSION_MINOR));
}

// The repair lines after a section are offered with it, the same for every
// buffer size and read split; the events are those of the section alone, a
// damaged repair line is left out, and the lines end where another line
// starts, so that a section after them is still found.
TEST(LibraryDecoder, OffersTheRepairLinesAfterASection) {
    const Bytes bytes = random_byte_vector(20'000, 3);
    const EncodeOptions options{.repair_percent = 10};
    const std::string plain = encode("r.bin", 0644, bytes);
    const std::string with = encode("r.bin", 0644, bytes, Format::tarnwick, options);
    const std::string repair = with.substr(plain.size());
    std::string damaged = repair;
    damaged[62 + 10] = damaged[62 + 10] == 'A' ? 'B' : 'A'; // the second line, a check line
    const std::string expected = repair.substr(0, 62) + repair.substr(124);
    const std::string after = encode("abc.txt", 0644, bytes_of("abc"));
    const std::string text = plain + damaged + "prose\n" + after + plain + repair;
    const auto alone = decode(plain + "prose\n" + after + plain);
    for (const std::size_t buffer : {std::size_t{1}, std::size_t{64}, std::size_t{65537}})
        for (const std::vector<std::size_t>& reads :
             {std::vector<std::size_t>{text.size()}, std::vector<std::size_t>{1, 61, 62, 4096}}) {
            ChunkSource source(text, reads);
            Decoder decoder(source);
            std::vector<std::string> offered;
            std::vector<std::uint8_t> room(buffer);
            for (Event e = decoder.next(room); e.kind != Event::Kind::finished;
                 e = decoder.next(room))
                if (e.kind == Event::Kind::section_end)
                    offered.emplace_back(decoder.section_repair_lines());
            EXPECT_EQ(offered, (std::vector<std::string>{expected, "", repair})) << buffer;
            ChunkSource again(text, reads);
            EXPECT_TRUE(decode_streaming(again, buffer) == alone) << buffer;
        }
}

} // namespace
} // namespace tarnwick
