// Where a section's bytes go: through a Writer to a descriptor, or nowhere
// (LIST), where they are decoded into scratch room and dropped.
#pragma once

#include "writer.hpp"

#include <memory>
#include <optional>
#include <span>

namespace tarnwick {

class Output {
  public:
    // Not a descriptor: the bytes go nowhere.
    static constexpr int nowhere = -2;

    explicit Output(int fd) {
        if (fd == nowhere) {
            scratch_.reset(new char[Writer::capacity]);
        } else {
            writer_.emplace(fd);
        }
    }

    std::span<char> room(std::size_t n) {
        return writer_ ? writer_->room(n) : std::span(scratch_.get(), Writer::capacity);
    }
    void commit(std::size_t n) {
        if (writer_) writer_->commit(n);
    }
    bool flush() { return !writer_ || writer_->flush(); }
    bool close() { return !writer_ || writer_->close(); }
    bool failed() const { return writer_ && writer_->failed(); }

  private:
    std::optional<Writer> writer_;
    std::unique_ptr<char[]> scratch_;
};

} // namespace tarnwick
