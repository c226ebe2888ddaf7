// Every available line kernel against the reference kernel, and the
// reference kernel against the line coders, on the same input.
//
// The input's last bytes choose what to do; the rest is the text or the
// bytes.
//  - both line decoders (lines with checksums and classic lines) on the
//    text as it is, and on the text encoded from the bytes in either kind
//    of line and then damaged at chosen places (so that most lines are
//    nearly standard): every kernel must decode the same number of lines to
//    the same bytes as the reference kernel, and that number must be the
//    count of leading standard lines as decode_data_line sees them, up to
//    the limit.
//  - the three line encoders on the bytes: every kernel must write what
//    the reference kernel writes; the reference's uuencoded lines must be
//    encode_line's text line by line, its classic lines that text without
//    the checksum column, and its base64 lines must decode to the bytes.
//  - the CRC-32 kernels on the bytes, whole and as two parts split at the
//    line limit: every kernel, the reference's included, must give
//    crc32_bytewise's CRC of the whole, going on from the first part and
//    joined from the parts' CRCs by crc32_combine.
// Buffers are exactly as long as the contracts say, so that a read or write
// past them is caught; the input starts at a chosen misalignment.
#include "codec/data_line_decode.hpp"
#include "codec/data_line_encode.hpp"
#include "codec/format.hpp"
#include "codec/kernels/kernels.hpp"
#include "codec/repair/crc32.hpp"
#include "fuzz_support.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fuzzer/FuzzedDataProvider.h>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::fuzz {
namespace {

using namespace tarnwick::detail;

// A copy of `bytes` that ends where its allocation ends, starting `skew`
// bytes into it.
class Exact {
  public:
    Exact(std::span<const char> bytes, std::size_t skew)
        : storage_(new char[skew + bytes.size()]), data_(storage_.get() + skew),
          size_(bytes.size()) {
        std::copy(bytes.begin(), bytes.end(), data_);
    }
    const char* data() const { return data_; }
    std::size_t size() const { return size_; }

  private:
    std::unique_ptr<char[]> storage_;
    char* data_;
    std::size_t size_;
};

// The two kinds of full line that the line decoders read.
struct LineKind {
    const char* name;
    std::size_t (*Kernels::*decode)(const char*, std::size_t, std::size_t, std::uint8_t*);
    std::size_t stride;
    bool checksum;
};

constexpr LineKind uu_lines{"uuencoded", &Kernels::uu_decode_lines, full_line_stride, true};
constexpr LineKind classic_lines{"classic", &Kernels::classic_decode_lines, classic_line_stride,
                                 false};

// A standard full line of `kind` as format.hpp defines it, judged with the
// data-line decoder: the length character, 60 standard group characters,
// the checksum character of the line sum if the kind has one, a line feed.
bool is_standard(const LineKind& kind, const char* line, std::uint8_t* out) {
    if (line[0] != standard_length_char || line[kind.stride - 1] != '\n') return false;
    for (std::size_t i = 1; i <= 60; ++i)
        if (!is_standard_group_char(line[i])) return false;
    const DataLine decoded = decode_data_line({line, kind.stride}, out);
    return decoded.count == bytes_per_line && decoded.has_checksum == kind.checksum &&
           (!kind.checksum || line[61] == enc_char(decoded.sum));
}

struct Decoded {
    std::size_t lines = 0;
    std::vector<std::uint8_t> bytes; // the bytes of the decoded lines only
};

// Decodes into an output of exactly max_lines * 45 bytes.
Decoded decode_with(const Kernels& kernel, const LineKind& kind, const Exact& in,
                    std::size_t max_lines) {
    const std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[max_lines * bytes_per_line]);
    Decoded result;
    result.lines = (kernel.*kind.decode)(in.data(), in.size(), max_lines, out.get());
    result.bytes.assign(out.get(), out.get() + std::min(result.lines, max_lines) * bytes_per_line);
    return result;
}

std::string lines_mismatch(const Kernels& kernel, const LineKind& kind, std::size_t lines,
                           const char* other, std::size_t other_lines, std::size_t max_lines) {
    return std::string("kernel ") + kernel.name + " decodes " + std::to_string(lines) + " " +
           kind.name + " lines where " + other + " decodes " + std::to_string(other_lines) +
           " (limit " + std::to_string(max_lines) + ")";
}

