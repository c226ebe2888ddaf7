// Permission bits both ways: a decoded file gets the begin line's read and
// write bits less the umask, never an execute or special bit; an encoded
// file's begin line carries the source's permission bits.
#include "e2e_support.hpp"
#include "test_support.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using e2e::run_shell;
using e2e::TempDir;
using test::PrintTo;
namespace fs = std::filesystem;

// Every permission and special bit of the file, links not followed.
unsigned mode_bits(const fs::path& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return 0xFFFFFFFFu;
    return st.st_mode & 07777u;
}

std::string octal(unsigned bits) {
    char text[16];
    std::snprintf(text, sizeof text, "%04o", bits);
    return text;
}

struct DecodeModeCase {
    const char* label;
    std::string mode_field; // between the begin word and the name
    unsigned under_000;
    unsigned under_022;
    unsigned under_077;
};

// The kind of the section, with what it decodes to.
enum class Kind { uu, base64 };

std::string section_of(Kind kind, const std::string& mode_field) {
    if (kind == Kind::uu) return "begin " + mode_field + " t.bin\n#86)CF\n``\nend\nsize 3\n";
    return "begin-base64 " + mode_field + " t.bin\nQUJD\n====\n";
}

std::string content_of(Kind kind) {
    return kind == Kind::uu ? "abc" : "ABC";
}

// The destination the section is decoded to: its begin line's name, or a
// file typed as TO.
enum class Dest { name, to_file };

using DecodeModeParam = std::tuple<DecodeModeCase, const char*, Dest, Kind>;

class DecodeMode : public testing::TestWithParam<DecodeModeParam> {};

unsigned expected_bits(const DecodeModeCase& c, const std::string& umask) {
    if (umask == "000") return c.under_000;
    return umask == "022" ? c.under_022 : c.under_077;
}

