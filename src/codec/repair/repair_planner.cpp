#include "repair_planner.hpp"

#include "crc32.hpp"
#include "received_lines.hpp"
#include "reed_solomon.hpp"
#include "repair_alignment.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <numeric>
#include <optional>
#include <utility>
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
    std::vector<const RepairRecord*> lines(held(layout.total_lines));
    for (const RepairRecord& r : records)
        if (r.sequence < layout.total_lines && r.kind == kind_at(layout, r.sequence))
            lines[r.sequence] = &r;
    return lines;
}

// The check of group g, where its check line arrived.
std::optional<std::uint32_t> check_of(std::span<const RepairRecord* const> lines, std::uint64_t g) {
    const RepairRecord* line = lines[held(1 + g / repair_checks_per_line)];
    if (!line) return std::nullopt;
    return read_be32(&line->content[held(4 * (g % repair_checks_per_line))]);
}

// Whether byte `at` of a block's parity arrived.
bool parity_byte_known(std::span<const std::uint8_t> line_known, std::uint64_t at) {
    return line_known[held(at / repair_content_bytes)] != 0;
}

std::uint64_t row_offset(const RepairBlock& block, std::uint32_t t, std::uint32_t r) {
    return (std::uint64_t{r} * block.stripes + t) * repair_row_bytes;
}

// Whether every parity line that the row at byte `at` touches arrived.
bool row_known(std::span<const std::uint8_t> line_known, std::uint64_t at) {
    const std::uint64_t last = (at + repair_row_bytes - 1) / repair_content_bytes;
    for (std::uint64_t line = at / repair_content_bytes; line <= last; ++line)
        if (!line_known[held(line)]) return false;
    return true;
}

// Which parity lines of the block arrived.
std::vector<std::uint8_t> parity_lines_known(const RepairBlock& block,
                                             std::span<const RepairRecord* const> lines) {
    std::vector<std::uint8_t> known(held(block.parity_lines));
    for (std::uint64_t i = 0; i < block.parity_lines; ++i)
        known[held(i)] = lines[held(block.first_sequence + i)] != nullptr;
    return known;
}

// The block's parity rows whose every byte arrived.
std::uint64_t parity_rows_at_hand(const RepairBlock& block,
                                  std::span<const std::uint8_t> parity_known) {
    std::uint64_t rows = 0;
    for (std::uint32_t t = 0; t < block.stripes; ++t)
        for (std::uint32_t r = 0; r < block.parity_rows; ++r)
            rows += row_known(parity_known, row_offset(block, t, r));
    return rows;
}

// Whether every data line was received at its place, of its size, and
// passed its checksum, as in a text that came through undamaged.
bool all_in_place(const RepairLayout& layout, std::span<const ReceivedRun> received) {
    std::uint64_t line = 0;
    for (const ReceivedRun& run : received) {
        if (!run.checksum_ok || run.offset != line * repair_row_bytes || run.lines == 0 ||
            line + run.lines > layout.data_lines)
            return false;
        const std::uint64_t last = line + run.lines - 1;
        if (run.line_bytes != file_line_bytes(layout, line) ||
            run.line_bytes != file_line_bytes(layout, last))
            return false;
        line += run.lines;
    }
    return line == layout.data_lines;
}

// The CRC-32 of the file's first `size` bytes, read back a MiB at a time;
// nothing when a read fails.
std::optional<std::uint32_t> crc_of_file(RepairFile& file, std::uint64_t size) {
    std::vector<std::uint8_t> piece(held(std::min<std::uint64_t>(size, 1U << 20)));
    std::uint32_t crc = 0;
    for (std::uint64_t at = 0; at < size; at += piece.size()) {
        const auto bytes =
            std::span(piece).first(held(std::min<std::uint64_t>(piece.size(), size - at)));
        if (!file.read(at, bytes)) return std::nullopt;
        crc = crc32(bytes, crc);
    }
    return crc;
}

// A file whose lines all came in place is whole when it matches its CRC-32
// (that of its bytes as written, when known, else read back): then nothing
// needs placing or rebuilding. Nothing when it does not (or cannot be read
// back), and the lines are judged one by one.
std::optional<RepairOutcome> whole_in_place(const RepairLayout& layout,
                                            std::span<const RepairRecord* const> lines,
                                            std::span<const ReceivedRun> received, RepairFile& file,
                                            std::optional<std::uint32_t> written_crc) {
    if (!all_in_place(layout, received)) return std::nullopt;
    const auto crc = written_crc ? written_crc : crc_of_file(file, layout.parameters.file_size);
    if (crc != layout.parameters.file_crc) return std::nullopt;
    RepairOutcome outcome{.status = RepairStatus::whole};
    for (std::uint64_t b = 0; b < layout.blocks; ++b) {
        const RepairBlock block = repair_block(layout, b);
        outcome.parity_rows += parity_rows_at_hand(block, parity_lines_known(block, lines));
    }
    return outcome;
}