void check_decode(const LineKind& kind, std::span<const char> text, std::size_t max_lines,
                  std::size_t skew) {
    // The leading standard lines as the data-line decoder sees them.
    Decoded expected;
    {
        std::uint8_t out[data_line_bytes_max];
        for (std::size_t at = 0; expected.lines < max_lines && at + kind.stride <= text.size();
             at += kind.stride) {
            if (!is_standard(kind, text.data() + at, out)) break;
            expected.bytes.insert(expected.bytes.end(), out, out + bytes_per_line);
            ++expected.lines;
        }
    }

    const Exact in(text, skew);
    const Kernels& reference = reference_kernels();
    const Decoded want = decode_with(reference, kind, in, max_lines);
    if (want.lines != expected.lines)
        fail(lines_mismatch(reference, kind, want.lines, "the data-line decoder", expected.lines,
                            max_lines),
             text);
    if (want.bytes != expected.bytes)
        fail(std::string("the reference kernel decodes other bytes of ") + kind.name +
                 " lines than the data-line decoder",
             text);

    for (const Kernels* kernel : available_kernels()) {
        const Decoded got = decode_with(*kernel, kind, in, max_lines);
        if (got.lines != want.lines)
            fail(lines_mismatch(*kernel, kind, got.lines, "the reference kernel", want.lines,
                                max_lines),
                 text);
        if (got.bytes != want.bytes)
            fail(std::string("kernel ") + kernel->name + " decodes other bytes of " + kind.name +
                     " lines",
                 text);
    }
}

void check_decode(std::span<const char> text, std::size_t max_lines, std::size_t skew) {
    check_decode(uu_lines, text, max_lines, skew);
    check_decode(classic_lines, text, max_lines, skew);
}

// The kinds of line the encoding kernels write.
struct Form {
    const char* name;
    void (*Kernels::*encode)(const std::uint8_t*, std::size_t, char*);
    std::size_t stride;
};

constexpr Form uu_form{"uuencoded", &Kernels::uu_encode_lines, full_line_stride};
constexpr Form classic_form{"classic", &Kernels::classic_encode_lines, classic_line_stride};
constexpr Form base64_form{"base64", &Kernels::base64_encode_lines, base64_line_stride};

// Encodes into an output of exactly lines * stride characters.
std::string encode_with(const Kernels& kernel, const Form& form, const Exact& in,
                        std::size_t lines) {
    const std::unique_ptr<char[]> out(new char[lines * form.stride]);
    (kernel.*form.encode)(reinterpret_cast<const std::uint8_t*>(in.data()), lines, out.get());
    return {out.get(), lines * form.stride};
}

// The reference's base64 lines decode to the bytes again.
bool base64_reads_back(std::string_view text, std::span<const std::uint8_t> bytes) {
    std::uint8_t out[bytes_per_line];
    for (std::size_t i = 0; i < bytes.size() / bytes_per_line; ++i) {
        const char* line = text.data() + i * base64_line_stride;
        if (reference_kernels().base64_decode_groups(line, 60, out) != 15 || line[60] != '\n' ||
            !std::equal(out, out + bytes_per_line, bytes.data() + i * bytes_per_line))
            return false;
    }
    return true;
}

void check_encode(std::span<const std::uint8_t> bytes, std::size_t skew) {
    const std::size_t lines = bytes.size() / bytes_per_line;
    // encode_line's text, and without the checksum column the classic text.
    std::string expected_uu, expected_classic;
    char line[64];
    for (std::size_t i = 0; i < lines; ++i) {
        const std::size_t n = encode_line(bytes.data() + i * bytes_per_line, bytes_per_line, line);
        expected_uu.append(line, n);
        expected_classic.append(line, 61).push_back('\n');
    }

    const Exact in({reinterpret_cast<const char*>(bytes.data()), lines * bytes_per_line}, skew);
    const std::span<const char> input(in.data(), in.size());
    if (encode_with(reference_kernels(), uu_form, in, lines) != expected_uu)
        fail("the reference kernel encodes differently from encode_line", input);
    if (encode_with(reference_kernels(), classic_form, in, lines) != expected_classic)
        fail("the reference kernel's classic lines are not encode_line's without checksums", input);
    if (!base64_reads_back(encode_with(reference_kernels(), base64_form, in, lines), bytes))
        fail("the reference kernel's base64 lines do not decode to the bytes", input);
    for (const Form& form : {uu_form, classic_form, base64_form}) {
        const std::string want = encode_with(reference_kernels(), form, in, lines);
        for (const Kernels* kernel : available_kernels())
            if (encode_with(*kernel, form, in, lines) != want)
                fail(std::string("kernel ") + kernel->name + " encodes " + form.name +
                         " lines differently",
                     input);
    }
}

