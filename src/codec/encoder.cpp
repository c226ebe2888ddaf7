#include <tarnwick/encoder.hpp>

#include "data_line_encode.hpp"
#include "format.hpp"
#include "kernels/kernels.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

namespace tarnwick {

// The codec's internals, used to build the public interface.
using namespace detail;

static_assert(Encoder::line_text == full_line_stride);

namespace {

// The octal permission bits, as "%o" writes them.
std::string octal_permissions(unsigned mode) {
    std::array<char, 8> octal{};
    std::snprintf(octal.data(), octal.size(), "%o", mode & 0777u);
    return octal.data();
}

} // namespace

NameCheck check_name(std::string_view name) {
    if (name.empty()) return NameCheck::empty;
    const auto control = [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; };
    if (std::ranges::any_of(name, control)) return NameCheck::control_character;
    if (name.front() == ' ' || name.back() == ' ') return NameCheck::blank_at_end;
    if (name.size() > name_max) return NameCheck::too_long;
    return NameCheck::ok;
}

std::optional<Encoder> Encoder::create(std::string_view name, unsigned mode, Format format) {
    if (check_name(name) != NameCheck::ok) return std::nullopt;
    return Encoder(name, mode, format);
}

Encoder::Encoder(std::string_view name, unsigned mode, Format format) : format_(format) {
    const std::string_view keyword = format == Format::tarnwick  ? "\nbegin "
                                     : format == Format::classic ? "begin "
                                                                 : "begin-base64 ";
    header_ = keyword;
    header_ += octal_permissions(mode);
    header_ += ' ';
    header_ += name;
    header_ += '\n';
}

std::size_t Encoder::line_stride() const {
    return format_ == Format::tarnwick  ? full_line_stride
           : format_ == Format::classic ? classic_line_stride
                                        : base64_line_stride;
}

void Encoder::encode_lines(const std::uint8_t* in, std::size_t lines, char* out) const {
    const Kernels& kernels = best_kernels();
    switch (format_) {
    case Format::tarnwick:
        kernels.uu_encode_lines(in, lines, out);
        return;
    case Format::classic:
        kernels.classic_encode_lines(in, lines, out);
        return;
    case Format::base64:
        kernels.base64_encode_lines(in, lines, out);
        return;
    }
}

EncodeResult Encoder::feed(std::span<const std::uint8_t> bytes, std::span<char> out) {
    if (finished_) return {EncodeStatus::finished, 0};
    const std::size_t lines = (pending_ + bytes.size()) / bytes_per_line;
    const std::size_t text = lines * line_stride();
    if (out.size() < text) return {EncodeStatus::no_room, 0};
    if (bytes.empty()) return {EncodeStatus::ok, 0};

    size_ += static_cast<std::int64_t>(bytes.size());
    char* p = out.data();
    if (pending_ > 0) {
        const std::size_t take = std::min(bytes_per_line - pending_, bytes.size());
        std::memcpy(line_ + pending_, bytes.data(), take);
        pending_ += take;
        bytes = bytes.subspan(take);
        if (pending_ < bytes_per_line) return {EncodeStatus::ok, 0};
        encode_lines(line_, 1, p);
        p += line_stride();
        pending_ = 0;
    }
    const std::size_t whole = bytes.size() / bytes_per_line;
    if (whole > 0) {
        encode_lines(bytes.data(), whole, p);
        p += whole * line_stride();
        std::memcpy(line_, bytes.data() + (whole - 1) * bytes_per_line, bytes_per_line);
    }
    pending_ = bytes.size() - whole * bytes_per_line;
    std::memcpy(line_, bytes.data() + whole * bytes_per_line, pending_);
    return {EncodeStatus::ok, static_cast<std::size_t>(p - out.data())};
}

EncodeResult Encoder::finish(std::span<char> out) {
    if (finished_) return {EncodeStatus::finished, 0};
    std::array<char, finish_max> end{};
    std::size_t n = 0;
    const auto add = [&](std::string_view text) {
        std::memcpy(end.data() + n, text.data(), text.size());
        n += text.size();
    };
    std::array<char, 32> size_text{};
    const int size_length = std::snprintf(size_text.data(), size_text.size(), "size %lld\n",
                                          static_cast<long long>(size_));
    const std::string_view size_line(size_text.data(), static_cast<std::size_t>(size_length));
    switch (format_) {
    case Format::tarnwick:
        if (pending_ > 0) n += encode_line(line_, pending_, end.data());
        n += encode_line(line_, 0, end.data() + n);
        add("end\n");
        add(size_line);
        break;
    case Format::classic:
        if (pending_ > 0) n += encode_classic_line(line_, pending_, end.data());
        add("`\nend\n");
        break;
    case Format::base64:
        if (pending_ > 0) n += encode_base64_line(line_, pending_, end.data());
        add("====\n");
        add(size_line);
        break;
    }
    if (out.size() < n) return {EncodeStatus::no_room, 0};
    std::memcpy(out.data(), end.data(), n);
    finished_ = true;
    return {EncodeStatus::ok, n};
}

std::string encode(std::string_view name, unsigned mode, std::span<const std::uint8_t> bytes,
                   Format format) {
    auto encoder = Encoder::create(name, mode, format);
    if (!encoder) return {};
    std::string text(encoder->header());
    const std::size_t at = text.size();
    text.resize(at + Encoder::max_text(bytes.size()) + Encoder::finish_max);
    const std::span<char> out(text.data() + at, text.size() - at);
    const std::size_t fed = encoder->feed(bytes, out).written;
    const std::size_t ended = encoder->finish(out.subspan(fed)).written;
    text.resize(at + fed + ended);
    return text;
}

} // namespace tarnwick
