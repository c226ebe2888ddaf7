#pragma once

#include "front/messages.hpp"

#include <string>

namespace tarnwick {

// Encodes the opened input into one section, written to a new file at
// `destination`, or to standard output when it is empty. `source` is FILE
// as typed: its last component names the section.
Status encode_file(int input, const std::string& source, const std::string& destination);

} // namespace tarnwick