// Repairs the file a block at a time. judge() goes through every block
// without writing and says whether the whole file comes back; write() goes
// through them again and writes each block's lines that changed or moved.
// Without a file, the lines are judged by their checksums and places alone.
class Planner {
  public:
    Planner(const RepairLayout& layout, std::vector<const RepairRecord*> lines,
            const ReceivedTable& received, std::vector<Placement> placements, RepairFile* file)
        : layout_(layout), lines_(std::move(lines)), received_(received),
          placements_(std::move(placements)), file_(file) {}

    RepairOutcome judge();
    bool write();

  private:
    // Where `lines` data lines from one were received, one after another.
    struct Source {
        ReceivedTable::Line line;
        std::uint64_t lines = 1;
        bool verified = false; // their group's check matched them there
    };
    // A group that lost one line at a place not known: its 15 lines as
    // received, and the places the lost line may still have, [low, high].
    struct OneLost {
        std::uint64_t local_group = 0;
        std::array<std::uint8_t, (repair_group_lines - 1) * repair_row_bytes> received{};
        std::uint32_t low = 0;
        std::uint32_t high = repair_group_lines - 1;
    };
    // A stripe that lost rows, and the parity rows that rebuild them over
    // its columns [from, to): the first of those whose bytes arrived there,
    // as many as it lost rows.
    struct StripePiece {
        std::uint32_t t = 0;
        std::size_t from = 0;
        std::size_t to = repair_row_bytes;
        std::vector<unsigned> missing;
        std::vector<unsigned> rows;
    };
    // A line known from where it was received at its place, which the
    // output holds already; or known otherwise.
    static constexpr std::uint8_t known_in_place = 1;
    static constexpr std::uint8_t known_elsewhere = 2;
    // Rebuilt, or placed by the rebuilt lines of a group that lost one.
    static constexpr std::uint8_t known_rebuilt = 3;
    // At most this many stripes' syndromes are held at a time.
    static constexpr std::uint32_t stripes_at_once = 1024;
    // The lines of a block compared with the output at a time, as it is written.
    static constexpr std::uint64_t write_piece_lines = 1u << 14;
    // The bytes read through WrittenBytes at a time while writing.
    static constexpr std::size_t copy_piece_bytes = std::size_t{1} << 20;
    const Placement* placement_of(std::uint64_t line);
    std::optional<Source> source_of(std::uint64_t line);
    bool load_one_lost(std::uint64_t local_group, const Placement& p, WrittenBytes& written);
    void place_one_lost(OneLost& group);
    void learn_from_rebuilt(std::uint64_t local);
    bool repair_block(std::uint64_t b, WrittenBytes* written);
    bool load_block(std::uint64_t b, WrittenBytes* written);
    bool load_lines(WrittenBytes* written);
    bool copy_received(std::uint64_t offset, std::span<std::uint8_t> into, WrittenBytes& written);
    void keep_rebuilt();
    void restore_rebuilt();
    void zero_unread();
    bool write_block(WrittenBytes& written, bool last);
    std::uint64_t received_from(std::uint64_t line) const;
    std::optional<std::span<const std::uint8_t>> read_output(std::uint64_t offset, std::uint64_t n);
    bool write_changed(std::uint64_t first, std::uint64_t end, std::span<const std::uint8_t> there);
    std::span<std::uint8_t> group_bytes(std::uint64_t local_group);
    bool group_known(std::uint64_t local_group) const;
    bool group_matches(std::uint64_t local_group);
    void forget_group(std::uint64_t local_group);
    void retry_failed_groups();
    void forget_damaged_groups();
    void repair_stripes();
    bool rebuild_stripes(std::span<const std::uint8_t> parity,
                         std::span<const std::uint8_t> parity_known);
    void plan_stripe(std::uint32_t t, std::span<const std::uint8_t> parity_known,
                     std::vector<StripePiece>& into) const;
    void rebuild_run(std::span<const StripePiece> pieces, std::span<const std::uint8_t> parity);
    void take_rebuilt(const StripePiece& piece);
    std::uint32_t stripe_rows(std::uint32_t t) const;
    std::uint64_t line_of(std::uint32_t t, unsigned j) const;
    std::span<std::uint8_t> line_bytes(std::uint64_t local);
    std::span<std::uint8_t> file_bytes() { return std::span(bytes_).first(size_); }
    void count_block();

    const RepairLayout& layout_;
    std::vector<const RepairRecord*> lines_;
    const ReceivedTable& received_;
    std::vector<Placement> placements_;
    RepairFile* file_;
    std::size_t placement_ = 0; // the placement of the last line asked for

