#include "app/media_review/clip_render.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <system_error>

#include "app/encoding/ffmpeg_job.hpp"
#include "app/encoding/ffmpeg_lookup.hpp"
#include "app/media_review/ffmpeg_runner.hpp"

namespace quillex::media_review {

namespace {

std::string_view trim_start(std::string_view line) {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t' || line.front() == '\r'))
        line.remove_prefix(1);
    return line;
}

std::string_view codec_after(std::string_view line, std::string_view marker) {
    std::string_view rest = line.substr(line.find(marker) + marker.size());
    const std::size_t end = rest.find_first_of(" \t\r(,");
    return end == std::string_view::npos ? rest : rest.substr(0, end);
}

bool plain_range(const ReviewEdit& edit) {
    return edit.ranges.size() == 1 && !edit.crop && std::abs(edit.rate - 1) <= 1e-9;
}

void add_head(std::vector<std::string>& a) {
    a.insert(a.end(), {"-hide_banner", "-nostdin", "-loglevel", "error", "-y"});
}

std::string file_argument(const std::filesystem::path& path) { return "file:" + path.string(); }

std::string video_text(const ReviewEdit& edit, double seek) {
    return review_video_chain(edit, seek) + ",fps=fps='source_fps*" + plain_decimal(edit.rate) +
           "':start_time=0:eof_action=pass,pad=ceil(iw/2)*2:ceil(ih/2)*2,setsar=1[video]";
}

void add_h264(std::vector<std::string>& a) {
    a.insert(a.end(), {"-map", "[video]", "-c:v", "libx264", "-preset", "veryfast", "-crf", "21",
                       "-pix_fmt", "yuv420p", "-movflags", "+faststart"});
}

}  // namespace

ClipReportFacts parse_clip_report(std::string_view report) {
    ClipReportFacts facts;
    while (!report.empty()) {
        const std::size_t end = report.find('\n');
        std::string_view line = trim_start(report.substr(0, end));
        report = end == std::string_view::npos ? std::string_view{} : report.substr(end + 1);
        if (line.starts_with("Stream mapping:")) break;
        if (line.starts_with("Stream #0:")) {
            if (line.find(": Video: ") != std::string_view::npos) {
                facts.has_video = true;
                const auto codec = codec_after(line, ": Video: ");
                if (codec == "h264" || codec == "hevc") facts.video_copyable = true;
            } else if (line.find(": Audio: ") != std::string_view::npos) {
                facts.has_audio = true;
                if (codec_after(line, ": Audio: ") == "aac") facts.audio_aac = true;
            }
        } else if (!facts.duration && line.starts_with("Duration: ")) {
            facts.duration = encoding::parse_ffmpeg_duration(line);
        }
    }
    return facts;
}

std::string review_audio_chain(unsigned input, const ReviewEdit& edit, double offset) {
    auto shifted = [&](double t) { return std::max(t - offset, 0.0); };
    const std::size_t n = edit.ranges.size();
    const double fade = 0.003 * edit.rate;
    std::string text = "[" + std::to_string(input) + ":a:0]aresample=async=1:first_pts=0,apad";
    if (n == 1) {
        text += ",";
    } else {
        text += ",asplit=" + std::to_string(n);
        for (std::size_t i = 0; i < n; ++i) text += "[a" + std::to_string(i) + "]";
        text += ";";
    }
    double total = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const Range& range = edit.ranges[i];
        total += range.end - range.start;
        if (n > 1) text += "[a" + std::to_string(i) + "]";
        text += "atrim=start=" + six_decimals(shifted(range.start)) +
                ":end=" + six_decimals(shifted(range.end)) + ",asetpts=PTS-STARTPTS";
        if (i > 0) text += ",afade=t=in:d=" + six_decimals(fade);
        if (i + 1 < n)
            text += ",afade=t=out:st=" + six_decimals((range.end - range.start) - fade) +
                    ":d=" + six_decimals(fade);
        if (n > 1) {
            text += "[piece" + std::to_string(i) + "];";
            if (i + 1 == n) {
                for (std::size_t j = 0; j < n; ++j) text += "[piece" + std::to_string(j) + "]";
                text += "concat=n=" + std::to_string(n) + ":v=0:a=1";
            }
        }
    }
    if (edit.rate < 0.5)
        text += ",atempo=0.5,atempo=" + plain_decimal(2 * edit.rate);
    else if (edit.rate != 1)
        text += ",atempo=" + plain_decimal(edit.rate);
    const std::string length = six_decimals(total / edit.rate);
    text += ",volume=" + plain_decimal(edit.volume) + ",apad=whole_dur=" + length +
            ",atrim=duration=" + length + "[audio]";
    return text;
}

