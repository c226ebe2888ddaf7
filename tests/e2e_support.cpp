#include "e2e_support.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <tuple>
#include <unistd.h>

namespace fs = std::filesystem;

namespace e2e {

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "tarnwick-e2e-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // Restore permissions that a test may have taken away, so removal works.
    for (auto it = fs::recursive_directory_iterator(path_, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(path_, ec);
}

void TempDir::write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path_ / name, std::ios::binary) << bytes;
}

std::string TempDir::read(const std::string& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

Files TempDir::files() const {
    Files found;
    for (const auto& entry : fs::recursive_directory_iterator(path_)) {
        const std::string rel = entry.path().lexically_relative(path_).string();
        if (entry.is_symlink()) {
            found[rel] = "-> " + fs::read_symlink(entry.path()).string();
        } else if (entry.is_directory()) {
            found[rel] = "<dir>";
        } else {
            found[rel] = read(rel);
        }
    }
    return found;
}

void expect_outcome(const Outcome& result, const std::string& out, const std::string& err,
                    int status) {
    EXPECT_EQ(result.out, out) << "standard output";
    EXPECT_EQ(result.err, err) << "standard error";
    EXPECT_EQ(result.status, status) << "exit status";
}

Files with_files(Files base, const Files& added) {
    base.insert(added.begin(), added.end());
    return base;
}

void expect_begin_line_run(const std::string& begin_line, const std::vector<std::string>& items,
                           const Files& created, const std::string& err, int status) {
    TempDir dir;
    fs::create_directory(dir / "out");
    const auto r = run_tool(dir, items, begin_line + "#86)CF\n``\nend\nsize 3\n");
    // The section is whole once written: a run that fails could not write it,
    // and names it as the message does.
    const std::string cant_open = "ERROR: can't open output file ";
    const std::string path = err.starts_with(cant_open)
                                 ? err.substr(cant_open.size(), err.find('\n') - cant_open.size())
                                 : "";
    expect_outcome(r, "",
                   err.starts_with(cant_open) ? err + test::not_whole(1, {path + " (not written)"})
                                              : err,
                   status);
    EXPECT_EQ(dir.files(), with_files({{"out", "<dir>"}}, created));
}

void expect_begin_line_run(const BeginLineCase& c) {
    expect_begin_line_run(c.begin_line, c.items, c.created, c.err, c.status);
}

namespace {

// Feeds `input` to the child and collects both output pipes until they close.
void exchange(int in_fd, int out_fd, int err_fd, const std::string& input, Outcome& result) {
    std::size_t sent = 0;
    if (input.empty()) {
        close(in_fd);
        in_fd = -1;
    }
    int open_outputs = 2;
    char buf[65536];
    while (open_outputs > 0) {
        pollfd fds[3] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}, {in_fd, POLLOUT, 0}};
        if (poll(fds, in_fd >= 0 ? 3 : 2, -1) < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error("poll failed");
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                (i == 0 ? result.out : result.err).append(buf, static_cast<std::size_t>(n));
            } else {
                close(fds[i].fd);
                (i == 0 ? out_fd : err_fd) = -1;
                --open_outputs;
            }
        }
        if (in_fd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t n = write(in_fd, input.data() + sent, input.size() - sent);
            if (n > 0) sent += static_cast<std::size_t>(n);
            if (n < 0 || sent == input.size()) {
                close(in_fd);
                in_fd = -1;
            }
        }
    }
    if (in_fd >= 0) close(in_fd);
}

// Starts argv in `dir` with the three descriptors as its standard streams.
pid_t start(const TempDir& dir, const std::vector<std::string>& argv, int in_fd, int out_fd,
            int err_fd) {
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(in_fd, 0);
        dup2(out_fd, 1);
        dup2(err_fd, 2);
        if (chdir(dir.path().c_str()) != 0) _exit(127);
        // The test process ignores SIGPIPE for its own writes, and a runner
        // may have been started with hangups ignored; ignored signals stay
        // ignored across exec, so every run starts from the defaults.
        signal(SIGPIPE, SIG_DFL);
        signal(SIGHUP, SIG_DFL);
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    return pid;
}