    // The block at hand: its shape, its bytes (the file's, no padding),
    // which of its lines are known, which groups were verified where they
    // were received, and which lines were rebuilt.
    RepairBlock block_;
    std::span<std::uint8_t> bytes_; // padded with zero bytes to whole rows
    // The bytes_ of the largest block so far, left unset until read into.
    std::unique_ptr<std::uint8_t[]> storage_;
    std::size_t storage_size_ = 0;
    std::size_t size_ = 0;            // of them, the file's
    std::vector<std::uint8_t> known_; // 0 where not known
    std::vector<std::uint8_t> verified_;
    std::vector<std::uint64_t> rebuilt_;
    std::vector<OneLost> one_lost_;
    std::vector<std::uint8_t> syndromes_; // rebuild_run()'s, kept for its next run
    std::vector<std::uint8_t> output_;    // read_output()'s
    // With more than one block, the lines that judging rebuilt, in order,
    // and their bytes, 45 for each; and the first not yet put back.
    std::vector<std::uint64_t> kept_lines_;
    std::vector<std::uint8_t> kept_bytes_;
    std::size_t kept_next_ = 0;
    bool moved_ = false;            // a line was received elsewhere than at its place
    bool writing_ = false;          // write() has begun
    bool all_parity_known_ = false; // of the block at hand

    RepairOutcome outcome_;
    bool all_known_ = true;
    std::uint32_t crc_ = 0; // of the blocks so far
};

// The placement of data line `line`'s group, asked for in order.
const Placement* Planner::placement_of(std::uint64_t line) {
    const std::uint64_t g = line / repair_group_lines;
    while (placement_ < placements_.size() && placements_[placement_].end_group <= g)
        ++placement_;
    if (placement_ == placements_.size() || placements_[placement_].first_group > g) return nullptr;
    return &placements_[placement_];
}

// Where data line `line` was received, if it was and can be taken: of the
// size its place asks, and verified by its group or passing its checksum;
// with the lines after it, in its placement, that were received after it
// alike.
std::optional<Planner::Source> Planner::source_of(std::uint64_t line) {
    const Placement* placement = placement_of(line);
    if (!placement || placement->one_lost) return std::nullopt;
    const Placement& p = *placement;
    const std::int64_t j = static_cast<std::int64_t>(line) + p.shift;
    if (j < 0 || static_cast<std::uint64_t>(j) >= received_.size()) return std::nullopt;
    const ReceivedTable::Line at = received_.at(static_cast<std::uint64_t>(j));
    if (at.bytes != file_line_bytes(layout_, line) || (!p.matched && !at.checksum_ok))
        return std::nullopt;
    // The file's last line may be shorter than the others: it comes alone.
    const std::uint64_t last = layout_.data_lines - 1;
    const std::uint64_t lines =
        line == last
            ? 1
            : std::min({at.run_rest, p.end_group * repair_group_lines - line, last - line});
    return Source{at, lines, p.matched};
}

std::span<std::uint8_t> Planner::line_bytes(std::uint64_t local) {
    const std::uint64_t at = local * repair_row_bytes;
    return std::span(bytes_).subspan(held(at),
                                     held(std::min<std::uint64_t>(repair_row_bytes, size_ - at)));
}

std::span<std::uint8_t> Planner::group_bytes(std::uint64_t local_group) {
    const std::uint64_t at = local_group * repair_group_lines * repair_row_bytes;
    return std::span(bytes_).subspan(
        held(at), held(std::min<std::uint64_t>(repair_group_lines * repair_row_bytes, size_ - at)));
}

bool Planner::group_known(std::uint64_t local_group) const {
    const std::uint64_t end =
        std::min<std::uint64_t>(known_.size(), (local_group + 1) * repair_group_lines);
    for (std::uint64_t i = local_group * repair_group_lines; i < end; ++i)
        if (!known_[held(i)]) return false;
    return true;
}

// Whether the group's lines match its check; true where the check line is lost.
bool Planner::group_matches(std::uint64_t local_group) {
    const auto check = check_of(lines_, block_.first_line / repair_group_lines + local_group);
    return !check || crc32(group_bytes(local_group)) == *check;
}

void Planner::forget_group(std::uint64_t local_group) {
    const std::uint64_t end =
        std::min<std::uint64_t>(known_.size(), (local_group + 1) * repair_group_lines);
    for (std::uint64_t i = local_group * repair_group_lines; i < end; ++i)
        known_[held(i)] = 0;
}

// A group whose lines are all at hand but do not match its check holds a
// line damaged past its checksum: the whole group is lost.
void Planner::forget_damaged_groups() {
    for (std::uint64_t g = 0; g < verified_.size(); ++g)
        if (!verified_[held(g)] && group_known(g) && !group_matches(g)) forget_group(g);
}

