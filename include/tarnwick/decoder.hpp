// Decoding: text in, sections and their bytes out. No I/O, no exceptions;
// memory stays bounded whatever the input.
//
// The decoder finds every section in text that may hold other lines around
// them, tarnwick's own and classic uuencode text alike: a section starts at
// a line that begins with "begin " and is read to the zero-length line, the
// end line and, when one follows, the size line. Base64 sections, as
// `uuencode -m` writes them, start at "begin-base64 " and end at "====",
// where a size line may follow too. Each data line's bytes are
// given to the caller as they are decoded, each checksum mismatch with the
// line's number, and how each section ended. What to do with the bytes, and
// what to say, is the caller's.
#pragma once

#include "tarnwick/export.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// Where a decoder's text comes from.
class TARNWICK_API Source {
  public:
    enum : long { failed = -1, interrupted = -2 };
    virtual ~Source() = default;
    // Reads up to n bytes into buf: the count read, 0 at the end of the
    // input, `failed` on a read error, `interrupted` when the caller wants
    // the reading stopped. Not called again once it has returned 0 or less.
    virtual long read(char* buf, std::size_t n) = 0;
};

// How far the input has been read: `open` while more may come.
enum class InputState { open, ended, failed, interrupted };

// The two kinds of section: tarnwick's own and classic uuencode text, which
// start with "begin ", and base64 text, which starts with "begin-base64 "
// and ends at a line "====".
enum class SectionKind { uuencode, base64 };

// The fields of a begin line, read whole, however long, in bounded memory.
// The line's text ends at its first NUL. After the first word ("begin" or
// "begin-base64") and any white space
// come one or more octal digits (the mode), then any white space, then the
// name: the rest of the text without its trailing white space.
class TARNWICK_API BeginLine {
  public:
    // The most bytes of a name that are kept.
    static constexpr std::size_t name_max = 4096;

    // For the begin line of a section of this kind: "begin" or "begin-base64".
    explicit BeginLine(SectionKind kind = SectionKind::uuencode)
        : keyword_left_(kind == SectionKind::base64 ? 12 : 5) {}

    // Feeds the next part of the line, the first starting with that word,
    // none holding the line feed that ends the line.
    void feed(std::span<const char> part);

    // The low nine bits of the mode; nothing when there is no octal digit.
    std::optional<unsigned> mode() const { return has_mode_ ? std::optional(mode_) : std::nullopt; }

    // The name as read, at most name_max bytes of it; empty when there is none.
    std::string_view name() const;
    // The name is longer than name_max bytes; name() holds its start.
    bool name_too_long() const { return name_end_ > name_max; }

  private:
    enum class Step { keyword, space_before_mode, mode, space_before_name, name, done };
    void take(char c);

    Step step_ = Step::keyword;
    std::size_t keyword_left_; // the letters of the first word still to come
    bool has_mode_ = false;
    unsigned mode_ = 0;
    std::string name_;           // the first name_max bytes of the name
    std::uint64_t name_len_ = 0; // the name's length with its trailing white space
    std::uint64_t name_end_ = 0; // the name's length without it
};

// How a section ended.
enum class SectionEnd {
    verified,      // the end line, and a size line that matches the bytes
    no_size_line,  // the end line, then no size line or one without a number
    wrong_size,    // the size line gives another number of bytes
    no_end_line,   // the line after the data is not an end line, or there is none
    input_ended,   // the input ended before the end of the data
    input_stopped, // a read error or an interruption stopped the input
    // Base64 sections only, with the data line in Event::line:
    bad_character,      // a character outside the alphabet and its padding
    padding_before_end, // data after the padding that ends the data
    partial_group,      // the data end inside a group of four characters
};

// What Decoder::next() found.
struct Event {
    enum class Kind {
        section,     // a begin line: see Decoder::begin_line()
        data,        // `bytes` decoded bytes at the start of the buffer
        mismatch,    // the data line `line` fails its checksum (its bytes came before)
        section_end, // the section is over: `end`, `expected_size` for wrong_size,
                     // `line` for the base64 errors
        finished,    // no more sections: see Decoder::input_state()
    };
    Kind kind = Kind::finished;
    std::size_t bytes = 0;
    std::int64_t line = 0; // data lines count from 1, the line after the begin line
    SectionEnd end = SectionEnd::verified;
    std::int64_t expected_size = 0;
};

class TARNWICK_API Decoder {
  public:
    // A buffer given to next() holds at least this many bytes; larger ones
    // let more lines be decoded in one call.
    static constexpr std::size_t min_buffer = 63;

    explicit Decoder(Source& source);
    // Reads text that is all in memory, in place, without copying it; the
    // text must outlive the decoder.
    explicit Decoder(std::string_view text);
    ~Decoder();
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    // Reads on to the next event; data goes to the start of `buffer`. Once
    // it has returned `finished`, it returns `finished` again.
    Event next(std::span<std::uint8_t> buffer);

    // The begin line and the kind of the current or last section.
    const BeginLine& begin_line() const;
    SectionKind section_kind() const;
    // The bytes decoded in the current or last section.
    std::int64_t section_size() const;
    InputState input_state() const;

  private:
    struct TARNWICK_LOCAL State;
    std::unique_ptr<State> state_;
};

// One section as the one-call form gives it.
struct DecodedSection {
    SectionKind kind = SectionKind::uuencode;
    std::string name; // as read, at most BeginLine::name_max bytes
    std::optional<unsigned> mode;
    std::vector<std::uint8_t> bytes;
    std::vector<std::int64_t> mismatches; // data lines that failed their checksum
    SectionEnd end = SectionEnd::verified;
    std::int64_t expected_size = 0; // for wrong_size
    std::int64_t error_line = 0;    // for the base64 errors
    bool operator==(const DecodedSection&) const = default;
};

// Every section of `text`, decoded in one call.
TARNWICK_API std::vector<DecodedSection> decode(std::string_view text);

} // namespace tarnwick
