/*
 * Gives callers the version text fixed when this source was compiled.
 */
#include <tarnwick/version.hpp>

namespace tarnwick {

std::string_view library_version() {
    return TARNWICK_VERSION_STRING;
}

} // namespace tarnwick
