// The mail reader as the command reaches it: a module of its own
// (tarnwick-mail.so) that a MAIL run loads, so that GMime and glib, which it
// links, are loaded by that run alone and every other run starts without
// them. The module exports one C-linkage function, tarnwick_mail_module(),
// which returns its table of functions; the command checks the table's
// interface and version before it calls anything in it, so that a module
// left by another build is refused rather than called with the wrong types.
#pragma once

#include "mail_reader.hpp"

namespace tarnwick::mail {

// Raised with every change to the table below or to a type that it passes
// (mail_reader.hpp, tarnwick/source.hpp).
inline constexpr unsigned module_interface = 2;

struct ModuleTable {
    // These two come first in every build, so that a table of any build can
    // be checked.
    unsigned interface;           // module_interface of the build that made the module
    const char* tarnwick_version; // TARNWICK_VERSION_STRING of that build

    // A reader as `new MailReader(sink)` makes it, released by delete_reader;
    // read and finish are MailReader::read and MailReader::finish.
    MailReader* (*new_reader)(MailSink& sink);
    void (*delete_reader)(MailReader* reader);
    InputState (*read)(MailReader& reader, Source& input);
    void (*finish)(MailReader& reader);
};

// The name of the entry point, for dlsym.
inline constexpr char module_entry[] = "tarnwick_mail_module";
using ModuleEntry = const ModuleTable* (*)();

} // namespace tarnwick::mail

extern "C" const tarnwick::mail::ModuleTable* tarnwick_mail_module();
