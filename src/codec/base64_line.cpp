// The base64 data-line decoder: the kernel for the leading whole groups, then
// the group and padding rules one character at a time.
#include "base64_line.hpp"

#include "format.hpp"

#include <algorithm>
#include <string_view>

namespace tarnwick::detail {
namespace {

// The characters a line's trailer is made of. The trailer is the longest
// run of them at the line's end that holds at most one CR.
constexpr bool is_trailer_char(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

unsigned crs_in(std::span<const char> text) {
    return static_cast<unsigned>(std::count(text.begin(), text.end(), '\r'));
}

// Where the trailer of a whole line starts.
std::size_t trailer_start(std::span<const char> line) {
    std::size_t start = line.size();
    unsigned crs = 0;
    while (start > 0 && is_trailer_char(line[start - 1])) {
        if (line[start - 1] == '\r' && ++crs > 1) break;
        --start;
    }
    return start;
}

// Where the run of trailer characters at the end of a part starts: all of
// them are held back until the line's end shows whether they are its trailer.
std::size_t held_back_start(std::span<const char> part) {
    std::size_t start = part.size();
    while (start > 0 && is_trailer_char(part[start - 1]))
        --start;
    return start;
}

} // namespace

Base64Line Base64Decoder::decode_part(std::span<const char> part, bool line_end,
                                      std::uint8_t* out) {
    const std::size_t part_column = line_column_;
    line_column_ = line_end ? 0 : line_column_ + part.size();
    Base64Line result;
    if (in_trailer_) {
        // Characters held back that are no trailer: the first of them is
        // the one in error, as when the line comes whole.
        if (!hold_trailer(part, line_end))
            result = Base64Line{0, Base64Error::bad_character, held_column_};
        return result;
    }
    const std::size_t body = line_end ? trailer_start(part) : held_back_start(part);
    result = decode_groups(part.first(body), out);
    result.column += part_column;
    if (result.error != Base64Error::none || body == part.size()) return result;
    held_column_ = part_column + body;
    // A second CR among the held-back characters: a bad character, after
    // the bytes of the groups before it, as when the line comes whole.
    if (!hold_trailer(part.subspan(body), line_end))
        return Base64Line{result.count, Base64Error::bad_character, held_column_};
    return result;
}

// Takes characters that may be the line's trailer; false when they are not.
bool Base64Decoder::hold_trailer(std::span<const char> blanks, bool line_end) {
    trailer_crs_ += crs_in(blanks);
    const bool ok = std::all_of(blanks.begin(), blanks.end(), is_trailer_char) && trailer_crs_ <= 1;
    in_trailer_ = !line_end;
    if (line_end) trailer_crs_ = 0;
    return ok;
}

Base64Line Base64Decoder::decode_groups(std::span<const char> line, std::uint8_t* out) {
    Base64Line result;
    std::size_t column = 0;
    if (filled_ == 0 && !ended_) {
        const std::size_t groups = kernels_->base64_decode_groups(line.data(), line.size(), out);
        column = 4 * groups;
        result.count = 3 * groups;
    }
    for (; column < line.size(); ++column) {
        const char c = line[column];
        const unsigned value = base64_value(c);
        if (value != base64_not_data && !ended_ && pads_ == 0) {
            bits_ = bits_ << 6u | value;
        } else if (c == '=' && !ended_ && filled_ >= 2) {
            bits_ <<= 6u;
            ++pads_;
        } else {
            result.error = value != base64_not_data ? Base64Error::padding_before_end
                                                    : Base64Error::bad_character;
            result.column = column;
            return result;
        }
        if (++filled_ == 4) {
            for (unsigned i = 0; i < 3 - pads_; ++i)
                out[result.count++] = static_cast<std::uint8_t>(bits_ >> (16u - 8u * i));
            ended_ = pads_ > 0;
            bits_ = 0;
            filled_ = 0;
            pads_ = 0;
        }
    }
    return result;
}

Base64Error Base64Decoder::finish() const {
    return filled_ > 0 ? Base64Error::partial_group : Base64Error::none;
}

bool is_base64_terminator(std::span<const char> line) {
    unsigned crs = 0;
    const std::string_view text(line.data(), line.size());
    return text.starts_with("====") && continues_trailer(line.subspan(4), crs);
}

bool continues_trailer(std::span<const char> text, unsigned& crs) {
    crs += crs_in(text);
    return crs <= 1 && std::all_of(text.begin(), text.end(), is_trailer_char);
}

} // namespace tarnwick::detail
