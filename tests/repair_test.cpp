// The repair lines' pure core: the field, the erasure code, the CRC-32, the
// lines as text, the rebuilding of lost lines; and, end to end, that every
// decoder at hand reads a section as if its repair lines were not there.
#include "codec/repair/crc32.hpp"
#include "codec/repair/gf256.hpp"
#include "codec/repair/reed_solomon.hpp"
#include "codec/repair/repair_alignment.hpp"
#include "codec/repair/repair_format.hpp"
#include "codec/repair/repair_lines.hpp"
#include "codec/repair/repair_planner.hpp"
#include "e2e_support.hpp"
#include "front/output.hpp"
#include "test_support.hpp"

#include <tarnwick/decoder.hpp>
#include <tarnwick/encoder.hpp>
#include <tarnwick/repair.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <numeric>
#include <random>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace tarnwick::detail;
using tarnwick::ReceivedRun;
using tarnwick::RepairFile;
using test::by_label;
using test::PrintTo;
using Bytes = std::vector<std::uint8_t>;

// ---------------------------------------------------------------------------
// GF(2^8)

// Multiplication as the definition says: carry-less, reduced by 0x11D.
std::uint8_t slow_mul(unsigned a, unsigned b) {
    unsigned product = 0;
    for (unsigned bit = 0; bit < 8; ++bit)
        if (b & (1u << bit)) product ^= a << bit;
    for (unsigned bit = 15; bit >= 8; --bit)
        if (product & (1u << bit)) product ^= gf_polynomial << (bit - 8);
    return static_cast<std::uint8_t>(product);
}

std::uint8_t byte(std::uint64_t v) {
    return static_cast<std::uint8_t>(v);
}

TEST(Gf256, MultiplicationIsCarryLessProductModuloThePolynomial) {
    for (unsigned a = 0; a < 256; ++a)
        for (unsigned b = 0; b < 256; ++b)
            ASSERT_EQ(gf_mul(byte(a), byte(b)), slow_mul(a, b)) << a << " * " << b;
}

TEST(Gf256, FieldLaws) {
    for (unsigned a = 1; a < 256; ++a) {
        ASSERT_EQ(gf_mul(byte(a), gf_inv(byte(a))), 1) << a;
        ASSERT_EQ(gf_mul(byte(a), 1), a);
        ASSERT_EQ(gf_mul(byte(a), 0), 0);
    }
    std::mt19937 rng(7);
    for (int i = 0; i < 100000; ++i) {
        const auto a = byte(rng()), b = byte(rng()), c = byte(rng());
        ASSERT_EQ(gf_mul(a, b), gf_mul(b, a));
        ASSERT_EQ(gf_mul(gf_mul(a, b), c), gf_mul(a, gf_mul(b, c)));
        ASSERT_EQ(gf_mul(a, byte(b ^ c)), gf_mul(a, b) ^ gf_mul(a, c));
    }
}

TEST(Gf256, TwoGeneratesEveryNonZeroElement) {
    std::set<unsigned> seen;
    for (unsigned i = 0; i < 255; ++i)
        seen.insert(gf_tables.exp[i]);
    EXPECT_EQ(seen.size(), 255u);
    EXPECT_EQ(seen.count(0), 0u);
}

TEST(Gf256, MultiplyAddMatchesByteByByteProducts) {
    const Bytes src = test::random_byte_vector(300, 1);
    for (const unsigned c : {0u, 1u, 2u, 0x8Eu, 0xFFu}) {
        Bytes dst = test::random_byte_vector(300, 2);
        Bytes want = dst;
        for (std::size_t i = 0; i < want.size(); ++i)
            want[i] ^= gf_mul(byte(c), src[i]);
        gf_mul_add(dst, src, byte(c));
        EXPECT_EQ(dst, want) << c;
    }
}

// ---------------------------------------------------------------------------
// Reed-Solomon

struct Code {
    std::vector<Bytes> data;
    std::vector<Bytes> parity;
};

Code encode(std::size_t k, std::size_t m, std::size_t length, std::uint64_t seed) {
    Code code;
    for (std::size_t j = 0; j < k; ++j)
        code.data.push_back(test::random_byte_vector(length, seed + j));
    code.parity.assign(m, Bytes(length));
    std::vector<std::span<std::uint8_t>> parity(code.parity.begin(), code.parity.end());
    // Rows added out of order: the parity is a sum.
    std::vector<unsigned> order(k);
    std::iota(order.begin(), order.end(), 0u);
    std::shuffle(order.begin(), order.end(), std::mt19937_64(seed));
    for (const unsigned j : order)
        rs_add_data_row(j, code.data[j], parity);
    return code;
}

// Loses `lost_data` data rows and `lost_parity` parity rows at random, and
// decodes from what is left.
struct Trial {
    RsDecodeStatus status;
    bool exact;     // every data row as before
    bool untouched; // the rows kept as they were left
};

Trial lose_and_decode(const Code& code, std::size_t lost_data, std::size_t lost_parity,
                      std::mt19937_64& rng) {
    const std::size_t k = code.data.size(), m = code.parity.size();
    std::vector<unsigned> rows(k), parity_rows(m);
    std::iota(rows.begin(), rows.end(), 0u);
    std::iota(parity_rows.begin(), parity_rows.end(), 0u);
    std::shuffle(rows.begin(), rows.end(), rng);
    std::shuffle(parity_rows.begin(), parity_rows.end(), rng);
    const std::vector<unsigned> missing(rows.begin(), rows.begin() + static_cast<long>(lost_data));
    std::vector<Bytes> data = code.data;
    for (const unsigned j : missing)
        std::fill(data[j].begin(), data[j].end(), std::uint8_t{0xA5});
    const std::vector<Bytes> left = data;
    std::vector<RsParityRow> parity;
    for (std::size_t i = lost_parity; i < m; ++i)
        parity.push_back({parity_rows[i], code.parity[parity_rows[i]]});
    std::vector<std::span<std::uint8_t>> spans(data.begin(), data.end());
    const RsDecodeStatus status = rs_decode(spans, missing, parity);
    return {status, data == code.data, data == left};
}

TEST(ReedSolomon, AnyErasuresUpToTheParityComeBackExact) {
    std::mt19937_64 rng(11);
    for (int trial = 0; trial < 400; ++trial) {
        const std::size_t k = 1 + static_cast<std::size_t>(rng() % 200);
        const std::size_t m =
            1 + static_cast<std::size_t>(rng() % std::min<std::size_t>(56, rs_max_rows - k));
        const std::size_t length = 1 + rng() % 64;
        const Code code = encode(k, m, length, rng());
        const std::size_t lost_parity = static_cast<std::size_t>(rng() % (m + 1));
        const std::size_t lost_data =
            static_cast<std::size_t>(rng() % (std::min(k, m - lost_parity) + 1));
        SCOPED_TRACE(testing::Message() << "k " << k << " m " << m << " lost " << lost_data
                                        << " data rows, " << lost_parity << " parity rows");
        const Trial t = lose_and_decode(code, lost_data, lost_parity, rng);
        ASSERT_EQ(t.status, RsDecodeStatus::ok);
        ASSERT_TRUE(t.exact);
    }
}

