/*
 * Answers GET requests for page images, page thumbnails and history thumbnails. The raw path is
 * normalised, limited in length and characters, and split into parts; three parts select a page,
 * two a history thumbnail. The file to read is then found through the manifest cache or the data
 * folder, and the query decides only how long a page may be kept.
 */
#include "app/document_review/document_scheme.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/document_review/export_files.hpp"
#include "app/settings/history_editable.hpp"
#include "quillex/platform/files.hpp"

namespace quillex::document_review {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t max_path_bytes = 128;
// 256 MiB, the most that is read for one answer.
constexpr std::uint64_t max_served_bytes = 268'435'456;
constexpr std::string_view kept_a_year = "private, max-age=31536000, immutable";

platform::SchemeResponse answer(std::uint16_t status, std::string_view cache,
                                std::string body = {}) {
    platform::SchemeResponse response;
    response.status = status;
    // The app's own pages read these cross-origin; no other origin may.
    response.headers = {{"cache-control", std::string(cache)},
                        {"access-control-allow-origin", std::string(platform::kAppOrigin)},
                        {"X-Content-Type-Options", "nosniff"}};
    if (status == 200) response.content_type = "image/png";
    response.body = std::move(body);
    return response;
}

platform::SchemeResponse refused(std::uint16_t status = 404) { return answer(status, "no-store"); }

// The path as sent, before any decoding other than ours.
std::string raw_path(const platform::SchemeRequest& request) {
    std::string_view uri = request.uri;
    const std::size_t scheme = uri.find("://");
    // Without a scheme separator in the URI, the path given with the request is used instead.
    if (scheme == std::string_view::npos) return request.path.empty() ? "/" : request.path;
    uri.remove_prefix(scheme + 3);
    const std::size_t slash = uri.find('/');
    if (slash == std::string_view::npos) return "/";
    uri.remove_prefix(slash);
    uri = uri.substr(0, std::min(uri.find('?'), uri.find('#')));
    return uri.empty() ? "/" : std::string(uri);
}

std::string replace_all(std::string text, std::string_view from) {
    // Resuming after the inserted slash means only one level is decoded: "%252F" holds no "%2F",
    // keeps its percent sign and is refused later.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + 1))
        text.replace(at, from.size(), "/");
    return text;
}

// Keeps empty parts, so "a/2/full/" has four and matches no route. The views point into the
// caller's text, which must outlive them.
std::vector<std::string_view> split(std::string_view text) {
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t slash = text.find('/');
        parts.push_back(text.substr(0, slash));
        if (slash == std::string_view::npos) return parts;
        text.remove_prefix(slash + 1);
    }
}

// The first "v=" piece decides, even if a later one would match. Only the page's current file name
// earns the long lifetime, because the same index gets another file after an edit.
std::string_view cache_for_page(std::string_view query, std::string_view file) {
    if (query.empty()) return "no-store";
    for (;;) {
        const std::size_t amp = query.find('&');
        const std::string_view piece = query.substr(0, amp);
        if (piece.starts_with("v=")) {
            const std::string_view name = piece.substr(2);
            return !name.empty() && name == file ? kept_a_year : "no-store";
        }
        if (amp == std::string_view::npos) return "no-store";
        query.remove_prefix(amp + 1);
    }
}

platform::SchemeResponse serve_file(const fs::path& path, std::string_view cache) {
    struct stat st {};
    // lstat looks at the link itself, so a symbolic link is not a regular file and is refused.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return refused();
    auto bytes = platform::read_file_no_follow(path, max_served_bytes);
    if (!bytes) return refused();
    return answer(200, cache, std::move(*bytes));
}

}  // namespace

platform::SchemeResponse serve_document_request(const platform::SchemeRequest& request,
                                                const DocumentSchemeContext& context) {
    if (request.method != "GET") return refused(405);
    std::string path = replace_all(replace_all(raw_path(request), "%2F"), "%2f");
    if (path.size() > max_path_bytes) return refused();
    // Dots and percent signs are excluded, which rules out "..", file extensions and any other
    // escape.
    const bool plain = std::all_of(path.begin(), path.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '/';
    });
    if (!plain) return refused();
    std::string_view rest = path;
    if (rest.starts_with('/')) rest.remove_prefix(1);
    const std::vector<std::string_view> parts = split(rest);

    if (parts.size() == 3) {
        const std::string_view id = parts[0], index_text = parts[1], kind = parts[2];
        // At most four digits keeps the number within 9999, so the conversion below cannot throw.
        // Leading zeros are allowed: "0002" is index 2.
        if (!document::check_document_id(id) || index_text.empty() || index_text.size() > 4 ||
            !std::all_of(index_text.begin(), index_text.end(),
                         [](char c) { return c >= '0' && c <= '9'; }) ||
            (kind != "full" && kind != "thumb"))
            return refused();
        if (request.window_label != "document-review" || !context.cache) return refused();
        const std::size_t index = std::stoul(std::string(index_text));
        auto manifest = cached_document_manifest(*context.cache, context.documents, id);
        if (!manifest || index >= (*manifest)->manifest.pages.size()) return refused();
        const std::string& file = (*manifest)->manifest.pages[index].file;
        // The file name comes from the manifest, never from the request.
        auto target = kind == "full" ? document::document_resolve_file((*manifest)->folder, file)
                                     : document_page_thumbnail_path(*manifest, index);
        if (!target) return refused();
        // A thumbnail is versioned by its page's file name too, not by its own.
        return serve_file(*target, cache_for_page(request.query, file));
    }
    if (parts.size() == 2 && parts[0] == "history" && settings::is_valid_capture_id(parts[1])) {
        if (request.window_label != "main" || !context.data_folder) return refused();
        auto target = document_thumbnail_path(*context.data_folder, parts[1]);
        if (!target) return refused();
        return serve_file(*target, kept_a_year);
    }
    return refused();
}

}  // namespace quillex::document_review
