#include "fuzz_support.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Sanitizer reports go to the real standard error; a build without
// AddressSanitizer (the replay driver under GCC) has no reports to send.
#if defined(__SANITIZE_ADDRESS__)
#define TARNWICK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARNWICK_ASAN 1
#endif
#endif
#if defined(TARNWICK_ASAN)
#include <sanitizer/common_interface_defs.h>
#endif

namespace tarnwick::fuzz {
namespace {

void write_fd(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

// The bytes as a C string literal, so that a report can be pasted into a test.
std::string quoted(std::span<const char> bytes) {
    constexpr std::size_t shown_max = 4096;
    std::string text = "\"";
    for (std::size_t i = 0; i < bytes.size() && i < shown_max; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c == '\\' || c == '"') {
            text += '\\';
            text += static_cast<char>(c);
        } else if (c == '\n') {
            text += "\\n";
        } else if (c >= 0x20 && c < 0x7F) {
            text += static_cast<char>(c);
        } else {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\%03o", c);
            text += esc;
        }
    }
    if (bytes.size() > shown_max) text += "...";
    return text + "\"";
}

// Empties a directory tree below `path`, reporting whether it held anything
// but plain files.
bool empty_dir(const std::string& path, std::map<std::string, std::string>* files) {
    bool stray = false;
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) fail("cannot open the scratch directory " + path);
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    closedir(dir);
    for (const std::string& name : names) {
        const std::string full = path + "/" + name;
        struct stat st {};
        if (lstat(full.c_str(), &st) != 0) fail("cannot stat " + full);
        if (S_ISDIR(st.st_mode)) {
            stray = true;
            empty_dir(full, nullptr);
            rmdir(full.c_str());
            continue;
        }
        if (!S_ISREG(st.st_mode) || files == nullptr) {
            stray = true;
        } else {
            const int fd = open(full.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) fail("cannot read back " + full);
            (*files)[name] = contents(fd);
            close(fd);
        }
        unlink(full.c_str());
    }
    return stray;
}

// Removes the directory once this process has ended, however it ends: a
// failed check aborts, a sanitizer report, a timeout or a kill ends it at
// once, and no exit handler runs. A child waits for the end of a pipe that
// only this process holds open, then removes it.
void remove_when_gone(const std::string& root) {
    int ends[2];
    const int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null_fd < 0 || pipe2(ends, O_CLOEXEC) != 0) fail("cannot set up the scratch remover");
    const pid_t pid = fork();
    if (pid < 0) fail("cannot start the scratch remover");
    if (pid == 0) {
        // Async-signal-safe calls only: the fuzzer runs threads of its own.
        // Breaks meant for the fuzzer, sent to its process group, do not stop it.
        close(ends[1]);
        signal(SIGINT, SIG_IGN);
        signal(SIGTERM, SIG_IGN);
        signal(SIGHUP, SIG_IGN);
        for (int fd = 0; fd <= 2; ++fd)
            dup2(null_fd, fd);
        char byte = 0;
        while (read(ends[0], &byte, 1) < 0 && errno == EINTR) {
        }
        execl("/bin/rm", "rm", "-rf", "--", root.c_str(), static_cast<char*>(nullptr));
        _exit(1);
    }
    close(ends[0]);
    close(null_fd);
    // ends[1] stays open, unused, for as long as this process lives.
}

} // namespace

void fail(std::string_view what, std::span<const char> detail) {
    std::string text = "tarnwick fuzz: ";
    text += what;
    text += '\n';
    if (!detail.empty()) text += "  bytes: " + quoted(detail) + "\n";
    write_fd(stderr_capture().real_stderr(), text);
    std::abort();
}

std::uint64_t Rng::next() {
    // splitmix64
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30u)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27u)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31u);
}

std::uint64_t hash_bytes(std::span<const char> bytes) {
    std::uint64_t h = 0xCBF29CE484222325u;
    for (const char c : bytes) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001B3u;
    }
    return h;
}

long MemorySource::read(char* buf, std::size_t n) {
    if (done_) fail("the source is read again after it returned " + std::to_string(last_));
    if (pos_ == bytes_.size()) {
        done_ = true;
        return last_;
    }
    std::size_t give = std::min({n, bytes_.size() - pos_, max_read_});
    if (chunks_ != nullptr && give > 1) {
        // Mostly short runs, now and then a long one.
        const std::size_t cap = chunks_->below(4) == 0 ? 4096 : 80;
        give = std::min(give, 1 + chunks_->below(cap));
    }
    std::copy_n(bytes_.data() + pos_, give, buf);
    pos_ += give;
    return static_cast<long>(give);
}

StderrCapture::StderrCapture() : saved_(fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3)) {
    capture_ = memory_file("stderr");
    if (saved_ < 0 || capture_ < 0) {
        std::perror("tarnwick fuzz: cannot set up the capture of standard error");
        std::abort();
    }
#if defined(TARNWICK_ASAN)
    __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(saved_)));
#endif
}

void StderrCapture::begin() {
    if (ftruncate(capture_, 0) != 0 || lseek(capture_, 0, SEEK_SET) != 0 ||
        dup2(capture_, STDERR_FILENO) < 0)
        fail("cannot redirect standard error");
}

std::string StderrCapture::end() {
    if (dup2(saved_, STDERR_FILENO) < 0) fail("cannot restore standard error");
    return contents(capture_);
}

StderrCapture& stderr_capture() {
    static StderrCapture capture;
    return capture;
}

ScratchDir::ScratchDir() {
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    root_ = std::string(base) + "/tarnwick-fuzz-" + std::to_string(getpid());
    out_ = root_ + "/out";
    mkdir(root_.c_str(), 0700);
    mkdir(out_.c_str(), 0700);
    // A directory left by an earlier process of the same id is emptied first.
    bool stray = false;
    collect(stray);
    remove_when_gone(root_);
}

std::map<std::string, std::string> ScratchDir::collect(bool& stray) {
    std::map<std::string, std::string> files;
    stray = empty_dir(out_, &files);
    // Anything beside out/ has escaped it.
    DIR* dir = opendir(root_.c_str());
    if (dir == nullptr) fail("cannot open " + root_);
    std::vector<std::string> beside;
    while (const dirent* entry = readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != ".." && name != "out") beside.emplace_back(name);
    }
    closedir(dir);
    for (const std::string& name : beside) {
        stray = true;
        const std::string full = root_ + "/" + name;
        struct stat st {};
        if (lstat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            empty_dir(full, nullptr);
            rmdir(full.c_str());
        } else {
            unlink(full.c_str());
        }
    }
    return files;
}

ScratchDir& scratch_dir() {
    static ScratchDir dir;
    return dir;
}

int memory_file(std::string_view name, std::span<const char> bytes) {
    const int fd = memfd_create(std::string(name).c_str(), MFD_CLOEXEC);
    if (fd < 0) return -1;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            close(fd);
            return -1;
        }
        done += static_cast<std::size_t>(n);
    }
    lseek(fd, 0, SEEK_SET);
    return fd;
}

std::string contents(int fd) {
    std::string text;
    char buf[65536];
    off_t at = 0;
    for (;;) {
        const ssize_t n = pread(fd, buf, sizeof buf, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buf, static_cast<std::size_t>(n));
        at += n;
    }
    return text;
}

int lowest_free_fd() {
    const int fd = dup(STDIN_FILENO);
    if (fd >= 0) close(fd);
    return fd;
}

} // namespace tarnwick::fuzz
