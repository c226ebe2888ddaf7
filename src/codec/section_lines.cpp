#include "section_lines.hpp"

#include <tarnwick/decoder.hpp>

#include "format.hpp"

#include <cstdlib>
#include <string>

namespace tarnwick {
namespace {

std::string_view as_text(std::span<const char> piece) {
    const std::string_view text(piece.data(), piece.size());
    return text.substr(0, text.find('\0'));
}

bool starts_with(std::span<const char> piece, std::string_view prefix) {
    return std::string_view(piece.data(), piece.size()).starts_with(prefix);
}

} // namespace

bool is_begin_line(std::span<const char> piece) {
    return starts_with(piece, "begin ");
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
        if (--keyword_left_ == 0) step_ = Step::space_before_mode;
        return;
    case Step::space_before_mode:
        if (is_space(c)) return;
        step_ = Step::mode;
        [[fallthrough]];
    case Step::mode:
        if (c >= '0' && c <= '7') {
            has_mode_ = true;
            mode_ = (mode_ * 8u + static_cast<unsigned>(c - '0')) & 0777u;
            return;
        }
        if (!has_mode_) {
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
        if (!is_space(c)) name_end_ = name_len_;
        return;
    case Step::done:
        return;
    }
}

std::string_view BeginLine::name() const {
    return std::string_view(name_).substr(0, static_cast<std::size_t>(name_end_));
}

bool is_base64_begin_line(std::span<const char> piece) {
    return starts_with(piece, "begin-base64 ");
}

bool is_end_line(std::span<const char> piece) {
    return starts_with(piece, "end");
}

bool is_size_line(std::span<const char> piece) {
    return starts_with(piece, "siz");
}

std::optional<std::int64_t> size_line_value(std::span<const char> piece) {
    const std::string text(as_text(piece));
    if (!text.starts_with("size")) return std::nullopt;
    // White space, a sign and decimal digits; strtoll clamps to the range.
    const char* start = text.c_str() + 4;
    char* end = nullptr;
    const long long value = std::strtoll(start, &end, 10);
    if (end == start) return std::nullopt;
    return static_cast<std::int64_t>(value);
}

} // namespace tarnwick
