/*
 * Picks the call that opens a run's one output by the destination's kind, passing its result on
 * unchanged.
 */
#include "destination.hpp"

#include <unistd.h>

namespace tarnwick {

Opened open_typed_destination(const Destination& destination, unsigned permissions) {
    switch (destination.kind) {
    case Destination::Kind::new_file:
        return create_new(destination.path, permissions);
    case Destination::Kind::device:
        return open_device(destination.path);
    case Destination::Kind::standard_output:
        // Nothing is opened, so this case reports no error even when descriptor 1 is closed; that
        // shows only on use.
        return {STDOUT_FILENO, 0};
    case Destination::Kind::names_from_begin_lines:
        break;
    }
    return {};
}

} // namespace tarnwick
