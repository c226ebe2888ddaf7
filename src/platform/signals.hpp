// The break check: Ctrl-C (SIGINT), SIGTERM and SIGHUP ask the program to
// stop at its next check. SIGPIPE keeps its default; SIGXFSZ is ignored.
#pragma once

#include <thread>

namespace tarnwick {

// Catches the break signals without restarting blocked calls, so that a
// waiting read, write or open sees the break; ignores SIGXFSZ, so that a
// write past the file-size limit fails instead of ending the run.
void install_break_handler();

bool break_requested();

// After a break, sends the break signal to a thread of the program that may
// be blocked in a read, so that the read sees the break too.
void pass_break_to(std::thread& thread);

} // namespace tarnwick
