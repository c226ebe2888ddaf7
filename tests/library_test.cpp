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
#include <array>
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
            EXPECT_EQ(decoder.section_mismatches(), sections.back().mismatches.size());
            break;
        case Event::Kind::section_end:
            EXPECT_EQ(decoder.section_mismatches(), sections.back().mismatches.size());
            EXPECT_EQ(decoder.section_size(),
                      static_cast<std::int64_t>(sections.back().bytes.size()));
            sections.back().end = event.end;
            sections.back().expected_size = event.expected_size;
            sections.back().expected_size_text = decoder.size_line_number();
            sections.back().error_line = event.line;
            sections.back().error_column = event.column;
            sections.back().other_text.assign(decoder.section_other_text().begin(),
                                              decoder.section_other_text().end());
            sections.back().other_text_runs = decoder.section_other_text_runs();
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

// A section whose size line matches but whose data line failed its
// checksum: the phrase says how it ended, never that it is whole, and the
// streaming decoder counts the mismatch as the one-call form lists it.
TEST(LibraryDecoder, EndPhraseAndWholenessAgreeAfterAMismatch) {
    const std::string text = "begin 644 a\n#86)CG\n``\nend\nsize 3\nbegin 644 b\n``\nend\n";
    const auto sections = decode(text);
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(sections[0].end, SectionEnd::verified);
    EXPECT_EQ(to_string(sections[0].end), "size line matches");
    EXPECT_FALSE(sections[0].whole());

    Decoder decoder(text);
    std::array<std::uint8_t, 64> buffer{};
    std::vector<std::size_t> mismatches_at_end;
    for (Event e = decoder.next(buffer); e.kind != Event::Kind::finished; e = decoder.next(buffer))
        if (e.kind == Event::Kind::section_end) {
            mismatches_at_end.push_back(decoder.section_mismatches());
            EXPECT_EQ(decoder.section_whole(), decoder.section_mismatches() == 0);
        }
    EXPECT_EQ(mismatches_at_end, (std::vector<std::size_t>{1, 0}));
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
            base64_error ? s.error_line : 0,
            s.other_text};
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
INSTANTIATE_TEST_SUITE_P(OtherText, LibraryText, testing::ValuesIn(scan::other_text()),
                         test::by_label);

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

// A Source that breaks its contract: its reads hand out `honest` bytes of
// the text, and then one read claims more bytes than it was asked for (it
// writes only what fits).
class OverclaimingSource : public Source {
  public:
    OverclaimingSource(std::string_view text, std::size_t honest) : text_(text), honest_(honest) {}
    long read(char* buf, std::size_t n) override {
        ++reads_;
        if (at_ == honest_) {
            const std::size_t len = std::min(n, text_.size() - at_);
            std::copy_n(text_.begin() + static_cast<std::ptrdiff_t>(at_), len, buf);
            return static_cast<long>(n) + 1;
        }
        const std::size_t len = std::min({n, honest_ - at_, std::size_t{7}});
        std::copy_n(text_.begin() + static_cast<std::ptrdiff_t>(at_), len, buf);
        at_ += len;
        return static_cast<long>(len);
    }
    std::size_t reads() const { return reads_; }

  private:
    std::string_view text_;
    std::size_t honest_;
    std::size_t at_ = 0;
    std::size_t reads_ = 0;
};

