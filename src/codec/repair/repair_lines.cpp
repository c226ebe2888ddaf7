/*
 * Encodes and checks single repair lines, converts the header to and from a layout, and makes a
 * file's repair lines in two phases. While input arrives, add() cuts it into 45-byte rows and
 * hands them to check_lines() for the group checks and to add_lines() for the parity; both reach
 * the store through keep(). end() closes the open group and block and sets layout_, without which
 * no line is written. Then write_lines() or write_lines_at() reads the store back and frames it.
 * After leave_to_pieces(), the first phase just counts bytes and take_pieces() supplies the
 * parameters.
 */
#include "repair_lines.hpp"

#include "crc32.hpp"
#include "reed_solomon.hpp"

#include <algorithm>

namespace tarnwick::detail {

namespace {

// base64url: A-Z a-z 0-9 - _, no padding; none of them a space or a dot.
constexpr char url_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
// One past the largest six-bit value, so it cannot be mistaken for a decoded character.
constexpr unsigned url_not_data = 64;

constexpr unsigned url_value(char c) {
    if (c >= 'A' && c <= 'Z') return static_cast<unsigned>(c - 'A');
    if (c >= 'a' && c <= 'z') return static_cast<unsigned>(c - 'a') + 26;
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0') + 52;
    if (c == '-') return 62;
    if (c == '_') return 63;
    return url_not_data;
}

// url_value of every character, so that a line's parse looks each up once.
constexpr std::array<std::uint8_t, 256> url_values = [] {
    std::array<std::uint8_t, 256> values{};
    for (unsigned c = 0; c < 256; ++c)
        values[c] = static_cast<std::uint8_t>(url_value(static_cast<char>(c)));
    return values;
}();

constexpr bool is_kind(char c) {
    return c == repair_header_kind || c == repair_checks_kind || c == repair_parity_kind;
}

using Frame = std::array<std::uint8_t, repair_frame_bytes>;
constexpr std::size_t frame_checked = repair_frame_bytes - 3; // bytes under the check

// Stores the low `bytes` bytes of v, highest first, and drops what lies above them: 0x0102 in 4
// bytes becomes 00 00 01 02.
void put_be(std::uint8_t* at, std::uint64_t v, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; ++i)
        at[i] = static_cast<std::uint8_t>(v >> (8 * (bytes - 1 - i)));
}
std::uint64_t get_be(const std::uint8_t* at, std::size_t bytes) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < bytes; ++i)
        v = (v << 8u) | at[i];
    return v;
}

// The line's check: the low 24 bits of the CRC-32 of its kind letter and
// the frame's first 42 bytes.
std::uint32_t frame_check(char kind, const Frame& frame) {
    const std::uint8_t letter[1] = {static_cast<std::uint8_t>(kind)};
    // The letter's CRC is the starting value for the frame's, so a line whose kind letter changed
    // fails its check even when its 60 characters are intact.
    return crc32(std::span(frame).first(frame_checked), crc32_bytewise(letter)) & 0xFFFFFFu;
}

} // namespace

void write_repair_line(const RepairRecord& record, std::span<char, repair_line_stride> out) {
    Frame frame{};
    put_be(frame.data(), record.sequence, 4);
    std::copy(record.content.begin(), record.content.end(), frame.begin() + 4);
    // Goes in last, since it covers the sequence number and the content written above.
    put_be(frame.data() + frame_checked, frame_check(record.kind, frame), 3);
    out[0] = record.kind;
    // Three bytes become four characters of six bits, highest first: the bytes 00 00 01 give
    // "AAAB". The 45 bytes divide evenly into 15 such steps, which is why no padding is needed.
    for (std::size_t i = 0; i < repair_frame_bytes; i += 3) {
        const std::uint32_t v =
            (unsigned{frame[i]} << 16u) | (unsigned{frame[i + 1]} << 8u) | frame[i + 2];
        char* at = out.data() + 1 + i / 3 * 4;
        for (unsigned c = 0; c < 4; ++c)
            at[c] = url_alphabet[(v >> (18u - 6u * c)) & 63u];
    }
    out[repair_line_chars] = '\n';
}

