// The break check: Ctrl-C (SIGINT), SIGTERM and SIGHUP ask the program to
// stop at its next check. SIGPIPE keeps its default.
#pragma once

namespace tarnwick {

// Catches the break signals without restarting blocked calls, so that a
// waiting read, write or open sees the break.
void install_break_handler();

bool break_requested();

} // namespace tarnwick
