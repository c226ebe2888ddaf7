#include "repair_planner.hpp"

#include "crc32.hpp"
#include "reed_solomon.hpp"

#include <algorithm>
#include <vector>

namespace tarnwick::detail {

namespace {

std::uint32_t read_be32(const std::uint8_t* at) {
    return (std::uint32_t{at[0]} << 24u) | (std::uint32_t{at[1]} << 16u) |
           (std::uint32_t{at[2]} << 8u) | at[3];
}

// The kind of line at each sequence number.
char kind_at(const RepairLayout& layout, std::uint64_t sequence) {
    if (sequence == 0 || sequence == layout.total_lines - 1) return repair_header_kind;
    return sequence <= layout.check_lines ? repair_checks_kind : repair_parity_kind;
}

// The repair lines by sequence number, where one of the right kind passed.
std::vector<const RepairRecord*> by_sequence(const RepairLayout& layout,
                                             std::span<const RepairRecord> records) {
    std::vector<const RepairRecord*> lines(layout.total_lines);
    for (const RepairRecord& r : records)
        if (r.sequence < layout.total_lines && r.kind == kind_at(layout, r.sequence))
            lines[r.sequence] = &r;
    return lines;
}

class Planner {
  public:
    Planner(const RepairLayout& layout, std::vector<const RepairRecord*> lines,
            std::span<std::uint8_t> file, std::span<std::uint8_t> known)
        : layout_(layout), lines_(std::move(lines)), file_(file), known_(known),
          group_crcs_(static_cast<std::size_t>(layout.groups)) {}

    RepairOutcome run();

  private:
    std::optional<std::uint32_t> group_check(std::uint64_t g) const;
    bool group_known(std::uint64_t g) const;
    bool group_matches(std::uint64_t g);
    void forget_group(std::uint64_t g);
    void repair_block(std::uint64_t b);
    void repair_stripe(const RepairBlock& block, std::uint32_t t,
                       std::span<const std::uint8_t> parity,
                       std::span<const std::uint8_t> parity_known);
    bool decode_columns(const RepairBlock& block, std::uint32_t t, std::vector<std::uint8_t>& rows,
                        std::uint32_t k, std::span<const unsigned> missing,
                        std::span<const unsigned> present, std::span<const std::uint8_t> parity,
                        std::size_t from, std::size_t to);
    std::span<std::uint8_t> line_bytes(std::uint64_t line) const;

