#include "mail_run.hpp"

#include "decode_run.hpp"
#include "mail_reader.hpp"
#include "module.hpp"
#include "names.hpp"
#include "output.hpp"
#include "report.hpp"
#include "section_outputs.hpp"
#include "signals.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace tarnwick {
namespace {

// The bytes of a step: a buffer of a fixed capacity, not cleared when it
// is taken again, so that the mail reader may decode into it in place.
class Chunk {
  public:
    Chunk() = default;
    explicit Chunk(std::size_t capacity) : data_(new char[capacity]), capacity_(capacity) {}
    Chunk(Chunk&& other) noexcept { *this = std::move(other); }
    Chunk& operator=(Chunk&& other) noexcept {
        data_ = std::move(other.data_);
        capacity_ = std::exchange(other.capacity_, 0);
        size_ = std::exchange(other.size_, 0);
        return *this;
    }

    const char* data() const { return data_.get(); }
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    // The room after the bytes, filled in place and taken with commit().
    std::span<char> room() { return {data_.get() + size_, capacity_ - size_}; }
    void commit(std::size_t count) { size_ += count; }
    void clear() { size_ = 0; }

  private:
    std::unique_ptr<char[]> data_;
    std::size_t capacity_ = 0;
    std::size_t size_ = 0;
};

// One step of the mail reader, handed from its thread to the run.
struct MailEvent {
    enum class Kind { text, file_begin, file_end, problem, end };
    Kind kind = Kind::text;
    Chunk bytes;              // text
    mail::PartInfo part{};    // file_begin
    std::int64_t written = 0; // file_end: the bytes written of the part
    mail::MailProblem problem{};
    InputState state = InputState::ended; // end

    static MailEvent of(Kind kind) {
        MailEvent event;
        event.kind = kind;
        return event;
    }
};

// The steps between the threads, bounded by the bytes they hold: the mail
// reader waits while the run is behind, so memory stays bounded however
// large the mail.
class MailQueue {
  public:
    static constexpr std::size_t max_bytes = 1 << 20;

    // False once the run has stopped taking steps.
    bool push(MailEvent event) {
        std::unique_lock lock(mutex_);
        room_.wait(lock, [&] { return stopped_ || bytes_ < max_bytes; });
        if (stopped_) return false;
        bytes_ += event.bytes.size();
        events_.push_back(std::move(event));
        ready_.notify_one();
        return true;
    }

    // The next step; false after a break. The wait looks at the break flag
    // now and then, since the break signal may go to the other thread.
    bool pop(MailEvent& event) {
        std::unique_lock lock(mutex_);
        while (events_.empty()) {
            if (break_requested()) return false;
            ready_.wait_for(lock, std::chrono::milliseconds(50));
        }
        event = std::move(events_.front());
        events_.pop_front();
        bytes_ -= event.bytes.size();
        room_.notify_one();
        return true;
    }

    // The buffers of steps taken, handed back for the next steps, so that
    // steady reading allocates nothing.
    void recycle(Chunk bytes) {
        bytes.clear();
        const std::lock_guard lock(mutex_);
        if (spare_.size() < max_spare) spare_.push_back(std::move(bytes));
    }
    Chunk buffer(std::size_t capacity) {
        {
            const std::lock_guard lock(mutex_);
            while (!spare_.empty()) {
                Chunk bytes = std::move(spare_.back());
                spare_.pop_back();
                if (bytes.capacity() >= capacity) return bytes;
            }
        }
        return Chunk(capacity);
    }

    // The output of the file part just begun, lent by the run to the mail
    // reader's thread until it tells the part's end (nullptr: the part has
    // none), so that the reader decodes into it as a section's reader does.
    void lend(Output* output) {
        const std::lock_guard lock(mutex_);
        loan_ = output;
        lent_ = true;
        loaned_.notify_one();
    }
    // Waits for the output lent; nullptr once the run has stopped.
    Output* borrow() {
        std::unique_lock lock(mutex_);
        loaned_.wait(lock, [&] { return stopped_ || lent_; });
        lent_ = false;
        return stopped_ ? nullptr : loan_;
    }

