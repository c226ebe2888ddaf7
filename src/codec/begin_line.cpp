#include "begin_line.hpp"

#include "format.hpp"

namespace tarnwick {

std::optional<SectionKind> begin_line_kind(std::span<const char> piece) {
    const std::string_view text(piece.data(), piece.size());
    if (text.starts_with("begin ")) return SectionKind::uuencode;
    if (text.starts_with("begin-base64 ")) return SectionKind::base64;
    return std::nullopt;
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

} // namespace tarnwick
