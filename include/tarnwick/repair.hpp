// Rebuilding a section's file from the repair lines after it (tarnwick(5),
// REPAIR LINES), once its bytes have been decoded: the received data lines
// are placed by sliding the group checks over them (so that lines lost or
// added on the way are found), the lines that failed their checksums, were
// lost or never read (the text cut) are rebuilt from the parity, and the
// whole file is checked against the header's CRC-32. The file is read and
// written through RepairFile, one block of the code at a time.
#pragma once

#include <tarnwick/export.hpp>
#include <tarnwick/section.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace tarnwick {

// The bytes of each data line; the last line of a file may hold fewer.
inline constexpr std::size_t repair_line_bytes = 45;

// What the header of a section's repair lines says of its file.
struct RepairShape {
    std::uint64_t file_size = 0;
    std::uint64_t data_lines = 0; // file_size / 45, rounded up
};

// The shape that the repair lines' header gives (`repair_lines` as
// Decoder::section_repair_lines() gives them); nothing when no header
// reads, or two disagree.
TARNWICK_API std::optional<RepairShape> repair_shape(std::string_view repair_lines);

// Consecutive data lines as the decoder wrote them into the section's
// output: the first one's place there, how many, the bytes of each, and
// whether they passed their checksums.
struct ReceivedRun {
    std::uint64_t offset = 0;
    std::uint64_t lines = 0;
    std::uint32_t line_bytes = 0;
    bool checksum_ok = true;
    bool operator==(const ReceivedRun&) const = default;
};

// The table of a section's received data lines, taken from the decoder's
// data and mismatch events. Each data event must hold whole lines, as it
// does when every buffer given to Decoder::next() holds at least
// Decoder::line_bytes_max bytes: an event of a multiple of 45 bytes is that
// many lines of 45, any other one line (a file's last line, or a line whose
// length character was damaged). A mismatch marks the line before it.
// Memory: one run for each damaged or short line.
class TARNWICK_API ReceivedLines {
  public:
    void take(const Event& event);
    void clear();
    std::span<const ReceivedRun> runs() const { return runs_; }
    std::uint64_t lines() const { return lines_; }

  private:
    void add(std::uint64_t offset, std::uint64_t lines, std::uint32_t line_bytes);
    std::vector<ReceivedRun> runs_;
    std::uint64_t lines_ = 0;
};

// The section's output as repair reads it back and writes it again.
class RepairFile {
  public:
    virtual ~RepairFile() = default;
    // Fills `into` from `offset`; false when it cannot.
    virtual bool read(std::uint64_t offset, std::span<std::uint8_t> into) = 0;
    virtual bool write(std::uint64_t offset, std::span<const std::uint8_t> bytes) = 0;
    // Cuts or extends the output to `size` bytes.
    virtual bool resize(std::uint64_t size) = 0;
};

// A section's bytes held in memory as a RepairFile: the vector grows or
// shrinks as repair writes and resizes it. It must outlive the object.
class TARNWICK_API MemoryRepairFile final : public RepairFile {
  public:
    explicit MemoryRepairFile(std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
    bool read(std::uint64_t offset, std::span<std::uint8_t> into) override;
    bool write(std::uint64_t offset, std::span<const std::uint8_t> bytes) override;
    bool resize(std::uint64_t size) override;

  private:
    std::vector<std::uint8_t>& bytes_;
};

struct RepairResult {
    enum class Status {
        whole,         // every line was in place and the file matches its CRC-32
        repaired,      // lines were rebuilt (or moved), and the file then matches
                       // its CRC-32; without a file, the damage is within what
                       // the parity rebuilds
        beyond_repair, // more was lost than the parity rebuilds, or the file
                       // does not match its CRC-32: nothing is written
        unusable,      // no header reads
        file_failed,   // a read or write of the file failed
    };
    Status status = Status::unusable;
    std::uint64_t lines_lost = 0;    // unknown, or in a group that failed its check
    std::uint64_t lines_rebuilt = 0; // of those, rebuilt (and written, with a file)
    std::uint64_t parity_rows = 0;   // the most lines the parity at hand rebuilds
};

// The CRC-32 that the repair lines' header gives of a file (IEEE 802.3, as
// zlib's crc32() computes it): that of the bytes that gave `crc` followed by
// `bytes`, so that file_crc32(b2, file_crc32(b1)) is that of b1 then b2.
// file_crc32({}) is 0.
TARNWICK_API std::uint32_t file_crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0);

// The file_crc32() of one run of bytes then another, from the CRC of each
// and the length of the second, without the bytes.
TARNWICK_API std::uint32_t file_crc32_combine(std::uint32_t first, std::uint32_t second,
                                              std::uint64_t second_bytes);

// Checks the section whose data lines were received as `received` against
// its repair lines and repairs it: when the whole file comes back, every
// line that was rebuilt or has to move is written at its place and the
// file is cut or extended to its size; else nothing is written.
//
// `written_crc`, when given with a file, is the file_crc32() of the bytes
// that `received` tells of, as they were written into the file (a writer
// can sum them as it writes): a section whose every line was received at
// its place and passed its checksum is judged whole by it when it matches
// the header's CRC-32, without reading the file back. In any other case
// the file is read as without it.
//
// Without a file (a listing, which keeps no bytes) the lines are placed by
// their positions alone and nothing is checked against the group checks or
// the CRC-32: the result says whether the lines that are missing or failed
// their checksums are within what the parity rebuilds.
//
// Memory: one block of the code (65,536 lines, 2.9 MB, as tarnwick writes
// them) and its parity, a byte for each of its lines, the group checks'
// placements, while groups are slid an index of the windows within the
// distance looked for (4.5 MB at 65,536 lines each way, more for a block
// whose parity rebuilds a longer run), with more than one block the lines
// rebuilt (45 bytes each) from checking to writing, and, where lines were
// lost before a block, the bytes that have to move up until they are
// written (45 for each line lost).
TARNWICK_API RepairResult repair_section(std::string_view repair_lines,
                                         const ReceivedLines& received, RepairFile* file,
                                         std::optional<std::uint32_t> written_crc = std::nullopt);

} // namespace tarnwick
