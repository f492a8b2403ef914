// Unicode case mapping for keys that are compared without regard to case
// (executable names, window classes).
#pragma once

#include <string>
#include <string_view>

namespace quillex::text_scan {

// The root locale's full lower-case mapping of `text` (one character may
// become several); ill-formed UTF-8 is replaced by U+FFFD first.
std::string full_lowercase(std::string_view text);

}  // namespace quillex::text_scan
