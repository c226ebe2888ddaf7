// The scan cases and how each level's expectation follows from them.
#include "scan_cases.hpp"

#include <algorithm>
#include <ostream>
#include <string_view>

namespace scan {
namespace {

using namespace std::string_literals;
using tarnwick::SectionEnd;
using tarnwick::SectionKind;
using test::base64_section;
using test::cant_open;
using test::ended;
using test::invalid;
using test::no_begin;
using test::no_end;
using test::padding;
using test::partial;
using test::repeat;

// The path and the line number that a message "ERROR: <what> decoding
// <path>, line <n>." names, when `message` is one about `what`.
struct Named {
    // The text between "decoding " and the last ", line " of the message. It is compared whole
    // with the output path of a section, so it must stay exactly as the message spells it.
    std::string path;
    // Counted within one section, where the line after the begin line is 1. It is not a line
    // number of the whole input.
    std::int64_t line;
};

// Takes one message apart by its fixed beginning and its fixed tail, and gives nothing when either
// is absent. That lets expected_sections try each message against several kinds in turn and keep
// the one that fits. The message must come without its line feed, as lines_of gives it, because
// the last character has to be the full stop. The result owns its path, so it does not depend on
// the text of the message.
std::optional<Named> message_line(std::string_view message, std::string_view what) {
    // The kind of message is part of the beginning, so a message about a checksum is never taken
    // for one about a character. For "checksum mismatch" the head has 7 + 17 + 10 = 34 characters,
    // and the path starts at index 34.
    const std::string head = "ERROR: " + std::string(what) + " decoding ";
    // Searched from the back, since a path may itself contain ", line ". Only the last one
    // separates the path from the number.
    const std::size_t comma = message.rfind(", line ");
    // All three parts must be there before anything is cut out: the positions used below are
    // computed from the head, the comma and the full stop. Messages without a line number, such as
    // those about an output that cannot be opened, leave here.
    if (!message.starts_with(head) || comma == std::string_view::npos || !message.ends_with("."))
        return std::nullopt;
    const std::string_view number = message.substr(comma + 7, message.size() - comma - 8);
    return Named{std::string(message.substr(head.size(), comma - head.size())),
                 std::stoll(std::string(number))};
}

// Cuts text at its line feeds and leaves them out. A line feed at the end adds no empty line after
// it, while empty lines in between are kept: "a\n\nb\n" gives "a", "" and "b". Empty text gives no
// lines at all. The results are views into the text passed in, so that text must outlive them. The
// callers here use them only while the case or the argument is still alive.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    // The position moves past one line in each round. It reaches text.size() either after a last
    // line feed or after a last line that has none, and both end the loop.
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t eol = text.find('\n', at);
        // Without a further line feed, eol is npos and eol - at is still a huge count. substr
        // clips it to the end of the text, so the last line needs no branch of its own.
        lines.push_back(text.substr(at, eol - at));
        // The test for npos has to be here, because npos + 1 wraps around to 0 and the loop would
        // begin again at the first line.
        at = eol == std::string_view::npos ? text.size() : eol + 1;
    }
    return lines;
}

// The two ends whose message carries a line number that belongs in error_line. A partial group is
// damage as well, but its message is made from the path alone, so it is left out and error_line
// keeps its initial value for it.
bool is_base64_error(SectionEnd end) {
    return end == SectionEnd::bad_character || end == SectionEnd::padding_before_end;
}

// Short text as it is, with other bytes in hex; longer text by its size.
void print_text(std::string_view text, std::ostream* os) {
    // Some cases hold names of thousands of bytes, which would bury the rest of a failure message.
    // Text of exactly 80 bytes is still printed in full.
    if (text.size() > 80) {
        *os << text.size() << " bytes";
        return;
    }
    *os << '"';
    // Only the range from space to '~' is printed as it is, so NULs, tabs, carriage returns and
    // bytes from 0x80 up become visible. Where char is signed, the conversion to unsigned extends
    // the sign, and the mask with 0xff brings it back to one byte: 0xFB is printed as \xfb, not as
    // \xfffffffb. The stream is set back to decimal after each byte, because the caller goes on to
    // print line numbers on it.
    for (const char c : text)
        if (c >= ' ' && c <= '~')
            *os << c;
        else
            *os << "\\x" << std::hex << (static_cast<unsigned>(c) & 0xff) << std::dec;
    *os << '"';
}

} // namespace

// Derives what the scanner should report for each section from two places in the case: the list of
// sections and the text of the error messages. Line numbers stand only in the messages, so a case
// states them once and the report and the error output cannot disagree. The result has one entry
// for each entry of c.sections, in the same order, and expected_err relies on that when it walks
// both lists with one index.
std::vector<Section> expected_sections(const ScanCase& c) {
    std::vector<Section> sections;
    for (const Found& f : c.sections) {
        Section s;
        // A section names its own kind only where it differs from the kind of the case. In
        // "begin_line_ends_the_data" the case is uuencode, and only the second section, "b", says
        // base64.
        s.kind = f.kind.value_or(c.kind);
        // A case gives the name in full, as the begin line has it. The report is expected to keep
        // no more than name_max bytes of it, and a shorter name passes through substr unchanged.
        s.name = f.name.substr(0, tarnwick::name_max);
        // Compared with the uncut name, because s.name can no longer be longer than name_max. A
        // name of exactly name_max bytes is kept whole and is not too long.
        s.name_too_long = f.name.size() > tarnwick::name_max;
        s.mode = f.mode;
        s.bytes = f.bytes;
        s.end = f.end;
        s.other_text = f.other_text;
        // Every message of the case is looked at for every section, since the messages of several
        // sections stand together in one text. For "uu_two_mismatches" the two lines of c.err give
        // the mismatches 1 and 3, in that order.
        for (const std::string_view message : lines_of(c.err)) {
            // Messages are matched by output path. A section without an output has no path to
            // compare, so it gets neither mismatches nor an error line, and *f.file must not be
            // read below.
            if (!f.file) continue;
            // The comparison uses the output path and not the name of the section, since two
            // sections can share a name. In "base64_same_name_twice" both are called "t.bin", but
            // the second goes to "t.bin.1". A section can have many mismatches, so they are
            // collected in a list.
            if (const auto m = message_line(message, "checksum mismatch"); m && m->path == *f.file)
                s.mismatches.push_back(m->line);
            // The two kinds of base64 error that name a line. A section has a single error line,
            // because such an error ends its data, so a plain assignment is enough. The check of
            // f.end keeps a message from setting a line in a section whose expected end is a
            // different one.
            for (const char* what : {"invalid character", "padding before the end of the data"})
                if (const auto m = message_line(message, what);
                    m && m->path == *f.file && is_base64_error(f.end))
                    s.error_line = m->line;
        }
        sections.push_back(std::move(s));
    }
    return sections;
}

namespace {

// The word of the summary line for an end that leaves a section not whole.
std::string summary_word(SectionEnd end) {
    // There is no default label, so a compiler that checks switches over enumerations can point
    // here when SectionEnd gains a value. Without a case of its own, a new end would fall through
    // to the empty string and count as whole.
    switch (end) {
    case SectionEnd::wrong_size:
        return "wrong size";
    case SectionEnd::no_end_line:
        return "no end line";
    // Input that ended and input that stopped share one word: in the summary it only matters that
    // the data were cut short.
    case SectionEnd::input_ended:
    case SectionEnd::input_stopped:
        return "cut";
    // Three kinds of base64 damage share one word. The message printed earlier has already told
    // them apart, with its line number where there is one.
    case SectionEnd::bad_character:
    case SectionEnd::padding_before_end:
    case SectionEnd::partial_group:
        return "bad data";
    // A section without a size line counts as whole, just like one whose size was confirmed.
    // Classic uuencode sections and plain base64 sections end that way, and their cases expect
    // status 0.
    case SectionEnd::verified:
    case SectionEnd::no_size_line:
        break;
    }
    return "";
}

// Makes a path fit for one line of output: each control character becomes one '?', so the length
// stays the same and "a\x01z" becomes "a?z". The path is taken by value and changed in place,
// which leaves the path in the case as it was.
std::string shown(std::string path) {
    // The cast matters where char is signed. There a byte from 0x80 up is negative and would count
    // as smaller than 0x20, so the letters of a UTF-8 name would turn into question marks. 0x7f is
    // above the printable range and needs its own test.
    for (char& ch : path)
        if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) ch = '?';
    return path;
}

// The paths of the outputs that could not be opened, in the order of the messages.
std::vector<std::string> unopened(std::string_view err) {
    // The path is everything after this text up to the end of the line. It may be empty, as in the
    // cases with cant_open(""), and such an empty path still counts as an entry, so that the list
    // stays in step with the sections that have no output.
    const std::string_view head = "ERROR: can't open output file ";
    std::vector<std::string> paths;
    // Other messages may stand between these and are passed over. The paths are copied into
    // strings, so the result does not depend on the text it was read from.
    for (const std::string_view message : lines_of(err))
        if (message.starts_with(head)) paths.emplace_back(message.substr(head.size()));
    return paths;
}

} // namespace

// Completes the error output of a case with the summary that follows the messages, so that the
// cases need only list the messages. It looks at each section once and picks at most one reason
// for it, in a fixed order: not written, then a bad end, then a checksum mismatch. Sections that
// are whole get no entry, but they do count in the total that the summary is given.
std::string expected_err(const ScanCase& c) {
    const auto sections = expected_sections(c);
    // Sections without an output carry no path of their own in the case, so the path for the
    // summary has to come from the messages.
    const auto paths = unopened(c.err);
    std::vector<std::string> entries;
    // Counts only the sections without an output. The first of them takes the first path, the next
    // one the second, whatever other sections lie between them, so the messages of a case must
    // stand in the order of its sections.
    std::size_t next_unopened = 0;
    // One index serves both lists, because expected_sections gives one result per entry of
    // c.sections and keeps their order.
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const Found& f = c.sections[i];
        if (!f.file) {
            // This reason comes before the others, so a section that was not written appears once
            // even if its data are damaged too. at() throws when a case has more sections without
            // an output than messages about them, which shows up a table entry that contradicts
            // itself. The path already has its control characters replaced in the message, so it
            // is not passed through shown.
            entries.push_back(paths.at(next_unopened++) + " (not written)");
        } else if (const std::string word = summary_word(f.end); !word.empty()) {
            // A bad end hides a mismatch in the same section. "uu_mismatch_then_wrong_size" has
            // both messages, but its summary entry is "t.bin (wrong size)" and nothing more.
            entries.push_back(shown(*f.file) + " (" + word + ")");
        } else if (!sections[i].mismatches.empty()) {
            entries.push_back(shown(*f.file) + " (checksum mismatch)");
        }
    }
    // Status 20 alone does not mean a summary. An input without any begin line has that status
    // too, but no sections and so no entries, and its output is the bare message.
    if (c.status != 20 || entries.empty()) return c.err;
    // The first argument counts all sections, the whole ones included. For
    // "uu_mismatch_in_second_section" it is 2, with the one entry "b.txt (checksum mismatch)".
    return c.err + test::not_whole(sections.size(), entries);
}

// The files that should exist after a case, by path, with their content. A damaged section still
// leaves its file, holding the bytes decoded before the damage: "base64_invalid_on_line_2" leaves
// "t.bin" with "ABC". A section that was not written leaves nothing.
std::map<std::string, std::string> files_left(const ScanCase& c) {
    std::map<std::string, std::string> files;
    // The key is the output path, which differs from the name where directories are dropped or a
    // number is added. "base64_same_name_twice" gives "t.bin" with "ABC" and "t.bin.1" with "xyz".
    // emplace keeps the first entry for a key, so each path should appear once in a case.
    for (const Found& f : c.sections)
        if (f.file) files.emplace(*f.file, f.bytes);
    return files;
}

// GoogleTest calls a function of this name and signature to print a value when a comparison fails.
// Without it the value would be shown as raw bytes. It prints what expected_sections fills in, so
// that a difference in one member can be found by reading the expected and the actual line side by
// side. The mode is printed in octal, as begin lines write it, and the stream is set back to
// decimal before the sizes and line numbers that follow.
void PrintTo(const Section& s, std::ostream* os) {
    *os << (s.kind == SectionKind::base64 ? "base64" : "uuencode") << " section ";
    print_text(s.name, os);
    *os << (s.name_too_long ? " (too long)" : "") << ", mode " << std::oct << s.mode << std::dec
        << ", bytes ";
    print_text(s.bytes, os);
    *os << ", mismatches on lines {";
    for (const std::int64_t line : s.mismatches)
        *os << ' ' << line;
    *os << " }, " << tarnwick::to_string(s.end) << ", error line " << s.error_line
        << ", other text on lines {";
    // Each run is printed with its first and last line, both inclusive, so a single line of other
    // text appears as "2-2" and the six lines of a part break as "2-7".
    for (const tarnwick::OtherText& run : s.other_text)
        *os << ' ' << run.first_line << '-' << run.last_line;
    *os << " }";
}

