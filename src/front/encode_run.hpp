#pragma once

#include "destination.hpp"
#include "messages.hpp"

#include <string>

namespace tarnwick {

// Encodes the opened input into one section, written to the destination (a
// new file, a device or FIFO, or standard output). `source` is FILE as
// typed: its last component names the section.
Status encode_file(int input, const std::string& source, const Destination& destination);

} // namespace tarnwick
