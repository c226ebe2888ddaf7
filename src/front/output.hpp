// Where a section's bytes go: through a Writer to a descriptor, or nowhere
// (LIST), where they are decoded into scratch room and dropped.
#pragma once

#include "files.hpp"
#include "writer.hpp"

#include <tarnwick/repair.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace tarnwick {

// Whether an output sums the CRC-32 of its bytes as they are written.
enum class WrittenCrc { untold, kept };

class Output {
  public:
    // Not a descriptor: the bytes go nowhere.
    static constexpr int nowhere = -2;

    // With WrittenCrc::kept, an output that can be rewritten sums the
    // CRC-32 of its bytes as they are written (see written_crc()).
    explicit Output(int fd, WrittenCrc crc = WrittenCrc::untold) {
        if (fd == nowhere) {
            scratch_.reset(new char[Writer::capacity]);
        } else {
            fd_ = fd;
            // Where the output's first byte lands: a descriptor handed in
            // (standard output) may stand anywhere in its file.
            start_ = rewritable_offset(fd);
            const bool summed = crc == WrittenCrc::kept && rewritable();
            writer_.emplace(fd, summed ? std::optional(crc_rule) : std::nullopt);
        }
    }

    std::span<char> room(std::size_t n) {
        return writer_ ? writer_->room(n) : std::span(scratch_.get(), Writer::capacity);
    }
    void commit(std::size_t n) {
        if (writer_) writer_->commit(n);
    }
    bool flush() { return !writer_ || (writer_->flush() && !rewrite_failed_); }
    bool close() { return !writer_ || (writer_->close() && !rewrite_failed_); }
    // See Writer::settle().
    bool settle() { return !writer_ || writer_->settle(); }
    bool failed() const { return writer_ && (writer_->failed() || rewrite_failed_); }
    // The errno of the first write or close that failed; 0 when none has,
    // or when only a rewrite failed.
    int error() const { return writer_ ? writer_->error() : 0; }

    // Whether bytes already written can be written again in place: the
    // output is a regular file, not opened to append.
    bool rewritable() const { return start_.has_value(); }

    // Writes `bytes` again at `offset` of the output, over what is there (the
    // bytes still buffered, or still being written by the writer's thread,
    // are written out first, so that they never land over the new ones).
    // False, with nothing written, when the output cannot be rewritten;
    // false when a write fails, which failed() tells from then on.
    bool rewrite(std::int64_t offset, std::string_view bytes) {
        if (!rewritable()) return false;
        rewritten_ = true;
        if (!writer_->flush() || !write_at(fd_, *start_ + offset, bytes)) rewrite_failed_ = true;
        return !failed();
    }

    // Cuts or extends the output to `size` bytes from its first, as rewrite() may.
    bool resize(std::int64_t size) {
        if (!rewritable()) return false;
        rewritten_ = true;
        if (!writer_->flush() || !resize_file(fd_, *start_ + size)) rewrite_failed_ = true;
        return !failed();
    }

    // Reads back `into.size()` bytes from `offset` of the output, the bytes
    // still buffered written out first; false when the output cannot be
    // read back, a write fails or the file holds fewer bytes.
    bool read_back(std::int64_t offset, std::span<char> into) {
        if (!rewritable() || !writer_->flush()) return false;
        for (std::size_t done = 0; done < into.size();) {
            const long n = read_at(fd_, static_cast<std::uint64_t>(*start_ + offset) + done,
                                   into.data() + done, into.size() - done);
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    // The CRC-32 (file_crc32()) of every byte committed, all written out
    // first: what the output's file holds, unless someone else changed it
    // since. Nothing when the output does not keep it (WrittenCrc::untold,
    // or one that cannot be rewritten), after a failed write, and once
    // bytes were rewritten or the size changed.
    std::optional<std::uint32_t> written_crc() {
        if (!writer_ || rewritten_) return std::nullopt;
        return writer_->written_sum();
    }

  private:
    static std::uint32_t crc_of_chars(std::span<const char> bytes, std::uint32_t crc) {
        return file_crc32({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, crc);
    }
    static constexpr ChecksumRule crc_rule{crc_of_chars, file_crc32_combine};

    std::optional<Writer> writer_;
    std::unique_ptr<char[]> scratch_;
    int fd_ = -1;
    std::optional<std::int64_t> start_; // the file offset of the first byte, when rewritable
    bool rewrite_failed_ = false;
    bool rewritten_ = false; // bytes were written again, or the size changed
};

} // namespace tarnwick
