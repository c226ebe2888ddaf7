// Classic sections back to back: text as uuencode from sharutils writes it,
// with no size line after the end line, so that the next section's begin
// line comes straight after it.
#include "e2e_support.hpp"
#include "test_support.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace {

using e2e::Files;
using e2e::run_shell;
using e2e::run_tool;
using e2e::TempDir;
using test::PrintTo;
namespace fs = std::filesystem;

std::string fixture(const std::string& name) {
    std::ifstream in(fs::path(TARNWICK_FIXTURES) / name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    if (s.str().empty()) ADD_FAILURE() << "missing fixture " << name;
    return s.str();
}

std::string all_byte_values() {
    std::string out;
    for (int b = 0; b < 256; ++b)
        out += static_cast<char>(b);
    return out;
}

// What each fixture decodes to, under its name.
const Files hello{{"hello.txt", "Hello, world!\n"}};
const Files byte_values{{"bytes.bin", all_byte_values()}};
const Files empty{{"empty", ""}};
const Files hi_script{{"hi.sh", "#!/bin/sh\necho hi\n"}};

// A section as tarnwick writes it, with its size line.
const std::string checked_section = "\nbegin 644 checked.txt\n#86)CF\n``\nend\nsize 3\n";

struct BackToBackCase {
    const char* label;
    std::vector<std::string> parts; // fixture names, or literal text when it starts with '\n'
    std::vector<Files> decoded;
};

class BackToBack : public testing::TestWithParam<BackToBackCase> {};

TEST_P(BackToBack, WritesEverySection) {
    const auto& c = GetParam();
    std::string input;
    for (const auto& part : c.parts)
        input += part.starts_with('\n') ? part : fixture(part);
    TempDir dir;
    const auto r = run_tool(dir, {}, input);
    e2e::expect_outcome(r, "", "", 0);
    Files expected;
    for (const auto& files : c.decoded)
        expected.insert(files.begin(), files.end());
    EXPECT_EQ(dir.files(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, BackToBack,
    testing::Values(
        BackToBackCase{"hello_then_bytes", {"hello.txt.uu", "bytes.bin.uu"}, {hello, byte_values}},
        BackToBackCase{"hello_bytes_then_script",
                       {"hello.txt.uu", "bytes.bin.uu", "hi.sh.uu"},
                       {hello, byte_values, hi_script}},
        // An empty file's section is a lone grave accent and the end line.
        BackToBackCase{"bytes_empty_script_then_hello",
                       {"bytes.bin.uu", "empty.uu", "hi.sh.uu", "hello.txt.uu"},
                       {byte_values, empty, hi_script, hello}},
        BackToBackCase{"empty_ones_first", {"empty.uu", "hello.txt.uu"}, {empty, hello}},
        // A section with a size line between classic ones.
        BackToBackCase{"classic_checked_classic",
                       {"hello.txt.uu", checked_section, "bytes.bin.uu"},
                       {hello, {{"checked.txt", "abc"}}, byte_values}},
        // A line that is no size line right after an end line is scanned again.
        BackToBackCase{"text_line_after_each_end",
                       {"hello.txt.uu", "\nnot a size line\n", "hi.sh.uu", "\n-- \n"},
                       {hello, hi_script}}),
    test::by_label);

// As a mail program on another system may have stored them: CR LF line ends.
TEST(BackToBack, WithCrLfLineEnds) {
    std::string input;
    for (const char* name : {"hello.txt.uu", "bytes.bin.uu", "empty.uu", "hi.sh.uu"}) {
        for (const char c : fixture(name)) {
            if (c == '\n') input += '\r';
            input += c;
        }
    }
    TempDir dir;
    const auto r = run_tool(dir, {}, input);
    e2e::expect_outcome(r, "", "", 0);
    Files expected = hello;
    expected.insert(byte_values.begin(), byte_values.end());
    expected.insert(empty.begin(), empty.end());
    expected.insert(hi_script.begin(), hi_script.end());
    EXPECT_EQ(dir.files(), expected);
}

// The same with text from the uuencode installed on this machine, for files
// of sizes around the line length.
TEST(BackToBack, SectionsFromTheInstalledUuencode) {
    TempDir dir;
    if (run_shell(dir, "command -v uuencode").status != 0)
        GTEST_SKIP() << "uuencode (sharutils) is not installed";
    const std::vector<std::size_t> sizes{0, 1, 44, 45, 46, 90, 1000, 100003};
    fs::create_directory(dir / "src");
    fs::create_directory(dir / "out");
    Files expected{{"src", "<dir>"}, {"out", "<dir>"}};
    std::string script = "set -o pipefail; cd src && (";
    for (const std::size_t n : sizes) {
        // Built in two steps: GCC 12 warns wrongly on "f" + std::to_string(n).
        std::string name = "f";
        name += std::to_string(n);
        std::string bytes(n, '\0');
        for (std::size_t i = 0; i < n; ++i)
            bytes[i] = static_cast<char>((i * 131 + n) % 256);
        dir.write("src/" + name, bytes);
        expected["src/" + name] = bytes;
        expected["out/" + name] = bytes;
        script += "uuencode " + name + " " + name + "; ";
    }
    script += ") | $T TO ../out";
    const auto r = run_shell(dir, script);
    e2e::expect_outcome(r, "", "", 0);
    EXPECT_EQ(dir.files(), expected);
}

} // namespace
