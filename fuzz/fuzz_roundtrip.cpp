// The public encoder, with a round trip through the public decoder and the
// command's decode run.
//
// The input is the file to encode; its last four bytes seed the choices: the
// section's name and mode, and the splitting of the file into blocks, fed to
// an Encoder as an encode run feeds it, each into a buffer exactly as long as
// max_text() allows. The text must not depend on the splits: it must equal
// encode() in one call, and that must be the section as the format lays it
// out, its data lines as encode_line writes them one at a time (the
// reference for the kernels the encoder uses and for the filler bytes of a
// short last line). Every character of the data lines is from ! to `.
//
// decode() of the text must give back one section with the name, the low
// nine bits of the mode and the bytes, no mismatch, verified; two copies of
// the text must give two such sections. The command's decode run must write
// the bytes to the file named on the begin line, with status ok and no
// message.
//
// The same file as a classic and as a base64 section, in other splits, must
// equal encode() of its kind and decode back to the name, mode and bytes. A
// name that check_name() refuses must give no encoder and no text.
#include "codec/data_line_encode.hpp"
#include "codec/format.hpp"
#include "front/decode_run.hpp"
#include "fuzz_support.hpp"

#include <tarnwick/decoder.hpp>
#include <tarnwick/encoder.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fuzzer/FuzzedDataProvider.h>
#include <memory>
#include <string>
#include <vector>

