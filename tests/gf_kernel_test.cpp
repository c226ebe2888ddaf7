// The GF(2^8) multiply-add of every kernel set this machine runs, and of the
// reference kernel, against products worked out bit by bit here: every run
// length from 0 to 300 with every constant, in buffers that end where an
// inaccessible page begins; runs at every pair of alignments with the
// bytes around them watched; a long run. Also the tables the kernels take
// their products from, for every constant and byte.
#include "codec/kernels/gf_tables.hpp"
#include "codec/kernels/kernels.hpp"
#include "guarded_buffer.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace tarnwick {
namespace {

using namespace detail;

using Bytes = std::vector<std::uint8_t>;

// a * b modulo x^8 + x^4 + x^3 + x^2 + 1, shift and add, without the
// library's tables.
std::uint8_t product(unsigned a, unsigned b) {
    unsigned p = 0;
    for (unsigned bit = 0; bit < 8; ++bit) {
        if ((b >> bit & 1u) != 0) p ^= a;
        a <<= 1u;
        if ((a & 0x100u) != 0) a ^= 0x11Du;
    }
    return static_cast<std::uint8_t>(p);
}

// What dst becomes: dst[i] ^ c * src[i].
Bytes multiply_added(const std::uint8_t* dst, const std::uint8_t* src, std::size_t len,
                     unsigned c) {
    Bytes out(dst, dst + len);
    for (std::size_t i = 0; i < len; ++i)
        out[i] ^= product(c, src[i]);
    return out;
}

Bytes bytes_at(const std::uint8_t* p, std::size_t len) {
    return {p, p + len};
}

class GfMulAdd : public testing::TestWithParam<const Kernels*> {
  protected:
    void mul_add(std::uint8_t* dst, const std::uint8_t* src, std::size_t len, unsigned c) {
        const auto factor = static_cast<std::uint8_t>(c);
        GetParam()->gf_mul_add(src, len, &dst, &factor, 1);
    }
};

// Both runs end at a page that may not be touched, so a read or write past
// either end crashes; as the length grows, their starts take every
// alignment. Each constant is added on top of the one before.
TEST_P(GfMulAdd, EveryLengthAndConstantEndingAtAGuardPage) {
    for (std::size_t len = 0; len <= 300; ++len) {
        GuardedBuffer src(len), dst(len);
        const Bytes src_bytes = test::random_byte_vector(len, len);
        const Bytes dst_bytes = test::random_byte_vector(len, len + 1000);
        std::copy(src_bytes.begin(), src_bytes.end(), src.bytes());
        std::copy(dst_bytes.begin(), dst_bytes.end(), dst.bytes());
        for (unsigned c = 0; c < 256; ++c) {
            const Bytes expected = multiply_added(dst.bytes(), src.bytes(), len, c);
            mul_add(dst.bytes(), src.bytes(), len, c);
            ASSERT_EQ(bytes_at(dst.bytes(), len), expected) << "length " << len << ", c " << c;
        }
        EXPECT_EQ(bytes_at(src.bytes(), len), src_bytes) << "length " << len;
    }
}

// Source and destination at every pair of offsets within 64 bytes, at the
// lengths around the vector sizes: the bytes before and after the
// destination keep their values, and the source is only read.
TEST_P(GfMulAdd, EveryAlignmentLeavesTheBytesAroundAlone) {
    constexpr std::size_t margin = 64;
    constexpr std::size_t lengths[] = {1, 7, 15, 16, 17, 31, 32, 33, 45, 63, 64, 65, 127, 129, 200};
    const Bytes src_bytes = test::random_byte_vector(256 + 2 * margin, 1);
    const Bytes dst_bytes = test::random_byte_vector(256 + 2 * margin, 2);
    for (const std::size_t len : lengths)
        for (std::size_t src_at = 0; src_at < margin; ++src_at)
            for (std::size_t dst_at = 0; dst_at < margin; ++dst_at) {
                const auto c = static_cast<unsigned>((len * 31 + src_at * 7 + dst_at) % 255 + 1);
                Bytes dst = dst_bytes;
                Bytes expected = dst_bytes;
                const Bytes run = multiply_added(&dst[dst_at], &src_bytes[src_at], len, c);
                std::copy(run.begin(), run.end(),
                          expected.begin() + static_cast<std::ptrdiff_t>(dst_at));
                mul_add(&dst[dst_at], &src_bytes[src_at], len, c);
                ASSERT_EQ(dst, expected) << "length " << len << ", source at " << src_at
                                         << ", destination at " << dst_at;
            }
}

// One source into up to 40 rows at once, each ending at a guard page,
// each with a constant of its own (0 among them): each row as if alone.
// The counts leave every remainder of the few rows a kernel may take at
// once (up to 8).
TEST_P(GfMulAdd, ManyRowsAtOnceAsEachAlone) {
    constexpr std::size_t lengths[] = {0, 1, 15, 16, 31, 32, 33, 45, 64, 65, 300};
    constexpr std::size_t row_counts[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 13, 17, 40};
    for (const std::size_t len : lengths)
        for (const std::size_t rows : row_counts) {
            GuardedBuffer src(len);
            const Bytes src_bytes = test::random_byte_vector(len, len);
            std::copy(src_bytes.begin(), src_bytes.end(), src.bytes());
            std::vector<std::unique_ptr<GuardedBuffer>> dst;
            std::vector<std::uint8_t*> dst_rows;
            Bytes c;
            std::vector<Bytes> expected;
            for (std::size_t k = 0; k < rows; ++k) {
                dst.push_back(std::make_unique<GuardedBuffer>(len));
                const Bytes row = test::random_byte_vector(len, 100 + k);
                std::copy(row.begin(), row.end(), dst.back()->bytes());
                dst_rows.push_back(dst.back()->bytes());
                c.push_back(static_cast<std::uint8_t>(k * 37));
                expected.push_back(multiply_added(row.data(), src_bytes.data(), len, c.back()));
            }
            GetParam()->gf_mul_add(src.bytes(), len, dst_rows.data(), c.data(), rows);
            for (std::size_t k = 0; k < rows; ++k)
                ASSERT_EQ(bytes_at(dst_rows[k], len), expected[k])
                    << "length " << len << ", row " << k << " of " << rows;
            EXPECT_EQ(bytes_at(src.bytes(), len), src_bytes);
        }
}

TEST_P(GfMulAdd, LongRunAsByteByByte) {
    constexpr std::size_t len = 100'003;
    const Bytes src = test::random_byte_vector(len, 3);
    Bytes dst = test::random_byte_vector(len, 4);
    for (const unsigned c : {1u, 2u, 0x8Eu, 0xFFu}) {
        const Bytes expected = multiply_added(dst.data(), src.data(), len, c);
        mul_add(dst.data(), src.data(), len, c);
        ASSERT_EQ(dst, expected) << "c " << c;
    }
}

std::string kernel_name(const testing::TestParamInfo<const Kernels*>& info) {
    return info.param->name;
}

INSTANTIATE_TEST_SUITE_P(Kernels, GfMulAdd, testing::ValuesIn(available_kernels()), kernel_name);
INSTANTIATE_TEST_SUITE_P(Reference, GfMulAdd, testing::Values(&reference_kernels()), kernel_name);

// The tables the kernels look products up in, or multiply by, for every
// constant, whether or not this CPU has the instructions that use them.
TEST(GfTables, NibbleProductsAndBitMatricesMultiplyEveryByte) {
    for (unsigned c = 0; c < 256; ++c)
        for (unsigned x = 0; x < 256; ++x) {
            const GfNibbleProducts& t = gf_nibble_products[c];
            ASSERT_EQ(t.low[x & 15u] ^ t.high[x >> 4u], product(c, x)) << c << " * " << x;
            ASSERT_EQ(affine_byte(gf_bit_matrices[c], static_cast<std::uint8_t>(x)), product(c, x))
                << c << " * " << x;
        }
}

} // namespace
} // namespace tarnwick
