#include "transfer_decoding.hpp"

#include "ascii.hpp"
#include "codec/kernels/kernels.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace tarnwick::mail {
namespace {

constexpr std::uint8_t not_base64 = 0xff;

constexpr std::array<std::uint8_t, 256> base64_values = [] {
    std::array<std::uint8_t, 256> values{};
    values.fill(not_base64);
    constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i)
        values[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
    return values;
}();

// The value of a character at each place of a group of four, shifted to
// where its six bits go in the group's 24; a character outside the alphabet
// has a bit above those 24, so that one test of the four values OR-ed
// together tells whether the group is whole.
constexpr std::uint32_t not_in_group = 1U << 24;

constexpr std::array<std::uint32_t, 256> group_values(unsigned shift) {
    std::array<std::uint32_t, 256> values{};
    for (std::size_t c = 0; c < values.size(); ++c)
        values[c] = base64_values[c] == not_base64
                        ? not_in_group
                        : static_cast<std::uint32_t>(base64_values[c]) << shift;
    return values;
}

constexpr std::array<std::array<std::uint32_t, 256>, 4> group_tables = {
    group_values(18), group_values(12), group_values(6), group_values(0)};

void store_big_endian(std::uint32_t word, std::uint8_t* out) {
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap32(word);
    std::memcpy(out, &word, sizeof word);
}

bool is_base64_space(std::uint8_t c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

int hex_value(std::uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10; // lower case, as some encoders write
    return -1;
}

} // namespace

TransferEncoding transfer_encoding(std::string_view value) {
    const std::string_view name = trim(value);
    if (equals_ignoring_case(name, "base64")) return TransferEncoding::base64;
    if (equals_ignoring_case(name, "quoted-printable")) return TransferEncoding::quoted_printable;
    return TransferEncoding::identity;
}

std::unique_ptr<TransferDecoder> make_decoder(TransferEncoding encoding, ByteSink& out) {
    switch (encoding) {
    case TransferEncoding::base64:
        return std::make_unique<Base64Decoder>(out);
    case TransferEncoding::quoted_printable:
        return std::make_unique<QuotedPrintableDecoder>(out);
    case TransferEncoding::identity:
        break;
    }
    return std::make_unique<IdentityDecoder>(out);
}

void ChunkWriter::put(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        if (used_ == chunk_.size()) next_chunk();
        const std::size_t n = std::min(bytes.size(), chunk_.size() - used_);
        std::copy_n(bytes.begin(), n, chunk_.begin() + static_cast<std::ptrdiff_t>(used_));
        used_ += n;
        bytes = bytes.subspan(n);
    }
}

// The chunk is handed on, and the room for the next one taken only when it
// is needed, since the sink's room lasts only until its next call.
void ChunkWriter::flush() {
    if (used_ > 0) out_.write(chunk_.first(used_));
    chunk_ = {};
    used_ = 0;
}

void ChunkWriter::next_chunk() {
    flush();
    const std::span<std::uint8_t> room = out_.room(chunk_size);
    chunk_ = room.size() >= chunk_size ? room : std::span(own_);
}

// Whole groups of four alphabet characters, the common case, go through
// decode_groups; whatever stops it (a line ending, padding, a bad
// character, the last characters of a chunk) goes one character at a time
// through decode_char, which keeps every rule. decode_groups is taken only
// at a group's start and after data that is not padded, where it decodes
// exactly as decode_char would, so any split of the input decodes alike.
void Base64Decoder::write(std::span<const std::uint8_t> bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        if (count_ == 0 && !padded_) i += decode_groups(bytes.subspan(i));
        if (i < bytes.size()) decode_char(bytes[i++]);
    }
}

// Decodes the groups from the start of `bytes`, and the white space between
// them (which the careful path only skips), up to the first group that is
// not four alphabet characters; returns the characters used. Each group's
// three bytes are stored as four, big-endian, the fourth overwritten by the
// next group's or left past the bytes committed.
std::size_t Base64Decoder::decode_groups(std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (const std::size_t used = decode_lines(bytes.subspan(done)))
        done += used;
    return done + decode_groups_one_by_one(bytes.subspan(done));
}

// Lines of whole groups, all as long as the first one and ended alike, as
// every encoder writes a part's body, decoded by the codec's base64 kernel
// in one call up to the first other line (or the end of the output's
// room); returns the characters used, 0 when `bytes` does not start with a
// whole such line.
std::size_t Base64Decoder::decode_lines(std::span<const std::uint8_t> bytes) {
    const auto* text = reinterpret_cast<const char*>(bytes.data());
    const auto* line_end = static_cast<const char*>(
        std::memchr(text, '\n', std::min(bytes.size(), longest_kernel_line + 2)));
    if (line_end == nullptr) return 0;
    std::size_t length = static_cast<std::size_t>(line_end - text);
    const bool cr = length > 0 && text[length - 1] == '\r';
    if (cr) --length;
    if (length == 0 || length % 4 != 0) return 0;
    const std::size_t line_bytes = length / 4 * 3;
    const std::span<std::uint8_t> room = out_.room(line_bytes);
    const std::size_t lines = detail::best_kernels().base64_decode_lines(
        text, bytes.size(), length, cr, room.size() / line_bytes, room.data());
    out_.commit(lines * line_bytes);
    return lines * (length + (cr ? 2 : 1));
}

