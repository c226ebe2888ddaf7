// The few ASCII text helpers that header fields need.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace tarnwick::mail {

inline bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// Changes only A to Z and leaves every other byte as it is, whatever the locale, so bytes of UTF-8
// text pass through intact.
inline char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The result is a view into the caller's characters and must not outlive them. Text of nothing but
// blanks and line endings comes back empty.
inline std::string_view trim(std::string_view s) {
    while (!s.empty() && (is_blank(s.front()) || s.front() == '\r' || s.front() == '\n'))
        s.remove_prefix(1);
    while (!s.empty() && (is_blank(s.back()) || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// The sizes are compared first because std::equal reads as many characters from b as a has.
inline bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return lower(x) == lower(y); });
}

inline std::string lower_case(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), lower);
    return out;
}

} // namespace tarnwick::mail