// Reads the block's lines from where they were received (`written`, none
// without a file), those received one after another at once.
bool Planner::load_lines(WrittenBytes* written) {
    const std::uint64_t first = block_.first_line;
    for (std::uint64_t i = 0; i < block_.lines;) {
        const Placement* placement = placement_of(first + i);
        if (placement && placement->one_lost && written && i % repair_group_lines == 0 &&
            !load_one_lost(i / repair_group_lines, *placement, *written))
            return false;
        const auto source = source_of(first + i);
        if (!source) {
            ++i;
            continue;
        }
        const std::uint64_t lines = std::min(source->lines, block_.lines - i);
        if (written) {
            const std::uint64_t size =
                (lines - 1) * repair_row_bytes + file_line_bytes(layout_, first + i + lines - 1);
            const auto into = std::span(bytes_).subspan(held(i * repair_row_bytes), held(size));
            if (!copy_received(source->line.offset, into, *written)) return false;
        }
        const bool in_place = source->line.offset == (first + i) * repair_row_bytes;
        moved_ = moved_ || !in_place;
        std::fill_n(known_.begin() + static_cast<std::ptrdiff_t>(i), lines,
                    in_place ? known_in_place : known_elsewhere);
        if (source->verified)
            for (std::uint64_t g = i / repair_group_lines; g * repair_group_lines < i + lines; ++g)
                verified_[held(g)] = 1;
        i += lines;
    }
    return true;
}

// Copies the bytes received from `offset` into `into`. Nothing was written
// yet while judging: the output is read where it lies. While writing, what
// earlier blocks were written over was held, and is read a piece at a time.
// Sources come in order: nothing below one is asked for again.
bool Planner::copy_received(std::uint64_t offset, std::span<std::uint8_t> into,
                            WrittenBytes& written) {
    if (!writing_) {
        written.forget(offset);
        return offset + into.size() <= received_.end() && file_->read(offset, into);
    }
    for (std::size_t done = 0; done < into.size();) {
        const std::size_t n = std::min(into.size() - done, copy_piece_bytes);
        written.forget(offset + done);
        const auto bytes = written.at(offset + done, n);
        if (bytes.size() != n) return false;
        std::copy(bytes.begin(), bytes.end(), into.begin() + static_cast<std::ptrdiff_t>(done));
        done += n;
    }
    return true;
}

// Notes a group that lost one line, if its 15 lines arrived whole and it
// is a full one (a short last group is lost whole).
bool Planner::load_one_lost(std::uint64_t local_group, const Placement& p, WrittenBytes& written) {
    const std::uint64_t first = block_.first_line + local_group * repair_group_lines;
    if (file_line_bytes(layout_, first + repair_group_lines - 1) != repair_row_bytes) return true;
    OneLost group{.local_group = local_group};
    for (std::uint64_t q = 0; q + 1 < repair_group_lines; ++q) {
        const auto j = static_cast<std::int64_t>(first + q) + p.shift;
        if (j < 0 || static_cast<std::uint64_t>(j) >= received_.size()) return true;
        const ReceivedTable::Line at = received_.at(static_cast<std::uint64_t>(j));
        if (at.bytes != repair_row_bytes || !at.checksum_ok) return true;
        const auto bytes = written.at(at.offset, at.bytes);
        if (bytes.size() != at.bytes) return false;
        std::copy(bytes.begin(), bytes.end(),
                  group.received.begin() + static_cast<std::ptrdiff_t>(q * repair_row_bytes));
    }
    one_lost_.push_back(group);
    moved_ = true;
    return true;
}

// Takes the group's lines that lie before or after every place the lost
// line may still have: line q is received line q before it, q - 1 after.
void Planner::place_one_lost(OneLost& group) {
    for (std::uint32_t q = 0; q < repair_group_lines; ++q) {
        const std::uint64_t local = group.local_group * repair_group_lines + q;
        if (known_[held(local)] || (q >= group.low && q <= group.high)) continue;
        const std::uint32_t from = q < group.low ? q : q - 1;
        std::copy_n(group.received.begin() + static_cast<std::ptrdiff_t>(from * repair_row_bytes),
                    repair_row_bytes, line_bytes(local).begin());
        known_[held(local)] = known_rebuilt;
    }
}

// A line rebuilt in a group that lost one line says where the lost line
// was: before it when it is the received line before, after it when it is
// the received line at its place, there when it is neither.
void Planner::learn_from_rebuilt(std::uint64_t local) {
    // one_lost_ is in the order of its groups.
    const auto found = std::lower_bound(
        one_lost_.begin(), one_lost_.end(), local / repair_group_lines,
        [](const OneLost& group, std::uint64_t g) { return group.local_group < g; });
    if (found == one_lost_.end() || found->local_group != local / repair_group_lines) return;
    OneLost& group = *found;
    const auto q = static_cast<std::uint32_t>(local % repair_group_lines);
    const auto line = line_bytes(local);
    const auto received = [&](std::uint32_t r) {
        return std::equal(line.begin(), line.end(),
                          group.received.begin() +
                              static_cast<std::ptrdiff_t>(r * repair_row_bytes));
    };
    const bool at_place = q + 1 < repair_group_lines && received(q);
    const bool moved_up = q > 0 && received(q - 1);
    if (at_place && !moved_up) group.low = std::max(group.low, q + 1);
    if (moved_up && !at_place) group.high = std::min(group.high, q - 1);
    if (!at_place && !moved_up) group.low = group.high = q;
    place_one_lost(group);
}

