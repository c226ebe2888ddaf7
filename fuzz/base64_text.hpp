// What the base64 fuzz targets share: the alphabet spelled out, apart from
// the decoder's own rule, and an encoder to make valid text from bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tarnwick::fuzz {

inline constexpr std::string_view base64_chars =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Base64 with '=' padding and no line breaks.
inline std::string base64_encode(std::span<const std::uint8_t> bytes) {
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

} // namespace tarnwick::fuzz