namespace tarnwick::fuzz {
namespace {

using namespace tarnwick::detail;

std::span<const char> as_chars(const std::vector<std::uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Mostly a name that the begin line gives back as it is: no control
// character, no white space at either end; empty at times.
std::string plain_name(std::string name) {
    for (char& c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
    const auto first = std::find_if_not(name.begin(), name.end(), is_space);
    const auto last = std::find_if_not(name.rbegin(), name.rend(), is_space).base();
    return first < last ? std::string(first, last) : std::string();
}

std::string pick_name(const std::vector<std::uint8_t>& file, Rng& rng) {
    switch (rng.below(4)) {
    case 0:
        return "file.bin";
    case 1: {
        // The file's first bytes, so that the fuzzer steers the name as well.
        const std::size_t n = std::min(file.size(), 1 + rng.below(300));
        return plain_name(std::string(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n)));
    }
    case 2: {
        std::string name(rng.below(40), ' ');
        for (char& c : name)
            c = static_cast<char>(rng.below(256));
        return plain_name(name);
    }
    default: {
        // About as long as the longest name that is kept whole.
        std::string name(name_max - 2 + rng.below(5), ' ');
        for (char& c : name)
            c = static_cast<char>('a' + rng.below(26));
        return name;
    }
    }
}

// The section for the file as the format lays it out, its data lines as
// encode_line writes them one at a time.
std::string reference_section(const std::string& name, unsigned mode,
                              const std::vector<std::uint8_t>& file) {
    std::string octal;
    for (unsigned m = mode & 0777u; octal.empty() || m > 0; m /= 8)
        octal.insert(octal.begin(), static_cast<char>('0' + m % 8));
    std::string text = "\nbegin " + octal + " " + name + "\n";
    // A short last line takes its filler from the line before it.
    std::uint8_t line[48] = {};
    char out[64];
    for (std::size_t at = 0; at < file.size(); at += bytes_per_line) {
        const std::size_t n = std::min(bytes_per_line, file.size() - at);
        std::memcpy(line, file.data() + at, n);
        text.append(out, encode_line(line, n, out));
    }
    text.append(out, encode_line(line, 0, out));
    return text + "end\nsize " + std::to_string(file.size()) + "\n";
}

// The section through an Encoder, the file fed in blocks of random sizes.
std::string block_text(const std::string& name, unsigned mode,
                       const std::vector<std::uint8_t>& file, Rng& rng,
                       Format format = Format::tarnwick) {
    // A full data line with its line feed: the checksum character only in
    // tarnwick's own kind, no length character in base64.
    const std::size_t stride = format == Format::tarnwick  ? Encoder::line_text
                               : format == Format::classic ? Encoder::line_text - 1
                                                           : Encoder::line_text - 2;
    Encoder encoder = *Encoder::create(name, mode, format);
    std::string text(encoder.header());
    std::size_t at = 0;
    while (at < file.size()) {
        std::size_t block = 0;
        switch (rng.below(4)) {
        case 0:
            block = rng.below(4);
            break;
        case 1:
            block = rng.below(100);
            break;
        case 2:
            block = bytes_per_line * (1 + rng.below(3));
            break;
        default:
            block = rng.below(file.size() + 1);
            break;
        }
        block = std::min(block, file.size() - at);
        const std::size_t room = Encoder::max_text(block);
        const std::unique_ptr<char[]> out(new char[room]);
        const std::size_t written =
            encoder.feed({file.data() + at, block}, {out.get(), room}).written;
        // Every line that the block completes, and nothing else.
        const std::size_t lines = (at + block) / bytes_per_line - at / bytes_per_line;
        if (written != lines * stride)
            fail("feed() writes " + std::to_string(written) + " characters for " +
                     std::to_string(lines) + " lines",
                 as_chars(file));
        text.append(out.get(), written);
        at += block;
    }
    if (encoder.size() != static_cast<std::int64_t>(file.size()))
        fail("the encoder counts " + std::to_string(encoder.size()) + " bytes", as_chars(file));
    const std::size_t end_room = encoder.finish_max();
    const std::unique_ptr<char[]> out(new char[end_room]);
    text.append(out.get(), encoder.finish({out.get(), end_room}).written);
    return text;
}

// The data lines, from after the begin line to the zero-length line.
void check_characters(const std::string& text, std::size_t header,
                      const std::vector<std::uint8_t>& file) {
    std::size_t at = header;
    for (;;) {
        const std::size_t lf = text.find('\n', at);
        if (lf == std::string::npos) fail("the text ends without the zero-length line");
        const std::span<const char> line(text.data() + at, lf - at);
        if (line.size() + 1 > Encoder::line_text) fail("a data line is too long", line);
        for (const char c : line)
            if (c < 0x21 || c > 0x60) fail("a character outside ! to ` in the text", line);
        at = lf + 1;
        if (line.size() == 2 && line[0] == '`') break;
    }
    if (text.compare(at, std::string::npos, "end\nsize " + std::to_string(file.size()) + "\n") != 0)
        fail("the text does not end with the end and size lines", as_chars(file));
}

void check_decoded(const std::string& text, const std::string& name, unsigned mode,
                   const std::vector<std::uint8_t>& file) {
    const std::string want_name = name.substr(0, name_max);
    const auto sections = decode(text + text);
    if (sections.size() != 2)
        fail("two copies of the text decode to " + std::to_string(sections.size()) + " sections",
             as_chars(file));
    for (const DecodedSection& section : sections) {
        if (section.name != want_name)
            fail("the section decodes with another name",
                 {section.name.data(), section.name.size()});
        if (section.mode != (mode & 0777u))
            fail("the section decodes with the mode " + std::to_string(section.mode) + ", not " +
                     std::to_string(mode & 0777u),
                 as_chars(file));
        if (section.bytes != file) fail("the section decodes to other bytes", as_chars(file));
        if (!section.mismatches.empty())
            fail("line " + std::to_string(section.mismatches.front()) +
                     " of the encoder fails its checksum",
                 as_chars(file));
        if (section.end != SectionEnd::verified)
            fail("the section ends as " + std::to_string(static_cast<int>(section.end)) +
                     ", not verified",
                 as_chars(file));
    }
}

// The section under a plain name, through the command's decode run; the
// owner may read the file back.
void decode_section(const std::string& text, std::size_t header, unsigned mode,
                    const std::vector<std::uint8_t>& file) {
    const std::string section =
        std::string(Encoder::create("file.bin", mode | 0600u)->header()) + text.substr(header);
    MemorySource source({section.data(), section.size()});
    Decoder decoder(source);
    stderr_capture().begin();
    const Status status = decode_input(
        decoder, {}, "fuzz input",
        Destination{Destination::Kind::names_from_begin_lines, scratch_dir().out() + "/"});
    const std::string messages = stderr_capture().end();
    bool stray = false;
    const auto files = scratch_dir().collect(stray);
    if (status != Status::ok || !messages.empty())
        fail("the encoded section does not decode cleanly: status " +
                 std::to_string(static_cast<int>(status)) + ", messages:\n" + messages,
             as_chars(file));
    if (stray || files.size() != 1 || !files.contains("file.bin"))
        fail("the encoded section does not decode to file.bin alone", as_chars(file));
    if (files.at("file.bin") != std::string_view(as_chars(file).data(), file.size()))
        fail("the decode run writes other bytes", as_chars(file));
}

} // namespace
} // namespace tarnwick::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    tarnwick::fuzz::stderr_capture();
    tarnwick::fuzz::scratch_dir();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarnwick::fuzz;
    using tarnwick::Encoder;
    using tarnwick::Format;
    using tarnwick::SectionEnd;
    FuzzedDataProvider provider(data, size);
    Rng rng(provider.ConsumeIntegral<std::uint32_t>());
    const std::vector<std::uint8_t> file = provider.ConsumeRemainingBytes<std::uint8_t>();
    const std::string name = pick_name(file, rng);
    const auto mode = static_cast<unsigned>(rng.next());
    if (tarnwick::check_name(name) != tarnwick::NameCheck::ok) {
        if (Encoder::create(name, mode) || !tarnwick::encode(name, mode, file).empty())
            fail("a name that does not read back makes a section", {name.data(), name.size()});
        return 0;
    }

    const std::string text = block_text(name, mode, file, rng);
    if (text != tarnwick::encode(name, mode, file))
        fail("the Encoder in blocks and encode() write different text for", as_chars(file));
    if (text != reference_section(name, mode, file))
        fail("the Encoder and encode_line write different text for", as_chars(file));
    const std::size_t header = Encoder::create(name, mode)->header().size();
    check_characters(text, header, file);
    check_decoded(text, name, mode, file);
    decode_section(text, header, mode, file);

    for (const Format format : {Format::classic, Format::base64}) {
        const std::string other = block_text(name, mode, file, rng, format);
        if (other != tarnwick::encode(name, mode, file, format))
            fail("the Encoder in blocks and encode() write different classic or base64 text for",
                 as_chars(file));
        const auto sections = tarnwick::decode(other);
        const SectionEnd end =
            format == Format::classic ? SectionEnd::no_size_line : SectionEnd::verified;
        if (sections.size() != 1 || sections[0].name != name ||
            sections[0].mode != (mode & 0777u) || sections[0].bytes != file ||
            sections[0].end != end)
            fail("a classic or base64 section does not decode back", as_chars(file));
    }
    return 0;
}
