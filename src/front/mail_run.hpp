// MAIL: decoding or listing mail. The mail reader, loaded from its module,
// takes the input apart on a thread of its own; its text parts become the
// text that the decoder scans for sections, and its file parts are written
// beside the sections, through the same outputs.
#pragma once

#include "destination.hpp"
#include "input_files.hpp"
#include "mail_module.hpp"
#include "messages.hpp"
#include "section_outputs.hpp"

#include <string>

namespace tarnwick {

// The mail reader's module, or why it could not be loaded.
struct MailModule {
    const mail::ModuleTable* reader = nullptr; // nullptr when it could not be
    std::string why;                           // then: why, naming the module's path
};

// Loads the module from beside the program (TARNWICK_MAIL_MODULE, the path
// from the program's directory that the build gives) and checks that it is
// of this build. Only a MAIL run calls it.
MailModule load_mail_module();

// Decodes (LIST: lists) every file of the mail read from `inputs`, with the
// mail reader of a loaded module.
Status decode_mail(const mail::ModuleTable& reader, InputFiles& inputs,
                   const Destination& destination, OnExisting on_existing, bool list);

} // namespace tarnwick
