// Collects diagnostic lines in place of standard error while it lives. One
// capture at a time per process.
#pragma once

#include <string>
#include <vector>

namespace quillex::platform::testing {

class DiagnosticCapture {
  public:
    DiagnosticCapture();
    ~DiagnosticCapture();
    DiagnosticCapture(const DiagnosticCapture&) = delete;
    DiagnosticCapture& operator=(const DiagnosticCapture&) = delete;

    // The lines so far, each with its "\n".
    std::vector<std::string> lines() const;
    void clear();
};

}  // namespace quillex::platform::testing