ParsedRepairLine parse_repair_line(std::string_view line) {
    // Trimming comes before the length test, which wants exactly 61 characters. The range from tab
    // to carriage return takes in the line feed.
    while (!line.empty() && (line.back() == ' ' || (line.back() >= '\t' && line.back() <= '\r')))
        line.remove_suffix(1);
    ParsedRepairLine parsed;
    if (line.empty() || !is_kind(line[0])) return parsed;
    // Set ahead of the tests, so that each early return below reports a damaged line and leaves
    // the record at its defaults.
    parsed.status = RepairLineStatus::damaged;
    if (line.size() != repair_line_chars) return parsed;
    Frame frame{};
    for (std::size_t i = 0; i < repair_frame_bytes; i += 3) {
        std::uint32_t v = 0;
        for (unsigned c = 0; c < 4; ++c) {
            // The cast keeps characters above 127 from becoming negative indices where char is
            // signed.
            const unsigned value = url_values[static_cast<unsigned char>(line[1 + i / 3 * 4 + c])];
            if (value == url_not_data) return parsed;
            v = (v << 6u) | value;
        }
        frame[i] = static_cast<std::uint8_t>(v >> 16u);
        frame[i + 1] = static_cast<std::uint8_t>(v >> 8u);
        frame[i + 2] = static_cast<std::uint8_t>(v);
    }
    // Recomputed with the letter as it was read, so letter, sequence and content are confirmed
    // together before the record is filled.
    if (get_be(frame.data() + frame_checked, 3) != frame_check(line[0], frame)) return parsed;
    parsed.status = RepairLineStatus::ok;
    parsed.record.kind = line[0];
    parsed.record.sequence = static_cast<std::uint32_t>(get_be(frame.data(), 4));
    std::copy_n(frame.begin() + 4, repair_content_bytes, parsed.record.content.begin());
    return parsed;
}

// Header content: version, percent, group lines (2 bytes), block lines (4),
// file size (8), data lines (8), file CRC-32 (4), total lines (4), 6 zero
// bytes; numbers big-endian.
namespace {
namespace at {
constexpr std::size_t version = 0, percent = 1, group = 2, block = 4, size = 8, lines = 16,
                      crc = 24, total = 28, reserved = 32;
} // namespace at
} // namespace

std::array<std::uint8_t, repair_content_bytes> header_content(const RepairLayout& layout) {
    // Starts as zeros, which leaves the reserved bytes as read_header() demands them. The narrow
    // fields fit for a layout from repair_layout(): percent is at most 50 and total_lines is below
    // 2^32.
    std::array<std::uint8_t, repair_content_bytes> c{};
    const RepairParameters& p = layout.parameters;
    c[at::version] = repair_version;
    c[at::percent] = static_cast<std::uint8_t>(p.percent);
    put_be(&c[at::group], repair_group_lines, 2);
    put_be(&c[at::block], p.block_lines, 4);
    put_be(&c[at::size], p.file_size, 8);
    put_be(&c[at::lines], layout.data_lines, 8);
    put_be(&c[at::crc], p.file_crc, 4);
    put_be(&c[at::total], layout.total_lines, 4);
    return c;
}

std::optional<RepairLayout> read_header(std::span<const std::uint8_t, repair_content_bytes> c) {
    if (c[at::version] != repair_version || get_be(&c[at::group], 2) != repair_group_lines)
        return std::nullopt;
    // Non-zero reserved bytes refuse the header rather than being ignored.
    if (std::any_of(c.begin() + at::reserved, c.end(), [](std::uint8_t b) { return b != 0; }))
        return std::nullopt;
    RepairParameters p;
    p.percent = c[at::percent];
    p.block_lines = static_cast<std::uint32_t>(get_be(&c[at::block], 4));
    p.file_size = get_be(&c[at::size], 8);
    p.file_crc = static_cast<std::uint32_t>(get_be(&c[at::crc], 4));
    // Sizes from 2^62 on are refused before any layout arithmetic runs on them.
    if (p.file_size >> 62u) return std::nullopt;
    // The data and total line counts are redundant, so they are derived afresh and compared: a
    // header for 4500 bytes that says 101 data lines is refused. The range checks on percent and
    // block size happen inside repair_layout().
    auto layout = repair_layout(p);
    if (!layout || layout->data_lines != get_be(&c[at::lines], 8) ||
        layout->total_lines != get_be(&c[at::total], 4))
        return std::nullopt;
    return layout;
}

// ---------------------------------------------------------------------------
// The writer.

