#include "repair_lines.hpp"

#include "crc32.hpp"
#include "reed_solomon.hpp"

#include <algorithm>

namespace tarnwick::detail {

namespace {

// base64url: A-Z a-z 0-9 - _, no padding; none of them a space or a dot.
constexpr char url_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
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
    return crc32(std::span(frame).first(frame_checked), crc32_bytewise(letter)) & 0xFFFFFFu;
}

} // namespace

void write_repair_line(const RepairRecord& record, std::span<char, repair_line_stride> out) {
    Frame frame{};
    put_be(frame.data(), record.sequence, 4);
    std::copy(record.content.begin(), record.content.end(), frame.begin() + 4);
    put_be(frame.data() + frame_checked, frame_check(record.kind, frame), 3);
    out[0] = record.kind;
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
    while (!line.empty() && (line.back() == ' ' || (line.back() >= '\t' && line.back() <= '\r')))
        line.remove_suffix(1);
    ParsedRepairLine parsed;
    if (line.empty() || !is_kind(line[0])) return parsed;
    parsed.status = RepairLineStatus::damaged;
    if (line.size() != repair_line_chars) return parsed;
    Frame frame{};
    for (std::size_t i = 0; i < repair_frame_bytes; i += 3) {
        std::uint32_t v = 0;
        for (unsigned c = 0; c < 4; ++c) {
            const unsigned value = url_values[static_cast<unsigned char>(line[1 + i / 3 * 4 + c])];
            if (value == url_not_data) return parsed;
            v = (v << 6u) | value;
        }
        frame[i] = static_cast<std::uint8_t>(v >> 16u);
        frame[i + 1] = static_cast<std::uint8_t>(v >> 8u);
        frame[i + 2] = static_cast<std::uint8_t>(v);
    }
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
    if (std::any_of(c.begin() + at::reserved, c.end(), [](std::uint8_t b) { return b != 0; }))
        return std::nullopt;
    RepairParameters p;
    p.percent = c[at::percent];
    p.block_lines = static_cast<std::uint32_t>(get_be(&c[at::block], 4));
    p.file_size = get_be(&c[at::size], 8);
    p.file_crc = static_cast<std::uint32_t>(get_be(&c[at::crc], 4));
    if (p.file_size >> 62u) return std::nullopt;
    auto layout = repair_layout(p);
    if (!layout || layout->data_lines != get_be(&c[at::lines], 8) ||
        layout->total_lines != get_be(&c[at::total], 4))
        return std::nullopt;
    return layout;
}

// ---------------------------------------------------------------------------
// The writer.

std::optional<RepairWriter> RepairWriter::create(unsigned percent, std::uint32_t block_lines,
                                                 std::optional<std::uint64_t> known_size) {
    if (!valid_parameters({.percent = percent, .block_lines = block_lines})) return std::nullopt;
    return RepairWriter(percent, block_lines, known_size);
}

RepairWriter::RepairWriter(unsigned percent, std::uint32_t block_lines,
                           std::optional<std::uint64_t> size)
    : percent_(percent), block_lines_(block_lines), known_size_(size) {}

void RepairWriter::add(std::span<const std::uint8_t> bytes) {
    add_to_groups(bytes);
    size_ += bytes.size();
    while (!bytes.empty()) {
        const std::size_t take = std::min(bytes.size(), repair_row_bytes - row_fill_);
        std::copy_n(bytes.begin(), take, row_.begin() + static_cast<std::ptrdiff_t>(row_fill_));
        row_fill_ += take;
        bytes = bytes.subspan(take);
        if (row_fill_ < repair_row_bytes) break;
        add_line(row_);
        row_fill_ = 0;
    }
}

// The group checks: the CRC-32 of each 720 bytes of input, the bytes at hand
// taken a group at a time, not a line at a time.
void RepairWriter::add_to_groups(std::span<const std::uint8_t> bytes) {
    for (std::uint64_t at = size_; !bytes.empty();) {
        const auto take = static_cast<std::size_t>(
            std::min<std::uint64_t>(bytes.size(), group_bytes - at % group_bytes));
        group_crc_ = crc32(bytes.first(take), group_crc_);
        bytes = bytes.subspan(take);
        at += take;
        if (at % group_bytes == 0) end_group();
    }
}

void RepairWriter::end_group() {
    group_crcs_.push_back(group_crc_);
    group_crc_ = 0;
}

