// MAIL: decoding or listing mail. The mail reader takes the input apart on
// a thread of its own; its text parts become the text that the decoder
// scans for sections, and its file parts are written beside the sections,
// through the same outputs.
#pragma once

#include "destination.hpp"
#include "input_files.hpp"
#include "messages.hpp"
#include "section_outputs.hpp"

namespace tarnwick {

// Decodes (LIST: lists) every file of the mail read from `inputs`.
Status decode_mail(InputFiles& inputs, const Destination& destination, OnExisting on_existing,
                   bool list);

} // namespace tarnwick
