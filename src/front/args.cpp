#include "args.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <utility>

namespace tarnwick {
namespace {

bool same_word(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::toupper(static_cast<unsigned char>(x)) ==
               std::toupper(static_cast<unsigned char>(y));
    });
}

enum class Slot {
    none,
    file,
    encode,
    decode,
    to,
    name,
    base64,
    classic,
    list,
    keep,
    mail,
    repair,
    threads
};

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
    if (same_word(word, "MAIL")) return Slot::mail;
    if (same_word(word, "REPAIR")) return Slot::repair;
    if (same_word(word, "THREADS")) return Slot::threads;
    return Slot::none;
}

bool is_switch(Slot slot) {
    return slot == Slot::encode || slot == Slot::decode || slot == Slot::base64 ||
           slot == Slot::classic || slot == Slot::list || slot == Slot::keep || slot == Slot::mail;
}

bool& switch_of(Args& args, Slot slot) {
    return slot == Slot::encode    ? args.encode
           : slot == Slot::decode  ? args.decode
           : slot == Slot::base64  ? args.base64
           : slot == Slot::classic ? args.classic
           : slot == Slot::list    ? args.list
           : slot == Slot::keep    ? args.keep
                                   : args.mail;
}

const char* slot_keyword(Slot slot) {
    return slot == Slot::to       ? "TO"
           : slot == Slot::repair ? "REPAIR"
           : slot == Slot::name   ? "NAME"
                                  : "THREADS";
}

using Why = NotTaken::Why;

// The slots filled so far, with the item that first filled each.
struct Reading {
    Args args;
    std::array<std::optional<std::size_t>, std::size_t(Slot::threads) + 1> first_item;
    std::optional<NotTaken> not_taken;
    std::vector<std::size_t> switch_items;
    std::optional<std::size_t> second_file; // the item that gave the second FILE
    std::size_t last_encode = 0;

    std::optional<std::size_t> first(Slot slot) const {
        return first_item[static_cast<std::size_t>(slot)];
    }
    void mark(Slot slot, std::size_t item) {
        auto& first = first_item[static_cast<std::size_t>(slot)];
        if (!first) first = item;
    }
};

