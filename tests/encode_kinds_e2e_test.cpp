// Encoding for every reader, through the real binary: CLASSIC and BASE64
// sections byte for byte as sharutils writes them, read back by every
// decoder at hand; names from NAME for piped input; FILE - and TO -; and
// the refusals of the new words, with their exact output.
#include "e2e_support.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <tuple>

namespace {

using e2e::expect_outcome;
using e2e::Files;
using e2e::run_shell;
using e2e::run_tool;
using e2e::TempDir;
using test::command_line;
using test::PrintTo;
using test::random_bytes;
using test::same_bytes;

// The bytes of the committed fixtures: byte i is i % 256.
std::string pattern(std::size_t n) {
    std::string bytes(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<char>(i % 256);
    return bytes;
}

std::string fixture(const std::string& path) {
    std::ifstream in(std::string(TARNWICK_FIXTURES) + "/" + path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Kind {
    const char* label;
    const char* word;      // the switch
    const char* peer;      // the sharutils command that writes the same text
    const char* fixtures;  // sections s<size>.bin written by that command
    const char* last_line; // of the text that the peer writes
};

const Kind kinds[] = {
    {"classic", "CLASSIC", "uuencode", "sizes.uu", "end\n"},
    {"base64", "BASE64", "uuencode -m", "base64/sizes.txt", "====\n"},
};

// What tarnwick writes where the peer wrote `peer` for `size` bytes: the
// same, and for base64 the size line after it.
std::string own_text(const Kind& kind, const std::string& peer, std::size_t size) {
    if (std::string_view(kind.word) == "CLASSIC") return peer;
    return peer + "size " + std::to_string(size) + "\n";
}

// The section of `name` in a text of several, through its last line.
std::string section_of(const Kind& kind, const std::string& text, const std::string& name) {
    const std::string first =
        std::string(kind.word) == "CLASSIC" ? "begin 644 " : "begin-base64 644 ";
    const auto at = text.find(first + name + "\n");
    if (at == std::string::npos) return "";
    const auto end = text.find(std::string("\n") + kind.last_line, at);
    return text.substr(at, end + 1 + std::string_view(kind.last_line).size() - at);
}

std::string label(const Kind& kind, std::size_t size) {
    return std::string(kind.label) + "_" + std::to_string(size);
}

class KindBySize : public testing::TestWithParam<std::tuple<Kind, std::size_t>> {};

std::string kind_by_size_name(const testing::TestParamInfo<KindBySize::ParamType>& row) {
    return label(std::get<0>(row.param), std::get<1>(row.param));
}

using Fixture = KindBySize;

TEST_P(Fixture, WritesWhatSharutilsWrote) {
    const auto& [kind, size] = GetParam();
    const std::string name = std::string("s").append(std::to_string(size)).append(".bin");
    const std::string peer = section_of(kind, fixture(kind.fixtures), name);
    ASSERT_FALSE(peer.empty()) << name << " in " << kind.fixtures;
    TempDir dir;
    dir.write(name, pattern(size));
    const auto r = run_shell(dir, "chmod 644 " + name + " && exec $T " + name + " A " + kind.word);
    expect_outcome(r, own_text(kind, peer, size), "", 0);
}

INSTANTIATE_TEST_SUITE_P(Committed, Fixture,
                         testing::Combine(testing::ValuesIn(kinds),
                                          testing::Values(0u, 1u, 2u, 3u, 44u, 45u, 46u, 57u, 58u,
                                                          1000u)),
                         kind_by_size_name);

bool installed(const std::string& command) {
    TempDir dir;
    return run_shell(dir, "command -v " + command).status == 0;
}

const std::size_t sizes[] = {0, 1, 2, 3, 44, 45, 46, 57, 58, 1000, 3'000'000};

using InstalledPeer = KindBySize;

// Random bytes and a mode of the file's own, as the installed sharutils
// writes them.
TEST_P(InstalledPeer, WritesWhatItWrites) {
    if (!installed("uuencode")) GTEST_SKIP() << "sharutils uuencode is not installed";
    const auto& [kind, size] = GetParam();
    TempDir dir;
    dir.write("in.bin", random_bytes(size, size));
    const auto peer = run_shell(dir, "chmod 640 in.bin && " + std::string(kind.peer) +
                                         " in.bin in.bin > peer.txt");
    ASSERT_EQ(peer.status, 0) << peer.err;
    const auto r = run_tool(dir, {"in.bin", "A", kind.word});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(same_bytes(r.out, own_text(kind, dir.read("peer.txt"), size)));
}

INSTANTIATE_TEST_SUITE_P(Sharutils, InstalledPeer,
                         testing::Combine(testing::ValuesIn(kinds), testing::ValuesIn(sizes)),
                         kind_by_size_name);

// A strict reader: Python's binascii, one line at a time, refusing
// anything but the exact characters of a line (a checksum character, filler
// bits that are not zero, a character outside the alphabet).
constexpr const char* strict_reader = R"(import binascii, sys
lines = open(sys.argv[1], 'rb').read().split(b'\n')
base64 = lines[0].startswith(b'begin-base64 ')
out = bytearray()
for line in lines[1:]:
    if line == (b'====' if base64 else b'end'):
        break
    out += binascii.a2b_base64(line, strict_mode=True) if base64 else binascii.a2b_uu(line)
sys.stdout.buffer.write(out)
)";

struct Reader {
    const char* label;
    const char* needs;  // a command that must be installed
    const char* script; // reads enc.txt into back.bin
    bool base64_only = false;
};

const Reader readers[] = {
    {"tarnwick", "true", "$T enc.txt TO back.bin"},
    {"sharutils", "uudecode", "uudecode -o back.bin enc.txt"},
    {"busybox", "busybox", "busybox uudecode -o back.bin enc.txt"},
    {"python_strict", "python3", "python3 strict.py enc.txt > back.bin"},
    // The data lines alone, between the begin line and "====".
    {"base64_d", "base64", "sed -e '1d' -e '/^====$/,$d' enc.txt | base64 -d > back.bin", true},
};

using ReadBack = KindBySize;

TEST_P(ReadBack, ByEveryDecoderAtHand) {
    const auto& [kind, size] = GetParam();
    const std::string data = random_bytes(size, size + 1);
    TempDir dir;
    dir.write("in.bin", data);
    dir.write("strict.py", strict_reader);
    const auto enc = run_tool(dir, {"in.bin", "A", kind.word, "TO", "enc.txt"});
    ASSERT_EQ(enc.status, 0) << enc.err;
    for (const Reader& reader : readers) {
        if (reader.base64_only && std::string_view(kind.word) != "BASE64") continue;
        if (!installed(reader.needs)) {
            std::cout << "skipped: " << reader.label << " (" << reader.needs
                      << " is not installed)\n";
            continue;
        }
        SCOPED_TRACE(reader.label);
        const auto r = run_shell(dir, std::string("rm -f back.bin; ") + reader.script);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(same_bytes(dir.read("back.bin"), data));
    }
}

INSTANTIATE_TEST_SUITE_P(Readers, ReadBack,
                         testing::Combine(testing::ValuesIn(kinds), testing::ValuesIn(sizes)),
                         kind_by_size_name);

// Python's strict reader refuses tarnwick's own data lines (the checksum
// character): the reason CLASSIC exists.
TEST(ReadBack, StrictReaderRefusesTheChecksumColumn) {
    if (!installed("python3")) GTEST_SKIP() << "python3 is not installed";
    TempDir dir;
    dir.write("in.bin", "abc");
    dir.write("strict.py", strict_reader);
    const auto r = run_shell(dir, "$T in.bin A | sed 1d > enc.txt && python3 strict.py enc.txt");
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("binascii.Error"), std::string::npos) << r.err;
}

// ---------------------------------------------------------------------------
// Names for standard input, FILE - and TO -.

struct PipeCase {
    const char* label;
    std::string script; // $T reads "abc" from a pipe
    std::string out;
    Files created = {};
};

class PipedInput : public testing::TestWithParam<PipeCase> {};

TEST_P(PipedInput, IsNamedAndWritten) {
    const PipeCase& c = GetParam();
    TempDir dir;
    const auto r = run_shell(dir, "printf abc | " + c.script);
    expect_outcome(r, c.out, "", 0);
    EXPECT_EQ(dir.files(), c.created);
}

const std::string abc_lines = "#86)CF\n``\nend\nsize 3\n";

INSTANTIATE_TEST_SUITE_P(
    Rows, PipedInput,
    testing::Values(
        PipeCase{"name_without_file", "$T A NAME dir.tar", "\nbegin 644 dir.tar\n" + abc_lines},
        PipeCase{"name_key_value_any_order", "$T name=dir.tar TO - a",
                 "\nbegin 644 dir.tar\n" + abc_lines},
        PipeCase{"name_classic", "$T A NAME dir.tar Classic", "begin 644 dir.tar\n#86)C\n`\nend\n"},
        PipeCase{"name_base64", "$T A NAME dir.tar base64",
                 "begin-base64 644 dir.tar\nYWJj\n====\nsize 3\n"},
        PipeCase{"name_with_inner_space", "$T A NAME 'my dir.tar'",
                 "\nbegin 644 my dir.tar\n" + abc_lines},
        PipeCase{"dash_is_standard_input", "$T - A", "\nbegin 644 stdin\n" + abc_lines},
        PipeCase{"dash_with_name", "$T - A NAME x.bin", "\nbegin 644 x.bin\n" + abc_lines},
        PipeCase{"name_into_a_file",
                 "$T A NAME x.bin TO x.uu",
                 "",
                 {{"x.uu", "\nbegin 644 x.bin\n" + abc_lines}}},
        PipeCase{"decode_dash", "$T A NAME x.bin | $T -", "", {{"x.bin", "abc"}}},
        PipeCase{"decode_dash_to_dash", "$T A NAME x.bin BASE64 | $T - TO -", "abc"},
        PipeCase{"decode_to_dash", "$T A NAME x.bin CLASSIC | $T TO -", "abc"}),
    test::by_label);

TEST(PipedInput, FileNamedLikeAKeywordIsReachedAsFileOrDotSlash) {
    TempDir dir;
    dir.write("name", "abc");
    dir.write("-", "abc");
    expect_outcome(run_tool(dir, {"A", "FILE=name"}), "\nbegin 644 name\n" + abc_lines, "", 0);
    expect_outcome(run_tool(dir, {"./name", "A"}), "\nbegin 644 name\n" + abc_lines, "", 0);
    expect_outcome(run_tool(dir, {"./-", "A", "NAME", "dash"}), "\nbegin 644 dash\n" + abc_lines,
                   "", 0);
}

// A tar archive through a pipe, named by NAME, comes back whole.
TEST(PipedInput, TarThroughAPipe) {
    if (!installed("tar")) GTEST_SKIP() << "tar is not installed";
    TempDir dir;
    std::filesystem::create_directory(dir / "dir");
    dir.write("dir/a.txt", "alpha\n");
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.label);
        const auto r = run_shell(dir, std::string("tar cf - dir | $T A NAME dir.tar ") + kind.word +
                                          " | $T - TO - | tar tf -");
        expect_outcome(r, "dir/\ndir/a.txt\n", "", 0);
    }
}