namespace {

// The store of a writer that was given none: both parts in memory.
class MemoryStore final : public RepairStore {
  public:
    bool append(Part part, std::span<const std::uint8_t> bytes) override {
        std::vector<std::uint8_t>& kept = of(part);
        kept.insert(kept.end(), bytes.begin(), bytes.end());
        return true;
    }
    bool read(Part part, std::uint64_t offset, std::span<std::uint8_t> bytes) override {
        const std::vector<std::uint8_t>& kept = of(part);
        // Compares by subtraction, so that a huge offset cannot wrap around as offset + size
        // could. A range that runs past the end fails as a whole and copies nothing.
        if (offset > kept.size() || bytes.size() > kept.size() - offset) return false;
        std::copy_n(kept.begin() + static_cast<std::ptrdiff_t>(offset), bytes.size(),
                    bytes.begin());
        return true;
    }

  private:
    std::vector<std::uint8_t>& of(Part part) { return part == Part::checks ? checks_ : parity_; }
    std::vector<std::uint8_t> checks_;
    std::vector<std::uint8_t> parity_;
};

// Group checks gathered before they go to the store, and the most lines
// made from one read of the store.
constexpr std::size_t checks_kept_at_once = 4096 * 4;
// Bounds the read-back buffer: 1024 parity lines need 38912 bytes, however large the caller's
// output is.
constexpr std::uint64_t lines_per_read = 1024;

} // namespace

std::optional<RepairWriter> RepairWriter::create(unsigned percent, std::uint32_t block_lines,
                                                 std::optional<std::uint64_t> known_size,
                                                 RepairStore* store) {
    // Percentage and block size are tested here, before there is a writer; the limit on the number
    // of lines waits for end(), when the size is known.
    if (!valid_parameters({.percent = percent, .block_lines = block_lines})) return std::nullopt;
    return RepairWriter(percent, block_lines, known_size, store);
}

// store_ may point into own_store_, so own_store_ has to be declared, and thus initialized, before
// it. The in-memory store lives on the heap, so the pointer stays good when the writer is moved
// out of create().
RepairWriter::RepairWriter(unsigned percent, std::uint32_t block_lines,
                           std::optional<std::uint64_t> size, RepairStore* store)
    : percent_(percent), block_lines_(block_lines), known_size_(size),
      own_store_(store ? nullptr : std::make_unique<MemoryStore>()),
      store_(store ? store : own_store_.get()) {}

// Drops the writer's own store with whatever it held, hence the rule to call this before the first
// add(). The given store is not owned.
void RepairWriter::use_store(RepairStore& store) {
    own_store_.reset();
    store_ = &store;
}

void RepairWriter::leave_to_pieces() {
    from_pieces_ = true;
}

// The pieces' size and block size replace the writer's own, including the count add() made. The
// percentage must match because end_from_pieces() builds the layout from percent_. After a false
// return, end() fails too.
bool RepairWriter::take_pieces(const RepairParameters& pieces) {
    pieces_taken_ = from_pieces_ && pieces.percent == percent_;
    if (!pieces_taken_) return false;
    size_ = pieces.file_size;
    block_lines_ = pieces.block_lines;
    file_crc_ = pieces.file_crc;
    return true;
}

void RepairWriter::keep(RepairStore::Part part, std::span<const std::uint8_t> bytes) {
    // A failure sticks: later parts are not appended behind a gap, and end() turns the flag into
    // its false result.
    if (!store_failed_ && !bytes.empty()) store_failed_ = !store_->append(part, bytes);
}

void RepairWriter::add(std::span<const std::uint8_t> bytes) {
    // Counted before the groups are checked, because end_group() works out the length of its group
    // from size_.
    size_ += bytes.size();
    if (from_pieces_) return;
    while (!bytes.empty()) {
        // Rows are coded without a copy when no partial row is waiting. Adding 100 bytes codes 90
        // in place and keeps 10 in row_; 50 more fill that row with 35 and leave 15 in it.
        if (row_fill_ == 0 && bytes.size() >= repair_row_bytes) {
            // Whole lines, coded as they stand in `bytes`.
            const std::size_t whole = bytes.size() / repair_row_bytes * repair_row_bytes;
            check_lines(bytes.first(whole));
            add_lines(bytes.first(whole));
            bytes = bytes.subspan(whole);
            continue;
        }
        const std::size_t take = std::min(bytes.size(), repair_row_bytes - row_fill_);
        std::copy_n(bytes.begin(), take, row_.begin() + static_cast<std::ptrdiff_t>(row_fill_));
        row_fill_ += take;
        bytes = bytes.subspan(take);
        // A row still short means that `bytes` has run out; the rest waits for the next add() or
        // for end().
        if (row_fill_ < repair_row_bytes) break;
        check_lines(row_);
        add_lines(row_);
        row_fill_ = 0;
    }
}

