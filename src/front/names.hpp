// The rules on names that a run takes from its command line and its input.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace tarnwick {

// A control character: a byte 0x01 to 0x1F, or 0x7F. Such bytes in a name
// can rewrite a terminal, hide a file or, as a line feed, end a begin line.
constexpr bool is_control(char c) {
    return (c >= '\x01' && c <= '\x1F') || c == '\x7F';
}

inline bool holds_control(std::string_view name) {
    return std::ranges::any_of(name, is_control);
}

// The text after the last '/' of a path: a name that cannot leave its directory.
inline std::string_view last_component(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// A name whose last component is empty (it ends in '/'), "." or "..":
// decoding, which writes the last component, has no file to write for it.
inline bool names_no_file(std::string_view name) {
    const std::string_view base = last_component(name);
    return base.empty() || base == "." || base == "..";
}

// A path as messages show it: every control character as '?'.
inline std::string printable(std::string_view path) {
    std::string shown(path);
    std::ranges::replace_if(shown, is_control, '?');
    return shown;
}

} // namespace tarnwick
