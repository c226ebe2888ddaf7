// The encoder with a round trip through the decoder.
//
// The input is the file to encode; its last four bytes seed the splitting of
// the file into blocks, fed to BlockEncoder as an encode run feeds it. The
// text must not depend on the splits: it must equal the file encoded line by
// line with encode_line. Every data line must decode, with decode_data_line
// and with the best kernel, to the file's bytes with a matching checksum,
// and the whole section, header and trailer included, must decode through
// the section scanner to the same file with status ok and no message.
#include "codec/decode.hpp"
#include "codec/encode.hpp"
#include "codec/format.hpp"
#include "codec/kernels.hpp"
#include "front/decode_run.hpp"
#include "fuzz_support.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fuzzer/FuzzedDataProvider.h>
#include <string>
#include <vector>

namespace tarnwick::fuzz {
namespace {

std::span<const char> as_chars(const std::vector<std::uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The data lines of the file as encode_line writes them one at a time.
std::string reference_text(const std::vector<std::uint8_t>& file) {
    std::string text;
    std::uint8_t line[48] = {};
    char out[64];
    std::size_t at = 0;
    for (; at < file.size(); at += bytes_per_line) {
        const std::size_t n = std::min(bytes_per_line, file.size() - at);
        std::memcpy(line, file.data() + at, n);
        text.append(out, encode_line(line, n, out));
    }
    text.append(out, encode_line(line, 0, out));
    return text;
}

// The data lines through BlockEncoder, in blocks of random sizes.
std::string block_text(const std::vector<std::uint8_t>& file, Rng& rng) {
    BlockEncoder encoder;
    std::string text;
    std::vector<std::uint8_t> pending;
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
        pending.insert(pending.end(), file.begin() + static_cast<std::ptrdiff_t>(at),
                       file.begin() + static_cast<std::ptrdiff_t>(at + block));
        at += block;

        const std::size_t lines = pending.size() / bytes_per_line;
        std::vector<char> out(lines * full_line_stride);
        const std::size_t used = encoder.encode_full(pending, out.data());
        if (used != lines * bytes_per_line)
            fail("encode_full consumed " + std::to_string(used) + " of " +
                     std::to_string(pending.size()) + " bytes",
                 as_chars(file));
        text.append(out.data(), out.size());
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(used));
    }
    char out[BlockEncoder::finish_max];
    text.append(out, encoder.finish(pending, out));
    return text;
}

// Decodes every data line back, both ways, and compares with the file.
void decode_lines_back(const std::string& text, const std::vector<std::uint8_t>& file) {
    const Kernel& kernel = best_kernel();
    std::vector<std::uint8_t> bytes;
    std::size_t at = 0;
    std::size_t full_lines = 0;
    for (;;) {
        const std::size_t lf = text.find('\n', at);
        if (lf == std::string::npos) fail("the text ends without the zero-length line");
        const std::span<const char> line(text.data() + at, lf + 1 - at);
        at = lf + 1;
        for (const char c : line.first(line.size() - 1))
            if (c < 0x21 || c > 0x60) fail("a character outside ! to ` in the text", line);

        std::uint8_t out[data_line_bytes_max];
        const DataLine decoded = decode_data_line(line, out);
        if (decoded.count == 0) {
            if (std::string_view(line.data(), line.size()) != "``\n")
                fail("the data ends with a line other than ``", line);
            break;
        }
        if (!decoded.has_checksum || decoded.sum != decoded.check)
            fail("a line of the encoder fails its checksum", line);
        bytes.insert(bytes.end(), out, out + decoded.count);

        if (decoded.count == bytes_per_line) {
            ++full_lines;
            std::uint8_t fast[bytes_per_line];
            if (line.size() != full_line_stride ||
                kernel.decode_lines(line.data(), line.size(), 1, fast) != 1)
                fail(std::string("kernel ") + kernel.name + " refuses a full line", line);
            if (!std::equal(fast, fast + bytes_per_line, out))
                fail(std::string("kernel ") + kernel.name + " decodes a line differently", line);
        } else if (at != text.size() - 3) {
            fail("a short line before the last data line", line);
        }
    }
    if (at != text.size()) fail("text after the zero-length line");
    if (bytes != file) fail("the data lines do not decode to the file", as_chars(file));

    // All the full lines at once, as the section scanner hands them over.
    std::vector<std::uint8_t> fast(full_lines * bytes_per_line);
    const std::size_t lines =
        kernel.decode_lines(text.data(), text.size(), full_lines + 1, fast.data());
    if (lines != full_lines)
        fail(std::string("kernel ") + kernel.name + " decodes " + std::to_string(lines) + " of " +
                 std::to_string(full_lines) + " full lines",
             as_chars(file));
    if (!std::equal(fast.begin(), fast.end(), file.begin()))
        fail(std::string("kernel ") + kernel.name + " decodes the full lines differently",
             as_chars(file));
}

// The section as an encode run writes it, through the section scanner.
void decode_section(const std::string& text, const std::vector<std::uint8_t>& file) {
    const std::string section =
        section_header("file.bin") + text + section_trailer(static_cast<std::int64_t>(file.size()));
    MemorySource source({section.data(), section.size()});
    LineReader reader(source);
    stderr_capture().begin();
    const Status status = decode_input(reader, -1, "fuzz input", scratch_dir().out() + "/");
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
        fail("the section decodes to other bytes", as_chars(file));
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
    FuzzedDataProvider provider(data, size);
    Rng rng(provider.ConsumeIntegral<std::uint32_t>());
    const std::vector<std::uint8_t> file = provider.ConsumeRemainingBytes<std::uint8_t>();

    const std::string text = block_text(file, rng);
    const std::string reference = reference_text(file);
    if (text != reference)
        fail("BlockEncoder and encode_line write different text for", as_chars(file));
    decode_lines_back(text, file);
    decode_section(text, file);
    return 0;
}
