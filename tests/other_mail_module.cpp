// Mail reader modules that the command must refuse, for the tests of
// MAIL's refusal: built with OTHER_INTERFACE, the table of a build with
// another interface; with OTHER_VERSION, of another version; with neither,
// a module without the entry point. Nothing in them may be called.
#include "mail_module.hpp"

#include <tarnwick/version.hpp>

#if defined(OTHER_INTERFACE) || defined(OTHER_VERSION)
namespace {

#ifdef OTHER_INTERFACE
constexpr unsigned interface = tarnwick::mail::module_interface + 1;
constexpr const char* tarnwick_version = TARNWICK_VERSION_STRING;
#else
constexpr unsigned interface = tarnwick::mail::module_interface;
constexpr const char* tarnwick_version = "0.9";
#endif

constexpr tarnwick::mail::ModuleTable table{.interface = interface,
                                            .tarnwick_version = tarnwick_version,
                                            .new_reader = nullptr,
                                            .delete_reader = nullptr,
                                            .read = nullptr,
                                            .finish = nullptr};

} // namespace

extern "C" __attribute__((visibility("default"))) const tarnwick::mail::ModuleTable*
tarnwick_mail_module() {
    return &table;
}
#endif
