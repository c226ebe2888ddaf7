#include "crc32.hpp"

#include "kernels/kernels.hpp"

#include <array>

namespace tarnwick::detail {
namespace {

// Multiplication modulo P by one factor: the product of each byte value at
// each of the four places of the other factor, looked up and added.
class FixedMultiplier {
  public:
    explicit FixedMultiplier(std::uint32_t factor) {
        for (std::size_t place = 0; place < 4; ++place) {
            auto& products = table_[place];
            products[0] = 0;
            // Each power of two times the factor, then every sum of smaller ones.
            for (std::uint32_t bit = 1; bit < 256; bit <<= 1u) {
                const std::uint32_t product = crc32_multiply(factor, bit << (8 * place));
                for (std::uint32_t below = 0; below < bit; ++below)
                    products[bit | below] = product ^ products[below];
            }
        }
    }

    std::uint32_t operator()(std::uint32_t c) const {
        return table_[0][c & 0xFFu] ^ table_[1][(c >> 8u) & 0xFFu] ^ table_[2][(c >> 16u) & 0xFFu] ^
               table_[3][c >> 24u];
    }

  private:
    std::array<std::array<std::uint32_t, 256>, 4> table_;
};

} // namespace

std::uint32_t crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc) {
    return best_kernels().crc32(bytes.data(), bytes.size(), crc);
}

std::uint32_t crc32_of_pieces(std::span<const std::uint32_t> piece_crcs, std::uint64_t piece_bytes,
                              std::uint64_t total_bytes) {
    if (piece_crcs.size() <= 1) return piece_crcs.empty() ? 0 : piece_crcs[0];
    const FixedMultiplier past_piece(crc32_shift(piece_bytes));
    std::uint32_t crc = piece_crcs[0];
    for (std::size_t i = 1; i + 1 < piece_crcs.size(); ++i)
        crc = past_piece(crc) ^ piece_crcs[i];
    const std::uint64_t last = total_bytes - (piece_crcs.size() - 1) * piece_bytes;
    return crc32_combine(crc, piece_crcs.back(), last);
}

} // namespace tarnwick::detail
