// Helpers that the unit and end-to-end tests share: repeated text, seeded
// random bytes, base64 text, a byte comparison that keeps failures on megabytes short,
// table rows that print and name themselves by their label, and the
// expected texts of messages that many tables build.
#pragma once

#include "base64_text.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace test {

inline std::string repeat(std::string_view text, std::size_t n) {
    std::string out;
    out.reserve(text.size() * n);
    for (std::size_t i = 0; i < n; ++i)
        out += text;
    return out;
}

inline std::string repeat(char c, std::size_t n) {
    return std::string(n, c);
}

// `n` bytes of any value, the same for the same seed on every platform.
inline std::vector<std::uint8_t> random_byte_vector(std::size_t n, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::vector<std::uint8_t> bytes(n);
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(rng());
    return bytes;
}

inline std::string random_bytes(std::size_t n, std::uint64_t seed) {
    const auto bytes = random_byte_vector(n, seed);
    return {bytes.begin(), bytes.end()};
}

// The same bytes, or where they first differ.
inline testing::AssertionResult same_bytes(std::string_view got, std::string_view want) {
    if (got == want) return testing::AssertionSuccess();
    std::size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at])
        ++at;
    return testing::AssertionFailure() << "got " << got.size() << " bytes, want " << want.size()
                                       << "; first difference at offset " << at;
}

// A table row with a `label`: the label names its test and is what a
// failure prints, not the row's bytes (which may be megabytes long or
// rewrite the terminal). A test file takes it with `using test::PrintTo;`
// in the namespace of its rows, where the printer looks for it.
template <class Row>
concept Labelled = requires(const Row& row) {
    std::string_view{row.label};
};

template <Labelled Row> void PrintTo(const Row& row, std::ostream* os) {
    *os << row.label;
}

// The name generator of INSTANTIATE_TEST_SUITE_P for labelled rows.
inline constexpr auto by_label = [](const auto& info) { return std::string(info.param.label); };

// The message of an output that cannot be opened.
inline std::string cant_open(std::string_view path) {
    return "ERROR: can't open output file " + std::string(path) + "\n";
}

// The last line of a decoding run that ends with status 20: of `sections`,
// those not whole, each "path (why)"; the line names the first ten and
// counts the rest.
inline std::string not_whole(std::size_t sections, const std::vector<std::string>& entries) {
    std::string line = "tarnwick: " + std::to_string(entries.size()) + " of " +
                       std::to_string(sections) + (sections == 1 ? " section" : " sections") +
                       " not whole: ";
    for (std::size_t i = 0; i < entries.size() && i < 10; ++i)
        line += (i == 0 ? "" : ", ") + entries[i];
    if (entries.size() > 10) line += ", and " + std::to_string(entries.size() - 10) + " more";
    return line + "\n";
}

// The argument template, as the usage line shows it, and the prompt that
// `?` writes.
inline const std::string arg_template =
    "FILE/M,A=ENCODE/S,X=DECODE/S,TO=DEST/K,NAME/K,BASE64/S,CLASSIC/S,LIST/S,KEEP/S,MAIL/S,"
    "REPAIR/K/N,THREADS/K/N";
inline const std::string prompt = arg_template + ": ";

// The messages that name no file, byte for byte.
inline const std::string no_begin = "ERROR: no `begin' line!\n";
inline const std::string no_end = "ERROR: no `end' line\n";
inline const std::string ended = "ERROR: input ended unexpectedly!\n";
inline const std::string command_line = "Error in the command line!\n";

// The messages of damaged base64 data.
inline std::string invalid(std::string_view path, int line) {
    return "ERROR: invalid character decoding " + std::string(path) + ", line " +
           std::to_string(line) + ".\n";
}
inline std::string padding(std::string_view path, int line) {
    return "ERROR: padding before the end of the data decoding " + std::string(path) + ", line " +
           std::to_string(line) + ".\n";
}
inline std::string partial(std::string_view path) {
    return "ERROR: incomplete group at the end of the data decoding " + std::string(path) + ".\n";
}

// A base64 section of mode 644: its begin line, `data` (whole lines) and
// `trailer`.
inline std::string base64_section(std::string_view name, std::string_view data,
                                  std::string_view trailer = "====\n") {
    return "begin-base64 644 " + std::string(name) + "\n" + std::string(data) +
           std::string(trailer);
}

} // namespace test
