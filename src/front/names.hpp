// The rules on names that a run takes from its command line and its input.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace tarnwick {

// A control character: a byte 0x01 to 0x1F, or 0x7F. Such bytes in a name
// can rewrite a terminal, hide a file or, as a line feed, end a begin line.
constexpr bool is_control(char c) {
    return (c >= '\x01' && c <= '\x1F') || c == '\x7F';
}

// A name that holds a control character is written under no file name.
// The C1 controls (shown_control_length) are left in file names, only
// shown as '?': the same bytes are letters and punctuation in other 8-bit
// code pages, such as the euro sign, dashes and quotation marks of
// Windows-1252, and a name does not say which code page it came in.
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

// The length of the well-formed UTF-8 sequence that `text` starts with
// (no overlong form, no surrogate, nothing beyond U+10FFFF), and the code
// point it holds; length 0 when it starts with none.
struct Utf8Sequence {
    std::size_t length = 0;
    char32_t code = 0;
};

constexpr Utf8Sequence utf8_sequence(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    if (text.empty()) return {};
    const unsigned lead = byte(0);
    if (lead < 0x80) return {1, lead};
    const std::size_t length = lead < 0xC2   ? 0
                               : lead < 0xE0 ? 2
                               : lead < 0xF0 ? 3
                               : lead < 0xF5 ? 4
                                             : 0;
    if (length == 0 || text.size() < length) return {};
    char32_t code = lead & (0x7Fu >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0u) != 0x80u) return {};
        code = code << 6u | (byte(i) & 0x3Fu);
    }
    constexpr char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {};
    return {length, code};
}

// The bytes of the control character that `text` starts with, as a
// terminal may take it; 0 when it starts with none. The controls of
// is_control, and the C1 controls: U+0080 to U+009F in UTF-8, and a byte
// 0x80 to 0x9F that is no part of a well-formed UTF-8 sequence (a C1
// control in Latin-1). The bytes 0x80 to 0x9F within a UTF-8 letter, such
// as the second of "Ā" (C4 80), are none.
constexpr std::size_t shown_control_length(std::string_view text) {
    if (text.empty()) return 0;
    if (is_control(text[0])) return 1;
    const Utf8Sequence sequence = utf8_sequence(text);
    if (sequence.length == 0) {
        const auto lone = static_cast<unsigned char>(text[0]);
        return lone >= 0x80 && lone <= 0x9F ? 1 : 0;
    }
    return sequence.code >= 0x80 && sequence.code <= 0x9F ? sequence.length : 0;
}

// A path as messages and listings show it: every control character, C1
// controls included, as one '?'; everything else as it is.
inline std::string printable(std::string_view path) {
    std::string shown;
    while (!path.empty()) {
        const std::size_t control = shown_control_length(path);
        const std::size_t length =
            control > 0 ? control : std::max<std::size_t>(utf8_sequence(path).length, 1);
        shown += control > 0 ? std::string_view("?") : path.substr(0, length);
        path.remove_prefix(length);
    }
    return shown;
}

} // namespace tarnwick