    void stop() {
        const std::lock_guard lock(mutex_);
        stopped_ = true;
        room_.notify_all();
        loaned_.notify_all();
    }
    bool stopped() {
        const std::lock_guard lock(mutex_);
        return stopped_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable room_;
    std::condition_variable loaned_;
    static constexpr std::size_t max_spare = 4;

    std::deque<MailEvent> events_;
    std::vector<Chunk> spare_;
    std::size_t bytes_ = 0;
    bool stopped_ = false;
    Output* loan_ = nullptr;
    bool lent_ = false;
};

// The fragments of message/partial, in a file without a name.
class ScratchSpill : public mail::Spill {
  public:
    ScratchSpill() { fd_.reset(create_scratch_file()); }
    bool append(std::span<const std::uint8_t> bytes) override {
        return fd_.get() >= 0 &&
               write_all(fd_.get(), {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
    }
    long read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) override {
        return tarnwick::read_at(fd_.get(), offset, reinterpret_cast<char*>(buffer.data()),
                                 buffer.size());
    }

  private:
    OwnedFd fd_;
};

// The mail reader's side: parts into steps, the bytes of text gathered into
// steps of up to `chunk` bytes, those of a file part written to the output
// that the run lends for it; both decoded into in place where the reader
// can. A text part whose last line has no line ending gets one, so that it
// never runs into the next text part.
class QueueSink : public mail::MailSink {
  public:
    // Large, since each step handed over may wake the run's thread.
    static constexpr std::size_t chunk = 256 * 1024;

    explicit QueueSink(MailQueue& queue) : queue_(queue), pending_(queue.buffer(chunk)) {}

    void begin_part(const mail::PartInfo& part) override {
        is_text_ = part.kind != mail::PartKind::file;
        if (is_text_) return;
        MailEvent event = MailEvent::of(MailEvent::Kind::file_begin);
        event.part = part;
        push(std::move(event));
        output_ = queue_.borrow();
        written_ = 0;
    }
    void part_data(std::span<const std::uint8_t> bytes) override {
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        if (!is_text_) {
            write_file(text);
            return;
        }
        if (!text.empty()) last_text_byte_ = text.back();
        if (text.data() == pending_.room().data()) {
            pending_.commit(text.size());
            if (pending_.room().empty()) flush();
        } else {
            append(text);
        }
    }
    std::span<std::uint8_t> part_room(std::size_t at_least) override {
        std::span<char> room;
        if (!is_text_) {
            if (output_ != nullptr) room = output_->room(at_least);
        } else {
            if (pending_.room().size() < at_least) flush();
            room = pending_.room();
        }
        return {reinterpret_cast<std::uint8_t*>(room.data()), room.size()};
    }
    void end_part() override {
        if (!is_text_) {
            // The output goes back to the run with this step.
            output_ = nullptr;
            MailEvent event = MailEvent::of(MailEvent::Kind::file_end);
            event.written = written_;
            push(std::move(event));
            is_text_ = true;
            return;
        }
        if (last_text_byte_ != '\n') append("\n");
        last_text_byte_ = '\n';
        flush();
    }
    void problem(const mail::MailProblem& problem) override {
        flush();
        MailEvent event = MailEvent::of(MailEvent::Kind::problem);
        event.problem = problem;
        push(std::move(event));
    }
    mail::Spill* spill() override {
        if (!spill_) spill_ = std::make_unique<ScratchSpill>();
        return spill_.get();
    }
    void finish(InputState state) {
        flush();
        MailEvent event = MailEvent::of(MailEvent::Kind::end);
        event.state = state;
        push(std::move(event));
    }

  private:
    void write_file(std::string_view bytes) {
        if (output_ == nullptr) return;
        written_ += static_cast<std::int64_t>(bytes.size());
        if (bytes.data() == output_->room(0).data()) {
            output_->commit(bytes.size()); // decoded in place
            return;
        }
        while (!bytes.empty()) {
            const std::span<char> room = output_->room(1);
            const std::size_t n = std::min(room.size(), bytes.size());
            std::memcpy(room.data(), bytes.data(), n);
            output_->commit(n);
            bytes.remove_prefix(n);
        }
    }
    void append(std::string_view text) {
        while (!text.empty()) {
            const std::span<char> room = pending_.room();
            const std::size_t n = std::min(room.size(), text.size());
            std::memcpy(room.data(), text.data(), n);
            pending_.commit(n);
            text.remove_prefix(n);
            if (pending_.room().empty()) flush();
        }
    }
    void flush() {
        if (pending_.size() == 0) return;
        MailEvent event = MailEvent::of(MailEvent::Kind::text);
        event.bytes = std::move(pending_);
        push(std::move(event));
        pending_ = queue_.buffer(chunk);
    }
    void push(MailEvent event) { queue_.push(std::move(event)); }

    MailQueue& queue_;
    Chunk pending_;
    bool is_text_ = true; // text between parts goes to the decoder too
    char last_text_byte_ = '\n';
    Output* output_ = nullptr; // lent for the file part being read
    std::int64_t written_ = 0; // to it
    std::unique_ptr<ScratchSpill> spill_;
};

// The current input file as the mail reader's thread reads it: it stops
// once the run has stopped.
class StoppableSource : public Source {
  public:
    StoppableSource(InputFiles& inputs, MailQueue& queue) : inputs_(inputs), queue_(queue) {}
    long read(char* buf, std::size_t n) override {
        return queue_.stopped() ? interrupted : inputs_.read_current(buf, n);
    }

