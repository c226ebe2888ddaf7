// What a decode run finds, told as the messages of decoding on standard error.
#pragma once

#include "report.hpp"

namespace tarnwick {

class MessageReport : public Report {
  public:
    void tell(const Finding& finding) override;
};

} // namespace tarnwick
