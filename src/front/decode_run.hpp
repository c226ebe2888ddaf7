#pragma once

#include "destination.hpp"
#include "messages.hpp"
#include "section_outputs.hpp"

#include <tarnwick/decoder.hpp>

#include <string>

namespace tarnwick {

// Decodes every section that `decoder` finds. `input_fd` is the descriptor
// behind its source (no section may write to it), `input_name` names it in
// a read error; `on_existing` says what a section does to a file of
// someone else's at the name from its begin line.
Status decode_input(Decoder& decoder, int input_fd, const std::string& input_name,
                    const Destination& destination, OnExisting on_existing = OnExisting::replace);

// Reads the input as decode_input does with names from begin lines, but
// writes no file: lists each section on standard output instead.
Status list_input(Decoder& decoder, int input_fd, const std::string& input_name,
                  OnExisting on_existing);

} // namespace tarnwick
