// The argument template "FILE/M,A=ENCODE/S,X=DECODE/S,TO=DEST/K,NAME/K,BASE64/S,
// CLASSIC/S,LIST/S,KEEP/S,MAIL/S,REPAIR/K/N,THREADS/K/N" over a list of command-line items, and
// the splitting of a typed line into items.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

inline constexpr std::string_view args_template =
    "FILE/M,A=ENCODE/S,X=DECODE/S,TO=DEST/K,NAME/K,BASE64/S,CLASSIC/S,LIST/S,KEEP/S,MAIL/S,"
    "REPAIR/K/N,THREADS/K/N";

inline constexpr unsigned threads_max = 64;

struct Args {
    // Every FILE, in the order given: decoding reads them as one text.
    std::vector<std::string> files;
    bool encode = false;
    bool decode = false;
    std::optional<std::string> to;
    std::optional<std::string> name;
    bool base64 = false;
    bool classic = false;
    bool list = false;
    bool keep = false;
    bool mail = false; // decoding: the input is mail, its MIME parts taken apart
    // Encoding: repair lines after the section, of this percentage (1 to 50).
    std::optional<unsigned> repair;
    // Encoding: the threads that read and encode a regular file, 1 to
    // threads_max; the cores the program may use without it.
    std::optional<unsigned> threads;
    // Encoding without FILE: the first switch item but the last A, perhaps
    // meant as a file of that name (the a of `tarnwick a A`).
    std::optional<std::string> switch_maybe_file;
};

// Why the template does not take an item of a command line.
struct NotTaken {
    enum class Why {
        no_value,     // a keyword for a value, last on the line
        filled,       // a slot that an earlier item filled
        empty_to,     // TO or DEST with an empty value
        switch_value, // a switch written as KEY=value
        clash,        // a keyword that does not go with an earlier one
        needs_encode, // BASE64, CLASSIC, NAME, REPAIR or THREADS without A
        percentage,   // REPAIR with a value that is no whole number from 1 to 50
        one_file,     // a second FILE with A, which encodes one
        not_a_count,  // THREADS with a value that is no number from 1 to threads_max
    };
    Why why = Why::no_value;
    std::string item;    // the first item not taken, as typed
    std::string slot;    // filled: the slot's keyword (FILE, TO, NAME)
    std::string earlier; // filled, one_file: the slot's value; clash: the earlier item, as typed
    // A word read as a keyword that may have been meant as a file of that
    // name, or empty.
    std::string maybe_file;
};

// Fills the template's slots from the items; nothing when the template does
// not accept them. Keywords match whole items, ignoring case: FILE, TO,
// DEST, NAME, REPAIR and THREADS take the next item or the text after "KEY="
// (REPAIR a whole number from 1 to 50, THREADS from 1 to threads_max); A, ENCODE, X,
// DECODE, BASE64, CLASSIC, LIST, KEEP and MAIL are switches; any other item is one
// more FILE by position. FILE takes any number of values.
std::optional<Args> read_args(std::span<const std::string> items);

// read_args, and the keywords taken must go together: BASE64 and CLASSIC one
// at a time, LIST not with A or TO, MAIL not with A, REPAIR not with BASE64, BASE64, CLASSIC,
// NAME, REPAIR and THREADS only with A, A with one FILE at most.
// Nothing when the line is refused, and `not_taken` says why.
std::optional<Args> read_command_line(std::span<const std::string> items, NotTaken& not_taken);

// Splits a typed line on white space. A double quote turns quoting on or off
// anywhere in a word and is removed; "" is an empty word; an unclosed quote
// runs to the end of the line.
std::vector<std::string> split_line(std::string_view line);

} // namespace tarnwick
