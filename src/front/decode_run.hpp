#pragma once

#include "destination.hpp"
#include "messages.hpp"

#include <tarnwick/decoder.hpp>

#include <span>
#include <string>

namespace tarnwick {

// Decodes every section that `decoder` finds. `input_fds` are the
// descriptors behind its source (no section may write to them);
// `input_name` names the one being read in a read error.
Status decode_input(Decoder& decoder, std::span<const int> input_fds, const std::string& input_name,
                    const Destination& destination);

// Reads the input as decode_input does with names from begin lines, but
// writes no file: lists each section on standard output instead.
Status list_input(Decoder& decoder, std::span<const int> input_fds, const std::string& input_name);

} // namespace tarnwick
