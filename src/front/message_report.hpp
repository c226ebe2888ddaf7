// What a decode run finds, told as the messages of decoding on standard
// error, and at the end of a run that failed, which sections are not whole.
#pragma once

#include "messages.hpp"
#include "report.hpp"

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

namespace tarnwick {

class MessageReport : public Report {
  public:
    void tell(const Finding& finding) override;

    // Ends the messages of a run that returned `status`: when it failed
    // (not by a break) with sections not whole, the summary that names
    // them. Gives `status`.
    Status finish(Status status);

  private:
    void tell_unwritable(const Finding& finding);
    void say_once(const std::string& line);
    void not_whole(std::string_view why);

    std::set<std::string> said_; // the lines that say why, each said once in a run
    std::string path_;           // the current section's output
    bool in_section_ = false;    // a section has begun and not been told as over
    // Why the current section is not whole besides its end: a failed line
    // checksum, or a file that its repair lines find damaged; empty if none.
    std::string_view damage_;
    std::int64_t sections_ = 0;
    std::int64_t not_whole_ = 0;
    std::string named_; // the first sections not whole, as the summary names them
};

} // namespace tarnwick
