// The outputs of a decoding run: which file each section goes to, by the
// destination's rules, and what those rules remember from one section to
// the next.
#pragma once

#include "destination.hpp"
#include "files.hpp"
#include "output.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// Whether a run writes what it decodes, or reads and checks it only (LIST).
enum class Keep { bytes, nothing };

// What a section does to a regular file of someone else's that stands at
// the name from its begin line: replaces it (the default, as the classic
// tools do), or keeps it (KEEP) and goes to the first free NAME.N.
enum class OnExisting { replace, keep };

// What a listing tells of a section's output besides its name; decoding
// says nothing of it.
struct OutputNotes {
    std::optional<OnExisting> existing; // a file of someone else's stood at the name
    bool directory_unwritable = false;  // no file can be created in the directory
    bool names_forgotten = false;       // the names remembered reached their most here
};

// The output opened for a section.
struct SectionOutput {
    static constexpr int refused = -1;

    // A descriptor open for writing, Output::nowhere in a run that keeps
    // nothing, or refused: the section may not or cannot be written.
    int fd = refused;
    std::string path; // the output as messages name it, also when refused
    OutputNotes notes;
    OpenFailure failure; // when refused: why
};

class SectionOutputs {
  public:
    // The most names a run that keeps nothing remembers (those it would
    // write, and those it would add .N to), so that its memory stays bounded
    // whatever the text: past it, a name first met is not remembered, and
    // its repeats are not given .N.
    static constexpr std::size_t names_remembered_max = 65'536;

    // `inputs` are the files the run reads (no section replaces them).
    SectionOutputs(const Destination& destination, Keep keep, OnExisting on_existing,
                   std::vector<FileId> inputs)
        : destination_(destination), keep_(keep), on_existing_(on_existing),
          inputs_(std::move(inputs)) {}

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

    // How many names the run has looked up in the destination directory:
    // its work on names, which stays in proportion to its sections and the
    // files that stand in their way.
    std::uint64_t lookups() const { return lookups_; }

  private:
    // The free-name search for a NAME: the N of the last NAME.N taken, and
    // whether the search has given up on NAME for the rest of the run.
    struct Suffix {
        std::uint64_t last = 0;
        bool given_up = false;
    };

    SectionOutput open_named(std::string_view name, bool name_too_long, unsigned permissions);
    SectionOutput open_typed(unsigned permissions);
    std::optional<std::string> name_to_create(const std::string& leaf, OutputNotes& notes);
    std::optional<std::string> free_name(const std::string& leaf, OutputNotes& notes);
    Suffix* suffix_of(const std::string& leaf, OutputNotes& notes);
    bool may_remember(OutputNotes& notes);
    Entry probe(const std::string& leaf);
    NameState lookup(const std::string& name);
    bool is_input(const FileId& id) const {
        return std::ranges::find(inputs_, id) != inputs_.end();
    }
    bool is_input(int fd) const;
    bool replace(const std::string& leaf);
    Opened create(const std::string& leaf, unsigned permissions, OutputNotes& notes);

    const Destination& destination_;
    const Keep keep_;
    const OnExisting on_existing_;
    const std::vector<FileId> inputs_;
    OwnedFd dir_fd_;                       // the directory that names from begin lines go into
    OwnedFd device_fd_;                    // a FIFO or device typed as TO, open for every section
    std::set<FileId> written_;             // every file this run has written
    std::set<std::string> claimed_;        // every name a run that keeps nothing would have written
    std::map<std::string, Suffix> suffix_; // by NAME
    bool forgetting_ = false;              // a run that keeps nothing remembers no more names
    std::uint64_t lookups_ = 0;
    bool typed_output_used_ = false;
    std::map<std::string, std::unique_ptr<Output>> held_; // by path
};

} // namespace tarnwick
