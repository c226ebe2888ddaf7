/*
 * Writes one data line in a single pass: the count character, four characters for each three
 * bytes, then the byte sum modulo 64, filler bytes included.
 */
#include "encode.hpp"

#include "format.hpp"

namespace tarnwick {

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

} // namespace tarnwick
