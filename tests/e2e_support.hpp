// Runs the built binary in a fresh temporary directory and captures exactly
// what it printed, its exit status and the files it left.
#pragma once

#include "test_support.hpp"

#include <filesystem>
#include <map>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace e2e {

// Resident size that a run over any input stays below. Sanitizer runtimes
// and emulators carry a large fixed overhead of their own.
#if defined(TARNWICK_SANITIZED)
inline constexpr long rss_bound_kib = 256 * 1024;
#elif defined(TARNWICK_EMULATED)
inline constexpr long rss_bound_kib = 64 * 1024;
#else
inline constexpr long rss_bound_kib = 16 * 1024;
#endif

// Files by relative path, as TempDir::files() gives them.
using Files = std::map<std::string, std::string>;

struct Outcome {
    std::string out;
    std::string err;
    int status = -1;      // exit status, or 128 + signal
    long max_rss_kib = 0; // the largest resident size of the process or what it waited for
};

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

    void write(const std::string& name, const std::string& bytes) const;
    std::string read(const std::string& name) const;
    // Every regular file, link and directory below, by relative path, with
    // its content ("<dir>" for directories, "-> target" for links).
    Files files() const;

  private:
    std::filesystem::path path_;
};

// Checks a run's standard output, standard error and status, each failure
// naming which of them differs.
void expect_outcome(const Outcome& result, const std::string& out, const std::string& err,
                    int status);

// `base` with the entries of `added` whose names it does not hold yet.
Files with_files(Files base, const Files& added);

// A section holding "abc" under a begin line, decoded from standard input
// in a directory that holds only out/.
struct BeginLineCase {
    const char* label;
    std::string begin_line; // with its line feed
    std::vector<std::string> items;
    Files created; // besides out/
    std::string err = "";
    int status = 0;
};
using test::PrintTo;

// Runs such a section with `items` as the arguments and checks that the
// run prints nothing on standard output, `err` on standard error, ends
// with `status` and leaves out/ and `created`, nothing else.
void expect_begin_line_run(const std::string& begin_line, const std::vector<std::string>& items,
                           const Files& created, const std::string& err, int status);
void expect_begin_line_run(const BeginLineCase& c);

// Runs tarnwick with the items as arguments, in `dir`, with `input` on
// standard input (a pipe closed after it).
Outcome run_tool(const TempDir& dir, const std::vector<std::string>& items,
                 const std::string& input = "");

// Runs `script` with /bin/bash -c in `dir`; $T names the binary.
Outcome run_shell(const TempDir& dir, const std::string& script, const std::string& input = "");

// A run that the test steps through: its standard input is a pipe that the
// test writes part by part, and the test can wait until the binary sleeps
// in a read or a write, to act (send a signal, change the files) at a known
// point. Standard output and error are collected meanwhile.
//
// The script runs with /bin/bash -c in the directory, $T naming the binary,
// and must end by exec'ing the binary, so that the process it waits on and
// signals is the binary itself.
//
// A wait returns early when the binary has ended, and gives up after a
// minute with a test failure, so that a binary that never gets to the point
// fails the test instead of hanging it.
// A Session follows the binary's system calls through /proc, which under an
// emulator shows the emulator's: tests that step a run skip there.
#if defined(TARNWICK_EMULATED)
#define SKIP_WHEN_EMULATED() GTEST_SKIP() << "stepped runs need the binary's own /proc entries"
#else
#define SKIP_WHEN_EMULATED() static_cast<void>(0)
#endif

class Session {
  public:
    // Where standard input comes from: a pipe, which finish() closes to end
    // the input, or a pseudo-terminal's master side in raw mode, whose next
    // read fails with EIO once finish() has closed the other side.
    enum class Input { pipe, failing_terminal };

    Session(const TempDir& dir, const std::string& script, Input input = Input::pipe);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Writes `bytes` to standard input and returns once the binary has taken
    // every one of them out of the pipe and sleeps reading descriptor 0 again.
    void feed(const std::string& bytes);
    // Returns once the binary sleeps in a read of descriptor `fd`.
    void wait_reading(int fd);
    // Returns once the binary sleeps in a write to descriptor `fd`, or to any
    // descriptor when `fd` is -1.
    void wait_writing(int fd);
    // Returns once the binary sleeps in an open (of a FIFO, say).
    void wait_opening();
    // Sends the signal and returns once the binary has taken it (or ended).
    void send(int signal);
    // Closes standard input (for a failing terminal: its other side, so that
    // the next read fails) and waits for the binary to end; kills it when it
    // has not ended after a minute.
    Outcome finish();

  private:
    bool sleeps_in(long call, int fd) const;
    bool pending(int signal) const;
    bool ended() const;
    void wait_until_in(long call, int fd);

    pid_t pid_ = -1;
    int in_fd_ = -1;    // what the test writes the input to
    int queue_fd_ = -1; // where the bytes not yet read wait: in_fd_ or the terminal's master
    std::thread collector_;
    Outcome result_;
    bool finished_ = false;
};

} // namespace e2e
