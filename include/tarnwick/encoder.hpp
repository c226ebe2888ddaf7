// Encoding: bytes in, one section of text out. No I/O, no exceptions.
//
// The encoder writes one of three kinds of section, chosen when it is made:
//
// - Format::tarnwick, what `tarnwick FILE A` writes: an empty line, the
//   begin line "begin <mode> <name>", one data line for each 45 bytes (the
//   last one shorter) with a checksum character at its end, the
//   zero-length line "``", "end" and "size <bytes>".
// - Format::classic, what `uuencode FILE NAME` writes: "begin <mode> <name>",
//   the data lines without a checksum character and with zero filler bits,
//   the zero-length line "`" and "end".
// - Format::base64, what `uuencode -m FILE NAME` writes: "begin-base64
//   <mode> <name>", 60 characters of the standard base64 alphabet a line
//   (45 bytes), the last line padded with '=', the line "====", then
//   "size <bytes>", which tarnwick checks and other decoders ignore.
//
// Every line ends with a line feed.
#pragma once

#include "tarnwick/export.hpp"
#include "tarnwick/section.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tarnwick {

enum class Format { tarnwick, classic, base64 };

namespace detail {
struct RepairPiecesOfBlocks;
}

// Why a name cannot go onto a begin line.
enum class NameCheck {
    ok,
    empty,
    control_character, // a byte 0x00 to 0x1F or 0x7F: a line feed would start new lines
    blank_at_end,      // a space at its start or end, which a decoder skips
    too_long,          // more than name_max bytes
};

// Whether a decoder reads `name` back from a begin line exactly as written:
// a name of 1 to name_max bytes, without control characters, that
// neither starts nor ends with a space. Bytes from 0x80 up and '/' are
// plain bytes of the name.
TARNWICK_API NameCheck check_name(std::string_view name);

// What an encoder writes besides the section.
struct EncodeOptions {
    // Repair lines after the section, which rebuild lost and damaged data
    // lines when decoding (tarnwick(5), REPAIR LINES): a percentage from 1
    // to 50, or 0 for none. Not with Format::base64.
    unsigned repair_percent = 0;
};

// Where an encoder keeps its repair data until repair_text() writes the
// repair lines: the group checks (4 bytes for each 720 bytes fed) and the
// parity of every block it has finished (a little more than the
// percentage of the bytes fed), so that the encoder itself holds only the
// block being coded. Each part is appended to in order and read back from
// any offset that has been appended. An encoder without one keeps them in
// memory. The command keeps them in temporary files.
class TARNWICK_API RepairStore {
  public:
    enum class Part { checks, parity };
    virtual ~RepairStore();
    // Appends `bytes` to the end of `part`; false when they cannot be kept.
    virtual bool append(Part part, std::span<const std::uint8_t> bytes) = 0;
    // Reads bytes.size() bytes of `part`, all appended before, from
    // `offset` into `bytes`; false when they cannot be read.
    virtual bool read(Part part, std::uint64_t offset, std::span<std::uint8_t> bytes) = 0;
};

// An input read at any offset, as pread reads a file: the bytes read into
// `buf` (at most `n`), 0 at its end, -1 on an error. RepairPieces calls it
// from several threads at once.
class TARNWICK_API RepairInput {
  public:
    virtual ~RepairInput();
    virtual long read_at(std::int64_t offset, char* buf, std::size_t n) = 0;
};

// Where RepairPieces puts what a piece makes: `bytes` at `offset` of
// `part`, where the encoder's RepairStore reads them back. Called from
// several threads at once, never for bytes that overlap.
class TARNWICK_API RepairPlaces {
  public:
    virtual ~RepairPlaces();
    virtual bool put(RepairStore::Part part, std::uint64_t offset,
                     std::span<const std::uint8_t> bytes) = 0;
};

