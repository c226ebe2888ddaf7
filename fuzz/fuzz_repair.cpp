// Repair lines through the library: a file encoded with repair lines, the
// text damaged, decoded with the public Decoder as the command decodes it
// (the events into ReceivedLines, the bytes into memory), then repaired by
// repair_section() on a file in memory.
//
// The first input byte picks one of two kinds of run. Damage (even): the
// input gives a seed, the percentage (1 to 50), up to eight damage
// operations on the text's lines (a line deleted or doubled, a junk line or
// a data-looking line put in, a character of a data line or of a repair
// line changed, the text cut at a line) and the file (up to 40 kB: the
// input's bytes that the choices leave, or bytes from the seed). Raw (odd): the repair lines
// are the input's bytes, alone or put among the true repair lines of a
// file from the seed, and the table of received lines is made from the
// input too, over that file.
//
// Fails when a file is reported whole or repaired with other bytes than
// the encoded file (raw runs: than the size and CRC-32 of a header that the
// repair lines hold), when anything is written to a file that does not
// come back, when the undamaged text is not whole with the file's bytes, or
// when data lines changed in place and failing their checksums, no more in
// any stripe than its parity rows, do not come back exactly (whole where
// the change was to the filler of a short line, whose bytes stay right).
#include "codec/repair/crc32.hpp"
#include "codec/repair/repair_format.hpp"
#include "codec/repair/repair_lines.hpp"
#include "fuzz_support.hpp"

#include <tarnwick/decoder.hpp>
#include <tarnwick/encoder.hpp>
#include <tarnwick/repair.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fuzzer/FuzzedDataProvider.h>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace tarnwick::fuzz {
namespace {

using namespace tarnwick::detail;
using Bytes = std::vector<std::uint8_t>;
using Status = RepairResult::Status;

constexpr std::size_t file_max = 40 * 1024;

std::span<const char> as_chars(const Bytes& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

Bytes random_bytes(std::size_t size, Rng& rng) {
    Bytes bytes(size);
    for (std::uint8_t& b : bytes)
        b = static_cast<std::uint8_t>(rng.next());
    return bytes;
}

// The section's output in memory, as repair reads and writes it.
class MemoryFile final : public RepairFile {
  public:
    explicit MemoryFile(Bytes& bytes) : bytes_(bytes) {}
    bool read(std::uint64_t offset, std::span<std::uint8_t> into) override {
        if (offset > bytes_.size() || into.size() > bytes_.size() - offset) return false;
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), into.size(),
                    into.begin());
        return true;
    }
    bool write(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
        if (offset > file_max || bytes.size() > file_max) fail("a write far beyond the file");
        if (offset + bytes.size() > bytes_.size())
            bytes_.resize(static_cast<std::size_t>(offset + bytes.size()));
        std::copy(bytes.begin(), bytes.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(offset));
        return true;
    }
    bool resize(std::uint64_t size) override {
        if (size > file_max) fail("the file resized far beyond its size");
        bytes_.resize(static_cast<std::size_t>(size));
        return true;
    }

  private:
    Bytes& bytes_;
};

const char* status_name(Status status) {
    switch (status) {
    case Status::whole:
        return "whole";
    case Status::repaired:
        return "repaired";
    case Status::beyond_repair:
        return "beyond_repair";
    case Status::unusable:
        return "unusable";
    case Status::file_failed:
        return "file_failed";
    }
    return "?";
}

bool comes_back(Status status) {
    return status == Status::whole || status == Status::repaired;
}

// Repairs `out` and checks what holds for any input: a file that is not
// brought back is left as it was, and a file in memory never fails.
RepairResult repair(std::string_view repair_lines, const ReceivedLines& received, Bytes& out) {
    const Bytes before = out;
    MemoryFile file(out);
    const RepairResult result = repair_section(repair_lines, received, &file);
    if (result.status == Status::file_failed) fail("a file in memory fails", as_chars(before));
    if (!comes_back(result.status) && out != before)
        fail(std::string("the file is written, and then ") + status_name(result.status),
             as_chars(before));
    return result;
}

