#pragma once

#include "destination.hpp"
#include "messages.hpp"
#include "section_outputs.hpp"

#include <tarnwick/decoder.hpp>

#include <span>
#include <string>

namespace tarnwick {

class Report;
class SectionOutputs;

// Files that a run finds besides its sections (the MIME parts of mail): they
// are written through the run's outputs, under the same naming rules, and
// told to its report.
class SideFiles {
  public:
    virtual ~SideFiles() = default;
    // Called once, before the decoder is first asked for anything.
    virtual void attach(SectionOutputs& outputs, Report& report) = 0;
    virtual bool found_any() const = 0;
    // A file was broken, or the input had a fault besides its sections.
    virtual bool broken() const = 0;
};

// Decodes every section that `decoder` finds. `input_fds` are the
// descriptors behind its source (no section may write to them);
// `input_name` names the one being read in a read error; `on_existing`
// says what a section does to a file of someone else's at the name from
// its begin line.
Status decode_input(Decoder& decoder, std::span<const int> input_fds, const std::string& input_name,
                    const Destination& destination, OnExisting on_existing = OnExisting::replace,
                    SideFiles* side = nullptr);

// Reads the input as decode_input does with names from begin lines, but
// writes no file: lists each section on standard output instead.
Status list_input(Decoder& decoder, std::span<const int> input_fds, const std::string& input_name,
                  OnExisting on_existing, SideFiles* side = nullptr);

} // namespace tarnwick
