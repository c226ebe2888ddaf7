#include "codec/section_lines.hpp"

#include "codec/format.hpp"

#include <limits>

namespace tarnwick {
namespace {

std::string_view as_text(std::span<const char> piece) {
    const std::string_view text(piece.data(), piece.size());
    return text.substr(0, text.find('\0'));
}

bool starts_with(std::span<const char> piece, std::string_view prefix) {
    return std::string_view(piece.data(), piece.size()).starts_with(prefix);
}

std::string_view skip_space(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && is_space(s[i]))
        ++i;
    return s.substr(i);
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

bool is_begin_line(std::span<const char> piece) {
    return starts_with(piece, "begin ");
}

std::optional<std::string_view> begin_line_name(std::span<const char> piece) {
    std::string_view rest = as_text(piece);
    if (!rest.starts_with("begin")) return std::nullopt;
    rest = skip_space(rest.substr(5));
    std::size_t digits = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '7')
        ++digits;
    if (digits == 0) return std::nullopt;
    rest = skip_space(rest.substr(digits));
    std::size_t len = 0;
    while (len < rest.size() && !is_space(rest[len]))
        ++len;
    if (len == 0) return std::nullopt;
    return rest.substr(0, len);
}

std::string_view last_component(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool is_end_line(std::span<const char> piece) {
    return starts_with(piece, "end");
}

std::optional<std::int64_t> size_line_value(std::span<const char> piece) {
    std::string_view rest = as_text(piece);
    if (!rest.starts_with("size")) return std::nullopt;
    rest = skip_space(rest.substr(4));
    bool negative = false;
    if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
        negative = rest[0] == '-';
        rest.remove_prefix(1);
    }
    if (rest.empty() || !is_digit(rest[0])) return std::nullopt;

    // Accumulate as a negative number so that the minimum fits, clamping on overflow.
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    std::int64_t value = 0;
    bool clamped = false;
    for (std::size_t i = 0; i < rest.size() && is_digit(rest[i]); ++i) {
        const int digit = rest[i] - '0';
        if (value < (min + digit) / 10) {
            clamped = true;
            break;
        }
        value = value * 10 - digit;
    }
    if (clamped) return negative ? min : std::numeric_limits<std::int64_t>::max();
    if (negative) return value;
    return value == min ? std::numeric_limits<std::int64_t>::max() : -value;
}

} // namespace tarnwick
