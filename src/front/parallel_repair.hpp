// The repair data of a regular file made on several threads: each thread
// takes the next piece (RepairPieces) from a counter, reads its lines at
// their offsets and puts its group checks and parity at their places in
// the store, so that no thread waits for another. The first piece that
// fails, or a break, stops the threads from taking more.
#pragma once

#include "parallel_encode.hpp"

#include <tarnwick/encoder.hpp>

#include "writer.hpp"

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace tarnwick {

class PiecesRun {
  public:
    // Makes `pieces` from `input`, whose first byte is at `start`, into
    // `places`; no thread starts yet.
    PiecesRun(RepairPieces pieces, PositionalInput& input, std::int64_t start,
              RepairPlaces& places);
    PiecesRun(const PiecesRun&) = delete;
    PiecesRun& operator=(const PiecesRun&) = delete;
    ~PiecesRun();

    // Starts `helpers` threads that make pieces until none is left (fewer
    // when threads cannot be started: the others take their pieces).
    void start_helpers(unsigned helpers);

    // Makes the pieces left on this thread too and waits for the helpers:
    // whether every piece was made.
    bool finish();

    const RepairPieces& pieces() const { return pieces_; }

  private:
    // The input from the section's first byte.
    class FromStart final : public RepairInput {
      public:
        FromStart(PositionalInput& input, std::int64_t start) : input_(input), start_(start) {}
        long read_at(std::int64_t offset, char* buf, std::size_t n) override {
            return input_.read_at(start_ + offset, buf, n);
        }

      private:
        PositionalInput& input_;
        std::int64_t start_;
    };

    void work();
    void join_helpers();

    RepairPieces pieces_;
    FromStart input_;
    RepairPlaces& places_;
    std::atomic<std::uint64_t> next_{0};
    std::atomic<bool> failed_{false};
    std::vector<std::thread> helpers_;
};

// After finish(): the encoder's repair lines into `out` in order, their
// text made on `helpers` threads a chunk of lines at a time. Each helper
// takes the next chunk from a counter and makes its text in the chunk's
// slot of a ring (two slots a helper), which this thread writes out in
// order and frees; a helper waits only for its slot. The lines stop where
// the store fails to read them back, as with one thread.
void write_repair_lines_on_threads(const Encoder& encoder, Writer& out, unsigned helpers);

} // namespace tarnwick
