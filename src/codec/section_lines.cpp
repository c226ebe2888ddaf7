#include "codec/section_lines.hpp"

#include "codec/format.hpp"

#include <cstdlib>
#include <string>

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
    const std::string text(as_text(piece));
    if (!text.starts_with("size")) return std::nullopt;
    // White space, a sign and decimal digits; strtoll clamps to the range.
    const char* start = text.c_str() + 4;
    char* end = nullptr;
    const long long value = std::strtoll(start, &end, 10);
    if (end == start) return std::nullopt;
    return static_cast<std::int64_t>(value);
}

} // namespace tarnwick