// ---------------------------------------------------------------------------
// Refusals: exactly this on standard output, status 10, no file written.

struct RefusalCase {
    const char* label;
    std::vector<std::string> items;
    std::string out;
    std::string err = ""; // the reason, on standard error
};

class Refusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(Refusal, PrintsItsMessageAndWritesNothing) {
    const RefusalCase& c = GetParam();
    TempDir dir;
    dir.write("f", "abc");
    dir.write(" ", "abc");
    dir.write(" lead", "abc");
    dir.write("trail ", "abc");
    const Files before = dir.files();
    const auto r = run_tool(dir, c.items, "abc");
    expect_outcome(r, c.out, c.err, 10);
    EXPECT_EQ(dir.files(), before);
}

// The lines on standard error after a refusal.
const std::string see_help = "; see tarnwick --help\n";
const std::string stdin_how =
    "tarnwick: to encode standard input, give NAME (the name for the begin line) or FILE -\n";
std::string not_taken(const std::string& word, const std::string& why) {
    return "tarnwick: " + word + " not taken: " + why + see_help;
}

const std::string blank_name =
    "The name for the begin line starts or ends with a space, which decoding would drop!\n";

INSTANTIATE_TEST_SUITE_P(
    Rows, Refusal,
    testing::Values(
        RefusalCase{"classic_with_base64",
                    {"f", "A", "CLASSIC", "BASE64", "TO", "o"},
                    command_line,
                    not_taken("BASE64", "it does not go with CLASSIC")},
        RefusalCase{"base64_when_decoding",
                    {"f", "BASE64", "TO", "o"},
                    command_line,
                    not_taken("BASE64", "it goes with A (encoding) only")},
        RefusalCase{"classic_when_decoding",
                    {"f", "X", "CLASSIC"},
                    command_line,
                    not_taken("CLASSIC", "it goes with A (encoding) only")},
        RefusalCase{"name_when_decoding",
                    {"f", "NAME", "n", "TO", "o"},
                    command_line,
                    not_taken("NAME", "it goes with A (encoding) only")},
        RefusalCase{"name_without_value",
                    {"f", "A", "NAME"},
                    command_line,
                    "tarnwick: NAME takes a value after it" + see_help},
        RefusalCase{"name_twice",
                    {"f", "A", "NAME", "a", "NAME=b"},
                    command_line,
                    not_taken("NAME=b", "NAME is a already")},
        RefusalCase{"base64_with_a_value",
                    {"f", "A", "BASE64=yes"},
                    command_line,
                    not_taken("BASE64=yes", "a switch takes no value")},
        RefusalCase{"file_named_like_a_switch",
                    {"classic", "A"},
                    "You can't encode from stdin!\n",
                    stdin_how +
                        "tarnwick: classic was taken as a keyword; a file named classic is "
                        "FILE=classic" +
                        see_help},
        RefusalCase{
            "no_file_no_name", {"A", "TO", "o"}, "You can't encode from stdin!\n", stdin_how},
        RefusalCase{"file_named_space", {" ", "A", "TO", "o"}, blank_name},
        RefusalCase{"file_with_leading_space", {" lead", "A"}, blank_name},
        RefusalCase{"file_with_trailing_space", {"trail ", "A", "CLASSIC"}, blank_name},
        RefusalCase{"name_with_leading_space", {"f", "A", "NAME", " x", "TO", "o"}, blank_name},
        RefusalCase{"name_with_trailing_space", {"A", "NAME= x "}, blank_name},
        RefusalCase{"empty_name",
                    {"f", "A", "NAME", "", "TO", "o"},
                    "The name for the begin line is empty!\n"},
        RefusalCase{"name_with_line_feed",
                    {"f", "A", "NAME", "a.pdf\nbegin 600 .bashrc", "TO", "o"},
                    "The source file's name holds control characters!\n"},
        RefusalCase{"name_with_escape",
                    {"A", "NAME", "x\x1B[2J", "BASE64"},
                    "The source file's name holds control characters!\n"},
        RefusalCase{"name_too_long",
                    {"f", "A", "NAME", std::string(4097, 'n'), "TO", "o"},
                    "The name for the begin line is longer than 4096 bytes!\n"},
        // The refusals of today still come in their order around the new ones.
        RefusalCase{"both_modes_with_base64",
                    {"f", "A", "X", "BASE64"},
                    "You cant encode and decode at the same time!\n"},
        RefusalCase{"missing_file_with_name",
                    {"missing", "A", "NAME", " x"},
                    "Unable to open source file!\n",
                    "tarnwick: missing: No such file or directory\n"},
        RefusalCase{"blank_name_and_existing_output",
                    {" ", "A", "TO", "f"},
                    blank_name + "The output file f already exists!\n"}),
    test::by_label);

// The file's own name is not written when NAME replaces it, so it may be
// anything.
TEST(Refusal, FileNameIsNotVettedWhenNameReplacesIt) {
    TempDir dir;
    dir.write(" a\tb ", "abc");
    expect_outcome(run_tool(dir, {" a\tb ", "A", "NAME", "ok"}), "\nbegin 644 ok\n" + abc_lines, "",
                   0);
}

} // namespace
