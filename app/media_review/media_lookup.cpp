/*
 * Turns a history id, a command-line argument or a request's headers into a typed media path, a
 * folder path or an image request, or into an error text. resolve_history_media is the base: the
 * image, recording and command-line lookups narrow or extend its result, and media_mime_for_path
 * types a file by its name alone. Only resolve_media_source asks the disk what lies at a path, so
 * the other lookups can return files that are gone.
 */
#include "app/media_review/media_lookup.hpp"

#include <algorithm>
#include <system_error>

#include "shared/text/text.hpp"

namespace quillex::media_review {
namespace {

namespace fs = std::filesystem;

// The first match wins, and names match in any case. The pointer leads into the caller's headers
// and lives no longer than they do.
const platform::Header* find_header(std::span<const platform::Header> headers,
                                    std::string_view name) {
    for (const platform::Header& header : headers)
        if (text::text_equals_ignore_case(header.name, name)) return &header;
    return nullptr;
}

}  // namespace

bool is_visible_header_value(std::string_view value) {
    // An empty value passes, since it has no character to fail. Bytes from 0x7F up are refused, so
    // one UTF-8 letter outside ASCII fails the whole value.
    return std::ranges::all_of(value, [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b == '\t' || (b >= 0x20 && b <= 0x7E);
    });
}

std::expected<MediaType, std::string> media_mime_for_path(const fs::path& path) {
    const std::string name = path.filename().string();
    const auto fail = std::unexpected(std::string(kUnsupportedType));
    if (name.empty() || name == "..") return fail;
    // The last dot counts: "a.b.Gif" gives "Gif". A dot at index 0, as in ".mp4", starts a name
    // that has no extension.
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return fail;
    std::string extension = name.substr(dot + 1);
    if (extension.empty() || !text::is_valid_utf8(extension)) return fail;
    // Only ASCII letters are lowered, whatever the locale, so the keys of the table below must be
    // lowercase to match.
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    struct Known {
        std::string_view extension;
        MediaType type;
    };
    static constexpr Known kKnown[] = {
        {"png", {MediaKind::image, "image/png"}},       {"jpg", {MediaKind::image, "image/jpeg"}},
        {"jpeg", {MediaKind::image, "image/jpeg"}},     {"webp", {MediaKind::image, "image/webp"}},
        {"gif", {MediaKind::gif, "image/gif"}},         {"mp4", {MediaKind::video, "video/mp4"}},
        {"mov", {MediaKind::video, "video/quicktime"}}, {"webm", {MediaKind::video, "video/webm"}},
        {"wav", {MediaKind::audio, "audio/wav"}},       {"m4a", {MediaKind::audio, "audio/mp4"}},
    };
    for (const Known& known : kKnown)
        if (extension == known.extension) return known.type;
    return fail;
}

Lookup resolve_history_media(settings::History& history, std::string_view id) {
    std::optional<std::string> location;
    {
        // The location is copied out because the entries are reached through `locked`, which ends
        // with this block.
        auto locked = history.lock();
        for (const settings::HistoryEntry& entry : locked.entries())
            if (entry.id == id && entry.kind == "save") {
                // The first save entry decides, even if the path check below then refuses it; a
                // later one with the same id is not tried.
                location = entry.location;
                break;
            }
    }
    if (!location || !fs::path(*location).is_absolute())
        return std::unexpected(std::string(kNotInHistory));
    auto type = media_mime_for_path(*location);
    if (!type) return std::unexpected(std::move(type.error()));
    return HistoryMedia{fs::path(*location), type->kind, type->mime};
}

Lookup require_history_image(settings::History& history, std::string_view id) {
    auto media = resolve_history_media(history, id);
    // A GIF has a kind of its own, so it is refused here although its MIME type starts with
    // "image/".
    if (media && media->kind != MediaKind::image) return std::unexpected(std::string(kNotAnImage));
    return media;
}

std::expected<fs::path, std::string> studio_recording_for_history(settings::History& history,
                                                                  std::string_view id) {
    auto media = resolve_history_media(history, id);
    // Every failed lookup, even one for an unsupported type, is folded into this one error.
    if (!media || !media->mime.starts_with("video/"))
        return std::unexpected(std::string(kNotARecording));
    return media->path;
}

std::expected<MediaSource, std::string> resolve_media_source(settings::History& history,
                                                             std::string_view source) {
    const auto not_found = [&] {
        return std::unexpected("Media '" + std::string(source) +
                               "' was not found in history or on disk.");
    };
    // Only a regular file is media: a FIFO or a device would hold the export
    // (and its slot) in an open or a read that never ends, so it is refused
    // at once for what it is. A folder, or a path that cannot be looked at,
    // is not found.
    const auto not_regular = [&] {
        return std::unexpected("Media '" + std::string(source) + "' is not a regular file.");
    };
    enum class At { nothing, file, unreadable, other };
    const auto what_is_at = [](const fs::path& path) {
        std::error_code error;
        const fs::file_status status = fs::status(path, error);
        // Tested before `error`, which a missing path may set as well; in the other order a
        // history item whose file is gone would be refused here. status follows links, so a link
        // counts as its target.
        if (status.type() == fs::file_type::not_found) return At::nothing;
        if (error || fs::is_directory(status)) return At::unreadable;
        return fs::is_regular_file(status) ? At::file : At::other;
    };
    // Any failed history lookup, not just an unknown id, falls through to the disk.
    if (auto media = resolve_history_media(history, source)) {
        // A history item whose file is gone fails later, with the reader's
        // own error.
        switch (what_is_at(media->path)) {
            case At::unreadable:
                return not_found();
            case At::other:
                return not_regular();
            case At::nothing:
            case At::file:
                break;
        }
        return MediaSource{media->path, std::string(source), media->kind};
    }
    const fs::path path{std::string(source)};
    switch (what_is_at(path)) {
        case At::nothing:
        case At::unreadable:
            return not_found();
        case At::other:
            return not_regular();
        case At::file:
            break;
    }
    // Typed only after the disk check, so a missing "x.txt" is reported as not found rather than
    // unsupported.
    auto type = media_mime_for_path(path);
    if (!type) return std::unexpected(std::move(type.error()));
    return MediaSource{path, std::nullopt, type->kind};
}

std::expected<fs::path, std::string> recording_data_dir(
    const std::expected<fs::path, std::string>& data_folder, std::string_view id) {
    // With no dots or slashes the id can only name one folder directly below recording-data; ".."
    // and "a/b" fail. It is judged before data_folder, so a bad id hides a folder error.
    const bool valid = !id.empty() && id.size() <= 64 && std::ranges::all_of(id, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '_';
    });
    if (!valid) return std::unexpected(std::string(kNotARecording));
    if (!data_folder) return std::unexpected(data_folder.error());
    return *data_folder / "recording-data" / std::string(id);
}

std::expected<ReviewImageRequest, std::string> parse_review_request_headers(
    std::span<const platform::Header> headers, bool body_is_raw, std::string_view body) {
    const platform::Header* id = find_header(headers, "quillex-review-id");
    if (id == nullptr || !is_visible_header_value(id->value))
        return std::unexpected(std::string(kNotInHistory));
    const platform::Header* ask = find_header(headers, "quillex-review-ask");
    // Only exactly "1" asks; "true" or "01" leaves the flag off without failing the request.
    const bool asked = ask != nullptr && is_visible_header_value(ask->value) && ask->value == "1";
    static constexpr std::string_view kSignature{"\x89PNG\r\n\x1a\n", 8};
    if (!body_is_raw || body.size() <= 7 || !body.starts_with(kSignature))
        return std::unexpected(i18n::interface_text(kPngRequired));
    // Runs before the body is copied; exactly kMaxReviewPng bytes still pass.
    if (body.size() > kMaxReviewPng) return std::unexpected(i18n::interface_text(kPngTooLarge));
    return ReviewImageRequest{id->value, asked, std::string(body)};
}

}  // namespace quillex::media_review