TEST(ReedSolomon, TheWidestStripesDecode) {
    std::mt19937_64 rng(12);
    for (const auto& [k, m] : {std::pair<std::size_t, std::size_t>{255, 1},
                               {128, 128},
                               {1, 255},
                               {243, 13},
                               {170, 85}}) {
        const Code code = encode(k, m, 45, k);
        const Trial t = lose_and_decode(code, std::min(k, m), 0, rng);
        EXPECT_EQ(t.status, RsDecodeStatus::ok) << k << "+" << m;
        EXPECT_TRUE(t.exact) << k << "+" << m;
    }
}

TEST(ReedSolomon, MoreErasuresThanParityAreRefusedAndNothingIsWritten) {
    std::mt19937_64 rng(13);
    for (int trial = 0; trial < 200; ++trial) {
        const std::size_t k = 2 + static_cast<std::size_t>(rng() % 150);
        const std::size_t m =
            1 + static_cast<std::size_t>(rng() % std::min<std::size_t>(40, k - 1));
        const Code code = encode(k, m, 1 + static_cast<std::size_t>(rng() % 50), rng());
        const std::size_t lost_parity = static_cast<std::size_t>(rng() % (m + 1));
        const std::size_t lost_data =
            m - lost_parity + 1 + static_cast<std::size_t>(rng() % (k - (m - lost_parity)));
        const Trial t = lose_and_decode(code, std::min(lost_data, k), lost_parity, rng);
        ASSERT_EQ(t.status, RsDecodeStatus::too_few_rows);
        ASSERT_TRUE(t.untouched);
    }
}

TEST(ReedSolomon, RowsOfAnotherShapeAreRefused) {
    Code code = encode(4, 2, 8, 1);
    std::vector<std::span<std::uint8_t>> data(code.data.begin(), code.data.end());
    const Bytes short_row(7);
    const unsigned one[] = {1}, twice[] = {1, 1}, beyond[] = {4};
    const RsParityRow row0{0, code.parity[0]}, row1{1, code.parity[1]};
    const RsParityRow good[] = {row0, row1}, repeated[] = {row0, row0},
                      out_of_range[] = {{252, code.parity[0]}}, too_short[] = {{0, short_row}};
    EXPECT_EQ(rs_decode(data, twice, good), RsDecodeStatus::bad_shape);
    EXPECT_EQ(rs_decode(data, beyond, good), RsDecodeStatus::bad_shape);
    EXPECT_EQ(rs_decode(data, one, repeated), RsDecodeStatus::bad_shape);
    EXPECT_EQ(rs_decode(data, one, out_of_range), RsDecodeStatus::bad_shape);
    EXPECT_EQ(rs_decode(data, one, too_short), RsDecodeStatus::bad_shape);
    EXPECT_EQ(rs_decode(data, one, good), RsDecodeStatus::ok);
}

// ---------------------------------------------------------------------------
// CRC-32