  private:
    InputFiles& inputs_;
    MailQueue& queue_;
};

std::string_view fault_text(mail::Problem problem) {
    using P = mail::Problem;
    switch (problem) {
    case P::bad_base64:
        return msg::mail_bad_base64;
    case P::missing_boundary:
        return msg::mail_missing_boundary;
    case P::truncated:
        return msg::mail_truncated;
    case P::header_too_long:
        return msg::mail_header_too_long;
    case P::too_deep:
        return msg::mail_too_deep;
    case P::partial_invalid:
        return msg::mail_partial_invalid;
    case P::partial_incomplete:
    case P::spill_failed:
        break;
    }
    return msg::mail_spill_failed;
}

// The file parts, on the run's side: each written through the run's
// outputs under its name (0644), and told to its report as a section of
// kind mime.
class MailFiles : public SideFiles {
  public:
    void attach(SectionOutputs& outputs, Report& report) override {
        outputs_ = &outputs;
        report_ = &report;
    }
    bool found_any() const override { return found_; }
    bool broken() const override { return broken_; }

    // Opens the part's output, to be lent to the mail reader until end()
    // (nullptr: none).
    Output* begin(const mail::PartInfo& part);
    void end(std::int64_t written);
    void problem(const mail::MailProblem& problem);
    // Tells the end of the part last ended, before anything else is told.
    void settle();

  private:
    void tell(Finding::Kind kind, bool damaged = false);

    static constexpr unsigned mode = 0644;
    static constexpr std::string_view unnamed = "part";

    SectionOutputs* outputs_ = nullptr;
    Report* report_ = nullptr;
    std::unique_ptr<Output> out_;
    std::string path_;
    std::int64_t bytes_ = 0;
    std::uint64_t offset_ = 0; // of the part last begun
    bool found_ = false;
    bool broken_ = false;
    // The part last ended was written whole, its end not yet told: the
    // reader reports bad base64 right after the part, and that is its end.
    bool end_held_ = false;
};

Output* MailFiles::begin(const mail::PartInfo& part) {
    settle();
    found_ = true;
    const std::string name = part.name.value_or(std::string(unnamed));
    SectionOutput opened = outputs_->open(name, name.size() > name_max, mode);
    path_ = std::move(opened.path);
    bytes_ = 0;
    offset_ = part.offset;
    tell(Finding::Kind::section);
    if (opened.fd < 0 && opened.fd != Output::nowhere) {
        tell(Finding::Kind::unwritable);
        broken_ = true;
        return nullptr;
    }
    out_ = std::make_unique<Output>(opened.fd);
    return out_.get();
}

void MailFiles::end(std::int64_t written) {
    if (!out_) return;
    bytes_ = written;
    const bool closed = out_->close();
    out_.reset();
    if (!closed) {
        complain_write_failure(path_);
        broken_ = true;
        return;
    }
    end_held_ = true;
}

void MailFiles::settle() {
    if (!end_held_) return;
    end_held_ = false;
    tell(Finding::Kind::ended);
}

void MailFiles::problem(const mail::MailProblem& problem) {
    broken_ = true;
    const bool of_this_part =
        problem.problem == mail::Problem::bad_base64 && problem.offset == offset_ && found_;
    if (of_this_part && end_held_) {
        end_held_ = false;
        tell(Finding::Kind::ended, true);
        return;
    }
    settle();
    if (of_this_part) {
        complain(msg::mime_bad_base64(path_));
    } else if (problem.problem == mail::Problem::partial_incomplete) {
        complain(msg::mail_fault(msg::mail_partial_incomplete(problem.detail), problem.offset));
    } else {
        complain(msg::mail_fault(fault_text(problem.problem), problem.offset));
    }
}

void MailFiles::tell(Finding::Kind kind, bool damaged) {
    report_->tell({.kind = kind,
                   .mime = true,
                   .damaged = damaged,
                   .mode = mode,
                   .path = path_,
                   .bytes = bytes_,
                   .last = bytes_ - 1});
}

long end_of_input(InputState state) {
    if (state == InputState::ended) return 0;
    return state == InputState::failed ? Source::failed : Source::interrupted;
}

// The run's side of the queue: the text for the decoder, with every other
// step handed to the file parts as it comes.
class MailSource : public Source {
  public:
    MailSource(MailQueue& queue, MailFiles& files) : queue_(queue), files_(files) {}
    long read(char* buf, std::size_t n) override;