// Keeps the lines of the block at hand that were rebuilt, for write().
void Planner::keep_rebuilt() {
    for (std::uint64_t i = 0; i < block_.lines; ++i) {
        if (known_[held(i)] != known_rebuilt) continue;
        const auto line = line_bytes(i);
        kept_lines_.push_back(block_.first_line + i);
        kept_bytes_.insert(kept_bytes_.end(), line.begin(), line.end());
        kept_bytes_.resize(kept_lines_.size() * repair_row_bytes);
    }
}

// Puts back the block's lines that keep_rebuilt() kept.
void Planner::restore_rebuilt() {
    for (; kept_next_ < kept_lines_.size() &&
           kept_lines_[kept_next_] < block_.first_line + block_.lines;
         ++kept_next_) {
        const std::uint64_t i = kept_lines_[kept_next_] - block_.first_line;
        const auto line = line_bytes(i);
        std::copy_n(kept_bytes_.begin() +
                        static_cast<std::ptrdiff_t>(kept_next_ * repair_row_bytes),
                    line.size(), line.begin());
        known_[held(i)] = known_rebuilt;
    }
}

bool Planner::repair_block(std::uint64_t b, WrittenBytes* written) {
    if (!load_block(b, written)) return false;
    if (file_) forget_damaged_groups();
    outcome_.lines_lost +=
        static_cast<std::uint64_t>(std::count(known_.begin(), known_.end(), std::uint8_t{0}));
    repair_stripes();
    if (file_) retry_failed_groups();
    return true;
}

// Sets block b up and reads its lines from where they were received.
bool Planner::load_block(std::uint64_t b, WrittenBytes* written) {
    block_ = detail::repair_block(layout_, b);
    const std::uint64_t size = std::min<std::uint64_t>(
        std::uint64_t{block_.lines} * repair_row_bytes,
        layout_.parameters.file_size - block_.first_line * repair_row_bytes);
    // Every stripe's rows, whole: row j of the stripes [a, b) is then the
    // bytes of lines j S + a to j S + b - 1, one run.
    const std::uint64_t rows = ceil_div(block_.lines, block_.stripes);
    size_ = held(file_ ? size : 0);
    const std::size_t whole = held(file_ ? rows * block_.stripes * repair_row_bytes : 0);
    if (whole > storage_size_) {
        storage_ = std::make_unique_for_overwrite<std::uint8_t[]>(whole);
        storage_size_ = whole;
    }
    bytes_ = std::span(storage_.get(), whole);
    known_.assign(block_.lines, 0);
    verified_.assign(held(ceil_div(block_.lines, repair_group_lines)), 0);
    rebuilt_.clear();
    one_lost_.clear();
    if (!load_lines(written)) return false;
    if (file_) zero_unread();
    return true;
}

// What load_block() did not read is zero: the rows' padding, and the lines
// not known, which may be rebuilt over zero bytes.
void Planner::zero_unread() {
    std::fill(bytes_.begin() + static_cast<std::ptrdiff_t>(size_), bytes_.end(), std::uint8_t{0});
    for (std::uint64_t i = 0; i < block_.lines; ++i)
        if (!known_[held(i)]) std::ranges::fill(line_bytes(i), std::uint8_t{0});
}

// A rebuilt group that does not match its check was rebuilt from damaged
// parity, or also held a line damaged past its checksum: all its lines are
// lost, and the stripes are tried again with them. Each group is given up
// once, so this ends.
void Planner::retry_failed_groups() {
    const auto sort_rebuilt = [&] {
        std::sort(rebuilt_.begin(), rebuilt_.end());
        rebuilt_.erase(std::unique(rebuilt_.begin(), rebuilt_.end()), rebuilt_.end());
    };
    std::vector<std::uint64_t> given_up; // in order
    for (bool retry = true; retry;) {
        retry = false;
        sort_rebuilt();
        std::optional<std::uint64_t> checked;
        for (const std::uint64_t i : rebuilt_) {
            const std::uint64_t g = i / repair_group_lines;
            if (std::exchange(checked, g) == g || !group_known(g) || group_matches(g)) continue;
            forget_group(g);
            const auto place = std::lower_bound(given_up.begin(), given_up.end(), g);
            if (place != given_up.end() && *place == g) continue;
            // The group's received lines count as lost now; its rebuilt ones
            // were counted already.
            const std::uint64_t end =
                std::min<std::uint64_t>(known_.size(), (g + 1) * repair_group_lines);
            for (std::uint64_t line = g * repair_group_lines; line < end; ++line)
                outcome_.lines_lost += !std::binary_search(rebuilt_.begin(), rebuilt_.end(), line);
            given_up.insert(place, g);
            retry = true;
        }
        if (retry) repair_stripes();
    }
    sort_rebuilt();
}

