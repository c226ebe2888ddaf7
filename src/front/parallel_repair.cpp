#include "parallel_repair.hpp"

#include "signals.hpp"

#include <system_error>

namespace tarnwick {

PiecesRun::PiecesRun(RepairPieces pieces, PositionalInput& input, std::int64_t start,
                     RepairPlaces& places)
    : pieces_(std::move(pieces)), input_(input, start), places_(places) {}

PiecesRun::~PiecesRun() {
    failed_ = true;
    join_helpers();
}

void PiecesRun::start_helpers(unsigned helpers) {
    try {
        for (unsigned i = 0; i < helpers; ++i)
            helpers_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
        // Fewer threads than asked for share the pieces just as well.
    }
}

bool PiecesRun::finish() {
    work();
    join_helpers();
    return !failed_;
}

void PiecesRun::work() {
    while (!failed_.load(std::memory_order_relaxed)) {
        const std::uint64_t piece = next_.fetch_add(1);
        if (piece >= pieces_.count()) return;
        if (break_requested() || !pieces_.make(piece, input_, places_)) failed_ = true;
    }
}

void PiecesRun::join_helpers() {
    for (std::thread& helper : helpers_)
        helper.join();
    helpers_.clear();
}

} // namespace tarnwick