bool clip_starts_on_keyframe(const std::optional<VideoTrackTables>& tables, double start) {
    if (!tables || tables->composition_offsets) return false;
    if (start == 0) return true;
    if (!(start > 0) || !std::isfinite(start) || tables->timescale == 0) return false;
    std::uint32_t smallest = 0;
    for (const TimeToSample& entry : tables->time_to_sample)
        if (entry.count != 0 && entry.delta != 0 && (smallest == 0 || entry.delta < smallest))
            smallest = entry.delta;
    if (smallest == 0) return false;
    const double frame = double(smallest) / tables->timescale;
    auto key = keyframe_at_or_before(tables->timescale, tables->time_to_sample,
                                     tables->sync_samples, start);
    return key && std::min(frame, 0.1) + 0.000001 >= start - *key;
}

std::vector<std::string> review_clip_arguments(const ClipCommand& c) {
    const ReviewEdit& edit = *c.edit;
    const ClipReportFacts& f = c.facts;
    const bool plain = plain_range(edit);
    const bool volume_one = std::abs(edit.volume - 1) < 1e-9;
    const bool replace = !c.audio_only && c.replacement != nullptr && edit.volume > 0;
    const double start = edit.ranges.front().start;
    const std::string S = six_decimals(start);
    const std::string D = six_decimals(edit.ranges.front().end - start);
    std::vector<std::string> a;
    add_head(a);
    auto seek_to_start = [&] {
        if (start > 0) a.insert(a.end(), {"-ss", S});
    };
    auto fast_seek = [&] {
        if (c.seek > 0) a.insert(a.end(), {"-noaccurate_seek", "-ss", six_decimals(c.seek)});
    };
    const std::string source = file_argument(*c.source);
    const std::string output = file_argument(*c.output);
    if (replace) {
        const std::string wav = file_argument(c.replacement->path);
        const std::string sound = review_audio_chain(1, edit, c.replacement->offset);
        if (plain && f.video_copyable && c.starts_on_keyframe) {
            seek_to_start();
            a.insert(a.end(), {"-i",
                               source,
                               "-vn",
                               "-sn",
                               "-dn",
                               "-i",
                               wav,
                               "-filter_complex",
                               sound,
                               "-t",
                               D,
                               "-map",
                               "0:v:0",
                               "-c:v",
                               "copy",
                               "-map",
                               "[audio]",
                               "-c:a",
                               "aac",
                               "-avoid_negative_ts",
                               "make_zero",
                               "-movflags",
                               "+faststart",
                               output});
            return a;
        }
        fast_seek();
        a.insert(a.end(), {"-i", source, "-vn", "-sn", "-dn", "-i", wav, "-filter_complex",
                           video_text(edit, c.seek) + ";" + sound});
        add_h264(a);
        a.insert(a.end(), {"-map", "[audio]", "-c:a", "aac", output});
        return a;
    }
    const bool copy_sound = c.audio_only && plain && f.audio_aac && volume_one &&
                            (c.starts_on_keyframe || !f.has_video);
    const bool copy_all = !c.audio_only && plain && f.video_copyable && c.starts_on_keyframe &&
                          ((!f.has_audio || edit.volume == 0) || (f.audio_aac && volume_one));
    if (copy_sound || copy_all) {
        seek_to_start();
        a.insert(a.end(), {"-i", source, "-t", D});
        if (c.audio_only) {
            a.insert(a.end(), {"-vn", "-map", "0:a:0", "-c:a", "copy"});
        } else {
            a.insert(a.end(), {"-map", "0:v:0"});
            if (f.has_audio && edit.volume > 0)
                a.insert(a.end(), {"-map", "0:a:0"});
            else
                a.push_back("-an");
            a.insert(a.end(), {"-c", "copy"});
        }
        a.insert(a.end(), {"-avoid_negative_ts", "make_zero", "-movflags", "+faststart", output});
        return a;
    }
    fast_seek();
    a.insert(a.end(), {"-i", source});
    const bool sound = f.has_audio && (edit.volume > 0 || c.audio_only);
    std::string graph;
    if (!c.audio_only) graph = video_text(edit, c.seek);
    if (sound) {
        if (!graph.empty()) graph += ";";
        graph += review_audio_chain(0, edit, c.seek);
    }
    a.insert(a.end(), {"-filter_complex", graph});
    if (!c.audio_only) add_h264(a);
    if (sound)
        a.insert(a.end(), {"-map", "[audio]", "-c:a", "aac"});
    else
        a.push_back("-an");
    a.push_back(output);
    return a;
}