void Planner::count_block() {
    for (const std::uint64_t i : rebuilt_)
        outcome_.lines_rebuilt += known_[held(i)] != 0;
    all_known_ = all_known_ &&
                 std::all_of(known_.begin(), known_.end(), [](std::uint8_t k) { return k != 0; });
    crc_ = crc32(file_bytes(), crc_);
}

void Planner::repair_stripes() {
    // The block's parity as its lines carry it, and which lines arrived.
    std::vector<std::uint8_t> parity(held(block_.parity_lines * repair_content_bytes));
    const std::vector<std::uint8_t> parity_known = parity_lines_known(block_, lines_);
    for (std::uint64_t i = 0; i < block_.parity_lines; ++i) {
        const RepairRecord* line = lines_[held(block_.first_sequence + i)];
        if (!line) continue;
        std::copy(line->content.begin(), line->content.end(),
                  parity.begin() + static_cast<std::ptrdiff_t>(i * repair_content_bytes));
    }
    outcome_.parity_rows += parity_rows_at_hand(block_, parity_known);
    all_parity_known_ = std::all_of(parity_known.begin(), parity_known.end(),
                                    [](std::uint8_t k) { return k != 0; });
    // A stripe rebuilt may place lines of groups that lost one line, which
    // lets other stripes be rebuilt: round after round, while one is.
    while (rebuild_stripes(parity, parity_known) && !one_lost_.empty()) {
    }
}

// Rebuilds every stripe that lost rows and has the parity for them;
// whether one was. Where groups lost one line, a stripe rebuilt may place
// lines of the next ones, so each is planned after the one before is
// rebuilt; else runs of consecutive stripes, a bounded number at a time,
// share their syndromes' work.
bool Planner::rebuild_stripes(std::span<const std::uint8_t> parity,
                              std::span<const std::uint8_t> parity_known) {
    bool rebuilt = false;
    std::vector<StripePiece> run;
    const auto rebuild = [&] {
        if (run.empty()) return;
        if (file_) rebuild_run(run, parity);
        for (const StripePiece& piece : run)
            if (piece.from == 0) take_rebuilt(piece);
        run.clear();
        rebuilt = true;
    };
    for (std::uint32_t t = 0; t < block_.stripes; ++t) {
        const std::size_t before = run.size();
        plan_stripe(t, parity_known, run);
        if (run.size() == before || !one_lost_.empty() || t + 1 - run.front().t >= stripes_at_once)
            rebuild();
    }
    rebuild();
    return rebuilt;
}

std::uint32_t Planner::stripe_rows(std::uint32_t t) const {
    return (block_.lines - t + block_.stripes - 1) / block_.stripes;
}

std::uint64_t Planner::line_of(std::uint32_t t, unsigned j) const {
    return t + std::uint64_t{j} * block_.stripes;
}

// Adds the pieces of stripe t, if it lost rows and the parity that
// arrived rebuilds them.
void Planner::plan_stripe(std::uint32_t t, std::span<const std::uint8_t> parity_known,
                          std::vector<StripePiece>& into) const {
    std::vector<unsigned> missing;
    for (std::uint32_t j = 0; j < stripe_rows(t); ++j)
        if (!known_[held(line_of(t, j))]) missing.push_back(j);
    if (missing.empty() || missing.size() > block_.parity_rows) return;
    if (all_parity_known_) {
        std::vector<unsigned> rows(missing.size());
        std::iota(rows.begin(), rows.end(), 0u);
        into.push_back({.t = t, .missing = std::move(missing), .rows = std::move(rows)});
        return;
    }
    // Each column is a codeword of its own: the columns whose parity rows
    // arrived alike are decoded together.
    const std::size_t first = into.size();
    std::vector<unsigned> present, next;
    auto present_in = [&](std::size_t c, std::vector<unsigned>& rows) {
        rows.clear();
        for (std::uint32_t r = 0; r < block_.parity_rows; ++r)
            if (parity_byte_known(parity_known, row_offset(block_, t, r) + c)) rows.push_back(r);
    };
    present_in(0, present);
    for (std::size_t c = 1, start = 0; c <= repair_row_bytes; ++c) {
        if (c < repair_row_bytes) present_in(c, next);
        if (c < repair_row_bytes && next == present) continue;
        if (present.size() < missing.size()) {
            into.resize(first);
            return;
        }
        present.resize(missing.size());
        into.push_back({.t = t, .from = start, .to = c, .missing = missing, .rows = present});
        start = c;
        present.swap(next);
    }
}

