// The encoder: bytes in, encoded text out. No I/O.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tarnwick {

// Encodes one data line of n bytes (0 to 45) into `out`: the length
// character, the groups, the checksum character and a line feed. The final
// group takes its filler bytes from `bytes` past n, so bytes must be
// readable up to n rounded up to a multiple of 3. Returns the characters
// written (at most 63). For n = 0 this is the zero-length line "``".
std::size_t encode_line(const std::uint8_t* bytes, std::size_t n, char* out);

// The header of a section: an empty line, then "begin <mode> <name>" with
// the permission bits in octal.
std::string section_header(unsigned permissions, std::string_view name);

// The trailer of a section: "end" and the size line.
std::string section_trailer(std::int64_t size);

// Encodes a stream fed in blocks. Every line but the last holds 45 bytes;
// the short last line takes its filler bytes from the line before it (zero
// bytes when there is none), so the output depends only on the input.
class BlockEncoder {
  public:
    // The most characters that finish() writes.
    static constexpr std::size_t finish_max = 2 * 63;

    // Encodes the whole 45-byte lines at the start of `in` into `out`
    // (63 characters each). Returns the bytes consumed: a multiple of 45.
    std::size_t encode_full(std::span<const std::uint8_t> in, char* out);

    // Encodes the remaining tail (fewer than 45 bytes, possibly none) and
    // the zero-length line. Returns the characters written.
    std::size_t finish(std::span<const std::uint8_t> tail, char* out);

  private:
    std::array<std::uint8_t, 48> last_line_{};
};

} // namespace tarnwick
