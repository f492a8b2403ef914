// The text form of history.json: reading every accepted form and writing
// the current one.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings/history.hpp"

namespace quillex::settings {

// Reads the whole file text. Errors are the texts users see: the JSON
// reader's message with its position, "data did not match any variant of
// untagged enum HistoryInput", "trailing characters ..." or
// "Unsupported history version".
std::expected<std::vector<HistoryEntry>, std::string> parse_history_text(std::string_view text);

// {"version":1,"entries":[...]} with no white space.
std::expected<std::string, std::string> serialize_history(const std::vector<HistoryEntry>& entries);

}  // namespace quillex::settings
