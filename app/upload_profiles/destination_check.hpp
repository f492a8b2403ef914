// The check every upload destination passes before it is stored or used,
// with the address rules it is built from. Errors are "uploader:<code>"
// texts; every function here is pure and may run on any thread.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "app/upload_profiles/upload_destination.hpp"

namespace quillex::upload_profiles {

struct ParsedUrl {
    std::string scheme;
    std::string host;  // ASCII letters in lower case
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
    bool has_user = false;
    bool has_password = false;
    std::string text;  // the URL as the parser writes it
};

// Any URL; the error is "Geçerli HTTPS adresi gerekli".
Result<ParsedUrl> parse_url(std::string_view text);
// An https URL with a host and without user name or password. Errors:
// "Geçerli HTTPS adresi gerekli" when the text is no URL, else
// "Kimlik bilgisi içermeyen HTTPS adresi gerekli".
Result<ParsedUrl> parse_https_url(std::string_view text);

// The first failing rule's "uploader:<code>", or success.
Result<void> validate_upload_destination(const UploadDestination& destination);

namespace detail {
// The rules below are exposed for their own tests.
Result<std::string> check_header_name(std::string_view name);
bool check_header_value(std::string_view value);
bool is_valid_field_name(std::string_view name);
std::optional<std::string> json_path_to_pointer(std::string_view path);
bool link_regex_is_valid(std::string_view pattern, std::string_view group);
Result<void> check_s3_bucket(std::string_view endpoint, std::string_view region,
                             std::string_view bucket);
Result<std::string> expand_key_template(std::string_view key_template, std::string_view file_name,
                                        std::string_view date);
Result<std::string> s3_public_link(std::string_view url_template, std::string_view bucket,
                                   std::string_view key);
}  // namespace detail

}  // namespace quillex::upload_profiles