// A whole number from 1 to `most` in at most two decimal digits, nothing
// else: REPAIR's and THREADS's values.
std::optional<unsigned> small_number(std::string_view value, unsigned most) {
    if (value.empty() || value.size() > 2 ||
        !std::ranges::all_of(value, [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    unsigned n = 0;
    for (const char c : value)
        n = n * 10 + static_cast<unsigned>(c - '0');
    if (n < 1 || n > most) return std::nullopt;
    return n;
}

std::optional<NotTaken> set_repair(Args& args, const std::string& value, const std::string& item) {
    if (args.repair) return NotTaken{Why::filled, item, "REPAIR", std::to_string(*args.repair), ""};
    args.repair = small_number(value, 50);
    if (!args.repair) return NotTaken{Why::percentage, item, "", value, ""};
    return std::nullopt;
}

std::optional<NotTaken> set_threads(Args& args, std::string_view value, const std::string& item) {
    if (args.threads)
        return NotTaken{Why::filled, item, "THREADS", std::to_string(*args.threads), ""};
    args.threads = small_number(value, threads_max);
    if (!args.threads) return NotTaken{Why::not_a_count, item, "", "", ""};
    return std::nullopt;
}

// Stores a text slot's value, or says why not: the slot is already filled,
// or TO's value is empty. FILE takes every value given. An empty NAME is the
// run's to refuse, with its reason.
std::optional<NotTaken> set_text(Reading& r, Slot slot, std::string value, const std::string& item,
                                 std::size_t i) {
    Args& args = r.args;
    if (slot == Slot::repair) return set_repair(args, value, item);
    if (slot == Slot::file) {
        if (args.files.size() == 1) r.second_file = i;
        args.files.push_back(std::move(value));
        return std::nullopt;
    }
    if (slot == Slot::threads) return set_threads(args, value, item);
    auto& target = slot == Slot::to ? args.to : args.name;
    if (target) return NotTaken{Why::filled, item, slot_keyword(slot), *target, ""};
    if (slot == Slot::to && value.empty()) return NotTaken{Why::empty_to, item, "", "", ""};
    target = std::move(value);
    return std::nullopt;
}

// An item that is no keyword: "KEY=value" for a text keyword, else a FILE by position.
std::optional<NotTaken> set_keyed_or_positional(Reading& r, const std::string& item,
                                                std::size_t i) {
    const auto eq = item.find('=');
    const Slot key = eq == std::string::npos ? Slot::none : keyword(item.substr(0, eq));
    if (is_switch(key)) return NotTaken{Why::switch_value, item, "", "", ""};
    const Slot slot = key == Slot::none ? Slot::file : key;
    r.mark(slot, i);
    return set_text(r, slot, key == Slot::none ? item : item.substr(eq + 1), item, i);
}

// Reads items[i] and, for a keyword that takes one, the value after it;
// gives the index of the item after them.
std::size_t read_item(Reading& r, std::span<const std::string> items, std::size_t i) {
    const std::string& item = items[i];
    const Slot slot = keyword(item);
    if (is_switch(slot)) {
        switch_of(r.args, slot) = true;
        r.mark(slot, i);
        r.switch_items.push_back(i);
        if (slot == Slot::encode) r.last_encode = i;
        return i + 1;
    }
    if (slot == Slot::none) {
        r.not_taken = set_keyed_or_positional(r, item, i);
        return i + 1;
    }
    r.mark(slot, i);
    if (i + 1 == items.size()) {
        r.not_taken = NotTaken{Why::no_value, item, "", "", ""};
    } else {
        r.not_taken = set_text(r, slot, items[i + 1], item, i);
    }
    return i + 2;
}

Reading read_items(std::span<const std::string> items) {
    Reading r;
    for (std::size_t i = 0; i < items.size() && !r.not_taken;)
        i = read_item(r, items, i);
    if (r.args.encode && r.args.files.empty()) {
        const auto other =
            std::ranges::find_if(r.switch_items, [&](std::size_t i) { return i != r.last_encode; });
        if (other != r.switch_items.end()) r.args.switch_maybe_file = items[*other];
    }
    return r;
}

// The first item whose keyword does not go with those before it, or that
// needs A where no A is given.
std::optional<NotTaken> check_combination(const Reading& r, std::span<const std::string> items) {
    std::optional<std::pair<std::size_t, NotTaken>> first;
    const auto consider = [&](std::size_t at, NotTaken why) {
        if (!first || at < first->first) first.emplace(at, std::move(why));
    };
    const auto at = [&](Slot slot) { return r.first(slot); };
    const auto clash = [&](Slot a, Slot b) {
        if (!at(a) || !at(b)) return;
        // Copies: std::minmax gives references, here into temporaries.
        const std::size_t at_a = *at(a);
        const std::size_t at_b = *at(b);
        const auto [earlier, later] = std::minmax(at_a, at_b);
        consider(later, NotTaken{Why::clash, items[later], "", items[earlier], ""});
    };
    clash(Slot::base64, Slot::classic);
    clash(Slot::list, Slot::to);
    clash(Slot::list, Slot::encode);
    clash(Slot::keep, Slot::encode);
    clash(Slot::mail, Slot::encode);
    clash(Slot::repair, Slot::base64);
    if (r.args.encode && r.second_file)
        consider(*r.second_file,
                 NotTaken{Why::one_file, items[*r.second_file], "", r.args.files.front(), ""});
    for (const Slot slot : {Slot::base64, Slot::classic, Slot::name, Slot::repair, Slot::threads})
        if (!r.args.encode && at(slot))
            consider(*at(slot), NotTaken{Why::needs_encode, items[*at(slot)], "", "", ""});
    if (!first) return std::nullopt;
    return first->second;
}

// Of a refused line's words, the one read as a keyword that may have been
// meant as FILE, where no FILE is given: a switch that another keyword
// clashes with, else the item not taken when it is a keyword itself.
std::string word_for_a_file(const NotTaken& n, const Args& args) {
    if (!args.files.empty()) return "";
    if (n.why == Why::clash && is_switch(keyword(n.earlier))) return n.earlier;
    return keyword(n.item) != Slot::none ? n.item : "";
}

} // namespace

std::optional<Args> read_args(std::span<const std::string> items) {
    Reading r = read_items(items);
    if (r.not_taken) return std::nullopt;
    return std::move(r.args);
}

std::optional<Args> read_command_line(std::span<const std::string> items, NotTaken& not_taken) {
    Reading r = read_items(items);
    if (!r.not_taken) r.not_taken = check_combination(r, items);
    if (!r.not_taken) return std::move(r.args);
    not_taken = std::move(*r.not_taken);
    not_taken.maybe_file = word_for_a_file(not_taken, r.args);
    return std::nullopt;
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
