// An entity's header block: the fields that the mail reader needs, kept
// within a byte limit, and what they say, read with GMime.
#pragma once

#include "transfer_decoding.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::mail {

// True when the line starts a header field: a name of printable characters
// other than ":" and then ":".
bool is_field_line(std::string_view line);

class HeaderFields {
  public:
    // Each field is kept up to max_bytes; the rest of a longer one is dropped.
    explicit HeaderFields(std::size_t max_bytes) : max_bytes_(max_bytes) {}
    // A line of the block (its ending taken off): a new field, or a
    // continuation when it starts with white space.
    void add_line(std::string_view line);
    // More of the last line, when it came in pieces.
    void add_more(std::string_view more);
    // True when bytes were dropped for the limit.
    bool overflowed() const { return overflowed_; }
    // The fields, the last one completed.
    void finish() { complete_field(); }

    std::optional<std::string> content_type;
    std::optional<std::string> disposition;
    std::optional<std::string> transfer_encoding;

  private:
    void complete_field();
    void append(std::string_view bytes);

    std::string field_;
    std::size_t max_bytes_;
    bool overflowed_ = false;
};

struct EntityInfo {
    std::string media_type; // "type/subtype" in lower case
    std::string boundary;   // of a multipart; empty when it has none
    std::optional<std::string> name;
    TransferEncoding encoding = TransferEncoding::identity;
    bool uuencoded = false; // sent as x-uuencode
    // message/partial
    std::string partial_id;
    long number = -1; // -1 when missing or not a number
    long total = -1;

    bool is(std::string_view type) const { return media_type.starts_with(type); }
};

// What the fields say, with default_type ("text/plain", or
// "message/rfc822" in a multipart/digest) where they give no type.
EntityInfo interpret(const HeaderFields& fields, std::string_view default_type);

} // namespace tarnwick::mail
