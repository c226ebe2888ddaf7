#include "repair_alignment.hpp"

#include "crc32.hpp"

#include <algorithm>
#include <array>

namespace tarnwick::detail {
namespace {

constexpr std::uint64_t full_group_bytes = repair_group_lines * repair_row_bytes;

// The CRC register moved over `n` zero bytes, a linear map, as one table for
// each of its four bytes: so that the CRC-32 of lines put together follows
// from each line's own.
struct ZeroBytes {
    std::array<std::array<std::uint32_t, 256>, 4> table{};
    explicit constexpr ZeroBytes(std::size_t n) {
        for (unsigned k = 0; k < 4; ++k)
            for (std::uint32_t b = 0; b < 256; ++b) {
                std::uint32_t c = b << (8 * k);
                for (std::size_t i = 0; i < n; ++i)
                    c = crc32_table[c & 0xFFu] ^ (c >> 8u);
                table[k][b] = c;
            }
    }
    constexpr std::uint32_t operator()(std::uint32_t c) const {
        return table[0][c & 0xFFu] ^ table[1][(c >> 8u) & 0xFFu] ^ table[2][(c >> 16u) & 0xFFu] ^
               table[3][c >> 24u];
    }
};

const ZeroBytes past_line(repair_row_bytes);
const ZeroBytes past_group_but_a_line((repair_group_lines - 1) * repair_row_bytes);

// The register's part that the bytes give (started at zero, not at all bits set).
std::uint32_t line_part(std::span<const std::uint8_t> bytes) {
    return ~crc32(bytes, 0xFFFFFFFFu);
}

// The CRC-32 of the last 16 lines of 45 bytes given, from their parts, the
// window moved a line at a time: the register of 16 lines is the sum of
// each line's part moved past the lines after it, so that a line comes in
// with its part and goes out, 16 lines later, with its part moved past
// the 15 after it.
class RollingGroupCrc {
  public:
    void reset() {
        lines_ = 0;
        register_ = 0;
    }
    void add(std::uint32_t part) {
        std::uint32_t& slot = parts_[held(lines_ % parts_.size())];
        const std::uint32_t out = lines_ >= repair_group_lines ? past_group_but_a_line(slot) : 0;
        register_ = past_line(register_ ^ out) ^ part;
        slot = part;
        ++lines_;
    }
    bool full() const { return lines_ >= repair_group_lines; }
    std::uint32_t crc() const {
        static const std::uint32_t zeros_crc = [] {
            const std::array<std::uint8_t, full_group_bytes> zeros{};
            return crc32(zeros);
        }();
        return register_ ^ zeros_crc;
    }

  private:
    std::array<std::uint32_t, repair_group_lines> parts_{};
    std::uint64_t lines_ = 0;
    std::uint32_t register_ = 0;
};

// The checks of the windows of 16 received lines of 45 bytes, by check, in
// a range of window starts that only moves forward and spans at most
// `range`: an open-addressed table of starts (those below the range count
// as free), each start's check in a ring.
class WindowIndex {
  public:
    explicit WindowIndex(std::uint64_t range) : checks_(held(range)) {
        std::size_t size = 1;
        while (size < 2 * range)
            size *= 2;
        slots_.resize(size);
    }
    void insert(std::uint32_t crc, std::uint64_t start, std::uint64_t low) {
        checks_[held(start % checks_.size())] = crc;
        std::uint64_t* oldest = nullptr;
        for (std::size_t p = 0; p < probes; ++p) {
            std::uint64_t& slot = slot_of(crc, p);
            if (slot <= low) {
                slot = start + 1;
                return;
            }
            if (!oldest || slot < *oldest) oldest = &slot;
        }
        *oldest = start + 1;
    }
    // The start nearest `near` of a window whose check is `crc`, from `low` on.
    std::optional<std::uint64_t> nearest(std::uint32_t crc, std::uint64_t low,
                                         std::uint64_t near) const {
        std::optional<std::uint64_t> best;
        for (std::size_t p = 0; p < probes; ++p) {
            const std::uint64_t slot = slots_[index(crc, p)];
            if (slot <= low || checks_[held((slot - 1) % checks_.size())] != crc) continue;
            if (!best || distance(slot - 1, near) < distance(*best, near)) best = slot - 1;
        }
        return best;
    }