// ---------------------------------------------------------------------------
// Damage

// The text as lines, each with its line feed.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t lf = text.find('\n', at);
        const std::size_t end = lf == std::string::npos ? text.size() : lf + 1;
        lines.push_back(text.substr(at, end - at));
        at = end;
    }
    return lines;
}

// Where the parts of the encoded text lie among its lines.
struct Layout {
    std::size_t first_data = 0; // the line after the begin line
    std::size_t data_lines = 0; // before the zero-length line
    std::size_t first_repair = 0;
};

Layout layout_of(const std::vector<std::string>& lines) {
    Layout layout;
    while (!lines[layout.first_data].starts_with("begin "))
        ++layout.first_data;
    ++layout.first_data;
    // Only the zero-length line starts with the length character for 0.
    while (!lines[layout.first_data + layout.data_lines].starts_with("`"))
        ++layout.data_lines;
    layout.first_repair = layout.first_data + layout.data_lines + 3; // zero-length, end, size
    return layout;
}

enum class Op : std::uint8_t {
    delete_line,
    duplicate_line,
    insert_junk,
    insert_data_like,
    change_data,
    change_repair,
    cut,
    count
};

struct Damage {
    Op op;
    std::uint16_t where;
    std::uint8_t value;
};

char data_character(std::uint64_t v) {
    return static_cast<char>('!' + v % 64);
}

// Applies the damage to the lines; `changed` gets the data lines (from 0)
// changed in place as long as only such changes were made.
bool apply(const Damage& d, std::vector<std::string>& lines, const Layout& layout, Rng& rng,
           std::set<std::size_t>& changed) {
    if (lines.empty()) return false;
    const std::size_t at = d.where % lines.size();
    const auto pos = lines.begin() + static_cast<std::ptrdiff_t>(at);
    switch (d.op) {
    case Op::delete_line:
        lines.erase(pos);
        return false;
    case Op::duplicate_line:
        lines.insert(pos, *pos);
        return false;
    case Op::insert_junk: {
        std::string junk(d.value % 80, ' ');
        for (char& c : junk)
            c = static_cast<char>(' ' + rng.below(95));
        lines.insert(pos, junk + "\n");
        return false;
    }
    case Op::insert_data_like: {
        std::string line = "M";
        for (int i = 0; i < 61; ++i)
            line += data_character(rng.next());
        lines.insert(pos, line + "\n");
        return false;
    }
    case Op::change_data: {
        if (layout.data_lines == 0) return true;
        const std::size_t i = d.where % layout.data_lines;
        // The places are those of the encoded text until a line was put in,
        // taken out or cut off; then the change is damage like any other.
        if (layout.first_data + i >= lines.size()) return false;
        std::string& line = lines[layout.first_data + i];
        // A character between the length character and the checksum one,
        // to another one of the data characters.
        if (line.size() < 4) return true;
        const std::size_t col = 1 + d.value % (line.size() - 3);
        const char old = line[col];
        line[col] = data_character(static_cast<unsigned char>(old - '!') + 1 + rng.below(63));
        changed.insert(i);
        return true;
    }
    case Op::change_repair: {
        if (layout.first_repair >= lines.size()) return false;
        const std::size_t i = layout.first_repair + d.where % (lines.size() - layout.first_repair);
        std::string& line = lines[i];
        line[d.value % line.size()] = static_cast<char>(rng.below(256));
        return false;
    }
    case Op::cut:
        lines.erase(pos, lines.end());
        return false;
    case Op::count:
        break;
    }
    return false;
}

// The first section of `text` decoded as the command decodes it: the bytes
// at their offsets, the events into ReceivedLines, the mismatches' lines.
struct Decoded {
    bool ended = false; // a section_end event, after which the command repairs
    bool whole = false;
    std::string repair_lines;
    ReceivedLines received;
    Bytes bytes;
    std::set<std::int64_t> mismatches;
};

