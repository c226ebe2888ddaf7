// What the command says of each way a section can end: the message of
// decoding and its word in the summary of sections not whole, and the
// status word and detail line of a listing. One row for
// each SectionEnd, in its order, so that a new end is one new row here.
// Whether an end leaves the section whole is the library's (is_whole()).
#pragma once

#include "list_texts.hpp"
#include "messages.hpp"
#include "report.hpp"

#include <tarnwick/section.hpp>

#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>

namespace tarnwick {

struct EndText {
    SectionEnd end;
    // The message of decoding; none for an end that leaves the section whole.
    std::string (*message)(const Finding&);
    // The status word of a listing; ok becomes mismatch after a checksum mismatch.
    std::string_view list_word;
    // The detail line under the section in a listing, if any.
    std::string (*detail)(const Finding&);
    // Why the section is not whole, in the summary at the end of decoding;
    // empty for an end that leaves it whole.
    std::string_view summary_word;
};

// A section that the input stops in ends the run before its end is told;
// its row is that of an input that ended.
inline constexpr EndText end_texts[] = {
    {SectionEnd::verified, nullptr, list_text::ok, nullptr, {}},
    {SectionEnd::no_size_line, nullptr, list_text::ok, nullptr, {}},
    {SectionEnd::wrong_size,
     [](const Finding& f) { return msg::size_mismatch(f.expected, f.bytes); },
     list_text::wrong_size, [](const Finding& f) { return list_text::expected_size(f.expected); },
     msg::not_whole::wrong_size},
    {SectionEnd::no_end_line, [](const Finding&) { return std::string(msg::no_end); },
     list_text::no_end, nullptr, msg::not_whole::no_end},
    {SectionEnd::input_ended, [](const Finding&) { return std::string(msg::input_ended); },
     list_text::cut, nullptr, msg::not_whole::cut},
    {SectionEnd::input_stopped, [](const Finding&) { return std::string(msg::input_ended); },
     list_text::cut, nullptr, msg::not_whole::cut},
    {SectionEnd::bad_character,
     [](const Finding& f) { return msg::invalid_character(f.path, f.line); }, list_text::bad_data,
     [](const Finding& f) { return list_text::invalid_character(f.line); },
     msg::not_whole::bad_data},
    {SectionEnd::padding_before_end,
     [](const Finding& f) { return msg::padding_before_end(f.path, f.line); }, list_text::bad_data,
     [](const Finding& f) { return list_text::padding_before_end(f.line); },
     msg::not_whole::bad_data},
    {SectionEnd::partial_group, [](const Finding& f) { return msg::partial_group(f.path); },
     list_text::bad_data, [](const Finding&) { return std::string(list_text::partial_group); },
     msg::not_whole::bad_data},
};
static_assert(std::size(end_texts) == std::size(detail::section_end_rows));
static_assert([] {
    for (std::size_t i = 0; i < std::size(end_texts); ++i)
        if (static_cast<std::size_t>(end_texts[i].end) != i ||
            (end_texts[i].message == nullptr) != is_whole(end_texts[i].end, 0) ||
            end_texts[i].summary_word.empty() != is_whole(end_texts[i].end, 0))
            return false;
    return true;
}());

inline const EndText& end_text_of(SectionEnd end) {
    return end_texts[static_cast<std::size_t>(end)];
}

} // namespace tarnwick
