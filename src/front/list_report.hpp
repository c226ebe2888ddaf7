// LIST: what a decode run finds, told as one line per section on standard
// output (the format is in list_texts.hpp and tarnwick(1)).
#pragma once

#include "messages.hpp"
#include "report.hpp"

#include <tarnwick/decoder.hpp>

#include <cstdint>
#include <string>

namespace tarnwick {

class ListReport : public Report {
  public:
    explicit ListReport(const Decoder& decoder) : decoder_(decoder) {}

    void tell(const Finding& finding) override;

    // Ends the listing of a run that returned `status`: the summary line
    // when the run read its input to the end and found a section; the
    // run's status, or failed when a line could not be written.
    Status finish(Status status);

  private:
    void begin_row(const Finding& section);
    void tell_other_text();
    void end_row(std::string_view word, std::int64_t bytes, std::string_view path);
    void write(std::string_view line);

    const Decoder& decoder_;
    // The section being read: its kind and mode columns, its detail lines
    // (those of its data, then those of its output).
    std::string kind_;
    std::string mode_;
    std::string details_;
    std::string output_details_;
    std::string repair_details_; // why its repair lines would not repair it
    bool mismatched_ = false;

    std::int64_t sections_ = 0;
    std::int64_t bytes_ = 0;
    std::int64_t not_ok_ = 0;
    int write_error_ = 0; // the errno of the first write that failed
};

} // namespace tarnwick