// The group checks of whole lines: each group's CRC-32 taken as far as the
// lines go, and kept when its 16 lines are in.
void RepairWriter::check_lines(std::span<const std::uint8_t> lines) {
    while (!lines.empty()) {
        // Stops at the group's border, so a long run is split there and a short one leaves
        // group_crc_ and group_fill_ to carry on in the next call.
        const std::size_t take =
            std::min(lines.size(), (repair_group_lines - group_fill_) * repair_row_bytes);
        group_crc_ = crc32(lines.first(take), group_crc_);
        group_fill_ += static_cast<std::uint32_t>(take / repair_row_bytes);
        lines = lines.subspan(take);
        if (group_fill_ == repair_group_lines) end_group();
    }
}

// The group's check is kept, and the file's CRC-32 goes on past the group
// from its check, without reading the bytes again.
void RepairWriter::end_group() {
    // Full groups all have the same length, 720 bytes, so the multiplier that moves a CRC past one
    // is a compile-time constant. A short group needs the general combination with its own length.
    static constexpr std::uint32_t past_full_group = crc32_shift(group_bytes);
    // The bytes from this group's start to the end of what was added, which may reach past the
    // group. Bytes decide here, not group_fill_: a file of 715 bytes fills 16 lines, yet its group
    // is 5 bytes short and must be combined with length 715.
    const std::uint64_t bytes = size_ - groups_ended_ * group_bytes;
    file_crc_ = bytes >= group_bytes ? crc32_multiply(past_full_group, file_crc_) ^ group_crc_
                                     : crc32_combine(file_crc_, group_crc_, bytes);
    ++groups_ended_;
    checks_.resize(checks_.size() + 4);
    put_be(&checks_[checks_.size() - 4], group_crc_, 4);
    // Equality is enough, as the buffer grows by 4 and the limit is a multiple of 4.
    if (checks_.size() == checks_kept_at_once) {
        keep(RepairStore::Part::checks, checks_);
        checks_.clear();
    }
    group_crc_ = 0;
    group_fill_ = 0;
}

// Codes whole lines, block by block: as they come when the size is known,
// else held until their block is full (only then is its shape known).
void RepairWriter::add_lines(std::span<const std::uint8_t> rows) {
    while (!rows.empty()) {
        const std::uint64_t count = rows.size() / repair_row_bytes;
        if (known_size_) {
            const std::uint64_t expected = repair_data_lines(*known_size_);
            // Also keeps `left` below at 1 or more: with no lines left it would start a block of
            // none, and past that the subtraction would wrap. Surplus bytes that still fit in the
            // last expected row are not seen here, but in end() by the size.
            if (lines_ >= expected) { // more than announced: refused at the end
                lines_ += count;
                return;
            }
            if (block_fill_ == 0) {
                const std::uint64_t left = expected - lines_;
                start_block(
                    static_cast<std::uint32_t>(std::min<std::uint64_t>(block_lines_, left)));
            }
        }
        // With a known size the last block may be shorter than block_lines_, and its own count is
        // the limit. Rows beyond the room go round the loop into the next block: 20 rows with
        // blocks of 16 split into 16 and 4.
        const std::uint32_t room = (known_size_ ? block_.lines : block_lines_) - block_fill_;
        const auto take = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, room));
        const auto run = rows.first(std::size_t{take} * repair_row_bytes);
        lines_ += take;
        if (known_size_) {
            // block_fill_ is still the number of the run's first line in the block, so it moves on
            // after this call.
            code_lines(block_fill_, run);
            block_fill_ += take;
            if (block_fill_ == block_.lines) end_block();
        } else {
            held_.insert(held_.end(), run.begin(), run.end());
            block_fill_ += take;
            if (block_fill_ == block_lines_) code_held_block();
        }
        rows = rows.subspan(run.size());
    }
}

void RepairWriter::code_held_block() {
    // The number of held lines becomes the block's length, which may be a short one when end()
    // calls this. end_block() then empties held_ and the count for the next block.
    start_block(block_fill_);
    code_lines(0, held_);
    end_block();
}

void RepairWriter::start_block(std::uint32_t lines) {
    block_ = repair_block_shape(lines, percent_);
    // Zeros are needed because code_lines() accumulates into the parity. The size is that of whole
    // lines, so the tail is already the padding: 100 lines at 5 % have 225 parity bytes in a
    // buffer of 228.
    block_parity_.assign(held(block_.parity_lines * repair_content_bytes), 0);
}