TEST_P(DecodeMode, GivesTheReadAndWriteBitsLessTheUmask) {
    const auto& [c, umask, dest, kind] = GetParam();
    TempDir dir;
    const std::string to = dest == Dest::to_file ? " TO new.bin" : "";
    const auto r = run_shell(dir, "umask " + std::string(umask) + "; exec $T" + to,
                             section_of(kind, c.mode_field));
    e2e::expect_outcome(r, "", "", 0);
    const fs::path out = dir / (dest == Dest::to_file ? "new.bin" : "t.bin");
    const unsigned expected = expected_bits(c, umask);
    EXPECT_EQ(octal(mode_bits(out)), octal(expected));
    // Read through the size: a file of mode 0 cannot be opened without privileges.
    std::error_code ec;
    EXPECT_EQ(fs::file_size(out, ec), 3u);
    if ((expected & 0400u) != 0) {
        EXPECT_EQ(dir.read(out.filename()), content_of(kind));
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

const DecodeModeCase decode_modes[] = {
    {"600", "600", 0600, 0600, 0600},
    {"640", "640", 0640, 0640, 0600},
    {"644", "644", 0644, 0644, 0600},
    {"666", "666", 0666, 0644, 0600},
    {"755", "755", 0644, 0644, 0600},
    {"777", "777", 0666, 0644, 0600},
    {"7777", "7777", 0666, 0644, 0600},
    {"4755", "4755", 0644, 0644, 0600},
    {"4777", "4777", 0666, 0644, 0600},
    {"0", "0", 0, 0, 0},
    {"400", "400", 0400, 0400, 0400},
    {"0000640", "0000640", 0640, 0640, 0600},
    // Only the low nine bits count: 100644 as git writes it.
    {"100644", "100644", 0644, 0644, 0600},
};

std::vector<DecodeModeParam> decode_mode_params() {
    std::vector<DecodeModeParam> params;
    for (const Kind kind : {Kind::uu, Kind::base64}) {
        for (const auto& c : decode_modes) {
            for (const char* umask : {"000", "022", "077"}) {
                params.emplace_back(c, umask, Dest::name, kind);
                params.emplace_back(c, umask, Dest::to_file, kind);
            }
        }
    }
    return params;
}

std::string decode_mode_name(const testing::TestParamInfo<DecodeModeParam>& info) {
    const auto& [c, umask, dest, kind] = info.param;
    return std::string(kind == Kind::uu ? "uu" : "base64") + "_mode_" + c.label + "_umask_" +
           umask + (dest == Dest::name ? "_name" : "_to_file");
}

INSTANTIATE_TEST_SUITE_P(Modes, DecodeMode, testing::ValuesIn(decode_mode_params()),
                         decode_mode_name);

// A line without a mode is no begin line but other text, of either kind and
// whatever the destination: no file is made.
TEST(DecodeMode, LineWithoutAModeIsOtherText) {
    for (const char* line :
         {"begin t.bin\n#86)CF\n``\nend\n", "begin-base64 t.bin\nQUJD\n====\n"}) {
        for (const char* to : {"", " TO new.bin"}) {
            TempDir dir;
            const auto r = run_shell(dir, std::string("exec $T") + to, line);
            e2e::expect_outcome(r, "", "ERROR: no `begin' line!\n", 20);
            EXPECT_TRUE(fs::is_empty(dir.path())) << line << to;
        }
    }
}

// An existing file under the section's name is replaced by a new one with
// the begin line's bits, not written into with its own.
TEST(DecodeMode, ReplacedFileGetsTheBeginLinesBits) {
    TempDir dir;
    dir.write("t.bin", "old content");
    fs::permissions(dir / "t.bin", fs::perms(0666));
    const auto r =
        run_shell(dir, "umask 022; exec $T", "begin 600 t.bin\n#86)CF\n``\nend\nsize 3\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(octal(mode_bits(dir / "t.bin")), "0600");
    EXPECT_EQ(dir.read("t.bin"), "abc");
}

struct EncodeModeCase {
    const char* label;
    unsigned bits;
    std::string field; // as the begin line shows it
};

class EncodeMode : public testing::TestWithParam<EncodeModeCase> {};

TEST_P(EncodeMode, CarriesTheSourcesBits) {
    const auto& c = GetParam();
    if (geteuid() != 0 && !(c.bits & 0400)) GTEST_SKIP() << "the source must be readable";
    TempDir dir;
    dir.write("f.txt", "abc");
    ASSERT_EQ(chmod((dir / "f.txt").c_str(), c.bits), 0);
    const auto r = run_shell(dir, "exec $T f.txt A");
    e2e::expect_outcome(r, "\nbegin " + c.field + " f.txt\n#86)CF\n``\nend\nsize 3\n", "", 0);
}

INSTANTIATE_TEST_SUITE_P(
    RegularFiles, EncodeMode,
    testing::Values(EncodeModeCase{"644", 0644, "644"}, EncodeModeCase{"600", 0600, "600"},
                    EncodeModeCase{"755", 0755, "755"}, EncodeModeCase{"0", 0, "0"},
                    EncodeModeCase{"444", 0444, "444"}, EncodeModeCase{"640", 0640, "640"},
                    EncodeModeCase{"007", 0007, "7"},
                    // Special bits stay off the line, as with classic uuencode.
                    EncodeModeCase{"4755", 04755, "755"}, EncodeModeCase{"1777", 01777, "777"}),
    [](const auto& p) { return std::string("mode_") + p.param.label; });

// Anything but a regular file is shown as 644.
struct EncodeSourceCase {
    const char* label;
    std::string script;
    std::string begin_line;
    std::string data;
};

class EncodeSourceMode : public testing::TestWithParam<EncodeSourceCase> {};

TEST_P(EncodeSourceMode, Is644UnlessARegularFile) {
    const auto& c = GetParam();
    TempDir dir;
    dir.write("f.txt", "abc");
    ASSERT_EQ(chmod((dir / "f.txt").c_str(), 0600), 0);
    const auto r = run_shell(dir, c.script);
    EXPECT_EQ(r.out, "\n" + c.begin_line + "\n" + c.data + "end\nsize " +
                         (c.data == "``\n" ? "0" : "3") + "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, EncodeSourceMode,
    testing::Values(EncodeSourceCase{"pipe", "set -o pipefail; cat f.txt | $T /dev/stdin A",
                                     "begin 644 stdin", "#86)CF\n``\n"},
                    // /dev/stdin opened on the regular file itself.
                    EncodeSourceCase{"redirected_file", "exec $T /dev/stdin A < f.txt",
                                     "begin 600 stdin", "#86)CF\n``\n"},
                    EncodeSourceCase{
                        "fifo_of_mode_600",
                        "mkfifo -m 600 p; cat f.txt > p & $T p A; s=$?; wait; rm p; exit $s",
                        "begin 644 p", "#86)CF\n``\n"},
                    EncodeSourceCase{"device", "exec $T /dev/null A", "begin 644 null", "``\n"}),
    test::by_label);

} // namespace
