// The break check: Ctrl-C (SIGINT), SIGTERM and SIGHUP ask the program to
// stop at its next check. SIGPIPE keeps its default; SIGXFSZ is ignored.
#pragma once

namespace tarnwick {

// Catches the break signals without restarting blocked calls, so that a
// waiting read, write or open sees the break; ignores SIGXFSZ, so that a
// write past the file-size limit fails instead of ending the run.
void install_break_handler();

bool break_requested();

} // namespace tarnwick
