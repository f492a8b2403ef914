#include "app/media_preview/media_thumbnail.hpp"

#include <fmt/format.h>

#include "app/encoding/ffmpeg_job.hpp"
#include "app/encoding/ffmpeg_lookup.hpp"
#include "app/encoding/mp4_box_reader.hpp"

namespace quillex::media_preview {

bool mp4_fragmented_from_start(const std::filesystem::path& path) {
    // A FIFO or device at the path is no video, and opening it must not wait.
    const auto file = encoding::mp4::BoxFile::open(path);
    if (!file) return false;
    bool moov = false, fragmented = false;
    int boxes = 0;
    // The top-level boxes up to the first media data: `moov`, then a `moof`.
    file->each_box(0, file->size(), [&](const encoding::mp4::BoxHeader& box) {
        if (box.is("moof")) fragmented = moov;
        if (box.is("mdat") || box.is("moof")) return false;
        if (box.is("moov")) moov = true;
        return ++boxes < 16;
    });
    return fragmented;
}

std::expected<std::string, std::string> media_thumbnail(const std::filesystem::path& video,
                                                        std::chrono::milliseconds limit) {
    auto ffmpeg = encoding::find_ffmpeg();
    if (!ffmpeg) return std::unexpected("FFmpeg is unavailable.");
    return media_thumbnail_with(*ffmpeg, video, limit);
}

std::expected<std::string, std::string> media_thumbnail_with(const std::filesystem::path& ffmpeg,
                                                             const std::filesystem::path& video,
                                                             std::chrono::milliseconds limit) {
    encoding::FfmpegCommand spawn;
    spawn.program = ffmpeg;
    // The frame goes to standard output, so nothing is left on disk; "file:"
    // keeps a name that looks like an option or a protocol a plain path. One
    // thread for the decoder, the filter and the encoder: threads would first
    // fill up with frames and buffers for a single picture (a quarter slower,
    // twice the memory), and starting them costs more than the work.
    spawn.arguments = {"-hide_banner", "-nostdin", "-loglevel", "error", "-threads", "1"};
    // A seekable fragmented file makes FFmpeg's MP4 reader visit every
    // fragment's header before the first frame (thousands in an hour's
    // recording); read as a stream it stops at the first fragment. Its
    // header holds the stream parameters, so no frames are decoded to probe.
    if (mp4_fragmented_from_start(video))
        spawn.arguments.insert(spawn.arguments.end(),
                               {"-seekable", "0", "-probesize", "32768", "-analyzeduration", "0"});
    spawn.arguments.insert(
        spawn.arguments.end(),
        {"-i", "file:" + video.string(), "-map", "0:v:0", "-frames:v", "1", "-filter_threads", "1",
         "-threads", "1", "-vf",
         fmt::format("scale={0}:{0}:force_original_aspect_ratio=decrease", kThumbnailEdge), "-f",
         "image2pipe", "-c:v", "mjpeg", "-q:v", "3", "pipe:1"});
    // A FIFO in the video's place would hold FFmpeg until the limit: what is
    // no regular file has no frame to decode.
    spawn.inputs = {video};
    spawn.limits = encoding::kMediaLookLimits;
    auto run = encoding::run_ffmpeg_captured(spawn, limit);
    if (!run && run.error().kind == encoding::FfmpegFailure::timed_out)
        return std::unexpected("Video thumbnail timed out.");
    if (!run && run.error().kind == encoding::FfmpegFailure::input_not_regular)
        return std::unexpected("A video frame could not be decoded.");
    if (!run) return std::unexpected("FFmpeg is unavailable.");
    // A JPEG starts with FF D8; anything else is no frame.
    if (!run->exit.success() || run->out.size() < 4 || run->out.compare(0, 2, "\xFF\xD8") != 0)
        return std::unexpected("A video frame could not be decoded.");
    return std::move(run->out);
}

}  // namespace quillex::media_preview
