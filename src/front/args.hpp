// The argument template "FILE,A=ENCODE/S,X=DECODE/S,TO=DEST/K,NAME/K,BASE64/S,
// CLASSIC/S,LIST/S,KEEP/S" over a list of command-line items, and the splitting of a typed
// line into items.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

inline constexpr std::string_view args_template =
    "FILE,A=ENCODE/S,X=DECODE/S,TO=DEST/K,NAME/K,BASE64/S,CLASSIC/S,LIST/S,KEEP/S";

struct Args {
    std::optional<std::string> file;
    bool encode = false;
    bool decode = false;
    std::optional<std::string> to;
    std::optional<std::string> name;
    bool base64 = false;
    bool classic = false;
    bool list = false;
    bool keep = false;
};

// Fills the template's slots from the items; nothing when the template does
// not accept them. Keywords match whole items, ignoring case: FILE, TO,
// DEST and NAME take the next item or the text after "KEY="; A, ENCODE, X,
// DECODE, BASE64, CLASSIC, LIST and KEEP are switches; any other item fills FILE by
// position.
std::optional<Args> read_args(std::span<const std::string> items);

// Splits a typed line on white space. A double quote turns quoting on or off
// anywhere in a word and is removed; "" is an empty word; an unclosed quote
// runs to the end of the line.
std::vector<std::string> split_line(std::string_view line);

} // namespace tarnwick
