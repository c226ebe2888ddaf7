// The base64 data-line decoder: the kernel for the leading whole groups, then
// the group and padding rules one character at a time.
#include "base64_line.hpp"

#include "format.hpp"

#include <string_view>

namespace tarnwick {
namespace {

constexpr bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// Where the line's trailer starts: the run of spaces and tabs at its end,
// with at most one CR among them.
std::size_t trailer_start(std::span<const char> line) {
    std::size_t end = line.size();
    while (end > 0 && is_blank(line[end - 1]))
        --end;
    if (end > 0 && line[end - 1] == '\r') {
        --end;
        while (end > 0 && is_blank(line[end - 1]))
            --end;
    }
    return end;
}

} // namespace

Base64Line Base64Decoder::decode_line(std::span<const char> line, std::uint8_t* out) {
    const std::size_t end = trailer_start(line);
    Base64Line result;
    std::size_t column = 0;
    if (filled_ == 0 && !ended_) {
        const std::size_t groups = kernels_->base64_decode_groups(line.data(), end, out);
        column = 4 * groups;
        result.count = 3 * groups;
    }
    for (; column < end; ++column) {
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
    const std::string_view text(line.data(), line.size());
    return text.substr(0, 4) == "====" && trailer_start(line) == 4;
}

} // namespace tarnwick
