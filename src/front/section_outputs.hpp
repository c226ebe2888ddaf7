// The outputs of a decoding run: which file each section goes to, by the
// destination's rules, and what those rules remember from one section to
// the next.
#pragma once

#include "destination.hpp"
#include "files.hpp"
#include "output.hpp"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace tarnwick {

// Whether a run writes what it decodes, or reads and checks it only (LIST).
enum class Keep { bytes, nothing };

// The output opened for a section.
struct SectionOutput {
    static constexpr int refused = -1;

    // A descriptor open for writing, Output::nowhere in a run that keeps
    // nothing, or refused: the section may not or cannot be written.
    int fd = refused;
    std::string path;    // the output as messages name it, also when refused
    OpenFailure failure; // when refused: why
};

class SectionOutputs {
  public:
    // `input` is the file the run reads (no section replaces it).
    SectionOutputs(const Destination& destination, Keep keep, std::optional<FileId> input)
        : destination_(destination), keep_(keep), input_(input) {}

    // Opens the output of a section that starts, from its begin line: the
    // name (`name_too_long` when it was too long to be kept whole) and the
    // mode.
    SectionOutput open(std::string_view name, bool name_too_long, unsigned mode);

    // Keeps a section's output open past the end of one part, so that a
    // later part of the same section goes on writing into it: resume(path)
    // hands it back, once; nothing when none is held under the path. An
    // output held to the end of the run is written out and closed with
    // this object, unreported.
    void hold(const std::string& path, std::unique_ptr<Output> output);
    std::unique_ptr<Output> resume(const std::string& path);

  private:
    SectionOutput open_named(std::string_view name, bool name_too_long, unsigned permissions);
    SectionOutput open_typed(unsigned permissions);
    std::optional<std::string> name_to_create(const std::string& leaf);
    std::optional<std::string> free_name(const std::string& leaf);
    Entry probe(const std::string& leaf) const;
    bool is_input(const FileId& id) const { return input_ == id; }
    bool replace(const std::string& leaf);
    Opened create(const std::string& leaf, unsigned permissions);

    const Destination& destination_;
    const Keep keep_;
    const std::optional<FileId> input_;
    OwnedFd dir_fd_;                // the directory that names from begin lines go into
    OwnedFd device_fd_;             // a FIFO or device typed as TO, open for every section
    std::set<FileId> written_;      // every file this run has written
    std::set<std::string> claimed_; // every name a run that keeps nothing would have written
    std::map<std::string, unsigned> suffix_; // the last NAME.N this run took, by NAME
    bool typed_output_used_ = false;
    std::map<std::string, std::unique_ptr<Output>> held_; // by path
};

} // namespace tarnwick
