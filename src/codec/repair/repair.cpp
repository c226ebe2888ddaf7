// The public face of repair: the decoder's repair lines as text, read back
// into records for the planner.
#include <tarnwick/repair.hpp>

#include "crc32.hpp"
#include "repair_lines.hpp"
#include "repair_planner.hpp"

#include <algorithm>
#include <vector>

namespace tarnwick {
namespace {

using namespace detail;

static_assert(repair_line_bytes == repair_row_bytes);

// The records of the lines in `text`, each a repair line and its line feed,
// or with `kind` of those of that kind alone; a line that does not read
// (never one that the decoder kept) is left out.
std::vector<RepairRecord> records_of(std::string_view text, std::optional<char> kind = {}) {
    std::vector<RepairRecord> records;
    if (!kind) records.reserve(text.size() / repair_line_stride);
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        if (!kind || line.starts_with(*kind)) {
            const ParsedRepairLine parsed = parse_repair_line(line);
            if (parsed.status == RepairLineStatus::ok) records.push_back(parsed.record);
        }
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return records;
}

RepairResult::Status status_of(RepairStatus status) {
    switch (status) {
    case RepairStatus::whole:
        return RepairResult::Status::whole;
    case RepairStatus::repaired:
        return RepairResult::Status::repaired;
    case RepairStatus::beyond_repair:
        return RepairResult::Status::beyond_repair;
    case RepairStatus::file_failed:
        return RepairResult::Status::file_failed;
    case RepairStatus::no_header:
        break;
    }
    return RepairResult::Status::unusable;
}

} // namespace

std::optional<RepairShape> repair_shape(std::string_view repair_lines) {
    // The header lines alone give it; repair_section() reads the rest.
    const std::vector<RepairRecord> records = records_of(repair_lines, repair_header_kind);
    const auto layout = find_layout(records);
    if (!layout) return std::nullopt;
    return RepairShape{.file_size = layout->parameters.file_size, .data_lines = layout->data_lines};
}

std::uint32_t file_crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc) {
    return crc32(bytes, crc);
}

std::uint32_t file_crc32_combine(std::uint32_t first, std::uint32_t second,
                                 std::uint64_t second_bytes) {
    return crc32_combine(first, second, second_bytes);
}

RepairResult repair_section(std::string_view repair_lines, const ReceivedLines& received,
                            RepairFile* file, std::optional<std::uint32_t> written_crc) {
    const std::vector<RepairRecord> records = records_of(repair_lines);
    const RepairOutcome outcome = repair_file(records, received.runs(), file, written_crc);
    return {.status = status_of(outcome.status),
            .lines_lost = outcome.lines_lost,
            .lines_rebuilt = outcome.lines_rebuilt,
            .parity_rows = outcome.parity_rows};
}

bool MemoryRepairFile::read(std::uint64_t offset, std::span<std::uint8_t> into) {
    if (offset > bytes_.size() || into.size() > bytes_.size() - offset) return false;
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), into.size(), into.begin());
    return true;
}

bool MemoryRepairFile::write(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    if (offset + bytes.size() > bytes_.size()) bytes_.resize(detail::held(offset + bytes.size()));
    std::copy(bytes.begin(), bytes.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(offset));
    return true;
}

bool MemoryRepairFile::resize(std::uint64_t size) {
    bytes_.resize(detail::held(size));
    return true;
}

} // namespace tarnwick