Decoded decode_first_section(const std::string& text, Rng& rng) {
    MemorySource source({text.data(), text.size()}, &rng);
    Decoder decoder(source);
    Bytes room(Decoder::line_bytes_max + rng.below(4096));
    Decoded out;
    bool in_section = false;
    for (;;) {
        const Event event = decoder.next(room);
        switch (event.kind) {
        case Event::Kind::section:
            if (in_section) return out;
            in_section = true;
            break;
        case Event::Kind::data: {
            const auto at = static_cast<std::size_t>(event.offset);
            if (out.bytes.size() < at + event.bytes) out.bytes.resize(at + event.bytes);
            std::copy_n(room.begin(), event.bytes,
                        out.bytes.begin() + static_cast<std::ptrdiff_t>(at));
            break;
        }
        case Event::Kind::mismatch:
            out.mismatches.insert(event.line);
            break;
        case Event::Kind::section_end:
            out.received.take(event);
            out.ended = true;
            out.whole = decoder.section_whole();
            out.repair_lines = decoder.section_repair_lines();
            return out;
        case Event::Kind::finished:
            return out;
        }
        out.received.take(event);
    }
}

// Whether the lines changed in place, each failing its checksum, are no
// more in any stripe than its parity rows (the file is one block).
static_assert(file_max / repair_line_bytes < repair_default_block_lines);
bool within_parity(const std::set<std::size_t>& changed, std::size_t data_lines, unsigned percent) {
    const RepairBlock block = repair_block_shape(static_cast<std::uint32_t>(data_lines), percent);
    std::map<std::size_t, std::uint32_t> lost;
    for (const std::size_t line : changed)
        if (++lost[line % block.stripes] > block.parity_rows) return false;
    return true;
}

void damage_run(FuzzedDataProvider& provider) {
    Rng rng(provider.ConsumeIntegral<std::uint32_t>());
    const auto percent = provider.ConsumeIntegralInRange<unsigned>(1, 50);
    const bool file_from_input = provider.ConsumeBool();
    // Mostly small files, for speed; at times up to the largest.
    const auto largest = provider.ConsumeIntegralInRange<std::size_t>(0, file_max);
    const std::size_t random_size = largest >> provider.ConsumeIntegralInRange(0, 6);
    std::vector<Damage> damage(provider.ConsumeIntegralInRange<std::size_t>(0, 8));
    for (Damage& d : damage) {
        d.op = static_cast<Op>(provider.ConsumeIntegral<std::uint8_t>() %
                               static_cast<unsigned>(Op::count));
        d.where = provider.ConsumeIntegral<std::uint16_t>();
        d.value = provider.ConsumeIntegral<std::uint8_t>();
    }
    Bytes file = file_from_input ? provider.ConsumeBytes<std::uint8_t>(file_max)
                                 : random_bytes(random_size, rng);

    const std::string text =
        encode("r.bin", 0644, file, Format::tarnwick, {.repair_percent = percent});
    std::vector<std::string> lines = lines_of(text);
    const Layout layout = layout_of(lines);
    std::set<std::size_t> changed;
    bool in_place = true;
    for (const Damage& d : damage)
        in_place = apply(d, lines, layout, rng, changed) && in_place;
    std::string damaged;
    for (const std::string& line : lines)
        damaged += line;

    Decoded decoded = decode_first_section(damaged, rng);
    if (damage.empty() && (!decoded.ended || decoded.repair_lines.empty() || !decoded.whole))
        fail("the undamaged text is not a whole section with repair lines", as_chars(file));
    if (!decoded.ended || decoded.repair_lines.empty()) return;
    const RepairResult result = repair(decoded.repair_lines, decoded.received, decoded.bytes);
    const std::string said = status_name(result.status);
    if (comes_back(result.status) && decoded.bytes != file)
        fail("the file is " + said + " with other bytes; the damaged text:",
             {damaged.data(), damaged.size()});
    if (damage.empty() && result.status != Status::whole)
        fail("the undamaged text is " + said, as_chars(file));
    if (in_place && !changed.empty()) {
        std::set<std::int64_t> lines_changed;
        for (const std::size_t i : changed)
            lines_changed.insert(static_cast<std::int64_t>(i) + 1);
        if (decoded.mismatches == lines_changed &&
            within_parity(changed, layout.data_lines, percent) && !comes_back(result.status))
            fail("lines that failed their checksums, within the parity, are " + said +
                     "; the damaged text:",
                 {damaged.data(), damaged.size()});
    }
}