// Codes the block's lines from `first` on. Line i of the block is row
// i / stripes of stripe i % stripes, and parity row r of stripe t lies at
// (r * stripes + t) * 45: so the lines of one row number, consecutive in
// the block, meet consecutive parity bytes, and each such run is one
// multiply-add into every parity row.
void RepairWriter::code_lines(std::uint32_t first, std::span<const std::uint8_t> rows) {
    const std::uint32_t stripes = block_.stripes;
    while (!rows.empty()) {
        const std::uint32_t row = first / stripes;
        const std::uint32_t stripe = first % stripes;
        const std::size_t lines =
            std::min<std::size_t>(rows.size() / repair_row_bytes, stripes - stripe);
        // The stride is one parity row of all stripes, so that the same stripes are met again in
        // the next parity row.
        rs_add_data_row(row, rows.first(lines * repair_row_bytes),
                        &block_parity_[std::size_t{stripe} * repair_row_bytes],
                        std::size_t{stripes} * repair_row_bytes, block_.parity_rows);
        first += static_cast<std::uint32_t>(lines);
        rows = rows.subspan(lines * repair_row_bytes);
    }
}

// The block's parity is final: its lines' content, padded to whole lines,
// goes to the store, so that parity line i's content is at 38 * i there.
void RepairWriter::end_block() {
    keep(RepairStore::Part::parity, block_parity_);
    block_fill_ = 0;
    held_.clear();
}

bool RepairWriter::end() {
    if (from_pieces_) return end_from_pieces();
    // A partial last row bypasses check_lines(), which would take the padding into the CRC. For
    // 100 bytes, 10 are left over: they go into the check, 35 zeros complete the row for the
    // parity, and group_fill_ becomes 3 so that the group is closed below.
    if (row_fill_ > 0) {
        // The last group's check is of the file's bytes, without the padding.
        group_crc_ = crc32(std::span(row_).first(row_fill_), group_crc_);
        std::fill(row_.begin() + static_cast<std::ptrdiff_t>(row_fill_), row_.end(),
                  std::uint8_t{0});
        add_lines(row_);
        row_fill_ = 0;
        ++group_fill_;
    }
    if (group_fill_ > 0) end_group();
    keep(RepairStore::Part::checks, checks_);
    checks_ = {};
    // Tested after the last row has been counted and before any layout exists, so a wrong size
    // leaves nothing to write.
    if (known_size_ && *known_size_ != size_) return false;
    // A known size needs no such step: once the sizes agree, add_lines() has already ended the
    // last block on its final row.
    if (!known_size_ && block_fill_ > 0) code_held_block();
    block_parity_ = {};
    held_ = {};
    if (store_failed_) return false;
    // file_crc_ is complete only now, with the last group folded in. From here on, layout_ is what
    // lets lines be written.
    layout_ = repair_layout({percent_, block_lines_, size_, file_crc_});
    return layout_.has_value();
}

bool RepairWriter::end_from_pieces() {
    // Without an accepted take_pieces() there are no parameters to trust, and layout_ stays empty.
    if (!pieces_taken_) return false;
    layout_ = repair_layout({percent_, block_lines_, size_, file_crc_});
    return layout_.has_value();
}

bool RepairWriter::all_written() const {
    // Also true before a successful end() and after a store failure, so a loop on it stops in
    // those cases; it does not by itself mean that the lines are complete.
    return !layout_ || store_failed_ || next_line_ == layout_->total_lines;
}

namespace {

void put_line(char kind, std::uint64_t sequence, std::span<const std::uint8_t> content, char* out) {
    // The record's content starts as zeros, so a span shorter than 38 bytes is padded; a longer
    // one would overrun it. The sequence fits because the layout stays below 2^32 lines.
    RepairRecord record{.kind = kind, .sequence = static_cast<std::uint32_t>(sequence)};
    std::copy(content.begin(), content.end(), record.content.begin());
    write_repair_line(record, std::span<char, repair_line_stride>(out, repair_line_stride));
}

} // namespace

std::size_t RepairWriter::write_lines(std::span<char> out) {
    if (all_written()) return 0;
    const LinesWritten written = write_lines_at(next_line_, out, read_back_);
    // Lines made before a failure are still returned and counted; the next call then returns 0.
    store_failed_ = written.store_failed;
    next_line_ += written.chars / repair_line_stride;
    return written.chars;
}

