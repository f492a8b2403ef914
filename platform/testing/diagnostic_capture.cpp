/*
 * Routes diagnostics into a process-wide list under one mutex, because the sink is a free function
 * with no capture object to write to. The constructor empties the list before installing the sink,
 * so an earlier capture's lines do not show.
 */
#include "platform/testing/diagnostic_capture.hpp"

#include <mutex>
#include <string_view>

#include "quillex/platform/diagnostics.hpp"

namespace quillex::platform::testing {

namespace {

std::mutex g_mutex;
std::vector<std::string> g_lines;

void collect(std::string_view line) {
    std::lock_guard lock(g_mutex);
    g_lines.emplace_back(line);
}

}  // namespace

DiagnosticCapture::DiagnosticCapture() {
    clear();
    set_diagnostic_sink(&collect);
}

DiagnosticCapture::~DiagnosticCapture() { set_diagnostic_sink(nullptr); }

// Returns a copy, so a test can walk it while other threads still log.
std::vector<std::string> DiagnosticCapture::lines() const {
    std::lock_guard lock(g_mutex);
    return g_lines;
}

void DiagnosticCapture::clear() {
    std::lock_guard lock(g_mutex);
    g_lines.clear();
}

}  // namespace quillex::platform::testing