// ---------------------------------------------------------------------------
// Raw repair lines and received table

// The received table from the input: data events of whole lines at
// consecutive offsets, mismatches among them, over `size` bytes at most.
ReceivedLines received_from(FuzzedDataProvider& provider, std::size_t& size) {
    ReceivedLines received;
    std::size_t offset = 0;
    const auto events = provider.ConsumeIntegralInRange(0, 64);
    for (int i = 0; i < events; ++i) {
        const auto kind = provider.ConsumeIntegral<std::uint8_t>();
        Event event;
        if (kind % 4 == 0) {
            event.kind = Event::Kind::mismatch;
        } else {
            event.kind = Event::Kind::data;
            // Lines of 45 bytes, or one line of another length.
            event.bytes =
                kind % 4 == 1
                    ? provider.ConsumeIntegralInRange<std::size_t>(1, Decoder::line_bytes_max)
                    : repair_line_bytes * provider.ConsumeIntegralInRange<std::size_t>(1, 40);
            if (offset + event.bytes > file_max) break;
            event.offset = static_cast<std::int64_t>(offset);
            offset += event.bytes;
        }
        received.take(event);
    }
    size = offset;
    return received;
}

// The size and CRC-32 of every header among the repair lines that reads.
std::set<std::pair<std::uint64_t, std::uint32_t>> headers_of(std::string_view text) {
    std::set<std::pair<std::uint64_t, std::uint32_t>> headers;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t lf = std::min(text.find('\n', at), text.size());
        const ParsedRepairLine parsed = parse_repair_line(text.substr(at, lf - at));
        if (parsed.status == RepairLineStatus::ok && parsed.record.kind == repair_header_kind)
            if (const auto layout = read_header(parsed.record.content))
                headers.insert({layout->parameters.file_size, layout->parameters.file_crc});
        at = lf + 1;
    }
    return headers;
}

void raw_run(FuzzedDataProvider& provider) {
    Rng rng(provider.ConsumeIntegral<std::uint32_t>());
    const auto percent = provider.ConsumeIntegralInRange<unsigned>(1, 50);
    const std::uint32_t block_lines = 16u << provider.ConsumeIntegralInRange(0u, 12u);
    const bool among_true_lines = provider.ConsumeBool();
    std::size_t size = 0;
    const ReceivedLines received = received_from(provider, size);
    const std::string raw = provider.ConsumeRemainingBytesAsString();

    const Bytes file = random_bytes(size, rng);
    std::string text = raw;
    if (among_true_lines) {
        const std::vector<std::string> lines =
            lines_of(*repair_lines_for(file, percent, block_lines));
        const std::size_t at = rng.below(lines.size() + 1), skip = rng.below(4);
        text.clear();
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (i == at) text += raw + "\n";
            if (i < at || i >= at + skip) text += lines[i];
        }
        if (at == lines.size()) text += raw;
    }
    Bytes out = file;
    const RepairResult result = repair(text, received, out);
    if (!comes_back(result.status)) return;
    const std::pair<std::uint64_t, std::uint32_t> got{out.size(), crc32(out)};
    if (!headers_of(text).contains(got))
        fail(std::string("a file is ") + status_name(result.status) +
                 " that matches no header; the repair lines:",
             {text.data(), text.size()});
}

} // namespace
} // namespace tarnwick::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    FuzzedDataProvider provider(data + 1, size - 1);
    if (data[0] % 2 == 0)
        tarnwick::fuzz::damage_run(provider);
    else
        tarnwick::fuzz::raw_run(provider);
    return 0;
}