// "begin 644 " has 10 characters, so this name makes a begin line of exactly 79, and the cases
// around it take 68 and 70 characters for lines of 78 and 80. The string is built when the program
// starts, while the tables below are built on their first call, so a table must not be asked for
// from an initializer that could run before this one.
const std::string name69 = repeat('n', 69);

// Cases about where one uuencode section stops and the next starts, and about begin and end lines
// of unusual length. The positional values of a case are its name, its kind, the input, the
// expected messages, the expected status and the expected sections. The table is built on the
// first call and then shared, so callers get a reference that stays valid and must not expect a
// fresh copy.
const std::vector<ScanCase>& sections() {
    // The sample data can be checked by hand. In "#86)C" the '#' is 0x23 - 0x20 = 3 bytes, and
    // "86)C" has the values 24, 22, 9 and 35, which join to 97, 98 and 99, "abc". A checksum is
    // the sum of the bytes modulo 64: 294 % 64 = 38, written 'F'. The cases with 'G' (39) in that
    // place are therefore a mismatch by one while their data stay intact. With 78, 79 or 158
    // characters before "begin", the expectation is the same: no section starts.
    static const std::vector<ScanCase> cases{
        // The line after a classic end line is consumed, even a begin line.
        // Only a size line is taken after the end line: a begin line there
        // starts the next section.
        ScanCase{"uu_classic_end_then_next_begin",
                 SectionKind::uuencode,
                 "begin 644 a.txt\n#86)C\n`\nend\nbegin 644 b.txt\n#>'EZ\n`\nend\n",
                 "",
                 0,
                 {{"a.txt", "abc", SectionEnd::no_size_line},
                  {"b.txt", "xyz", SectionEnd::no_size_line}}},
        ScanCase{
            "uu_error_after_a_completed_section",
            SectionKind::uuencode,
            section("a.txt", abc_line, trailer3) + section("b.txt", xyz_line, "``\n"),
            no_end,
            20,
            {{"a.txt", "abc", SectionEnd::verified}, {"b.txt", "xyz", SectionEnd::no_end_line}}},
        // Line numbers start again at 1 in every section.
        ScanCase{
            "uu_mismatch_in_second_section",
            SectionKind::uuencode,
            section("a.txt", abc_line + abc_line, "``\nend\nsize 6\n") +
                section("b.txt", "#86)CG\n", trailer3),
            mismatch("b.txt", 1),
            20,
            {{"a.txt", "abcabc", SectionEnd::verified}, {"b.txt", "abc", SectionEnd::verified}}},
        ScanCase{"uu_mismatch_does_not_stop_later_sections",
                 SectionKind::uuencode,
                 section("a.txt", "#86)CG\n", trailer3) + section("b.txt", xyz_line, trailer3),
                 mismatch("a.txt", 1),
                 20,
                 {{"a.txt", "abc", SectionEnd::verified}, {"b.txt", "xyz", SectionEnd::verified}}},
        ScanCase{"uu_empty_section",
                 SectionKind::uuencode,
                 section("t.bin", "", "``\nend\nsize 0\n"),
                 "",
                 0,
                 {{"t.bin", "", SectionEnd::verified}}},
        // Every 79-character piece of a long line is tested for "begin ".
        // A section starts only at the start of a line.
        ScanCase{"uu_begin_at_start_of_second_piece",
                 SectionKind::uuencode,
                 repeat('j', 79) + abc_section,
                 no_begin,
                 20,
                 {}},
        ScanCase{"uu_begin_at_start_of_third_piece",
                 SectionKind::uuencode,
                 repeat('j', 158) + abc_section,
                 no_begin,
                 20,
                 {}},
        ScanCase{"uu_begin_inside_a_piece",
                 SectionKind::uuencode,
                 repeat('j', 78) + abc_section,
                 no_begin,
                 20,
                 {}},
        // The begin line is read as a 79-character piece: at most 78 before its line feed.
        ScanCase{"uu_begin_line_of_78",
                 SectionKind::uuencode,
                 section(repeat('n', 68), abc_line, trailer3),
                 "",
                 0,
                 {{repeat('n', 68), "abc", SectionEnd::verified}}},
        ScanCase{"uu_begin_line_of_79",
                 SectionKind::uuencode,
                 section(name69, abc_line, trailer3),
                 "",
                 0,
                 {{name69, "abc", SectionEnd::verified}}},
        // The rest "n" is a data line of 14 bytes, all columns spaces.
        // A begin line is read whole, however long.
        ScanCase{"uu_begin_line_of_80",
                 SectionKind::uuencode,
                 "begin 644 " + name69 + "n\n" + abc_line + trailer3,
                 "",
                 0,
                 {{name69 + "n", "abc", SectionEnd::verified}}},
        ScanCase{"uu_begin_line_ending_in_a_data_line",
                 SectionKind::uuencode,
                 "begin 644 " + name69 + abc_line + abc_line + trailer3,
                 "",
                 0,
                 {{name69 + abc_line.substr(0, 6), "abc", SectionEnd::verified}}},
        // The end line is read to its line feed, however long.
        ScanCase{"uu_end_line_of_78",
                 SectionKind::uuencode,
                 "begin 644 t.bin\n" + abc_line + "``\nend" + repeat('x', 75) + "\nsize 4\n",
                 wrong_size("4", "3"),
                 20,
                 {{"t.bin", "abc", SectionEnd::wrong_size}}},
        ScanCase{"uu_end_line_of_79",
                 SectionKind::uuencode,
                 "begin 644 t.bin\n" + abc_line + "``\nend" + repeat('x', 76) + "\nsize 4\n",
                 wrong_size("4", "3"),
                 20,
                 {{"t.bin", "abc", SectionEnd::wrong_size}}},
        ScanCase{"uu_end_line_of_80",
                 SectionKind::uuencode,
                 "begin 644 t.bin\n" + abc_line + "``\nend" + repeat('x', 77) + "\nsize 4\n",
                 wrong_size("4", "3"),
                 20,
                 {{"t.bin", "abc", SectionEnd::wrong_size}}}};
    return cases;
}

namespace {

// The uuencode half of the begin line cases. It returns its list by value and keeps no table,
// because begin_lines joins it with the base64 half and holds the only lasting copy.
std::vector<ScanCase> uu_begin_lines() {
    // Two outcomes have to be kept apart. A line that is no begin line gives no section, and the
    // only message is no_begin. A begin line with a mode but no name does give a section:
    // "uu_no_name" expects the bytes "abc" to be decoded even though the output cannot be opened,
    // so its file is set to nullopt. "uu_extra_white_space" shows what belongs to a name: white
    // space before and after it is dropped, including the carriage return, while the two spaces
    // inside "t.bin  more" are kept.
    return {
        ScanCase{"uu_no_begin_line", SectionKind::uuencode, "hello\nworld\n", no_begin, 20, {}},
        ScanCase{"uu_empty_input", SectionKind::uuencode, "", no_begin, 20, {}},
        ScanCase{"uu_beginning",
                 SectionKind::uuencode,
                 "beginning 644 t.bin\n" + abc_line + trailer3,
                 no_begin,
                 20,
                 {}},
        ScanCase{"uu_begin_with_tab",
                 SectionKind::uuencode,
                 "begin\t644 t.bin\n" + abc_line + trailer3,
                 no_begin,
                 20,
                 {}},
        ScanCase{"uu_begin_indented", SectionKind::uuencode, " " + abc_section, no_begin, 20, {}},
        ScanCase{"uu_begin_upper_case",
                 SectionKind::uuencode,
                 "Begin 644 t.bin\n" + abc_line + trailer3,
                 no_begin,
                 20,
                 {}},
        // A quoted begin line starts a section; lines without the prefix
        // are read as they stand.
        ScanCase{"uu_begin_quoted",
                 SectionKind::uuencode,
                 "> " + abc_section,
                 "",
                 0,
                 {{"t.bin", "abc", SectionEnd::verified}}},
        ScanCase{"uu_no_name",
                 SectionKind::uuencode,
                 "begin 644\n" + abc_line + trailer3,
                 cant_open(""),
                 20,
                 {{.name = "", .bytes = "abc", .end = SectionEnd::verified, .file = std::nullopt}}},
        // Without an octal mode and white space after it, the line is other text.
        ScanCase{"uu_no_mode",
                 SectionKind::uuencode,
                 "begin t.bin\n" + abc_line + trailer3,
                 no_begin,
                 20,
                 {}},
        ScanCase{"uu_mode_not_octal",
                 SectionKind::uuencode,
                 "begin 8 t.bin\n" + abc_line + trailer3,
                 no_begin,
                 20,
                 {}},
        ScanCase{"uu_mode_with_minus",
                 SectionKind::uuencode,
                 "begin -644 t.bin\n" + abc_line + trailer3,
                 no_begin,
                 20,
                 {}},
        ScanCase{"uu_mode_with_plus",
                 SectionKind::uuencode,
                 "begin +644 t.bin\n" + abc_line + trailer3,
                 no_begin,
                 20,
                 {}},
        ScanCase{"uu_name_glued_to_mode",
                 SectionKind::uuencode,
                 "begin 644t.bin\n" + abc_line + trailer3,
                 no_begin,
                 20,
                 {}},
        ScanCase{"uu_extra_white_space",
                 SectionKind::uuencode,
                 "begin   0644 \t t.bin  more \t\r\n" + abc_line + trailer3,
                 "",
                 0,
                 {{"t.bin  more", "abc", SectionEnd::verified}}},
        ScanCase{"uu_tab_before_name",
                 SectionKind::uuencode,
                 "begin 644\tt.bin\n" + abc_line + trailer3,
                 "",
                 0,
                 {{"t.bin", "abc", SectionEnd::verified}}}};
}

// Text with every line padded with spaces to 80 columns.
std::string padded_to_80(std::string_view text) {
    // Imitates a transport with records of fixed length, which fills up every line. The text is
    // handled line by line, so the padding lands before each line feed and not after it.
    std::string out;
    // The length is limited to 80 before the subtraction, since the sizes are unsigned and a
    // longer line would otherwise ask for an enormous number of spaces. Such a line gets no
    // padding and is not cut. "begin 644 t.bin" has 15 characters and gets 65 spaces. Every line
    // ends in a line feed afterwards, even a last one that had none.
    for (const std::string_view line : lines_of(text))
        out += std::string(line) + repeat(' ', 80 - std::min<std::size_t>(line.size(), 80)) + "\n";
    return out;
}

} // namespace

