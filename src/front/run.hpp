// Run control: reads the command line, vets source and destination, and
// runs the encoder or the decoder.
#pragma once

#include <span>
#include <string>

namespace tarnwick {

// The whole program over its command-line items (argv without argv[0]);
// returns the exit status.
int run(std::span<const std::string> items);

} // namespace tarnwick
