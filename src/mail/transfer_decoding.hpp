// The content transfer encodings undone as the bytes stream through, in
// chunks of any split, with state bounded by a few bytes (quoted-printable:
// by the longest line it holds back, a few KiB).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace tarnwick::mail {

// Where decoded bytes go.
class ByteSink {
  public:
    virtual ~ByteSink() = default;
    virtual void write(std::span<const std::uint8_t> bytes) = 0;
    // Room of the sink's own for its next bytes, at least `at_least` of
    // them, which a writer may fill in place and then hand to write() from
    // the room's start, saving a copy; valid until the next call to the
    // sink. Empty when the sink has none.
    virtual std::span<std::uint8_t> room(std::size_t at_least) {
        static_cast<void>(at_least);
        return {};
    }
};

enum class TransferEncoding { identity, base64, quoted_printable };

// From a Content-Transfer-Encoding value: base64 and quoted-printable by
// name, anything else (7bit, 8bit, binary, x-uuencode, unknown) as it is.
TransferEncoding transfer_encoding(std::string_view value);

// Takes the encoded bytes through write().
class TransferDecoder : public ByteSink {
  public:
    // Writes out what is held back; the decoder is done.
    virtual void finish() = 0;
    // For base64: a character outside the alphabet was skipped, or the data
    // ended inside a group of four.
    virtual bool damaged() const { return false; }
};

std::unique_ptr<TransferDecoder> make_decoder(TransferEncoding encoding, ByteSink& out);

// Decoded bytes gathered into chunks before they go on: in the sink's own
// room when it offers one as large as a chunk, else in a chunk of the
// writer's.
class ChunkWriter {
  public:
    static constexpr std::size_t chunk_size = 16 * 1024;

    explicit ChunkWriter(ByteSink& out) : out_(out) {}
    void put(std::uint8_t byte) {
        if (used_ == chunk_.size()) next_chunk();
        chunk_[used_++] = byte;
    }
    void put(std::span<const std::uint8_t> bytes);
    // Room for at least `at_least` bytes (at most chunk_size), written in
    // place and then taken with commit().
    std::span<std::uint8_t> room(std::size_t at_least) {
        if (chunk_.size() - used_ < at_least) next_chunk();
        return chunk_.subspan(used_);
    }
    void commit(std::size_t count) { used_ += count; }
    void flush();

  private:
    void next_chunk();

    ByteSink& out_;
    std::span<std::uint8_t> chunk_; // empty until the first byte
    std::size_t used_ = 0;
    std::array<std::uint8_t, chunk_size> own_{};
};

class Base64Decoder : public TransferDecoder {
  public:
    explicit Base64Decoder(ByteSink& out) : out_(out) {}
    void write(std::span<const std::uint8_t> bytes) override;
    void finish() override;
    bool damaged() const override { return damaged_; }

  private:
    std::size_t decode_groups(std::span<const std::uint8_t> bytes);
    std::size_t decode_lines(std::span<const std::uint8_t> bytes);
    std::size_t decode_groups_one_by_one(std::span<const std::uint8_t> bytes);
    // The longest line decode_lines() takes: longer ones, rare in mail,
    // go group by group.
    static constexpr std::size_t longest_kernel_line = 1024;
    void decode_char(std::uint8_t c);
    void pad();

    ChunkWriter out_;
    std::uint32_t group_ = 0;
    unsigned count_ = 0; // characters of the group so far
    bool padded_ = false;
    bool damaged_ = false;
};

// Quoted-printable (RFC 2045 6.7): "=XY" is the byte XY, "=" at the end of
// a line joins it to the next, white space at the end of a line is taken
// off, line endings are kept as they come (LF or CR LF). An "=" that starts
// none of these is kept as it is.
class QuotedPrintableDecoder : public TransferDecoder {
  public:
    // A line longer than this is decoded in pieces, its trailing white
    // space then kept.
    static constexpr std::size_t max_line = 4096;

    explicit QuotedPrintableDecoder(ByteSink& out) : out_(out) {}
    void write(std::span<const std::uint8_t> bytes) override;
    void finish() override;

  private:
    void decode_line(bool has_newline);
    std::size_t decode_run(std::span<const std::uint8_t> run, std::size_t stop);

    ChunkWriter out_;
    std::vector<std::uint8_t> line_;
};

class IdentityDecoder : public TransferDecoder {
  public:
    explicit IdentityDecoder(ByteSink& out) : out_(out) {}
    void write(std::span<const std::uint8_t> bytes) override { out_.write(bytes); }
    void finish() override {}

  private:
    ByteSink& out_;
};

} // namespace tarnwick::mail
