/*
 * Condenses decoder events into runs of adjacent, equal-sized lines, finds a line in such runs by
 * its number, and reads the output back through a sliding buffer. A mismatch event refers to the
 * line added last, so events must be taken in the order they occurred. The buffer holds the bytes
 * from from_ to from_ + size_: at() and hold_below() extend it forward, forget() cuts its front.
 */
#include "received_lines.hpp"

#include "repair_format.hpp"

#include <algorithm>

namespace tarnwick {

void ReceivedLines::take(const Event& event) {
    if (event.kind == Event::Kind::data && event.bytes > 0) {
        const auto offset = static_cast<std::uint64_t>(event.offset);
        if (event.bytes % repair_line_bytes == 0)
            add(offset, event.bytes / repair_line_bytes, repair_line_bytes);
        else
            add(offset, 1, static_cast<std::uint32_t>(event.bytes));
    } else if (event.kind == Event::Kind::mismatch && !runs_.empty()) {
        // The mismatch is the last line's: it becomes a run of its own.
        ReceivedRun& last = runs_.back();
        // A run of one line is flagged in place, since splitting it would leave an empty run
        // behind.
        if (last.lines == 1) {
            last.checksum_ok = false;
            return;
        }
        // Shortening the run first makes its new end the bad line's offset: 3 lines of 100 bytes
        // from 0 become 2, and the bad one starts at 200. lines_ already counts it.
        --last.lines;
        runs_.push_back({.offset = last.offset + last.lines * last.line_bytes,
                         .lines = 1,
                         .line_bytes = last.line_bytes,
                         .checksum_ok = false});
    }
}

void ReceivedLines::add(std::uint64_t offset, std::uint64_t lines, std::uint32_t line_bytes) {
    lines_ += lines;
    if (!runs_.empty()) {
        ReceivedRun& last = runs_.back();
        // A failed run is never extended, so it stays one line long and good lines after it open a
        // new run.
        if (last.checksum_ok && last.line_bytes == line_bytes &&
            last.offset + last.lines * line_bytes == offset) {
            last.lines += lines;
            return;
        }
    }
    runs_.push_back({.offset = offset, .lines = lines, .line_bytes = line_bytes});
}

void ReceivedLines::clear() {
    runs_.clear();
    lines_ = 0;
}

namespace detail {

ReceivedTable::ReceivedTable(std::span<const ReceivedRun> runs) : runs_(runs) {
    firsts_.reserve(runs.size());
    for (const ReceivedRun& run : runs) {
        // Runs of 3, 1 and 5 lines get the first numbers 0, 3 and 4.
        firsts_.push_back(lines_);
        lines_ += run.lines;
        end_ = std::max(end_, run.offset + run.lines * run.line_bytes);
    }
}

ReceivedTable::Line ReceivedTable::at(std::uint64_t j) const {
    // Lines are mostly asked for in order: the run of the last one, or the
    // next run, before a search.
    const auto holds = [&](std::size_t i) {
        return i < firsts_.size() && firsts_[i] <= j &&
               (i + 1 == firsts_.size() || j < firsts_[i + 1]);
    };
    // The last run's test has no upper bound, so j must be below size().
    if (!holds(last_run_) && !holds(++last_run_))
        last_run_ = static_cast<std::size_t>(std::upper_bound(firsts_.begin(), firsts_.end(), j) -
                                             1 - firsts_.begin());
    const std::size_t i = last_run_;
    const ReceivedRun& run = runs_[i];
    return {run.offset + (j - firsts_[i]) * run.line_bytes, run.line_bytes, run.checksum_ok,
            run.lines - (j - firsts_[i])};
}

std::span<const std::uint8_t> WrittenBytes::at(std::uint64_t offset, std::size_t n) {
    const std::uint64_t to = std::min(end_, offset + n);
    if (failed_ || offset >= to) return {};
    if (offset < from_) {
        // Nothing was written below from_ since it was read: read it again.
        begin_ = size_ = 0;
        from_ = offset;
    }
    if (to > from_ + size_ && !read_to(to)) return {};
    // The span points into buffer_, which a later read may shift or reallocate.
    return held_bytes().subspan(held(offset - from_), held(to - offset));
}

bool WrittenBytes::hold_below(std::uint64_t offset) {
    return offset <= from_ + size_ || read_to(std::min(offset, end_));
}

void WrittenBytes::forget(std::uint64_t offset) {
    if (offset <= from_) return;
    const std::size_t drop = held(std::min<std::uint64_t>(offset - from_, size_));
    begin_ += drop;
    size_ -= drop;
    from_ += drop;
    // Past the held bytes the window jumps: with 50 held from 100, forget(180) leaves none, from
    // 180.
    if (size_ == 0) {
        begin_ = 0;
        from_ = std::max(from_, offset);
    }
}

bool WrittenBytes::read_to(std::uint64_t offset) {
    const std::uint64_t have = from_ + size_;
    const std::uint64_t to = std::min(end_, std::max(offset, have + read_ahead_));
    if (to <= have) return true;
    const std::size_t size = held(to - from_);
    // Held bytes move to the front before the buffer grows, at least doubling, and only if they
    // still don't fit.
    if (begin_ + size > buffer_.size()) {
        std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(begin_),
                  buffer_.begin() + static_cast<std::ptrdiff_t>(begin_ + size_), buffer_.begin());
        begin_ = 0;
        if (size > buffer_.size()) buffer_.resize(std::max(size, 2 * buffer_.size()));
    }
    // Only the bytes behind those held are read; size_ grows after success, so a failed read adds
    // nothing to the window.
    if (!file_.read(have, std::span(buffer_).subspan(begin_ + size_, size - size_))) {
        failed_ = true;
        return false;
    }
    size_ = size;
    return true;
}

} // namespace detail
} // namespace tarnwick
