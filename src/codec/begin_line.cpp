/*
 * Matches the opening words of a line against a small table and reads a begin line's fields one
 * character at a time. The table entry found gives the section kind, whether the name is in
 * base64, and the length of the word that the field reader then skips. All parsing state lives in
 * the object, so a line may be cut into parts anywhere. Feed the parts in order, then call
 * finish() once: a second call would decode an already decoded name again.
 */
#include "begin_line.hpp"

#include "format.hpp"

#include <algorithm>
#include <array>

namespace tarnwick::detail {
namespace {

// Longest first: "begin-base64-encoded " before "begin-base64 ".
constexpr std::array<std::pair<std::string_view, BeginWord>, 4> begin_words{{
    {"begin-base64-encoded ", {SectionKind::base64, true, 20}},
    {"begin-base64 ", {SectionKind::base64, false, 12}},
    {"begin-encoded ", {SectionKind::uuencode, true, 13}},
    {"begin ", {SectionKind::uuencode, false, 5}},
}};

// Standard base64 with its padding; nothing for any other text, or for
// one that decodes to a NUL.
std::optional<std::string> from_base64(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    for (std::size_t at = 0; at < text.size(); at += 4) {
        const bool last = at + 4 == text.size();
        // Padding counts only in the last group: "TQ==" has two pads and gives the one byte "M". A
        // '=' anywhere else is looked up as data and rejects the text.
        const std::size_t pads = !last ? 0 : text[at + 3] != '=' ? 0 : text[at + 2] != '=' ? 1 : 2;
        std::uint32_t bits = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            const unsigned value = i < 4 - pads ? base64_value(text[at + i]) : 0;
            if (value == base64_not_data) return std::nullopt;
            bits = bits << 6u | value;
        }
        for (std::size_t i = 0; i < 3 - pads; ++i)
            out += static_cast<char>((bits >> (16u - 8u * i)) & 0xFFu);
    }
    if (out.find('\0') != std::string::npos) return std::nullopt;
    return out;
}

// A decoded name loses its white space before and after, as a name
// read plainly from the line does.
std::string without_white_space_around(const std::string& name) {
    const auto first = std::ranges::find_if_not(name, is_space);
    const auto last = std::find_if_not(name.rbegin(), name.rend(), is_space).base();
    // For a name of white space alone, first is the end and last the beginning, so the comparison
    // keeps a reversed range from being built.
    return first < last ? std::string(first, last) : std::string();
}

} // namespace

std::optional<BeginWord> begin_word(std::span<const char> piece) {
    const std::string_view text(piece.data(), piece.size());
    for (const auto& [word, found] : begin_words)
        if (text.starts_with(word)) return found;
    return std::nullopt;
}

std::optional<std::size_t> quote_prefix(std::span<const char> piece) {
    if (piece.empty() || piece[0] != '>') return std::nullopt;
    std::size_t at = 0;
    while (at < piece.size() && piece[at] == '>') {
        ++at;
        // One space at most is skipped per '>', so "> > begin " gives 4, while a second space in a
        // row stops the match.
        if (at < piece.size() && piece[at] == ' ') ++at;
    }
    if (at == 0 || at > quote_prefix_max) return std::nullopt;
    const auto word = begin_word(piece.subspan(at));
    if (!word || word->kind != SectionKind::uuencode) return std::nullopt;
    return at;
}

bool starts_begin_line(std::span<const char> piece) {
    if (piece.empty() || (piece[0] != 'b' && piece[0] != '>')) return false;
    return begin_word(piece) || quote_prefix(piece);
}

void BeginLine::feed(std::span<const char> part) {
    for (const char c : part) {
        if (step_ == Step::done) return;
        take(c);
    }
}

void BeginLine::take(char c) {
    if (c == '\0') {
        step_ = Step::done;
        return;
    }
    switch (step_) {
    case Step::keyword:
        // Letters are counted, not compared: the caller has already matched the word.
        if (--keyword_left_ == 0) step_ = Step::space_before_mode;
        return;
    case Step::space_before_mode:
        if (is_space(c)) return;
        step_ = Step::mode;
        [[fallthrough]];
    case Step::mode:
        if (c >= '0' && c <= '7') {
            has_mode_ = true;
            // Masking at each digit keeps the value from overflowing however many digits come:
            // 100644 leaves 0644.
            mode_ = (mode_ * 8u + static_cast<unsigned>(c - '0')) & 0777u;
            return;
        }
        if (!has_mode_ || !is_space(c)) {
            misfit_ = true;
            step_ = Step::done;
            return;
        }
        step_ = Step::space_before_name;
        [[fallthrough]];
    case Step::space_before_name:
        if (is_space(c)) return;
        step_ = Step::name;
        [[fallthrough]];
    case Step::name:
        if (name_.size() < name_max) name_ += c;
        ++name_len_;
        // White space inside the name is counted once a later character follows it: "a b" and two
        // spaces give length 5, end 3.
        if (!is_space(c)) name_end_ = name_len_;
        return;
    case Step::done:
        return;
    }
}

void BeginLine::finish() {
    name_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(name_end_, name_max)));
    if (!word_.name_in_base64) return;
    name_ = without_white_space_around(from_base64(name_).value_or(std::string()));
    // An overlong encoded name keeps its encoded length here, so name_too_long() stays true after
    // decoding.
    if (!name_too_long()) name_end_ = name_.size();
}

std::string_view BeginLine::name() const {
    return std::string_view(name_).substr(
        0, static_cast<std::size_t>(std::min<std::uint64_t>(name_end_, name_.size())));
}

} // namespace tarnwick::detail
