// The break check: Ctrl-C (SIGINT) asks the program to stop at its next check.
#pragma once

namespace tarnwick {

// Catches SIGINT without restarting blocked reads, so a waiting read sees the break.
void install_break_handler();

bool break_requested();

} // namespace tarnwick