void collect_status(pid_t pid, Outcome& result) {
    int wstatus = 0;
    rusage usage{};
    wait4(pid, &wstatus, 0, &usage);
    result.max_rss_kib = usage.ru_maxrss;
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
}

Outcome spawn(const TempDir& dir, const std::vector<std::string>& argv, const std::string& input) {
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC))
        throw std::runtime_error("pipe failed");
    signal(SIGPIPE, SIG_IGN);
    const pid_t pid = start(dir, argv, in[0], out[1], err[1]);
    close(in[0]);
    close(out[1]);
    close(err[1]);
    Outcome result;
    exchange(in[1], out[0], err[0], input, result);
    collect_status(pid, result);
    return result;
}

std::vector<std::string> shell_argv(const std::string& script) {
    return {"/bin/bash", "-c", "T=" TARNWICK_BINARY "; " + script};
}

} // namespace

Outcome run_tool(const TempDir& dir, const std::vector<std::string>& items,
                 const std::string& input) {
    std::vector<std::string> argv{TARNWICK_BINARY};
    argv.insert(argv.end(), items.begin(), items.end());
    return spawn(dir, argv, input);
}

Outcome run_shell(const TempDir& dir, const std::string& script, const std::string& input) {
    return spawn(dir, shell_argv(script), input);
}

namespace {

using Clock = std::chrono::steady_clock;

// True when the line of /proc/PID/status starting with `key` (a mask of
// signals in hexadecimal) holds `signal`.
bool signal_mask_has(const std::string& status_path, std::string_view key, int signal) {
    std::ifstream in(status_path);
    for (std::string line; std::getline(in, line);) {
        if (!line.starts_with(key)) continue;
        return (std::stoull(line.substr(key.size()), nullptr, 16) >> (signal - 1)) & 1u;
    }
    return false;
}
// How long a session waits for the binary to reach a point, or to end.
constexpr auto patience = std::chrono::minutes(1);
constexpr auto poll_step = std::chrono::milliseconds(5);

} // namespace

namespace {

// A pseudo-terminal in raw mode, so that the bytes written to its slave side
// reach the master side unchanged: {master, slave}.
std::pair<int, int> raw_terminal() {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        throw std::runtime_error("no pseudo-terminal");
    const int slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios mode{};
    if (slave < 0 || tcgetattr(slave, &mode) != 0) throw std::runtime_error("no terminal slave");
    cfmakeraw(&mode);
    if (tcsetattr(slave, TCSANOW, &mode) != 0) throw std::runtime_error("no raw mode");
    return {master, slave};
}

} // namespace

Session::Session(const TempDir& dir, const std::string& script, Input input) {
    int in[2], out[2], err[2];
    if (pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) throw std::runtime_error("pipe failed");
    if (input == Input::pipe) {
        if (pipe2(in, O_CLOEXEC)) throw std::runtime_error("pipe failed");
    } else {
        // The binary reads the master side; once the slave side is closed,
        // a read of the master finds the terminal gone: EIO.
        std::tie(in[0], in[1]) = raw_terminal();
    }
    signal(SIGPIPE, SIG_IGN);
    pid_ = start(dir, shell_argv(script), in[0], out[1], err[1]);
    if (input == Input::pipe) close(in[0]);
    close(out[1]);
    close(err[1]);
    in_fd_ = in[1];
    queue_fd_ = input == Input::pipe ? in[1] : in[0];
    collector_ = std::thread(
        [this, out_fd = out[0], err_fd = err[0]] { exchange(-1, out_fd, err_fd, "", result_); });
}

Session::~Session() {
    if (finished_) return;
    kill(pid_, SIGKILL);
    if (in_fd_ >= 0) close(in_fd_);
    if (queue_fd_ != in_fd_) close(queue_fd_);
    waitpid(pid_, nullptr, 0);
    collector_.join();
}

