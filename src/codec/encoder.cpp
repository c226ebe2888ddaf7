/*
 * Streams a section of text in one of three formats: the header is made at creation, feed() writes
 * full lines and finish() writes the end. Bytes that do not fill a line wait in the state's line
 * buffer until a later feed() completes it or finish() writes them as a short line. If repair
 * lines were asked for, feed() also passes the bytes to a RepairWriter, whose text can be had only
 * after finish(), in order from repair_text() or from a chosen line with repair_text_at().
 */
#include <tarnwick/encoder.hpp>

#include "data_line_encode.hpp"
#include "format.hpp"
#include "kernels/kernels.hpp"
#include "repair/repair_lines.hpp"
#include "repair/repair_pieces.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace tarnwick {

// The codec's internals, used to build the public interface.
using namespace detail;

// The public line lengths are declared apart from the internal strides; changing one alone stops
// the build here.
static_assert(Encoder::line_text == full_line_stride);
static_assert(Encoder::repair_line_text == repair_line_stride);
static_assert(repair_line_chars <= classic_line_stride - 1);

namespace {

// The octal permission bits, as "%o" writes them.
std::string octal_permissions(unsigned mode) {
    // The mask leaves at most three digits, so they fit with their NUL: mode 0100644 gives "644".
    std::array<char, 8> octal{};
    std::snprintf(octal.data(), octal.size(), "%o", mode & 0777u);
    return octal.data();
}

} // namespace

// The first test that fails decides the answer, so a long name with a control character reports
// the character. The empty test must come first, as front() and back() need a character.
NameCheck check_name(std::string_view name) {
    if (name.empty()) return NameCheck::empty;
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and UTF-8 names
    // would count as control characters.
    const auto control = [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; };
    if (std::ranges::any_of(name, control)) return NameCheck::control_character;
    if (name.front() == ' ' || name.back() == ' ') return NameCheck::blank_at_end;
    if (name.size() > name_max) return NameCheck::too_long;
    return NameCheck::ok;
}

// The longest end of a section in any kind: a short line, the zero-length
// line, "end" and the size line with the longest number.
constexpr std::size_t end_text_max = 2 * full_line_stride + 4 + 26;

// What a section carries from call to call. It sits behind a pointer, so moving an Encoder moves
// no buffers.
struct Encoder::State {
    State(std::string_view name, unsigned mode, Format kind);
    // Characters of one full data line with its line feed.
    std::size_t line_stride() const;
    void encode_lines(const std::uint8_t* in, std::size_t lines, char* out) const;
    // The end of the section into `end`: its length.
    std::size_t write_end(char* end) const;

    Format format;
    std::string header;
    // The line being filled, over the bytes of the line before it: a short
    // last line of tarnwick's own kind takes its filler bytes from there
    // (zero bytes for a first line).
    std::uint8_t line[48] = {};
    // Bytes at the start of `line` not yet encoded: 0 to 44 between calls, as feed() encodes a
    // line as soon as it fills.
    std::size_t pending = 0;
    // Bytes taken in so far, the pending ones included.
    std::int64_t size = 0;
    bool finished = false;
    // With repair lines: their writer, until it has written them all.
    unsigned repair_percent = 0;
    // Emptied once its lines are written or its end() fails; the repair calls then give nothing,
    // while repair_percent keeps the value asked for.
    std::optional<RepairWriter> repair;
};

Encoder::State::State(std::string_view name, unsigned mode, Format kind) : format(kind) {
    const std::string_view keyword = kind == Format::tarnwick  ? "\nbegin "
                                     : kind == Format::classic ? "begin "
                                                               : "begin-base64 ";
    header = keyword;
    header += octal_permissions(mode);
    header += ' ';
    header += name;
    header += '\n';
}

std::size_t Encoder::State::line_stride() const {
    return Encoder::full_line_chars(format);
}

// The spans are cut to the exact lengths, so encode_full_lines() has no reason to refuse. The
// caller must have checked that `out` has the room.
void Encoder::State::encode_lines(const std::uint8_t* in, std::size_t lines, char* out) const {
    Encoder::encode_full_lines(format, {in, lines * bytes_per_line}, {out, lines * line_stride()});
}

// Changes nothing in the state, so finish() can build the end again after a no_room answer.
std::size_t Encoder::State::write_end(char* end) const {
    std::size_t n = 0;
    const auto add = [&](std::string_view text) {
        std::memcpy(end + n, text.data(), text.size());
        n += text.size();
    };
    // The text needs at most 5 + 19 + 1 characters and a NUL, 26 of the 32, for a size that is not
    // negative.
    std::array<char, 32> size_text{};
    const int size_length = std::snprintf(size_text.data(), size_text.size(), "size %lld\n",
                                          static_cast<long long>(size));
    const std::string_view size_line(size_text.data(), static_cast<std::size_t>(size_length));
    switch (format) {
    case Format::tarnwick:
        // With 4 bytes pending, the second group is line[3] to line[5], and its last two bytes are
        // still those of the line before.
        if (pending > 0) n += encode_line(line, pending, end);
        n += encode_line(line, 0, end + n);
        add("end\n");
        add(size_line);
        break;
    case Format::classic:
        if (pending > 0) n += encode_classic_line(line, pending, end);
        add("`\nend\n");
        break;
    case Format::base64:
        if (pending > 0) n += encode_base64_line(line, pending, end);
        add("====\n");
        add(size_line);
        break;
    }
    return n;
}

