#include "section_outputs.hpp"

#include "names.hpp"

namespace tarnwick {

using Kind = Destination::Kind;

SectionOutput SectionOutputs::open(std::string_view name, bool name_too_long, unsigned mode) {
    // The begin line's permission bits, never execute or special ones; the umask applies.
    const unsigned permissions = mode & 0666u;
    if (destination_.kind == Kind::names_from_begin_lines)
        return open_named(name, name_too_long, permissions);
    return open_typed(permissions);
}

// A name from the begin line, reduced to its last component, in the
// destination directory, opened once for the whole run.
SectionOutput SectionOutputs::open_named(std::string_view name, bool name_too_long,
                                         unsigned permissions) {
    const std::string& prefix = destination_.path;
    const std::string_view base = name_too_long ? name : last_component(name);
    SectionOutput out{SectionOutput::refused, prefix + std::string(base), {}, {}};
    if (name_too_long || base.empty() || base == "." || base == ".." || holds_control(base))
        return out;

    const auto slash = prefix.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : prefix.substr(0, slash + 1);
    const std::string leaf = out.path.substr(slash == std::string::npos ? 0 : slash + 1);
    if (dir_fd_.get() < 0) {
        const Opened opened = open_directory(dir);
        dir_fd_.reset(opened.fd);
        if (opened.fd < 0) out.failure = {opened.error, dir};
    }
    if (dir_fd_.get() < 0) return out;

    const auto chosen = name_to_create(leaf, out.notes);
    if (chosen) {
        out.path += chosen->substr(leaf.size());
        const Opened created = create(*chosen, permissions, out.notes);
        out.fd = created.fd;
        if (created.error != 0) out.failure = {created.error, out.path};
    }
    // A file that stands at the name is told of only for a section written.
    if (out.fd == SectionOutput::refused) out.notes.existing.reset();
    return out;
}

// The name in the directory that a section asking for `leaf` is created
// under: the name itself when nothing stands there, or when what stands
// there is a regular file of someone else's, which is replaced by a new
// one; the first free NAME.N when an earlier section of this run wrote
// it, or when the file of someone else's is kept; nothing when the
// section is refused (anything but a regular file there, the input itself
// to be replaced, or no free name).
std::optional<std::string> SectionOutputs::name_to_create(const std::string& leaf,
                                                          OutputNotes& notes) {
    const Entry entry = probe(leaf);
    switch (entry.kind) {
    case Entry::Kind::missing:
        return leaf;
    case Entry::Kind::other:
        return std::nullopt;
    case Entry::Kind::regular:
        break;
    }
    if (claimed_.contains(leaf) || written_.contains(entry.id)) return free_name(leaf, notes);
    if (on_existing_ == OnExisting::keep) {
        notes.existing = OnExisting::keep;
        return free_name(leaf, notes);
    }
    if (is_input(entry.id) || !replace(leaf)) return std::nullopt;
    notes.existing = OnExisting::replace;
    return leaf;
}

// The first NAME.1, NAME.2, ... that names nothing in the directory,
// searched from the last one this run took for NAME. Every name that
// stands is passed, however many; the search gives up at the first name
// that cannot be looked up (too long for the system, say), and the later
// sections of NAME are refused without a search.
std::optional<std::string> SectionOutputs::free_name(const std::string& leaf, OutputNotes& notes) {
    Suffix unremembered;
    Suffix* const suffix = suffix_of(leaf, notes);
    Suffix& search = suffix ? *suffix : unremembered;
    while (!search.given_up) {
        const std::string name = leaf + "." + std::to_string(++search.last);
        switch (lookup(name)) {
        case NameState::free:
            return name;
        case NameState::taken:
            break;
        case NameState::unusable:
            search.given_up = true;
            break;
        }
    }
    return std::nullopt;
}

// The search state kept for NAME; nothing when a run that keeps nothing
// remembers no more names, whose search then starts afresh each time.
SectionOutputs::Suffix* SectionOutputs::suffix_of(const std::string& leaf, OutputNotes& notes) {
    if (const auto found = suffix_.find(leaf); found != suffix_.end()) return &found->second;
    return may_remember(notes) ? &suffix_[leaf] : nullptr;
}

// Whether one more name may be remembered. A run that writes remembers
// what it wrote, as its files are there; a run that keeps nothing
// remembers up to names_remembered_max names, and notes once where it
// stops.
bool SectionOutputs::may_remember(OutputNotes& notes) {
    if (keep_ == Keep::bytes || claimed_.size() + suffix_.size() < names_remembered_max)
        return true;
    notes.names_forgotten = !forgetting_;
    forgetting_ = true;
    return false;
}

// What stands under a name in the destination directory. A run that keeps
// nothing sees the directory as the run that writes would: each name it
// claims stands as a file this run wrote, and nothing is changed.
Entry SectionOutputs::probe(const std::string& leaf) {
    ++lookups_;
    if (claimed_.contains(leaf)) return {Entry::Kind::regular, {}};
    return probe_entry(dir_fd_.get(), leaf);
}

NameState SectionOutputs::lookup(const std::string& name) {
    ++lookups_;
    if (claimed_.contains(name)) return NameState::taken;
    return name_state(dir_fd_.get(), name);
}

bool SectionOutputs::replace(const std::string& leaf) {
    return keep_ == Keep::nothing || remove_entry(dir_fd_.get(), leaf);
}

// A run that keeps nothing creates no file: it refuses where no file can be
// created, and claims the name.
Opened SectionOutputs::create(const std::string& leaf, unsigned permissions, OutputNotes& notes) {
    if (keep_ == Keep::nothing) {
        if (!may_create_in(dir_fd_.get())) {
            notes.directory_unwritable = true;
            return {SectionOutput::refused, 0};
        }
        if (may_remember(notes)) claimed_.insert(leaf);
        return {Output::nowhere, 0};
    }
    const Opened created = create_new(dir_fd_.get(), leaf, permissions);
    if (const auto id = created.fd >= 0 ? file_id(created.fd) : std::nullopt) written_.insert(*id);
    return created;
}

// Whether an output just opened is the input, by whatever path it was
// reached: what is written to it would come back as input, or never end.
bool SectionOutputs::is_input(int fd) const {
    const auto id = stream_id(fd);
    return id && is_input(*id);
}

// The destination typed as TO: a FIFO or a device takes every section; a
// file, created anew, or standard output one section only (one that is the
// input has been refused before the run). A FIFO or device is checked
// again as opened: a link to the input may have taken its place since.
SectionOutput SectionOutputs::open_typed(unsigned permissions) {
    SectionOutput out{SectionOutput::refused, destination_.path, {}, {}};
    if (destination_.kind == Kind::device) {
        // Opened once, so that a FIFO's reader sees every section in one
        // stream; each section writes through a descriptor of its own.
        if (device_fd_.get() < 0) {
            const Opened opened = open_typed_destination(destination_, permissions);
            device_fd_.reset(opened.fd);
            out.failure = {opened.error, out.path};
        }
        if (device_fd_.get() >= 0 && is_input(device_fd_.get())) device_fd_.reset(-1);
        if (device_fd_.get() >= 0) out.fd = duplicate(device_fd_.get());
        return out;
    }
    if (typed_output_used_) {
        out.failure.typed_file_taken = destination_.kind == Kind::new_file;
        return out;
    }
    typed_output_used_ = true;
    const Opened opened = open_typed_destination(destination_, permissions);
    out.fd = opened.fd;
    out.failure = {opened.error, out.path};
    return out;
}

void SectionOutputs::hold(const std::string& path, std::unique_ptr<Output> output) {
    held_[path] = std::move(output);
}

std::unique_ptr<Output> SectionOutputs::resume(const std::string& path) {
    auto held = held_.extract(path);
    return held ? std::move(held.mapped()) : nullptr;
}

} // namespace tarnwick
