#include "codec/encode.hpp"

#include "codec/format.hpp"
#include "codec/kernels.hpp"

#include <cstdio>
#include <cstring>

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

std::string section_header(unsigned permissions, std::string_view name) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%o", permissions & 0777u);
    std::string header = "\nbegin ";
    header += mode;
    header += ' ';
    header += name;
    header += '\n';
    return header;
}

std::string section_trailer(std::int64_t size) {
    return "end\nsize " + std::to_string(size) + "\n";
}

std::size_t BlockEncoder::encode_full(std::span<const std::uint8_t> in, char* out) {
    const std::size_t lines = in.size() / bytes_per_line;
    if (lines == 0) return 0;
    best_kernel().encode_lines(in.data(), lines, out);
    const std::size_t used = lines * bytes_per_line;
    std::memcpy(last_line_.data(), in.data() + used - bytes_per_line, bytes_per_line);
    return used;
}

std::size_t BlockEncoder::finish(std::span<const std::uint8_t> tail, char* out) {
    std::size_t written = 0;
    if (!tail.empty()) {
        std::memcpy(last_line_.data(), tail.data(), tail.size());
        written = encode_line(last_line_.data(), tail.size(), out);
    }
    return written + encode_line(last_line_.data(), 0, out + written);
}

} // namespace tarnwick
