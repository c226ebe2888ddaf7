#include "parallel_encode.hpp"

#include "signals.hpp"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

namespace tarnwick {
namespace {

using Stop = LinesEncoded::Stop;

class SliceRun {
  public:
    SliceRun(PositionalInput& input, std::int64_t start, std::int64_t bytes, Format format,
             Writer& out)
        : input_(input), start_(start), bytes_(bytes), format_(format), out_(out),
          slices_(static_cast<std::size_t>((bytes + std::int64_t{slice_bytes} - 1) /
                                           std::int64_t{slice_bytes})) {}

    // One thread's work: the next slice not taken, until none is left or
    // the run has stopped.
    void work() {
        const std::size_t text_room = slice_bytes / 45 * Encoder::full_line_chars(format_);
        const auto in = std::make_unique<std::uint8_t[]>(slice_bytes);
        const auto text = std::make_unique<char[]>(text_room);
        for (;;) {
            const std::size_t slice = next_slice();
            if (slice >= slices_) return;
            const std::int64_t at = static_cast<std::int64_t>(slice * slice_bytes);
            const auto length = static_cast<std::size_t>(
                std::min<std::int64_t>(std::int64_t{slice_bytes}, bytes_ - at));
            std::size_t got = 0;
            const Stop stop = read_slice(at, {in.get(), length}, got);
            const std::size_t whole = got / 45 * 45;
            const std::size_t chars =
                Encoder::encode_full_lines(format_, {in.get(), whole}, {text.get(), text_room});
            if (!wait_for_turn(slice)) return;
            const bool written = out_.write_through({text.get(), chars});
            if (whole > 0) {
                std::copy_n(in.get() + whole - 45, 45, result_.last_line.begin());
                result_.bytes = at + static_cast<std::int64_t>(whole);
            }
            if (stop != Stop::done || !written) {
                result_.stop = written ? stop : Stop::not_written;
                result_.rest.assign(in.get() + whole, in.get() + got);
                return end_run();
            }
            pass_turn();
        }
    }

    LinesEncoded result() { return std::move(result_); }

  private:
    std::size_t next_slice() {
        const std::lock_guard lock(mutex_);
        return taken_++;
    }

    // Reads the slice at `at` into `buf` until it is full or the input
    // stops; a break is seen before the slice is read.
    Stop read_slice(std::int64_t at, std::span<std::uint8_t> buf, std::size_t& got) {
        if (break_requested()) return Stop::interrupted;
        while (got < buf.size()) {
            const long n =
                input_.read_at(start_ + at + static_cast<std::int64_t>(got),
                               reinterpret_cast<char*>(buf.data() + got), buf.size() - got);
            if (n < 0) return Stop::failed;
            if (n == 0) return Stop::short_read;
            got += static_cast<std::size_t>(n);
        }
        return Stop::done;
    }

    // Waits until every slice before this one is written; false when the
    // run has stopped before it.
    bool wait_for_turn(std::size_t slice) {
        std::unique_lock lock(mutex_);
        turn_changed_.wait(lock, [&] { return turn_ == slice || ended_; });
        return !ended_;
    }

    void pass_turn() {
        {
            const std::lock_guard lock(mutex_);
            ++turn_;
        }
        turn_changed_.notify_all();
    }

    void end_run() {
        {
            const std::lock_guard lock(mutex_);
            ended_ = true;
        }
        turn_changed_.notify_all();
    }

    PositionalInput& input_;
    const std::int64_t start_;
    const std::int64_t bytes_;
    const Format format_;
    Writer& out_;
    const std::size_t slices_;

    std::mutex mutex_;
    std::condition_variable turn_changed_;
    std::size_t taken_ = 0;
    std::size_t turn_ = 0;
    bool ended_ = false;
    // Written by the thread whose turn it is only.
    LinesEncoded result_;
};

} // namespace

LinesEncoded encode_lines_in_parallel(PositionalInput& input, std::int64_t start,
                                      std::int64_t bytes, Format format, unsigned threads,
                                      Writer& out) {
    SliceRun run(input, start, bytes, format, out);
    std::vector<std::thread> helpers;
    try {
        for (unsigned i = 1; i < threads; ++i)
            helpers.emplace_back([&] { run.work(); });
    } catch (const std::system_error&) {
        // Fewer threads than asked for share the slices just as well.
    }
    run.work();
    for (auto& helper : helpers)
        helper.join();
    return run.result();
}

} // namespace tarnwick