    const RepairLayout& layout_;
    std::vector<const RepairRecord*> lines_;
    std::span<std::uint8_t> file_;
    std::span<std::uint8_t> known_;
    RepairOutcome outcome_;
    std::vector<std::uint64_t> rebuilt_;
    // Each group's CRC-32 as group_matches() last found it: once every line
    // is known, that of its bytes as they are, since each group was checked
    // after its last rebuilt line.
    std::vector<std::uint32_t> group_crcs_;
};

std::span<std::uint8_t> Planner::line_bytes(std::uint64_t line) const {
    const std::uint64_t at = line * repair_row_bytes;
    return file_.subspan(at, std::min<std::uint64_t>(repair_row_bytes, file_.size() - at));
}

std::optional<std::uint32_t> Planner::group_check(std::uint64_t g) const {
    const RepairRecord* line = lines_[1 + g / repair_checks_per_line];
    if (!line) return std::nullopt;
    return read_be32(&line->content[4 * (g % repair_checks_per_line)]);
}

bool Planner::group_known(std::uint64_t g) const {
    const std::uint64_t end =
        std::min<std::uint64_t>(layout_.data_lines, (g + 1) * repair_group_lines);
    for (std::uint64_t i = g * repair_group_lines; i < end; ++i)
        if (!known_[i]) return false;
    return true;
}

// Whether the group's lines match its check; true where the check line is lost.
bool Planner::group_matches(std::uint64_t g) {
    const std::uint64_t at = g * repair_group_lines * repair_row_bytes;
    const auto bytes = file_.subspan(
        at, std::min<std::uint64_t>(repair_group_lines * repair_row_bytes, file_.size() - at));
    const std::uint32_t crc = crc32(bytes);
    group_crcs_[static_cast<std::size_t>(g)] = crc;
    const auto check = group_check(g);
    return !check || crc == *check;
}

void Planner::forget_group(std::uint64_t g) {
    const std::uint64_t end =
        std::min<std::uint64_t>(layout_.data_lines, (g + 1) * repair_group_lines);
    for (std::uint64_t i = g * repair_group_lines; i < end; ++i)
        known_[i] = 0;
}

// Whether byte `at` of a block's parity arrived.
bool parity_byte_known(std::span<const std::uint8_t> line_known, std::uint64_t at) {
    return line_known[at / repair_content_bytes] != 0;
}

void Planner::repair_block(std::uint64_t b) {
    const RepairBlock block = detail::repair_block(layout_, b);
    // The block's parity as its lines carry it, and which lines arrived.
    std::vector<std::uint8_t> parity(block.parity_lines * repair_content_bytes);
    std::vector<std::uint8_t> parity_known(block.parity_lines);
    for (std::uint64_t i = 0; i < block.parity_lines; ++i) {
        const RepairRecord* line = lines_[block.first_sequence + i];
        if (!line) continue;
        parity_known[i] = 1;
        std::copy(line->content.begin(), line->content.end(),
                  parity.begin() + static_cast<std::ptrdiff_t>(i * repair_content_bytes));
    }
    for (std::uint32_t t = 0; t < block.stripes; ++t)
        repair_stripe(block, t, parity, parity_known);
}

std::uint64_t row_offset(const RepairBlock& block, std::uint32_t t, std::uint32_t r) {
    return (std::uint64_t{r} * block.stripes + t) * repair_row_bytes;
}

// Whether every parity line that the row at byte `at` touches arrived.
bool row_known(std::span<const std::uint8_t> line_known, std::uint64_t at) {
    const std::uint64_t last = (at + repair_row_bytes - 1) / repair_content_bytes;
    for (std::uint64_t line = at / repair_content_bytes; line <= last; ++line)
        if (!line_known[line]) return false;
    return true;
}

void Planner::repair_stripe(const RepairBlock& block, std::uint32_t t,
                            std::span<const std::uint8_t> parity,
                            std::span<const std::uint8_t> parity_known) {
    for (std::uint32_t r = 0; r < block.parity_rows; ++r)
        if (row_known(parity_known, row_offset(block, t, r))) ++outcome_.parity_rows;
    const std::uint32_t k = (block.lines - t + block.stripes - 1) / block.stripes;
    std::vector<unsigned> missing;
    for (std::uint32_t j = 0; j < k; ++j)
        if (!known_[block.first_line + t + std::uint64_t{j} * block.stripes]) missing.push_back(j);
    if (missing.empty()) return;

    // The stripe's rows, the last line of the file padded with zero bytes.
    std::vector<std::uint8_t> rows(std::size_t{k} * repair_row_bytes);
    auto line_of = [&](std::uint32_t j) {
        return block.first_line + t + std::uint64_t{j} * block.stripes;
    };
    for (std::uint32_t j = 0; j < k; ++j) {
        const auto bytes = line_bytes(line_of(j));
        std::copy(bytes.begin(), bytes.end(),
                  rows.begin() + static_cast<std::ptrdiff_t>(std::size_t{j} * repair_row_bytes));
    }
    // Each column is a codeword of its own: the columns whose parity rows
    // arrived alike are decoded together.
    std::vector<unsigned> present, next;
    std::size_t start = 0;
    auto present_in = [&](std::size_t c, std::vector<unsigned>& into) {
        into.clear();
        for (std::uint32_t r = 0; r < block.parity_rows; ++r)
            if (parity_byte_known(parity_known, row_offset(block, t, r) + c)) into.push_back(r);
    };
    present_in(0, present);
    for (std::size_t c = 1; c <= repair_row_bytes; ++c) {
        if (c < repair_row_bytes) present_in(c, next);
        if (c < repair_row_bytes && next == present) continue;
        if (!decode_columns(block, t, rows, k, missing, present, parity, start, c)) return;
        start = c;
        present.swap(next);
    }
    for (const unsigned j : missing) {
        const auto bytes = line_bytes(line_of(j));
        std::copy_n(rows.begin() + static_cast<std::ptrdiff_t>(std::size_t{j} * repair_row_bytes),
                    bytes.size(), bytes.begin());
        known_[line_of(j)] = 1;
        rebuilt_.push_back(line_of(j));
    }
}

bool Planner::decode_columns(const RepairBlock& block, std::uint32_t t,
                             std::vector<std::uint8_t>& rows, std::uint32_t k,
                             std::span<const unsigned> missing, std::span<const unsigned> present,
                             std::span<const std::uint8_t> parity, std::size_t from,
                             std::size_t to) {
    if (present.size() < missing.size()) return false;
    const std::size_t width = to - from;
    std::vector<std::span<std::uint8_t>> data(k);
    for (std::uint32_t j = 0; j < k; ++j)
        data[j] = std::span(rows).subspan(std::size_t{j} * repair_row_bytes + from, width);
    std::vector<RsParityRow> rows_at_hand;
    for (std::size_t i = 0; i < missing.size(); ++i)
        rows_at_hand.push_back(
            {present[i], parity.subspan(row_offset(block, t, present[i]) + from, width)});
    return rs_decode(data, missing, rows_at_hand) == RsDecodeStatus::ok;
}

RepairOutcome Planner::run() {
    // A group whose lines are all at hand but do not match its check holds
    // a line damaged past its checksum: the whole group is lost.
    for (std::uint64_t g = 0; g < layout_.groups; ++g)
        if (group_known(g) && !group_matches(g)) forget_group(g);
    outcome_.lines_lost =
        static_cast<std::uint64_t>(std::count(known_.begin(), known_.end(), std::uint8_t{0}));
    for (std::uint64_t b = 0; b < layout_.blocks; ++b)
        repair_block(b);
    // A rebuilt group that does not match its check was rebuilt from
    // damaged parity, or held a line damaged past its checksum.
    for (const std::uint64_t line : rebuilt_) {
        const std::uint64_t g = line / repair_group_lines;
        if (group_known(g) && !group_matches(g)) forget_group(g);
    }
    for (const std::uint64_t line : rebuilt_)
        outcome_.lines_rebuilt += known_[line] != 0;
    const bool all_known =
        std::all_of(known_.begin(), known_.end(), [](std::uint8_t k) { return k != 0; });
    if (!all_known || crc32_of_pieces(group_crcs_, repair_group_lines * repair_row_bytes,
                                      file_.size()) != layout_.parameters.file_crc)
        outcome_.status = RepairStatus::beyond_repair;
    else
        outcome_.status = outcome_.lines_lost == 0 ? RepairStatus::whole : RepairStatus::repaired;
    return outcome_;
}

} // namespace

std::optional<RepairLayout> find_layout(std::span<const RepairRecord> records) {
    std::optional<RepairLayout> found;
    for (const RepairRecord& r : records) {
        if (r.kind != repair_header_kind) continue;
        const auto layout = read_header(r.content);
        if (!layout || (r.sequence != 0 && r.sequence != layout->total_lines - 1)) continue;
        if (found && found->parameters != layout->parameters) return std::nullopt;
        found = layout;
    }
    return found;
}

RepairOutcome repair_file(std::span<const RepairRecord> records, std::span<std::uint8_t> file,
                          std::span<std::uint8_t> line_known) {
    const auto layout = find_layout(records);
    if (!layout) return {};
    if (file.size() != layout->parameters.file_size || line_known.size() != layout->data_lines)
        return {.status = RepairStatus::wrong_size};
    return Planner(*layout, by_sequence(*layout, records), file, line_known).run();
}

} // namespace tarnwick::detail
