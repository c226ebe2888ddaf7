/*
 * Turns command words into an Args record, and splits a line of text into such words. Keywords are
 * matched without regard to case: some set a flag, others take the next item as their value. An
 * item that is no keyword is tried as KEY=value, else taken as the file. Each text value can be
 * filled once, and the first item that does not fit ends the parse with no result.
 */
#include "args.hpp"

#include <algorithm>
#include <cctype>

namespace tarnwick {
namespace {

bool same_word(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        // toupper is undefined for negative values, which a plain char above 127 can have, hence
        // the casts.
        return std::toupper(static_cast<unsigned char>(x)) ==
               std::toupper(static_cast<unsigned char>(y));
    });
}

enum class Slot { none, file, encode, decode, to, list };

Slot keyword(std::string_view word) {
    if (same_word(word, "FILE")) return Slot::file;
    if (same_word(word, "A") || same_word(word, "ENCODE")) return Slot::encode;
    if (same_word(word, "X") || same_word(word, "DECODE")) return Slot::decode;
    if (same_word(word, "TO") || same_word(word, "DEST")) return Slot::to;
    if (same_word(word, "LIST")) return Slot::list;
    return Slot::none;
}

// Stores a text slot's value; false when the slot is already filled or the value is unusable.
bool set_text(Args& args, Slot slot, std::string value) {
    auto& target = slot == Slot::file ? args.file : args.to;
    if (target || (slot == Slot::to && value.empty())) return false;
    target = std::move(value);
    return true;
}

// An item that is no keyword: "KEY=value" for a text keyword, else a FILE by position.
bool set_keyed_or_positional(Args& args, const std::string& item) {
    const auto eq = item.find('=');
    // Splits at the first '=' only: "to=a=b" gives the value "a=b".
    const Slot key = eq == std::string::npos ? Slot::none : keyword(item.substr(0, eq));
    // "foo=bar" has no known key, so the whole item becomes the file, whereas "list=1" is refused
    // below.
    if (key == Slot::none) return set_text(args, Slot::file, item);
    if (key == Slot::encode || key == Slot::decode || key == Slot::list) return false;
    return set_text(args, key, item.substr(eq + 1));
}

} // namespace

std::optional<Args> read_args(std::span<const std::string> items) {
    Args args;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Slot slot = keyword(items[i]);
        bool ok = true;
        switch (slot) {
        case Slot::encode:
            args.encode = true;
            break;
        case Slot::decode:
            args.decode = true;
            break;
        case Slot::list:
            args.list = true;
            break;
        case Slot::file:
        case Slot::to:
            // The next item is taken as it stands, even if it spells a keyword: "FILE LIST" names
            // a file LIST.
            ok = i + 1 < items.size() && set_text(args, slot, items[i + 1]);
            ++i;
            break;
        case Slot::none:
            ok = set_keyed_or_positional(args, items[i]);
            break;
        }
        if (!ok) return std::nullopt;
    }
    return args;
}

std::vector<std::string> split_line(std::string_view line) {
    std::vector<std::string> words;
    std::string word;
    bool in_word = false;
    bool quoted = false;
    for (const char c : line) {
        if (c == '"') {
            quoted = !quoted;
            // A quote alone starts a word, so "" yields an empty one.
            in_word = true;
        } else if (!quoted && (c == ' ' || (c >= '\t' && c <= '\r'))) {
            if (in_word) words.push_back(std::move(word));
            word.clear();
            in_word = false;
        } else {
            word += c;
            in_word = true;
        }
    }
    // The line's end also ends a word whose quote was never closed.
    if (in_word) words.push_back(std::move(word));
    return words;
}

} // namespace tarnwick
