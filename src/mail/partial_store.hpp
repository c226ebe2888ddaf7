// message/partial fragments (RFC 2046 5.2.2), held in the caller's spill
// until every number of their id has come. Memory holds only where each
// fragment lies: bounded by the number of fragments pending.
#pragma once

#include "line_source.hpp"
#include "mail_reader.hpp"
#include "transfer_decoding.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::mail {

struct SpillRange {
    std::uint64_t offset;
    std::uint64_t length;
};

class PartialStore {
  public:
    PartialStore(MailSink& sink, std::size_t max_pending)
        : sink_(sink), max_pending_(max_pending) {}

    // Where a fragment's bytes go: appended to the spill. Null when there is
    // no spill, or it has failed once (nothing is stored after that, since
    // what a failed append left is not known).
    ByteSink* begin_fragment();
    // False when the fragment's bytes could not all be stored.
    bool fragment_stored() const { return !failed_; }

    enum class Added { pending, complete, rejected };
    // Records the fragment just stored. Complete: every fragment of the id
    // is in, and joined() gives them in number order. Rejected: too many
    // pending, or a total that contradicts an earlier one.
    // Offset: where the fragment's entity begins.
    Added add(const std::string& id, long number, long total, std::uint64_t offset);
    const std::vector<SpillRange>& joined() const { return joined_; }
    Spill& spill() { return *spill_; }

    // Each id still incomplete, reported as such at its first fragment.
    void report_incomplete();

  private:
    class Writer : public ByteSink {
      public:
        explicit Writer(PartialStore& store) : store_(store) {}
        void write(std::span<const std::uint8_t> bytes) override;

      private:
        PartialStore& store_;
    };

    struct Pending {
        long total = -1;
        std::uint64_t offset = 0;
        std::map<long, SpillRange> fragments;
    };

    MailSink& sink_;
    std::size_t max_pending_;
    Spill* spill_ = nullptr;
    bool asked_ = false;
    bool failed_ = false;
    std::uint64_t spill_size_ = 0;
    std::uint64_t fragment_start_ = 0;
    std::size_t pending_count_ = 0;
    std::map<std::string, Pending> pending_;
    std::vector<SpillRange> joined_;
    Writer writer_{*this};
};

// The stored ranges read back one after the other, as one input.
class SpillInput : public ByteInput {
  public:
    SpillInput(Spill& spill, std::vector<SpillRange> ranges)
        : spill_(spill), ranges_(std::move(ranges)) {}
    long read(std::span<std::uint8_t> buffer) override;

  private:
    Spill& spill_;
    std::vector<SpillRange> ranges_;
    std::size_t current_ = 0;
    std::uint64_t done_ = 0; // of the current range
};

} // namespace tarnwick::mail
