/*
 * Wraps MailReader in plain functions, puts their addresses in one constant table and returns that
 * table from a C-linkage entry point. A reader made through the table is passed back to its other
 * functions.
 */
#include "mail_module.hpp"

#include <tarnwick/version.hpp>

namespace tarnwick::mail {
namespace {

MailReader* new_reader(MailSink& sink) {
    return new MailReader(sink);
}
// Keeps the delete in the module whose new made the reader.
void delete_reader(MailReader* reader) {
    delete reader;
}
InputState read(MailReader& reader, Source& input) {
    return reader.read(input);
}
void finish(MailReader& reader) {
    reader.finish();
}

constexpr ModuleTable table{
    .interface = module_interface,
    .tarnwick_version = TARNWICK_VERSION_STRING,
    .new_reader = new_reader,
    .delete_reader = delete_reader,
    .read = read,
    .finish = finish,
};

} // namespace
} // namespace tarnwick::mail

// The module's one exported symbol; everything else in it is hidden.
extern "C" __attribute__((visibility("default"))) const tarnwick::mail::ModuleTable*
tarnwick_mail_module() {
    return &tarnwick::mail::table;
}
