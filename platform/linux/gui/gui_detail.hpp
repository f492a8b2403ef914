// Pure helpers of the desktop layer, kept apart so unit tests can reach them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillex::platform::detail {

// "scheme://host[:port]" of an absolute address, lower-cased, default http(s)
// ports dropped; a blob: address gives its inner origin. Addresses without a
// host (about:, data:, file:) and unparsable ones give nullopt, the opaque
// origin that matches nothing.
std::optional<std::string> origin_of(std::string_view uri);

// Window labels: 1 to 128 of letters, digits and "-_:/".
bool is_valid_label(std::string_view label);
// Event names: 1 to 256 of letters, digits and "-_:/".
bool is_valid_event_name(std::string_view name);
// Scheme names we may register: a lower-case letter, then lower-case
// letters, digits, "+", "-" or "."; at most 64 characters.
bool is_valid_scheme_name(std::string_view name);

// The page interface script for a window with `label` (a valid label).
std::string page_interface_script(std::string_view label);

// A script that calls `function` of the page interface with `first_argument`
// (already a JS literal) and the JSON text `json`, carried as base64 so that
// no text of it is ever read as code.
std::string page_call_script(std::string_view function, std::string_view first_argument,
                             std::string_view json);

// The local paths of the file: addresses in a text/uri-list (comments and
// other schemes skipped).
std::vector<std::filesystem::path> paths_from_uri_list(std::string_view uri_list);

// The file: addresses of `paths`; nullopt when a path is not absolute.
std::optional<std::vector<std::string>> file_uris(const std::vector<std::filesystem::path>& paths);

}  // namespace quillex::platform::detail
