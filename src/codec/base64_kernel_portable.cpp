// The portable base64 kernel, in plain C++: what the SIMD kernels are held
// to, and the fallback where there are none. One table lookup per
// character; a group is taken when the OR of its four values has no
// base64_not_data bit.
#include "base64_kernels.hpp"

#include <array>

namespace tarnwick {
namespace {

constexpr std::array<std::uint8_t, 256> values = [] {
    std::array<std::uint8_t, 256> table{};
    for (unsigned c = 0; c < 256; ++c)
        table[c] = static_cast<std::uint8_t>(base64_value(static_cast<char>(c)));
    return table;
}();

inline unsigned value_of(char c) {
    return values[static_cast<unsigned char>(c)];
}

std::size_t decode_groups(const char* in, std::size_t len, std::uint8_t* out) {
    const std::size_t groups = len / 4;
    for (std::size_t g = 0; g < groups; ++g, in += 4, out += 3) {
        const unsigned a = value_of(in[0]), b = value_of(in[1]);
        const unsigned c = value_of(in[2]), d = value_of(in[3]);
        if (((a | b | c | d) & base64_not_data) != 0) return g;
        const unsigned bits = a << 18u | b << 12u | c << 6u | d;
        out[0] = static_cast<std::uint8_t>(bits >> 16u);
        out[1] = static_cast<std::uint8_t>(bits >> 8u);
        out[2] = static_cast<std::uint8_t>(bits);
    }
    return groups;
}

} // namespace

const Base64Kernel& portable_base64_kernel() {
    static constexpr Base64Kernel kernel{"portable", decode_groups};
    return kernel;
}

} // namespace tarnwick