// Rebuilds the pieces of a run of stripes [a, b), in order: the
// syndromes of all of them together, one long row for each parity row,
// then each stripe's missing rows from them, those of stripes that lost
// the same rows together.
void Planner::rebuild_run(std::span<const StripePiece> pieces,
                          std::span<const std::uint8_t> parity) {
    const std::uint32_t a = pieces.front().t;
    const std::size_t width = std::size_t{pieces.back().t + 1 - a} * repair_row_bytes;
    unsigned used = 0;
    for (const StripePiece& piece : pieces) {
        used = std::max(used, piece.rows.back() + 1);
        for (const unsigned j : piece.missing)
            std::fill_n(bytes_.begin() +
                            static_cast<std::ptrdiff_t>(line_of(piece.t, j) * repair_row_bytes),
                        repair_row_bytes, std::uint8_t{0});
    }
    std::vector<std::uint8_t>& syndromes = syndromes_;
    syndromes.resize(used * width);
    for (unsigned r = 0; r < used; ++r)
        std::copy_n(parity.begin() + static_cast<std::ptrdiff_t>(row_offset(block_, a, r)), width,
                    syndromes.begin() + static_cast<std::ptrdiff_t>(r * width));
    for (std::uint32_t j = 0; j < stripe_rows(0); ++j)
        rs_add_data_row(j, std::span(bytes_).subspan(held(line_of(a, j) * repair_row_bytes), width),
                        syndromes.data(), width, used);
    const auto alike = [](const StripePiece& x, const StripePiece& y) {
        return x.from == 0 && x.to == repair_row_bytes && y.from == 0 && y.to == repair_row_bytes &&
               y.t == x.t + 1 && x.missing == y.missing && x.rows == y.rows;
    };
    std::vector<std::uint8_t> matrix;
    const StripePiece* matrix_of = nullptr;
    for (std::size_t first = 0, end = 0; first < pieces.size(); first = end) {
        const StripePiece& piece = pieces[first];
        for (end = first + 1; end < pieces.size() && alike(pieces[end - 1], pieces[end]); ++end) {
        }
        if (!matrix_of || matrix_of->missing != piece.missing || matrix_of->rows != piece.rows)
            matrix = rs_recovery_matrix(piece.missing, piece.rows);
        matrix_of = &piece;
        const std::size_t length = (end - first - 1) * repair_row_bytes + piece.to - piece.from;
        const std::size_t e = piece.missing.size();
        std::vector<std::uint8_t*> rebuilt(e);
        for (std::size_t b = 0; b < e; ++b)
            rebuilt[b] =
                bytes_.data() + line_of(piece.t, piece.missing[b]) * repair_row_bytes + piece.from;
        std::vector<std::uint8_t> factors(e);
        for (std::size_t i = 0; i < e; ++i) {
            for (std::size_t b = 0; b < e; ++b)
                factors[b] = matrix[b * e + i];
            const std::size_t at =
                piece.rows[i] * width + std::size_t{piece.t - a} * repair_row_bytes + piece.from;
            gf_mul_add_rows(std::span(syndromes).subspan(at, length), rebuilt, factors);
        }
    }
}

// Notes the lines of a stripe that was rebuilt.
void Planner::take_rebuilt(const StripePiece& piece) {
    for (const unsigned j : piece.missing) {
        const std::uint64_t line = line_of(piece.t, j);
        known_[held(line)] = known_rebuilt;
        rebuilt_.push_back(line);
        if (file_) learn_from_rebuilt(line);
    }
}

RepairOutcome Planner::judge() {
    std::optional<WrittenBytes> written;
    if (file_) written.emplace(*file_, received_.end());
    for (std::uint64_t b = 0; b < layout_.blocks; ++b) {
        if (!repair_block(b, written ? &*written : nullptr))
            return {.status = RepairStatus::file_failed};
        count_block();
        if (file_ && layout_.blocks > 1) keep_rebuilt();
    }
    moved_ = moved_ || received_.end() != layout_.parameters.file_size;
    if (!all_known_ || (file_ && crc_ != layout_.parameters.file_crc))
        outcome_.status = RepairStatus::beyond_repair;
    else
        outcome_.status =
            outcome_.lines_lost == 0 && !moved_ ? RepairStatus::whole : RepairStatus::repaired;
    return outcome_;
}

// Writes the block's lines that differ from what the output holds at their
// places: those that were not received there, compared with it a run at a
// time. Before a block that is not the last is written, what the blocks
// after it take from below its end is held.
bool Planner::write_block(WrittenBytes& written, bool last) {
    const std::uint64_t at = block_.first_line * repair_row_bytes;
    if (!last) {
        const std::uint64_t end = at + size_;
        written.forget(std::min(end, received_from(block_.first_line + block_.lines)));
        if (!written.hold_below(end)) return false;
    }
    for (std::uint64_t i = 0; i < block_.lines;) {
        if (known_[held(i)] == known_in_place) {
            ++i;
            continue;
        }
        const std::uint64_t first = i;
        while (i < block_.lines && i - first < write_piece_lines &&
               known_[held(i)] != known_in_place)
            ++i;
        const std::uint64_t from = first * repair_row_bytes;
        const std::uint64_t to = std::min<std::uint64_t>(i * repair_row_bytes, size_);
        const auto there = read_output(at + from, to - from);
        if (!there || !write_changed(first, i, *there)) return false;
    }
    return true;
}

