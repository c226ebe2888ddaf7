// Reads mail: one message or an mbox of messages, and hands every leaf part
// of it, its transfer encoding undone, to a sink. The mail reader is a
// component of its own beside the codec library: it parses header values
// with GMime and walks the structure itself, so that its memory stays
// bounded however large the input, a part or a header is.
#pragma once

#include <tarnwick/source.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace tarnwick::mail {

class PartialStore;

// What a leaf part is for.
enum class PartKind {
    text,          // text to be scanned for sections: text/* without a file name
    uuencode_text, // a part sent as x-uuencode: uuencode text to be scanned
    file,          // a file of its own: a part with a name, or one that is not text
};

struct PartInfo {
    // The file name as the mail gives it (Content-Disposition filename, else
    // Content-Type name), RFC 2231 continuations joined and RFC 2047 words
    // decoded, in UTF-8; nothing else done to it.
    std::optional<std::string> name;
    PartKind kind;
    // Type and subtype in lower case, "text/plain" where the mail gives none.
    std::string media_type;
    // Where the part's header begins in the input; for a part of a message
    // joined from message/partial fragments, where its last fragment began.
    std::uint64_t offset;
};

enum class Problem {
    bad_base64,         // a character outside the alphabet, or the data ends inside a group
    missing_boundary,   // a multipart without a boundary, or whose boundary never comes
    truncated,          // a message ends inside a multipart, before its closing boundary
    header_too_long,    // a header block past the limit; the rest of it is skipped
    too_deep,           // nesting past the limit; the entity is taken as text
    partial_invalid,    // a message/partial fragment without a usable id or number
    partial_incomplete, // at the end of the input, fragments of an id are missing
    spill_failed,       // a fragment could not be stored or read back
};

struct MailProblem {
    Problem problem;
    // Where the entity that has it begins, as PartInfo::offset.
    std::uint64_t offset;
    // The message/partial id for the fragment problems, else empty.
    std::string detail;
};

// Storage that the caller owns for message/partial fragments until all of
// an id have come: an append-only file, read back when they are joined.
class Spill {
  public:
    virtual ~Spill() = default;
    // Appends the bytes; false when not all of them could be stored.
    virtual bool append(std::span<const std::uint8_t> bytes) = 0;
    // Reads up to buffer.size() bytes from offset: the count, 0 past the
    // end, -1 on an error.
    virtual long read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) = 0;
};

class MailSink {
  public:
    virtual ~MailSink() = default;
    // Each leaf part: begin_part, its decoded bytes in chunks of any size
    // (none for an empty part), end_part. Parts come in the order of the
    // input; a message joined from fragments when its last fragment has come.
    virtual void begin_part(const PartInfo& part) = 0;
    virtual void part_data(std::span<const std::uint8_t> bytes) = 0;
    // Room of the sink's own for the part's next bytes, at least
    // `at_least` of them, which the reader may decode into in place and
    // then hand to part_data() from the room's start, saving a copy; valid
    // until the next call to the sink. Empty when the sink has none.
    virtual std::span<std::uint8_t> part_room(std::size_t at_least) {
        static_cast<void>(at_least);
        return {};
    }
    virtual void end_part() = 0;
    // A problem found; reading goes on.
    virtual void problem(const MailProblem& problem) = 0;
    // The storage for fragments, asked for once, when the first one comes;
    // nullptr when there is none (each fragment is then reported as
    // spill_failed).
    virtual Spill* spill() = 0;
};

struct MailLimits {
    // How deep multipart and message/rfc822 nest before an entity is taken
    // as text.
    unsigned max_depth = 32;
    // The bytes kept of one header field; the rest of a longer one is dropped.
    std::size_t max_header_bytes = 64 * 1024;
    // Fragments held while their id is incomplete; more are reported invalid.
    std::size_t max_pending_fragments = 4096;
};

// Reads inputs one after the other, each a mail of its own (an input whose
// first line starts with "From " is an mbox; anything else is one message;
// lines end in LF or CR LF), with message/partial fragments joined across
// them. Offsets count from the first input's start, through every input
// read before.
class MailReader {
  public:
    MailReader(MailSink& sink, const MailLimits& limits = {});
    MailReader(const MailReader&) = delete;
    MailReader& operator=(const MailReader&) = delete;
    ~MailReader();

    // Reads the input to its end (or until it fails or is interrupted) and
    // returns how it ended.
    InputState read(Source& input);
    // After the last input: the fragments still missing reported.
    void finish();

  private:
    MailSink& sink_;
    MailLimits limits_;
    std::unique_ptr<PartialStore> partials_;
    std::uint64_t offset_ = 0; // where the next input begins
};

// One input read by a MailReader of its own.
InputState read_mail(Source& input, MailSink& sink, const MailLimits& limits = {});

} // namespace tarnwick::mail