// The repair data of an input whose size is known in advance, in pieces
// that are made apart, in any order and on several threads at once, each
// from its own lines read at their offsets: the group checks and parity of
// a block, or, in a block too large for one piece, its group checks or the
// parity of a range of its stripes. Making a piece holds its parity (at
// most 2 MiB) and about 90 KiB of the input. The text that the encoder
// writes from them is byte for byte the one it writes from feed() alone.
class TARNWICK_API RepairPieces {
  public:
    // The pieces for `size` bytes at `percent` (1 to 50); nothing when
    // either is out of range.
    static std::optional<RepairPieces> create(unsigned percent, std::int64_t size);

    ~RepairPieces();
    RepairPieces(RepairPieces&&) noexcept;
    RepairPieces& operator=(RepairPieces&&) noexcept;

    std::uint64_t count() const;
    std::int64_t size() const;

    // Makes piece `index` (below count()) from the bytes of `input` into
    // `places`; false when a read fails or the input ends before the size,
    // or a put fails. Each piece once; different pieces on different
    // threads at once.
    bool make(std::uint64_t index, RepairInput& input, RepairPlaces& places);

  private:
    friend class Encoder;
    friend struct detail::RepairPiecesOfBlocks;
    struct TARNWICK_LOCAL State;
    explicit RepairPieces(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// What a call that writes text did.
enum class EncodeStatus {
    ok,       // `written` characters are at the start of the output
    no_room,  // the output is too small: nothing written, no byte taken
    finished, // finish() has been done: nothing written, no byte taken
};
struct EncodeResult {
    EncodeStatus status = EncodeStatus::ok;
    std::size_t written = 0;
    bool operator==(const EncodeResult&) const = default;
};

// Encodes one section from bytes fed in blocks of any size; the text does
// not depend on how the bytes are split. Its state lives in the library,
// so that the object's size and layout stay the same as options are added.
// It can be moved, not copied; a moved-from encoder may only be assigned
// to or destroyed.
class TARNWICK_API Encoder {
  public:
    // The data line of a full 45 bytes, with its line feed, in the widest
    // kind (tarnwick's own).
    static constexpr std::size_t line_text = 63;

    // An encoder for a section named `name`, or nothing when check_name()
    // refuses the name, so that no name can end the begin line and start
    // lines of its own. Of `mode` only the permission bits (mode & 0777)
    // are written, in octal; file type, set-id and sticky bits are dropped.
    // Also nothing when `options` are out of range.
    static std::optional<Encoder> create(std::string_view name, unsigned mode,
                                         Format format = Format::tarnwick,
                                         EncodeOptions options = {});

    ~Encoder();
    Encoder(Encoder&&) noexcept;
    Encoder& operator=(Encoder&&) noexcept;

    // The begin line (after an empty line, in tarnwick's own kind), to be
    // written before any data.
    std::string_view header() const;

    // The most characters that feed() writes for `bytes` bytes, in any kind.
    static constexpr std::size_t max_text(std::size_t bytes) {
        return (bytes / 45 + 1) * line_text;
    }

    // Encodes every whole line that `bytes` completes into the start of
    // `out` and keeps the rest (fewer than 45 bytes) for the next call.
    // When `out` is smaller than the text of those lines (max_text() of
    // the size is always enough), it writes nothing, takes no byte and
    // says no_room; after finish(), finished.
    EncodeResult feed(std::span<const std::uint8_t> bytes, std::span<char> out);

    // The most characters that finish() writes for this encoder: the
    // last short line, the zero-length line, "end" and the size line, as
    // the kind of section has them.
    std::size_t finish_max() const;

    // Writes the end of the section into the start of `out`: the last
    // short line, if any, and the lines after the data (finish_max()
    // characters are always enough). With too little room it writes
    // nothing and says no_room, and may be called again; once it has
    // written the end, every later feed() or finish() says finished.
    EncodeResult finish(std::span<char> out);

    // The characters of one full data line (45 bytes) with its line feed
    // in `format`: every full line of a section takes as many, so the text
    // of the line that starts at byte 45 * n starts n of them after the
    // header.
    static std::size_t full_line_chars(Format format);

    // Encodes `bytes`, whole lines of 45 bytes, into the start of `out`,
    // as feed() writes them wherever they stand in the input: full lines
    // depend on their own bytes alone, so that parts of an input may be
    // encoded apart, in any order. The characters written; 0, and nothing
    // written, when the size is no multiple of 45 or `out` holds fewer than
    // full_line_chars() for each line.
    static std::size_t encode_full_lines(Format format, std::span<const std::uint8_t> bytes,
                                         std::span<char> out);

    // Puts the encoder where feed() of `bytes` bytes, whole lines, would
    // leave it, the last 45 of them `last_line`, without writing their
    // text (encode_full_lines() writes it): the short last line that
    // finish() writes takes its filler from the line before it, and the
    // size line counts every byte. Only on an encoder that nothing has
    // been fed to; false, and nothing changed, otherwise, after finish(),
    // or for a `bytes` that is not a positive multiple of 45.
    bool skip_full_lines(std::span<const std::uint8_t, 45> last_line, std::int64_t bytes);

    // After finish(), the repair lines that EncodeOptions asked for, each
    // with its line feed, into the start of `out`: as many whole lines as
    // fit, at least one when `out` holds one (repair_line_text
    // characters). `written` 0 with status ok means they are all written
    // (or there are none); too small an `out` says no_room; before finish()
    // it writes nothing. The encoder holds the bytes of the block being
    // coded (up to 2,949,120 bytes) and its parity (up to 1.5 MB at 50 %);
    // the group checks and the parity of every finished block go to its
    // RepairStore (into memory without one), and the lines are made from
    // what the store reads back as they are written. When the store fails
    // to keep its bytes the encoder writes no repair lines; when it fails
    // to read them back, the lines stop there.
    static constexpr std::size_t repair_line_text = 62;
    EncodeResult repair_text(std::span<char> out);

    // After finish(): the number of repair lines, 0 for none; and those
    // from number `first` on, as repair_text() writes them, into the start
    // of `out`, as many whole lines as fit: the characters written, fewer
    // lines than fit and are left only when the RepairStore fails to read
    // them back. It may be called from several threads at once, for lines
    // in any order, when the store's reads may be (the command's may); not
    // once repair_text() has written every line.
    std::uint64_t repair_lines() const;
    std::size_t repair_text_at(std::uint64_t first, std::span<char> out) const;

    // The percentage of repair that EncodeOptions asked for; 0 for none.
    unsigned repair_percent() const;
    // Keeps the repair data in `store` rather than in memory, from the
    // first feed() on; `store` must stay until the repair lines are
    // written. Only before the first feed(), and only with repair lines.
    void keep_repair_data_in(RepairStore& store);

    // Leaves the group checks and the parity to RepairPieces, made from the
    // input read at offsets: feed() only counts the bytes for the repair
    // lines, and use_repair_pieces() hands over what the pieces made. Only
    // before the first feed(), and only with repair lines.
    void leave_repair_to_pieces();
    // Before finish(), after leave_repair_to_pieces(): `pieces`, every one
    // made into the places where this encoder's RepairStore reads. False,
    // and no repair lines, when they are for another size than size() (the
    // input changed while it was read) or another percentage.
    bool use_repair_pieces(const RepairPieces& pieces);

    // The bytes fed so far.
    std::int64_t size() const;
    Format format() const;

  private:
    struct TARNWICK_LOCAL State;
    explicit Encoder(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// The whole section for `bytes` in one call, with its repair lines when
// asked for; an empty text when create() refuses the name or the options.
TARNWICK_API std::string encode(std::string_view name, unsigned mode,
                                std::span<const std::uint8_t> bytes,
                                Format format = Format::tarnwick, EncodeOptions options = {});

} // namespace tarnwick