// Gives nothing for a name that check_name() refuses, for repair lines with base64, or for a
// percentage that RepairWriter does not accept. A percentage of 0 means no repair lines.
std::optional<Encoder> Encoder::create(std::string_view name, unsigned mode, Format format,
                                       EncodeOptions options) {
    if (check_name(name) != NameCheck::ok) return std::nullopt;
    auto state = std::make_unique<State>(name, mode, format);
    if (options.repair_percent != 0) {
        if (format == Format::base64) return std::nullopt;
        state->repair = RepairWriter::create(options.repair_percent);
        if (!state->repair) return std::nullopt;
        state->repair_percent = options.repair_percent;
    }
    return Encoder(std::move(state));
}

RepairStore::~RepairStore() = default;

Encoder::Encoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
// The destructor and the moves are defined here because deleting a State needs its complete type.
// A moved-from Encoder has no state left and may only be destroyed or assigned to.
Encoder::~Encoder() = default;
Encoder::Encoder(Encoder&&) noexcept = default;
Encoder& Encoder::operator=(Encoder&&) noexcept = default;

std::string_view Encoder::header() const {
    return state_->header;
}
std::int64_t Encoder::size() const {
    return state_->size;
}
Format Encoder::format() const {
    return state_->format;
}
unsigned Encoder::repair_percent() const {
    return state_->repair_percent;
}
// Works only while no bytes have been counted; a later call is ignored without notice, and so is
// leave_repair_to_pieces().
void Encoder::keep_repair_data_in(RepairStore& store) {
    if (state_->repair && state_->size == 0) state_->repair->use_store(store);
}
void Encoder::leave_repair_to_pieces() {
    if (state_->repair && state_->size == 0) state_->repair->leave_to_pieces();
}
// Belongs after the last feed() and before finish(), since the pieces must cover exactly the bytes
// counted so far. The file's CRC is derived from the pieces' block CRCs.
bool Encoder::use_repair_pieces(const RepairPieces& pieces) {
    State& s = *state_;
    if (!s.repair || s.finished || pieces.size() != s.size) return false;
    RepairParameters parameters = pieces.state_->layout.parameters;
    parameters.file_crc = file_crc_of(pieces.state_->layout, pieces.state_->block_crcs);
    return s.repair->take_pieces(parameters);
}
std::size_t Encoder::finish_max() const {
    return end_text_max;
}

// Room is checked before anything changes, so after no_room the caller can pass the same bytes
// again with a larger buffer.
EncodeResult Encoder::feed(std::span<const std::uint8_t> bytes, std::span<char> out) {
    State& s = *state_;
    if (s.finished) return {EncodeStatus::finished, 0};
    const std::size_t stride = s.line_stride();
    // With 10 bytes pending and 100 fed, 110 / 45 gives 2 lines to write, and 20 bytes will wait.
    const std::size_t lines = (s.pending + bytes.size()) / bytes_per_line;
    if (out.size() < lines * stride) return {EncodeStatus::no_room, 0};
    // Leaves before the copies below, as an empty span may hold a null pointer.
    if (bytes.empty()) return {EncodeStatus::ok, 0};

    s.size += static_cast<std::int64_t>(bytes.size());
    // This must come before `bytes` is cut below, or the writer would miss the bytes that complete
    // the pending line.
    if (s.repair) s.repair->add(bytes);
    char* p = out.data();
    if (s.pending > 0) {
        // In the example, 35 of the 100 bytes complete the pending line and 65 go on.
        const std::size_t take = std::min(bytes_per_line - s.pending, bytes.size());
        std::memcpy(s.line + s.pending, bytes.data(), take);
        s.pending += take;
        bytes = bytes.subspan(take);
        // Here the input is used up without filling the line, so no text is written.
        if (s.pending < bytes_per_line) return {EncodeStatus::ok, 0};
        s.encode_lines(s.line, 1, p);
        p += stride;
        s.pending = 0;
    }
    const std::size_t whole = bytes.size() / bytes_per_line;
    if (whole > 0) {
        s.encode_lines(bytes.data(), whole, p);
        p += whole * stride;
        // Full lines are encoded straight from the caller's memory; only the last is copied, to
        // supply the filler bytes of a short line after it.
        std::memcpy(s.line, bytes.data() + (whole - 1) * bytes_per_line, bytes_per_line);
    }
    s.pending = bytes.size() - whole * bytes_per_line;
    // Overwrites only the front of `line`. Of the 65 bytes in the example, 45 were encoded and 20
    // land here, with bytes 20 to 44 of the line before still behind them.
    std::memcpy(s.line, bytes.data() + whole * bytes_per_line, s.pending);
    return {EncodeStatus::ok, static_cast<std::size_t>(p - out.data())};
}

