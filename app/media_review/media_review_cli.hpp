// The command line's media_gif, media_clip and media_frame requests: the
// source resolved, the checks in order, the work on the app's blocking pool
// and the answer's fields. What they need of the app comes through
// MediaReviewHost; failures carry the module's own code, which the request
// server's error table turns into the tool's.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/media_review/gif_export.hpp"
#include "app/media_review/media_lookup.hpp"
#include "app/media_review/media_review_cli_gif.hpp"
#include "app/runtime/task_pool.hpp"
#include "app/settings/history.hpp"
#include "app/settings/settings.hpp"
#include "shared/cli_ipc/request.hpp"
#include "shared/image/image.hpp"
#include "shared/image/image_format.hpp"
#include "shared/json/json.hpp"

namespace quillex::media_review {

class MediaReviewHost {
  public:
    virtual ~MediaReviewHost() = default;
    // The saved history that sources resolve against.
    virtual settings::History& history() = 0;
    virtual settings::Settings settings() = 0;
    // The app's pool for work that blocks.
    virtual runtime::TaskPool& blocking() = 0;
    // The app's one GIF export slot, shared with the front end.
    virtual GifExportSlot& gif_exports() = 0;
    // The video's length and size (the studio's probe first, then FFmpeg's).
    virtual std::expected<MediaProbe, std::string> probe_video(
        const std::filesystem::path& path) = 0;
    // One existing file as the clipboard's file list.
    virtual std::expected<void, std::string> copy_file(const std::filesystem::path& file) = 0;
    virtual std::expected<void, std::string> copy_image(const image::Image& image) = 0;
    // A new file in the request's folder (the request server's own rules).
    virtual std::expected<void, std::string> write_request_file(const std::filesystem::path& folder,
                                                                std::string_view name,
                                                                std::string_view bytes) = 0;
};

using CliAnswer = std::expected<json::Value, CliFailure>;

CliAnswer cli_media_gif(MediaReviewHost& host, const cli_ipc::MediaGif& r);
CliAnswer cli_media_clip(MediaReviewHost& host, const cli_ipc::MediaClip& r);
CliAnswer cli_media_frame(MediaReviewHost& host, const cli_ipc::MediaFrame& r,
                          const std::filesystem::path& request_folder);

}  // namespace quillex::media_review
