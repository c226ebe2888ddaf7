// Base64 text made from bytes, spelled out here apart from the decoder's
// own tables, for the tests and the fuzz targets (which build without
// GoogleTest, so this header stays free of it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace test {

inline constexpr std::string_view base64_chars =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Base64 of the bytes with '=' padding, on one line.
inline std::string base64_of(std::span<const std::uint8_t> bytes) {
    std::string text;
    for (std::size_t at = 0; at < bytes.size(); at += 3) {
        const std::size_t n = bytes.size() - at < 3 ? bytes.size() - at : 3;
        unsigned bits = 0;
        for (std::size_t k = 0; k < 3; ++k)
            bits = bits << 8u | (k < n ? bytes[at + k] : 0u);
        for (std::size_t k = 0; k < 4; ++k)
            text += k <= n ? base64_chars[bits >> (18 - 6 * k) & 63u] : '=';
    }
    return text;
}

inline std::string base64_of(std::string_view bytes) {
    return base64_of({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

// `text` cut into lines of `width` characters, each followed by `eol`.
inline std::string wrap(std::string_view text, std::size_t width, std::string_view eol = "\n") {
    std::string out;
    for (std::size_t at = 0; at < text.size(); at += width) {
        out += text.substr(at, width);
        out += eol;
    }
    return out;
}

} // namespace test
