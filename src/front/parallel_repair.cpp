/*
 * Splits repair work between threads through shared counters. A PiecesRun makes pieces in whatever
 * order the threads take them; start_helpers() may add threads before finish(), which works on the
 * calling thread too and joins the rest. RepairTextRun then turns the finished repair lines into
 * text. Its helpers fill a ring of slots, and the calling thread empties the slots in chunk order,
 * so the output stays sequential however the helpers are scheduled.
 */
#include "parallel_repair.hpp"

#include "helper_threads.hpp"
#include "signals.hpp"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace tarnwick {

PiecesRun::PiecesRun(RepairPieces pieces, PositionalInput& input, std::int64_t start,
                     RepairPlaces& places)
    : pieces_(std::move(pieces)), input_(input, start), places_(places) {}

PiecesRun::~PiecesRun() {
    // Helpers use this object's members, so they must end before it goes. Setting the flag keeps
    // them from taking further pieces, but a piece already begun is finished first.
    failed_ = true;
    join_helpers();
}

void PiecesRun::start_helpers(unsigned helpers) {
    start_helper_threads(helpers_, helpers, [this] { work(); });
}

bool PiecesRun::finish() {
    work();
    join_helpers();
    // Read only after the join, when no helper can still report a failure.
    return !failed_;
}

void PiecesRun::work() {
    while (!failed_.load(std::memory_order_relaxed)) {
        const std::uint64_t piece = next_.fetch_add(1);
        // The end is checked before the break, so a break that comes once all pieces are taken
        // does not by itself fail the run.
        if (piece >= pieces_.count()) return;
        if (break_requested() || !pieces_.make(piece, input_, places_)) failed_ = true;
    }
}

void PiecesRun::join_helpers() {
    for (std::thread& helper : helpers_)
        helper.join();
    helpers_.clear();
}

namespace {

constexpr std::uint64_t lines_per_chunk = 2048;

class RepairTextRun {
  public:
    RepairTextRun(const Encoder& encoder, unsigned helpers)
        : encoder_(encoder),
          chunks_((encoder.repair_lines() + lines_per_chunk - 1) / lines_per_chunk),
          slot_count_(std::max<std::size_t>(1, 2 * std::size_t{helpers})),
          slots_(std::make_unique<Slot[]>(slot_count_)) {
        for (std::size_t i = 0; i < slot_count_; ++i)
            slots_[i].chunk = i;
        // With no helper at all, write() makes the chunks itself.
        start_helper_threads(helpers_, helpers, [this] { work(); });
    }
    RepairTextRun(const RepairTextRun&) = delete;
    RepairTextRun& operator=(const RepairTextRun&) = delete;

    ~RepairTextRun() {
        stopped_ = true;
        for (std::size_t i = 0; i < slot_count_; ++i) {
            { const std::lock_guard lock(slots_[i].mutex); }
            slots_[i].changed.notify_all();
        }
        for (std::thread& helper : helpers_)
            helper.join();
    }

    void write(Writer& out) {
        for (std::uint64_t chunk = 0; chunk < chunks_ && !out.failed(); ++chunk) {
            Slot& slot = slot_of(chunk);
            if (helpers_.empty()) make(chunk, slot);
            std::unique_lock lock(slot.mutex);
            slot.changed.wait(lock, [&] { return slot.made; });
            lock.unlock();
            // Written without the lock: while made is true no helper touches the slot.
            out.put({slot.text.get(), slot.chars});
            if (slot.chars < chunk_chars(chunk)) return; // the store failed
            lock.lock();
            slot.made = false;
            // Hands the slot to the chunk one round later: with 6 slots, slot 2 goes from chunk 2
            // to chunk 8.
            slot.chunk = chunk + slot_count_;
            lock.unlock();
            slot.changed.notify_all();
        }
    }

  private:
    // A chunk's text, made by a helper and written by the run's thread,
    // each waiting for the other on the slot alone.
    struct Slot {
        std::unique_ptr<char[]> text =
            std::make_unique<char[]>(lines_per_chunk * Encoder::repair_line_text);
        std::size_t chars = 0;
        std::mutex mutex;
        std::condition_variable changed;
        std::uint64_t chunk = 0; // under mutex: the chunk whose text it takes next
        bool made = false;       // under mutex: that chunk's text is in it
    };

    // The remainder is below slot_count_, a size_t.
    Slot& slot_of(std::uint64_t chunk) {
        return slots_[static_cast<std::size_t>(chunk % slot_count_)];
    }

    std::size_t chunk_chars(std::uint64_t chunk) const {
        const std::uint64_t lines =
            std::min(lines_per_chunk, encoder_.repair_lines() - chunk * lines_per_chunk);
        return static_cast<std::size_t>(lines) * Encoder::repair_line_text;
    }

    void make(std::uint64_t chunk, Slot& slot) {
        slot.chars =
            encoder_.repair_text_at(chunk * lines_per_chunk, {slot.text.get(), chunk_chars(chunk)});
        {
            const std::lock_guard lock(slot.mutex);
            slot.made = true;
        }
        // The writer and a helper with a later chunk may both wait here, so waking just one could
        // wake the wrong one.
        slot.changed.notify_all();
    }

    void work() {
        for (;;) {
            const std::uint64_t chunk = next_.fetch_add(1);
            if (chunk >= chunks_) return;
            Slot& slot = slot_of(chunk);
            {
                std::unique_lock lock(slot.mutex);
                slot.changed.wait(lock,
                                  [&] { return stopped_ || (slot.chunk == chunk && !slot.made); });
                if (stopped_) return;
            }
            make(chunk, slot);
        }
    }

    const Encoder& encoder_;
    const std::uint64_t chunks_;
    const std::size_t slot_count_;
    const std::unique_ptr<Slot[]> slots_;
    std::atomic<std::uint64_t> next_{0};
    std::atomic<bool> stopped_{false};
    std::vector<std::thread> helpers_;
};

} // namespace

void write_repair_lines_on_threads(const Encoder& encoder, Writer& out, unsigned helpers) {
    // The temporary's destructor joins the helpers before this returns, also when writing stopped
    // early.
    RepairTextRun(encoder, helpers).write(out);
}

} // namespace tarnwick
