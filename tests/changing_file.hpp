// A file whose content the test holds, read at offsets from several
// threads, as the encoders that read a regular file in pieces do: reads
// see it up to `end`, the size the file has by then, and from `fails_at`
// to `fails_to` (a bad stretch, when set) they fail. After
// `reads_before_shrink` reads, it ends at `shrunk_end`.
#pragma once

#include "parallel_encode.hpp"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace test {

class ChangingFile final : public tarnwick::PositionalInput {
  public:
    ChangingFile(std::string content, std::size_t end) : content_(std::move(content)), end_(end) {}
    std::size_t fails_at = SIZE_MAX;
    std::size_t fails_to = SIZE_MAX;
    std::size_t reads_before_shrink = SIZE_MAX;
    std::size_t shrunk_end = 0;

    long read_at(std::int64_t offset, char* buf, std::size_t n) override {
        const auto at = static_cast<std::size_t>(offset);
        if (at >= fails_at && at < fails_to) return -1;
        const std::size_t end = reads_++ < reads_before_shrink ? end_ : shrunk_end;
        const std::size_t stop = std::min(end, at < fails_at ? fails_at : end);
        if (at >= stop) return 0;
        const std::size_t got = std::min(n, stop - at);
        std::copy_n(content_.data() + at, got, buf);
        return static_cast<long>(got);
    }

  private:
    std::string content_;
    std::size_t end_;
    std::atomic<std::size_t> reads_{0};
};

} // namespace test
