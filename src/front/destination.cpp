#include "destination.hpp"

#include "files.hpp"

#include <unistd.h>

namespace tarnwick {

int open_typed_destination(const Destination& destination, unsigned permissions) {
    switch (destination.kind) {
    case Destination::Kind::new_file:
        return create_new(destination.path, permissions);
    case Destination::Kind::device:
        return open_device(destination.path);
    case Destination::Kind::standard_output:
        return STDOUT_FILENO;
    case Destination::Kind::names_from_begin_lines:
        break;
    }
    return -1;
}

} // namespace tarnwick