std::size_t Base64Decoder::decode_groups_one_by_one(std::span<const std::uint8_t> bytes) {
    const auto group_at = [](const std::uint8_t* in) {
        const auto& t = group_tables;
        return t[0][in[0]] | t[1][in[1]] | t[2][in[2]] | t[3][in[3]];
    };
    const std::uint8_t* in = bytes.data();
    const std::uint8_t* const end = in + bytes.size();
    for (;;) {
        const std::span<std::uint8_t> room = out_.room(4);
        std::uint8_t* out = room.data();
        std::uint8_t* const room_end = out + room.size();
        bool stopped = false;
        while (end - in >= 4 && room_end - out >= 4) {
            // Two groups a step, one test for both; else one alone.
            if (end - in >= 8 && room_end - out >= 7) {
                const std::uint32_t first = group_at(in);
                const std::uint32_t second = group_at(in + 4);
                if (((first | second) & not_in_group) == 0) {
                    store_big_endian(first << 8, out);
                    store_big_endian(second << 8, out + 3);
                    in += 8;
                    out += 6;
                    continue;
                }
            }
            const std::uint32_t group = group_at(in);
            if ((group & not_in_group) == 0) {
                store_big_endian(group << 8, out);
                in += 4;
                out += 3;
            } else if (is_base64_space(*in)) {
                ++in;
            } else {
                stopped = true;
                break;
            }
        }
        out_.commit(static_cast<std::size_t>(out - room.data()));
        if (stopped || end - in < 4) return static_cast<std::size_t>(in - bytes.data());
    }
}

void Base64Decoder::decode_char(std::uint8_t c) {
    const std::uint8_t value = base64_values[c];
    if (value != not_base64) {
        // Data after padding: a second encoding run put after the first,
        // as some mailers join parts. Decoded, but reported.
        if (padded_) damaged_ = true;
        padded_ = false;
        group_ = group_ << 6 | value;
        if (++count_ == 4) {
            out_.put(static_cast<std::uint8_t>(group_ >> 16));
            out_.put(static_cast<std::uint8_t>(group_ >> 8));
            out_.put(static_cast<std::uint8_t>(group_));
            count_ = 0;
            group_ = 0;
        }
    } else if (c == '=') {
        pad();
    } else if (!is_base64_space(c)) {
        damaged_ = true;
    }
}

// "=" ends a group of two or three characters; a second one after a group
// of two is its second padding character; any other is damage.
void Base64Decoder::pad() {
    if (count_ == 2 || count_ == 3) {
        group_ <<= 6 * (4 - count_);
        out_.put(static_cast<std::uint8_t>(group_ >> 16));
        if (count_ == 3) out_.put(static_cast<std::uint8_t>(group_ >> 8));
        count_ = 0;
        group_ = 0;
        padded_ = true;
    } else if (!(count_ == 0 && padded_)) {
        damaged_ = true;
    }
}

void Base64Decoder::finish() {
    if (count_ != 0) {
        // The data ends inside a group: its whole bytes are kept.
        damaged_ = true;
        if (count_ > 1) pad();
        count_ = 0;
    }
    out_.flush();
}

void QuotedPrintableDecoder::write(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const auto newline = std::find(bytes.begin(), bytes.end(), '\n');
        const bool has_newline = newline != bytes.end();
        const auto taken = static_cast<std::size_t>(newline - bytes.begin()) + has_newline;
        line_.insert(line_.end(), bytes.begin(),
                     bytes.begin() + static_cast<std::ptrdiff_t>(taken));
        bytes = bytes.subspan(taken);
        if (has_newline) {
            decode_line(true);
        } else if (line_.size() > max_line) {
            // The line so far but its last two bytes, which may belong to
            // an "=XY" that goes on in the next bytes.
            const std::size_t used = decode_run(line_, line_.size() - 2);
            line_.erase(line_.begin(), line_.begin() + static_cast<std::ptrdiff_t>(used));
        }
    }
}

void QuotedPrintableDecoder::finish() {
    if (!line_.empty()) decode_line(false);
    out_.flush();
}

// Decodes the run's bytes before `stop` (an "=XY" that starts before it
// taken whole); returns how many bytes were used.
std::size_t QuotedPrintableDecoder::decode_run(std::span<const std::uint8_t> run,
                                               std::size_t stop) {
    std::size_t i = 0;
    while (i < stop) {
        // The bytes up to the next "=" as they are, at once.
        const auto equals = std::find(run.begin() + static_cast<std::ptrdiff_t>(i),
                                      run.begin() + static_cast<std::ptrdiff_t>(stop), '=');
        const auto plain = static_cast<std::size_t>(equals - run.begin()) - i;
        out_.put(run.subspan(i, plain));
        i += plain;
        if (i == stop) break;
        if (i + 2 < run.size()) {
            const int high = hex_value(run[i + 1]);
            const int low = hex_value(run[i + 2]);
            if (high >= 0 && low >= 0) {
                out_.put(static_cast<std::uint8_t>(high << 4 | low));
                i += 3;
                continue;
            }
        }
        out_.put(run[i]);
        ++i;
    }
    return i;
}

void QuotedPrintableDecoder::decode_line(bool has_newline) {
    std::span<const std::uint8_t> line(line_);
    std::span<const std::uint8_t> ending;
    if (has_newline) {
        const std::size_t n = line.size() >= 2 && line[line.size() - 2] == '\r' ? 2 : 1;
        ending = line.last(n);
        line = line.first(line.size() - n);
    }
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
        line = line.first(line.size() - 1);
    const bool soft_break = !line.empty() && line.back() == '=';
    if (soft_break) line = line.first(line.size() - 1);
    decode_run(line, line.size());
    if (!soft_break) out_.put(ending);
    line_.clear();
}

} // namespace tarnwick::mail