void check_crc(std::span<const std::uint8_t> bytes, std::size_t split, std::size_t skew) {
    const std::uint32_t want = crc32_bytewise(bytes);
    const Exact in({reinterpret_cast<const char*>(bytes.data()), bytes.size()}, skew);
    const auto* at = reinterpret_cast<const std::uint8_t*>(in.data());
    const std::span<const char> input(in.data(), in.size());
    split = std::min(split, bytes.size());
    std::vector<const Kernels*> kernels(available_kernels().begin(), available_kernels().end());
    kernels.push_back(&reference_kernels());
    for (const Kernels* kernel : kernels) {
        if (kernel->crc32(at, bytes.size(), 0) != want)
            fail(std::string("kernel ") + kernel->name + " gives another CRC-32", input);
        const std::uint32_t first = kernel->crc32(at, split, 0);
        const std::uint32_t second = kernel->crc32(at + split, bytes.size() - split, 0);
        if (kernel->crc32(at + split, bytes.size() - split, first) != want)
            fail(std::string("kernel ") + kernel->name + "'s CRC-32 does not go on from " +
                     std::to_string(split) + " bytes",
                 input);
        if (crc32_combine(first, second, bytes.size() - split) != want)
            fail(std::string("kernel ") + kernel->name + "'s CRC-32 of two parts at " +
                     std::to_string(split) + " do not join to the whole",
                 input);
    }
}

} // namespace
} // namespace tarnwick::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    tarnwick::fuzz::stderr_capture();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarnwick;
    using namespace tarnwick::fuzz;
    FuzzedDataProvider provider(data, size);
    const bool damaged_encoding = provider.ConsumeBool();
    const std::size_t max_lines = provider.ConsumeIntegralInRange<std::size_t>(0, 300);
    const std::size_t skew = provider.ConsumeIntegralInRange<std::size_t>(0, 63);

    if (!damaged_encoding) {
        const std::vector<std::uint8_t> rest = provider.ConsumeRemainingBytes<std::uint8_t>();
        const std::span<const char> text(reinterpret_cast<const char*>(rest.data()), rest.size());
        check_decode(text, max_lines, skew);
        check_encode(rest, skew);
        check_crc(rest, max_lines, skew);
        return 0;
    }

    // The kind of line to encode, bytes to encode, then damage as (place,
    // character) pairs.
    const bool classic = provider.ConsumeBool();
    const std::size_t payload_size = provider.ConsumeIntegralInRange<std::size_t>(0, size);
    const std::vector<std::uint8_t> payload = provider.ConsumeBytes<std::uint8_t>(payload_size);
    check_encode(payload, skew);
    check_crc(payload, max_lines, skew);
    const std::size_t lines = payload.size() / bytes_per_line;
    std::string text(lines * (classic ? classic_line_stride : full_line_stride), '\0');
    (reference_kernels().*(classic ? classic_form : uu_form).encode)(payload.data(), lines,
                                                                     text.data());
    // The short last line and the zero-length line, as at the end of a
    // section (with a checksum character either way: the damage may make
    // any line anything).
    std::uint8_t last[48] = {};
    std::copy(payload.begin() + static_cast<std::ptrdiff_t>(lines * bytes_per_line), payload.end(),
              last);
    char tail[2 * 64];
    std::size_t tail_size = 0;
    if (payload.size() % bytes_per_line != 0)
        tail_size = encode_line(last, payload.size() % bytes_per_line, tail);
    tail_size += encode_line(last, 0, tail + tail_size);
    text.append(tail, tail_size);
    while (provider.remaining_bytes() >= 3 && !text.empty()) {
        const std::size_t place = provider.ConsumeIntegralInRange<std::size_t>(0, text.size() - 1);
        const char c = provider.ConsumeIntegral<char>();
        if (c == 0x7F) {
            text.erase(place, 1); // a lost character shifts every later line
        } else {
            text[place] = c;
        }
    }
    check_decode({text.data(), text.size()}, max_lines, skew);
    return 0;
}
