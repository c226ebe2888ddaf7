// Where a decoder's text comes from, and how far it has been read.
#pragma once

#include <tarnwick/export.hpp>

#include <cstddef>

namespace tarnwick {

class TARNWICK_API Source {
  public:
    enum : long { failed = -1, interrupted = -2 };
    virtual ~Source() = default;
    // Reads up to n bytes into buf: the count read, 0 at the end of the
    // input, `failed` on a read error, `interrupted` when the caller wants
    // the reading stopped. Not called again once it has returned 0 or less.
    // A count above n breaks this contract and is taken as a read error:
    // the decoder stops reading there, as after `failed`, and uses none of
    // that read's bytes.
    virtual long read(char* buf, std::size_t n) = 0;
};

// How far the input has been read: `open` while more may come.
enum class InputState { open, ended, failed, interrupted };

} // namespace tarnwick
