/*
 * Tracks message fragments by where they lie in the spill and reads a complete set back as one
 * input. begin_fragment() marks the spill's end, Writer moves that end on as bytes arrive, and
 * add() records the stretch between, so they must run in that order, one fragment at a time. A
 * completed set leaves its ranges in joined_ for SpillInput.
 */
#include "partial_store.hpp"

#include <algorithm>

namespace tarnwick::mail {

ByteSink* PartialStore::begin_fragment() {
    if (!asked_) {
        asked_ = true;
        spill_ = sink_.spill();
    }
    if (spill_ == nullptr || failed_) return nullptr;
    fragment_start_ = spill_size_;
    return &writer_;
}

void PartialStore::Writer::write(std::span<const std::uint8_t> bytes) {
    if (store_.failed_) return;
    if (store_.spill_->append(bytes))
        store_.spill_size_ += bytes.size();
    else
        store_.failed_ = true;
}

PartialStore::Added PartialStore::add(const std::string& id, long number, long total,
                                      std::uint64_t offset) {
    Pending& entry = pending_[id];
    if (entry.fragments.empty()) entry.offset = offset;
    const bool total_fits = total == -1 || entry.total == -1 || total == entry.total;
    const long known_total = entry.total != -1 ? entry.total : total;
    // Stored numbers count too: with 1 and 5 in and no total known, fragment 2 of 3 is rejected,
    // since 5 > 3.
    const long highest =
        std::max(number, entry.fragments.empty() ? 0 : entry.fragments.rbegin()->first);
    if (!total_fits || (known_total != -1 && highest > known_total) ||
        pending_count_ >= max_pending_) {
        // The lookup above created this entry; left empty, it would be reported as incomplete.
        if (entry.fragments.empty()) pending_.erase(id);
        return Added::rejected;
    }
    entry.total = known_total;
    // A fragment that came before (the same mail saved twice) is kept.
    if (entry.fragments.emplace(number, SpillRange{fragment_start_, spill_size_ - fragment_start_})
            .second)
        ++pending_count_;
    // Keys are distinct and, for numbers from 1 up, none exceeds the total, so equal counts mean
    // no gaps.
    if (entry.total == -1 || entry.fragments.size() != static_cast<std::size_t>(entry.total))
        return Added::pending;
    joined_.clear();
    for (const auto& [n, range] : entry.fragments)
        joined_.push_back(range);
    // The entry is a reference into pending_, so everything needed from it is taken before the
    // erase.
    pending_count_ -= entry.fragments.size();
    pending_.erase(id);
    return Added::complete;
}

void PartialStore::report_incomplete() {
    for (const auto& [id, entry] : pending_)
        sink_.problem({Problem::partial_incomplete, entry.offset, id});
}

long SpillInput::read(std::span<std::uint8_t> buffer) {
    // Empty fragments are skipped here, since returning 0 would signal the end of input.
    while (current_ < ranges_.size() && done_ == ranges_[current_].length) {
        ++current_;
        done_ = 0;
    }
    if (current_ == ranges_.size()) return 0;
    const SpillRange& range = ranges_[current_];
    const std::uint64_t left = range.length - done_;
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
    const long got = spill_.read_at(range.offset + done_, buffer.first(want));
    // A stored fragment that cannot be read back whole is a failed input.
    if (got <= 0) return Source::failed;
    done_ += static_cast<std::uint64_t>(got);
    return got;
}

} // namespace tarnwick::mail
