// What the fuzz targets share: input from memory, a scratch directory for
// decoded files, a capture of standard error, and a loud failure.
#pragma once

#include <tarnwick/decoder.hpp>

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>

namespace tarnwick::fuzz {

// Prints what went wrong on the real standard error, with the offending
// bytes, and aborts so that libFuzzer keeps the input.
[[noreturn]] void fail(std::string_view what, std::span<const char> detail = {});

// A small deterministic generator, so that a saved input replays exactly.
class Rng {
  public:
    explicit Rng(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15u + 1u) {}
    std::uint64_t next();
    // A number from 0 to n - 1 (n > 0).
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }

  private:
    std::uint64_t state_;
};

std::uint64_t hash_bytes(std::span<const char> bytes);

// A Source over bytes in memory. With a generator, each read hands out a
// short run of random length (never 0 before the end), so that the reader
// meets its refills at every possible place; without one, each read gives
// all it can. After the bytes, a read returns `last`: 0 for the end of the
// input, or Source::failed or Source::interrupted to stop it there. A read
// after that breaks the Source contract and fails the run.
class MemorySource : public Source {
  public:
    // Reads of random sizes from `chunks`, or else of at most `max_read`.
    explicit MemorySource(std::span<const char> bytes, Rng* chunks = nullptr, long last = 0,
                          std::size_t max_read = SIZE_MAX)
        : bytes_(bytes), chunks_(chunks), last_(last), max_read_(max_read) {}
    long read(char* buf, std::size_t n) override;

  private:
    std::span<const char> bytes_;
    Rng* chunks_;
    long last_;
    std::size_t max_read_;
    std::size_t pos_ = 0;
    bool done_ = false;
};

// Standard error, redirected into a memory file while the code under test
// runs, so that its messages can be compared and the fuzzer's own output
// stays readable. Sanitizer reports keep going to the real standard error.
class StderrCapture {
  public:
    StderrCapture();
    // Starts capturing, with nothing captured so far.
    void begin();
    // Stops capturing and returns what was written meanwhile.
    std::string end();
    int real_stderr() const { return saved_; }

  private:
    int saved_;
    int capture_;
};
StderrCapture& stderr_capture();

// A per-process directory on a memory file system, removed when the process
// ends, whether it ends normally, by a failed check or by a signal. `out()`
// is the directory the decoder writes into; the parent holds nothing else,
// so anything that leaves it shows.
class ScratchDir {
  public:
    ScratchDir();
    const std::string& out() const { return out_; }
    // The files in out(), by name, and whether anything else appeared beside
    // out() or below it (a directory, a link). Empties out() afterwards.
    std::map<std::string, std::string> collect(bool& stray);

  private:
    std::string root_;
    std::string out_;
};
ScratchDir& scratch_dir();

// A memory file holding `bytes`, positioned at its start; -1 on failure.
int memory_file(std::string_view name, std::span<const char> bytes = {});
// What a file descriptor holds, read from its start.
std::string contents(int fd);

// The lowest descriptor that is free now: if it changes across a run, the
// run has left a descriptor open.
int lowest_free_fd();

} // namespace tarnwick::fuzz