// Cases about what follows the data of a section. Two decisions are covered one after the other.
// First, is there an end line: if not, the section ends with no_end_line, and a size line in its
// place does not help. Second, is the next line a size line: if it is, its number is compared with
// the bytes decoded, and if not, the section ends with no_size_line and status 0.
const std::vector<ScanCase>& end_and_size() {
    // A size line needs a whole number with nothing but white space after it. So "size   +3" is
    // verified, "size -3" is a wrong size, and "size 3 bytes" is no size line at all. The first
    // argument of wrong_size is a string, because the message repeats the number as written, also
    // with 40 digits that fit no integer type. The padded lines come to 80 columns: "size 3" has 6
    // characters and gets 74 spaces, "QUJD" has 4 and gets 76. The runs of 100'000 spaces rule out
    // an approach that keeps only a fixed piece of the line.
    static const std::vector<ScanCase> cases{
        ScanCase{"uu_no_end_line",
                 SectionKind::uuencode,
                 "begin 644 t.bin\n" + abc_line + "``\nsize 3\n",
                 no_end,
                 20,
                 {{"t.bin", "abc", SectionEnd::no_end_line}}},
        ScanCase{"uu_input_ends_before_end",
                 SectionKind::uuencode,
                 "begin 644 t.bin\n" + abc_line + "``\n",
                 no_end,
                 20,
                 {{"t.bin", "abc", SectionEnd::no_end_line}}},
        ScanCase{"uu_zero_line_without_line_feed",
                 SectionKind::uuencode,
                 "begin 644 t.bin\n" + abc_line + "``",
                 no_end,
                 20,
                 {{"t.bin", "abc", SectionEnd::no_end_line}}},
        ScanCase{"uu_end_upper_case",
                 SectionKind::uuencode,
                 "begin 644 t.bin\n" + abc_line + "``\nEND\nsize 3\n",
                 no_end,
                 20,
                 {{"t.bin", "abc", SectionEnd::no_end_line}}},
        ScanCase{"uu_end_with_more_text",
                 SectionKind::uuencode,
                 "begin 644 t.bin\n" + abc_line + "``\nending\nsize 3\n",
                 "",
                 0,
                 {{"t.bin", "abc", SectionEnd::verified}}},
        ScanCase{"uu_no_size_line",
                 SectionKind::uuencode,
                 "begin 644 t.bin\n" + abc_line + "``\nend\n",
                 "",
                 0,
                 {{"t.bin", "abc", SectionEnd::no_size_line}}},
        ScanCase{"uu_end_without_line_feed",
                 SectionKind::uuencode,
                 "begin 644 t.bin\n" + abc_line + "``\nend",
                 "",
                 0,
                 {{"t.bin", "abc", SectionEnd::no_size_line}}},
        ScanCase{"uu_other_line_for_size",
                 SectionKind::uuencode,
                 "begin 644 t.bin\n" + abc_line + "``\nend\nhello\n",
                 "",
                 0,
                 {{"t.bin", "abc", SectionEnd::no_size_line}}},
        ScanCase{"uu_wrong_size",
                 SectionKind::uuencode,
                 section("t.bin", abc_line, "``\nend\nsize 4\n"),
                 wrong_size("4", "3"),
                 20,
                 {{"t.bin", "abc", SectionEnd::wrong_size}}},
        ScanCase{"uu_negative_size",
                 SectionKind::uuencode,
                 section("t.bin", abc_line, "``\nend\nsize -3\n"),
                 wrong_size("-3", "3"),
                 20,
                 {{"t.bin", "abc", SectionEnd::wrong_size}}},
        // 2^32 + 3 would pass in 32 bits.
        ScanCase{"uu_size_beyond_32_bits",
                 SectionKind::uuencode,
                 section("t.bin", abc_line, "``\nend\nsize 4294967299\n"),
                 wrong_size("4294967299", "3"),
                 20,
                 {{"t.bin", "abc", SectionEnd::wrong_size}}},
        // 2^64 + 3 would pass in 64 bits; it is said as written.
        ScanCase{"uu_size_beyond_64_bits",
                 SectionKind::uuencode,
                 section("t.bin", abc_line, "``\nend\nsize 18446744073709551619\n"),
                 wrong_size("18446744073709551619", "3"),
                 20,
                 {{"t.bin", "abc", SectionEnd::wrong_size}}},
        ScanCase{
            "uu_size_of_40_digits",
            SectionKind::uuencode,
            section("t.bin", abc_line, "``\nend\nsize 1234567890123456789012345678901234567890\n"),
            wrong_size("1234567890123456789012345678901234567890", "3"),
            20,
            {{"t.bin", "abc", SectionEnd::wrong_size}}},
        ScanCase{
            "uu_size_of_minus_40_digits",
            SectionKind::uuencode,
            section("t.bin", abc_line, "``\nend\nsize -1234567890123456789012345678901234567890\n"),
            wrong_size("-1234567890123456789012345678901234567890", "3"),
            20,
            {{"t.bin", "abc", SectionEnd::wrong_size}}},
        // A "siz" line without a readable number is no size line.
        ScanCase{"uu_siz_alone",
                 SectionKind::uuencode,
                 section("t.bin", abc_line, "``\nend\nsiz\n"),
                 "",
                 0,
                 {{"t.bin", "abc", SectionEnd::no_size_line}}},
        ScanCase{"uu_size_alone",
                 SectionKind::uuencode,
                 section("t.bin", abc_line, "``\nend\nsize\n"),
                 "",
                 0,
                 {{"t.bin", "abc", SectionEnd::no_size_line}}},
        ScanCase{"uu_size_of_a_word",
                 SectionKind::uuencode,
                 section("t.bin", abc_line, "``\nend\nsize abc\n"),
                 "",
                 0,
                 {{"t.bin", "abc", SectionEnd::no_size_line}}},
        ScanCase{"uu_sizzle",
                 SectionKind::uuencode,
                 section("t.bin", abc_line, "``\nend\nsizzle 4\n"),
                 "",
                 0,
                 {{"t.bin", "abc", SectionEnd::no_size_line}}},
        ScanCase{"uu_size_with_plus_and_spaces",
                 SectionKind::uuencode,
                 section("t.bin", abc_line, "``\nend\nsize   +3\n"),
                 "",
                 0,
                 {{"t.bin", "abc", SectionEnd::verified}}},
        ScanCase{"uu_size_with_more_text",
                 SectionKind::uuencode,
                 section("t.bin", abc_line, "``\nend\nsize 3 bytes\n"),
                 "",
                 0,
                 {{"t.bin", "abc", SectionEnd::no_size_line}}},
        // Fixed-length records pad every line with spaces: a size line is
        // one whatever white space follows its number, however long.
        ScanCase{"uu_size_line_padded_to_80",
                 SectionKind::uuencode,
                 section("t.bin", abc_line, "``\nend\nsize 3" + repeat(' ', 74) + "\n"),
                 "",
                 0,
                 {{"t.bin", "abc", SectionEnd::verified}}},
        ScanCase{"uu_size_line_padded_far",
                 SectionKind::uuencode,
                 section("t.bin", abc_line, "``\nend\nsize 4" + repeat(' ', 100'000) + "\t\r\n"),
                 wrong_size("4", "3"),
                 20,
                 {{"t.bin", "abc", SectionEnd::wrong_size}}},
        ScanCase{"uu_size_line_padded_without_line_feed",
                 SectionKind::uuencode,
                 section("t.bin", abc_line, "``\nend\nsize 4" + repeat(' ', 200)),
                 wrong_size("4", "3"),
                 20,
                 {{"t.bin", "abc", SectionEnd::wrong_size}}},
        ScanCase{"uu_size_line_padded_then_a_word",
                 SectionKind::uuencode,
                 section("t.bin", abc_line, "``\nend\nsize 4" + repeat(' ', 100) + "bytes\n"),
                 "",
                 0,
                 {{"t.bin", "abc", SectionEnd::no_size_line}}},
        // A line that starts "size" but is none is passed over whole: the
        // next line is looked at for a begin line.
        ScanCase{
            "uu_long_other_size_line_then_a_section",
            SectionKind::uuencode,
            section("t.bin", abc_line, "``\nend\nsize 4" + repeat(' ', 100) + "x\n") +
                section("u.bin", xyz_line, "``\nend\nsize 3\n"),
            "",
            0,
            {{"t.bin", "abc", SectionEnd::no_size_line}, {"u.bin", "xyz", SectionEnd::verified}}},
        // Every line padded to 80 columns, a data line lost: the size
        // line tells.
        ScanCase{"uu_every_line_padded_a_data_line_lost",
                 SectionKind::uuencode,
                 padded_to_80("begin 644 t.bin\n" + abc_line + "``\nend\nsize 6\n"),
                 wrong_size("6", "3"),
                 20,
                 {{"t.bin", "abc", SectionEnd::wrong_size}}},
        ScanCase{"uu_bare_end_line_padded_far",
                 SectionKind::uuencode,
                 section("t.bin", abc_line, "end" + repeat(' ', 100'000) + "\nsize 4\n"),
                 wrong_size("4", "3"),
                 20,
                 {{"t.bin", "abc", SectionEnd::wrong_size}}},
        ScanCase{"base64_size_line_padded",
                 SectionKind::base64,
                 base64_section("t.bin", "QUJD" + repeat(' ', 76) + "\n",
                                "====" + repeat(' ', 76) + "\nsize 4" + repeat(' ', 74) + "\n"),
                 wrong_size("4", "3"),
                 20,
                 {{"t.bin", "ABC", SectionEnd::wrong_size}}}};
    return cases;
}

// "#86)" without a line feed: group "86) " = 'a' 'b' 0x40, line sum 1027 % 64 = 3.
const std::string cut_group = "ab@";

// Cases about single uuencode data lines: their length character, their checksum and the bytes
// that are not printable. A mismatch does not end a section or remove bytes. The line keeps its
// place in the output, the message names its line, and the status becomes 20. A section that has
// mismatches can therefore still end as verified, since that end speaks only of the size.
const std::vector<ScanCase>& data_lines() {
    static const std::vector<ScanCase> cases{
        // `end` where a data line is expected ends the data.
        ScanCase{"uu_missing_zero_length_line",
                 SectionKind::uuencode,
                 "begin 644 t.bin\n" + abc_line + "end\n",
                 "",
                 0,
                 {{"t.bin", "abc", SectionEnd::no_size_line}}},
        ScanCase{"uu_missing_zero_length_line_classic",
                 SectionKind::uuencode,
                 "begin 644 t.bin\n#86)C\nend\n",
                 "",
                 0,
                 {{"t.bin", "abc", SectionEnd::no_size_line}}},
        // A begin line at the input's end starts no section.
        ScanCase{"uu_truncated_after_begin",
                 SectionKind::uuencode,
                 "begin 644 t.bin\n",
                 no_begin,
                 20,
                 {}},
        ScanCase{"uu_truncated_after_a_line",
                 SectionKind::uuencode,
                 "begin 644 t.bin\n" + abc_line,
                 ended,
                 20,
                 {{"t.bin", "abc", SectionEnd::input_ended}}},
        ScanCase{"uu_last_line_without_line_feed",
                 SectionKind::uuencode,
                 "begin 644 t.bin\n#86)CF",
                 ended,
                 20,
                 {{"t.bin", "abc", SectionEnd::input_ended}}},
        ScanCase{"uu_truncated_inside_a_line",
                 SectionKind::uuencode,
                 "begin 644 t.bin\n" + abc_line + "#86)",
                 mismatch("t.bin", 2) + ended,
                 20,
                 {{"t.bin", "abc" + cut_group, SectionEnd::input_ended}}},
        ScanCase{
            "uu_mismatch_on_line_3",
            SectionKind::uuencode,
            section("t.bin", abc_line + abc_line + "#86)CG\n" + abc_line, "``\nend\nsize 12\n"),
            mismatch("t.bin", 3),
            20,
            {{"t.bin", "abcabcabcabc", SectionEnd::verified}}},
        ScanCase{"uu_two_mismatches",
                 SectionKind::uuencode,
                 section("t.bin", "#86)CG\n" + abc_line + "#86)CE\n", "``\nend\nsize 9\n"),
                 mismatch("t.bin", 1) + mismatch("t.bin", 3),
                 20,
                 {{"t.bin", "abcabcabc", SectionEnd::verified}}},
        ScanCase{"uu_mismatch_then_wrong_size",
                 SectionKind::uuencode,
                 section("t.bin", "#86)CG\n", "``\nend\nsize 4\n"),
                 mismatch("t.bin", 1) + wrong_size("4", "3"),
                 20,
                 {{"t.bin", "abc", SectionEnd::wrong_size}}},
        // Once a line has carried a checksum, a missing one counts as 0.
        ScanCase{"uu_checksum_missing_after_seen",
                 SectionKind::uuencode,
                 section("t.bin", abc_line + "#86)C\n", "``\nend\n"),
                 mismatch("t.bin", 2),
                 20,
                 {{"t.bin", "abcabc", SectionEnd::no_size_line}}},
        ScanCase{"uu_checksum_seen_from_second_line",
                 SectionKind::uuencode,
                 section("t.bin", "#86)C\n" + abc_line + "#86)C\n", "``\nend\n"),
                 mismatch("t.bin", 3),
                 20,
                 {{"t.bin", "abcabcabc", SectionEnd::no_size_line}}},
        ScanCase{"uu_classic_without_checksums",
                 SectionKind::uuencode,
                 "begin 644 t.bin\n#86)C\n#>'EZ\n`\nend\n",
                 "",
                 0,
                 {{"t.bin", "abcxyz", SectionEnd::no_size_line}}},
        // Trailing spaces lost in transit read as spaces: three zero bytes.
        ScanCase{"uu_lost_trailing_spaces",
                 SectionKind::uuencode,
                 section("t.bin", "#\n", " \nend\nsize 3\n"),
                 "",
                 0,
                 {{"t.bin", std::string(3, '\0'), SectionEnd::verified}}},
        ScanCase{"uu_spaces_for_zero_lost_at_the_end",
                 SectionKind::uuencode,
                 section("t.bin", "$    00\n", " \nend\nsize 4\n"),
                 "",
                 0,
                 {{"t.bin", "\0\0\0A"s, SectionEnd::verified}}},
        ScanCase{"uu_empty_line_ends_data",
                 SectionKind::uuencode,
                 section("t.bin", abc_line, "\nend\nsize 3\n"),
                 "",
                 0,
                 {{"t.bin", "abc", SectionEnd::verified}}},
        ScanCase{"uu_single_grave_ends_data",
                 SectionKind::uuencode,
                 section("t.bin", abc_line, "`\nend\nsize 3\n"),
                 "",
                 0,
                 {{"t.bin", "abc", SectionEnd::verified}}},
        ScanCase{"uu_text_after_checksum",
                 SectionKind::uuencode,
                 section("t.bin", "#86)CF and more\n", trailer3),
                 "",
                 0,
                 {{"t.bin", "abc", SectionEnd::verified}}},
        ScanCase{"uu_crlf",
                 SectionKind::uuencode,
                 "\r\nbegin 644 t.bin\r\n#86)CF\r\n``\r\nend\r\nsize 3\r\n",
                 "",
                 0,
                 {{"t.bin", "abc", SectionEnd::verified}}},
        ScanCase{"uu_crlf_wrong_size",
                 SectionKind::uuencode,
                 "begin 644 t.bin\r\n#86)CF\r\n``\r\nend\r\nsize 4\r\n",
                 wrong_size("4", "3"),
                 20,
                 {{"t.bin", "abc", SectionEnd::wrong_size}}},
        // '~' reads as '^' (62): bytes 0xFB 0xEF 0xBE, sum 680 % 64 = 40, 'H'.
        ScanCase{"uu_tilde",
                 SectionKind::uuencode,
                 section("t.bin", "#~~~~H\n", trailer3),
                 "",
                 0,
                 {{"t.bin", bytes({0xFB, 0xEF, 0xBE}), SectionEnd::verified}}},
        ScanCase{"uu_tilde_and_caret",
                 SectionKind::uuencode,
                 section("t.bin", "#^~^~H\n", trailer3),
                 "",
                 0,
                 {{"t.bin", bytes({0xFB, 0xEF, 0xBE}), SectionEnd::verified}}},
        // A tab (value 41) alone is blank, and before "``" other text.
        ScanCase{"uu_tab_line",
                 SectionKind::uuencode,
                 section("t.bin", "\t\n", "``\nend\nsize 41\n"),
                 wrong_size("41", "0"),
                 20,
                 {{.name = "t.bin",
                   .bytes = "",
                   .end = SectionEnd::wrong_size,
                   .other_text = {{1, 1}}}}},
        ScanCase{"uu_tab_line_after_checksum",
                 SectionKind::uuencode,
                 section("t.bin", abc_line + "\t\n", "``\nend\nsize 44\n"),
                 wrong_size("44", "3"),
                 20,
                 {{.name = "t.bin",
                   .bytes = "abc",
                   .end = SectionEnd::wrong_size,
                   .other_text = {{2, 2}}}}},
        ScanCase{"uu_tab_as_checksum",
                 SectionKind::uuencode,
                 section("t.bin", "#86)C\t\n#>'EZ\n", "``\nend\nsize 6\n"),
                 "",
                 0,
                 {{"t.bin", "abcxyz", SectionEnd::verified}}},
        // A NUL ends the line: "86" then spaces give 'a' '`' 0x00.
        ScanCase{"uu_nul_inside_group",
                 SectionKind::uuencode,
                 section("t.bin", "#86\0)CF\n"s, "``\nend\n"),
                 "",
                 0,
                 {{"t.bin", "a`\0"s, SectionEnd::no_size_line}}},
        ScanCase{"uu_nul_after_checksum",
                 SectionKind::uuencode,
                 section("t.bin", "#86)CF\0garbage\n"s, trailer3),
                 "",
                 0,
                 {{"t.bin", "abc", SectionEnd::verified}}},
        ScanCase{"uu_nul_as_length",
                 SectionKind::uuencode,
                 section("t.bin", "\0#86)CF\n"s, "end\nsize 0\n"),
                 "",
                 0,
                 {{"t.bin", "", SectionEnd::verified}}},
        // Bytes from 0x80 up map like the same byte less 0x80.
        ScanCase{"uu_high_bytes",
                 SectionKind::uuencode,
                 section("t.bin", "\xA3\xB8\xB6\xA9\xC3\xC6\n", trailer3),
                 "",
                 0,
                 {{"t.bin", "abc", SectionEnd::verified}}},
        ScanCase{"uu_high_zero_length_a0",
                 SectionKind::uuencode,
                 section("t.bin", abc_line, "\xA0\nend\nsize 3\n"),
                 "",
                 0,
                 {{"t.bin", "abc", SectionEnd::verified}}},
        ScanCase{"uu_high_zero_length_e0",
                 SectionKind::uuencode,
                 section("t.bin", abc_line, "\xE0\xE0\nend\nsize 3\n"),
                 "",
                 0,
                 {{"t.bin", "abc", SectionEnd::verified}}},
        // 0xA0 is no white space: it is a checksum of 0.
        ScanCase{"uu_high_checksum_a0",
                 SectionKind::uuencode,
                 section("t.bin", "#86)C\xA0\n", trailer3),
                 mismatch("t.bin", 1),
                 20,
                 {{"t.bin", "abc", SectionEnd::verified}}},
        ScanCase{"uu_high_checksum_sets_seen",
                 SectionKind::uuencode,
                 section("t.bin", "#86)C\xC6\n#86)C\n", "``\nend\n"),
                 mismatch("t.bin", 2),
                 20,
                 {{"t.bin", "abcabc", SectionEnd::no_size_line}}}};
    return cases;
}

// Lengths above 57 reach past column 78. Column 79 is always the terminator
// (value 32); from column 80 on come the line's own bytes, its line feed, the
// read's NUL (value 32) and spaces, never what an earlier line left there.
// A group of four 'x' (24) gives 0x61 0x86 0x18; with the terminator in its
// third column 0x61 0x88 0x18.
const std::string x_group_bytes = bytes({0x61, 0x86, 0x18});
// The NUL has the value (0x00 - 0x20) modulo 64 = 32. The four values are then 24, 24, 32 and 24.
// The second byte takes the low four bits of 24 and the high four of 32, 0x80 + 0x08 = 0x88, and
// the third takes the low two bits of 32, which are 0, and 24. Only the middle byte differs from
// an ordinary group. Column 79 is the third of the group in columns 77 to 80, so exactly 19 whole
// groups, or 57 bytes, come before it.
const std::string x_group_with_nul = bytes({0x61, 0x88, 0x18});
// A long first line without a checksum whose tail could linger in the buffer.
const std::string long_abc_line = "#86)C " + repeat('y', 194) + "\n";

// Cases about uuencode lines longer than usual data lines. Two lengths matter. Column 79 is read
// as the terminator whatever the input has there, and a line longer than 255 characters goes on as
// a further line with its own number. Text after a checksum is ignored, so the cases up to 255
// characters still decode to "abc" alone.
const std::vector<ScanCase>& long_lines() {
    // The lengths are counted without the line feed: "#86)CF" has 6 characters, so 73, 74, 249 and
    // 250 more give 79, 80, 255 and 256. The '_' stands for 0x5F - 0x20 = 63 bytes and the
    // backslash for 60, and with the three bytes of the long first line the sizes are 66 and 63.
    // The first line ends in 194 times 'y' on purpose. If a later short line were filled up from
    // what an earlier one left behind, the zero bytes expected here would come out different. In
    // that line a space stands where the checksum would be, so no later line is required to have
    // one.
    static const std::vector<ScanCase> cases{
        ScanCase{"uu_data_line_of_79",
                 SectionKind::uuencode,
                 section("t.bin", "#86)CF" + repeat('x', 73) + "\n", trailer3),
                 "",
                 0,
                 {{"t.bin", "abc", SectionEnd::verified}}},
        ScanCase{"uu_data_line_of_80",
                 SectionKind::uuencode,
                 section("t.bin", "#86)CF" + repeat('x', 74) + "\n", trailer3),
                 "",
                 0,
                 {{"t.bin", "abc", SectionEnd::verified}}},
        // Its line feed alone is the next line, blank: other text before "``".
        ScanCase{"uu_data_line_of_255",
                 SectionKind::uuencode,
                 section("t.bin", "#86)CF" + repeat('x', 249) + "\n", trailer3),
                 "",
                 0,
                 {{.name = "t.bin",
                   .bytes = "abc",
                   .end = SectionEnd::verified,
                   .other_text = {{2, 2}}}}},
        ScanCase{"uu_data_line_of_255_then_end",
                 SectionKind::uuencode,
                 section("t.bin", "#86)CF" + repeat('x', 249) + "\n", "end\nsize 3\n"),
                 "",
                 0,
                 {{"t.bin", "abc", SectionEnd::verified}}},
        // The rest "x" would be a line of 24 bytes: 'x' is no character of
        // the alphabet, so it is other text.
        ScanCase{"uu_data_line_of_256",
                 SectionKind::uuencode,
                 section("t.bin", "#86)CF" + repeat('x', 250) + "\n", "``\nend\nsize 27\n"),
                 wrong_size("27", "3"),
                 20,
                 {{.name = "t.bin",
                   .bytes = "abc",
                   .end = SectionEnd::wrong_size,
                   .other_text = {{2, 2}}}}},
        // After the other text, a line that fails its checksum does not take
        // the data up again.
        ScanCase{"uu_pieces_count_as_lines",
                 SectionKind::uuencode,
                 section("t.bin", "#86)CF" + repeat('x', 250) + "\n#86)CG\n", "``\nend\nsize 30\n"),
                 wrong_size("30", "3"),
                 20,
                 {{.name = "t.bin",
                   .bytes = "abc",
                   .end = SectionEnd::wrong_size,
                   .other_text = {{2, 3}}}}},
        // Length 63 alone: 19 zero groups, the terminator group 0x00 0x08 0x00,
        // a group of spaces.
        ScanCase{"uu_length_63_after_long_line",
                 SectionKind::uuencode,
                 section("t.bin", long_abc_line + "_\n", "``\nend\nsize 66\n"),
                 "",
                 0,
                 {{"t.bin", "abc" + std::string(57, '\0') + bytes({0, 8, 0, 0, 0, 0}),
                   SectionEnd::verified}}},
        ScanCase{
            "uu_length_60_after_long_line",
            SectionKind::uuencode,
            section("t.bin", long_abc_line + "\\\n", "``\nend\nsize 63\n"),
            "",
            0,
            {{"t.bin", "abc" + std::string(57, '\0') + bytes({0, 8, 0}), SectionEnd::verified}}},
        // Columns 1 to 84 all 'x', checksum 43501 % 64 = 45 ('M') in column 85.
        ScanCase{
            "uu_length_63_own_bytes",
            SectionKind::uuencode,
            section("t.bin", long_abc_line + "_" + repeat('x', 84) + "M\n", "``\nend\nsize 66\n"),
            "",
            0,
            {{"t.bin", "abc" + repeat(x_group_bytes, 19) + x_group_with_nul + x_group_bytes,
              SectionEnd::verified}}},
        // Four characters short of its length, with 'x' outside the
        // alphabet: other text.
        ScanCase{
            "uu_length_63_line_feed_and_nul",
            SectionKind::uuencode,
            section("t.bin", long_abc_line + "_" + repeat('x', 80) + "\n", "``\nend\nsize 66\n"),
            wrong_size("66", "3"),
            20,
            {{.name = "t.bin",
              .bytes = "abc",
              .end = SectionEnd::wrong_size,
              .other_text = {{2, 2}}}}}};
    return cases;
}

// Base64 sections.
const std::vector<ScanCase>& data() {
    // Undamaged base64 data in every layout that should be accepted. "QUJD" has the values 16, 20,
    // 9 and 3, which join to 65, 66 and 67, "ABC", and "eHl6" gives "xyz" the same way. Line
    // breaks carry no meaning: a group may be spread over several lines, and even its two padding
    // characters may be apart. Blanks are allowed at the end of a line, with at most one carriage
    // return among them. In "QR==" the 17 of 'R' has a low bit set that belongs to no byte, and
    // the result is still a single "A". None of these cases has a size line, so all end with
    // no_size_line.
    static const std::vector<ScanCase> cases{
        ScanCase{"base64_one_group",
                 SectionKind::base64,
                 base64_abc_section,
                 "",
                 0,
                 {{"t.bin", "ABC", SectionEnd::no_size_line}}},
        ScanCase{"base64_empty_section",
                 SectionKind::base64,
                 base64_section("t.bin", ""),
                 "",
                 0,
                 {{"t.bin", "", SectionEnd::no_size_line}}},
        ScanCase{"base64_one_byte",
                 SectionKind::base64,
                 base64_section("t.bin", "QQ==\n"),
                 "",
                 0,
                 {{"t.bin", "A", SectionEnd::no_size_line}}},
        ScanCase{"base64_two_bytes",
                 SectionKind::base64,
                 base64_section("t.bin", "QUI=\n"),
                 "",
                 0,
                 {{"t.bin", "AB", SectionEnd::no_size_line}}},
        // The bits of the last data character beyond the bytes are ignored.
        ScanCase{"base64_spare_bits_in_one_byte",
                 SectionKind::base64,
                 base64_section("t.bin", "QR==\n"),
                 "",
                 0,
                 {{"t.bin", "A", SectionEnd::no_size_line}}},
        ScanCase{"base64_spare_bits_in_two_bytes",
                 SectionKind::base64,
                 base64_section("t.bin", "QUJ=\n"),
                 "",
                 0,
                 {{"t.bin", "AB", SectionEnd::no_size_line}}},
        ScanCase{"base64_every_value",
                 SectionKind::base64,
                 base64_section(
                     "t.bin", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/\n"),
                 "",
                 0,
                 {{"t.bin",
                   "\x00\x10\x83\x10\x51\x87\x20\x92\x8b\x30\xd3\x8f\x41\x14\x93\x51\x55"
                   "\x97\x61\x96\x9b\x71\xd7\x9f\x82\x18\xa3\x92\x59\xa7\xa2\x9a\xab\xb2"
                   "\xdb\xaf\xc3\x1c\xb3\xd3\x5d\xb7\xe3\x9e\xbb\xf3\xdf\xbf"s,
                   SectionEnd::no_size_line}}},
        // Groups straddle lines.
        ScanCase{"base64_one_char_lines",
                 SectionKind::base64,
                 base64_section("t.bin", "Q\nU\nJ\nD\n"),
                 "",
                 0,
                 {{"t.bin", "ABC", SectionEnd::no_size_line}}},
        ScanCase{"base64_lines_of_5_and_3",
                 SectionKind::base64,
                 base64_section("t.bin", "QUJDe\nHl6\n"),
                 "",
                 0,
                 {{"t.bin", "ABCxyz", SectionEnd::no_size_line}}},
        ScanCase{"base64_padding_on_its_own_line",
                 SectionKind::base64,
                 base64_section("t.bin", "QQ\n==\n"),
                 "",
                 0,
                 {{"t.bin", "A", SectionEnd::no_size_line}}},
        ScanCase{"base64_last_pad_on_its_own_line",
                 SectionKind::base64,
                 base64_section("t.bin", "QQ=\n=\n"),
                 "",
                 0,
                 {{"t.bin", "A", SectionEnd::no_size_line}}},
        ScanCase{"base64_empty_lines_among_data",
                 SectionKind::base64,
                 base64_section("t.bin", "\nQUJD\n\n\neHl6\n\n"),
                 "",
                 0,
                 {{"t.bin", "ABCxyz", SectionEnd::no_size_line}}},
        ScanCase{"base64_blank_lines_after_padding",
                 SectionKind::base64,
                 base64_section("t.bin", "QQ==\n\n \t\n"),
                 "",
                 0,
                 {{"t.bin", "A", SectionEnd::no_size_line}}},
        ScanCase{"base64_crlf_throughout",
                 SectionKind::base64,
                 "begin-base64 644 t.bin\r\nQUJD\r\neHl6\r\n====\r\n",
                 "",
                 0,
                 {{"t.bin", "ABCxyz", SectionEnd::no_size_line}}},
        ScanCase{"base64_trailing_blanks",
                 SectionKind::base64,
                 base64_section("t.bin", "QUJD \t \neHl6\t\n"),
                 "",
                 0,
                 {{"t.bin", "ABCxyz", SectionEnd::no_size_line}}},
        ScanCase{"base64_cr_among_trailing_blanks",
                 SectionKind::base64,
                 base64_section("t.bin", "QUJD \r\t\neHl6\t\r \n"),
                 "",
                 0,
                 {{"t.bin", "ABCxyz", SectionEnd::no_size_line}}},
        ScanCase{"base64_last_line_without_line_feed_then_terminator",
                 SectionKind::base64,
                 "begin-base64 644 t.bin\nQUJD\n====",
                 "",
                 0,
                 {{"t.bin", "ABC", SectionEnd::no_size_line}}}};
    return cases;
}

// Cases about the line "====" that closes base64 data and about the size line that may follow it.
// Nothing but blanks and at most one carriage return may stand after the four characters. Any
// other line is read as data, and there an '=' at the start of a group is an invalid character.
// The case names start with the kind, as in the other tables.
const std::vector<ScanCase>& terminator() {
    // The size line counts only directly after the terminator. With an empty line or an "end" in
    // between it is plain text, and the section ends with no_size_line even when the number is
    // wrong. The long runs of blanks make a line that does not fit into one piece: 4 + 65'533 is
    // 65'537 characters. Whether it is a terminator is known only at its end, and both answers are
    // covered. If it is one, a pending "UJD" is dropped and reported as a partial group. If it is
    // not, its first '=' completes "UJD=" to the bytes 0x50 and 0x90, and the next '=' is the
    // error.
    static const std::vector<ScanCase> cases{
        ScanCase{"base64_with_blanks",
                 SectionKind::base64,
                 base64_section("t.bin", "QUJD\n", "==== \t \n"),
                 "",
                 0,
                 {{"t.bin", "ABC", SectionEnd::no_size_line}}},
        ScanCase{"base64_with_cr",
                 SectionKind::base64,
                 base64_section("t.bin", "QUJD\n", "====\r\n"),
                 "",
                 0,
                 {{"t.bin", "ABC", SectionEnd::no_size_line}}},
        ScanCase{"base64_with_cr_among_blanks",
                 SectionKind::base64,
                 base64_section("t.bin", "QUJD\n", "==== \r\t\n"),
                 "",
                 0,
                 {{"t.bin", "ABC", SectionEnd::no_size_line}}},
        // No end line is needed; what follows is text around the sections.
        ScanCase{"base64_text_after_it",
                 SectionKind::base64,
                 base64_section("t.bin", "QUJD\n", "====\nend\nsize 99\n"),
                 "",
                 0,
                 {{"t.bin", "ABC", SectionEnd::no_size_line}}},
        ScanCase{"base64_size_line",
                 SectionKind::base64,
                 base64_section("t.bin", "QUJD\n", "====\nsize 3\n"),
                 "",
                 0,
                 {{"t.bin", "ABC", SectionEnd::verified}}},
        ScanCase{"base64_size_line_crlf",
                 SectionKind::base64,
                 base64_section("t.bin", "QUJD\r\n", "====\r\nsize 3\r\n"),
                 "",
                 0,
                 {{"t.bin", "ABC", SectionEnd::verified}}},
        ScanCase{"base64_size_line_of_empty_section",
                 SectionKind::base64,
                 base64_section("t.bin", "", "====\nsize 0\n"),
                 "",
                 0,
                 {{"t.bin", "", SectionEnd::verified}}},
        ScanCase{"base64_wrong_size",
                 SectionKind::base64,
                 base64_section("t.bin", "QUJD\n", "====\nsize 4\n"),
                 wrong_size("4", "3"),
                 20,
                 {{"t.bin", "ABC", SectionEnd::wrong_size}}},
        ScanCase{"base64_wrong_size_zero",
                 SectionKind::base64,
                 base64_section("t.bin", "QUJD\n", "====\nsize 0\n"),
                 wrong_size("0", "3"),
                 20,
                 {{"t.bin", "ABC", SectionEnd::wrong_size}}},
        ScanCase{"base64_wrong_size_beyond_32_bits",
                 SectionKind::base64,
                 base64_section("t.bin", "QUJD\n", "====\nsize 4294967299\n"),
                 wrong_size("4294967299", "3"),
                 20,
                 {{"t.bin", "ABC", SectionEnd::wrong_size}}},
        // Only the line right after the terminator is a size line.
        ScanCase{"base64_size_line_not_right_after",
                 SectionKind::base64,
                 base64_section("t.bin", "QUJD\n", "====\n\nsize 4\n"),
                 "",
                 0,
                 {{"t.bin", "ABC", SectionEnd::no_size_line}}},
        ScanCase{"base64_size_line_without_number",
                 SectionKind::base64,
                 base64_section("t.bin", "QUJD\n", "====\nsize x\n"),
                 "",
                 0,
                 {{"t.bin", "ABC", SectionEnd::no_size_line}}},
        // A line that is not the terminator is data, where '=' cannot start a group.
        ScanCase{"base64_five_equals",
                 SectionKind::base64,
                 base64_section("t.bin", "QUJD\n", "=====\n"),
                 invalid("t.bin", 2),
                 20,
                 {{"t.bin", "ABC", SectionEnd::bad_character}}},
        ScanCase{"base64_three_equals",
                 SectionKind::base64,
                 base64_section("t.bin", "QUJD\n", "===\n"),
                 invalid("t.bin", 2),
                 20,
                 {{"t.bin", "ABC", SectionEnd::bad_character}}},
        ScanCase{"base64_indented",
                 SectionKind::base64,
                 base64_section("t.bin", "QUJD\n", " ====\n"),
                 invalid("t.bin", 2),
                 20,
                 {{"t.bin", "ABC", SectionEnd::bad_character}}},
        ScanCase{"base64_with_text",
                 SectionKind::base64,
                 base64_section("t.bin", "QUJD\n", "==== end\n"),
                 invalid("t.bin", 2),
                 20,
                 {{"t.bin", "ABC", SectionEnd::bad_character}}},
        ScanCase{"base64_with_two_crs",
                 SectionKind::base64,
                 base64_section("t.bin", "QUJD\n", "====\r\r\n"),
                 invalid("t.bin", 2),
                 20,
                 {{"t.bin", "ABC", SectionEnd::bad_character}}},
        // A classic end line is no terminator: its letters are data.
        ScanCase{"base64_end_line_instead",
                 SectionKind::base64,
                 base64_section("t.bin", "QUJD\n", "end\n"),
                 ended,
                 20,
                 {{"t.bin", "ABC", SectionEnd::input_ended}}},
        ScanCase{"base64_end_line_and_grave_instead",
                 SectionKind::base64,
                 base64_section("t.bin", "QUJD\n", "`\nend\n"),
                 invalid("t.bin", 2),
                 20,
                 {{"t.bin", "ABC", SectionEnd::bad_character}}},
        // The terminator is judged over its whole line, however long: blanks
        // longer than a read part, to the input's end without a line feed.
        ScanCase{"base64_blanks_longer_than_a_part",
                 SectionKind::base64,
                 base64_section("t.bin", "QUJD\n", "====" + repeat(' ', 65'533)),
                 "",
                 0,
                 {{"t.bin", "ABC", SectionEnd::no_size_line}}},
        ScanCase{"base64_long_blanks_then_size_line",
                 SectionKind::base64,
                 base64_section("t.bin", "QUJD\n", "====" + repeat(' ', 300'000) + "\nsize 4\n"),
                 wrong_size("4", "3"),
                 20,
                 {{"t.bin", "ABC", SectionEnd::wrong_size}}},
        ScanCase{"base64_long_blanks_then_a_character",
                 SectionKind::base64,
                 base64_section("t.bin", "QUJD\n", "====" + repeat(' ', 65'533) + "x\n"),
                 invalid("t.bin", 2),
                 20,
                 {{"t.bin", "ABC", SectionEnd::bad_character}}},
        // With a group pending, "====" pads it before the error.
        ScanCase{"base64_pending_group_then_long_blanks_and_a_character",
                 SectionKind::base64,
                 base64_section("t.bin", "QUJD\nQQ\n", "====" + repeat(' ', 100) + "x\n"),
                 invalid("t.bin", 3),
                 20,
                 {{"t.bin", "ABCA", SectionEnd::bad_character}}},
        ScanCase{"base64_pending_group_then_long_blanks_and_two_crs",
                 SectionKind::base64,
                 base64_section("t.bin", "QUJD\nUJD\n", "====" + repeat(' ', 100) + "\r\r\n"),
                 invalid("t.bin", 3),
                 20,
                 {{"t.bin", "ABC" + bytes({0x50, 0x90}), SectionEnd::bad_character}}},
        ScanCase{"base64_pending_group_then_long_blanks",
                 SectionKind::base64,
                 base64_section("t.bin", "QUJD\nUJD\n", "====" + repeat(' ', 100) + "\r\n"),
                 partial("t.bin"),
                 20,
                 {{"t.bin", "ABC", SectionEnd::partial_group}}}};
    return cases;
}

// Damage: the message, status 20, and every whole group before the damage
// in the file.
const std::vector<ScanCase>& damage() {
    static const std::vector<ScanCase> cases{
        ScanCase{"base64_invalid_on_line_2",
                 SectionKind::base64,
                 base64_section("t.bin", "QUJD\nQU*D\n"),
                 invalid("t.bin", 2),
                 20,
                 {{"t.bin", "ABC", SectionEnd::bad_character}}},
        ScanCase{"base64_invalid_on_line_3",
                 SectionKind::base64,
                 base64_section("t.bin", "QUJD\neHl6\n*\n"),
                 invalid("t.bin", 3),
                 20,
                 {{"t.bin", "ABCxyz", SectionEnd::bad_character}}},
        ScanCase{"base64_invalid_first_character",
                 SectionKind::base64,
                 base64_section("t.bin", "*UJD\n"),
                 invalid("t.bin", 1),
                 20,
                 {{"t.bin", "", SectionEnd::bad_character}}},
        ScanCase{"base64_invalid_after_a_group_on_the_line",
                 SectionKind::base64,
                 base64_section("t.bin", "QUJDQU*D\n"),
                 invalid("t.bin", 1),
                 20,
                 {{"t.bin", "ABC", SectionEnd::bad_character}}},
        ScanCase{"base64_invalid_after_two_groups_on_line_2",
                 SectionKind::base64,
                 base64_section("t.bin", "QUJD\nQUJDeHl6Q*\n"),
                 invalid("t.bin", 2),
                 20,
                 {{"t.bin", "ABCABCxyz", SectionEnd::bad_character}}},
        ScanCase{"base64_space_inside_a_group",
                 SectionKind::base64,
                 base64_section("t.bin", "QU JD\n"),
                 invalid("t.bin", 1),
                 20,
                 {{"t.bin", "", SectionEnd::bad_character}}},
        ScanCase{"base64_space_between_groups",
                 SectionKind::base64,
                 base64_section("t.bin", "QUJD eHl6\n"),
                 invalid("t.bin", 1),
                 20,
                 {{"t.bin", "ABC", SectionEnd::bad_character}}},
        ScanCase{"base64_tab_between_groups",
                 SectionKind::base64,
                 base64_section("t.bin", "QUJD\teHl6\n"),
                 invalid("t.bin", 1),
                 20,
                 {{"t.bin", "ABC", SectionEnd::bad_character}}},
        ScanCase{"base64_leading_space",
                 SectionKind::base64,
                 base64_section("t.bin", "QUJD\n eHl6\n"),
                 invalid("t.bin", 2),
                 20,
                 {{"t.bin", "ABC", SectionEnd::bad_character}}},
        ScanCase{"base64_cr_inside",
                 SectionKind::base64,
                 base64_section("t.bin", "QU\rJD\n"),
                 invalid("t.bin", 1),
                 20,
                 {{"t.bin", "", SectionEnd::bad_character}}},
        ScanCase{"base64_two_crs_at_the_end",
                 SectionKind::base64,
                 base64_section("t.bin", "QUJD\r\r\n"),
                 invalid("t.bin", 1),
                 20,
                 {{"t.bin", "ABC", SectionEnd::bad_character}}},
        ScanCase{"base64_two_crs_among_blanks",
                 SectionKind::base64,
                 base64_section("t.bin", "QUJD\r \r\n"),
                 invalid("t.bin", 1),
                 20,
                 {{"t.bin", "ABC", SectionEnd::bad_character}}},
        ScanCase{"base64_url_safe_minus",
                 SectionKind::base64,
                 base64_section("t.bin", "-UJD\n"),
                 invalid("t.bin", 1),
                 20,
                 {{"t.bin", "", SectionEnd::bad_character}}},
        ScanCase{"base64_url_safe_underscore",
                 SectionKind::base64,
                 base64_section("t.bin", "QUJD\n_UJD\n"),
                 invalid("t.bin", 2),
                 20,
                 {{"t.bin", "ABC", SectionEnd::bad_character}}},
        ScanCase{"base64_uuencode_line",
                 SectionKind::base64,
                 base64_section("t.bin", "#86)CF\n"),
                 invalid("t.bin", 1),
                 20,
                 {{"t.bin", "", SectionEnd::bad_character}}},
        ScanCase{"base64_high_byte",
                 SectionKind::base64,
                 base64_section("t.bin", "QUJD\nQ\xC3\xA9\n"),
                 invalid("t.bin", 2),
                 20,
                 {{"t.bin", "ABC", SectionEnd::bad_character}}},
        ScanCase{"base64_nul",
                 SectionKind::base64,
                 base64_section("t.bin", "QUJD\nQU\0D\n"s),
                 invalid("t.bin", 2),
                 20,
                 {{"t.bin", "ABC", SectionEnd::bad_character}}},
        ScanCase{"base64_equals_first_in_group",
                 SectionKind::base64,
                 base64_section("t.bin", "QUJD=UJD\n"),
                 invalid("t.bin", 1),
                 20,
                 {{"t.bin", "ABC", SectionEnd::bad_character}}},
        ScanCase{"base64_equals_second_in_group",
                 SectionKind::base64,
                 base64_section("t.bin", "Q=JD\n"),
                 invalid("t.bin", 1),
                 20,
                 {{"t.bin", "", SectionEnd::bad_character}}},
        ScanCase{"base64_three_pads",
                 SectionKind::base64,
                 base64_section("t.bin", "Q===\n"),
                 invalid("t.bin", 1),
                 20,
                 {{"t.bin", "", SectionEnd::bad_character}}},
        ScanCase{"base64_pad_after_the_ending_group",
                 SectionKind::base64,
                 base64_section("t.bin", "QQ==\n=\n"),
                 invalid("t.bin", 2),
                 20,
                 {{"t.bin", "A", SectionEnd::bad_character}}},
        ScanCase{"base64_data_after_pad_in_the_group",
                 SectionKind::base64,
                 base64_section("t.bin", "QU=D\n"),
                 padding("t.bin", 1),
                 20,
                 {{"t.bin", "", SectionEnd::padding_before_end}}},
        ScanCase{"base64_data_after_padding_on_the_line",
                 SectionKind::base64,
                 base64_section("t.bin", "QQ==QUJD\n"),
                 padding("t.bin", 1),
                 20,
                 {{"t.bin", "A", SectionEnd::padding_before_end}}},
        ScanCase{"base64_data_after_padding_on_a_later_line",
                 SectionKind::base64,
                 base64_section("t.bin", "QQ==\nQUJD\n"),
                 padding("t.bin", 2),
                 20,
                 {{"t.bin", "A", SectionEnd::padding_before_end}}},
        ScanCase{"base64_data_after_padding_past_empty_lines",
                 SectionKind::base64,
                 base64_section("t.bin", "QUI=\n\n\nQ\n"),
                 padding("t.bin", 4),
                 20,
                 {{"t.bin", "AB", SectionEnd::padding_before_end}}},
        ScanCase{"base64_data_after_padding_crlf",
                 SectionKind::base64,
                 "begin-base64 644 t.bin\r\nQUJD\r\nQUI=\r\neHl6\r\n====\r\n",
                 padding("t.bin", 3),
                 20,
                 {{"t.bin", "ABCAB", SectionEnd::padding_before_end}}},
        ScanCase{"base64_one_char_left",
                 SectionKind::base64,
                 base64_section("t.bin", "QUJDe\n"),
                 partial("t.bin"),
                 20,
                 {{"t.bin", "ABC", SectionEnd::partial_group}}},
        ScanCase{"base64_two_chars_left",
                 SectionKind::base64,
                 base64_section("t.bin", "QUJD\neH\n"),
                 partial("t.bin"),
                 20,
                 {{"t.bin", "ABC", SectionEnd::partial_group}}},
        ScanCase{"base64_three_chars_left",
                 SectionKind::base64,
                 base64_section("t.bin", "QUJDeHl\n"),
                 partial("t.bin"),
                 20,
                 {{"t.bin", "ABC", SectionEnd::partial_group}}},
        ScanCase{"base64_one_pad_short",
                 SectionKind::base64,
                 base64_section("t.bin", "QUJD\nQQ=\n"),
                 partial("t.bin"),
                 20,
                 {{"t.bin", "ABC", SectionEnd::partial_group}}},
        ScanCase{"base64_no_terminator",
                 SectionKind::base64,
                 "begin-base64 644 t.bin\nQUJD\n",
                 ended,
                 20,
                 {{"t.bin", "ABC", SectionEnd::input_ended}}},
        // A begin line at the input's end starts no section.
        ScanCase{"base64_nothing_after_begin",
                 SectionKind::base64,
                 "begin-base64 644 t.bin\n",
                 no_begin,
                 20,
                 {}},
        ScanCase{"base64_ends_inside_a_group",
                 SectionKind::base64,
                 "begin-base64 644 t.bin\nQUJDeH",
                 ended,
                 20,
                 {{"t.bin", "ABC", SectionEnd::input_ended}}},
        ScanCase{"base64_ends_after_padding",
                 SectionKind::base64,
                 "begin-base64 644 t.bin\nQQ==\n",
                 ended,
                 20,
                 {{"t.bin", "A", SectionEnd::input_ended}}},
        ScanCase{"base64_ends_in_the_terminator",
                 SectionKind::base64,
                 "begin-base64 644 t.bin\nQUJD\n==",
                 invalid("t.bin", 2),
                 20,
                 {{"t.bin", "ABC", SectionEnd::bad_character}}},
        // An error ends the section; later sections are decoded.
        ScanCase{
            "base64_error_then_the_next_section",
            SectionKind::base64,
            base64_section("a.bin", "QU*D\n") + base64_section("b.bin", "QUJD\n"),
            invalid("a.bin", 1),
            20,
            {{"a.bin", "", SectionEnd::bad_character}, {"b.bin", "ABC", SectionEnd::no_size_line}}},
        ScanCase{"base64_line_numbers_start_again",
                 SectionKind::base64,
                 base64_section("a.bin", "QUJD\nQUJD\n") + base64_section("b.bin", "QUJD\n*\n"),
                 invalid("b.bin", 2),
                 20,
                 {{"a.bin", "ABCABC", SectionEnd::no_size_line},
                  {"b.bin", "ABC", SectionEnd::bad_character}}},
        ScanCase{"base64_error_after_a_section_of_the_other_kind",
                 SectionKind::base64,
                 "begin 644 a.bin\n#86)CF\n``\nend\nsize 3\n" + base64_section("b.bin", "QUJDQ\n"),
                 partial("b.bin"),
                 20,
                 {{.name = "a.bin",
                   .bytes = "abc",
                   .end = SectionEnd::verified,
                   .kind = SectionKind::uuencode},
                  {"b.bin", "ABC", SectionEnd::partial_group}}}};
    // The table is a static local, so the reference stays valid after the return and each call
    // gives the same cases.
    return cases;
}

// The begin line: found only at the start of a line, in lower case, with
// one space after the word; its mode and name read as a begin line's.
namespace {

// The base64 half of the begin line cases, returned by value for begin_lines to take over. It
// differs from the uuencode half in one expectation: with "> " in front, a base64 begin line
// starts no section, while a uuencode one does. It also holds the cases about how a name becomes
// an output path.
std::vector<ScanCase> base64_begin_lines() {
    // Name and file are given separately where they differ. Directories are dropped, so "../x",
    // "/etc/x" and "sub/dir/x" are all written to "x" while the report keeps the full name. When
    // nothing usable remains, as for ".", "sub/.." or "x/", the file is nullopt, and the message
    // shows only the last part of the name. Control characters in a name prevent writing as well,
    // and the message has '?' for them. The names of 4097 and 4096 bytes expect the same message
    // with 4096 characters: the longer one is cut for the report, and neither can be opened as a
    // file. At 255 bytes the file is written.
    return {
        ScanCase{"base64_upper_case",
                 SectionKind::base64,
                 "BEGIN-BASE64 644 t.bin\nQUJD\n====\n",
                 no_begin,
                 20,
                 {}},
        ScanCase{"base64_mixed_case",
                 SectionKind::base64,
                 "Begin-base64 644 t.bin\nQUJD\n====\n",
                 no_begin,
                 20,
                 {}},
        ScanCase{
            "base64_indented", SectionKind::base64, " " + base64_abc_section, no_begin, 20, {}},
        ScanCase{"base64_quoted", SectionKind::base64, "> " + base64_abc_section, no_begin, 20, {}},
        ScanCase{"base64_inside_a_line",
                 SectionKind::base64,
                 "see: " + base64_abc_section,
                 no_begin,
                 20,
                 {}},
        ScanCase{"base64_tab_after_the_word",
                 SectionKind::base64,
                 "begin-base64\t644 t.bin\nQUJD\n====\n",
                 no_begin,
                 20,
                 {}},
        ScanCase{"base64_no_space_after_the_word",
                 SectionKind::base64,
                 "begin-base64644 t.bin\nQUJD\n====\n",
                 no_begin,
                 20,
                 {}},
        ScanCase{"base64_other_word",
                 SectionKind::base64,
                 "begin-base32 644 t.bin\nQUJD\n====\n",
                 no_begin,
                 20,
                 {}},
        ScanCase{"base64_word_alone",
                 SectionKind::base64,
                 "begin-base64\nQUJD\n====\n",
                 no_begin,
                 20,
                 {}},
        ScanCase{"base64_after_text",
                 SectionKind::base64,
                 "Subject: x\n\n" + base64_abc_section + "bye\n",
                 "",
                 0,
                 {{"t.bin", "ABC", SectionEnd::no_size_line}}},
        ScanCase{"base64_after_crlf_text",
                 SectionKind::base64,
                 "hello\r\n\r\n" + base64_abc_section,
                 "",
                 0,
                 {{"t.bin", "ABC", SectionEnd::no_size_line}}},
        ScanCase{
            "base64_no_name",
            SectionKind::base64,
            "begin-base64 644\nQUJD\n====\n",
            cant_open(""),
            20,
            {{.name = "", .bytes = "ABC", .end = SectionEnd::no_size_line, .file = std::nullopt}}},
        // A line without the octal mode and white space after it is other text.
        ScanCase{"base64_no_mode",
                 SectionKind::base64,
                 "begin-base64 t.bin\nQUJD\n====\n",
                 no_begin,
                 20,
                 {}},
        ScanCase{"base64_no_fields",
                 SectionKind::base64,
                 "begin-base64 \nQUJD\n====\n",
                 no_begin,
                 20,
                 {}},
        ScanCase{"base64_mode_not_octal",
                 SectionKind::base64,
                 "begin-base64 8 t.bin\nQUJD\n====\n",
                 no_begin,
                 20,
                 {}},
        ScanCase{"base64_mode_with_minus",
                 SectionKind::base64,
                 "begin-base64 -644 t.bin\nQUJD\n====\n",
                 no_begin,
                 20,
                 {}},
        ScanCase{"base64_name_glued_to_mode",
                 SectionKind::base64,
                 "begin-base64 644t.bin\nQUJD\n====\n",
                 no_begin,
                 20,
                 {}},
        ScanCase{"base64_extra_white_space",
                 SectionKind::base64,
                 "begin-base64   0644 \t t.bin  more \t\r\nQUJD\n====\n",
                 "",
                 0,
                 {{"t.bin  more", "ABC", SectionEnd::no_size_line}}},
        ScanCase{"base64_tab_before_name",
                 SectionKind::base64,
                 "begin-base64 644\tt.bin\nQUJD\n====\n",
                 "",
                 0,
                 {{"t.bin", "ABC", SectionEnd::no_size_line}}},
        ScanCase{"base64_name_with_spaces",
                 SectionKind::base64,
                 "begin-base64 644 my file.txt\nQUJD\n====\n",
                 "",
                 0,
                 {{"my file.txt", "ABC", SectionEnd::no_size_line}}},
        ScanCase{"base64_parent",
                 SectionKind::base64,
                 "begin-base64 644 ../x\nQUJD\n====\n",
                 "",
                 0,
                 {{.name = "../x", .bytes = "ABC", .end = SectionEnd::no_size_line, .file = "x"}}},
        ScanCase{
            "base64_absolute",
            SectionKind::base64,
            "begin-base64 644 /etc/x\nQUJD\n====\n",
            "",
            0,
            {{.name = "/etc/x", .bytes = "ABC", .end = SectionEnd::no_size_line, .file = "x"}}},
        ScanCase{
            "base64_into_subdir",
            SectionKind::base64,
            "begin-base64 644 sub/dir/x\nQUJD\n====\n",
            "",
            0,
            {{.name = "sub/dir/x", .bytes = "ABC", .end = SectionEnd::no_size_line, .file = "x"}}},
        ScanCase{
            "base64_dot",
            SectionKind::base64,
            "begin-base64 644 .\nQUJD\n====\n",
            cant_open("."),
            20,
            {{.name = ".", .bytes = "ABC", .end = SectionEnd::no_size_line, .file = std::nullopt}}},
        ScanCase{"base64_dotdot",
                 SectionKind::base64,
                 "begin-base64 644 ..\nQUJD\n====\n",
                 cant_open(".."),
                 20,
                 {{.name = "..",
                   .bytes = "ABC",
                   .end = SectionEnd::no_size_line,
                   .file = std::nullopt}}},
        ScanCase{"base64_dotdot_after_dir",
                 SectionKind::base64,
                 "begin-base64 644 sub/..\nQUJD\n====\n",
                 cant_open(".."),
                 20,
                 {{.name = "sub/..",
                   .bytes = "ABC",
                   .end = SectionEnd::no_size_line,
                   .file = std::nullopt}}},
        ScanCase{"base64_trailing_slash",
                 SectionKind::base64,
                 "begin-base64 644 x/\nQUJD\n====\n",
                 cant_open(""),
                 20,
                 {{.name = "x/",
                   .bytes = "ABC",
                   .end = SectionEnd::no_size_line,
                   .file = std::nullopt}}},
        ScanCase{"base64_control_character",
                 SectionKind::base64,
                 "begin-base64 644 a\x01z\nQUJD\n====\n",
                 cant_open("a?z"),
                 20,
                 {{.name = "a\001z",
                   .bytes = "ABC",
                   .end = SectionEnd::no_size_line,
                   .file = std::nullopt}}},
        ScanCase{"base64_escape_character",
                 SectionKind::base64,
                 "begin-base64 644 \x1b[31mred\nQUJD\n====\n",
                 cant_open("?[31mred"),
                 20,
                 {{.name = "\033[31mred",
                   .bytes = "ABC",
                   .end = SectionEnd::no_size_line,
                   .file = std::nullopt}}},
        ScanCase{"base64_name_of_4097_bytes",
                 SectionKind::base64,
                 "begin-base64 644 " + std::string(4097, 'n') + "\nQUJD\n====\n",
                 cant_open(std::string(4096, 'n')),
                 20,
                 {{.name = std::string(4097, 'n'),
                   .bytes = "ABC",
                   .end = SectionEnd::no_size_line,
                   .file = std::nullopt}}},
        ScanCase{"base64_name_of_4096_bytes",
                 SectionKind::base64,
                 "begin-base64 644 " + std::string(4096, 'n') + "\nQUJD\n====\n",
                 cant_open(std::string(4096, 'n')),
                 20,
                 {{.name = std::string(4096, 'n'),
                   .bytes = "ABC",
                   .end = SectionEnd::no_size_line,
                   .file = std::nullopt}}},
        ScanCase{"base64_name_of_255_bytes",
                 SectionKind::base64,
                 "begin-base64 644 " + std::string(255, 'n') + "\nQUJD\n====\n",
                 "",
                 0,
                 {{std::string(255, 'n'), "ABC", SectionEnd::no_size_line}}},
        ScanCase{"base64_same_name_twice",
                 SectionKind::base64,
                 base64_abc_section + base64_section("t.bin", "eHl6\n"),
                 "",
                 0,
                 {{"t.bin", "ABC", SectionEnd::no_size_line},
                  {.name = "t.bin",
                   .bytes = "xyz",
                   .end = SectionEnd::no_size_line,
                   .file = "t.bin.1"}}}};
}

} // namespace

// Joins the begin line cases of both kinds into one table, the uuencode ones first.
const std::vector<ScanCase>& begin_lines() {
    // The lambda is called on the spot, so the joining happens once, as part of the initialization
    // of the static, and the table can be const from then on.
    static const std::vector<ScanCase> cases = [] {
        std::vector<ScanCase> all = uu_begin_lines();
        // The vector that is returned lives until the loop ends, and nobody else holds it. The
        // cases can therefore be moved out of it, which saves copying inputs with names of
        // thousands of bytes.
        for (ScanCase& c : base64_begin_lines())
            all.push_back(std::move(c));
        return all;
    }();
    return cases;
}

// What is a section and how far it goes, in text as it comes: prose that
// starts like a begin line, a begin line inside the data, names in base64.
const std::vector<ScanCase>& rules() {
    // A line such as "begin 2 weeks from now." has the form of a begin line, since 2 is an octal
    // number with white space after it. The line after it decides: a blank line or another begin
    // line there means that no section started. A begin line inside data ends the open section
    // with no_end_line and starts its own, also across kinds, which is why such entries name a
    // kind. Encoded names are base64: "YS50eHQ=" is "a.txt" and "Yg==" is "b". If the decoding
    // fails or leaves only white space, the name is empty and the output cannot be opened. The 19
    // * 4 = 76 'A' characters are 19 groups, or 57 zero bytes.
    static const std::vector<ScanCase> cases{
        ScanCase{"prose_begin_word",
                 SectionKind::uuencode,
                 "begin the review at 10.\n\nbegin 644 a\n" + abc_line + "``\nend\n",
                 "",
                 0,
                 {{"a", "abc", SectionEnd::no_size_line}}},
        ScanCase{"prose_begin_digit_then_blank_line",
                 SectionKind::uuencode,
                 "begin 2 weeks from now.\n\nbegin 644 a\n" + abc_line + "``\nend\n",
                 "",
                 0,
                 {{"a", "abc", SectionEnd::no_size_line}}},
        ScanCase{"prose_begin_digit_then_begin_line",
                 SectionKind::uuencode,
                 "begin 2 weeks from now.\nbegin 644 a\n" + abc_line + "``\nend\n",
                 "",
                 0,
                 {{"a", "abc", SectionEnd::no_size_line}}},
        ScanCase{"no_mode", SectionKind::uuencode, "begin x\n``\nend\n", no_begin, 20, {}},
        ScanCase{"mode_glued_to_name",
                 SectionKind::uuencode,
                 "begin 644x\n" + abc_line + "``\nend\n",
                 no_begin,
                 20,
                 {}},
        ScanCase{"begin_line_at_the_end", SectionKind::uuencode, "begin 644 a\n", no_begin, 20, {}},
        ScanCase{
            "mode_without_name",
            SectionKind::uuencode,
            "begin 644\n" + abc_line + "``\nend\n",
            cant_open(""),
            20,
            {{.name = "", .bytes = "abc", .end = SectionEnd::no_size_line, .file = std::nullopt}}},
        ScanCase{"end_after_data",
                 SectionKind::uuencode,
                 "begin 644 a\n#86)C\nend \r\n",
                 "",
                 0,
                 {{"a", "abc", SectionEnd::no_size_line}}},
        ScanCase{"end_right_after_begin",
                 SectionKind::uuencode,
                 "begin 644 e\nend\nsize 0\n",
                 "",
                 0,
                 {{"e", "", SectionEnd::verified}}},
        ScanCase{"begin_line_ends_the_data",
                 SectionKind::uuencode,
                 "begin 644 a\n" + abc_line + "begin-base64 644 b\nQUJD\n====\n",
                 no_end,
                 20,
                 {{"a", "abc", SectionEnd::no_end_line},
                  {.name = "b",
                   .bytes = "ABC",
                   .end = SectionEnd::no_size_line,
                   .kind = SectionKind::base64}}},
        ScanCase{"begin_line_ends_base64_data",
                 SectionKind::base64,
                 "begin-base64 644 a\nQUJD\nbegin 644 b\n" + abc_line + "``\nend\n",
                 no_end,
                 20,
                 {{"a", "ABC", SectionEnd::no_end_line},
                  {.name = "b",
                   .bytes = "abc",
                   .end = SectionEnd::no_size_line,
                   .kind = SectionKind::uuencode}}},
        ScanCase{"line_in_place_of_the_end_line_goes_back",
                 SectionKind::uuencode,
                 "begin 644 a\n" + abc_line + "``\nbegin 644 b\n" + abc_line + "``\nend\n",
                 no_end,
                 20,
                 {{"a", "abc", SectionEnd::no_end_line}, {"b", "abc", SectionEnd::no_size_line}}},
        ScanCase{"base64_error_then_a_section",
                 SectionKind::base64,
                 "begin-base64 644 a\nQU*Dbegin 644 c\nbegin 644 b\n" + abc_line + "end\n",
                 invalid("a", 1),
                 20,
                 {{"a", "", SectionEnd::bad_character},
                  {.name = "b",
                   .bytes = "abc",
                   .end = SectionEnd::no_size_line,
                   .kind = SectionKind::uuencode}}},
        // CRs inside a line, which parts of some buffer sizes cut in two.
        ScanCase{"base64_crs_inside_a_long_line",
                 SectionKind::base64,
                 "begin-base64 644 a\n" + std::string(19 * 4, 'A') + std::string(10, '\r') +
                     "QUJD\n====\n",
                 invalid("a", 1),
                 20,
                 {{"a", std::string(57, '\0'), SectionEnd::bad_character}}},
        ScanCase{"size_prose",
                 SectionKind::uuencode,
                 "begin 644 a\n" + abc_line + "``\nend\nsize 12 font\n",
                 "",
                 0,
                 {{"a", "abc", SectionEnd::no_size_line}}},
        ScanCase{"begin_inside_a_long_line",
                 SectionKind::uuencode,
                 repeat('j', 79) + "begin 644 a\n" + abc_line + "end\n",
                 no_begin,
                 20,
                 {}},
        ScanCase{"encoded_names",
                 SectionKind::uuencode,
                 "begin-encoded 644 YS50eHQ=\n" + abc_line +
                     "end\nbegin-base64-encoded 600 Yg==\n====\n",
                 "",
                 0,
                 {{"a.txt", "abc", SectionEnd::no_size_line},
                  {.name = "b",
                   .bytes = "",
                   .end = SectionEnd::no_size_line,
                   .kind = SectionKind::base64,
                   .mode = 0600}}},
        ScanCase{
            "encoded_name_not_base64",
            SectionKind::uuencode,
            "begin-encoded 644 a.txt\n" + abc_line + "end\n",
            cant_open(""),
            20,
            {{.name = "", .bytes = "abc", .end = SectionEnd::no_size_line, .file = std::nullopt}}},
        // White space around a decoded name is dropped, as around a plain one:
        // "trail ", " lead" and "\t two words \r".
        ScanCase{"encoded_names_with_white_space_around",
                 SectionKind::uuencode,
                 "begin-encoded 644 dHJhaWwg\n" + abc_line + "end\n" +
                     "begin-base64-encoded 644 IGxlYWQ=\nQUJD\n====\n" +
                     "begin-encoded 644 CSB0d28gd29yZHMgDQ==\n" + abc_line + "end\n",
                 "",
                 0,
                 {{"trail", "abc", SectionEnd::no_size_line},
                  {.name = "lead",
                   .bytes = "ABC",
                   .end = SectionEnd::no_size_line,
                   .kind = SectionKind::base64},
                  {"two words", "abc", SectionEnd::no_size_line}}},
        // A decoded name of white space only is none.
        ScanCase{
            "encoded_name_of_spaces",
            SectionKind::uuencode,
            "begin-encoded 644 ICAg\n" + abc_line + "end\n",
            cant_open(""),
            20,
            {{.name = "", .bytes = "abc", .end = SectionEnd::no_size_line, .file = std::nullopt}}},
    };
    // Later calls return the same table, so a caller may keep the reference or iterators into it.
    return cases;
}

// Other text inside a uuencode section: lines that cannot be data lines
// are skipped, the parts of a post join across them, and the lines that
// news servers, mailers and quoting change still decode.
namespace {

// The '.' is 0x2E - 0x20 = 14 bytes. Each ">'AX" has the values 30, 7, 33 and 56, three times 'x'
// (120), so four groups give 12 bytes. The last group ">'@`" gives two more and a filler byte that
// the length leaves out. The checksum is 14 * 120 = 1680, and 1680 % 64 = 16, written '0'.
const std::string x14_line = ".>'AX>'AX>'AX>'AX>'@`0\n";
// The same lines without their checksums, and with a wrong one.
const std::string classic_x45_line = "M" + repeat(">'AX", 15) + "\n";
// 'M' is 45 bytes in 15 groups. Their sum is 45 * 120 = 5400, and 5400 % 64 = 24, which is written
// '8'. The '9' is 25 and so fails by one, while the data characters are undamaged.
const std::string x45_line_wrong_checksum = "M" + repeat(">'AX", 15) + "9\n";
// Mail and news transports put a second dot before a line that starts with one. Here the length
// character itself is a dot, so the first of the two has to be dropped and the second one read as
// the length 14. There is no checksum that could confirm this; the length alone has to fit.
const std::string classic_x14_line_doubled_dot = "..>'AX>'AX>'AX>'AX>'@`\n";
// The content of one full line. Two such lines make the size 90 in the cases below, and one with
// x14 makes 59.
const std::string x45 = std::string(45, 'x');
const std::string x14 = std::string(14, 'x');
// The line damaged in its fifth column ('>' became 'a'): its fourth byte 0x04.
const std::string x45_with_byte_3_0x04 = std::string(3, 'x') + "\x04" + std::string(41, 'x');
const std::string part_break = "-- \nBob\n\nSubject: x.bin (2/2)\n\n_=_ Part 002 of 002\n";

} // namespace

// Cases about uuencode data mixed with text that is not data. The report lists the skipped lines
// as runs, and bytes and size must come out as if those lines were not there. Skipping text is no
// error in itself: where the size or the end line confirms the result, the status is 0 and there
// are no messages.
const std::vector<ScanCase>& other_text() {
    // Whether data go on after other text depends on the lines on both sides. The line before the
    // break must be a full one, since a shorter line is the last of its data: after "abc" nothing
    // is joined, and the section ends with no_end_line. The line after the break must pass its
    // checksum, or it is counted as other text too. Without a break, a damaged line of the right
    // length keeps its bytes, so that all later bytes stay at their offsets. In
    // "two_dots_of_the_right_length" the second dot is data: the values 14 and 7 give 56, the
    // character '8', and the checksum 1616 % 64 = 16 agrees.
    static const std::vector<ScanCase> cases{
        // Prose after a section cut short: nothing of it is decoded.
        ScanCase{"cut_then_prose",
                 SectionKind::uuencode,
                 "begin 644 x.bin\n" + x45_line + x45_line +
                     "[message truncated by list server]\nRegards, Bob\n",
                 ended,
                 20,
                 {{.name = "x.bin",
                   .bytes = x45 + x45,
                   .end = SectionEnd::input_ended,
                   .other_text = {{3, 4}}}}},
        ScanCase{"wrapped_begin_line",
                 SectionKind::uuencode,
                 "begin 644 report 1997-\n1998.pdf\n" + x45_line + "``\nend\nsize 45\n",
                 "",
                 0,
                 {{.name = "report 1997-",
                   .bytes = x45,
                   .end = SectionEnd::verified,
                   .other_text = {{1, 1}}}}},
        ScanCase{"parts_joined",
                 SectionKind::uuencode,
                 "begin 644 x.bin\n" + x45_line + part_break + x45_line + "``\nend\nsize 90\n",
                 "",
                 0,
                 {{.name = "x.bin",
                   .bytes = x45 + x45,
                   .end = SectionEnd::verified,
                   .other_text = {{2, 7}}}}},
        ScanCase{"parts_joined_classic",
                 SectionKind::uuencode,
                 "begin 644 x.bin\n" + classic_x45_line + part_break + "#86)C\n`\nend\n",
                 "",
                 0,
                 {{.name = "x.bin",
                   .bytes = x45 + "abc",
                   .end = SectionEnd::no_size_line,
                   .other_text = {{2, 7}}}}},
        // No part ends with a shorter line: the data after the other text
        // are not joined, and the section has no end line.
        ScanCase{"no_join_after_a_short_line",
                 SectionKind::uuencode,
                 "begin 644 x.bin\n" + abc_line + part_break + x45_line + "``\nend\nsize 48\n",
                 no_end,
                 20,
                 {{.name = "x.bin",
                   .bytes = "abc",
                   .end = SectionEnd::no_end_line,
                   .other_text = {{2, 7}}}}},
        // After other text, a line that fails its checksum is other text too.
        ScanCase{"no_join_at_a_damaged_line",
                 SectionKind::uuencode,
                 "begin 644 x.bin\n" + x45_line + part_break + x45_line_wrong_checksum +
                     "``\nend\nsize 90\n",
                 wrong_size("90", "45"),
                 20,
                 {{.name = "x.bin",
                   .bytes = x45,
                   .end = SectionEnd::wrong_size,
                   .other_text = {{2, 8}}}}},
        // A signature and a banner: of the alphabet, far too short.
        ScanCase{"signature_and_banner",
                 SectionKind::uuencode,
                 "begin 644 x.bin\n" + x45_line + "-- \n_=_ \n" + x45_line + "``\nend\nsize 90\n",
                 "",
                 0,
                 {{.name = "x.bin",
                   .bytes = x45 + x45,
                   .end = SectionEnd::verified,
                   .other_text = {{2, 3}}}}},
        // A damaged line of the right length keeps its bytes' place.
        ScanCase{
            "damaged_line_keeps_its_place",
            SectionKind::uuencode,
            "begin 644 x.bin\nM>'AXa'AX" + repeat(">'AX", 13) + "8\n" + x45_line +
                "``\nend\nsize 90\n",
            mismatch("x.bin", 1),
            20,
            {{.name = "x.bin", .bytes = x45_with_byte_3_0x04 + x45, .end = SectionEnd::verified}}},
        ScanCase{"blank_line_inside_the_data",
                 SectionKind::uuencode,
                 "begin 644 x.bin\n" + x45_line + "\n" + x45_line + "\n``\nend\nsize 90\n",
                 "",
                 0,
                 {{.name = "x.bin",
                   .bytes = x45 + x45,
                   .end = SectionEnd::verified,
                   .other_text = {{2, 2}, {4, 4}}}}},
        ScanCase{"doubled_dot",
                 SectionKind::uuencode,
                 "begin 644 x.bin\n" + x45_line + "." + x14_line + "``\nend\nsize 59\n",
                 "",
                 0,
                 {{"x.bin", x45 + x14, SectionEnd::verified}}},
        ScanCase{"doubled_dot_classic",
                 SectionKind::uuencode,
                 "begin 644 x.bin\n" + classic_x14_line_doubled_dot + "`\nend\n",
                 "",
                 0,
                 {{"x.bin", x14, SectionEnd::no_size_line}}},
        // Of the right length, a line that starts with ".." keeps them.
        ScanCase{"two_dots_of_the_right_length",
                 SectionKind::uuencode,
                 "begin 644 x.bin\n..'AX>'AX>'AX>'AX>'@`0\n``\nend\nsize 14\n",
                 "",
                 0,
                 {{"x.bin", "8" + std::string(13, 'x'), SectionEnd::verified}}},
        ScanCase{
            "quoted",
            SectionKind::uuencode,
            "Ann wrote:\n> begin 644 x.bin\n> " + x45_line + ">\n> ``\n> end\n> size 45\n",
            "",
            0,
            {{.name = "x.bin", .bytes = x45, .end = SectionEnd::verified, .other_text = {{2, 2}}}}},
        ScanCase{"quoted_without_space",
                 SectionKind::uuencode,
                 ">begin 644 x.bin\n>" + x45_line + ">``\n>end\n>size 45\n",
                 "",
                 0,
                 {{"x.bin", x45, SectionEnd::verified}}},
        ScanCase{"quoted_twice",
                 SectionKind::uuencode,
                 "> > begin 644 x.bin\n> > " + x45_line + "> > " + x14_line +
                     "> > ``\n> > end\n> > size 59\n",
                 "",
                 0,
                 {{"x.bin", x45 + x14, SectionEnd::verified}}},
    };
    // As with the other tables, the static keeps the cases alive, so returning a reference copies
    // nothing.
    return cases;
}

} // namespace scan
