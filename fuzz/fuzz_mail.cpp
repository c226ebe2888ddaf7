// The mail reader over any input: read whole, in random short runs, and
// with small limits of depth and header size.
//
// Every call to the sink must fit what came before it: a part's bytes only
// between its begin and end, no empty chunk, problems only outside a part,
// the spill asked for at most once. No more bytes come out than went in
// (every transfer decoding shrinks or keeps the text, and a message/partial
// fragment comes out only once, through the message it joins). Read whole
// and in runs, the parts, their names, kinds, types and bytes, and the
// problems must be the same, whether the sink offers room to decode into in
// place (of random sizes, each gone at the sink's next call) or not. A read
// that fails at a random point must end
// the reading as failed, without the source being read again.
#include "fuzz_support.hpp"
#include "mail_reader.hpp"
#include "memory_spill.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::fuzz {
namespace {

using namespace tarnwick::mail;

struct Record {
    std::string parts;    // every part's description and bytes, one after the other
    std::string problems; // every problem's kind, offset and detail
    std::size_t bytes = 0;

    bool operator==(const Record&) const = default;
};

class CheckingSink : public MailSink {
  public:
    // rooms: draws the sizes of the room offered; none offered without it.
    explicit CheckingSink(Rng* rooms) : rooms_(rooms) {}

    void begin_part(const PartInfo& info) override {
        forget_room();
        if (in_part_) fail("a part begun inside a part");
        in_part_ = true;
        record.parts += "\n[" + info.name.value_or("-") + "|" +
                        std::to_string(static_cast<int>(info.kind)) + "|" + info.media_type + "|" +
                        std::to_string(info.offset) + "]";
    }
    void part_data(std::span<const std::uint8_t> bytes) override {
        if (!in_part_) fail("bytes outside a part");
        if (bytes.empty()) fail("an empty chunk");
        if (bytes.data() == room_.get() && bytes.size() > room_size_) fail("past the room");
        record.parts.append(bytes.begin(), bytes.end());
        record.bytes += bytes.size();
        forget_room();
    }
    // A new buffer each time, freed at the next call, so that bytes put in
    // a room after it is gone are a use after free.
    std::span<std::uint8_t> part_room(std::size_t at_least) override {
        forget_room();
        if (!in_part_) fail("room asked for outside a part");
        if (rooms_ == nullptr) return {};
        room_size_ = rooms_->below(2 * at_least + 2);
        room_ = std::make_unique<std::uint8_t[]>(room_size_);
        return {room_.get(), room_size_};
    }
    void end_part() override {
        forget_room();
        if (!in_part_) fail("a part ended that was not begun");
        in_part_ = false;
    }
    void problem(const MailProblem& p) override {
        forget_room();
        if (in_part_) fail("a problem inside a part");
        record.problems += std::to_string(static_cast<int>(p.problem)) + "@" +
                           std::to_string(p.offset) + ":" + p.detail + "\n";
    }
    Spill* spill() override {
        if (++spill_asks_ > 1) fail("the spill asked for twice");
        return &spill_;
    }
    void check_done() const {
        if (in_part_) fail("a part left open");
    }

    Record record;

  private:
    void forget_room() {
        room_.reset();
        room_size_ = 0;
    }

    Rng* rooms_;
    std::unique_ptr<std::uint8_t[]> room_;
    std::size_t room_size_ = 0;
    bool in_part_ = false;
    int spill_asks_ = 0;
    MemorySpill spill_;
};

Record read(std::span<const char> input, Rng* chunks, const MailLimits& limits, long last = 0,
            InputState want = InputState::ended) {
    MemorySource source(input, chunks, last);
    CheckingSink sink(chunks);
    if (read_mail(source, sink, limits) != want) fail("another input state", input);
    sink.check_done();
    if (sink.record.bytes > input.size()) fail("more bytes out than in", input);
    return sink.record;
}

} // namespace
} // namespace tarnwick::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarnwick::fuzz;
    using tarnwick::mail::MailLimits;
    const std::span<const char> input(reinterpret_cast<const char*>(data), size);
    Rng rng(hash_bytes(input));
    for (const MailLimits& limits : {MailLimits{}, MailLimits{3, 64, 4}}) {
        const Record whole = read(input, nullptr, limits);
        if (read(input, &rng, limits) != whole) fail("read in runs, another outcome", input);
    }
    const std::size_t stop = rng.below(size + 1);
    read(input.first(stop), &rng, MailLimits{}, tarnwick::Source::failed,
         tarnwick::InputState::failed);
    return 0;
}
