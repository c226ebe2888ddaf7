// Decoding text with repair lines through the built binary: random damage
// within what the parity rebuilds always comes back exact, as a repaired
// section with status 0; damage beyond it is never reported whole, and
// leaves the bytes that decoding the text without its repair lines writes.
#include "codec/repair/repair_format.hpp"
#include "codec/repair/repair_lines.hpp"
#include "e2e_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <regex>
#include <string>
#include <vector>

namespace {

using e2e::Outcome;
using e2e::run_tool;
using e2e::TempDir;

using Lines = std::vector<std::string>;

Lines split_lines(const std::string& text) {
    Lines lines;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

std::string joined(const Lines& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

// An encoded file, split into its lines: the data lines are
// [first_data, data_end), the line of no bytes and the end line follow them,
// then the size line and the repair lines.
struct Encoded {
    std::string file;
    Lines lines;
    std::size_t first_data = 0;
    std::size_t data_end = 0;

    std::size_t data_lines() const { return data_end - first_data; }
    // The text without its repair lines, as a decoder of today reads it.
    Lines without_repair(const Lines& damaged) const {
        Lines kept;
        for (const std::string& line : damaged)
            if (line.empty() || line[0] < 'a' || line[0] > 'z' || line.rfind("begin ", 0) == 0 ||
                line.rfind("size ", 0) == 0 || line == "end")
                kept.push_back(line);
        return kept;
    }
};

Encoded encode(std::size_t size, unsigned percent, std::uint64_t seed) {
    TempDir dir;
    Encoded e;
    e.file = test::random_bytes(size, seed);
    dir.write("f.bin", e.file);
    const Outcome r = run_tool(dir, {"f.bin", "A", "REPAIR", std::to_string(percent)});
    EXPECT_EQ(r.status, 0) << r.err;
    e.lines = split_lines(r.out);
    const auto begin = std::find_if(e.lines.begin(), e.lines.end(),
                                    [](const std::string& l) { return l.rfind("begin ", 0) == 0; });
    e.first_data = static_cast<std::size_t>(begin - e.lines.begin()) + 1;
    e.data_end =
        static_cast<std::size_t>(std::find(begin, e.lines.end(), "end") - e.lines.begin()) - 1;
    return e;
}

// The value of a data character and back ('`' stands for 0).
unsigned value_of(char c) {
    return static_cast<unsigned>(c - ' ') & 63u;
}
char char_of(unsigned v) {
    return v == 0 ? '`' : static_cast<char>(' ' + v);
}

// Changes a character of a group of four on data line `line` so that the
// line fails its checksum: the group's second character carries the low
// bits of the group's first byte, which the checksum sees.
void fail_checksum(std::string& line, std::mt19937_64& random) {
    const std::size_t groups = (line.size() - 2) / 4;
    const std::size_t at = 1 + 4 * (static_cast<std::size_t>(random() % groups)) + 1;
    line[at] = char_of(value_of(line[at]) ^ 16u);
}

// Changes the top bit of a byte, which the six-bit checksum does not see:
// the first character of a group holds the top six bits of its first byte.
void pass_checksum(std::string& line, std::mt19937_64& random) {
    const std::size_t groups = (line.size() - 2) / 4;
    const std::size_t at = 1 + 4 * (static_cast<std::size_t>(random() % groups));
    line[at] = char_of(value_of(line[at]) ^ 32u);
}

// Distinct data line indices, `n` of them, none the last (which may be short).
std::vector<std::size_t> pick_lines(const Encoded& e, std::size_t n, std::mt19937_64& random) {
    std::vector<std::size_t> all(e.data_lines() - 1);
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = e.first_data + i;
    std::shuffle(all.begin(), all.end(), random);
    all.resize(std::min(n, all.size()));
    return all;
}

enum class Damage {
    failed_checksums,
    passing_change,
    tail_lost,
    lost_lines,     // scattered data lines lost from the text
    lost_run,       // the longest run that the stated limit promises, lost
    inserted_lines, // data lines of another file, copies of neighbours and prose put in
    length_changed, // a line's length character changed
    repair_lines,   // repair lines damaged, and lines that fail their checksums
};

struct Case {
    const char* name;
    Damage damage;
    unsigned percent;
    std::size_t size_min;
    std::size_t size_max = 300'000;
};

// The shape of the block that data line `line` (from 0) lies in, as
// tarnwick writes its repair lines.
tarnwick::detail::RepairBlock block_of(const Encoded& e, std::size_t line, unsigned percent) {
    const std::size_t full = tarnwick::detail::repair_default_block_lines;
    const std::size_t first = line / full * full;
    const auto lines = static_cast<std::uint32_t>(std::min(full, e.data_lines() - first));
    return tarnwick::detail::repair_block_shape(lines, percent);
}

// A data line of other bytes, passing its checksum.
std::string foreign_data_line(std::mt19937_64& random) {
    const Encoded other = encode(450, 5, random());
    return other.lines[other.first_data + static_cast<std::size_t>(random() % 10)];
}

// Changes a line's length character: the line decodes to another number
// of bytes, or is no data line at all (but not the zero-length line that
// ends the data).
void change_length(std::string& line, std::mt19937_64& random) {
    static constexpr char others[] = "KLN@!0Z";
    line[0] = others[random() % (sizeof others - 1)];
}

// The repair lines of the text, by index.
std::vector<std::size_t> repair_line_indices(const Lines& lines) {
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (!lines[i].empty() && (lines[i][0] == 'h' || lines[i][0] == 'c' || lines[i][0] == 'p'))
            found.push_back(i);
    return found;
}

// Damages the text within what `percent` % of parity rebuilds: a few lines
// for each stripe at most (a line lost from the text costs its group of 16
// a row in each of 16 stripes), or one run as long as the stated limit.
Lines damage_within(const Encoded& e, const Case& c, std::mt19937_64& random) {
    Lines lines = e.lines;
    const std::size_t budget = std::max<std::size_t>(1, e.data_lines() * c.percent / 100 / 8);
    const std::size_t groups_budget = c.percent / 2 + 1;
    const auto at = [&](std::size_t i) { return lines.begin() + static_cast<std::ptrdiff_t>(i); };
    switch (c.damage) {
    case Damage::failed_checksums:
        for (const std::size_t i :
             pick_lines(e, 1 + static_cast<std::size_t>(random() % budget), random))
            fail_checksum(lines[i], random);
        break;
    case Damage::passing_change:
        pass_checksum(lines[pick_lines(e, 1, random)[0]], random);
        break;
    case Damage::tail_lost: {
        const std::size_t lost = 1 + static_cast<std::size_t>(random() % budget);
        lines.erase(at(e.data_end - lost), at(e.data_end));
        break;
    }
    case Damage::lost_lines: {
        // From the last line back, so that the indices stay right.
        auto picked = pick_lines(e, 1 + static_cast<std::size_t>(random() % groups_budget), random);
        std::sort(picked.rbegin(), picked.rend());
        for (const std::size_t i : picked)
            lines.erase(at(i));
        break;
    }
    case Damage::lost_run: {
        // S * m lines of a block, less the up to 2 * 15 at its ends that
        // the group checks place only to their groups.
        const std::size_t start = static_cast<std::size_t>(random() % e.data_lines());
        const auto block = block_of(e, start, c.percent);
        const std::size_t block_first = start / tarnwick::detail::repair_default_block_lines *
                                        tarnwick::detail::repair_default_block_lines;
        const std::size_t run = std::size_t{block.stripes} * block.parity_rows - 30;
        const std::size_t from =
            block_first +
            static_cast<std::size_t>(random() %
                                     (block.lines - std::min<std::size_t>(run, block.lines) + 1));
        const std::size_t to = std::min(from + run, e.data_lines() - 1);
        lines.erase(at(e.first_data + from), at(e.first_data + to));
        break;
    }
    case Damage::inserted_lines: {
        auto picked = pick_lines(e, 1 + static_cast<std::size_t>(random() % groups_budget), random);
        std::sort(picked.rbegin(), picked.rend());
        for (const std::size_t i : picked) {
            switch (random() % 3) {
            case 0:
                lines.insert(at(i), foreign_data_line(random));
                break;
            case 1:
                lines.insert(at(i), lines[i]);
                break;
            default:
                lines.insert(at(i), foreign_data_line(random));
                lines.insert(at(i), "From the list server: this part was scanned");
                break;
            }
        }
        break;
    }
    case Damage::length_changed:
        for (const std::size_t i :
             pick_lines(e, 1 + static_cast<std::size_t>(random() % groups_budget), random))
            change_length(lines[i], random);
        break;
    case Damage::repair_lines: {
        const auto repair = repair_line_indices(lines);
        for (int n = 0; n < 2; ++n) {
            std::string& line = lines[repair[static_cast<std::size_t>(random() % repair.size())]];
            line[1 + static_cast<std::size_t>(random() % 60)] ^= 1;
        }
        for (const std::size_t i : pick_lines(e, 1 + random() % 2, random))
            fail_checksum(lines[i], random);
        break;
    }
    }
    return lines;
}

// Decodes `text` to out in a fresh directory: the outcome and the file.
std::pair<Outcome, std::string> decode(const std::string& text) {
    TempDir dir;
    dir.write("in.txt", text);
    Outcome r = run_tool(dir, {"in.txt", "TO", "out"});
    return {r, std::filesystem::exists(dir / "out") ? dir.read("out") : std::string("<none>")};
}

// Standard error's checksum mismatch messages.
std::string mismatch_messages(const std::string& err) {
    std::string kept;
    for (const std::string& line : split_lines(err))
        if (line.rfind("ERROR: checksum mismatch", 0) == 0) kept += line + "\n";
    return kept;
}

// Lists `text` in a fresh directory: the section's status word.
std::string listed(const std::string& text) {
    TempDir dir;
    dir.write("in.txt", text);
    const Outcome r = run_tool(dir, {"in.txt", "LIST"});
    return r.out.substr(0, r.out.find(' '));
}

// Whether the damage keeps the received lines at their places, where a
// listing, which keeps no bytes, judges them.
bool keeps_places(Damage d) {
    return d != Damage::lost_lines && d != Damage::lost_run && d != Damage::inserted_lines &&
           d != Damage::length_changed;
}

class RepairWithin : public testing::TestWithParam<Case> {};

TEST_P(RepairWithin, ComesBackExactAsRepaired) {
    const Case& c = GetParam();
    std::mt19937_64 random(c.percent * 1000 + static_cast<unsigned>(c.damage));
    const int trials = c.size_max > 1'000'000 ? 2 : 4; // of several blocks: fewer, to stay quick
    for (int trial = 0; trial < trials; ++trial) {
        const std::size_t size =
            c.size_min + static_cast<std::size_t>(random() % (c.size_max - c.size_min));
        const Encoded e = encode(size, c.percent, random());
        const Lines damaged = damage_within(e, c, random);
        const auto [r, out] = decode(joined(damaged));
        SCOPED_TRACE("size " + std::to_string(size) + ", trial " + std::to_string(trial));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(out == e.file) << "the file differs";
        const std::string told = mismatch_messages(r.err);
        EXPECT_EQ(r.err.substr(0, told.size()), told);
        EXPECT_TRUE(std::regex_match(r.err.substr(told.size()),
                                     std::regex("repaired [0-9]+ lines? of out\n")))
            << r.err;
        // A listing judges the lines by their checksums and places alone: a
        // change that passes the checksum only decoding finds, and lines
        // lost or put in before others move those.
        const std::string word = listed(joined(damaged));
        if (keeps_places(c.damage))
            EXPECT_EQ(word, c.damage == Damage::passing_change ? "ok" : "repaired");
        else
            EXPECT_NE(word, "ok");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Damage, RepairWithin,
    testing::Values(Case{"FailedChecksums5", Damage::failed_checksums, 5, 1024},
                    Case{"FailedChecksums10", Damage::failed_checksums, 10, 1024},
                    Case{"PassingChange5", Damage::passing_change, 5, 100'000},
                    Case{"PassingChange10", Damage::passing_change, 10, 50'000},
                    Case{"TailLost5", Damage::tail_lost, 5, 1024},
                    Case{"TailLost10", Damage::tail_lost, 10, 1024},
                    Case{"LostLines5", Damage::lost_lines, 5, 100'000},
                    Case{"LostLines20", Damage::lost_lines, 20, 20'000},
                    Case{"LostRun5", Damage::lost_run, 5, 100'000},
                    Case{"LostRun10", Damage::lost_run, 10, 50'000},
                    Case{"InsertedLines5", Damage::inserted_lines, 5, 100'000},
                    Case{"InsertedLines20", Damage::inserted_lines, 20, 20'000},
                    Case{"LengthChanged5", Damage::length_changed, 5, 100'000},
                    Case{"RepairLines10", Damage::repair_lines, 10, 50'000},
                    // Over 65,536 lines: two blocks, each coded apart.
                    Case{"FailedChecksumsBlocks", Damage::failed_checksums, 5, 2'950'000,
                         3'300'000},
                    Case{"LostLinesBlocks", Damage::lost_lines, 5, 2'950'000, 3'300'000},
                    Case{"LostRunBlocks", Damage::lost_run, 5, 2'950'000, 3'300'000},
                    Case{"InsertedLinesBlocks", Damage::inserted_lines, 5, 2'950'000, 3'300'000}),
    [](const testing::TestParamInfo<Case>& c) { return std::string(c.param.name); });

// One line more than a block's parity rebuilds, lost from the text: some
// stripe lacks a row. Never whole, and the bytes are those that decoding
// without the repair lines writes.
// A group whose one line failed its checksum and another was changed past
// it: once the first is rebuilt the group fails its check, so its 16 lines
// are lost and the stripes try again with them.
TEST(RepairWithinGroup, AFailedLineAndAHiddenChangeComeBackTogether) {
    std::mt19937_64 random(41);
    for (int trial = 0; trial < 4; ++trial) {
        const Encoded e = encode(2880 + static_cast<std::size_t>(random() % 20'000), 50, random());
        Lines damaged = e.lines;
        const std::size_t group = static_cast<std::size_t>(random() % (e.data_lines() / 16 - 1));
        const std::size_t first = e.first_data + group * 16;
        fail_checksum(damaged[first + 1], random);
        pass_checksum(damaged[first + 3 + static_cast<std::size_t>(random() % 12)], random);
        const auto [r, out] = decode(joined(damaged));
        SCOPED_TRACE("trial " + std::to_string(trial));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(out == e.file) << "the file differs";
        EXPECT_EQ(r.err, mismatch_messages(r.err) + "repaired 16 lines of out\n");
    }
}

TEST(RepairBeyond, ARunLongerThanTheLimitIsNeverWhole) {
    std::mt19937_64 random(31);
    for (const auto& [percent, size] :
         {std::pair<unsigned, std::size_t>{5, 200'000}, {10, 100'000}, {5, 3'100'000}}) {
        const Encoded e = encode(size, percent, random());
        const auto block = block_of(e, 0, percent);
        const std::size_t run = std::size_t{block.stripes} * block.parity_rows + 1;
        const std::size_t from =
            e.first_data + static_cast<std::size_t>(random() % (block.lines - run));
        Lines damaged = e.lines;
        damaged.erase(damaged.begin() + static_cast<std::ptrdiff_t>(from),
                      damaged.begin() + static_cast<std::ptrdiff_t>(from + run));
        const auto [r, out] = decode(joined(damaged));
        const auto [plain, plain_out] = decode(joined(e.without_repair(damaged)));
        SCOPED_TRACE("size " + std::to_string(size));
        EXPECT_EQ(r.status, 20);
        EXPECT_TRUE(out == plain_out) << "the bytes differ from those without repair lines";
        EXPECT_NE(r.err.find("tarnwick: out: not repaired: "), std::string::npos) << r.err;
        EXPECT_FALSE(listed(joined(damaged)).starts_with("repaired"));
    }
}

// Nearly a third of the lines changed: more than any parity here rebuilds.
TEST(RepairBeyond, NeverWholeAndNoWorseThanWithoutRepairLines) {
    std::mt19937_64 random(30);
    for (const unsigned percent : {5u, 10u}) {
        for (int trial = 0; trial < 3; ++trial) {
            const std::size_t size = 1024 + static_cast<std::size_t>(random() % 299'000);
            const Encoded e = encode(size, percent, random());
            Lines damaged = e.lines;
            for (const std::size_t i : pick_lines(e, e.data_lines() * 3 / 10, random)) {
                if (random() % 2)
                    fail_checksum(damaged[i], random);
                else
                    pass_checksum(damaged[i], random);
            }
            const auto [r, out] = decode(joined(damaged));
            const auto [plain, plain_out] = decode(joined(e.without_repair(damaged)));
            SCOPED_TRACE("size " + std::to_string(size));
            EXPECT_EQ(r.status, 20);
            EXPECT_TRUE(out == plain_out) << "the bytes differ from those without repair lines";
            EXPECT_FALSE(r.err.starts_with("repaired ") ||
                         r.err.find("\nrepaired ") != std::string::npos)
                << r.err;
            EXPECT_NE(r.err.find("tarnwick: out: not repaired: "), std::string::npos) << r.err;
            EXPECT_NE(r.err.find(" not whole: out ("), std::string::npos) << r.err;
            EXPECT_FALSE(listed(joined(damaged)).starts_with("repaired"));
        }
    }
}

// Both header lines written again with another file CRC-32, each line
// with its own check made anew, so that the decoder keeps them.
Lines with_header_crc_changed(const Encoded& e) {
    using namespace tarnwick::detail;
    Lines lines = e.lines;
    for (std::string& line : lines) {
        const ParsedRepairLine parsed = parse_repair_line(line);
        if (parsed.status != RepairLineStatus::ok || parsed.record.kind != repair_header_kind)
            continue;
        auto layout = read_header(parsed.record.content);
        EXPECT_TRUE(layout);
        layout->parameters.file_crc ^= 1;
        RepairRecord record = parsed.record;
        record.content = header_content(*layout);
        std::array<char, repair_line_stride> written{};
        write_repair_line(record, written);
        line.assign(written.data(), repair_line_chars);
    }
    return lines;
}

struct WholeCase {
    const char* label;
    const char* script;   // decodes in.txt; the section is named f.bin
    const char* file;     // where the bytes are left
    const char* existing; // a file of someone else's at f.bin before, if any
};

class RepairOutputWhole : public testing::TestWithParam<WholeCase> {};

// An undamaged text with repair lines, into each kind of output: the bytes
// as decoded, nothing said, status 0; where the output is a file that can
// be rewritten, by the CRC-32 summed as it was written.
TEST_P(RepairOutputWhole, DecodesAsWithoutRepairLines) {
    const auto& c = GetParam();
    const Encoded e = encode(1'500'000, 5, 11);
    TempDir dir;
    dir.write("in.txt", joined(e.lines));
    if (*c.existing) dir.write("f.bin", c.existing);
    const Outcome r = e2e::run_shell(dir, c.script);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(
        test::same_bytes(std::string_view(c.file) == "-" ? r.out : dir.read(c.file), e.file));
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, RepairOutputWhole,
    testing::Values(WholeCase{"new_file", "$T in.txt", "f.bin", ""},
                    WholeCase{"replaced_file", "$T in.txt", "f.bin", "someone else's"},
                    WholeCase{"next_free_name", "$T in.txt KEEP", "f.bin.1", "someone else's"},
                    WholeCase{"typed_file", "$T in.txt TO out", "out", ""},
                    WholeCase{"standard_output_to_a_file", "$T in.txt TO - > out", "out", ""},
                    WholeCase{"pipe", "$T in.txt TO - | cat", "-", ""}),
    test::by_label);

// Lines that all passed their checksums, in place, but a header whose
// CRC-32 is not the file's: never whole, and the bytes as decoded. Standard
// output cannot be read back, and is judged by the checksums alone, as
// without repair lines.
TEST(RepairOutput, AHeaderCrcThatIsNotTheFilesIsNeverWhole) {
    const Encoded e = encode(1'500'000, 5, 12);
    TempDir dir;
    dir.write("in.txt", joined(with_header_crc_changed(e)));
    const Outcome r = run_tool(dir, {"in.txt", "TO", "out"});
    EXPECT_EQ(r.status, 20);
    EXPECT_EQ(r.err, "tarnwick: out: not repaired: 0 lines lost or damaged, and its repair "
                     "lines rebuild at most 1794 (fewer where the losses gather)\n"
                     "tarnwick: 1 of 1 section not whole: out (beyond repair)\n");
    EXPECT_TRUE(test::same_bytes(dir.read("out"), e.file));
    const Outcome piped = e2e::run_shell(dir, "$T in.txt TO - | cat");
    EXPECT_EQ(piped.err, "");
    EXPECT_TRUE(test::same_bytes(piped.out, e.file));
}

// Standard output cannot be read back: today's bytes, and a message.
TEST(RepairOutput, APipeGetsTheBytesAsDecodedAndAMessage) {
    std::mt19937_64 random(7);
    const Encoded e = encode(20'000, 5, 7);
    Lines damaged = e.lines;
    fail_checksum(damaged[e.first_data + 5], random);
    TempDir dir;
    dir.write("in.txt", joined(damaged));
    dir.write("plain.txt", joined(e.without_repair(damaged)));
    const Outcome r = e2e::run_shell(dir, "$T in.txt TO - | cat");
    const Outcome plain = e2e::run_shell(dir, "$T plain.txt TO - | cat");
    EXPECT_EQ(r.status, 0); // of cat
    EXPECT_TRUE(r.out == plain.out) << "the bytes differ from those without repair lines";
    const std::string mismatch = "ERROR: checksum mismatch decoding stdout, line 6.\n";
    EXPECT_EQ(r.err, mismatch +
                         "tarnwick: stdout: not repaired: repair needs an output that can be read "
                         "back and written again (a regular file)\n"
                         "tarnwick: 1 of 1 section not whole: stdout (checksum mismatch)\n");
    const Outcome status = e2e::run_shell(dir, "$T in.txt TO - >/dev/null; echo $?");
    EXPECT_EQ(status.out, "20\n");
}

} // namespace
