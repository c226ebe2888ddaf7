#include "signals.hpp"

#include <atomic>
#include <csignal>
#include <pthread.h>

namespace tarnwick {
namespace {

// Set by the handler, read by every thread: an atomic that takes no lock.
std::atomic<bool> break_flag{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void on_break(int) {
    break_flag.store(true, std::memory_order_relaxed);
}

} // namespace

void install_break_handler() {
    struct sigaction action {};
    action.sa_handler = on_break;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A hangup ignored when the program starts (nohup) stays ignored.
    struct sigaction old {};
    if (sigaction(SIGHUP, nullptr, &old) != 0 || old.sa_handler != SIG_IGN)
        sigaction(SIGHUP, &action, nullptr);
    // A write past the file-size limit (ulimit -f) then fails with EFBIG and
    // is reported as a write error, instead of killing the run unheard.
    signal(SIGXFSZ, SIG_IGN);
}

bool break_requested() {
    return break_flag.load(std::memory_order_relaxed);
}

void pass_break_to(std::thread& thread) {
    pthread_kill(thread.native_handle(), SIGINT);
}

} // namespace tarnwick