std::uint32_t crc_of(std::string_view text, std::uint32_t crc = 0) {
    return crc32({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, crc);
}

TEST(Crc32, KnownVectors) {
    EXPECT_EQ(crc_of(""), 0u);
    EXPECT_EQ(crc_of("a"), 0xE8B7BE43u);
    EXPECT_EQ(crc_of("123456789"), 0xCBF43926u);
    EXPECT_EQ(crc_of("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
    EXPECT_EQ(crc32(Bytes(32, 0)), 0x190A55ADu);
    EXPECT_EQ(crc32(Bytes(32, 0xFF)), 0xFF6CAB0Bu);
}

TEST(Crc32, GoesOnAcrossPieces) {
    const std::string text = test::random_bytes(1000, 3);
    for (std::size_t cut : {0u, 1u, 7u, 500u, 999u, 1000u})
        EXPECT_EQ(crc_of(text.substr(cut), crc_of(text.substr(0, cut))), crc_of(text)) << cut;
}

// ---------------------------------------------------------------------------
// Repair lines as text

RepairRecord random_record(std::mt19937_64& rng) {
    const char kinds[] = {repair_header_kind, repair_checks_kind, repair_parity_kind};
    RepairRecord r;
    r.kind = kinds[rng() % 3];
    r.sequence = static_cast<std::uint32_t>(rng());
    for (auto& b : r.content)
        b = byte(rng());
    return r;
}

std::string line_of(const RepairRecord& r) {
    std::string text(repair_line_stride, '\0');
    write_repair_line(r, std::span<char, repair_line_stride>(text.data(), text.size()));
    return text;
}

bool is_url_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

TEST(RepairLine, RoundTripsAndKeepsToItsCharacters) {
    std::mt19937_64 rng(21);
    for (int i = 0; i < 2000; ++i) {
        const RepairRecord r = random_record(rng);
        const std::string text = line_of(r);
        ASSERT_EQ(text.size(), 62u);
        ASSERT_EQ(text.back(), '\n');
        ASSERT_TRUE(text[0] >= 'a' && text[0] <= 'z');
        ASSERT_TRUE(std::all_of(text.begin() + 1, text.end() - 1, is_url_char)) << text;
        const ParsedRepairLine parsed = parse_repair_line(text);
        ASSERT_EQ(parsed.status, RepairLineStatus::ok);
        ASSERT_EQ(parsed.record, r);
    }
}

TEST(RepairLine, ReadsWithCarriageReturnAndTrailingBlanks) {
    std::mt19937_64 rng(22);
    const RepairRecord r = random_record(rng);
    std::string text = line_of(r);
    text.pop_back();
    for (const std::string end : {"", "\r", "\r\n", "  \t\n"})
        EXPECT_EQ(parse_repair_line(text + end).record, r) << end.size();
}

// Every change of one character, to any byte, is seen by the line's check.
TEST(RepairLine, AnyChangedCharacterIsDamage) {
    std::mt19937_64 rng(23);
    for (int i = 0; i < 20; ++i) {
        const std::string text = line_of(random_record(rng)).substr(0, repair_line_chars);
        for (std::size_t at = 0; at < text.size(); ++at)
            for (unsigned c = 1; c < 256; ++c) {
                std::string damaged = text;
                damaged[at] = static_cast<char>(c);
                if (damaged == text) continue;
                const auto status = parse_repair_line(damaged).status;
                ASSERT_NE(status, RepairLineStatus::ok) << "column " << at << " byte " << c;
                if (at > 0) {
                    ASSERT_EQ(status, RepairLineStatus::damaged);
                }
            }
    }
}

TEST(RepairLine, CutOrLengthenedLinesAreDamageAndProseIsNoRepairLine) {
    std::mt19937_64 rng(24);
    const std::string text = line_of(random_record(rng)).substr(0, repair_line_chars);
    EXPECT_EQ(parse_repair_line(text.substr(0, 60)).status, RepairLineStatus::damaged);
    EXPECT_EQ(parse_repair_line(text + "A").status, RepairLineStatus::damaged);
    EXPECT_EQ(parse_repair_line("").status, RepairLineStatus::not_repair_line);
    EXPECT_EQ(parse_repair_line("size 3").status, RepairLineStatus::not_repair_line);
    EXPECT_EQ(parse_repair_line("end").status, RepairLineStatus::not_repair_line);
    EXPECT_EQ(parse_repair_line("#86)CF").status, RepairLineStatus::not_repair_line);
    EXPECT_EQ(parse_repair_line("hello there").status, RepairLineStatus::damaged);
}

TEST(RepairHeader, RoundTripsAndRefusesFieldsThatDisagree) {
    const auto layout = repair_layout(
        {.percent = 7, .block_lines = 4096, .file_size = 1234567, .file_crc = 0xDEADBEEF});
    ASSERT_TRUE(layout);
    auto content = header_content(*layout);
    const auto back = read_header(content);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->parameters, layout->parameters);
    EXPECT_EQ(back->total_lines, layout->total_lines);
    for (const std::size_t at : {0u, 1u, 3u, 5u, 15u, 23u, 31u, 37u}) {
        auto changed = content;
        changed[at] ^= 0x40;
        EXPECT_FALSE(read_header(changed)) << "byte " << at;
    }
}

// ---------------------------------------------------------------------------
// The layout

TEST(RepairLayout, StripesTakeDistinctCauchyPoints) {
    for (unsigned p = repair_percent_min; p <= repair_percent_max; ++p) {
        const unsigned k = repair_stripe_rows_max(p);
        const unsigned m = (k * p + 99) / 100;
        EXPECT_LE(k + m, rs_max_rows) << p;
        EXPECT_GT(k + 1 + ((k + 1) * p + 99) / 100, rs_max_rows) << p;
    }
    EXPECT_EQ(repair_stripe_rows_max(5), 243u);
    EXPECT_EQ(repair_stripe_rows_max(50), 170u);
}

// The numbers of REPAIR 5 on a 100 MB file in one block: the figures that
// tarnwick(5) gives.
TEST(RepairLayout, FiveInAHundredMegabytes) {
    const auto layout = repair_layout(
        {.percent = 5, .block_lines = repair_block_lines_max, .file_size = 100'000'000});
    ASSERT_TRUE(layout);
    const RepairBlock block = repair_block(*layout, 0);
    EXPECT_EQ(layout->data_lines, 2'222'223u);
    EXPECT_EQ(block.stripes, 9145u);
    EXPECT_EQ(block.parity_rows, 13u);
    // The longest run of lost lines that costs no stripe more than its parity.
    EXPECT_EQ(std::uint64_t{block.stripes} * block.parity_rows, 118'885u);
    EXPECT_EQ(layout->check_lines, 15'433u);
    EXPECT_EQ(block.parity_lines, 140'785u);
    EXPECT_EQ(layout->total_lines, 2 + 15'433u + 140'785u);
}

// ---------------------------------------------------------------------------
// The writer

std::span<const std::uint8_t> span_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::vector<RepairRecord> records_of(const std::string& text) {
    std::vector<RepairRecord> records;
    for (std::size_t at = 0; at < text.size(); at += repair_line_stride) {
        const auto parsed =
            parse_repair_line(std::string_view(text).substr(at, repair_line_stride));
        EXPECT_EQ(parsed.status, RepairLineStatus::ok);
        records.push_back(parsed.record);
    }
    return records;
}

TEST(RepairWriter, TheTextDoesNotDependOnTheSplitOrOnKnowingTheSize) {
    std::mt19937_64 rng(31);
    for (const std::size_t size : {0u, 1u, 45u, 46u, 719u, 720u, 721u, 5000u, 100000u}) {
        const std::string file = test::random_bytes(size, size);
        const auto whole = repair_lines_for(span_of(file), 5, 64);
        ASSERT_TRUE(whole);
        auto writer = RepairWriter::create(5, 64);
        ASSERT_TRUE(writer);
        for (std::size_t at = 0; at < size;) {
            const std::size_t n =
                std::min<std::size_t>(size - at, static_cast<std::size_t>(rng() % 200));
            writer->add(span_of(file).subspan(at, n));
            at += n;
        }
        const auto pieces = writer->finish();
        ASSERT_TRUE(pieces);
        EXPECT_EQ(*pieces, *whole) << size;
        const auto layout = repair_layout({5, 64, size, crc32(span_of(file))});
        ASSERT_TRUE(layout);
        EXPECT_EQ(whole->size(), layout->total_lines * repair_line_stride);
        const auto records = records_of(*whole);
        EXPECT_EQ(records.front(), (RepairRecord{records.front().kind, 0, records.back().content}));
        EXPECT_EQ(records.back().sequence, layout->total_lines - 1);
    }
}

TEST(RepairWriter, RefusesAnInputOfAnotherSizeThanAnnounced) {
    auto writer = RepairWriter::create(5, 64, 100);
    ASSERT_TRUE(writer);
    writer->add(Bytes(99));
    EXPECT_FALSE(writer->finish());
    EXPECT_FALSE(RepairWriter::create(0));
    EXPECT_FALSE(RepairWriter::create(51));
    EXPECT_FALSE(RepairWriter::create(5, 40));
}

// A store that keeps both parts in memory, says how much it was given, and
// fails from a given call on.
class CountingStore final : public tarnwick::RepairStore {
  public:
    std::size_t appends_before_failing = SIZE_MAX;
    std::size_t reads_before_failing = SIZE_MAX;
    Bytes checks, parity;

    bool append(Part part, std::span<const std::uint8_t> bytes) override {
        if (appends_before_failing == 0) return false;
        --appends_before_failing;
        Bytes& kept = part == Part::checks ? checks : parity;
        kept.insert(kept.end(), bytes.begin(), bytes.end());
        return true;
    }
    bool read(Part part, std::uint64_t offset, std::span<std::uint8_t> bytes) override {
        if (reads_before_failing == 0) return false;
        --reads_before_failing;
        const Bytes& kept = part == Part::checks ? checks : parity;
        EXPECT_LE(offset + bytes.size(), kept.size());
        std::copy_n(kept.begin() + static_cast<std::ptrdiff_t>(offset), bytes.size(),
                    bytes.begin());
        return true;
    }
};

// What bounds the writer's memory: a block's parity leaves for the store as
// soon as the block's last line is in, and the lines made from the store
// are the lines made in memory.
TEST(RepairWriter, HandsEachBlockToTheStoreWhenItEnds) {
    constexpr std::uint32_t block_lines = 64;
    const std::size_t block_bytes = block_lines * repair_row_bytes;
    const std::string file = test::random_bytes(3 * block_bytes + 100, 5);
    const std::uint64_t block_parity = repair_block_shape(block_lines, 13).parity_lines * 38;
    CountingStore store;
    auto writer = RepairWriter::create(13, block_lines, std::nullopt, &store);
    ASSERT_TRUE(writer);
    for (std::size_t block = 1; block <= 3; ++block) {
        writer->add(span_of(file).subspan((block - 1) * block_bytes, block_bytes - 1));
        EXPECT_EQ(store.parity.size(), (block - 1) * block_parity);
        writer->add(span_of(file).subspan(block * block_bytes - 1, 1));
        EXPECT_EQ(store.parity.size(), block * block_parity);
    }
    writer->add(span_of(file).subspan(3 * block_bytes));
    const auto text = writer->finish();
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, *repair_lines_for(span_of(file), 13, block_lines));
    // 4 bytes for each group of 16 lines, the last one short.
    EXPECT_EQ(store.checks.size(), (3 * block_lines / 16 + 1) * 4);
}

TEST(RepairWriter, AStoreThatFailsGivesNoLinesOrStopsThem) {
    const std::string file = test::random_bytes(50'000, 6);
    const std::string whole = *repair_lines_for(span_of(file), 5, 64);
    for (const std::size_t appends : {0u, 1u, 5u}) {
        CountingStore store;
        store.appends_before_failing = appends;
        auto writer = RepairWriter::create(5, 64, std::nullopt, &store);
        writer->add(span_of(file));
        EXPECT_FALSE(writer->end()) << appends;
        std::string room(4 * repair_line_stride, '\0');
        EXPECT_EQ(writer->write_lines(room), 0u);
        EXPECT_TRUE(writer->all_written());
    }
    // A read that fails ends the lines after those made before it.
    CountingStore store;
    store.reads_before_failing = 1; // the checks, not the parity
    auto writer = RepairWriter::create(5, 64, std::nullopt, &store);
    writer->add(span_of(file));
    ASSERT_TRUE(writer->end());
    std::string text(whole.size(), '\0');
    const std::size_t written = writer->write_lines(text);
    EXPECT_TRUE(writer->all_written());
    EXPECT_GT(written, 0u);
    EXPECT_LT(written, whole.size());
    EXPECT_EQ(text.substr(0, written), whole.substr(0, written));
}

// ---------------------------------------------------------------------------
// Rebuilding

// Each data line of `file` received at its place, passing its checksum
// where `known` says.
std::vector<ReceivedRun> in_place(const Bytes& file, const Bytes& known) {
    std::vector<ReceivedRun> runs;
    for (std::size_t i = 0; i < known.size(); ++i)
        runs.push_back({.offset = i * repair_row_bytes,
                        .lines = 1,
                        .line_bytes = static_cast<std::uint32_t>(
                            std::min(repair_row_bytes, file.size() - i * repair_row_bytes)),
                        .checksum_ok = known[i] != 0});
    return runs;
}

RepairOutcome repair_in_memory(std::span<const RepairRecord> records, Bytes& file,
                               const Bytes& known) {
    tarnwick::MemoryRepairFile memory(file);
    return repair_file(records, in_place(file, known), &memory);
}

// A file, its repair lines, and damage done to a copy of both.
struct Damaged {
    Bytes original;
    std::vector<RepairRecord> records;
    RepairLayout layout;
    Bytes file;
    Bytes known;

    Damaged(std::size_t size, unsigned percent, std::uint32_t block_lines, std::uint64_t seed)
        : original(test::random_byte_vector(size, seed)) {
        const auto text = repair_lines_for(original, percent, block_lines);
        records = records_of(*text);
        layout = *repair_layout({percent, block_lines, size, crc32(original)});
        file = original;
        known.assign(held(layout.data_lines), 1);
    }
    void lose_line(std::uint64_t line) {
        known[held(line)] = 0;
        const std::size_t at = held(line * repair_row_bytes);
        for (std::size_t i = at; i < std::min(file.size(), at + repair_row_bytes); ++i)
            file[i] = 0x5A;
    }
    // A change that keeps the line's six-bit checksum: one byte 64 more
    // or less, so that the line's sum modulo 64 stays.
    void change_past_checksum(std::uint64_t line) { file[held(line * repair_row_bytes)] ^= 0x40; }
    void lose_repair_line(std::uint32_t sequence) {
        std::erase_if(records, [&](const RepairRecord& r) { return r.sequence == sequence; });
    }
    RepairOutcome repair() { return repair_in_memory(records, file, known); }
};

// Every parity row at hand is counted; a lost parity line takes with it
// each row it carries a byte of.
TEST(RepairPlanner, AnUndamagedFileIsWhole) {
    Damaged d(10000, 5, 64, 1);
    std::uint64_t rows = 0;
    for (std::uint64_t b = 0; b < d.layout.blocks; ++b) {
        const RepairBlock block = repair_block(d.layout, b);
        rows += std::uint64_t{block.stripes} * block.parity_rows;
    }
    EXPECT_EQ(d.repair(), (RepairOutcome{RepairStatus::whole, 0, 0, rows}));
    EXPECT_EQ(d.file, d.original);
    // The second parity line carries bytes 38 to 75: of rows 0 and 1.
    d.lose_repair_line(static_cast<std::uint32_t>(repair_block(d.layout, 0).first_sequence + 1));
    EXPECT_EQ(d.repair().parity_rows, rows - 2);
}

TEST(RepairPlanner, WithoutAHeaderNothingIsDone) {
    Damaged d(1000, 5, 64, 2);
    Damaged other(1000, 6, 64, 2);
    std::vector<RepairRecord> conflicting = d.records;
    conflicting.push_back(other.records.front());
    EXPECT_EQ(repair_in_memory(conflicting, d.file, d.known).status, RepairStatus::no_header);
    d.lose_repair_line(0);
    d.lose_repair_line(static_cast<std::uint32_t>(d.layout.total_lines - 1));
    EXPECT_EQ(d.repair().status, RepairStatus::no_header);
}

TEST(RepairPlanner, EitherHeaderIsEnough) {
    for (const bool first : {true, false}) {
        Damaged d(3000, 5, 64, 4);
        d.lose_repair_line(first ? 0 : static_cast<std::uint32_t>(d.layout.total_lines - 1));
        d.lose_line(5);
        EXPECT_EQ(d.repair().status, RepairStatus::repaired);
        EXPECT_EQ(d.file, d.original);
    }
}

// The longest run of lost lines that each block's parity covers comes back,
// wherever it lies; one line more in one block does not.
TEST(RepairPlanner, AContiguousRunUpToStripesTimesParityComesBack) {
    for (const auto& [size, percent, block_lines] :
         {std::tuple<std::size_t, unsigned, std::uint32_t>{200'000, 5, 1u << 24},
          {200'000, 5, 1024},
          {50'000, 50, 1u << 24},
          {9'000, 1, 1u << 24}}) {
        Damaged probe(size, percent, block_lines, 5);
        const RepairBlock block = repair_block(probe.layout, 0);
        const std::uint64_t run = std::uint64_t{block.stripes} * block.parity_rows;
        for (const std::uint64_t start :
             {std::uint64_t{0}, block.lines - run, (block.lines - run) / 2}) {
            Damaged d(size, percent, block_lines, 5);
            for (std::uint64_t i = start; i < start + run; ++i)
                d.lose_line(i);
            const RepairOutcome outcome = d.repair();
            EXPECT_EQ(outcome.status, RepairStatus::repaired) << size << " " << start;
            EXPECT_EQ(outcome.lines_rebuilt, run);
            EXPECT_EQ(d.file, d.original);

            Damaged beyond(size, percent, block_lines, 5);
            const std::uint64_t from = std::min(start, block.lines - run - 1);
            for (std::uint64_t i = from; i < from + run + 1; ++i)
                beyond.lose_line(i);
            EXPECT_EQ(beyond.repair().status, RepairStatus::beyond_repair) << size << " " << from;
        }
    }
}

// Random damage of every kind: lost data lines, lines changed past their
// checksum, lost check and parity lines. Whatever it is, a file reported
// whole or repaired is the original; and damage that leaves every stripe
// enough parity always comes back.
TEST(RepairPlanner, RandomDamageComesBackExactOrIsNeverReportedWhole) {
    std::mt19937_64 rng(41);
    int repaired = 0, beyond = 0;
    for (int trial = 0; trial < 300; ++trial) {
        const std::size_t size = 1 + static_cast<std::size_t>(rng() % 60'000);
        const unsigned percent = 1 + static_cast<unsigned>(rng() % 50);
        const std::uint32_t block_lines = 16u << (rng() % 8);
        Damaged d(size, percent, block_lines, rng());
        const double rate = static_cast<double>(rng() % 1000) / 10000.0;
        std::bernoulli_distribution hit(rate);
        for (std::uint64_t i = 0; i < d.layout.data_lines; ++i)
            if (hit(rng)) d.lose_line(i);
        for (int i = 0; i < 2; ++i)
            if (hit(rng)) d.change_past_checksum(rng() % d.layout.data_lines);
        for (std::uint32_t s = 1; s + 1 < d.layout.total_lines; ++s)
            if (hit(rng)) d.lose_repair_line(s);
        const RepairOutcome outcome = d.repair();
        SCOPED_TRACE(testing::Message() << "size " << size << " percent " << percent << " block "
                                        << block_lines << " rate " << rate);
        ASSERT_NE(outcome.status, RepairStatus::no_header);
        if (outcome.status == RepairStatus::repaired || outcome.status == RepairStatus::whole) {
            ASSERT_EQ(d.file, d.original);
            ++repaired;
        } else {
            ++beyond;
        }
        if (outcome.lines_lost == 0) {
            ASSERT_EQ(outcome.status, RepairStatus::whole);
        }
    }
    // The rates span both sides of the limit.
    EXPECT_GT(repaired, 50);
    EXPECT_GT(beyond, 10);
}

// Scattered lost lines and a line changed past its checksum, within what
// the parity covers, with a tenth of the parity lines lost as well.
TEST(RepairPlanner, ScatteredLossesWithinTheParityAlwaysComeBack) {
    std::mt19937_64 rng(42);
    for (int trial = 0; trial < 40; ++trial) {
        Damaged d(300'000, 5, 1u << 24, rng());
        const RepairBlock block = repair_block(d.layout, 0);
        // Per stripe at most half its parity rows lost in data lines, a
        // tenth of the parity lines lost: a loss a tenth of the parity rows
        // at most per stripe, whose rows meet at most two parity lines.
        std::vector<std::uint32_t> cost(block.stripes);
        std::bernoulli_distribution hit(0.01);
        for (std::uint64_t i = 0; i < d.layout.data_lines; ++i)
            if (hit(rng) && cost[held(i % block.stripes)] < block.parity_rows / 2) {
                ++cost[held(i % block.stripes)];
                d.lose_line(i);
            }
        for (std::uint64_t s = block.first_sequence; s < block.first_sequence + block.parity_lines;
             s += 10)
            d.lose_repair_line(static_cast<std::uint32_t>(s));
        const RepairOutcome outcome = d.repair();
        ASSERT_EQ(outcome.status, RepairStatus::repaired);
        ASSERT_EQ(d.file, d.original);
    }
}

// The file as the decoder writes it when the lines flagged in `removed`
// were lost from the text, so that those after them come earlier; and the
// table of its lines.
struct Removed {
    Bytes file;
    std::vector<ReceivedRun> runs;
    Removed(const Bytes& original, const std::vector<bool>& removed) {
        for (std::size_t line = 0; line < removed.size(); ++line) {
            if (removed[line]) continue;
            const std::size_t at = line * repair_row_bytes;
            const auto bytes =
                static_cast<std::uint32_t>(std::min(repair_row_bytes, original.size() - at));
            runs.push_back({.offset = file.size(), .lines = 1, .line_bytes = bytes});
            file.insert(file.end(), original.begin() + static_cast<std::ptrdiff_t>(at),
                        original.begin() + static_cast<std::ptrdiff_t>(at + bytes));
        }
    }
};

// Runs of lines lost from the text, one in each of some blocks: each up to
// what its block's stripes rebuild, less the two groups at its ends that
// it may cut, comes back exact, through one block or many; a run one line
// longer than the parity covers is beyond repair and leaves the file as it
// was written.
TEST(RepairPlanner, RunsLostFromTheTextComeBackInEveryBlock) {
    std::mt19937_64 rng(47);
    int repaired = 0, refused = 0;
    for (const auto& [size, block_lines] : {std::pair<std::size_t, std::uint32_t>{90'000, 1024},
                                            {200'000, 4096},
                                            {300'000, 1u << 24}}) {
        Damaged probe(size, 5, block_lines, 48);
        for (int trial = 0; trial < 9; ++trial) {
            std::vector<bool> removed(held(probe.layout.data_lines));
            const bool beyond = trial % 3 == 2;
            for (std::uint64_t b = 0; b < probe.layout.blocks; ++b) {
                const RepairBlock block = repair_block(probe.layout, b);
                const std::uint64_t most = std::uint64_t{block.stripes} * block.parity_rows;
                if (most <= 2 * repair_group_lines || (probe.layout.blocks > 1 && rng() % 3 != 0))
                    continue;
                const std::uint64_t run =
                    beyond ? most + 1 : 1 + rng() % (most - 2 * repair_group_lines);
                const std::uint64_t start = block.first_line + rng() % (block.lines - run + 1);
                std::fill_n(removed.begin() + static_cast<std::ptrdiff_t>(start), run, true);
            }
            const bool any = std::find(removed.begin(), removed.end(), true) != removed.end();
            Removed text(probe.original, removed);
            const Bytes written = text.file;
            tarnwick::MemoryRepairFile memory(text.file);
            const RepairOutcome outcome = repair_file(probe.records, text.runs, &memory);
            SCOPED_TRACE(testing::Message()
                         << "size " << size << " block " << block_lines << " trial " << trial);
            if (beyond && any) {
                EXPECT_EQ(outcome.status, RepairStatus::beyond_repair);
                EXPECT_EQ(text.file, written);
                ++refused;
            } else {
                EXPECT_EQ(outcome.status, any ? RepairStatus::repaired : RepairStatus::whole);
                EXPECT_EQ(text.file, probe.original);
                repaired += any;
            }
        }
    }
    EXPECT_GE(repaired, 8);
    EXPECT_GE(refused, 4);
}

// A block whose parity rebuilds more than 65,536 lines in a row has the
// groups after such a run looked for as far back.
TEST(RepairPlanner, ARunLostFromTheTextLongerThan65536LinesComesBack) {
    Damaged probe(6'300'000, 50, 1u << 24, 49);
    const RepairBlock block = repair_block(probe.layout, 0);
    const std::uint64_t most = std::uint64_t{block.stripes} * block.parity_rows;
    ASSERT_GT(most, slide_lines_max + 2 * repair_group_lines);
    std::vector<bool> removed(held(probe.layout.data_lines));
    std::fill_n(removed.begin() + 1000, most - 2 * repair_group_lines, true);
    Removed text(probe.original, removed);
    tarnwick::MemoryRepairFile memory(text.file);
    EXPECT_EQ(repair_file(probe.records, text.runs, &memory).status, RepairStatus::repaired);
    EXPECT_EQ(text.file, probe.original);
}

TEST(RepairPlanner, ALineChangedPastItsChecksumIsCaughtByItsGroup) {
    Damaged d(20'000, 5, 1u << 24, 43);
    d.change_past_checksum(100);
    const RepairOutcome outcome = d.repair();
    EXPECT_EQ(outcome.status, RepairStatus::repaired);
    EXPECT_EQ(outcome.lines_lost, repair_group_lines);
    EXPECT_EQ(d.file, d.original);
}

// With its group's check line lost, such a change is seen by the file's
// CRC-32 alone: not repaired, and never reported whole.
TEST(RepairPlanner, AChangeNoGroupSeesIsNeverReportedWhole) {
    Damaged d(20'000, 5, 1u << 24, 44);
    d.change_past_checksum(100);
    d.lose_repair_line(1 + 100 / repair_group_lines / repair_checks_per_line);
    EXPECT_EQ(d.repair().status, RepairStatus::beyond_repair);
}

TEST(RepairPlanner, DamagedParityIsCaughtAfterRebuilding) {
    Damaged d(20'000, 5, 1u << 24, 45);
    const RepairBlock block = repair_block(d.layout, 0);
    d.lose_line(0);
    for (auto& r : d.records)
        if (r.kind == repair_parity_kind) r.content[0] ^= 1;
    EXPECT_EQ(d.repair().status, RepairStatus::beyond_repair);
    EXPECT_GT(block.parity_lines, 0u);
}

// ---------------------------------------------------------------------------
// The library as a caller uses it: the decoder's events gathered into
// ReceivedLines and the bytes into a file, then repair_section().

// A Source over text in memory: reads of the sizes given, cycled.
class ChunkSource : public tarnwick::Source {
  public:
    ChunkSource(std::string_view text, std::vector<std::size_t> sizes)
        : rest_(text), sizes_(std::move(sizes)) {}
    long read(char* buf, std::size_t n) override {
        const std::size_t len = std::min({n, rest_.size(), sizes_[reads_++ % sizes_.size()]});
        std::copy_n(rest_.begin(), len, buf);
        rest_.remove_prefix(len);
        return static_cast<long>(len);
    }

  private:
    std::string_view rest_;
    std::vector<std::size_t> sizes_;
    std::size_t reads_ = 0;
};

struct LibraryRepair {
    tarnwick::RepairResult result;
    Bytes file;
    std::vector<ReceivedRun> runs;
};

// Decodes the first section of `text` read in pieces of `splits` into a
// buffer of `buffer` bytes, and repairs it.
LibraryRepair decode_and_repair(const std::string& text, std::vector<std::size_t> splits,
                                std::size_t buffer) {
    ChunkSource source(text, std::move(splits));
    tarnwick::Decoder decoder(source);
    tarnwick::ReceivedLines received;
    LibraryRepair out;
    Bytes room(buffer);
    for (;;) {
        const tarnwick::Event event = decoder.next(room);
        if (event.kind == tarnwick::Event::Kind::data) {
            const auto at = static_cast<std::size_t>(event.offset);
            if (out.file.size() < at + event.bytes) out.file.resize(at + event.bytes);
            std::copy_n(room.begin(), event.bytes,
                        out.file.begin() + static_cast<std::ptrdiff_t>(at));
        }
        received.take(event);
        if (event.kind == tarnwick::Event::Kind::section_end ||
            event.kind == tarnwick::Event::Kind::finished)
            break;
    }
    tarnwick::MemoryRepairFile file(out.file);
    out.result = tarnwick::repair_section(decoder.section_repair_lines(), received, &file);
    out.runs.assign(received.runs().begin(), received.runs().end());
    return out;
}

// The same damage through the library: repaired exactly, with the same
// table of received lines and the same result for every read split and
// every buffer that holds a line.
TEST(LibraryRepair, TheSameForEveryReadSplit) {
    const Bytes original = test::random_byte_vector(200'000, 77);
    const std::string text = tarnwick::encode("r.bin", 0644, original, tarnwick::Format::tarnwick,
                                              {.repair_percent = 5});
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    const std::size_t first =
        1 + static_cast<std::size_t>(
                std::find_if(lines.begin(), lines.end(),
                             [](const std::string& l) { return l.starts_with("begin "); }) -
                lines.begin());
    // A line that fails its checksum, one whose length character says 44,
    // one copied after itself and one lost, from the last back.
    lines[first + 3000][5] ^= 1;
    lines[first + 2000][0] = 'L';
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(first + 1000), lines[first + 1000]);
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(first + 500));
    std::string damaged;
    for (const std::string& line : lines)
        damaged += line + "\n";

    const LibraryRepair whole_read = decode_and_repair(damaged, {damaged.size()}, 1 << 16);
    EXPECT_EQ(whole_read.result.status, tarnwick::RepairResult::Status::repaired);
    EXPECT_EQ(whole_read.file, original);
    // The group of the copied line, the two damaged lines (which stay at
    // their places), and of the lost line's group the lines rebuilt until
    // the lost line's place was known.
    EXPECT_GT(whole_read.result.lines_rebuilt, repair_group_lines + 2);
    EXPECT_LT(whole_read.result.lines_rebuilt, 2 * repair_group_lines + 2);
    for (const std::vector<std::size_t>& splits :
         {std::vector<std::size_t>{1}, {7, 61}, {62}, {4096, 3}}) {
        for (const std::size_t buffer : {std::size_t{63}, std::size_t{1000}}) {
            const LibraryRepair r = decode_and_repair(damaged, splits, buffer);
            EXPECT_EQ(r.runs, whole_read.runs) << splits[0] << " " << buffer;
            EXPECT_EQ(r.result.status, whole_read.result.status);
            EXPECT_EQ(r.result.lines_rebuilt, whole_read.result.lines_rebuilt);
            EXPECT_EQ(r.file, original);
        }
    }
}

// A file that cannot be read back or written: repair that needs it fails.
class UnreadableFile final : public RepairFile {
  public:
    bool read(std::uint64_t, std::span<std::uint8_t>) override { return false; }
    bool write(std::uint64_t, std::span<const std::uint8_t>) override { return false; }
    bool resize(std::uint64_t) override { return false; }
};

// The section decoded through the command's output into a file, as the
// command writes it: the CRC-32 that the output sums as it writes (by its
// thread, past the first buffers) is that of the file, for every read
// split and every buffer that holds a line, and judges the section whole
// without reading it back. A CRC that is not the header's is no proof:
// the file is then read back.
TEST(LibraryRepair, TheCrcAsWrittenIsTheFilesForEveryReadSplit) {
    const Bytes original = test::random_byte_vector(3'000'000, 78);
    const std::string text = tarnwick::encode("r.bin", 0644, original, tarnwick::Format::tarnwick,
                                              {.repair_percent = 5});
    for (const std::vector<std::size_t>& splits :
         {std::vector<std::size_t>{text.size()}, {7, 61}, {4096, 3}}) {
        for (const std::size_t buffer :
             {std::size_t{63}, std::size_t{1000}, std::size_t{1} << 20}) {
            SCOPED_TRACE(std::to_string(splits[0]) + " " + std::to_string(buffer));
            e2e::TempDir dir;
            const int fd = open((dir / "out").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0);
            tarnwick::Output out(fd, tarnwick::WrittenCrc::kept);
            ChunkSource source(text, splits);
            tarnwick::Decoder decoder(source);
            tarnwick::ReceivedLines received;
            for (;;) {
                const auto room = out.room(tarnwick::Decoder::line_bytes_max);
                const auto span = std::span(room).first(std::min(room.size(), buffer));
                const tarnwick::Event event =
                    decoder.next({reinterpret_cast<std::uint8_t*>(span.data()), span.size()});
                if (event.kind == tarnwick::Event::Kind::data) out.commit(event.bytes);
                received.take(event);
                if (event.kind == tarnwick::Event::Kind::section_end) break;
            }
            const auto crc = out.written_crc();
            ASSERT_TRUE(out.close());
            const std::string file = dir.read("out");
            ASSERT_TRUE(test::same_bytes(
                file, {reinterpret_cast<const char*>(original.data()), original.size()}));
            ASSERT_EQ(crc, tarnwick::file_crc32(original));
            UnreadableFile unreadable;
            const std::string_view lines = decoder.section_repair_lines();
            EXPECT_EQ(tarnwick::repair_section(lines, received, &unreadable, crc).status,
                      tarnwick::RepairResult::Status::whole);
            EXPECT_EQ(tarnwick::repair_section(lines, received, &unreadable, ~*crc).status,
                      tarnwick::RepairResult::Status::file_failed);
        }
    }
}

// ---------------------------------------------------------------------------
// Every decoder at hand reads a section followed by repair lines as it
// reads the section alone.

using e2e::run_shell;
using e2e::TempDir;

bool installed(const std::string& check) {
    TempDir dir;
    return run_shell(dir, check).status == 0;
}

struct Reader {
    const char* label;
    const char* check;  // succeeds where the reader is at hand
    const char* script; // reads enc.txt into back.bin
};

constexpr const char* perl_reader =
    R"(perl -ne 'print unpack("u", $_) if (/^begin / .. /^end$/) && !/^(begin |end$)/' enc.txt > back.bin)";

const Reader readers[] = {
    {"tarnwick", "true", "$T enc.txt TO back.bin"},
    {"sharutils", "uudecode --version", "uudecode -o back.bin enc.txt"},
    {"busybox", "busybox uudecode --help", "busybox uudecode -o back.bin enc.txt"},
    {"python_uu", "python3 -W ignore -c 'import uu'",
     "python3 -W ignore -c 'import uu; uu.decode(\"enc.txt\", \"back.bin\")'"},
    {"perl", "perl -e 1", perl_reader},
};

struct InteropCase {
    const char* label;
    const char* kind; // the template's word for the section's kind, "" for tarnwick's own
    std::size_t size;
};

class RepairInterop : public testing::TestWithParam<InteropCase> {};

TEST_P(RepairInterop, EveryDecoderIgnoresTheRepairLines) {
    const InteropCase& c = GetParam();
    const std::string data = test::random_bytes(c.size, c.size + 7);
    TempDir dir;
    dir.write("in.bin", data);
    std::vector<std::string> items = {"in.bin", "A", "TO", "plain.txt"};
    if (*c.kind) items.push_back(c.kind);
    const auto enc = e2e::run_tool(dir, items);
    ASSERT_EQ(enc.status, 0) << enc.err;
    const auto repair = repair_lines_for(span_of(data), 5);
    ASSERT_TRUE(repair);
    const std::string plain = dir.read("plain.txt");
    for (const Reader& reader : readers) {
        if (!installed(reader.check)) {
            std::cout << "skipped: " << reader.label << " is not installed\n";
            continue;
        }
        SCOPED_TRACE(reader.label);
        const std::string script = std::string("rm -f back.bin; ") + reader.script;
        dir.write("enc.txt", plain);
        const auto alone = run_shell(dir, script);
        const std::string alone_bytes = dir.read("back.bin");
        dir.write("enc.txt", plain + *repair);
        const auto with_repair = run_shell(dir, script);
        EXPECT_EQ(with_repair.status, alone.status);
        EXPECT_EQ(with_repair.out, alone.out);
        EXPECT_EQ(with_repair.err, alone.err);
        EXPECT_TRUE(test::same_bytes(dir.read("back.bin"), alone_bytes));
        // A classic section every one of them reads whole.
        if (std::string_view(c.kind) == "CLASSIC") {
            EXPECT_EQ(with_repair.status, 0) << with_repair.err;
            EXPECT_TRUE(test::same_bytes(dir.read("back.bin"), data));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sections, RepairInterop,
                         testing::Values(InteropCase{"classic_empty", "CLASSIC", 0},
                                         InteropCase{"classic_short", "CLASSIC", 10},
                                         InteropCase{"classic_lines", "CLASSIC", 100'000},
                                         InteropCase{"own_short", "", 10},
                                         InteropCase{"own_lines", "", 100'000}),
                         by_label);

// ---------------------------------------------------------------------------
// The command: A with REPAIR writes the section as without it, then the
// repair lines of the file; decoding and LIST read such a text exactly as
// the section alone, and say nothing more.

struct EncodeCase {
    const char* label;
    const char* kind; // "" for tarnwick's own
    const char* percent;
    std::size_t size;
};

class RepairCommand : public testing::TestWithParam<EncodeCase> {};

TEST_P(RepairCommand, WritesTheSectionThenItsRepairLinesAndDecodesAsWithout) {
    const EncodeCase& c = GetParam();
    const std::string data = test::random_bytes(c.size, c.size + 11);
    TempDir dir;
    dir.write("in.bin", data);
    std::vector<std::string> plain_items = {"in.bin", "A", "TO", "plain.txt"};
    std::vector<std::string> repair_items = {"in.bin", "A", "REPAIR", c.percent, "TO", "rep.txt"};
    if (*c.kind) {
        plain_items.push_back(c.kind);
        repair_items.push_back(c.kind);
    }
    const auto plain_run = e2e::run_tool(dir, plain_items);
    const auto repair_run = e2e::run_tool(dir, repair_items);
    e2e::expect_outcome(repair_run, "", "", 0);
    ASSERT_EQ(plain_run.status, 0);
    auto writer = RepairWriter::create(static_cast<unsigned>(std::stoi(c.percent)));
    ASSERT_TRUE(writer);
    writer->add(span_of(data));
    const std::string plain = dir.read("plain.txt");
    ASSERT_EQ(dir.read("rep.txt"), plain + *writer->finish());

    // Another section after the repair lines is found as it is without them.
    const std::string after = "\nbegin 644 abc.txt\n#86)CF\n``\nend\nsize 3\n";
    dir.write("plain2.txt", plain + after);
    dir.write("rep2.txt", dir.read("rep.txt") + after);
    for (const std::vector<std::string>& how :
         {std::vector<std::string>{"TO", "out/"}, std::vector<std::string>{"LIST"}}) {
        std::filesystem::remove_all(dir / "out");
        std::filesystem::create_directory(dir / "out");
        std::vector<std::string> alone = {"plain2.txt"};
        alone.insert(alone.end(), how.begin(), how.end());
        const auto a = e2e::run_tool(dir, alone);
        const std::string a_bytes = how[0] == "TO" ? dir.read("out/in.bin") : "";
        std::filesystem::remove_all(dir / "out");
        std::filesystem::create_directory(dir / "out");
        std::vector<std::string> with = {"rep2.txt"};
        with.insert(with.end(), how.begin(), how.end());
        const auto b = e2e::run_tool(dir, with);
        EXPECT_EQ(b.out, a.out);
        EXPECT_EQ(b.err, a.err);
        EXPECT_EQ(b.status, 0) << b.err;
        EXPECT_EQ(b.status, a.status);
        if (how[0] == "TO") {
            EXPECT_TRUE(test::same_bytes(dir.read("out/in.bin"), data));
            EXPECT_TRUE(test::same_bytes(a_bytes, data));
            EXPECT_EQ(dir.read("out/abc.txt"), "abc");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sections, RepairCommand,
                         testing::Values(EncodeCase{"own_empty", "", "5", 0},
                                         EncodeCase{"own_short", "", "5", 10},
                                         EncodeCase{"own_lines", "", "10", 200'000},
                                         EncodeCase{"own_most", "", "50", 30'001},
                                         EncodeCase{"classic_lines", "CLASSIC", "5", 100'000},
                                         EncodeCase{"classic_least", "CLASSIC", "1", 4'500}),
                         by_label);

// Inputs of several blocks of 65,536 data lines, the last one short: the
// repair lines are those that encoding has always written for them, held
// here as their length and CRC-32.
struct ManyBlocksCase {
    const char* label;
    const char* kind; // "" for tarnwick's own
    const char* percent;
    std::size_t size;
    std::size_t lines;
    std::uint32_t crc;
};

class RepairManyBlocks : public testing::TestWithParam<ManyBlocksCase> {};

TEST_P(RepairManyBlocks, GiveTheLinesTheyAlwaysGave) {
    const ManyBlocksCase& c = GetParam();
    TempDir dir;
    dir.write("in.bin", test::random_bytes(c.size, c.size + 11));
    std::vector<std::string> plain_items = {"in.bin", "A", "TO", "plain.txt"};
    std::vector<std::string> repair_items = {"in.bin", "A", "REPAIR", c.percent, "TO", "rep.txt"};
    if (*c.kind) {
        plain_items.push_back(c.kind);
        repair_items.push_back(c.kind);
    }
    ASSERT_EQ(e2e::run_tool(dir, plain_items).status, 0);
    e2e::expect_outcome(e2e::run_tool(dir, repair_items), "", "", 0);
    const std::string plain = dir.read("plain.txt");
    const std::string text = dir.read("rep.txt");
    ASSERT_TRUE(text.starts_with(plain));
    const std::string lines = text.substr(plain.size());
    EXPECT_EQ(lines.size(), c.lines * repair_line_stride);
    EXPECT_EQ(crc32(span_of(lines)), c.crc);
}

INSTANTIATE_TEST_SUITE_P(Sections, RepairManyBlocks,
                         testing::Values(ManyBlocksCase{"own_two_blocks", "", "5", 3'146'728, 4915,
                                                        0xddcf3d50},
                                         ManyBlocksCase{"classic_three_blocks", "CLASSIC", "1",
                                                        6'000'000, 2808, 0x6cf3a96a}),
                         by_label);

// The command keeps the repair data in files without a name in $TMPDIR,
// and leaves nothing there; without a directory to make them in it writes
// nothing and says why.
TEST(RepairCommand, KeepsItsRepairDataInTemporaryFilesThatLeaveNothing) {
    TempDir dir;
    const std::string data = test::random_bytes(200'000, 3);
    dir.write("in.bin", data);
    std::filesystem::create_directory(dir / "tmp");
    const auto run =
        e2e::run_shell(dir, "TMPDIR=\"$PWD/tmp\" exec $T in.bin A REPAIR 5 TO out.txt");
    e2e::expect_outcome(run, "", "", 0);
    EXPECT_TRUE(std::filesystem::is_empty(dir / "tmp"));
    auto writer = RepairWriter::create(5);
    writer->add(span_of(data));
    ASSERT_TRUE(e2e::run_tool(dir, {"in.bin", "A", "TO", "plain.txt"}).status == 0);
    EXPECT_EQ(dir.read("out.txt"), dir.read("plain.txt") + *writer->finish());
}

TEST(RepairCommand, WithoutATemporaryFileWritesNothing) {
    struct Case {
        std::string tmpdir, err;
    };
    for (const Case& c : {Case{"missing", "tarnwick: missing: No such file or directory\n"},
                          Case{"in.bin", "tarnwick: in.bin: Not a directory\n"}}) {
        TempDir dir;
        dir.write("in.bin", "abc");
        for (const std::string to : {" TO out.txt", ""}) {
            const auto run =
                e2e::run_shell(dir, "TMPDIR=" + c.tmpdir + " exec $T in.bin A REPAIR 5" + to);
            e2e::expect_outcome(run, "", c.err, 20);
        }
        EXPECT_EQ(dir.files(), (e2e::Files{{"in.bin", "abc"}}));
    }
}

} // namespace