std::size_t Encoder::full_line_chars(Format format) {
    return format == Format::tarnwick  ? full_line_stride
           : format == Format::classic ? classic_line_stride
                                       : base64_line_stride;
}

// Needs no Encoder, so full lines can be encoded apart from one. A result of 0 means either no
// input, a length that is not a multiple of 45, or too little room.
std::size_t Encoder::encode_full_lines(Format format, std::span<const std::uint8_t> bytes,
                                       std::span<char> out) {
    const std::size_t lines = bytes.size() / bytes_per_line;
    const std::size_t chars = lines * full_line_chars(format);
    if (bytes.size() % bytes_per_line != 0 || out.size() < chars) return 0;
    const Kernels& kernels = best_kernels();
    const auto encode = format == Format::tarnwick  ? kernels.uu_encode_lines
                        : format == Format::classic ? kernels.classic_encode_lines
                                                    : kernels.base64_encode_lines;
    if (lines > 0) encode(bytes.data(), lines, out.data());
    return chars;
}

// Puts a fresh encoder where it would stand after `bytes` bytes of full lines: nothing pending,
// the size counted and the last line kept for filler bytes. Calls that set up the repair writer
// must come earlier, as they work only while the size is 0.
bool Encoder::skip_full_lines(std::span<const std::uint8_t, 45> last_line, std::int64_t bytes) {
    State& s = *state_;
    if (s.finished || s.size != 0 || bytes <= 0 || bytes % std::int64_t{bytes_per_line} != 0)
        return false;
    std::memcpy(s.line, last_line.data(), bytes_per_line);
    s.size = bytes;
    return true;
}

EncodeResult Encoder::finish(std::span<char> out) {
    State& s = *state_;
    if (s.finished) return {EncodeStatus::finished, 0};
    // The end is built aside first, since its length is known only then; if `out` is too small,
    // the section stays open and finish() can be called again.
    std::array<char, end_text_max> end{};
    const std::size_t n = s.write_end(end.data());
    if (out.size() < n) return {EncodeStatus::no_room, 0};
    std::memcpy(out.data(), end.data(), n);
    s.finished = true;
    // Too many repair lines (a file beyond about 320 GB at 50 %), or a
    // store that failed, gives none: the section stands as it would
    // without them.
    if (s.repair && !s.repair->end()) s.repair.reset();
    return {EncodeStatus::ok, n};
}

// A count of 0 with status ok means there is nothing to give: finish() has not run, no repair
// lines were asked for, or the last has been written.
EncodeResult Encoder::repair_text(std::span<char> out) {
    State& s = *state_;
    if (!s.finished || !s.repair) return {EncodeStatus::ok, 0};
    if (out.size() < repair_line_stride && !s.repair->all_written())
        return {EncodeStatus::no_room, 0};
    const std::size_t n = s.repair->write_lines(out);
    // From here on repair_lines() and repair_text_at() give 0, so they must be used before this
    // call has reached the last line.
    if (s.repair->all_written()) s.repair.reset();
    return {EncodeStatus::ok, n};
}

std::uint64_t Encoder::repair_lines() const {
    const State& s = *state_;
    return s.finished && s.repair ? s.repair->total_lines() : 0;
}

std::size_t Encoder::repair_text_at(std::uint64_t first, std::span<char> out) const {
    const State& s = *state_;
    if (!s.finished || !s.repair) return 0;
    std::vector<std::uint8_t> read_back;
    return s.repair->write_lines_at(first, out, read_back).chars;
}

std::string encode(std::string_view name, unsigned mode, std::span<const std::uint8_t> bytes,
                   Format format, EncodeOptions options) {
    auto encoder = Encoder::create(name, mode, format, options);
    // An empty string means that the name or the options were refused; an accepted section has at
    // least its header.
    if (!encoder) return {};
    std::string text(encoder->header());
    const std::size_t at = text.size();
    // Makes room for the largest possible text, which is cut to the written length below.
    text.resize(at + Encoder::max_text(bytes.size()) + encoder->finish_max());
    const std::span<char> out(text.data() + at, text.size() - at);
    const std::size_t fed = encoder->feed(bytes, out).written;
    const std::size_t ended = encoder->finish(out.subspan(fed)).written;
    text.resize(at + fed + ended);
    // Room for 64 lines at a time, so no_room cannot occur and a count of 0 ends the loop.
    std::array<char, 64 * repair_line_stride> room{};
    while (const std::size_t n = encoder->repair_text(room).written)
        text.append(room.data(), n);
    return text;
}

} // namespace tarnwick
