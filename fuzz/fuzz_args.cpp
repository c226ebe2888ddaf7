// The argument template and the splitting of a typed line.
//
// The input's last byte chooses the form of the rest: a typed line, split
// with split_line and then read against the template, or command-line items
// separated by NUL bytes, read against the template.
//
// split_line: no word holds a quote; the words, joined, are exactly the
// line's characters that are neither quotes nor white space outside quotes;
// there are as many words as runs of such characters and quotes; without
// quotes no word is empty or holds white space; each word, quoted and
// typed again, splits back to itself.
// read_args: TO is never empty (NAME may be: the run refuses it with its
// reason); every text slot comes from an item, whole
// or after "KEY="; every switch set has its keyword among the items; the
// slots, written out again as items in any of the accepted forms, read back
// the same; and a switch added before or after accepted items is simply set.
#include "front/args.hpp"
#include "fuzz_support.hpp"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <fuzzer/FuzzedDataProvider.h>
#include <string>
#include <vector>

namespace tarnwick::fuzz {
namespace {

bool is_blank(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

std::string join_items(std::span<const std::string> items) {
    std::string text;
    for (const std::string& item : items) {
        text += item;
        text += '\0';
    }
    return text;
}

[[noreturn]] void fail_items(const std::string& what, std::span<const std::string> items) {
    const std::string text = join_items(items);
    fail(what + " (items separated by NUL)", {text.data(), text.size()});
}

void check_split(std::string_view line) {
    const std::vector<std::string> words = split_line(line);
    const std::span<const char> bytes(line.data(), line.size());

    // The characters that make up words, and the runs they form; quotes
    // belong to a run but are dropped from it.
    std::string kept;
    std::size_t runs = 0;
    bool quoted = false;
    bool in_run = false;
    for (const char c : line) {
        const bool separator = !quoted && c != '"' && is_blank(c);
        if (!separator && !in_run) ++runs;
        in_run = !separator;
        if (c == '"') {
            quoted = !quoted;
        } else if (!separator) {
            kept += c;
        }
    }

    std::string joined;
    for (const std::string& word : words) {
        if (word.find('"') != std::string::npos) fail("split_line leaves a quote in a word", bytes);
        if (line.find('"') == std::string_view::npos &&
            (word.empty() || std::ranges::any_of(word, is_blank)))
            fail("split_line gives an empty word or white space without quotes", bytes);
        joined += word;
    }
    if (joined != kept) fail("split_line words are not the line's word characters", bytes);
    if (words.size() != runs)
        fail("split_line gives " + std::to_string(words.size()) + " words for " +
                 std::to_string(runs) + " runs",
             bytes);

    std::string retyped;
    for (const std::string& word : words)
        retyped += " \"" + word + "\"\t";
    if (split_line(retyped) != words) fail("split_line words do not survive quoting", bytes);
}

bool same_word(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

bool comes_from_items(const std::string& value, std::span<const std::string> items) {
    return std::ranges::any_of(items, [&](const std::string& item) {
        if (item == value) return true;
        const auto eq = item.find('=');
        return eq != std::string::npos && item.compare(eq + 1, std::string::npos, value) == 0;
    });
}

bool has_keyword(std::span<const std::string> items, std::string_view a, std::string_view b) {
    return std::ranges::any_of(
        items, [&](const std::string& item) { return same_word(item, a) || same_word(item, b); });
}

bool same_args(const Args& x, const Args& y) {
    return x.files == y.files && x.encode == y.encode && x.decode == y.decode && x.to == y.to &&
           x.name == y.name && x.base64 == y.base64 && x.classic == y.classic;
}

// The slots written out as items again, in one of several accepted forms.
std::vector<std::string> written_out(const Args& args, unsigned form) {
    std::vector<std::string> items;
    if (args.encode) items.emplace_back(form & 1u ? "encode" : "A");
    if (args.to) {
        if (form & 2u) {
            items.push_back((form & 4u ? "DEST=" : "to=") + *args.to);
        } else {
            items.emplace_back(form & 4u ? "Dest" : "TO");
            items.push_back(*args.to);
        }
    }
    for (const std::string& file : args.files) {
        if (form & 8u) {
            items.push_back("file=" + file);
        } else {
            items.emplace_back("FILE");
            items.push_back(file);
        }
    }
    if (args.decode) items.emplace_back(form & 1u ? "x" : "DECODE");
    if (args.name) {
        if (form & 2u) {
            items.push_back((form & 4u ? "NAME=" : "name=") + *args.name);
        } else {
            items.emplace_back(form & 4u ? "Name" : "NAME");
            items.push_back(*args.name);
        }
    }
    if (args.base64) items.emplace_back(form & 1u ? "base64" : "BASE64");
    if (args.classic) items.emplace_back(form & 8u ? "Classic" : "CLASSIC");
    return items;
}

void check_args(std::span<const std::string> items) {
    const auto args = read_args(items);
    if (!args) return;
    if (args->to && args->to->empty()) fail_items("read_args gives an empty TO", items);
    for (const std::string& file : args->files)
        if (!comes_from_items(file, items))
            fail_items("read_args gives a FILE that no item holds", items);
    if (args->to && !comes_from_items(*args->to, items))
        fail_items("read_args gives a TO that no item holds", items);
    if (args->name && !comes_from_items(*args->name, items))
        fail_items("read_args gives a NAME that no item holds", items);
    if (args->base64 && !has_keyword(items, "BASE64", "BASE64"))
        fail_items("read_args sets BASE64 without its keyword", items);
    if (args->classic && !has_keyword(items, "CLASSIC", "CLASSIC"))
        fail_items("read_args sets CLASSIC without its keyword", items);
    if (args->encode && !has_keyword(items, "A", "ENCODE"))
        fail_items("read_args sets ENCODE without its keyword", items);
    if (args->decode && !has_keyword(items, "X", "DECODE"))
        fail_items("read_args sets DECODE without its keyword", items);

    for (unsigned form = 0; form < 16; ++form) {
        const std::vector<std::string> again = written_out(*args, form);
        const auto reread = read_args(again);
        if (!reread || !same_args(*reread, *args))
            fail_items("the slots written out as items do not read back the same", items);
    }

    std::vector<std::string> more(items.begin(), items.end());
    more.emplace_back("ENCODE");
    auto with_switch = read_args(more);
    Args expected = *args;
    expected.encode = true;
    if (!with_switch || !same_args(*with_switch, expected))
        fail_items("a switch after accepted items changes more than the switch", items);
    more.pop_back();
    more.insert(more.begin(), "x");
    with_switch = read_args(more);
    expected = *args;
    expected.decode = true;
    if (!with_switch || !same_args(*with_switch, expected))
        fail_items("a switch before accepted items changes more than the switch", items);
}

} // namespace
} // namespace tarnwick::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    tarnwick::fuzz::stderr_capture();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarnwick;
    using namespace tarnwick::fuzz;
    FuzzedDataProvider provider(data, size);
    const bool as_items = provider.ConsumeBool();
    const std::string text = provider.ConsumeRemainingBytesAsString();

    if (!as_items) {
        check_split(text);
        check_args(split_line(text));
        return 0;
    }
    std::vector<std::string> items;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t nul = std::min(text.find('\0', at), text.size());
        items.push_back(text.substr(at, nul - at));
        at = nul + 1;
    }
    check_args(items);
    return 0;
}
