// A Spill held in memory, for a caller that keeps message/partial
// fragments there (the tests and the fuzz target; the command spills to a
// file without a name).
#pragma once

#include "mail_reader.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

namespace tarnwick::mail {

class MemorySpill : public Spill {
  public:
    bool append(std::span<const std::uint8_t> bytes) override {
        stored_.append(bytes.begin(), bytes.end());
        return true;
    }
    long read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) override {
        if (offset >= stored_.size()) return 0;
        const std::size_t n = std::min<std::size_t>(buffer.size(), stored_.size() - offset);
        std::memcpy(buffer.data(), stored_.data() + offset, n);
        return static_cast<long>(n);
    }

  private:
    std::string stored_;
};

} // namespace tarnwick::mail
