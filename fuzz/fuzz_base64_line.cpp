// The base64 line decoder, with every available kernel, against a
// straightforward decoder written here, over the lines of one section.
//
// The input's last bytes choose what to do; the rest is the text or bytes.
// The text is the input as it is, or the encoding of the bytes cut into
// lines of chosen lengths, with trailers of blanks and CRs, then damaged at
// chosen places. It is split at its line feeds and, when chosen, at random
// places as well, so that groups and padding straddle lines anywhere.
// Every kernel must give the reference's counts, errors, columns, bytes and
// end of section; is_base64_terminator must agree with the reference's
// reading of a terminator. Each line and its output buffer are exactly as
// long as the decoder's contract says, so that a read or write past them
// is caught.
#include "../tests/base64_text.hpp"
#include "codec/base64_line.hpp"
#include "codec/kernels/kernels.hpp"
#include "fuzz_support.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fuzzer/FuzzedDataProvider.h>
#include <memory>
#include <string>
#include <vector>

namespace tarnwick::fuzz {
namespace {

using namespace tarnwick::detail;

using ::test::base64_chars;

// A line's characters before its trailer: the blanks at its end, with at
// most one CR among them, are not part of it.
std::string_view body(std::string_view line) {
    bool cr = false;
    while (!line.empty()) {
        const char c = line.back();
        if (c == '\r' && !cr) {
            cr = true;
        } else if (c != ' ' && c != '\t') {
            break;
        }
        line.remove_suffix(1);
    }
    return line;
}

struct Result {
    std::vector<Base64Line> lines; // up to the first line in error
    std::vector<std::vector<std::uint8_t>> bytes;
    Base64Error finish = Base64Error::none;
};

// The rules as plainly as they can be said: the pending group as a string,
// checked character by character, decoded when it has four.
Result reference(const std::vector<std::string>& lines) {
    Result r;
    std::string group;
    bool ended = false;
    for (const std::string& line : lines) {
        Base64Line got;
        std::vector<std::uint8_t> bytes;
        const std::string_view chars = body(line);
        for (std::size_t i = 0; i < chars.size() && got.error == Base64Error::none; ++i) {
            const char c = chars[i];
            const bool data = base64_chars.find(c) != std::string_view::npos;
            const bool padded = group.find('=') != std::string::npos;
            if (data && (ended || padded)) {
                got.error = Base64Error::padding_before_end;
            } else if (!data && (c != '=' || ended || group.size() < 2)) {
                got.error = Base64Error::bad_character;
            } else {
                group += c;
            }
            if (got.error != Base64Error::none) {
                got.column = i;
            } else if (group.size() == 4) {
                unsigned bits = 0;
                for (const char g : group)
                    bits =
                        bits << 6u | (g == '=' ? 0u : static_cast<unsigned>(base64_chars.find(g)));
                const auto pads =
                    static_cast<std::size_t>(std::count(group.begin(), group.end(), '='));
                for (std::size_t k = 0; k < 3 - pads; ++k)
                    bytes.push_back(static_cast<std::uint8_t>(bits >> (16 - 8 * k)));
                ended = pads > 0;
                group.clear();
            }
        }
        got.count = bytes.size();
        r.lines.push_back(got);
        r.bytes.push_back(bytes);
        if (got.error != Base64Error::none) break;
    }
    r.finish = group.empty() ? Base64Error::none : Base64Error::partial_group;
    return r;
}

Result decode(const Kernels& kernel, const std::vector<std::string>& lines) {
    Result r;
    Base64Decoder decoder(kernel);
    for (const std::string& line : lines) {
        const std::unique_ptr<char[]> in(new char[line.size()]);
        std::copy(line.begin(), line.end(), in.get());
        const std::size_t room = 3 * (line.size() / 4) + 3;
        const std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[room]);
        const Base64Line got = decoder.decode_line({in.get(), line.size()}, out.get());
        if (got.count > room)
            fail("a line writes more bytes than its room", {line.data(), line.size()});
        r.lines.push_back(got);
        r.bytes.emplace_back(out.get(), out.get() + got.count);
        if (got.error != Base64Error::none) break;
    }
    r.finish = decoder.finish();
    return r;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + '\n';
    return text;
}

void check(const std::vector<std::string>& lines) {
    const std::string text = joined(lines);
    const Result want = reference(lines);
    for (const Kernels* kernel : available_kernels()) {
        const Result got = decode(*kernel, lines);
        const std::string who = std::string("with kernel ") + kernel->name + ", ";
        if (got.lines.size() != want.lines.size())
            fail(who + "decoding stops after line " + std::to_string(got.lines.size()) +
                     " where the reference stops after " + std::to_string(want.lines.size()),
                 {text.data(), text.size()});
        for (std::size_t i = 0; i < got.lines.size(); ++i) {
            const Base64Line& g = got.lines[i];
            const Base64Line& w = want.lines[i];
            if (g.count != w.count || g.error != w.error ||
                (w.error != Base64Error::none && g.column != w.column))
                fail(who + "line " + std::to_string(i) + " gives count " + std::to_string(g.count) +
                         " error " + std::to_string(static_cast<int>(g.error)) + " column " +
                         std::to_string(g.column) + "; the reference " + std::to_string(w.count) +
                         " " + std::to_string(static_cast<int>(w.error)) + " " +
                         std::to_string(w.column),
                     {text.data(), text.size()});
            if (got.bytes[i] != want.bytes[i])
                fail(who + "line " + std::to_string(i) + " gives other bytes",
                     {text.data(), text.size()});
        }
        if (got.finish != want.finish)
            fail(who + "the end of the section differs", {text.data(), text.size()});
    }
    for (const std::string& line : lines) {
        const bool want_terminator = body(line) == "====";
        if (is_base64_terminator(line) != want_terminator)
            fail("is_base64_terminator differs from the reference", {line.data(), line.size()});
    }
}

} // namespace
} // namespace tarnwick::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    tarnwick::fuzz::stderr_capture();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarnwick::fuzz;
    FuzzedDataProvider provider(data, size);
    const bool encoded = provider.ConsumeBool();
    const bool split = provider.ConsumeBool();
    Rng rng(provider.ConsumeIntegral<std::uint32_t>());

    std::string text;
    if (!encoded) {
        text = provider.ConsumeRemainingBytesAsString();
    } else {
        // Bytes to encode in lines of one chosen length, then damage as
        // (place, character) pairs.
        const std::size_t width = provider.ConsumeIntegralInRange<std::size_t>(1, 100);
        const std::size_t payload_size = provider.ConsumeIntegralInRange<std::size_t>(0, size);
        const std::string encoding =
            test::base64_of(provider.ConsumeBytes<std::uint8_t>(payload_size));
        constexpr const char* trailers[] = {"", "", "", "\r", " ", "\t\r", "\r "};
        for (std::size_t at = 0; at < encoding.size(); at += width)
            text += encoding.substr(at, width) + trailers[rng.below(7)] + '\n';
        while (provider.remaining_bytes() >= 3 && !text.empty()) {
            const std::size_t place =
                provider.ConsumeIntegralInRange<std::size_t>(0, text.size() - 1);
            text[place] = provider.ConsumeIntegral<char>();
        }
    }

    std::vector<std::string> lines;
    std::string line;
    for (const char c : text) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
            if (split && rng.below(16) == 0) {
                lines.push_back(line);
                line.clear();
            }
        }
    }
    if (!line.empty()) lines.push_back(line);
    check(lines);
    return 0;
}
