// Calls that must compile, and, with DANGLING defined, one that must not:
// a decoder over a temporary string would read it after it is freed.
#include <tarnwick/tarnwick.hpp>

#include <string>
#include <string_view>

std::string read_file();

void takes_text_that_lives_on() {
    const std::string kept = read_file();
    std::string changing = read_file();
    const std::string_view view = kept;
    tarnwick::Decoder from_literal("begin 644 a\n``\nend\n");
    tarnwick::Decoder from_view(view);
    tarnwick::Decoder from_const_string(kept);
    tarnwick::Decoder from_string(changing);
    // The one-call form copies what it returns: a temporary is fine.
    static_cast<void>(tarnwick::decode(read_file()));
#ifdef DANGLING
    tarnwick::Decoder from_temporary(read_file());
#endif
}
