/*
 * Answers page requests from a table of compressed files. find_asset chooses the record,
 * serve_asset unpacks it and checks its length, and content_type_for and page_policy supply the
 * type and, for pages, the policy header. Nothing is cached, so each request unpacks its file
 * again.
 */
#include "app/config/assets.hpp"

#include <brotli/decode.h>
#include <fmt/format.h>

#include "app/config/config.hpp"
#include "quillex/platform/diagnostics.hpp"

namespace quillex::config {

namespace {

struct TypeByExtension {
    std::string_view extension;
    std::string_view type;
};

// Extensions must be written in lower case with their dot, since only the requested name is folded
// before comparing.
constexpr TypeByExtension kTypes[] = {
    {".html", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".json", "application/json"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".webp", "image/webp"},
    {".gif", "image/gif"},
    {".svg", "image/svg+xml"},
    {".ico", "image/x-icon"},
    {".mp4", "video/mp4"},
    {".woff2", "font/woff2"},
    {".woff", "font/woff"},
    {".ttf", "font/ttf"},
    {".txt", "text/plain; charset=utf-8"},
    {".wasm", "application/wasm"},
};

// Case-sensitive and linear; the first of two equal paths wins. The pointer refers into the
// table's records.
const AssetRecord* find_exact(const AssetTable& table, std::string_view path) {
    for (const AssetRecord& record : table.records)
        if (record.path == path) return &record;
    return nullptr;
}

}  // namespace

std::string_view content_type_for(std::string_view path) {
    // Looks at the last path segment only, so the dot in "/dir.v2/file" does not count as an
    // extension.
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos) {
        const std::string_view extension = name.substr(dot);
        for (const auto& [known, type] : kTypes) {
            // Equal lengths keep the index below within both strings.
            if (extension.size() != known.size()) continue;
            bool same = true;
            // Setting bit 0x20 lowers ASCII letters and leaves the dot and digits as they are, so
            // ".MP4" matches ".mp4".
            for (std::size_t i = 0; i < known.size() && same; ++i)
                same = (extension[i] | 0x20) == known[i];
            if (same) return type;
        }
    }
    return "application/octet-stream";
}

std::string page_policy(const AssetTable& table) {
    std::string policy(application_config().content_security_policy);
    policy += "; script-src 'self'";
    for (std::string_view digest : table.script_digests) {
        policy += ' ';
        policy += digest;
    }
    return policy;
}

const AssetRecord* find_asset(const AssetTable& table, std::string_view path) {
    // For "/docs" this tries "/docs", "/docs.html" and "/docs/index.html" in turn.
    if (const AssetRecord* found = find_exact(table, path)) return found;
    if (const AssetRecord* found = find_exact(table, fmt::format("{}.html", path))) return found;
    if (const AssetRecord* found = find_exact(table, fmt::format("{}/index.html", path)))
        return found;
    // An unknown path such as "/settings" therefore gets the main page with status 200, not a 404.
    if (const AssetRecord* found = find_exact(table, "index.html")) return found;
    return find_exact(table, "/index.html");
}

platform::SchemeResponse serve_asset(const AssetTable& table, std::string_view path) {
    const AssetRecord* record = find_asset(table, path);
    if (record == nullptr) return {404, "text/plain; charset=utf-8", {}, "not found"};
    std::string body(record->plain_size, '\0');
    // Holds the buffer's capacity going in and the number of bytes written coming out.
    std::size_t decoded = body.size();
    const BrotliDecoderResult result =
        BrotliDecoderDecompress(record->data.size(), record->data.data(), &decoded,
                                reinterpret_cast<std::uint8_t*>(body.data()));
    // The length is compared too, because a shorter result would leave zero bytes at the end of
    // the body.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != record->plain_size) {
        platform::diagnostic("Quillex assets: ", fmt::format("{} does not unpack", record->path));
        return {500, "text/plain; charset=utf-8", {}, "damaged asset"};
    }
    // The type comes from the record's path, since a request such as "/docs" has no extension.
    platform::SchemeResponse response{
        200, std::string(content_type_for(record->path)), {}, std::move(body)};
    if (record->path.ends_with(".html"))
        response.headers.push_back({"Content-Security-Policy", page_policy(table)});
    return response;
}

platform::SchemeHandler make_app_pages_handler() {
    return [](platform::SchemeRequest request, platform::SchemeResponder responder) {
        responder.respond(serve_asset(embedded_assets(), request.path));
    };
}

}  // namespace quillex::config