// A read that claims more than it was asked for is a read error: nothing
// past the reader's buffer is read, the section it falls in ends as
// stopped, the input as failed, and the source is not read again.
TEST(LibraryDecoder, ReadClaimingMoreThanAskedIsAReadError) {
    const std::string text = "begin 644 a\n#86)CF\n``\nend\nsize 3\nbegin 644 b\n#86)CF\n#86)CF\n";
    const std::size_t first_done = text.find("begin 644 b");
    for (const std::size_t honest : {std::size_t{0}, first_done, text.size() - 3}) {
        OverclaimingSource source(text, honest);
        InputState state = InputState::open;
        const auto sections = decode_streaming(source, 4096, &state);
        EXPECT_EQ(state, InputState::failed) << honest;
        EXPECT_EQ(source.reads(), (honest + 6) / 7 + 1) << honest;
        ASSERT_EQ(sections.size(), honest < first_done ? 0u : honest == first_done ? 1u : 2u);
        if (honest == 0) continue;
        EXPECT_EQ(sections[0].end, SectionEnd::verified);
        if (sections.size() == 2) {
            EXPECT_EQ(sections[1].end, SectionEnd::input_stopped);
            EXPECT_EQ(std::string(sections[1].bytes.begin(), sections[1].bytes.end()), "abc");
        }
    }
}

// A line that starts "====" is the terminator or a data line in error,
// judged over the whole line: with a group pending from the line before or
// not, blanks of every length around the parts the buffer and the reads
// cut, then nothing, a character or a second CR, with a line feed or at
// the input's end, the same bytes and end for every buffer and every split.
struct PendingGroup {
    const char* label;
    std::string line;       // the data line before "====", if any
    std::string padded;     // the bytes "====" completes from it
    std::int64_t column{1}; // of the '=' in error when the line is none
};

class Base64Terminator : public testing::TestWithParam<PendingGroup> {};

DecodedSection terminator_outcome(const PendingGroup& pending, std::string_view tail,
                                  bool size_line) {
    DecodedSection s;
    s.kind = SectionKind::base64;
    s.name = "t";
    s.mode = 0644;
    const bool terminator = tail.empty() || tail == "\r";
    const std::string bytes = "ABC" + (terminator ? "" : pending.padded);
    s.bytes.assign(bytes.begin(), bytes.end());
    s.end = !terminator             ? SectionEnd::bad_character
            : !pending.line.empty() ? SectionEnd::partial_group
            : size_line             ? SectionEnd::verified
                                    : SectionEnd::no_size_line;
    if (!terminator) {
        s.error_line = pending.line.empty() ? 2 : 3;
        s.error_column = pending.column;
    }
    return s;
}

