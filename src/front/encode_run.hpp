#pragma once

#include "destination.hpp"
#include "messages.hpp"

#include <tarnwick/encoder.hpp>

#include <string>

namespace tarnwick {

// Encodes the opened input through `encoder` into one section, written to
// the destination (a new file, a device or FIFO, or standard output).
// `source` names the input in a read error.
Status encode_file(int input, const std::string& source, Encoder& encoder,
                   const Destination& destination);

} // namespace tarnwick
