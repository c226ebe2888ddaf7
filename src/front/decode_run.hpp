#pragma once

#include "codec/line_reader.hpp"
#include "front/destination.hpp"
#include "front/messages.hpp"

#include <string>

namespace tarnwick {

// Decodes every section of the input. `input_fd` is the descriptor behind
// the reader (no section may write to it), `input_name` names it in a read
// error.
Status decode_input(LineReader& reader, int input_fd, const std::string& input_name,
                    const Destination& destination);

} // namespace tarnwick
