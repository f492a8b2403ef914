// Diagnostics: one line on standard error, such as "Quillex cli-info: ...".
// Never pass a secret, a token, a key or a full signed URL here.
#pragma once

#include <string_view>

namespace quillex::platform {

// Writes `prefix` + `message` + "\n" to standard error in one write, so lines
// from several threads never interleave. `prefix` is the full area prefix,
// e.g. "Quillex cli-info: " or "quillex-cli: ".
void diagnostic(std::string_view prefix, std::string_view message);

// A replaceable sink for tests; nullptr restores standard error. The sink
// gets each line exactly as it would be written, "\n" included. Line breaks
// inside `message` are written as spaces, so a line stays one line.
using DiagnosticSink = void (*)(std::string_view line);
void set_diagnostic_sink(DiagnosticSink sink);

}  // namespace quillex::platform