std::expected<void, text::ReasonedError> render_review_clip(
    const std::filesystem::path& source, const std::optional<ReplacementAudio>& replacement,
    const std::filesystem::path& output, const ReviewEdit& edit, bool audio_only,
    const std::atomic<bool>* cancel) {
    const auto bare = [](std::string_view error) {
        return std::unexpected(text::ReasonedError{std::string(error), {}});
    };
    auto ffmpeg = encoding::find_ffmpeg();
    if (!ffmpeg) return bare(kClipFfmpeg);
    return render_review_clip_with(*ffmpeg, source, replacement, output, edit, audio_only, cancel);
}

std::expected<void, text::ReasonedError> render_review_clip_with(
    const std::filesystem::path& ffmpeg, const std::filesystem::path& source,
    const std::optional<ReplacementAudio>& replacement, const std::filesystem::path& output,
    const ReviewEdit& edit, bool audio_only, const std::atomic<bool>* cancel) {
    const auto bare = [](std::string_view error) {
        return std::unexpected(text::ReasonedError{std::string(error), {}});
    };
    auto cancelled = [&] { return cancel != nullptr && cancel->load(); };
    if (ffmpeg.empty()) return bare(kClipFfmpeg);
    if (cancelled()) return bare(kClipCancelled);
    if (edit.ranges.empty()) return bare(kInvalidEdit);
    // A source that is no regular file fails as FFmpeg's report of it would.
    auto report =
        run_review_ffmpeg({.program = ffmpeg,
                           .arguments = {"-hide_banner", "-nostdin", "-loglevel", "info", "-i",
                                         "file:" + source.string(), "-map", "0:v:0?", "-map",
                                         "0:a:0?", "-c", "copy", "-t", "0", "-f", "null", "-"},
                           .inputs = {source},
                           .stdout_mode = platform::StdioMode::pipe,
                           .stderr_mode = platform::StdioMode::pipe});
    if (!report && report.error().kind == encoding::FfmpegFailure::input_not_regular)
        return bare(kClipFailed);
    if (!report) return bare(ffmpeg_error_text(report.error()));
    if (report->status != 0) return bare(kClipFailed);
    ClipCommand command{.source = &source,
                        .output = &output,
                        .edit = &edit,
                        .replacement = replacement ? &*replacement : nullptr,
                        .facts = parse_clip_report(report->stderr_bytes),
                        .audio_only = audio_only};
    if (audio_only && !command.facts.has_audio) return bare(kClipFailed);
    if (command.facts.duration && edit.ranges.back().end > *command.facts.duration + 0.025)
        return bare(kInvalidEdit);
    if (edit.ranges.size() == 1 && (!audio_only || command.facts.has_video))
        command.starts_on_keyframe =
            clip_starts_on_keyframe(read_video_tables(source), edit.ranges.front().start);
    command.seek = review_seek_offset(source, edit.ranges, audio_only);
    if (cancelled()) return bare(kClipCancelled);

    // FFmpeg's errors are not shown; its log's kept tail tells why a write
    // failed.
    auto child = encoding::FfmpegProcess::start({.program = ffmpeg,
                                                 .arguments = review_clip_arguments(command),
                                                 .stderr_mode = platform::StdioMode::pipe,
                                                 .read_stderr = true});
    if (!child) return bare(child.error().text());
    encoding::FfmpegWait how;
    if (cancel != nullptr) how.stop = cancelled;
    auto exit = child->wait(how);
    if (exit) {
        // FFmpeg may end with success after a write failed (its trailer on
        // a full disk): a clip cut short is no success.
        child->finish_stderr();
        std::string reason = encoding::system_reason_in_log(child->tail()->text());
        if (exit->success() && reason.empty()) return {};
        return std::unexpected(text::ReasonedError{std::string(kClipFailed), std::move(reason)});
    }
    if (exit.error().kind == encoding::FfmpegFailure::cancelled) {
        std::error_code ignored;
        std::filesystem::remove(output, ignored);
        return bare(kClipCancelled);
    }
    return bare(exit.error().text());
}

}  // namespace quillex::media_review
