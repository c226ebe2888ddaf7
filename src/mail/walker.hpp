// Walks the structure of mail line by line: header blocks, multipart
// boundaries, encapsulated messages, mbox "From " lines, and hands each leaf
// part's body through its transfer decoder to the sink. Nothing of a body is
// held: memory is the line buffer, and per level of nesting its boundary and
// the header values that describe it.
#pragma once

#include "line_source.hpp"
#include "mail_reader.hpp"
#include "mime_header.hpp"
#include "partial_store.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::mail {

struct WalkContext {
    MailSink& sink;
    const MailLimits& limits;
    PartialStore& partials;
};

class Walker {
  public:
    // fixed_offset: the offset every entity reports (a joined message's),
    // in place of where it lies in this input.
    Walker(LineSource& lines, WalkContext& context,
           std::optional<std::uint64_t> fixed_offset = std::nullopt)
        : lines_(lines), context_(context), fixed_offset_(fixed_offset) {}

    // Every message of the input: an mbox when it starts with "From ".
    void read_messages();
    // One message that is the whole input, at a depth of nesting.
    void read_message(unsigned depth);

  private:
    // What ended a run of lines, or a line.
    enum class Mark { line, delimiter, close, from_line, end };
    struct Step {
        Mark mark;
        std::size_t level = 0;    // of the boundary, for delimiter and close
        std::uint64_t serial = 0; // counts the steps that end something
    };

    // The next line; in_body: a run of lines that only a body's copy
    // reads (see LineSource::next_run) may come as one.
    Step next(bool in_body = false);
    std::optional<Step> boundary_line(std::string_view line) const;
    void replay(Step step) { replay_ = step; }

    Step entity(unsigned depth, std::string_view default_type);
    EntityInfo read_header(std::uint64_t offset, std::string_view default_type);
    Step body(const EntityInfo& info, unsigned depth, std::uint64_t offset);
    Step multipart(const EntityInfo& info, unsigned depth, std::uint64_t offset);
    Step leaf(const EntityInfo& info, PartKind kind, std::uint64_t offset);
    Step text_between(std::uint64_t offset);
    Step fragment(const EntityInfo& info, unsigned depth, std::uint64_t offset);
    void read_joined(unsigned depth, std::uint64_t offset);
    Step copy_body(ByteSink* out);

    std::uint64_t entity_offset() const;
    void report(Problem problem, std::uint64_t offset, std::string detail = {});
    void report_cut(const Step& step, std::uint64_t offset);

    LineSource& lines_;
    WalkContext& context_;
    std::optional<std::uint64_t> fixed_offset_;
    LinePiece piece_;
    std::optional<Step> replay_;
    std::vector<std::string> boundaries_; // of the open multiparts, innermost last
    bool mbox_ = false;
    bool previous_blank_ = true; // the input's start counts as after a blank line
    std::uint64_t serial_ = 0;
    std::uint64_t cut_reported_ = 0;
};

} // namespace tarnwick::mail
