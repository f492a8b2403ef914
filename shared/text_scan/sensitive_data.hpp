// The detection matcher: finds e-mail addresses, IP addresses, IBANs, card
// and phone numbers and secrets in one searched text, or every occurrence
// of a caller's literal phrase instead.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "shared/text_scan/regex.hpp"
#include "shared/text_scan/sensitive_patterns.hpp"

namespace quillex::text_scan {

// The spans of one text, or the engine's message when a search of it could
// not finish: such a text was not searched, and is never taken as clean.
using SpanSearch = std::expected<std::vector<SensitiveSpan>, std::string>;

// With a literal pattern only its matches (overlapping ones included) are
// reported; without one, find_sensitive_spans. Text that is not valid UTF-8
// gives nothing.
SpanSearch find_spans(std::string_view text, const Regex* literal);

// Eight steps in a fixed order, each appending the validated matches of its
// pattern; spans of different steps may overlap.
SpanSearch find_sensitive_spans(std::string_view text);

}  // namespace quillex::text_scan
