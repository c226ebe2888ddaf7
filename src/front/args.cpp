#include "args.hpp"

#include <algorithm>
#include <cctype>

namespace tarnwick {
namespace {

bool same_word(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::toupper(static_cast<unsigned char>(x)) ==
               std::toupper(static_cast<unsigned char>(y));
    });
}

enum class Slot { none, file, encode, decode, to, name, base64, classic, list, keep };

Slot keyword(std::string_view word) {
    if (same_word(word, "FILE")) return Slot::file;
    if (same_word(word, "A") || same_word(word, "ENCODE")) return Slot::encode;
    if (same_word(word, "X") || same_word(word, "DECODE")) return Slot::decode;
    if (same_word(word, "TO") || same_word(word, "DEST")) return Slot::to;
    if (same_word(word, "NAME")) return Slot::name;
    if (same_word(word, "BASE64")) return Slot::base64;
    if (same_word(word, "CLASSIC")) return Slot::classic;
    if (same_word(word, "LIST")) return Slot::list;
    if (same_word(word, "KEEP")) return Slot::keep;
    return Slot::none;
}

bool is_switch(Slot slot) {
    return slot == Slot::encode || slot == Slot::decode || slot == Slot::base64 ||
           slot == Slot::classic || slot == Slot::list || slot == Slot::keep;
}

void set_switch(Args& args, Slot slot) {
    (slot == Slot::encode    ? args.encode
     : slot == Slot::decode  ? args.decode
     : slot == Slot::base64  ? args.base64
     : slot == Slot::classic ? args.classic
     : slot == Slot::list    ? args.list
                             : args.keep) = true;
}

// Stores a text slot's value; false when the slot is already filled or the
// value is unusable. An empty NAME is the run's to refuse, with its reason.
bool set_text(Args& args, Slot slot, std::string value) {
    auto& target = slot == Slot::file ? args.file : slot == Slot::to ? args.to : args.name;
    if (target || (slot == Slot::to && value.empty())) return false;
    target = std::move(value);
    return true;
}

// An item that is no keyword: "KEY=value" for a text keyword, else a FILE by position.
bool set_keyed_or_positional(Args& args, const std::string& item) {
    const auto eq = item.find('=');
    const Slot key = eq == std::string::npos ? Slot::none : keyword(item.substr(0, eq));
    if (key == Slot::none) return set_text(args, Slot::file, item);
    if (is_switch(key)) return false;
    return set_text(args, key, item.substr(eq + 1));
}

} // namespace

std::optional<Args> read_args(std::span<const std::string> items) {
    Args args;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Slot slot = keyword(items[i]);
        bool ok = true;
        if (is_switch(slot)) {
            set_switch(args, slot);
        } else if (slot == Slot::none) {
            ok = set_keyed_or_positional(args, items[i]);
        } else {
            ok = i + 1 < items.size() && set_text(args, slot, items[i + 1]);
            ++i;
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
    if (in_word) words.push_back(std::move(word));
    return words;
}

} // namespace tarnwick
