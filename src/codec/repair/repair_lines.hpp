// Repair lines as text: one line from its record and back (with the line's
// own check), the header's fields, and the writer that makes every repair
// line of a file from its bytes. No I/O: finished parts go to a
// RepairStore.
#pragma once

#include "repair_format.hpp"

#include <tarnwick/encoder.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::detail {

// One repair line's meaning: its kind letter, its sequence number among
// the section's repair lines and its 38 content bytes.
struct RepairRecord {
    char kind = repair_header_kind;
    std::uint32_t sequence = 0;
    std::array<std::uint8_t, repair_content_bytes> content{};
    bool operator==(const RepairRecord&) const = default;
};

// A repair line with its line feed.
inline constexpr std::size_t repair_line_stride = repair_line_chars + 1;

// Writes the line of `record` and a line feed into `out`.
void write_repair_line(const RepairRecord& record, std::span<char, repair_line_stride> out);

enum class RepairLineStatus {
    ok,
    not_repair_line, // does not start with a kind letter
    damaged,         // starts with one, but is no frame or fails its check
};
struct ParsedRepairLine {
    RepairLineStatus status = RepairLineStatus::not_repair_line;
    RepairRecord record; // when ok
};

// Reads one line, without or with its line feed; white space at its end
// (a carriage return, spaces that a mailer added) is ignored.
ParsedRepairLine parse_repair_line(std::string_view line);

// The content of the header line for `layout`, and back: the parameters of
// a header whose fields are in range and agree with each other.
std::array<std::uint8_t, repair_content_bytes> header_content(const RepairLayout& layout);
std::optional<RepairLayout>
read_header(std::span<const std::uint8_t, repair_content_bytes> content);

// Makes the repair lines of one file from its bytes, fed in pieces of any
// size (the text does not depend on the split).
//
// Memory: the parity of the block being coded (at most 1.5 MB, at 50 %),
// up to 16 KiB of group checks, and, when the input's size is not given in
// advance, the bytes of the block being read (up to block_lines * 45
// bytes), since its stripes follow from its length. The group checks and
// the parity of finished blocks go to a RepairStore, the writer's own in
// memory unless one is given; the lines are made from what it reads back
// as they are written.
class RepairWriter {
  public:
    // Nothing when the parameters are out of range. `known_size`, when
    // given, is the size of the whole input; the writer then codes each
    // line as it comes and holds no input bytes. `store`, when given, must
    // outlive the writer.
    static std::optional<RepairWriter>
    create(unsigned percent, std::uint32_t block_lines = repair_default_block_lines,
           std::optional<std::uint64_t> known_size = std::nullopt, RepairStore* store = nullptr);

    // Keeps the group checks and the parity in `store` from now on; only
    // before the first add().
    void use_store(RepairStore& store);

    // Leaves the group checks and the parity to RepairPieces: add() only
    // counts the bytes, and take_pieces() gives what the pieces made (in
    // the store). Only before the first add().
    void leave_to_pieces();
    // After leave_to_pieces(), before end(): the parameters of the pieces
    // of the input (its size, the CRC-32 of its bytes), every one made into
    // the store. False, and no lines, for another percentage.
    bool take_pieces(const RepairParameters& pieces);

    // Takes the next bytes. With a known size, bytes beyond it are an
    // error that end() reports.
    void add(std::span<const std::uint8_t> bytes);

    // Ends the input: false when it differed from its known size, when its
    // repair lines would number 2^32 or more, or when the store failed to
    // keep its bytes. Then no line is written.
    bool end();

    // After end(): the next repair lines, each with its line feed, into
    // the start of `out`, as many whole lines as fit; the characters
    // written. 0 once every line is written, or when the store fails to
    // read back.
    std::size_t write_lines(std::span<char> out);
    bool all_written() const;

    // After end(): the lines from number `line` on, as write_lines() would
    // write them there, with `read_back` for what the store reads; from
    // several threads at once when the store's reads allow it. The
    // characters written, and whether the store failed to read back (the
    // lines then stop there).
    struct LinesWritten {
        std::size_t chars = 0;
        bool store_failed = false;
    };
    LinesWritten write_lines_at(std::uint64_t line, std::span<char> out,
                                std::vector<std::uint8_t>& read_back) const;
    // After end(): every line, 0 when there are none.
    std::uint64_t total_lines() const;

    // end(), then every line in one text; nothing where end() says false.
    std::optional<std::string> finish();

  private:
    static constexpr std::uint64_t group_bytes = repair_group_lines * repair_row_bytes;

    RepairWriter(unsigned percent, std::uint32_t block_lines, std::optional<std::uint64_t> size,
                 RepairStore* store);
    void check_lines(std::span<const std::uint8_t> lines);
    void add_lines(std::span<const std::uint8_t> rows);
    void code_held_block();
    void start_block(std::uint32_t lines);
    void code_lines(std::uint32_t first, std::span<const std::uint8_t> rows);
    void end_block();
    void end_group();
    bool end_from_pieces();
    void keep(RepairStore::Part part, std::span<const std::uint8_t> bytes);
    bool write_checks(std::uint64_t line, std::uint64_t lines, char* out,
                      std::vector<std::uint8_t>& read_back) const;
    bool write_parity(std::uint64_t line, std::uint64_t lines, char* out,
                      std::vector<std::uint8_t>& read_back) const;

    unsigned percent_;
    std::uint32_t block_lines_;
    std::optional<std::uint64_t> known_size_;
    std::uint64_t size_ = 0;
    std::uint32_t file_crc_ = 0;
    std::uint32_t group_crc_ = 0;
    std::uint32_t group_fill_ = 0; // lines in the group being read
    std::uint64_t groups_ended_ = 0;
    std::vector<std::uint8_t> checks_;                 // group checks not yet kept, big-endian
    std::array<std::uint8_t, repair_row_bytes> row_{}; // the line being filled
    std::size_t row_fill_ = 0;
    std::uint64_t lines_ = 0; // whole lines coded or held
    // The block being coded: its shape, its parity, its line count so far,
    // and (size unknown) its lines' bytes held until it ends.
    RepairBlock block_;
    std::vector<std::uint8_t> block_parity_;
    std::uint32_t block_fill_ = 0;
    std::vector<std::uint8_t> held_;
    // Where the group checks and the parity of the blocks before are kept:
    // `own_store_` unless the caller gave one.
    std::unique_ptr<RepairStore> own_store_;
    RepairStore* store_;
    bool store_failed_ = false;
    // Whether RepairPieces make the repair data, and have made it.
    bool from_pieces_ = false;
    bool pieces_taken_ = false;
    // After end(): the layout and the sequence number of the next line.
    std::optional<RepairLayout> layout_;
    std::uint64_t next_line_ = 0;
    std::vector<std::uint8_t> read_back_; // what the store reads for a run of lines
};

// The repair lines of `file` at `percent`, its size known; nothing when the
// parameters are out of range.
std::optional<std::string> repair_lines_for(std::span<const std::uint8_t> file, unsigned percent,
                                            std::uint32_t block_lines = repair_block_lines_max);

} // namespace tarnwick::detail