// True when the process is the binary, past its start (it catches SIGINT:
// its handlers are in place, no library is being loaded), and sleeps in
// system call `call` on descriptor `fd` (any descriptor when -1), as
// /proc/PID/syscall shows it: the call's number and its arguments while it
// sleeps, "running" otherwise.
bool Session::sleeps_in(long call, int fd) const {
    const std::string proc = "/proc/" + std::to_string(pid_);
    std::error_code ec;
    if (!fs::equivalent(fs::read_symlink(proc + "/exe", ec), TARNWICK_BINARY, ec)) return false;
    if (!signal_mask_has(proc + "/status", "SigCgt:", SIGINT)) return false;
    std::ifstream in(proc + "/syscall");
    long number = -1;
    std::string first_arg;
    if (!(in >> number >> first_arg) || number != call) return false;
    return fd < 0 || std::strtol(first_arg.c_str(), nullptr, 16) == fd;
}

void Session::wait_until_in(long call, int fd) {
    const auto deadline = Clock::now() + patience;
    while (!sleeps_in(call, fd)) {
        // A binary that ended early: what it did is the test's to check.
        if (ended()) return;
        if (Clock::now() > deadline) {
            ADD_FAILURE() << "the binary never slept in system call " << call << " on " << fd;
            return;
        }
        std::this_thread::sleep_for(poll_step);
    }
}

bool Session::ended() const {
    siginfo_t info{};
    // Without reaping, so that finish() still finds the status.
    return waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
           info.si_pid != 0;
}

void Session::feed(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = write(in_fd_, bytes.data() + sent, bytes.size() - sent);
        if (n < 0 && errno == EINTR) continue;
        // The binary stopped reading and ended: what it did is the test's to check.
        if (n < 0 && errno == EPIPE) return;
        if (n < 0) {
            ADD_FAILURE() << "writing the input failed after " << sent << " bytes";
            return;
        }
        sent += static_cast<std::size_t>(n);
    }
    // First every byte out of the pipe, then the next read that sleeps: one
    // that found the pipe empty after them.
    const auto deadline = Clock::now() + patience;
    int unread = 0;
    while (ioctl(queue_fd_, FIONREAD, &unread) == 0 && unread > 0 && !ended()) {
        if (Clock::now() > deadline) {
            ADD_FAILURE() << unread << " bytes of the input were never read";
            return;
        }
        std::this_thread::sleep_for(poll_step);
    }
    wait_until_in(SYS_read, 0);
}

void Session::wait_reading(int fd) {
    wait_until_in(SYS_read, fd);
}

void Session::wait_writing(int fd) {
    wait_until_in(SYS_write, fd);
}

void Session::wait_opening() {
    wait_until_in(SYS_openat, -1);
}

// True while `signal` waits to be taken by the process (or any of its
// threads); false too when the process has ended and its status is gone.
bool Session::pending(int signal) const {
    const std::string status = "/proc/" + std::to_string(pid_) + "/status";
    return signal_mask_has(status, "SigPnd:", signal) || signal_mask_has(status, "ShdPnd:", signal);
}

void Session::send(int signal) {
    kill(pid_, signal);
    // Until the handler has run, a read that the signal woke could still see
    // the end of the input closed after this, and return it instead of EINTR.
    const auto deadline = Clock::now() + patience;
    while (pending(signal)) {
        if (Clock::now() > deadline) {
            ADD_FAILURE() << "signal " << signal << " was never taken";
            return;
        }
        std::this_thread::sleep_for(poll_step);
    }
}

Outcome Session::finish() {
    close(in_fd_);
    if (queue_fd_ != in_fd_) close(queue_fd_);
    in_fd_ = -1;
    queue_fd_ = -1;
    const auto deadline = Clock::now() + patience;
    while (!ended()) {
        if (Clock::now() > deadline) {
            ADD_FAILURE() << "the binary did not end; killed";
            kill(pid_, SIGKILL);
            break;
        }
        std::this_thread::sleep_for(poll_step);
    }
    collect_status(pid_, result_);
    collector_.join();
    finished_ = true;
    return result_;
}

} // namespace e2e