  private:
    static constexpr std::size_t probes = 16;
    static std::uint64_t distance(std::uint64_t a, std::uint64_t b) {
        return a > b ? a - b : b - a;
    }
    std::size_t index(std::uint32_t crc, std::size_t p) const {
        return (crc + p) & (slots_.size() - 1);
    }
    std::uint64_t& slot_of(std::uint32_t crc, std::size_t p) { return slots_[index(crc, p)]; }
    std::vector<std::uint64_t> slots_;  // a start + 1, 0 where never used
    std::vector<std::uint32_t> checks_; // by start, modulo the range
};

// The groups where the shift puts them are read a little at a time, so
// that their bytes are still in the cache when their checks are computed.
constexpr std::size_t in_place_read_ahead = std::size_t{1} << 16;

// A group found this many lines or fewer from where the shift so far puts
// it was one of few windows to match: it is taken alone.
constexpr std::uint64_t confirm_lines_min = 1024;

class Aligner {
  public:
    Aligner(const RepairLayout& layout, const GroupCheck& check, const ReceivedTable& received,
            RepairFile& file)
        : layout_(layout), check_(check), received_(received), file_(file),
          slide_(slide_lines(layout)), bytes_(file, received.end()),
          in_place_(file, received.end(), in_place_read_ahead),
          windows_(2 * slide_ + 4 * repair_group_lines) {}
    std::optional<std::vector<Placement>> run();

  private:
    std::optional<std::uint64_t> find_group(std::uint64_t g, std::uint32_t check);
    std::optional<std::uint64_t> find_last_group(std::uint64_t g, std::uint32_t check);
    bool matches_at(std::uint64_t g, std::uint64_t start, std::uint32_t check);
    bool full_group_at(std::uint64_t g, std::uint64_t start, std::uint32_t check);
    bool failed_checksum_at(std::uint64_t start) const;
    bool confirmed(std::uint64_t g, std::uint64_t start);
    bool read_lines_to(std::uint64_t end);
    void index_windows();
    void place(std::uint64_t g, std::optional<std::int64_t> shift);
    std::vector<Placement> resolved() const;

