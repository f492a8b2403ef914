// The embedded front end: one brotli-compressed record per file of the web
// build, served to the web views under the app's own origin.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "quillex/platform/webview.hpp"

namespace quillex::config {

struct AssetRecord {
    std::string_view path;                // "/index.html", "/assets/bridge-<hash>.js"
    std::span<const unsigned char> data;  // brotli
    std::size_t plain_size = 0;
};

struct AssetTable {
    std::span<const AssetRecord> records;
    // "'sha256-<base64>'" for every script of the set.
    std::span<const std::string_view> script_digests;
};

// The table generated from the web build.
const AssetTable& embedded_assets();

std::string_view content_type_for(std::string_view path);

// The configured policy with `script-src 'self'` and the scripts' digests.
std::string page_policy(const AssetTable& table);

// The record for a request path: as given, then with ".html", then with
// "/index.html", then the main page. Null only when the table lacks even that.
const AssetRecord* find_asset(const AssetTable& table, std::string_view path);

// The whole answer to a request for `path`: the unpacked file with its type,
// and for pages the policy header.
platform::SchemeResponse serve_asset(const AssetTable& table, std::string_view path);

// The handler the shell gives the web host as `app_pages`.
platform::SchemeHandler make_app_pages_handler();

}  // namespace quillex::config
