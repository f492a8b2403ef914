#include "quillex/platform/diagnostics.hpp"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

namespace quillex::platform {

namespace {

std::atomic<DiagnosticSink> g_sink{nullptr};

}  // namespace

void diagnostic(std::string_view prefix, std::string_view message) {
    std::string line;
    line.reserve(prefix.size() + message.size() + 1);
    line.append(prefix);
    line.append(message);
    // A message with its own line breaks (a child's output, say) must still
    // be one line, or it could pass for lines of another area.
    for (std::size_t i = prefix.size(); i < line.size(); ++i) {
        if (line[i] == '\n' || line[i] == '\r') line[i] = ' ';
    }
    line.push_back('\n');

    if (DiagnosticSink sink = g_sink.load(std::memory_order_acquire)) {
        sink(line);
        return;
    }
    std::string_view rest = line;
    while (!rest.empty()) {
        ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return;  // nowhere left to report it
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
}

void set_diagnostic_sink(DiagnosticSink sink) { g_sink.store(sink, std::memory_order_release); }

}  // namespace quillex::platform
