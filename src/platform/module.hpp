// Shared modules loaded at run time, for the parts of the program that link
// libraries which only some runs need, so that the others do not pay for
// loading them.
#pragma once

#include <string>

namespace tarnwick {

// The directory that holds the running program (the target of
// /proc/self/exe), with a '/' at its end; empty, with the system's words
// for the failure in `why`, when it cannot be read.
std::string program_directory(std::string& why);

// The address of the symbol `name` of the module at `path`, which is loaded
// first with every symbol bound at once (RTLD_NOW), so that a module that
// lacks a library or a symbol fails here and not in the middle of a run.
// nullptr, with the loader's words in `why` (naming the path), when either
// fails. A loaded module stays loaded until the process exits: the
// libraries it brings may keep state of their own until then.
void* module_symbol(const std::string& path, const char* name, std::string& why);

} // namespace tarnwick