  private:
    MailQueue& queue_;
    MailFiles& files_;
    MailEvent text_;
    std::size_t taken_ = 0; // of text_
};

long MailSource::read(char* buf, std::size_t n) {
    using K = MailEvent::Kind;
    while (taken_ == text_.bytes.size()) {
        MailEvent event;
        if (!queue_.pop(event)) return interrupted;
        switch (event.kind) {
        case K::text:
            files_.settle();
            queue_.recycle(std::move(text_.bytes));
            text_ = std::move(event);
            taken_ = 0;
            break;
        case K::file_begin:
            queue_.lend(files_.begin(event.part));
            break;
        case K::file_end:
            files_.end(event.written);
            break;
        case K::problem:
            files_.problem(event.problem);
            break;
        case K::end:
            files_.settle();
            return end_of_input(event.state);
        }
        if (break_requested()) return interrupted;
    }
    const std::size_t count = std::min(n, text_.bytes.size() - taken_);
    std::memcpy(buf, text_.bytes.data() + taken_, count);
    taken_ += count;
    return static_cast<long>(count);
}

// A MailReader of the module, released with it.
class ModuleReader {
  public:
    ModuleReader(const mail::ModuleTable& module, mail::MailSink& sink)
        : module_(module), reader_(module.new_reader(sink)) {}
    ModuleReader(const ModuleReader&) = delete;
    ModuleReader& operator=(const ModuleReader&) = delete;
    ~ModuleReader() { module_.delete_reader(reader_); }

    InputState read(Source& input) { return module_.read(*reader_, input); }
    void finish() { module_.finish(*reader_); }

  private:
    const mail::ModuleTable& module_;
    mail::MailReader* reader_;
};

// The mail reader on its thread, reading `inputs` into the queue, each file
// a mail of its own (the fragments of a message/partial may come in several);
// stopped and joined when the run is over, whatever ended it.
class MailThread {
  public:
    MailThread(const mail::ModuleTable& module, InputFiles& inputs, MailQueue& queue)
        : module_(module), source_(inputs, queue), sink_(queue), queue_(queue),
          thread_([this, &inputs] {
              sink_.finish(read_each(inputs));
              done_ = true;
          }) {}
    MailThread(const MailThread&) = delete;
    MailThread& operator=(const MailThread&) = delete;
    ~MailThread() {
        queue_.stop();
        // A read blocked on the other thread waits for the break too.
        if (break_requested() && !done_) pass_break_to(thread_);
        thread_.join();
    }

  private:
    InputState read_each(InputFiles& inputs) {
        ModuleReader reader(module_, sink_);
        InputState state = InputState::ended;
        do {
            state = reader.read(source_);
        } while (state == InputState::ended && inputs.next_file());
        reader.finish();
        return state;
    }

    const mail::ModuleTable& module_;
    StoppableSource source_;
    QueueSink sink_;
    MailQueue& queue_;
    std::atomic<bool> done_ = false;
    std::thread thread_;
};

// Why the table is not one that this build can call, or empty.
std::string of_other_build(const std::string& path, const mail::ModuleTable& table) {
    if (table.interface == mail::module_interface && table.tarnwick_version == version) return {};
    return msg::mail_module_of_other_build(path, table.interface, table.tarnwick_version,
                                           mail::module_interface, version);
}

} // namespace

MailModule load_mail_module() {
    MailModule module;
    const std::string directory = program_directory(module.why);
    if (directory.empty()) return module;
    // The program's directory has no links in it (the system resolved them),
    // so the path's ".." can be taken off as written.
    const std::string path =
        (std::filesystem::path(directory) / TARNWICK_MAIL_MODULE).lexically_normal().string();
    const auto entry =
        reinterpret_cast<mail::ModuleEntry>(module_symbol(path, mail::module_entry, module.why));
    if (entry == nullptr) return module;
    const mail::ModuleTable* table = entry();
    module.why = of_other_build(path, *table);
    if (module.why.empty()) module.reader = table;
    return module;
}

Status decode_mail(const mail::ModuleTable& reader, InputFiles& inputs,
                   const Destination& destination, OnExisting on_existing, bool list) {
    MailQueue queue;
    MailFiles files;
    MailSource text(queue, files);
    const MailThread mail_thread(reader, inputs, queue);
    Decoder decoder(text);
    const std::vector<int> fds = inputs.fds();
    // Read only once the reader's thread has ended, which the decoder sees
    // as the end of its input.
    const std::string& name = inputs.current_name();
    if (list) return list_input(decoder, fds, name, on_existing, &files);
    return decode_input(decoder, fds, name, destination, on_existing, &files);
}

} // namespace tarnwick
