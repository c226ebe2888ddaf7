// The CRC-32 kernels of every set this machine runs, and the reference
// set's, against the bytewise rule: every length up to 4096 and large
// buffers at every alignment, each ending where an inaccessible page
// begins, started from many registers. Then crc32_combine and
// crc32_of_pieces against the CRC of the whole, over random splits.
#include "codec/kernels/kernels.hpp"
#include "codec/repair/crc32.hpp"
#include "guarded_buffer.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {
namespace {

using namespace detail;

using Bytes = std::vector<std::uint8_t>;

std::span<const std::uint8_t> span_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The kernel's CRC of `bytes` after `crc`, read from a copy that ends at an
// inaccessible page.
std::uint32_t guarded_crc(const Kernels& kernels, std::span<const std::uint8_t> bytes,
                          std::uint32_t crc) {
    GuardedBuffer in(bytes.size());
    std::copy(bytes.begin(), bytes.end(), in.bytes());
    return kernels.crc32(in.bytes(), bytes.size(), crc);
}

class Crc32Kernel : public testing::TestWithParam<const Kernels*> {
  protected:
    const Kernels& kernels() const { return *GetParam(); }
};

TEST_P(Crc32Kernel, KnownVectors) {
    struct Case {
        std::string_view text;
        std::uint32_t crc;
    };
    const Case cases[] = {
        {"", 0},
        {"a", 0xE8B7BE43u},
        {"123456789", 0xCBF43926u},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
        {std::string_view("\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 32),
         0x190A55ADu},
    };
    for (const Case& c : cases)
        EXPECT_EQ(guarded_crc(kernels(), span_of(c.text), 0), c.crc) << c.text;
    EXPECT_EQ(guarded_crc(kernels(), Bytes(32, 0xFF), 0), 0xFF6CAB0Bu);
}

// Every length from 0 to 4096, each from a register of its own, so that
// every tail after the wide loops and every start of them is met.
TEST_P(Crc32Kernel, EveryLengthUpTo4096AsBytewise) {
    const Bytes bytes = test::random_byte_vector(4096, 11);
    std::mt19937_64 rng(12);
    for (std::size_t len = 0; len <= bytes.size(); ++len) {
        const auto crc = static_cast<std::uint32_t>(rng());
        const auto first = std::span(bytes).first(len);
        ASSERT_EQ(guarded_crc(kernels(), first, crc), crc32_bytewise(first, crc)) << len;
    }
}

// Large buffers starting at each of 64 alignments and ending at the page,
// of lengths that leave every remainder of the 64-byte loop.
TEST_P(Crc32Kernel, LargeBuffersAtEveryAlignmentAsBytewise) {
    constexpr std::size_t large = 300'000;
    const Bytes bytes = test::random_byte_vector(large + 64, 13);
    std::mt19937_64 rng(14);
    for (std::size_t align = 0; align < 64; ++align) {
        const std::size_t len = large + align;
        GuardedBuffer in(len); // starts at (page - len) modulo the page
        std::copy_n(bytes.begin(), len, in.bytes());
        const auto crc = static_cast<std::uint32_t>(rng());
        ASSERT_EQ(kernels().crc32(in.bytes(), len, crc),
                  crc32_bytewise(std::span(bytes).first(len), crc))
            << len;
        // The same bytes one to 63 places on.
        const std::size_t skip = 1 + align % 63;
        ASSERT_EQ(kernels().crc32(in.bytes() + skip, len - skip, crc),
                  crc32_bytewise(std::span(bytes).subspan(skip, len - skip), crc))
            << len << " from " << skip;
    }
}

// Runs of one byte value over the lengths where the loops change: a wrong
// folding constant shows on zeros and ones as much as on random bytes.
TEST_P(Crc32Kernel, RunsOfOneByteAsBytewise) {
    for (const std::uint8_t value : Bytes{0x00, 0x01, 0x80, 0xFF})
        for (const std::size_t len :
             {15u, 16u, 17u, 47u, 48u, 63u, 64u, 65u, 80u, 127u, 128u, 720u, 4095u, 65536u}) {
            const Bytes bytes(len, value);
            EXPECT_EQ(guarded_crc(kernels(), bytes, 0), crc32_bytewise(bytes)) << len;
        }
}

// A CRC goes on from where any split left it: the kernels never mix up
// their register with the bytes at hand.
TEST_P(Crc32Kernel, GoesOnAcrossRandomSplits) {
    const Bytes bytes = test::random_byte_vector(100'000, 15);
    const std::uint32_t whole = crc32_bytewise(bytes);
    std::mt19937_64 rng(16);
    for (int round = 0; round < 50; ++round) {
        std::uint32_t crc = 0;
        for (std::size_t at = 0; at < bytes.size();) {
            const std::size_t n =
                std::min<std::size_t>(static_cast<std::size_t>(rng() % 3000), bytes.size() - at);
            crc = kernels().crc32(bytes.data() + at, n, crc);
            at += n;
        }
        ASSERT_EQ(crc, whole) << round;
    }
}

std::string kernel_name(const testing::TestParamInfo<const Kernels*>& info) {
    return info.param->name;
}

INSTANTIATE_TEST_SUITE_P(Kernels, Crc32Kernel, testing::ValuesIn(available_kernels()), kernel_name);
INSTANTIATE_TEST_SUITE_P(Reference, Crc32Kernel, testing::Values(&reference_kernels()),
                         kernel_name);

// The library's crc32() is the kernel of the set in use.
TEST(Crc32, LibraryUsesTheSetInUse) {
    const Bytes bytes = test::random_byte_vector(5000, 17);
    EXPECT_EQ(crc32(bytes, 7), best_kernels().crc32(bytes.data(), bytes.size(), 7));
    EXPECT_EQ(crc32(bytes, 7), crc32_bytewise(bytes, 7));
}

// ---------------------------------------------------------------------------
// Joining CRCs.

TEST(Crc32Combine, JoinsRandomSplitsAsTheWhole) {
    const Bytes bytes = test::random_byte_vector(70'000, 21);
    std::mt19937_64 rng(22);
    for (int round = 0; round < 300; ++round) {
        // Every part may be empty, and the whole too.
        const std::size_t len = round % 3 == 0 ? static_cast<std::size_t>(rng() % 100)
                                               : static_cast<std::size_t>(rng() % bytes.size());
        const std::size_t cut = len == 0 ? 0 : static_cast<std::size_t>(rng() % (len + 1));
        const auto whole = std::span(bytes).first(len);
        const std::uint32_t a = crc32_bytewise(whole.first(cut));
        const std::uint32_t b = crc32_bytewise(whole.subspan(cut));
        ASSERT_EQ(crc32_combine(a, b, len - cut), crc32_bytewise(whole)) << len << " at " << cut;
    }
}

// Lengths far past any buffer: moving a register past a and then past b
// is moving it past a + b, and past n zero bytes is what running them does.
TEST(Crc32Combine, ShiftsAddUpForAnyLength) {
    std::mt19937_64 rng(23);
    for (int round = 0; round < 200; ++round) {
        const std::uint64_t a = rng() >> 2u, b = rng() >> (2u + rng() % 60);
        ASSERT_EQ(crc32_shift(a + b), crc32_multiply(crc32_shift(a), crc32_shift(b))) << a << b;
    }
    for (const std::size_t n : {0u, 1u, 3u, 8u, 720u, 100'000u}) {
        const auto reg = static_cast<std::uint32_t>(rng());
        // The register after n zero bytes: crc32_bytewise without its inversions.
        EXPECT_EQ(crc32_multiply(crc32_shift(n), reg), ~crc32_bytewise(Bytes(n, 0), ~reg)) << n;
    }
    EXPECT_EQ(crc32_shift(0), crc32_one);
}

// Pieces as the repair lines' groups are: 720 bytes each but the last.
TEST(Crc32Combine, PiecesJoinAsTheWhole) {
    constexpr std::size_t piece = 720;
    const Bytes bytes = test::random_byte_vector(50 * piece + 1, 24);
    for (const std::size_t len : {std::size_t{0}, std::size_t{1}, piece - 1, piece, piece + 1,
                                  2 * piece, 7 * piece + 45, 50 * piece, 50 * piece + 1}) {
        const auto whole = std::span(bytes).first(len);
        std::vector<std::uint32_t> crcs;
        for (std::size_t at = 0; at < len; at += piece)
            crcs.push_back(crc32_bytewise(whole.subspan(at, std::min(piece, len - at))));
        EXPECT_EQ(crc32_of_pieces(crcs, piece, len), crc32_bytewise(whole)) << len;
    }
}

} // namespace
} // namespace tarnwick
