#include "data_line_encode.hpp"

#include "format.hpp"

#include <cstring>

namespace tarnwick::detail {

std::size_t encode_line(const std::uint8_t* bytes, std::size_t n, char* out) {
    char* p = out;
    *p++ = enc_char(static_cast<unsigned>(n));
    unsigned sum = 0;
    for (std::size_t offset = 0; offset < n; offset += 3, p += 4) {
        encode_group(bytes + offset, p);
        sum += unsigned{bytes[offset]} + bytes[offset + 1] + bytes[offset + 2];
    }
    *p++ = enc_char(sum & 63u);
    *p++ = '\n';
    return static_cast<std::size_t>(p - out);
}

namespace {

// The last group of n bytes (a multiple of 3 or not) with zero bytes
// after them: the group that may reach past n.
struct LastGroup {
    std::size_t at;
    std::uint8_t bytes[3] = {};
    LastGroup(const std::uint8_t* line, std::size_t n) : at((n - 1) / 3 * 3) {
        std::memcpy(bytes, line + at, n - at);
    }
};

void encode_base64_group(const std::uint8_t* b, char* out) {
    out[0] = base64_char(b[0] >> 2u);
    out[1] = base64_char(((b[0] & 0x03u) << 4u) | (b[1] >> 4u));
    out[2] = base64_char(((b[1] & 0x0Fu) << 2u) | (b[2] >> 6u));
    out[3] = base64_char(b[2] & 0x3Fu);
}

} // namespace

std::size_t encode_classic_line(const std::uint8_t* bytes, std::size_t n, char* out) {
    const LastGroup last(bytes, n);
    char* p = out;
    *p++ = enc_char(static_cast<unsigned>(n));
    for (std::size_t offset = 0; offset < last.at; offset += 3, p += 4)
        encode_group(bytes + offset, p);
    encode_group(last.bytes, p);
    p += 4;
    *p++ = '\n';
    return static_cast<std::size_t>(p - out);
}

std::size_t encode_base64_line(const std::uint8_t* bytes, std::size_t n, char* out) {
    const LastGroup last(bytes, n);
    char* p = out;
    for (std::size_t offset = 0; offset < last.at; offset += 3, p += 4)
        encode_base64_group(bytes + offset, p);
    encode_base64_group(last.bytes, p);
    // One byte in the last group needs two characters, two bytes three.
    for (std::size_t i = n - last.at + 1; i < 4; ++i)
        p[i] = '=';
    p += 4;
    *p++ = '\n';
    return static_cast<std::size_t>(p - out);
}

} // namespace tarnwick::detail
