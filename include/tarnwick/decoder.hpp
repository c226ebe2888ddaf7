// Decoding: text in, sections and their bytes out. No I/O, no exceptions;
// memory stays bounded whatever the input.
//
// The decoder finds every section in text that may hold other lines and
// prose around them, tarnwick's own and classic uuencode text alike: a
// section starts at the start of a line, at a begin line ("begin ", an
// octal mode, the name) that a data line or an end line follows, and is
// read to the zero-length line (or an "end" right after the data), the end
// line and, when one follows, the size line. Base64 sections, as
// `uuencode -m` writes them, start at "begin-base64 " and end at "====",
// where a size line may follow too; "begin-encoded " and
// "begin-base64-encoded ", as `uuencode -e` writes them, carry the name in
// base64. A broken section is told as such, and the decoder goes on with
// the next line. Each data line's bytes are given to the caller as they are
// decoded, each checksum mismatch with the line's number, and how each
// section ended. Data and mismatches say where in the section's bytes they
// stand, base64 errors the line and column of the character. The results never depend on the buffer
// sizes or on how the source splits its reads. What to do with the bytes, and what to say, is the
// caller's.
#pragma once

#include <tarnwick/export.hpp>
#include <tarnwick/section.hpp>
#include <tarnwick/source.hpp>

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tarnwick {

class TARNWICK_API Decoder {
  public:
    // The most bytes one data line gives (a length character announces at
    // most 63): a buffer of at least this many takes each line straight,
    // without the decoder's own spill buffer between.
    static constexpr std::size_t line_bytes_max = 63;

    explicit Decoder(Source& source);
    // Reads text that is all in memory, in place, without copying it; the
    // text must outlive the decoder. String literals, std::string_view and
    // a std::string that lives on are taken.
    explicit Decoder(std::string_view text);
    // A temporary std::string is freed at the end of the statement, before
    // the decoder reads it: `Decoder dec(read_file(path))` does not compile.
    // Keep the string in a variable, or give the decoder a Source.
    template <class Text>
    requires std::same_as<std::remove_cvref_t<Text>, std::string> &&
        (!std::is_lvalue_reference_v<Text>)explicit Decoder(Text&& text) = delete;
    ~Decoder();
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    // Reads on to the next event; data go to the start of `buffer`, never
    // more than buffer.size() bytes. A buffer of any size from one byte on
    // works: what does not fit is given by the next calls, so the events
    // and bytes are the same for every buffer size, only cut into other
    // data events. Larger buffers (from some kilobytes on) let whole runs
    // of lines be decoded straight into them. An empty buffer reads and
    // writes nothing and gets a data event of 0 bytes. Once it has
    // returned `finished`, it returns `finished` again.
    Event next(std::span<std::uint8_t> buffer);

    // The current or last section, from its begin line: its kind, its name
    // as read (at most name_max bytes of it, decoded from base64 after the
    // "-encoded" words; empty when the line has none), whether the name was
    // longer, and the low nine bits of its mode.
    //
    // section_name() and size_line_number() view the decoder's own memory:
    // they stay valid until next() is called after the section's
    // section_end event, when the scan for the next section reuses it. Copy
    // them (std::string(dec.section_name())) to keep them longer.
    SectionKind section_kind() const;
    std::string_view section_name() const;
    bool section_name_too_long() const;
    unsigned section_mode() const;
    // The bytes decoded in the current or last section.
    std::int64_t section_size() const;
    // The number on the last section's size line as written (its sign and
    // digits), once its section_end has come; empty when it has none. The
    // event's expected_size is clamped to the 64-bit range, this is not.
    std::string_view size_line_number() const;
    // The data lines of the current or last section that failed their
    // checksums so far, each told as a mismatch event.
    std::size_t section_mismatches() const;
    // The runs of other text inside the current or last uuencode section
    // (OtherText): the first other_text_kept of them, and how many there
    // were in all. Lines that cannot be data lines are skipped: the parts
    // of a post are joined across the headers and signatures between them.
    std::span<const OtherText> section_other_text() const;
    std::int64_t section_other_text_runs() const;
    // Whether the last section came back whole, once its section_end has
    // come: its end (see is_whole()) and no mismatch. This, not the end
    // alone, says whether to trust the bytes.
    bool section_whole() const;
    InputState input_state() const;
    // The repair lines right after the last section (tarnwick(5), REPAIR
    // LINES), once its section_end has come: of the lines there that start
    // with a repair line's kind letter, those that pass their own check,
    // each as 61 characters and a line feed, in the order read; at most one
    // for each 45 bytes of the section, and 64 more. They end at the first
    // line that starts otherwise. Empty after a base64 section.
    std::string_view section_repair_lines() const;

  private:
    struct TARNWICK_LOCAL State;
    std::unique_ptr<State> state_;
};

// One section as the one-call form gives it.
struct DecodedSection {
    SectionKind kind = SectionKind::uuencode;
    std::string name; // as read, at most name_max bytes
    bool name_too_long = false;
    unsigned mode = 0;
    std::vector<std::uint8_t> bytes;
    std::vector<std::int64_t> mismatches; // data lines that failed their checksum
    SectionEnd end = SectionEnd::verified;
    std::int64_t expected_size = 0;    // for wrong_size, clamped to the 64-bit range
    std::string expected_size_text;    // the size line's number as written
    std::int64_t error_line = 0;       // for the base64 errors
    std::int64_t error_column = 0;     // for those of one character, counted from 1
    std::vector<OtherText> other_text; // the first other_text_kept runs
    std::int64_t other_text_runs = 0;  // all of them
    bool whole() const { return is_whole(end, mismatches.size()); }
    bool operator==(const DecodedSection&) const = default;
};

// Every section of `text`, decoded in one call. The sections hold copies
// of their names and bytes, so `text` may be a temporary: nothing that
// decode() returns points into it.
TARNWICK_API std::vector<DecodedSection> decode(std::string_view text);

} // namespace tarnwick
