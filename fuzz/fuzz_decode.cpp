// The decoder over any input: the whole scan of sections, as a decode run
// does it, with the input in memory and the output on a memory file system.
//
// The reader is checked first on its own: its pieces, buffered views and
// pieces given back, asked for in a random order, must be exactly the input's
// bytes as the reading rules cut them, however the input arrives.
//
// Then each input is decoded three times:
//  1. read all at once, into a directory prefix;
//  2. read in random short runs through a small reader, into the same prefix;
//  3. into one file named as the destination: half of the time a fresh
//     memory file, half of the time the input's own file, which must be
//     refused without being emptied.
// Runs 1 and 2 must agree on the status, every message and every file, since
// how the input arrives must not change what it decodes to. Every run must
// end with a status of ok or failed, say nothing on success and say why on
// failure, write nothing outside its destination and leave no descriptor
// open.
#include "codec/line_reader.hpp"
#include "front/decode_run.hpp"
#include "fuzz_support.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <unistd.h>

namespace tarnwick::fuzz {
namespace {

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
    // Every message of a decode run is an error line.
    std::string_view rest = outcome.messages;
    while (!rest.empty()) {
        if (!rest.starts_with("ERROR: "))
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
    for (std::size_t step = 0;; ++step) {
        // Mostly the scanner's and the data decoder's pieces, now and then
        // anything else the reader offers.
        const std::size_t op = step > 4 * input.size() + 64 ? 0 : rng.below(10);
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
            const std::size_t used = rng.below(got.size() + 1);
            reader.consume(used);
            at += used;
        } else {
            // A piece given back is the next piece again.
            const auto got = reader.piece(79);
            reader.give_back(got);
            const auto again = reader.piece(79);
            if (again.size() != got.size()) fail(how + ": a piece given back comes back changed", input);
            same(again, at, "piece given back");
            at += again.size();
            if (again.empty()) break;
        }
    }
    if (reader.state() != LineReader::State::ended || !reader.piece(255).empty())
        fail(how + ": the reader does not stay ended", input);
}

Outcome decode_into_dir(std::span<const char> input, Rng* chunks, std::size_t capacity,
                        std::string_view run) {
    ScratchDir& dir = scratch_dir();
    MemorySource source(input, chunks);
    LineReader reader(source, capacity);
    Outcome outcome;
    stderr_capture().begin();
    outcome.status = decode_input(reader, -1, "fuzz input",
                                  Destination{Destination::Kind::names_from_begin_lines, dir.out() + "/"});
    outcome.messages = stderr_capture().end();
    bool stray = false;
    outcome.files = dir.collect(stray);
    if (stray) fail(std::string(run) + ": something was written outside the directory", input);
    check_outcome(outcome, run, input);
    return outcome;
}

void compare(const Outcome& whole, const Outcome& pieces, std::span<const char> input) {
    if (whole.status != pieces.status)
        fail("status " + status_text(whole.status) + " read whole, " + status_text(pieces.status) +
                 " read in pieces",
             input);
    if (whole.messages != pieces.messages)
        fail("messages differ; read whole:\n" + whole.messages + "read in pieces:\n" +
                 pieces.messages,
             input);
    if (whole.files.size() != pieces.files.size())
        fail(std::to_string(whole.files.size()) + " files read whole, " +
                 std::to_string(pieces.files.size()) + " read in pieces",
             input);
    for (const auto& [name, bytes] : whole.files) {
        const auto other = pieces.files.find(name);
        if (other == pieces.files.end()) fail("file " + name + " only when read whole", input);
        if (other->second != bytes) fail("file " + name + " differs when read in pieces", input);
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
    LineReader reader(source);
    Outcome outcome;
    stderr_capture().begin();
    outcome.status = decode_input(reader, input_fd, "fuzz input",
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
    const std::span<const char> input(reinterpret_cast<const char*>(data), size);
    const int free_fd = lowest_free_fd();
    Rng rng(hash_bytes(input));
    check_reader(input, rng, false);
    check_reader(input, rng, true);

    const Outcome whole = decode_into_dir(input, nullptr, 256 * 1024, "read whole");
    const std::size_t capacity = 256 + rng.below(1024);
    const Outcome pieces = decode_into_dir(input, &rng, capacity, "read in pieces");
    compare(whole, pieces, input);

    decode_into_file(input, rng.below(2) == 0);

    if (lowest_free_fd() != free_fd) fail("a descriptor was left open", input);
    return 0;
}
