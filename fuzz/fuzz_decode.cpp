// The decoder over any input, through its public interface, and the decode
// run of the command on top of it.
//
// The reader under the decoder is checked first on its own, in buffers far
// smaller than the decoder gives it: its pieces, buffered views, pieces
// given back and lookaheads rewound to a mark, asked for in a random order,
// must be exactly the input's bytes as the reading rules cut them, at the
// offsets it says, however the input arrives; a mark is kept as long as the
// buffer holds the text from it, and a rewind that fails loses nothing.
//
// Then the decoder reads the input five times, with a buffer of random
// size (from one byte on) for each call unless said:
//  1. all at once;
//  2. in random short runs;
//  3. a byte at a time into a buffer of one byte (inputs up to 16 KiB);
//  4. all at once into buffers of one random size;
//  5. in random short runs up to a random point, where a read error or a
//     break stops the input.
// Every event must fit what came before it: data and mismatches only within
// a section, never more bytes than the buffer holds, section_size() the sum
// of the section's bytes, mismatches after their line's bytes and in rising
// line order, wrong_size only with another size than was decoded, an input
// that ended or stopped only when it did, then nothing but `finished`, with
// the input state the source gave. Runs 1 to 4 must tell the same: the same
// sections with the same names and modes, the same bytes, mismatches and
// ends, at the same offsets, lines and columns, with the same runs of other text; decode() in one
// call must give the same sections.
// Run 5 must tell what run 1 told as far as whole lines were read before the stop, then end the
// section it was in as stopped.
//
// Last comes the command's decode run, which keeps the rules on files:
//  1. read all at once, into a directory prefix;
//  2. read in random short runs, into the same prefix;
//  3. into one file named as the destination: half of the time a fresh
//     memory file, half of the time the input's own file, which must be
//     refused without being emptied.
// Runs 1 and 2 must agree on the status, every message and every file. Every
// run must end with a status of ok or failed, say nothing on success and say
// why on failure, write nothing outside its destination and leave no
// descriptor open.
#include "codec/line_reader.hpp"
#include "front/decode_run.hpp"
#include "fuzz_support.hpp"