void RepairWriter::add_line(std::span<const std::uint8_t> row) {
    ++lines_;
    if (known_size_) {
        if (lines_ > repair_data_lines(*known_size_)) return;
        if (block_fill_ == 0) {
            const std::uint64_t left = repair_data_lines(*known_size_) - (lines_ - 1);
            start_block(static_cast<std::uint32_t>(std::min<std::uint64_t>(block_lines_, left)));
        }
        code_line(block_fill_++, row);
        if (block_fill_ == block_.lines) end_block();
        return;
    }
    held_.insert(held_.end(), row.begin(), row.end());
    if (++block_fill_ < block_lines_) return;
    start_block(block_lines_);
    for (std::uint32_t i = 0; i < block_fill_; ++i)
        code_line(i, std::span(held_).subspan(i * repair_row_bytes, repair_row_bytes));
    end_block();
}

void RepairWriter::start_block(std::uint32_t lines) {
    block_ = repair_block_shape(lines, percent_);
    block_parity_.assign(block_.parity_lines * repair_content_bytes, 0);
}

void RepairWriter::code_line(std::uint32_t index, std::span<const std::uint8_t> row) {
    const std::uint32_t stripe = index % block_.stripes;
    std::array<std::span<std::uint8_t>, rs_max_rows> parity;
    for (std::uint32_t r = 0; r < block_.parity_rows; ++r) {
        const std::uint64_t offset =
            (std::uint64_t{r} * block_.stripes + stripe) * repair_row_bytes;
        parity[r] = std::span(block_parity_).subspan(offset, repair_row_bytes);
    }
    rs_add_data_row(index / block_.stripes, row, std::span(parity).first(block_.parity_rows));
}

void RepairWriter::end_block() {
    parity_.insert(parity_.end(), block_parity_.begin(), block_parity_.end());
    block_parity_.clear();
    block_fill_ = 0;
    held_.clear();
}

std::optional<std::string> RepairWriter::finish() {
    if (row_fill_ > 0) {
        std::fill(row_.begin() + static_cast<std::ptrdiff_t>(row_fill_), row_.end(),
                  std::uint8_t{0});
        add_line(row_);
        row_fill_ = 0;
    }
    if (size_ % group_bytes != 0) end_group();
    if (known_size_ && *known_size_ != size_) return std::nullopt;
    if (!known_size_ && block_fill_ > 0) {
        const std::uint32_t lines = block_fill_;
        start_block(lines);
        for (std::uint32_t i = 0; i < lines; ++i)
            code_line(i, std::span(held_).subspan(i * repair_row_bytes, repair_row_bytes));
        end_block();
    }
    // The file's CRC-32 from its groups', without reading the bytes again.
    const std::uint32_t file_crc = crc32_of_pieces(group_crcs_, group_bytes, size_);
    const auto layout = repair_layout({percent_, block_lines_, size_, file_crc});
    if (!layout) return std::nullopt;

    std::string text(layout->total_lines * repair_line_stride, '\0');
    std::uint32_t sequence = 0;
    auto put = [&](char kind, std::span<const std::uint8_t> content) {
        RepairRecord record{.kind = kind, .sequence = sequence};
        std::copy(content.begin(), content.end(), record.content.begin());
        write_repair_line(record, std::span<char, repair_line_stride>(
                                      text.data() + std::size_t{sequence} * repair_line_stride,
                                      repair_line_stride));
        ++sequence;
    };
    const auto header = header_content(*layout);
    put(repair_header_kind, header);
    for (std::size_t g = 0; g < group_crcs_.size(); g += repair_checks_per_line) {
        std::array<std::uint8_t, repair_content_bytes> content{};
        const std::size_t n = std::min(repair_checks_per_line, group_crcs_.size() - g);
        for (std::size_t i = 0; i < n; ++i)
            put_be(&content[4 * i], group_crcs_[g + i], 4);
        put(repair_checks_kind, content);
    }
    for (std::size_t offset = 0; offset < parity_.size(); offset += repair_content_bytes)
        put(repair_parity_kind, std::span(parity_).subspan(offset, repair_content_bytes));
    put(repair_header_kind, header);
    return text;
}

std::optional<std::string> repair_lines_for(std::span<const std::uint8_t> file, unsigned percent,
                                            std::uint32_t block_lines) {
    auto writer = RepairWriter::create(percent, block_lines, file.size());
    if (!writer) return std::nullopt;
    writer->add(file);
    return writer->finish();
}

} // namespace tarnwick::detail
