// The texts of a listing (LIST): one line per section, detail lines under
// it, a summary line last. The format is stable: scripts read it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwick::list_text {

// The status words, the first that applies.
inline constexpr std::string_view no_name = "no-name";
inline constexpr std::string_view bad_data = "bad-data";
inline constexpr std::string_view cut = "cut";
inline constexpr std::string_view no_end = "no-end";
inline constexpr std::string_view wrong_size = "wrong-size";
inline constexpr std::string_view mismatch = "mismatch";
inline constexpr std::string_view ok = "ok";
// Its repair lines would rebuild what it lost (a word before all the others
// but no-name: the section would be written whole).
inline constexpr std::string_view repaired = "repaired";

inline constexpr std::string_view uuencode = "uu";
inline constexpr std::string_view base64 = "base64";
inline constexpr std::string_view mime = "mime"; // a MIME part of mail (MAIL)

// Column widths of a section line, with two spaces between columns.
inline constexpr std::size_t word_width = 10;  // left-aligned
inline constexpr std::size_t kind_width = 6;   // left-aligned
inline constexpr std::size_t mode_width = 6;   // right-aligned, at least four octal digits
inline constexpr std::size_t bytes_width = 10; // right-aligned
inline constexpr std::string_view gap = "  ";

// Detail lines, each under its section.
inline std::string bad_line(std::int64_t line, std::int64_t first, std::int64_t last) {
    return "  line " + std::to_string(line) + ": bytes " + std::to_string(first) + "-" +
           std::to_string(last) + "\n";
}
inline std::string expected_size(std::string_view bytes) {
    return "  expected " + std::string(bytes) + " bytes\n";
}
inline std::string invalid_character(std::int64_t line) {
    return "  line " + std::to_string(line) + ": invalid character\n";
}
inline std::string padding_before_end(std::int64_t line) {
    return "  line " + std::to_string(line) + ": padding before the end of the data\n";
}
inline constexpr std::string_view partial_group = "  incomplete group at the end of the data\n";
// A run of other text inside a section, skipped; the runs past those a
// decoder keeps are counted in one line.
inline std::string other_text(std::int64_t first, std::int64_t last) {
    if (first == last) return "  line " + std::to_string(first) + ": other text\n";
    return "  lines " + std::to_string(first) + "-" + std::to_string(last) + ": other text\n";
}
inline std::string more_other_text(std::int64_t runs) {
    return "  other text in " + std::to_string(runs) + " more run" + (runs == 1 ? "" : "s") + "\n";
}

// What its repair lines would rebuild, after the other detail lines of the
// data, judged by the lines' checksums and places.
inline std::string rebuilds(std::int64_t lines) {
    return "  repair lines rebuild " + std::to_string(lines) +
           (lines == 1 ? " line\n" : " lines\n");
}
inline std::string beyond_repair(std::int64_t lost, std::int64_t most) {
    return "  not repaired: " + std::to_string(lost) +
           " lines lost or damaged, and its repair lines rebuild at most " + std::to_string(most) +
           "\n";
}

// Detail lines of the output, after those of the data.
inline constexpr std::string_view replaces_file = "  replaces an existing file\n";
inline std::string keeps_file(std::string_view path) {
    return "  keeps an existing file: written as " + std::string(path) + "\n";
}
inline constexpr std::string_view directory_unwritable =
    "  no file can be created in the directory\n";
inline std::string names_forgotten(std::size_t most) {
    return "  " + std::to_string(most) +
           " names remembered, the most: names first met from here on are listed without .N "
           "when they repeat\n";
}

inline std::string count(std::int64_t n, std::string_view word) {
    return std::to_string(n) + " " + std::string(word) + (n == 1 ? "" : "s");
}
inline std::string summary(std::int64_t sections, std::int64_t bytes, std::int64_t not_ok) {
    return count(sections, "section") + ", " + count(bytes, "byte") + ", " +
           std::to_string(not_ok) + " not ok\n";
}

} // namespace tarnwick::list_text
