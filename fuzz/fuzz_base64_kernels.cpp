// Every available base64 kernel against the portable kernel and a plain
// loop of the alphabet, on the same text.
//
// The input's last bytes choose what to do; the rest is the text or bytes.
// decode_groups runs on the text as it is, or on the encoding of the bytes
// damaged at chosen places, so that most groups are data and the kernels'
// vectors meet the damage anywhere: every kernel must decode the same
// number of groups to the same bytes as the plain loop. The input buffer is
// exactly as long as the text and the output exactly 3 * (len / 4) bytes,
// so that a read or write past them is caught; the text starts at a chosen
// misalignment.
#include "../tests/base64_text.hpp"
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

// The kernel contract one character at a time: the groups before the first
// one holding a character outside the alphabet, and their bytes.
std::vector<std::uint8_t> plain_decode(std::string_view text) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t at = 0; at + 4 <= text.size(); at += 4) {
        unsigned bits = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const std::size_t value = base64_chars.find(text[at + k]);
            if (value == std::string_view::npos) return bytes;
            bits = bits << 6u | static_cast<unsigned>(value);
        }
        for (std::size_t k = 0; k < 3; ++k)
            bytes.push_back(static_cast<std::uint8_t>(bits >> (16 - 8 * k)));
    }
    return bytes;
}

void check(std::string_view text, std::size_t skew) {
    const std::vector<std::uint8_t> expected = plain_decode(text);
    const std::unique_ptr<char[]> storage(new char[skew + text.size()]);
    char* in = storage.get() + skew;
    std::copy(text.begin(), text.end(), in);
    for (const Kernels* kernel : available_kernels()) {
        const std::size_t room = 3 * (text.size() / 4);
        const std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[room]);
        const std::size_t groups = kernel->base64_decode_groups(in, text.size(), out.get());
        if (3 * groups != expected.size())
            fail(std::string("kernel ") + kernel->name + " decodes " + std::to_string(groups) +
                     " groups where the plain loop decodes " + std::to_string(expected.size() / 3),
                 {text.data(), text.size()});
        if (!std::equal(expected.begin(), expected.end(), out.get()))
            fail(std::string("kernel ") + kernel->name + " decodes other bytes",
                 {text.data(), text.size()});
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
    const std::size_t skew = provider.ConsumeIntegralInRange<std::size_t>(0, 63);
    if (!encoded) {
        check(provider.ConsumeRemainingBytesAsString(), skew);
        return 0;
    }
    // Bytes to encode, then damage as (place, character) pairs.
    const std::size_t payload_size = provider.ConsumeIntegralInRange<std::size_t>(0, size);
    std::string text = test::base64_of(provider.ConsumeBytes<std::uint8_t>(payload_size));
    while (provider.remaining_bytes() >= 3 && !text.empty()) {
        const std::size_t place = provider.ConsumeIntegralInRange<std::size_t>(0, text.size() - 1);
        text[place] = provider.ConsumeIntegral<char>();
    }
    check(text, skew);
    return 0;
}
