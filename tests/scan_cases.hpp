// The scans of damaged and unusual text: one table of cases that the
// command's tests run through the built binary and the library's tests
// through the decoder. Each case holds the text, the sections found in it
// (their names, bytes and how each ended, and the file the command leaves
// each in) and what the command prints, so that a rule about sections is
// stated once and checked at both levels.
#pragma once

#include "test_support.hpp"

#include <tarnwick/section.hpp>

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace scan {

using test::PrintTo;

// One section of a case's text, in the order of the text.
struct Found {
    std::string name; // as the begin line gives it, however long
    std::string bytes;
    tarnwick::SectionEnd end;
    // The file the command leaves the bytes in, by its path in the run's
    // directory: the name itself unless stated; none where the command
    // cannot open one.
    std::optional<std::string> file = name;
    std::optional<tarnwick::SectionKind> kind = {}; // when not the case's
    unsigned mode = 0644;
    std::vector<tarnwick::OtherText> other_text = {}; // the runs of lines skipped inside it
};

// Text decoded from standard input with no destination.
struct ScanCase {
    const char* label;
    tarnwick::SectionKind kind; // of its sections, unless one says otherwise
    std::string input;
    std::string err; // on standard error; standard output stays empty
    int status;
    std::vector<Found> sections;
};

// A section as the library tells it, of the fields a case decides. Its
// mismatches and the line of a base64 error are those the command's
// messages name.
struct Section {
    tarnwick::SectionKind kind = tarnwick::SectionKind::uuencode;
    std::string name;
    bool name_too_long = false;
    unsigned mode = 0;
    std::string bytes;
    std::vector<std::int64_t> mismatches;
    tarnwick::SectionEnd end = tarnwick::SectionEnd::verified;
    std::int64_t error_line = 0; // bad_character and padding_before_end only, else 0
    std::vector<tarnwick::OtherText> other_text;
    bool operator==(const Section&) const = default;
};

void PrintTo(const Section& section, std::ostream* os);

std::vector<Section> expected_sections(const ScanCase& c);

// What the command prints on standard error: the case's messages, then,
// when the run fails with sections not whole, the line that names them.
std::string expected_err(const ScanCase& c);

// Every file the command leaves, by path, with its bytes.
std::map<std::string, std::string> files_left(const ScanCase& c);

// The groups of cases. Their labels carry the kind of their sections
// ("uu_", "base64_"), but for the rules' cases, which mix the kinds.
const std::vector<ScanCase>& sections();
const std::vector<ScanCase>& begin_lines();
const std::vector<ScanCase>& end_and_size();
const std::vector<ScanCase>& data_lines();
const std::vector<ScanCase>& long_lines();
const std::vector<ScanCase>& data();
const std::vector<ScanCase>& terminator();
const std::vector<ScanCase>& damage();
const std::vector<ScanCase>& rules();
const std::vector<ScanCase>& other_text();

// Pieces of text that the cases and other tests build on.

inline std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (const int v : values)
        out += static_cast<char>(v);
    return out;
}

// Data lines worked out by hand: "abc" (checksum 294 % 64 = 38, 'F') and
// "xyz" (363 % 64 = 43, 'K').
inline const std::string abc_line = "#86)CF\n";
inline const std::string xyz_line = "#>'EZK\n";
// 45 times 'x': fifteen groups ">'AX", checksum 45 * 120 % 64 = 24, '8'.
inline const std::string x45_line = "M" + test::repeat(">'AX", 15) + "8\n";
inline const std::string trailer3 = "``\nend\nsize 3\n";

inline std::string section(const std::string& name, const std::string& data,
                           const std::string& trailer) {
    return "begin 644 " + name + "\n" + data + trailer;
}
inline const std::string abc_section = section("t.bin", abc_line, trailer3);
// A base64 section of "ABC" under the same name.
inline const std::string base64_abc_section = test::base64_section("t.bin", "QUJD\n");

// The messages of damaged uuencode sections.
inline std::string mismatch(const std::string& path, int line) {
    return "ERROR: checksum mismatch decoding " + path + ", line " + std::to_string(line) + ".\n";
}
inline std::string wrong_size(const std::string& expected, const std::string& written) {
    return "ERROR: file should have been " + expected + " bytes long but was " + written + ".\n";
}

} // namespace scan
