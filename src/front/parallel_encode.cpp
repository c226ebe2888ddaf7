#include "parallel_encode.hpp"

#include "files.hpp"
#include "helper_threads.hpp"
#include "signals.hpp"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

namespace tarnwick {
namespace {

using Stop = LinesEncoded::Stop;
constexpr std::size_t line_bytes = 45;

class SliceRun {
  public:
    SliceRun(PositionalInput& input, std::int64_t start, std::int64_t lines, Format format,
             int out_fd, std::int64_t text_start)
        : input_(input), start_(start), lines_(lines), format_(format),
          stride_(Encoder::full_line_chars(format)), out_fd_(out_fd),
          text_start_(text_start), first_stop_{Stop::done, lines, text_of(lines), 0},
          bound_(first_stop_.text_end) {}

    // One thread's work: the next slice not taken, chunk by chunk, until
    // no slice is left or the run has stopped before the chunk.
    void work() {
        const auto in = std::make_unique<std::uint8_t[]>(chunk_lines * line_bytes);
        const auto text = std::make_unique<char[]>(chunk_lines * stride_);
        for (;;) {
            const std::int64_t first = next_slice_.fetch_add(1) * slice_lines;
            if (first >= lines_) return;
            const std::int64_t end = std::min(first + slice_lines, lines_);
            for (std::int64_t line = first; line < end; line += std::int64_t{chunk_lines}) {
                const auto n = static_cast<std::size_t>(
                    std::min<std::int64_t>(std::int64_t{chunk_lines}, end - line));
                if (!encode_chunk(line, n, in.get(), text.get())) return;
            }
        }
    }

    LinesEncoded result() const { return first_stop_; }

  private:
    std::int64_t text_of(std::int64_t line) const {
        return text_start_ + line * static_cast<std::int64_t>(stride_);
    }

    // Reads, encodes and writes the `n` lines from `line` on; false when the
    // run stops here or has stopped before.
    bool encode_chunk(std::int64_t line, std::size_t n, std::uint8_t* in, char* text) {
        const std::int64_t at = text_of(line);
        if (at >= bound_.load(std::memory_order_relaxed)) return false;
        if (break_requested()) return stop_at({Stop::interrupted, line, at, 0});

        std::size_t got = 0;
        const Stop read = read_full_at(input_, start_ + line * std::int64_t{line_bytes},
                                       {in, n * line_bytes}, got);
        const std::size_t whole = got / line_bytes;
        const std::size_t chars =
            Encoder::encode_full_lines(format_, {in, whole * line_bytes}, {text, whole * stride_});
        std::size_t written = 0;
        const int error = write_at_or_error(out_fd_, at, {text, chars}, written);
        if (error != 0)
            return stop_at({Stop::not_written, line + static_cast<std::int64_t>(written / stride_),
                            at + static_cast<std::int64_t>(written), error});
        const std::int64_t read_to = line + static_cast<std::int64_t>(whole);
        return read == Stop::done || stop_at({read, read_to, text_of(read_to), 0});
    }

    // Keeps the stop that comes first in the text; at the same place a read
    // that stops comes before the failed write of what follows, as one
    // thread reads before it writes. Always false: the thread stops too.
    bool stop_at(const LinesEncoded& stop) {
        const std::lock_guard lock(mutex_);
        const bool first =
            stop.text_end < first_stop_.text_end ||
            (stop.text_end == first_stop_.text_end && first_stop_.stop == Stop::not_written);
        if (first) {
            first_stop_ = stop;
            bound_.store(stop.text_end, std::memory_order_relaxed);
        }
        return false;
    }

    PositionalInput& input_;
    const std::int64_t start_;
    const std::int64_t lines_;
    const Format format_;
    const std::size_t stride_;
    const int out_fd_;
    const std::int64_t text_start_;

    std::atomic<std::int64_t> next_slice_{0};
    std::mutex mutex_;
    LinesEncoded first_stop_; // under mutex_
    // first_stop_.text_end, read without the lock: no chunk that starts
    // there or later is needed.
    std::atomic<std::int64_t> bound_;
};

} // namespace

Stop read_full_at(PositionalInput& input, std::int64_t offset, std::span<std::uint8_t> buf,
                  std::size_t& got) {
    while (got < buf.size()) {
        const long n = input.read_at(offset + static_cast<std::int64_t>(got),
                                     reinterpret_cast<char*>(buf.data() + got), buf.size() - got);
        if (n < 0) return Stop::failed;
        if (n == 0) return Stop::short_read;
        got += static_cast<std::size_t>(n);
    }
    return Stop::done;
}

LinesEncoded encode_lines_in_parallel(PositionalInput& input, std::int64_t start,
                                      std::int64_t lines, Format format, unsigned threads,
                                      int out_fd, std::int64_t text_start) {
    SliceRun run(input, start, lines, format, out_fd, text_start);
    std::vector<std::thread> helpers;
    start_helper_threads(helpers, std::max(threads, 1u) - 1, [&] { run.work(); });
    run.work();
    for (auto& helper : helpers)
        helper.join();
    return run.result();
}

} // namespace tarnwick
