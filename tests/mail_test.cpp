// The mail reader on mail as mail software writes it: every leaf part with
// its name, kind and exact decoded bytes, and every problem, the same
// however the input is split into reads.
#include "base64_text.hpp"
#include "mail_fixtures.hpp"
#include "mail_reader.hpp"
#include "memory_spill.hpp"
#include "test_support.hpp"
#include "transfer_decoding.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <numeric>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace tarnwick;
using namespace tarnwick::mail;
using test::PrintTo;

using test::expected;
using test::fixture;

// Puts a CR before each LF, so "a\nb\n" becomes "a\r\nb\r\n". It does not look for a CR already
// there: text that has CR LF would come out with CR CR LF, so pass it text with bare LF.
std::string crlf(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// One part as the sink saw it, with all its part_data calls joined into bytes. How the reader cut
// the data into calls is lost on purpose, so outcomes of different splits can be compared.
struct Part {
    std::optional<std::string> name;
    PartKind kind;
    std::string media_type;
    std::string bytes;

    bool operator==(const Part&) const = default;
};

struct Found {
    Problem problem;
    std::uint64_t offset;
    std::string detail;

    bool operator==(const Found&) const = default;
};

// GoogleTest prints parts through this when a comparison fails. It gives the size and not the
// content, as parts here run to hundreds of thousands of bytes; two parts that differ only in
// content therefore print alike.
std::ostream& operator<<(std::ostream& os, const Part& part) {
    return os << "{" << part.name.value_or("(no name)") << ", kind " << static_cast<int>(part.kind)
              << ", " << part.media_type << ", " << part.bytes.size() << " bytes}";
}

std::ostream& operator<<(std::ostream& os, const Found& found) {
    return os << "{problem " << static_cast<int>(found.problem) << " at " << found.offset << " "
              << found.detail << "}";
}

// Everything one run of the reader gave. Equality takes in the state and the number of spill
// requests too, so a comparison between two splits also fails when only those differ.
struct Outcome {
    std::vector<Part> parts;
    std::vector<Found> problems;
    InputState state = InputState::open;
    int spill_asks = 0;

    bool operator==(const Outcome&) const = default;
};

// Records what the reader reports and checks the order of its calls: begin_part, then any number
// of part_data calls with at least one byte each, then end_part. Parts do not nest, and a problem
// may come only between parts. A part without content gets no part_data call and keeps empty
// bytes.
class RecordingSink : public MailSink {
  public:
    explicit RecordingSink(bool with_spill) : with_spill_(with_spill) {}

    void begin_part(const PartInfo& info) override {
        EXPECT_FALSE(in_part_);
        in_part_ = true;
        outcome.parts.push_back({info.name, info.kind, info.media_type, {}});
    }
    void part_data(std::span<const std::uint8_t> bytes) override {
        EXPECT_TRUE(in_part_);
        EXPECT_FALSE(bytes.empty());
        // Copies the bytes, as the span is only borrowed from the caller; RoomSink frees the
        // buffer behind it right after this call.
        outcome.parts.back().bytes.append(bytes.begin(), bytes.end());
    }
    void end_part() override {
        EXPECT_TRUE(in_part_);
        in_part_ = false;
    }
    void problem(const MailProblem& p) override {
        EXPECT_FALSE(in_part_);
        outcome.problems.push_back({p.problem, p.offset, p.detail});
    }
    // Counts the request before it answers, so a refused one counts as well. Without a spill it
    // gives nullptr, and the NoSpill row expects the reader to report each fragment as
    // spill_failed.
    Spill* spill() override {
        ++outcome.spill_asks;
        return with_spill_ ? &spill_ : nullptr;
    }

    Outcome outcome;

  private:
    bool with_spill_;
    bool in_part_ = false;
    MemorySpill spill_;
};

// Hands out the text in reads of at most `chunk` bytes, then `last`
// (0: the end; or a failure or stop).
class TextSource : public Source {
  public:
    // Keeps a view and no copy, so the text must outlive the source. The chunk must be at least 1:
    // with 0 a read would return 0, which means the end of the input, while text is left.
    TextSource(std::string_view text, std::size_t chunk, long last = 0)
        : text_(text), chunk_(chunk), last_(last) {}
    long read(char* buf, std::size_t n) override {
        // Once the text is used up every further read gives the same last value, so a reader that
        // asks again after the end gets the same answer.
        if (text_.empty()) return last_;
        // The smallest of the caller's buffer, the chunk and the text that is left. With a chunk
        // of SIZE_MAX only the other two count, so the reader's own buffer decides how the text is
        // split.
        const std::size_t take = std::min({n, chunk_, text_.size()});
        std::memcpy(buf, text_.data(), take);
        text_.remove_prefix(take);
        return static_cast<long>(take);
    }

  private:
    std::string_view text_;
    std::size_t chunk_;
    long last_;
};

Outcome read(std::string_view text, std::size_t chunk = SIZE_MAX, bool with_spill = true,
             const MailLimits& limits = {}) {
    TextSource source(text, chunk);
    RecordingSink sink(with_spill);
    // The returned state says how the input ended, which is kept apart from what was wrong with
    // the mail: a mail cut short in a source that ends normally still gives InputState::ended.
    sink.outcome.state = read_mail(source, sink, limits);
    return sink.outcome;
}

// The same outcome for every split of the input into reads.
Outcome read_every_split(std::string_view text, const MailLimits& limits = {}) {
    const Outcome whole = read(text, SIZE_MAX, true, limits);
    // Reads of one byte put a cut at every place, inside boundaries, line ends and base64 groups;
    // 2 and 3 move the cuts against groups of four; 61 drifts through lines of other lengths; 4096
    // is a block of common size.
    for (const std::size_t chunk : {1u, 2u, 3u, 61u, 4096u}) {
        EXPECT_EQ(read(text, chunk, true, limits), whole) << "reads of " << chunk << " bytes";
    }
    return whole;
}

// An unnamed text/plain part. The name is nullopt, which does not compare equal to an empty name.
Part text(std::string bytes) {
    return {std::nullopt, PartKind::text, "text/plain", bytes};
}

// A named part of kind file. The kind does not follow from the media type: a text/plain part with
// a name, such as 2.txt below, is expected as a file too.
Part file(std::string name, std::string media_type, std::string bytes) {
    return {std::move(name), PartKind::file, std::move(media_type), std::move(bytes)};
}

// The text ahead of the first boundary, which the reader gives as a text part of its own. It has
// no line end here because the line break before a boundary line belongs to the boundary and not
// to the content.
const std::string mpack_preamble =
    "This is a MIME encoded message.  Decode it with \"munpack\"\n"
    "or any other MIME reading software.  Mpack/munpack is available\n"
    "via anonymous FTP in ftp.andrew.cmu.edu:pub/mpack/";

// --- Mail from mail software, each part checked byte for byte -----------

struct FixtureRow {
    // Names the row in the test's name, so labels must differ within a suite and hold only
    // letters, digits and underscores, as GoogleTest demands.
    const char* label;
    std::string input;
    std::vector<Part> parts;
    std::vector<Found> problems;
};

class MailFixtures : public testing::TestWithParam<FixtureRow> {};

TEST_P(MailFixtures, GiveEveryPartExactly) {
    const FixtureRow& row = GetParam();
    const Outcome got = read_every_split(row.input);
    EXPECT_EQ(got.parts, row.parts);
    EXPECT_EQ(got.problems, row.problems);
    EXPECT_EQ(got.state, InputState::ended);
    // None of these mails is a message/partial fragment, so the reader must get by without asking
    // for a spill at all.
    EXPECT_EQ(got.spill_asks, 0);
}

std::vector<FixtureRow> fixture_rows() {
    // The uuencode text of the tool that several fixtures carry, as
    // sharutils wrote it.
    const std::string forwarded = fixture("forwarded.eml");
    const std::size_t uu_begin = forwarded.find("begin 644 tool.bin\n");
    // Cuts out the text from its "begin" line up to and including its "end" line. The search for
    // the end starts at uu_begin, and the 5 added is the length of "\nend\n", so that the final
    // line break is kept.
    const std::string tool_uu =
        forwarded.substr(uu_begin, forwarded.find("\nend\n", uu_begin) + 5 - uu_begin);
    const std::string thunderbird_text =
        "Hi Bob,\n\nthe invoice is attached, our logo is below.\n\nAnna\n";
    const std::string thunderbird_html =
        "<html><body><p>Hi Bob,</p><p>the invoice is attached, our logo:</p>\n"
        "<img src=\"cid:part1.logo@example.org\" alt=\"\"></body></html>\n";
    // Text parts keep the line ends of the mail, hence crlf() in the mbox row, while base64
    // content such as report.bin is the same in either form. A part of kind uuencode_text is given
    // still encoded: its bytes are tool_uu and not tool.bin. In CutShort, 2609 bytes are 869
    // groups of three and two more, so the bytes that the cut last group still holds are given,
    // and the damage is reported after them.
    return {
        {"MpackAttachment",
         fixture("mpack_single.eml"),
         {text(mpack_preamble),
          file("report.bin", "application/octet-stream", expected("report.bin"))},
         {}},
        {"MailerMixedWithInlineImage",
         fixture("mailer_mixed.eml"),
         {text("This is a multi-part message in MIME format."),
          text(thunderbird_text),
          {std::nullopt, PartKind::text, "text/html", thunderbird_html},
          file("logo.png", "image/png", expected("logo.png")),
          file("invoice.pdf", "application/pdf", expected("invoice.pdf"))},
         {}},
        {"QuotedPrintableHoldingUuencode",
         fixture("qp_uuencode.eml"),
         {text(expected("qp_text.txt"))},
         {}},
        {"Rfc2231AndEncodedWordNames",
         fixture("rfc2231_names.eml"),
         {file("\u20ac rates 2024 \u2013 Q2.xlsx",
               "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
               expected("sheet.bin")),
          file("\u00dcbersicht.pdf", "application/pdf", expected("over.bin")),
          file("\u00e9t\u00e9.txt", "text/plain", expected("ete.txt")),
          file("r\u00e9sum\u00e9.doc", "application/msword", expected("resume.bin"))},
         {}},
        {"NestedForwardedMessages",
         fixture("forwarded.eml"),
         {text("See the forwarded message.\n"), text("Attached, and the older mail below.\n"),
          file("tool.bin", "application/octet-stream", expected("tool.bin")),
          text("The tool as I sent it years ago:\n\n" + tool_uu)},
         {}},
        {"MboxOfSeveralWithCrLf",
         fixture("several_crlf.mbox"),
         {text(crlf("From the start, this line was quoted by the mbox.\nThe tool follows.\n\n" +
                    tool_uu)),
          text(crlf(mpack_preamble)),
          file("report.bin", "application/octet-stream", expected("report.bin")),
          text(crlf("The tool, uuencoded.\n")),
          {"tool.bin", PartKind::uuencode_text, "application/octet-stream", crlf(tool_uu)}},
         {}},
        {"CutShort",
         fixture("cut_short.eml"),
         {text(mpack_preamble),
          file("report.bin", "application/octet-stream", expected("report.bin").substr(0, 2609))},
         {{Problem::bad_base64, 294, ""}, {Problem::truncated, 0, ""}}},
    };
}

INSTANTIATE_TEST_SUITE_P(Mail, MailFixtures, testing::ValuesIn(fixture_rows()), test::by_label);

// --- message/partial: one file sent in three mails -----------------------

std::string as_mbox(const std::vector<std::string>& messages) {
    std::string out;
    // The "From " line is what starts a mail in an mbox. The line break added after each message
    // keeps the next "From " at the start of a line even where a message has no final line end.
    for (const std::string& message : messages)
        out += "From mpack@example.com Thu Jun 13 10:00:00 2024\n" + message + "\n";
    return out;
}

// Uses mpack_preamble, so it must stand below it: objects at namespace scope in one file are
// initialized in the order of their definitions.
const std::vector<Part> joined_photo = {text(mpack_preamble),
                                        file("photo.jpg", "image/jpeg", expected("photo.jpg"))};

struct PartialRow {
    const char* label;
    // Each number from 1 to 3 picks the fixture mpack_partial.01 to .03. A number may be left out
    // or given twice, to test a missing or a repeated fragment.
    std::vector<int> order; // fragment numbers as they come
    bool with_spill;
    std::vector<Part> parts;
    std::vector<Found> problems;
};

class MessagePartial : public testing::TestWithParam<PartialRow> {};

TEST_P(MessagePartial, JoinsInNumberOrderWhenAllHaveCome) {
    const PartialRow& row = GetParam();
    std::vector<std::string> messages;
    for (const int n : row.order)
        messages.push_back(fixture("mpack_partial.0" + std::to_string(n)));
    const std::string mbox = as_mbox(messages);
    const Outcome got = read(mbox, SIZE_MAX, row.with_spill);
    EXPECT_EQ(got.parts, row.parts);
    // The offsets: where each reported fragment's mail begins.
    std::vector<Found> want = row.problems;
    // Turns the index in the row into a byte offset. In OneMissing, index 0 is the first message
    // in the mbox, fragment 3; it begins after its "From " line of 48 bytes, so the offset wanted
    // is 48. The search finds the first copy of a message, so a problem in the second copy of a
    // repeated fragment could not be expressed this way.
    for (Found& found : want)
        found.offset = mbox.find(messages[found.offset]);
    EXPECT_EQ(got.problems, want);
    // One request serves all fragments of the run, and a refusal is not followed by another
    // request for the next fragment.
    EXPECT_EQ(got.spill_asks, 1);
    for (const std::size_t chunk : {1u, 5u, 4096u})
        EXPECT_EQ(read(mbox, chunk, row.with_spill), got) << "reads of " << chunk << " bytes";
}

// The id that ties the three fragments together; the reader gives it as the detail of every
// problem with them.
const std::string photo_id = "10138.1797853778@vm";

// Problem offsets here are indexes into the row's messages.
INSTANTIATE_TEST_SUITE_P(
    Mail, MessagePartial,
    testing::Values(
        PartialRow{"InOrder", {1, 2, 3}, true, joined_photo, {}},
        PartialRow{"LastFirst", {3, 1, 2}, true, joined_photo, {}},
        PartialRow{"FirstLast", {2, 3, 1}, true, joined_photo, {}},
        PartialRow{"OneTwice", {1, 2, 1, 3}, true, joined_photo, {}},
        PartialRow{"OneMissing", {3, 1}, true, {}, {{Problem::partial_incomplete, 0, photo_id}}},
        PartialRow{"NoSpill",
                   {1, 2, 3},
                   false,
                   {},
                   {{Problem::spill_failed, 0, photo_id},
                    {Problem::spill_failed, 1, photo_id},
                    {Problem::spill_failed, 2, photo_id}}}),
    test::by_label);

// --- Broken and unusual structure, written out ---------------------------

struct StructureRow {
    const char* label;
    std::string input;
    std::vector<Part> parts;
    // Only the kinds, in the order reported. The offsets are not checked against fixed values, but
    // read_every_split still requires them to be the same for every split.
    std::vector<Problem> problems;
};

class MailStructure : public testing::TestWithParam<StructureRow> {};

TEST_P(MailStructure, GivesWhatCanBeReadAndReportsTheRest) {
    const StructureRow& row = GetParam();
    MailLimits limits;
    // Small limits, so that short inputs can pass them: TooDeep nests 6 multiparts against 4, and
    // HeaderFieldTooLong has a field of over 5000 bytes against 1000. The other rows must stay
    // below both.
    limits.max_depth = 4;
    limits.max_header_bytes = 1000;
    const Outcome got = read_every_split(row.input, limits);
    EXPECT_EQ(got.parts, row.parts);
    std::vector<Problem> problems;
    for (const Found& found : got.problems)
        problems.push_back(found.problem);
    EXPECT_EQ(problems, row.problems);
}

// Builds multiparts one inside the other with boundaries b0, b1 and so on from the outside in. For
// a depth of 2 it opens b0 and b1, holds "deep text", then closes b1 and b0.
std::string nested_multiparts(int depth) {
    std::string head, tail;
    for (int i = 0; i < depth; ++i) {
        head += "Content-Type: multipart/mixed; boundary=\"b" + std::to_string(i) + "\"\n\n--b" +
                std::to_string(i) + "\n";
        // Put in front of the tail, where the head grows at its end, so that the innermost
        // multipart closes first.
        tail = "\n--b" + std::to_string(i) + "--\n" + tail;
    }
    // The line break ahead of "deep text" is the empty line that ends the innermost part's header,
    // which has no fields.
    return head + "\ndeep text" + tail;
}

const std::string binary_long_line = [] {
    // A part with lines far longer than any buffer, a CR LF across where
    // the reader's buffer ends.
    std::string bytes = test::random_bytes(200000, 7);
    // Has to come before the CR LF is set. It leaves that LF as the only one, so the content is
    // one line of 65537 bytes and a last one of 134463 without an ending.
    std::replace(bytes.begin(), bytes.end(), '\n', 'x');
    bytes[65535] = '\r';
    bytes[65536] = '\n';
    return bytes;
}();

// Some rows rest on less obvious rules. In HeadersThenNoBlankLine, a line that is no header field
// ends the header and is kept as content. In InnerCloseMissing, the outer boundary ends the inner
// multipart, which is reported as truncated, and reading goes on with "two". In BadBase64, the "*"
// is skipped and the groups around it still decode. In DigestPartsAreMessages, the empty line
// after each boundary ends the part's own header, so "Subject:" already belongs to the message
// inside.
INSTANTIATE_TEST_SUITE_P(
    Mail, MailStructure,
    testing::Values(
        StructureRow{"NotMailAtAll",
                     "begin 644 a.txt\n#86)C\n`\nend\n",
                     {text("begin 644 a.txt\n#86)C\n`\nend\n")},
                     {}},
        StructureRow{"HeadersThenNoBlankLine",
                     "Subject: hi\nbegin 644 a.txt\n`\nend\n",
                     {text("begin 644 a.txt\n`\nend\n")},
                     {}},
        StructureRow{"MultipartWithoutBoundary",
                     "Content-Type: multipart/mixed\n\nsome text\n",
                     {{std::nullopt, PartKind::text, "multipart/mixed", "some text\n"}},
                     {Problem::missing_boundary}},
        StructureRow{"BoundaryNeverComes",
                     "Content-Type: multipart/mixed; boundary=zz\n\n--yy\nsome text\n",
                     {text("--yy\nsome text\n")},
                     {Problem::missing_boundary}},
        StructureRow{"InnerCloseMissing",
                     "Content-Type: multipart/mixed; boundary=out\n\n--out\n"
                     "Content-Type: multipart/mixed; boundary=in\n\n--in\n\none\n--out\n\ntwo\n"
                     "--out--\n",
                     {text("one"), text("two")},
                     {Problem::truncated}},
        StructureRow{"BadBase64",
                     "Content-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n"
                     "\nQUJD*REVG\n",
                     {{std::nullopt, PartKind::file, "application/octet-stream", "ABCDEF"}},
                     {Problem::bad_base64}},
        StructureRow{"TooDeep",
                     nested_multiparts(6),
                     // Four levels followed; the fifth taken as text,
                     // its boundaries and all.
                     {{std::nullopt, PartKind::text, "multipart/mixed",
                       "--b4\nContent-Type: multipart/mixed; boundary=\"b5\"\n\n--b5\n\n"
                       "deep text\n--b5--\n\n--b4--\n"}},
                     {Problem::too_deep}},
        StructureRow{"HeaderFieldTooLong",
                     "Subject: " + test::repeat('x', 5000) +
                         "\nContent-Type: text/plain; name=kept.txt\n\nbody\n",
                     {file("kept.txt", "text/plain", "body\n")},
                     {Problem::header_too_long}},
        StructureRow{"BinaryLongLines",
                     "Content-Type: application/octet-stream\nContent-Transfer-Encoding: binary\n"
                     "Content-Disposition: attachment; filename=blob\n\n" +
                         binary_long_line,
                     {file("blob", "application/octet-stream", binary_long_line)},
                     {}},
        StructureRow{"DigestPartsAreMessages",
                     "Content-Type: multipart/digest; boundary=d\n\n--d\n\nSubject: one\n\n"
                     "first\n--d\n\nSubject: two\nContent-Type: text/plain; name=2.txt\n\n"
                     "second\n--d--\n",
                     {text("first"), file("2.txt", "text/plain", "second")},
                     {}},
        StructureRow{"EmptyAttachment",
                     "Content-Type: multipart/mixed; boundary=e\n\n--e\n"
                     "Content-Disposition: attachment; filename=empty\n\n--e--\n",
                     {file("empty", "text/plain", "")},
                     {}}),
    test::by_label);

// A recording sink that offers room to decode into in place, as the
// command's does: a new buffer each time, freed at the sink's next call.
class RoomSink : public RecordingSink {
  public:
    RoomSink() : RecordingSink(true) {}
    void part_data(std::span<const std::uint8_t> bytes) override {
        // Data that starts where the offered room starts was decoded in place. The reader may also
        // pass its own buffer, which is just as valid but not counted.
        if (bytes.data() == room_.get()) {
            EXPECT_LE(bytes.size(), room_size_);
            ++in_place;
        }
        // The bytes may lie in the room, so they must be recorded before the room is freed on the
        // next line.
        RecordingSink::part_data(bytes);
        room_.reset();
    }
    std::span<std::uint8_t> part_room(std::size_t at_least) override {
        // Half as much again as asked for, so 100 becomes 150: the reader has to cope with a room
        // larger than its request. A new request replaces the former room, so only the latest one
        // may be written to.
        room_size_ = at_least + at_least / 2;
        room_ = std::make_unique<std::uint8_t[]>(room_size_);
        return {room_.get(), room_size_};
    }
    void end_part() override {
        // A room may have been asked for and not used. Freeing it here makes a write that comes
        // after the part's end show up under ASan.
        room_.reset();
        RecordingSink::end_part();
    }

    int in_place = 0;

  private:
    std::unique_ptr<std::uint8_t[]> room_;
    std::size_t room_size_ = 0;
};

// Mail from mail software, and a part far larger than the reader's buffer
// with lines that start with "-" and are no boundary: read into a sink's
// room, in any split, it gives what it gives read by copy.
TEST(MailInput, ReadIntoTheSinksRoomGivesWhatItGivesByCopy) {
    const std::string big = test::random_bytes(300000, 5);
    // The boundary is "-b", so its lines read "---b". The second part holds "-not-b", "--b" and
    // "-", which share its first characters but must all stay content. The first part's base64 is
    // some 400000 characters long.
    const std::string generated = "Content-Type: multipart/mixed; boundary=\"-b\"\n\n---b\n"
                                  "Content-Type: application/octet-stream; name=big.bin\n"
                                  "Content-Transfer-Encoding: base64\n\n" +
                                  test::wrap(test::base64_of(big), 76, "\r\n") +
                                  "---b\n\n-not-b\n--b\n-\n---b--\n";
    for (const std::string& mail :
         {fixture("mpack_single.eml"), fixture("mailer_mixed.eml"), generated}) {
        const Outcome by_copy = read(mail);
        for (const std::size_t chunk : {std::size_t{3}, std::size_t{4096}, SIZE_MAX}) {
            TextSource source(mail, chunk);
            RoomSink sink;
            sink.outcome.state = read_mail(source, sink);
            EXPECT_EQ(sink.outcome, by_copy) << "reads of " << chunk << " bytes";
            // The first chunk of a part is the reader's own: the fixtures'
            // parts are too small to come in place.
            if (mail == generated) {
                // Without this the test would also pass if the reader never used the room, as both
                // runs would then copy.
                EXPECT_GT(sink.in_place, 0);
            }
        }
    }
    // The loop compares the two ways of reading only with each other; this ties them to the true
    // bytes, so an error common to both is noticed.
    EXPECT_EQ(read(generated).parts.at(0).bytes, big);
}

TEST(MailInput, AFailedOrStoppedInputEndsTheReadingWithoutCallingTheMailCut) {
    const std::string mail = fixture("cut_short.eml");
    for (const long last : {long{Source::failed}, long{Source::interrupted}}) {
        TextSource source(mail, 100, last);
        RecordingSink sink(true);
        EXPECT_EQ(read_mail(source, sink),
                  last == Source::failed ? InputState::failed : InputState::interrupted);
        // An ASSERT, as the next line reads parts[1] and would go past the end if a part were
        // missing.
        ASSERT_EQ(sink.outcome.parts.size(), 2u);
        EXPECT_EQ(sink.outcome.parts[1].bytes, expected("report.bin").substr(0, 2609));
        // The same mail with a normal end also gives Problem::truncated, as the CutShort row
        // expects. Here the input broke off and not the mail, so only the unfinished base64 group
        // is reported.
        EXPECT_EQ(sink.outcome.problems, (std::vector<Found>{{Problem::bad_base64, 294, ""}}));
    }
}

// --- The transfer decodings on their own ---------------------------------

class Collect : public ByteSink {
  public:
    void write(std::span<const std::uint8_t> bytes) override {
        out.append(bytes.begin(), bytes.end());
    }
    std::string out;
};

struct DecodingRow {
    const char* label;
    TransferEncoding encoding;
    std::string encoded;
    std::string decoded;
    // What damaged() must say after finish(). Malformed quoted-printable is not counted as damage:
    // "=ZZ" is kept as it stands and the row expects false.
    bool damaged;
};

class TransferDecoding : public testing::TestWithParam<DecodingRow> {};

TEST_P(TransferDecoding, DecodesInAnySplit) {
    const DecodingRow& row = GetParam();
    // Tries every piece size from single characters to the whole text. For "QUI=\n", five
    // characters, that is 1 to 6, where 5 and 6 both pass it in one piece.
    for (std::size_t split = 1; split <= row.encoded.size() + 1; ++split) {
        Collect out;
        const auto decoder = make_decoder(row.encoding, out);
        for (std::size_t at = 0; at < row.encoded.size(); at += split) {
            const std::string_view piece = std::string_view(row.encoded).substr(at, split);
            decoder->write({reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size()});
        }
        // Must come before the checks: only here does the decoder learn that nothing follows.
        // "QUJDRE" gives its last byte and its damage because the input ends inside a group.
        decoder->finish();
        EXPECT_EQ(out.out, row.decoded) << "pieces of " << split;
        EXPECT_EQ(decoder->damaged(), row.damaged) << "pieces of " << split;
    }
}

// Two characters left over hold 12 bits, enough for one byte, so "QUJDRE" gives "ABCD"; one
// character holds only 6, so "QUJDR" gives "ABC". Padding ends its group but not the decoding:
// "QQ==QUI=" gives "A" and then "AB". In quoted-printable, white space at a line's end is dropped
// when written plainly but kept when encoded as "=20", and a lone "=" at the end of the input is
// dropped like a soft break.
INSTANTIATE_TEST_SUITE_P(
    Mail, TransferDecoding,
    testing::Values(
        DecodingRow{"Base64Groups", TransferEncoding::base64, "QUJD\r\nREVG\n", "ABCDEF", false},
        DecodingRow{"Base64OnePad", TransferEncoding::base64, "QUI=\n", "AB", false},
        DecodingRow{"Base64TwoPads", TransferEncoding::base64, "QQ==\n", "A", false},
        DecodingRow{"Base64SpacesInside", TransferEncoding::base64, "Q U\tJD", "ABC", false},
        DecodingRow{"Base64EndsInsideAGroup", TransferEncoding::base64, "QUJDRE", "ABCD", true},
        DecodingRow{"Base64OneCharLeft", TransferEncoding::base64, "QUJDR", "ABC", true},
        DecodingRow{"Base64OutsideTheAlphabet", TransferEncoding::base64, "QU*JD", "ABC", true},
        DecodingRow{"Base64DataAfterPadding", TransferEncoding::base64, "QQ==QUI=", "AAB", true},
        DecodingRow{"Base64PadTooEarly", TransferEncoding::base64, "Q=UJD", "ABC", true},
        DecodingRow{"QpHexAndSoftBreak", TransferEncoding::quoted_printable, "a=3Db=\nc=3d\r\nd\n",
                    "a=bc=\r\nd\n", false},
        DecodingRow{"QpTrailingSpaceTakenOff", TransferEncoding::quoted_printable,
                    "end  \t\nsoft=  \nx=20\n", "end\nsoftx \n", false},
        DecodingRow{"QpLoneEqualsKept", TransferEncoding::quoted_printable,
                    "=ZZ =4 =\n=", "=ZZ =4 ", false},
        DecodingRow{"QpLastLineWithoutEnding", TransferEncoding::quoted_printable, "a=41", "aA",
                    false},
        DecodingRow{"IdentityAsItIs", TransferEncoding::identity, "a=41\r\n", "a=41\r\n", false}),
    test::by_label);

// Decodes with a write starting at each cut. The cuts are offsets in rising order, none past the
// end: cuts 2 and 5 in 8 characters give writes of 2, 3 and 3. A cut at 0 makes the first write
// empty, which the decoder must accept.
std::string decoded_in_pieces(TransferEncoding encoding, std::string_view encoded,
                              const std::vector<std::size_t>& cuts, bool& damaged) {
    Collect out;
    const auto decoder = make_decoder(encoding, out);
    std::size_t at = 0;
    for (const std::size_t cut : cuts) {
        decoder->write({reinterpret_cast<const std::uint8_t*>(encoded.data()) + at, cut - at});
        at = cut;
    }
    decoder->write(
        {reinterpret_cast<const std::uint8_t*>(encoded.data()) + at, encoded.size() - at});
    decoder->finish();
    damaged = decoder->damaged();
    return out.out;
}

// Megabytes of base64 in lines of several widths and endings, whole or with
// a few characters put in its way (outside the alphabet, padding, white
// space): cut into reads at random places, from single characters to more
// than a chunk, it decodes exactly as one character at a time does, and when
// whole to the very bytes.
TEST(Base64Decoding, AnySplitDecodesAsOneCharacterAtATime) {
    std::mt19937_64 rng(7);
    for (int round = 0; round < 12; ++round) {
        // From 1 to 393216 bytes, never none, so that encoded is not empty and encoded.size() - 1
        // below cannot wrap around. The line widths are multiples of four from 4 to 80.
        const std::string bytes = test::random_bytes(rng() % (3 << 17) + 1, rng());
        std::string encoded = test::wrap(test::base64_of(bytes), 4 + 4 * (rng() % 20),
                                         round % 2 == 0 ? "\n" : "\r\n");
        const bool whole = round < 4;
        if (!whole) {
            // The string holds exactly six characters, so the index picks one of them and not the
            // terminator. "\x80" is negative where char is signed, which would betray a table
            // lookup without a cast to unsigned.
            for (int k = 0; k < 3; ++k)
                encoded.insert(rng() % encoded.size(), 1, "*=\t -\x80"[rng() % 6]);
        }
        // The cuts 1 to size - 1; the last character is written by the final write in
        // decoded_in_pieces. This slowest way of decoding serves as the reference for the random
        // cuts.
        std::vector<std::size_t> singles(encoded.size() - 1);
        std::iota(singles.begin(), singles.end(), std::size_t{1});
        bool damaged_one_by_one = false;
        const std::string one_by_one =
            decoded_in_pieces(TransferEncoding::base64, encoded, singles, damaged_one_by_one);
        // Only whole input can be held against the original bytes. Damage is not demanded in the
        // other rounds, since the characters put in may all be white space, which is allowed.
        if (whole) {
            EXPECT_TRUE(test::same_bytes(one_by_one, bytes));
            EXPECT_FALSE(damaged_one_by_one);
        }
        std::vector<std::size_t> cuts;
        for (std::size_t at = rng() % 70000; at < encoded.size(); at += 1 + rng() % 70000)
            cuts.push_back(at);
        bool damaged = false;
        EXPECT_TRUE(test::same_bytes(
            decoded_in_pieces(TransferEncoding::base64, encoded, cuts, damaged), one_by_one))
            << "round " << round;
        EXPECT_EQ(damaged, damaged_one_by_one) << "round " << round;
    }
}

// A sink that offers room of random sizes, at times less than asked for or
// none: a new buffer each time, freed at its next call, so that bytes put
// in a room after it is gone are a use after free under ASan.
class RoomCollect : public ByteSink {
  public:
    explicit RoomCollect(std::uint64_t seed) : rng_(seed) {}
    void write(std::span<const std::uint8_t> bytes) override {
        if (bytes.data() == room_.get()) {
            EXPECT_LE(bytes.size(), room_size_);
            ++in_place;
        }
        // As in RoomSink, the bytes must be copied out before the room they may lie in is freed.
        out.append(bytes.begin(), bytes.end());
        room_.reset();
    }
    std::span<std::uint8_t> room(std::size_t at_least) override {
        // From 0 to 2 * at_least + 1, so a request for 10 gives 0 to 21 bytes. The decoder has to
        // go by the size of the span it gets and not by the size it asked for.
        room_size_ = rng_() % (2 * at_least + 2);
        room_ = std::make_unique<std::uint8_t[]>(room_size_);
        return {room_.get(), room_size_};
    }

    std::string out;
    int in_place = 0;

  private:
    std::mt19937_64 rng_;
    std::unique_ptr<std::uint8_t[]> room_;
    std::size_t room_size_ = 0;
};

// Whole, damaged or quoted-printable, cut at random places: decoded into
// the sink's room the bytes and the damage are those decoded by copy.
TEST(TransferDecoding, InPlaceIntoTheSinksRoomDecodesAsByCopy) {
    std::mt19937_64 rng(11);
    for (int round = 0; round < 9; ++round) {
        const std::string bytes = test::random_bytes(rng() % (1 << 18) + 1, rng());
        // The rounds take turns: 0, 3 and 6 are whole base64, 1, 4 and 7 have one character put
        // in, and 2, 5 and 8 are quoted-printable. Each 13-character repeat of the latter has a
        // trailing space and two soft breaks and decodes to "ab=\nc".
        const bool quoted = round % 3 == 2;
        std::string encoded = quoted ? test::repeat("ab=3D \n=\nc=\r\n", 20000)
                                     : test::wrap(test::base64_of(bytes), 4 + 4 * (rng() % 20),
                                                  round % 2 == 0 ? "\n" : "\r\n");
        if (round % 3 == 1) encoded.insert(rng() % encoded.size(), 1, "*=\t"[rng() % 3]);
        const TransferEncoding encoding =
            quoted ? TransferEncoding::quoted_printable : TransferEncoding::base64;
        Collect copied;
        RoomCollect in_place(rng());
        const auto by_copy = make_decoder(encoding, copied);
        const auto into_room = make_decoder(encoding, in_place);
        for (std::size_t at = 0; at < encoded.size();) {
            const std::size_t n = std::min<std::size_t>(1 + rng() % 70000, encoded.size() - at);
            const std::span<const std::uint8_t> piece(
                reinterpret_cast<const std::uint8_t*>(encoded.data()) + at, n);
            // Both decoders get the very same pieces, so a difference can come only from where
            // they put their output.
            by_copy->write(piece);
            into_room->write(piece);
            at += n;
        }
        by_copy->finish();
        into_room->finish();
        EXPECT_TRUE(test::same_bytes(in_place.out, copied.out)) << "round " << round;
        EXPECT_EQ(into_room->damaged(), by_copy->damaged()) << "round " << round;
        // Rooms may be too small or empty at random, so not each write comes in place, but at
        // least one must, or the round would have compared copying with copying.
        EXPECT_GT(in_place.in_place, 0) << "round " << round;
    }
}

TEST(QuotedPrintableDecoding, ALineLongerThanItsLimitComesInPieces) {
    // A line far past the limit, an "=XY" across every place it is cut.
    const std::string line = test::repeat("ab=3D", 3000) + "  \n";
    const std::string want = test::repeat("ab=", 3000) + "\n";
    // Every five characters hold one "=3D", so cuts of 1 and 2 fall at each place within it, 4096
    // and 4097 move it against the cuts, and 100000 passes all 15003 characters at once. The two
    // trailing spaces must go although the line's earlier pieces have been given out by then.
    for (const std::size_t split : {1u, 2u, 4096u, 4097u, 100000u}) {
        Collect out;
        QuotedPrintableDecoder decoder(out);
        for (std::size_t at = 0; at < line.size(); at += split) {
            const std::string_view piece = std::string_view(line).substr(at, split);
            decoder.write({reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size()});
        }
        decoder.finish();
        EXPECT_TRUE(test::same_bytes(out.out, want)) << "pieces of " << split;
    }
}

TEST(TransferEncodingNames, AreReadWithoutRegardToCase) {
    // White space around the name is ignored as well as case.
    EXPECT_EQ(transfer_encoding(" Base64 "), TransferEncoding::base64);
    EXPECT_EQ(transfer_encoding("QUOTED-PRINTABLE"), TransferEncoding::quoted_printable);
    // An unknown or empty name is no error: the content is passed on as it stands, so x-uuencode
    // and x-gzip64 data stay encoded.
    for (const char* other : {"7bit", "8bit", "binary", "x-uuencode", "x-gzip64", ""})
        EXPECT_EQ(transfer_encoding(other), TransferEncoding::identity) << other;
}

} // namespace
