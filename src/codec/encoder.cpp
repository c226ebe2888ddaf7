#include <tarnwick/encoder.hpp>

#include "encode.hpp"
#include "format.hpp"
#include "kernels/kernels.hpp"

#include <cstdio>
#include <cstring>

namespace tarnwick {

static_assert(Encoder::line_text == full_line_stride);

Encoder::Encoder(std::string_view name, unsigned mode) {
    char octal[8];
    std::snprintf(octal, sizeof octal, "%o", mode & 0777u);
    header_ = std::string("\nbegin ") + octal + " ";
    header_ += name;
    header_ += '\n';
}

std::size_t Encoder::feed(std::span<const std::uint8_t> bytes, char* out) {
    if (bytes.empty()) return 0;
    size_ += static_cast<std::int64_t>(bytes.size());
    char* const start = out;
    if (pending_ > 0) {
        const std::size_t take = std::min(bytes_per_line - pending_, bytes.size());
        std::memcpy(line_ + pending_, bytes.data(), take);
        pending_ += take;
        bytes = bytes.subspan(take);
        if (pending_ < bytes_per_line) return 0;
        best_kernels().uu_encode_lines(line_, 1, out);
        out += full_line_stride;
        pending_ = 0;
    }
    const std::size_t lines = bytes.size() / bytes_per_line;
    if (lines > 0) {
        best_kernels().uu_encode_lines(bytes.data(), lines, out);
        out += lines * full_line_stride;
        std::memcpy(line_, bytes.data() + (lines - 1) * bytes_per_line, bytes_per_line);
    }
    pending_ = bytes.size() - lines * bytes_per_line;
    std::memcpy(line_, bytes.data() + lines * bytes_per_line, pending_);
    return static_cast<std::size_t>(out - start);
}

std::size_t Encoder::finish(char* out) {
    std::size_t written = pending_ > 0 ? encode_line(line_, pending_, out) : 0;
    written += encode_line(line_, 0, out + written);
    const int trailer = std::snprintf(out + written, finish_max - written, "end\nsize %lld\n",
                                      static_cast<long long>(size_));
    return written + static_cast<std::size_t>(trailer);
}

std::string encode(std::string_view name, unsigned mode, std::span<const std::uint8_t> bytes) {
    Encoder encoder(name, mode);
    std::string text(encoder.header());
    const std::size_t at = text.size();
    text.resize(at + Encoder::max_text(bytes.size()) + Encoder::finish_max);
    std::size_t end = at + encoder.feed(bytes, text.data() + at);
    end += encoder.finish(text.data() + end);
    text.resize(end);
    return text;
}

} // namespace tarnwick