// Where the lines from data line `line` on were received from: the lowest
// offset that a block from there asks for (the end of what was written
// where none is).
std::uint64_t Planner::received_from(std::uint64_t line) const {
    const std::uint64_t g = line / repair_group_lines;
    const auto placement =
        std::find_if(placements_.begin() + static_cast<std::ptrdiff_t>(placement_),
                     placements_.end(), [&](const Placement& p) { return p.end_group > g; });
    if (placement == placements_.end()) return received_.end();
    const std::int64_t j =
        static_cast<std::int64_t>(std::max(line, placement->first_group * repair_group_lines)) +
        placement->shift;
    if (j >= static_cast<std::int64_t>(received_.size())) return received_.end();
    return received_.at(static_cast<std::uint64_t>(std::max<std::int64_t>(0, j))).offset;
}

// The output's bytes [offset, offset + n), fewer past the end of what was
// written, read into a buffer that is reused; nothing when a read fails.
std::optional<std::span<const std::uint8_t>> Planner::read_output(std::uint64_t offset,
                                                                  std::uint64_t n) {
    const std::uint64_t end = std::min(received_.end(), offset + n);
    output_.resize(held(n));
    const auto bytes = std::span(output_).first(held(end > offset ? end - offset : 0));
    if (!bytes.empty() && !file_->read(offset, bytes)) return std::nullopt;
    return bytes;
}

// Writes the lines [first, end) of the block that differ from `there`,
// what the output holds from line first on (less where it ends before).
bool Planner::write_changed(std::uint64_t first, std::uint64_t end,
                            std::span<const std::uint8_t> there) {
    const std::uint64_t start = first * repair_row_bytes;
    const auto changed = [&](std::uint64_t i) {
        const auto line = line_bytes(i);
        const std::uint64_t from = i * repair_row_bytes - start;
        return from + line.size() > there.size() ||
               !std::equal(line.begin(), line.end(),
                           there.begin() + static_cast<std::ptrdiff_t>(from));
    };
    const std::uint64_t at = block_.first_line * repair_row_bytes;
    for (std::uint64_t i = first; i < end;) {
        if (!changed(i)) {
            ++i;
            continue;
        }
        const std::uint64_t run = i;
        while (i < end && changed(i))
            ++i;
        const std::uint64_t from = run * repair_row_bytes;
        const std::uint64_t to = std::min<std::uint64_t>(i * repair_row_bytes, size_);
        if (!file_->write(at + from, std::span(bytes_).subspan(held(from), held(to - from))))
            return false;
    }
    return true;
}

// Writes what judge() found. One block is still at hand from it; of more,
// each is read again and its rebuilt lines put back as they were kept.
bool Planner::write() {
    writing_ = true;
    WrittenBytes written(*file_, received_.end());
    if (layout_.blocks > 1) {
        placement_ = 0;
        for (std::uint64_t b = 0; b < layout_.blocks; ++b) {
            if (!load_block(b, &written)) return false;
            restore_rebuilt();
            if (!write_block(written, b + 1 == layout_.blocks)) return false;
        }
    } else if (layout_.blocks == 1 && !write_block(written, true)) {
        return false;
    }
    return received_.end() == layout_.parameters.file_size ||
           file_->resize(layout_.parameters.file_size);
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

RepairOutcome repair_file(std::span<const RepairRecord> records,
                          std::span<const ReceivedRun> received, RepairFile* file,
                          std::optional<std::uint32_t> written_crc) {
    const auto layout = find_layout(records);
    if (!layout) return {};
    std::vector<const RepairRecord*> lines = by_sequence(*layout, records);
    const ReceivedTable table(received);
    if (file)
        if (const auto whole = whole_in_place(*layout, lines, received, *file, written_crc))
            return *whole;
    std::vector<Placement> placements = positional_placement(*layout);
    if (file) {
        const GroupCheck check = [&](std::uint64_t g) { return check_of(lines, g); };
        auto placed = place_groups(*layout, check, table, *file);
        if (!placed) return {.status = RepairStatus::file_failed};
        placements = std::move(*placed);
    }
    Planner planner(*layout, std::move(lines), table, std::move(placements), file);
    const RepairOutcome judged = planner.judge();
    const bool changes = judged.lines_lost > 0 || judged.status == RepairStatus::repaired;
    if (!file || !changes ||
        (judged.status != RepairStatus::repaired && judged.status != RepairStatus::whole))
        return judged;
    if (!planner.write()) return {.status = RepairStatus::file_failed};
    return judged;
}

} // namespace tarnwick::detail