    const RepairLayout& layout_;
    const GroupCheck& check_;
    const ReceivedTable& received_;
    RepairFile& file_;
    std::uint64_t slide_;
    WrittenBytes bytes_;    // read for the windows' checks
    WrittenBytes in_place_; // read for the groups where the shift so far puts them
    WindowIndex windows_;
    RollingGroupCrc window_; // of the last 16 lines of 45 bytes read in a row
    static constexpr std::size_t windows_at_once = 256;
    std::vector<std::pair<std::uint32_t, std::uint64_t>> windows_read_; // check, start
    std::uint64_t lines_read_ = 0;
    std::uint64_t low_ = 0; // no window starts below this is asked for
    std::int64_t shift_ = 0;
    std::vector<Placement> placed_; // shift given where matched
    bool failed_ = false;
};

// Reads the received lines up to `end`, noting the check of each window
// of 16 lines of 45 bytes that ends there.
bool Aligner::read_lines_to(std::uint64_t end) {
    // No window that starts below low_ is asked for: the lines below it
    // need no reading.
    if (lines_read_ < low_) {
        lines_read_ = low_;
        window_.reset();
    }
    for (end = std::min(end, received_.size()); lines_read_ < end; ++lines_read_) {
        const ReceivedTable::Line line = received_.at(lines_read_);
        if (line.bytes != repair_row_bytes) {
            window_.reset();
            continue;
        }
        const auto bytes = bytes_.at(line.offset, line.bytes);
        if (bytes.size() != line.bytes) return false;
        window_.add(line_part(bytes));
        if (window_.full()) {
            windows_read_.push_back({window_.crc(), lines_read_ + 1 - repair_group_lines});
            if (windows_read_.size() == windows_at_once) index_windows();
        }
        if (lines_read_ % 4096 == 0) bytes_.forget(line.offset);
    }
    index_windows();
    return true;
}

// Puts the windows read in the index, many at a time, so that the index's
// reads (each likely a cache miss) overlap rather than wait one for another.
void Aligner::index_windows() {
    for (const auto& [crc, start] : windows_read_)
        windows_.insert(crc, start, low_);
    windows_read_.clear();
}

std::optional<std::uint64_t> Aligner::find_group(std::uint64_t g, std::uint32_t check) {
    const auto expected = static_cast<std::int64_t>(g * repair_group_lines) + shift_;
    const auto slide = static_cast<std::int64_t>(slide_);
    if (expected - slide > static_cast<std::int64_t>(low_))
        low_ = static_cast<std::uint64_t>(expected - slide);
    // Most groups are where the shift so far puts them; one that is not
    // but holds a line that failed its checksum there is damaged in place
    // and looked for nowhere else: the windows around are read only for
    // the others.
    const std::uint64_t near = static_cast<std::uint64_t>(std::max<std::int64_t>(0, expected));
    if (expected >= 0) {
        if (full_group_at(g, near, check)) return near;
        if (failed_ || failed_checksum_at(near)) return std::nullopt;
    }
    // The windows are read outward, each step twice as far: the nearest
    // match is sure once it is no further than the windows read.
    for (std::int64_t reach = 4 * repair_group_lines;; reach = std::min(2 * reach, slide)) {
        const auto frontier =
            static_cast<std::uint64_t>(std::max<std::int64_t>(0, expected + reach));
        if (!read_lines_to(frontier + repair_group_lines)) {
            failed_ = true;
            return std::nullopt;
        }
        const auto found = windows_.nearest(check, low_, near);
        if (reach == slide) {
            if (found && expected >= 0 && static_cast<std::int64_t>(*found) > expected + slide)
                return std::nullopt;
            return found;
        }
        if (found && (*found > near ? *found - near : near - *found) <= frontier - near)
            return found;
    }
}

// Whether group g found at `start` may be taken there. Each window is one
// chance in 2^32 that another group's lines match a check: where a group
// was looked for far, among very many windows, one of them may, so a shift
// of more than confirm_lines_min needs the next group to match at it too.
bool Aligner::confirmed(std::uint64_t g, std::uint64_t start) {
    const auto shift =
        static_cast<std::int64_t>(start) - static_cast<std::int64_t>(g * repair_group_lines);
    const std::uint64_t moved = shift > shift_ ? static_cast<std::uint64_t>(shift - shift_)
                                               : static_cast<std::uint64_t>(shift_ - shift);
    if (moved <= confirm_lines_min || g + 1 >= layout_.groups) return true;
    const auto next = check_(g + 1);
    if (!next) return true;
    if (layout_.parameters.file_size < (g + 2) * full_group_bytes)
        return matches_at(g + 1, start + repair_group_lines, *next);
    return full_group_at(g + 1, start + repair_group_lines, *next);
}

// Whether one of the 16 received lines from `start` failed its checksum.
bool Aligner::failed_checksum_at(std::uint64_t start) const {
    const std::uint64_t end = std::min(received_.size(), start + repair_group_lines);
    for (std::uint64_t i = start; i < end;) {
        const ReceivedTable::Line line = received_.at(i);
        if (!line.checksum_ok) return true;
        i += line.run_rest;
    }
    return false;
}

// Whether the received lines from `start` are group g's: as many as it
// has, of its sizes, matching its check.
bool Aligner::matches_at(std::uint64_t g, std::uint64_t start, std::uint32_t check) {
    const std::uint64_t first = g * repair_group_lines;
    const std::uint64_t lines =
        std::min<std::uint64_t>(repair_group_lines, layout_.data_lines - first);
    if (start < low_ || start + lines > received_.size()) return false;
    std::uint32_t crc = 0;
    std::vector<std::uint8_t> bytes;
    for (std::uint64_t i = 0; i < lines; ++i) {
        const ReceivedTable::Line line = received_.at(start + i);
        if (line.bytes != file_line_bytes(layout_, first + i)) return false;
        bytes.resize(line.bytes);
        if (!file_.read(line.offset, bytes)) {
            failed_ = true;
            return false;
        }
        crc = crc32(bytes, crc);
    }
    return crc == check;
}

// Whether the 16 received lines from `start` are full group g's, as the
// window there would say.
bool Aligner::full_group_at(std::uint64_t g, std::uint64_t start, std::uint32_t check) {
    if (start + repair_group_lines > received_.size()) return false;
    const ReceivedTable::Line line = received_.at(start);
    if (line.bytes != repair_row_bytes) return false;
    // Lines written one after another are read as one piece.
    if (line.run_rest < repair_group_lines) return matches_at(g, start, check);
    const std::uint64_t offset = line.offset;
    in_place_.forget(offset);
    const auto bytes = in_place_.at(offset, full_group_bytes);
    if (bytes.size() != full_group_bytes) {
        failed_ = true;
        return false;
    }
    return crc32(bytes) == check;
}

// The file's last group, when it is not 16 lines of 45 bytes: looked for
// where the shift so far puts it, and at the end of the received lines.
std::optional<std::uint64_t> Aligner::find_last_group(std::uint64_t g, std::uint32_t check) {
    const auto expected = static_cast<std::int64_t>(g * repair_group_lines) + shift_;
    const std::uint64_t lines = layout_.data_lines - g * repair_group_lines;
    if (expected >= 0 && matches_at(g, static_cast<std::uint64_t>(expected), check))
        return static_cast<std::uint64_t>(expected);
    if (received_.size() >= lines && matches_at(g, received_.size() - lines, check))
        return received_.size() - lines;
    return std::nullopt;
}

void Aligner::place(std::uint64_t g, std::optional<std::int64_t> shift) {
    const bool matched = shift.has_value();
    const std::int64_t value = shift.value_or(0);
    if (!placed_.empty() && placed_.back().end_group == g && placed_.back().matched == matched &&
        placed_.back().shift == value) {
        ++placed_.back().end_group;
        return;
    }
    placed_.push_back({.first_group = g, .end_group = g + 1, .shift = value, .matched = matched});
}

// The groups that matched nowhere take the shift of the matched groups
// around them where those agree (the start of the file counting as shift
// 0, its end as the shift before); a group alone between shifts one apart
// lost one line; else they are lost.
std::vector<Placement> Aligner::resolved() const {
    std::vector<Placement> out;
    for (std::size_t i = 0; i < placed_.size(); ++i) {
        Placement p = placed_[i];
        if (!p.matched) {
            const std::int64_t before = i > 0 ? placed_[i - 1].shift : 0;
            const std::int64_t after = i + 1 < placed_.size() ? placed_[i + 1].shift : before;
            p.one_lost = after == before - 1 && p.end_group == p.first_group + 1;
            if (before != after && !p.one_lost) continue;
            p.shift = before;
        }
        out.push_back(p);
    }
    return out;
}

std::optional<std::vector<Placement>> Aligner::run() {
    for (std::uint64_t g = 0; g < layout_.groups && !failed_; ++g) {
        const auto check = check_(g);
        const bool full = layout_.parameters.file_size >= (g + 1) * full_group_bytes;
        std::optional<std::uint64_t> start;
        if (check) start = full ? find_group(g, *check) : find_last_group(g, *check);
        if (start && !confirmed(g, *start)) start.reset();
        if (!start) {
            place(g, std::nullopt);
            continue;
        }
        shift_ =
            static_cast<std::int64_t>(*start) - static_cast<std::int64_t>(g * repair_group_lines);
        low_ = *start + repair_group_lines;
        place(g, shift_);
    }
    if (failed_ || bytes_.failed() || in_place_.failed()) return std::nullopt;
    return resolved();
}

} // namespace

std::optional<std::vector<Placement>> place_groups(const RepairLayout& layout,
                                                   const GroupCheck& check,
                                                   const ReceivedTable& received,
                                                   RepairFile& file) {
    return Aligner(layout, check, received, file).run();
}

std::uint64_t slide_lines(const RepairLayout& layout) {
    if (layout.blocks == 0) return slide_lines_max;
    // The first block is the largest.
    const RepairBlock block = repair_block(layout, 0);
    return std::max(slide_lines_max, std::uint64_t{block.stripes} * block.parity_rows);
}

std::vector<Placement> positional_placement(const RepairLayout& layout) {
    if (layout.groups == 0) return {};
    return {{.first_group = 0, .end_group = layout.groups, .shift = 0, .matched = false}};
}

} // namespace tarnwick::detail