TEST_P(Base64Terminator, IsJudgedOverTheWholeLine) {
    const PendingGroup& pending = GetParam();
    for (const std::size_t blanks :
         {std::size_t{70}, std::size_t{76}, std::size_t{77}, std::size_t{78}, std::size_t{65'532},
          std::size_t{65'533}, std::size_t{65'534}, std::size_t{300'000}})
        for (const std::string_view tail : {"", "\r", "x", "\r\r"})
            for (const bool size_line : {false, true}) {
                const std::string text = "begin-base64 644 t\nQUJD\n" + pending.line +
                                         "====" + std::string(blanks, ' ') + std::string(tail) +
                                         (size_line ? "\nsize 3\n" : "");
                const DecodedSection want = terminator_outcome(pending, tail, size_line);
                const auto whole = decode(text);
                ASSERT_EQ(whole.size(), 1u);
                const auto label = std::to_string(blanks) + " blanks, tail of " +
                                   std::to_string(tail.size()) + (size_line ? ", size line" : "");
                EXPECT_EQ(whole[0].bytes, want.bytes) << label;
                EXPECT_EQ(whole[0].end, want.end) << label;
                EXPECT_EQ(whole[0].error_column, want.error_column) << label;
                if (want.end != SectionEnd::partial_group) {
                    EXPECT_EQ(whole[0].error_line, want.error_line) << label;
                }
                for (const std::size_t buffer :
                     {std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{65},
                      std::size_t{100}, std::size_t{4096}, std::size_t{49'152},
                      std::size_t{262'145}})
                    for (const std::vector<std::size_t>& reads :
                         {std::vector<std::size_t>{text.size()}, std::vector<std::size_t>{1, 80, 7},
                          std::vector<std::size_t>{65'536}}) {
                        ChunkSource source(text, reads);
                        ASSERT_EQ(decode_streaming(source, buffer), whole)
                            << label << ", buffer " << buffer << ", reads of " << reads[0];
                    }
            }
}

INSTANTIATE_TEST_SUITE_P(Groups, Base64Terminator,
                         testing::Values(PendingGroup{"none", "", "", 1},
                                         PendingGroup{"two_characters", "QQ\n", "A", 3},
                                         PendingGroup{"two_and_padding", "QQ=\n", "A", 2},
                                         PendingGroup{"three_characters", "UJD\n", "\x50\x90", 2}),
                         test::by_label);

// The terminator line of exactly as many characters as a part takes for
// the buffer, at the input's end: the section's end, for every buffer size.
TEST(LibraryDecoder, Base64TerminatorFillingAPartAtTheInputsEnd) {
    for (std::size_t buffer = 63; buffer <= 1200; ++buffer) {
        const std::size_t part = (buffer - 3) / 3 * 4 + 1;
        const std::string text = "begin-base64 644 t\nQUJD\n====" + std::string(part - 4, ' ');
        ChunkSource source(text, {text.size()});
        const auto sections = decode_streaming(source, buffer);
        ASSERT_EQ(sections.size(), 1u);
        EXPECT_EQ(sections[0].end, SectionEnd::no_size_line) << buffer;
        EXPECT_EQ(std::string(sections[0].bytes.begin(), sections[0].bytes.end()), "ABC");
    }
}

// ---------------------------------------------------------------------------
// Other text inside a section, as a property: runs of it put in between the
// full lines of a section, in tarnwick's own and classic text, always come
// back exact and whole, told where they stand, for every buffer and read;
// a data line lost next to one never gives a whole section of tarnwick's
// own, which carries its size.

// Lines of other text as mail and news put them between parts.
const std::vector<std::string> other_lines{"",
                                           "-- ",
                                           "--",
                                           "Bob",
                                           "Subject: photo.jpg (2/3)",
                                           "Lines: 250",
                                           "_=_ Part 002 ",
                                           "_=_ ",
                                           "\t",
                                           "[message truncated by list server]",
                                           "Regards, Bob",
                                           "MIME-Version: 1.0",
                                           "> quoted",
                                           ""};

struct Spliced {
    std::string text;
    std::vector<OtherText> runs;
    std::string lost; // the bytes of the line taken out, if any
};

// Puts up to `runs` runs of other text after random full data lines of
// `section`; with `lose`, takes the
// data line after the last run out.
Spliced splice_other_text(const std::string& section, std::mt19937& rng, int runs, bool lose) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < section.size();) {
        const std::size_t end = section.find('\n', at) + 1;
        lines.push_back(section.substr(at, end - at));
        at = end;
    }
    std::size_t first_data = 0;
    while (!lines[first_data++].starts_with("begin ")) {
    }
    const std::size_t last_full = lines.size() - 6; // before the short line
    std::set<std::size_t> after;
    for (int i = 0; i < runs; ++i)
        after.insert(first_data + rng() % (last_full - first_data));
    Spliced s;
    std::int64_t number = 0; // the line's number in the section
    bool lose_next = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i == first_data) number = 1;
        if (lose_next && i < last_full) {
            lose_next = false;
            s.lost = lines[i];
            continue;
        }
        s.text += lines[i];
        if (number > 0) ++number;
        if (!after.contains(i)) continue;
        const std::size_t count = 1 + rng() % 8;
        s.runs.push_back({number, number + static_cast<std::int64_t>(count) - 1});
        for (std::size_t k = 0; k < count; ++k)
            s.text += other_lines[rng() % other_lines.size()] + "\n";
        number += static_cast<std::int64_t>(count);
        lose_next = lose && after.upper_bound(i) == after.end();
    }
    return s;
}

TEST(OtherTextProperty, RunsBetweenFullLinesAlwaysJoinExactly) {
    std::mt19937 rng(27);
    for (const Format format : {Format::tarnwick, Format::classic}) {
        for (int round = 0; round < 40; ++round) {
            const Bytes bytes = random_byte_vector(45 * (20 + rng() % 40) + rng() % 45,
                                                   static_cast<std::uint64_t>(round));
            const auto s =
                splice_other_text(encode("p.bin", 0644, bytes, format), rng, 1 + round % 5, false);
            const auto sections = decode(s.text);
            ASSERT_EQ(sections.size(), 1u) << s.text;
            EXPECT_EQ(sections[0].bytes, bytes) << s.text;
            EXPECT_TRUE(sections[0].whole()) << s.text;
            EXPECT_EQ(sections[0].other_text, s.runs) << s.text;
            const std::size_t buffer = 1 + rng() % 200;
            ChunkSource source(s.text, {1 + rng() % 100, 1 + rng() % 3000});
            EXPECT_TRUE(decode_streaming(source, buffer) == sections) << s.text;
        }
    }
}

TEST(OtherTextProperty, ALostLineBesideARunIsNeverWhole) {
    std::mt19937 rng(28);
    for (int round = 0; round < 40; ++round) {
        const Bytes bytes = random_byte_vector(45 * (20 + rng() % 40) + rng() % 45,
                                               static_cast<std::uint64_t>(round));
        const auto s = splice_other_text(encode("p.bin", 0644, bytes), rng, 1 + round % 3, true);
        ASSERT_FALSE(s.lost.empty());
        const auto sections = decode(s.text);
        ASSERT_EQ(sections.size(), 1u);
        EXPECT_FALSE(sections[0].whole()) << s.text;
        EXPECT_NE(sections[0].bytes, bytes);
    }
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

// Lines a mailer ended with spaces or CR LF are offered as written, each
// with a line feed alone.
TEST(LibraryDecoder, OffersRepairLinesWithoutTheWhiteSpaceAfterThem) {
    const Bytes bytes = random_byte_vector(5'000, 4);
    const std::string plain = encode("r.bin", 0644, bytes);
    const std::string with =
        encode("r.bin", 0644, bytes, Format::tarnwick, EncodeOptions{.repair_percent = 10});
    const std::string repair = with.substr(plain.size());
    std::string padded;
    for (std::size_t at = 0; at < repair.size(); at += 62)
        padded.append(repair, at, 61).append(at % 124 == 0 ? "  \r\n" : "\r\n");
    const std::string text = plain + padded;
    Decoder decoder(text);
    std::vector<std::uint8_t> room(4096);
    Event e = decoder.next(room);
    while (e.kind != Event::Kind::section_end)
        e = decoder.next(room);
    EXPECT_EQ(decoder.section_repair_lines(), repair);
}

// The shape comes from either header line, whatever stands between them;
// none when neither is there or two disagree.
TEST(LibraryRepair, ShapeFromEitherHeaderLine) {
    const EncodeOptions options{.repair_percent = 10};
    auto repair_of = [&](const Bytes& bytes) {
        return encode("r.bin", 0644, bytes, Format::tarnwick, options)
            .substr(encode("r.bin", 0644, bytes).size());
    };
    const std::string repair = repair_of(random_byte_vector(20'000, 5));
    const std::string first = repair.substr(0, 62), last = repair.substr(repair.size() - 62);
    const std::string between = repair.substr(62, repair.size() - 124);
    const std::string other = repair_of(Bytes(100)).substr(0, 62);
    for (const std::string& text :
         {repair, between + last, first + between, "\n\n" + first + "prose\n\n" + between}) {
        const auto shape = repair_shape(text);
        ASSERT_TRUE(shape) << text.size();
        EXPECT_EQ(shape->file_size, 20'000u);
        EXPECT_EQ(shape->data_lines, 445u);
    }
    EXPECT_FALSE(repair_shape(between));
    EXPECT_FALSE(repair_shape(other + repair));
    const auto small = repair_shape(other);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->file_size, 100u);
    EXPECT_EQ(small->data_lines, 3u);
}

} // namespace
} // namespace tarnwick
