/*
 * Answers web view requests for saved history media and for preset pictures. The handler checks
 * the window label first, then hands the request and its responder to a blocking worker, which
 * does the file work and responds. For history media the worker goes from id to saved file to
 * size-and-time stamp, and ends in a cached JPEG preview or the file itself; without a usable
 * file, a preview request falls back on the editable capture. The previews live in one MediaCaches
 * per app, and the history is wired to the same cache so that removed entries leave it.
 */
#include "app/shell/media_scheme.hpp"

#include <algorithm>
#include <chrono>

#include "app/image_editor/preset_assets.hpp"
#include "app/media_review/media_ranges.hpp"
#include "app/shell/app.hpp"
#include "app/shell/app_services.hpp"
#include "app/shell/media_thumbnails.hpp"
#include "app/shell/studio_tracks.hpp"
#include "quillex/platform/files.hpp"

namespace quillex::shell {
namespace {

namespace fs = std::filesystem;

// 33'554'432 bytes are 32 MiB and 50'331'648 are 48 MiB. A file of exactly the cap still passes;
// one byte more gives 413.
constexpr std::uint64_t kImageCap = 33'554'432;
constexpr std::uint64_t kGifCap = 50'331'648;
constexpr std::string_view kPresetPrefix = "preset-asset/";

// The id later becomes part of a file name, `<id>.thumb`, so the alphabet must stay without
// slashes and dots.
bool is_media_id(std::string_view id) {
    return !id.empty() && id.size() <= 64 && std::ranges::all_of(id, [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') ||
               c == '-';
    });
}

std::vector<platform::Header> guard_headers() { return media_review::media_guard_headers(); }

platform::SchemeResponse status_only(std::uint16_t status) {
    return media_review::empty_status_response(status);
}

// The length header is taken before the body is moved away, so a HEAD answer announces the size
// that GET would send while its own body stays empty.
platform::SchemeResponse bytes_response(std::string_view mime, std::string body, bool head) {
    platform::SchemeResponse response{200, std::string(mime), guard_headers(), {}};
    response.headers.push_back({"content-length", std::to_string(body.size())});
    if (!head) response.body = std::move(body);
    return response;
}

// Without a data folder the previews are still made, but kept in memory only.
std::optional<fs::path> thumbnail_folder(App& app) {
    auto data = app.data_folder();
    if (!data) return std::nullopt;
    return *data / "thumbnail-cache";
}

}  // namespace

// The previews kept in memory and the counts of previews made at once, of
// still images and of videos apart, for one app.
struct MediaCaches {
    runtime::ByteCache bytes;
    // Stills and moving pictures draw on separate counts, so a queue of slow video frames does not
    // hold up image previews.
    ThumbnailPermits image_permits;
    ThumbnailPermits video_permits;
};

namespace {

MediaCaches& media_caches(App& app) { return app.services().media_caches.get(); }

}  // namespace

std::optional<HistoryMedia> media_of_path(const fs::path& path) {
    auto type = media_review::media_mime_for_path(path);
    if (!type) return std::nullopt;
    return HistoryMedia{path, type->kind, type->mime};
}

std::optional<HistoryMedia> resolve_history_media(App& app, std::string_view id) {
    auto media = media_review::resolve_history_media(app.state().history, id);
    if (!media) return std::nullopt;
    return std::move(*media);
}

platform::SchemeResponse serve_media_request(App& app, const platform::SchemeRequest& request) {
    const bool head = request.method == "HEAD";
    // The method is judged before the id, so a POST gets 405 even when its id is malformed.
    if (!head && request.method != "GET") return status_only(405);
    std::string_view id = request.path;
    while (id.starts_with('/')) id.remove_prefix(1);
    if (!is_media_id(id)) return status_only(404);
    const bool thumbnail = request.query == "thumbnail";
    // Track requests leave here, before the entry's own file is looked up, so the size caps and
    // the preview fallback below do not touch them.
    if (is_studio_track_query(request.query))
        return serve_studio_track(app.state().history, app.data_folder(), id, request.query, head,
                                  platform::find_header(request.headers, "range"));
    // An entry without a servable file may still keep its editable capture
    // (a copy never saved): the gallery's preview is made from that.
    const auto editable_preview = [&] {
        if (!thumbnail) return status_only(404);
        auto data = app.data_folder();
        if (!data) return status_only(404);
        // The lambda returns the settings by value, so the work below uses its own copy after the
        // read has ended.
        const auto editable =
            app.state().settings.read([](const settings::Settings& s) { return s.editable; });
        auto jpeg = editable_capture_thumbnail(app.state().history, editable, *data, id,
                                               std::chrono::system_clock::now(),
                                               media_caches(app).image_permits);
        if (!jpeg) return status_only(404);
        return bytes_response("image/jpeg", std::string(jpeg->begin(), jpeg->end()), head);
    };
    auto media = resolve_history_media(app, id);
    if (!media) return editable_preview();
    auto stamp = source_stamp_of(media->path);
    // An empty file counts as no file: it goes to the editable capture for a preview and to 404
    // otherwise.
    if (!stamp || stamp->size == 0) return editable_preview();
    // This stands before the thumbnail branch, so an image or GIF over its cap gets no preview
    // either. Video and audio have no cap here.
    if ((media->kind == MediaKind::image && stamp->size > kImageCap) ||
        (media->kind == MediaKind::gif && stamp->size > kGifCap))
        return status_only(413);
    if (thumbnail) {
        if (media->kind == MediaKind::audio) return status_only(404);
        // A GIF counts as moving: its preview is a first frame made under a video permit, not a
        // still decode.
        const bool moving = media->kind != MediaKind::image;
        MediaCaches& caches = media_caches(app);
        auto jpeg =
            cached_media_thumbnail(caches.bytes, thumbnail_folder(app), id, *stamp, media->path,
                                   moving ? caches.video_permits : caches.image_permits, moving);
        if (!jpeg) return status_only(404);
        return bytes_response("image/jpeg", std::string(jpeg->begin(), jpeg->end()), head);
    }
    return media_review::serve_media_file(media->path, media->kind, media->mime, head,
                                          platform::find_header(request.headers, "range"),
                                          stamp->size);
}

platform::SchemeResponse serve_preset_asset(
    const std::expected<std::filesystem::path, std::string>& data_folder, std::string_view method,
    std::string_view name) {
    const bool head = method == "HEAD";
    if (!head && method != "GET") return status_only(405);
    // The folder arrives as an expected value, so a failed lookup of it ends as a plain 404 and
    // its error text is not sent.
    if (!data_folder) return status_only(404);
    // The reader takes bare asset names only and refuses links and odd files.
    auto bytes = image_editor::read_background_preset_asset(*data_folder, name);
    if (!bytes) return status_only(404);
    // Asset names follow their content, so a picture never changes under a name.
    platform::SchemeResponse response{200, "image/png", {}, {}};
    // 31'536'000 seconds are 365 days. These headers replace the guard headers used for history
    // media, so a picture may be kept by the web view while refusals still go through status_only.
    response.headers = {{"content-length", std::to_string(bytes->size())},
                        {"cache-control", "private, max-age=31536000, immutable"},
                        {"access-control-allow-origin", std::string(platform::kAppOrigin)}};
    if (!head) response.body.assign(bytes->begin(), bytes->end());
    return response;
}

// Labels are compared exactly: "Main" or an empty label is refused.
bool may_read_preset_assets(std::string_view window_label) {
    return window_label == "main" || window_label == "capture" || window_label == "image-editor";
}

platform::SchemeHandler make_media_scheme_handler(App& app) {
    // The handler and its tasks hold the app by reference, so the app must outlive both.
    return [&app](platform::SchemeRequest request, platform::SchemeResponder responder) {
        std::string_view path = request.path;
        while (path.starts_with('/')) path.remove_prefix(1);
        if (path.starts_with(kPresetPrefix)) {
            if (!may_read_preset_assets(request.window_label)) {
                responder.respond(status_only(403));
                return;
            }
            // The shared pair keeps request and responder alive until the task has run, and lets
            // the task be copied without copying either of them. From here on the moved-from
            // request must not be read.
            auto shared =
                std::make_shared<std::pair<platform::SchemeRequest, platform::SchemeResponder>>(
                    std::move(request), std::move(responder));
            app.blocking().spawn([&app, shared] {
                // The name is cut again from the stored request, because the earlier `path` viewed
                // the string that has since been moved. For "/preset-asset/a.png" it ends as
                // "a.png".
                std::string_view name = shared->first.path;
                while (name.starts_with('/')) name.remove_prefix(1);
                name.remove_prefix(kPresetPrefix.size());
                shared->second.respond(
                    serve_preset_asset(app.data_folder(), shared->first.method, name));
            });
            return;
        }
        // History media is for the main window alone, unlike the preset pictures above.
        if (request.window_label != "main") {
            responder.respond(status_only(403));
            return;
        }
        auto shared =
            std::make_shared<std::pair<platform::SchemeRequest, platform::SchemeResponder>>(
                std::move(request), std::move(responder));
        app.blocking().spawn(
            [&app, shared] { shared->second.respond(serve_media_request(app, shared->first)); });
    };
}

void connect_history_to_media(App& app, settings::HistoryServices& services) {
    services.media_cache_forget = [&app](std::span<const std::string_view> ids) {
        runtime::ByteCache& cache = media_caches(app).bytes;
        // The cache does not lock itself here; its callers hold the mutex. A preview still being
        // made is checked against this invalidation, under the same mutex, before it is stored.
        std::lock_guard lock(cache.mutex);
        cache.invalidate(std::vector<std::string>(ids.begin(), ids.end()));
    };
    // The folder is asked for at each call instead of being captured once as a value.
    services.media_thumbnail_folder = [&app] { return thumbnail_folder(app); };
}

}  // namespace quillex::shell