#include <tarnwick/decoder.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace tarnwick::fuzz {
namespace {

using namespace tarnwick::detail;

struct Outcome {
    Status status = Status::ok;
    std::string messages;
    std::map<std::string, std::string> files;
};

std::string status_text(Status status) {
    return std::to_string(static_cast<int>(status));
}

// The checks every run must pass, whatever the input.
void check_outcome(const Outcome& outcome, std::string_view run, std::span<const char> input) {
    const std::string what(run);
    if (outcome.status != Status::ok && outcome.status != Status::failed)
        fail(what + ": status " + status_text(outcome.status), input);
    if (outcome.status == Status::ok && !outcome.messages.empty())
        fail(what + ": status 0 with messages:\n" + outcome.messages, input);
    if (outcome.status == Status::failed && outcome.messages.empty())
        fail(what + ": status 20 without a message", input);
    // Every message of a decode run is an error line, or a line that says
    // more of the errors before it (why, which sections are not whole).
    std::string_view rest = outcome.messages;
    while (!rest.empty()) {
        const bool says_more = rest.starts_with("tarnwick: ") && rest != outcome.messages;
        if (!rest.starts_with("ERROR: ") && !says_more)
            fail(what + ": a message that is no error line:\n" + outcome.messages, input);
        const auto lf = rest.find('\n');
        if (lf == std::string_view::npos)
            fail(what + ": a message without its line feed:\n" + outcome.messages, input);
        rest.remove_prefix(lf + 1);
    }
}

// The reading rules over bytes in memory: a piece is at most `max`
// characters and ends after its first line feed.
std::size_t expected_piece(std::span<const char> input, std::size_t at, std::size_t max) {
    const std::size_t limit = std::min(max, input.size() - at);
    const auto* lf = static_cast<const char*>(std::memchr(input.data() + at, '\n', limit));
    return lf == nullptr ? limit : static_cast<std::size_t>(lf - (input.data() + at)) + 1;
}

void check_reader(std::span<const char> input, Rng& rng, bool in_runs) {
    const std::string how = in_runs ? "read in runs" : "read whole";
    MemorySource source(input, in_runs ? &rng : nullptr);
    const std::size_t capacity = 256 + rng.below(2048);
    LineReader reader(source, capacity);
    const auto same = [&](std::span<const char> got, std::size_t at, std::string_view what) {
        if (!std::equal(got.begin(), got.end(), input.begin() + static_cast<std::ptrdiff_t>(at)))
            fail(how + ": the reader's " + std::string(what) + " at offset " + std::to_string(at) +
                     " is not the input's bytes: got",
                 got);
    };

    std::size_t at = 0;
    bool marked = false;        // a mark was set, and may hold
    std::size_t mark_at = 0;    // where
    std::size_t mark_reach = 0; // the farthest text a read since it needed
    // A piece needs the text to its line feed, or as far as it may go.
    const auto reach_piece = [&](std::size_t from, std::size_t got, std::size_t max) {
        const bool lf = got > 0 && input[from + got - 1] == '\n';
        mark_reach = std::max(mark_reach, from + (lf ? got : max));
    };
    for (std::size_t step = 0;; ++step) {
        if (reader.offset() != static_cast<std::int64_t>(at))
            fail(how + ": the reader's offset is " + std::to_string(reader.offset()) + ", not " +
                     std::to_string(at),
                 input);
        // Mostly the scanner's and the data decoder's pieces, now and then
        // anything else the reader offers.
        const std::size_t op = step > 4 * input.size() + 64 ? 0 : rng.below(12);
        if (op < 7) {
            const std::size_t max = op < 3 ? 79 : op < 6 ? 255 : 1 + rng.below(capacity);
            const auto got = reader.piece(max);
            const std::size_t want = expected_piece(input, at, max);
            if (got.size() != want)
                fail(how + ": piece(" + std::to_string(max) + ") at offset " + std::to_string(at) +
                         " has " + std::to_string(got.size()) + " characters, not " +
                         std::to_string(want),
                     input);
            same(got, at, "piece");
            reach_piece(at, want, max);
            at += want;
            if (want == 0) break;
        } else if (op < 9) {
            const std::size_t want = rng.below(capacity + 1);
            const auto got = reader.buffered(want);
            if (got.size() < std::min(want, input.size() - at) || got.size() > input.size() - at)
                fail(how + ": buffered(" + std::to_string(want) + ") at offset " +
                         std::to_string(at) + " gives " + std::to_string(got.size()),
                     input);
            same(got, at, "buffered view");
            mark_reach = std::max(mark_reach, at + want);
            const std::size_t used = rng.below(got.size() + 1);
            reader.consume(used);
            at += used;
        } else if (op == 10) {
            reader.mark();
            marked = true;
            mark_at = at;
            mark_reach = at;
        } else if (op == 11) {
            // A mark holds while the text from it to the farthest a read
            // needed fits in the buffer; one that has gone changes nothing.
            const bool must_hold = marked && mark_reach - mark_at <= capacity;
            const bool rewound = reader.rewind_to_mark();
            if (must_hold && !rewound) fail(how + ": a mark within the capacity was lost", input);
            if (rewound && !marked) fail(how + ": a rewind without a mark", input);
            if (rewound) at = mark_at;
            marked = false;
        } else {
            // A piece given back is the next piece again.
            const auto got = reader.piece(79);
            reach_piece(at, got.size(), 79);
            reader.give_back(got);
            const auto again = reader.piece(79);
            if (again.size() != got.size())
                fail(how + ": a piece given back comes back changed", input);
            same(again, at, "piece given back");
            at += again.size();
            if (again.empty()) break;
        }
    }
    if (reader.state() != InputState::ended || !reader.piece(255).empty())
        fail(how + ": the reader does not stay ended", input);
}

bool blank(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// One thing the decoder told, with consecutive data events joined into one:
// how the bytes are grouped into events depends on the buffer and on how
// much input has arrived, what they are does not.
struct Told {
    Event::Kind kind = Event::Kind::finished;
    std::string bytes;       // data
    std::int64_t line = 0;   // mismatch and section_end
    std::int64_t offset = 0; // mismatch
    std::int64_t column = 0; // section_end
    std::string name;        // section: the begin line's fields
    unsigned mode = 0;
    bool name_too_long = false;
    SectionEnd end = SectionEnd::verified; // section_end, with the sizes
    std::int64_t expected_size = 0;
    std::int64_t section_size = 0;
    std::vector<OtherText> other_text; // section_end: the runs kept, and all of them
    std::int64_t other_text_runs = 0;
    bool operator==(const Told&) const = default;
};

std::string describe(const Told& told) {
    switch (told.kind) {
    case Event::Kind::section:
        return "section, name of " + std::to_string(told.name.size()) + " bytes" +
               (told.name_too_long ? " (too long)" : "") + ", mode " + std::to_string(told.mode);
    case Event::Kind::data:
        return std::to_string(told.bytes.size()) + " bytes";
    case Event::Kind::mismatch:
        return "mismatch on line " + std::to_string(told.line) + " at offset " +
               std::to_string(told.offset);
    case Event::Kind::section_end:
        return "section end " + std::to_string(static_cast<int>(told.end)) + ", expected " +
               std::to_string(told.expected_size) + ", decoded " +
               std::to_string(told.section_size) + ", line " + std::to_string(told.line) +
               " column " + std::to_string(told.column) + ", " +
               std::to_string(told.other_text_runs) + " runs of other text";
    case Event::Kind::finished:
        break;
    }
    return "finished";
}

// A buffer size for one call of next(): mostly a few bytes or about a data
// line, now and then room for many lines.
std::size_t buffer_size(Rng& rng) {
    switch (rng.below(5)) {
    case 0:
        return 1 + rng.below(8);
    case 1:
        return 1 + rng.below(200);
    case 2:
        return 45 * (2 + rng.below(20)) + rng.below(45);
    case 3:
        return 63 + rng.below(3);
    default:
        return 1 + rng.below(64 * 1024);
    }
}

void check_begin_line(const Decoder& decoder, const std::string& how, std::span<const char> input) {
    const std::string_view name = decoder.section_name();
    const bool too_long = decoder.section_name_too_long();
    if (name.size() > name_max || (too_long && name.size() != name_max))
        fail(how + ": a name of " + std::to_string(name.size()) + " bytes", input);
    if (name.find('\0') != std::string_view::npos || name.find('\n') != std::string_view::npos)
        fail(how + ": a name holds a NUL or a line feed", input);
    if (!name.empty() && (blank(name.front()) || (!too_long && blank(name.back()))))
        fail(how + ": a name starts or ends with white space", input);
    if (decoder.section_mode() > 0777u) fail(how + ": a mode beyond the low nine bits", input);
}

// How a decoder run reads: the source's reads of random sizes (`chunks`)
// or of at most `max_read` bytes, and a buffer of random size for each
// call, or of `buffer` bytes.
struct Reads {
    Rng* chunks = nullptr;
    long last = 0; // how the source ends
    std::size_t max_read = SIZE_MAX;
    std::size_t buffer = 0;
};

// Decodes `text` through the public decoder, each buffer allocated
// exactly, so that a write past it shows, checking each event as it comes
// against what came before.
std::vector<Told> decoder_run(std::span<const char> text, Rng& rng, const Reads& reads,
                              const std::string& how, std::span<const char> input) {
    const long last = reads.last;
    MemorySource source(text, reads.chunks, last, reads.max_read);
    Decoder decoder(source);
    std::vector<Told> told;
    bool in_section = false;
    bool must_finish = false; // the input ended or stopped within the last section
    std::int64_t section_bytes = 0;
    std::int64_t last_mismatch = 0;
    for (;;) {
        const std::size_t size = reads.buffer > 0 ? reads.buffer : buffer_size(rng);
        const std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[size]);
        const Event event = decoder.next({buffer.get(), size});
        if (must_finish && event.kind != Event::Kind::finished)
            fail(how + ": " + std::to_string(static_cast<int>(event.kind)) +
                     " after the input has ended or stopped",
                 input);
        Told now;
        now.kind = event.kind;
        switch (event.kind) {
        case Event::Kind::section:
            if (in_section) fail(how + ": a section starts within a section", input);
            check_begin_line(decoder, how, input);
            if (decoder.section_size() != 0) fail(how + ": a new section has bytes", input);
            now.name = decoder.section_name();
            now.mode = decoder.section_mode();
            now.name_too_long = decoder.section_name_too_long();
            in_section = true;
            section_bytes = 0;
            last_mismatch = 0;
            break;
        case Event::Kind::data:
            if (!in_section) fail(how + ": data outside a section", input);
            if (event.bytes == 0 || event.bytes > size)
                fail(how + ": " + std::to_string(event.bytes) + " bytes in a buffer of " +
                         std::to_string(size),
                     input);
            if (event.offset != section_bytes)
                fail(how + ": data at offset " + std::to_string(event.offset) + " after " +
                         std::to_string(section_bytes) + " bytes",
                     input);
            section_bytes += static_cast<std::int64_t>(event.bytes);
            if (decoder.section_size() != section_bytes)
                fail(how + ": section_size() " + std::to_string(decoder.section_size()) +
                         " after " + std::to_string(section_bytes) + " bytes",
                     input);
            if (told.back().kind == Event::Kind::data) {
                told.back().bytes.append(reinterpret_cast<const char*>(buffer.get()), event.bytes);
                continue;
            }
            now.bytes.assign(reinterpret_cast<const char*>(buffer.get()), event.bytes);
            break;
        case Event::Kind::mismatch:
            // Each data line has at least one byte, and its bytes come first.
            if (!in_section || told.back().kind != Event::Kind::data)
                fail(how + ": a mismatch without the bytes of its line before it", input);
            if (event.line <= last_mismatch || event.line > section_bytes)
                fail(how + ": a mismatch on line " + std::to_string(event.line) + " after " +
                         std::to_string(last_mismatch) + ", with " + std::to_string(section_bytes) +
                         " bytes so far",
                     input);
            // Its line's bytes are the last given, at least one.
            if (event.offset < 0 || event.offset >= section_bytes ||
                section_bytes - event.offset > 63)
                fail(how + ": a mismatch at offset " + std::to_string(event.offset) + " with " +
                         std::to_string(section_bytes) + " bytes so far",
                     input);
            last_mismatch = now.line = event.line;
            now.offset = event.offset;
            break;
        case Event::Kind::section_end:
            if (!in_section) fail(how + ": a section end outside a section", input);
            if (decoder.section_size() != section_bytes)
                fail(how + ": section_size() " + std::to_string(decoder.section_size()) +
                         " at the end of " + std::to_string(section_bytes) + " bytes",
                     input);
            if (event.end == SectionEnd::wrong_size && event.expected_size == section_bytes)
                fail(how + ": wrong_size with the size that was decoded", input);
            if (event.end == SectionEnd::input_ended && decoder.input_state() != InputState::ended)
                fail(how + ": input_ended while the input has not ended", input);
            if (event.end == SectionEnd::input_stopped &&
                decoder.input_state() != InputState::failed &&
                decoder.input_state() != InputState::interrupted)
                fail(how + ": input_stopped while the input has not stopped", input);
            must_finish =
                event.end == SectionEnd::input_ended || event.end == SectionEnd::input_stopped;
            if ((event.column != 0) != (event.end == SectionEnd::bad_character ||
                                        event.end == SectionEnd::padding_before_end))
                fail(how + ": column " + std::to_string(event.column) + " at section end " +
                         std::to_string(static_cast<int>(event.end)),
                     input);
            now.end = event.end;
            now.line = event.line;
            now.column = event.column;
            now.expected_size = event.expected_size;
            now.section_size = decoder.section_size();
            now.other_text.assign(decoder.section_other_text().begin(),
                                  decoder.section_other_text().end());
            now.other_text_runs = decoder.section_other_text_runs();
            if (static_cast<std::int64_t>(now.other_text.size()) !=
                std::min(now.other_text_runs, static_cast<std::int64_t>(other_text_kept)))
                fail(how + ": other text kept and counted differ", input);
            in_section = false;
            break;
        case Event::Kind::finished: {
            if (in_section) fail(how + ": finished within a section", input);
            const InputState want = last == 0                ? InputState::ended
                                    : last == Source::failed ? InputState::failed
                                                             : InputState::interrupted;
            if (decoder.input_state() != want)
                fail(how + ": finished with input state " +
                         std::to_string(static_cast<int>(decoder.input_state())),
                     input);
            if (decoder.next({buffer.get(), size}).kind != Event::Kind::finished)
                fail(how + ": finished, and then something else", input);
            return told;
        }
        }
        told.push_back(std::move(now));
    }
}

void compare_told(const std::vector<Told>& whole, const std::vector<Told>& runs,
                  std::string_view how, std::span<const char> input) {
    for (std::size_t i = 0; i < whole.size() || i < runs.size(); ++i) {
        if (i < whole.size() && i < runs.size() && whole[i] == runs[i]) continue;
        const std::string a = i < whole.size() ? describe(whole[i]) : "nothing";
        const std::string b = i < runs.size() ? describe(runs[i]) : "nothing";
        fail("event " + std::to_string(i) + " read whole: " + a + "; " + std::string(how) + ": " +
                 b + (a == b ? " (other bytes or name)" : ""),
             input);
    }
}

// decode() in one call gives the sections that the events told.
void check_one_call(const std::vector<Told>& told, std::span<const char> input) {
    std::vector<DecodedSection> want;
    for (const Told& t : told) {
        switch (t.kind) {
        case Event::Kind::section:
            want.emplace_back();
            want.back().name = t.name;
            want.back().mode = t.mode;
            break;
        case Event::Kind::data:
            want.back().bytes.insert(want.back().bytes.end(), t.bytes.begin(), t.bytes.end());
            break;
        case Event::Kind::mismatch:
            want.back().mismatches.push_back(t.line);
            break;
        case Event::Kind::section_end:
            want.back().end = t.end;
            want.back().expected_size = t.expected_size;
            want.back().error_line = t.line;
            want.back().error_column = t.column;
            want.back().other_text = t.other_text;
            want.back().other_text_runs = t.other_text_runs;
            break;
        case Event::Kind::finished:
            break;
        }
    }
    const std::vector<DecodedSection> got = decode({input.data(), input.size()});
    if (got.size() != want.size())
        fail("decode() gives " + std::to_string(got.size()) + " sections, the events " +
                 std::to_string(want.size()),
             input);
    for (std::size_t i = 0; i < got.size(); ++i) {
        const DecodedSection& g = got[i];
        const DecodedSection& w = want[i];
        if (g.name != w.name || g.mode != w.mode || g.bytes != w.bytes ||
            g.mismatches != w.mismatches || g.end != w.end || g.expected_size != w.expected_size ||
            g.error_line != w.error_line || g.error_column != w.error_column ||
            g.other_text != w.other_text || g.other_text_runs != w.other_text_runs)
            fail("decode() and the events differ on section " + std::to_string(i), input);
    }
}

// A read error or a break after `cut` bytes: the decoder tells what the
// whole input told as far as whole lines were read, and then that the
// section it was in stopped.
void check_stopped(const std::vector<Told>& stopped, const std::vector<Told>& whole,
                   std::size_t cut, std::span<const char> input) {
    const std::string how = "stopped after " + std::to_string(cut) + " bytes";
    for (std::size_t i = 0; i < stopped.size(); ++i) {
        const Told& s = stopped[i];
        if (i < whole.size() && s == whole[i]) continue;
        const bool last = i + 1 == stopped.size();
        // The end of the section the stop fell in.
        if (last && s.kind == Event::Kind::section_end && s.end == SectionEnd::input_stopped)
            continue;
        // A stop right after the end line leaves no size line.
        if (last && s.kind == Event::Kind::section_end && s.end == SectionEnd::no_size_line &&
            i < whole.size() && whole[i].kind == Event::Kind::section_end &&
            whole[i].section_size == s.section_size)
            continue;
        // The bytes of the lines before the stop.
        if (i + 2 == stopped.size() && s.kind == Event::Kind::data && i < whole.size() &&
            whole[i].kind == Event::Kind::data && whole[i].bytes.starts_with(s.bytes) &&
            stopped.back().kind == Event::Kind::section_end &&
            stopped.back().end == SectionEnd::input_stopped)
            continue;
        const std::string a = describe(s);
        const std::string b = i < whole.size() ? describe(whole[i]) : "nothing";
        fail(how + ": event " + std::to_string(i) + " is " + a + ", read whole " + b +
                 (a == b ? " (other bytes or name)" : ""),
             input);
    }
}

Outcome decode_into_dir(std::span<const char> input, Rng* chunks, std::string_view run) {
    ScratchDir& dir = scratch_dir();
    MemorySource source(input, chunks);
    Decoder decoder(source);
    Outcome outcome;
    stderr_capture().begin();
    outcome.status =
        decode_input(decoder, {}, "fuzz input",
                     Destination{Destination::Kind::names_from_begin_lines, dir.out() + "/"});
    outcome.messages = stderr_capture().end();
    bool stray = false;
    outcome.files = dir.collect(stray);
    if (stray) fail(std::string(run) + ": something was written outside the directory", input);
    check_outcome(outcome, run, input);
    return outcome;
}

void compare(const Outcome& whole, const Outcome& runs, std::span<const char> input) {
    if (whole.status != runs.status)
        fail("decode run: status " + status_text(whole.status) + " read whole, " +
                 status_text(runs.status) + " read in runs",
             input);
    if (whole.messages != runs.messages)
        fail("decode run: messages differ; read whole:\n" + whole.messages + "read in runs:\n" +
                 runs.messages,
             input);
    if (whole.files.size() != runs.files.size())
        fail("decode run: " + std::to_string(whole.files.size()) + " files read whole, " +
                 std::to_string(runs.files.size()) + " read in runs",
             input);
    for (const auto& [name, bytes] : whole.files) {
        const auto other = runs.files.find(name);
        if (other == runs.files.end())
            fail("decode run: file " + name + " only when read whole", input);
        if (other->second != bytes)
            fail("decode run: file " + name + " differs when read in runs", input);
    }
}

// Decodes into a single file: a new file in the scratch directory, or the
// input itself (a memory file behind /proc/self/fd), which must be refused
// without being emptied.
void decode_into_file(std::span<const char> input, bool onto_input) {
    const int input_fd = memory_file("input", input);
    if (input_fd < 0) fail("cannot make a memory file");
    const std::string destination = onto_input ? "/proc/self/fd/" + std::to_string(input_fd)
                                               : scratch_dir().out() + "/single.bin";

    MemorySource source(input);
    Decoder decoder(source);
    Outcome outcome;
    stderr_capture().begin();
    outcome.status = decode_input(decoder, std::span(&input_fd, 1), "fuzz input",
                                  Destination{Destination::Kind::new_file, destination});
    outcome.messages = stderr_capture().end();
    const std::string_view run = onto_input ? "decoding onto the input" : "decoding into a file";
    check_outcome(outcome, run, input);
    bool stray = false;
    const auto files = scratch_dir().collect(stray);
    if (stray || files.size() > (onto_input ? 0u : 1u) ||
        (files.size() == 1 && !files.contains("single.bin")))
        fail(std::string(run) + ": a file appeared in the scratch directory", input);

    if (onto_input) {
        if (outcome.status != Status::failed)
            fail("decoding onto the input file did not fail", input);
        if (contents(input_fd) != std::string_view(input.data(), input.size()))
            fail("decoding onto the input file changed it", input);
    }
    close(input_fd);
}

} // namespace
} // namespace tarnwick::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    tarnwick::fuzz::stderr_capture();
    tarnwick::fuzz::scratch_dir();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarnwick::fuzz;
    using tarnwick::Source;
    const std::span<const char> input(reinterpret_cast<const char*>(data), size);
    const int free_fd = lowest_free_fd();
    Rng rng(hash_bytes(input));
    check_reader(input, rng, false);
    check_reader(input, rng, true);

    const auto whole = decoder_run(input, rng, {}, "decoder, read whole", input);
    const auto runs = decoder_run(input, rng, {&rng}, "decoder, read in runs", input);
    compare_told(whole, runs, "read in runs", input);
    // The extremes of every split: a byte a time into a buffer of one byte,
    // and the whole input at once into one buffer of a random size.
    if (size <= 16 * 1024) {
        const auto bytes = decoder_run(input, rng, {nullptr, 0, 1, 1}, "decoder, bytes", input);
        compare_told(whole, bytes, "a byte at a time", input);
    }
    const std::size_t one_size = 1 + rng.below(300);
    const auto fixed = decoder_run(input, rng, {nullptr, 0, SIZE_MAX, one_size},
                                   "decoder, one buffer size", input);
    compare_told(whole, fixed, "buffers of " + std::to_string(one_size) + " bytes", input);
    check_one_call(whole, input);
    const std::size_t cut = rng.below(size + 1);
    const long stop = rng.below(2) == 0 ? Source::failed : Source::interrupted;
    const auto stopped =
        decoder_run(input.first(cut), rng, {&rng, stop},
                    "decoder, stopped after " + std::to_string(cut) + " bytes", input);
    check_stopped(stopped, whole, cut, input);

    const Outcome front_whole = decode_into_dir(input, nullptr, "decode run, read whole");
    const Outcome front_runs = decode_into_dir(input, &rng, "decode run, read in runs");
    compare(front_whole, front_runs, input);
    decode_into_file(input, rng.below(2) == 0);

    if (lowest_free_fd() != free_fd) fail("a descriptor was left open", input);
    return 0;
}