RepairWriter::LinesWritten
RepairWriter::write_lines_at(std::uint64_t line, std::span<char> out,
                             std::vector<std::uint8_t>& read_back) const {
    if (!layout_) return {};
    const std::uint64_t last = layout_->total_lines - 1;
    const std::uint64_t first_parity = 1 + layout_->check_lines;
    // Whole lines only; the end of `out` that cannot hold 62 characters is left untouched.
    std::uint64_t room = out.size() / repair_line_stride;
    char* at = out.data();
    while (room > 0 && line <= last) {
        std::uint64_t lines = 1;
        if (line == 0 || line == last) {
            put_line(repair_header_kind, line, header_content(*layout_), at);
        } else {
            const bool checks = line < first_parity;
            lines = std::min({room, (checks ? first_parity : last) - line, lines_per_read});
            const bool read = checks ? write_checks(line, lines, at, read_back)
                                     : write_parity(line, lines, at, read_back);
            // `at` has not moved for the failed run, so the count covers just the lines finished
            // before it.
            if (!read) return {static_cast<std::size_t>(at - out.data()), true};
        }
        line += lines;
        room -= lines;
        at += lines * repair_line_stride;
    }
    return {static_cast<std::size_t>(at - out.data()), false};
}

// Check line i carries the group checks at byte 36 * i of their part, the
// last one fewer than nine and padded with zero bytes.
bool RepairWriter::write_checks(std::uint64_t line, std::uint64_t lines, char* out,
                                std::vector<std::uint8_t>& read_back) const {
    constexpr std::size_t line_bytes = 4 * repair_checks_per_line;
    const std::uint64_t from = (line - 1) * line_bytes;
    // Cut to the checks that exist, since this part is stored without padding. 20 groups are 80
    // bytes: the third check line reads bytes 72 to 79, two checks, and the rest of its content
    // stays zero.
    const std::uint64_t to = std::min(layout_->groups * 4, from + lines * line_bytes);
    read_back.resize(static_cast<std::size_t>(to - from));
    if (!store_->read(RepairStore::Part::checks, from, read_back)) return false;
    for (std::size_t i = 0; i < lines; ++i) {
        std::array<std::uint8_t, repair_content_bytes> content{};
        const auto checks = std::span(read_back).subspan(i * line_bytes);
        std::copy_n(checks.begin(), std::min(line_bytes, checks.size()), content.begin());
        put_line(repair_checks_kind, line + i, content, out + i * repair_line_stride);
    }
    return true;
}

// Parity line i carries the 38 bytes at 38 * i of the parity part.
bool RepairWriter::write_parity(std::uint64_t line, std::uint64_t lines, char* out,
                                std::vector<std::uint8_t>& read_back) const {
    // Counts parity lines across all blocks. Block borders need no care here, because end_block()
    // stores each block's parity padded to a multiple of 38 bytes; for the same reason the read
    // needs no cut at the end.
    const std::uint64_t first = line - 1 - layout_->check_lines;
    read_back.resize(static_cast<std::size_t>(lines) * repair_content_bytes);
    if (!store_->read(RepairStore::Part::parity, first * repair_content_bytes, read_back))
        return false;
    for (std::size_t i = 0; i < lines; ++i)
        put_line(repair_parity_kind, line + i,
                 std::span(read_back).subspan(i * repair_content_bytes, repair_content_bytes),
                 out + i * repair_line_stride);
    return true;
}

std::uint64_t RepairWriter::total_lines() const {
    return layout_ ? layout_->total_lines : 0;
}

std::optional<std::string> RepairWriter::finish() {
    if (!end()) return std::nullopt;
    // Sized for every line at once, so a single write_lines() call fills it; a shorter result
    // means that the store failed to read back, and no partial text is returned.
    std::string text(held(layout_->total_lines * repair_line_stride), '\0');
    const std::size_t written = write_lines(text);
    if (written != text.size()) return std::nullopt;
    return text;
}

std::optional<std::string> repair_lines_for(std::span<const std::uint8_t> file, unsigned percent,
                                            std::uint32_t block_lines) {
    // Passing the size lets rows be coded as they come, so even the large default block is not
    // held a second time. 4500 bytes at 5 % give 9 lines, a text of 558 characters.
    auto writer = RepairWriter::create(percent, block_lines, file.size());
    if (!writer) return std::nullopt;
    writer->add(file);
    return writer->finish();
}

} // namespace tarnwick::detail
