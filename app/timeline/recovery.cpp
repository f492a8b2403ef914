/*
 * Finds what an interrupted recording left in a folder and offers one file to bring back.
 * check_interrupted_recording leads: going by session.json it clears the records of a take already
 * saved, discards one that recorded nothing, offers the finished file, or has
 * recover_recording_segments remux or join the segments. When that yields nothing it tries the
 * name in pending.json, then the newest stray mp4 or wav. Names read from those files must pass
 * is_bare_file_name before a path built from them is used.
 */
#include "app/timeline/recovery.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "app/encoding/ffmpeg_job.hpp"
#include "quillex/platform/files.hpp"
#include "shared/i18n/i18n.hpp"
#include "shared/json/json.hpp"
#include "shared/text/text.hpp"

namespace quillex::timeline {
namespace fs = std::filesystem;

namespace {

// Compares the spelling of the paths after resolving . and .. parts, without touching the disk, so
// a link and its target count as different.
bool lexically_same(const fs::path& a, const fs::path& b) {
    return a.lexically_normal() == b.lexically_normal();
}

// Exists in any form, a dangling link included.
bool exists_at_all(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

void remove_quietly(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

std::string ascii_lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

void report(const RecoveryServices& services, const std::string& line) {
    if (services.diagnostic)
        services.diagnostic(line);
    else
        std::fprintf(stderr, "%s\n", line.c_str());
}

// The one-segment case: a copy into the target's MP4 form gives a file with
// one index; when that fails the segment itself stays the recording.
SegmentFile remux_single(const SegmentFile& segment, const fs::path& target,
                         const RecoveryServices& services) {
    // The output gets a temporary name in the target's folder and takes the final name only after
    // the checks below. services.clock is dereferenced here and must be set.
    const fs::path output = joining_path(target, "mp4", services.clock->local_now());
    // Every failure ends here: the partial output goes, the reason is reported, and the caller
    // gets the original segment back instead of an error.
    const auto skipped = [&](const std::string& reason) {
        remove_quietly(output);
        report(services, "Remux skipped, keeping fragmented recording: " + reason);
        return segment;
    };
    if (!services.ffmpeg) return skipped("FFmpeg was not found.");
    // The copy option repackages the streams without encoding them again, -n refuses to overwrite
    // an existing output, and -nostdin keeps FFmpeg from waiting for input.
    auto done = encoding::run_ffmpeg_captured(
        {.program = *services.ffmpeg,
         .arguments = {"-hide_banner", "-nostdin", "-loglevel", "error", "-n", "-i",
                       segment.path.string(), "-c", "copy", output.string()}},
        std::chrono::minutes(10));
    if (!done && done.error().kind == encoding::FfmpegFailure::timed_out)
        return skipped(text::to_valid_utf8(done.error().err));
    if (!done) return skipped(done.error().text());
    // A zero exit code alone is not enough; the output must also be a regular file that holds
    // media.
    if (!done->exit.success() || !is_usable_recording(output))
        return skipped(text::to_valid_utf8(done->err));
    if (exists_at_all(target)) return skipped(i18n::interface_text(kTargetExists));
    // The check above gives the clear message; this rename also refuses a target that appeared
    // since then.
    if (auto moved = platform::rename_no_replace(output, target); !moved)
        return skipped(moved.error().text());
    return {target, false};
}

// The file must hold a single JSON string. The name comes back unchecked, so the caller has to run
// is_bare_file_name on it.
std::optional<std::string> pending_file_name(const fs::path& folder) {
    auto text = recording::read_recordings_file(folder, "pending.json", 1u << 20);
    if (!text) return std::nullopt;
    auto parsed = json::parse(*text);
    if (!parsed || !parsed->is_string()) return std::nullopt;
    return parsed->as_string();
}

std::optional<std::int64_t> creation_time(const fs::path& path) {
    struct statx sx {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &sx) != 0)
        return std::nullopt;
    // Not every filesystem records a birth time; stx_mask tells whether it was filled in, and
    // otherwise the modification time stands in. The result is in nanoseconds: 2 s and 5 ns give
    // 2'000'000'005.
    const struct statx_timestamp& at = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_mtime;
    return std::int64_t(at.tv_sec) * 1'000'000'000 + at.tv_nsec;
}

// What a take killed before FFmpeg wrote a frame leaves: only what its start
// planned, segments under their own names that hold no media, their logs
// and the manifests. A start that fails removes these itself; after a kill
// they go at the next check, and only when every segment the manifest
// names is such a file of this folder and the take's own file never came.
bool recorded_nothing(const fs::path& folder, const recording::SessionManifest& manifest) {
    if (manifest.segments.empty() || !is_bare_file_name(manifest.final_name)) return false;
    const fs::path target = folder / manifest.final_name;
    if (exists_at_all(target)) return false;
    // True needs at least one planned file on disk. With two segments named, the first present
    // without media and the second absent, the answer is true; with both absent it is false, as
    // there is nothing to discard.
    bool planned = false;
    for (std::size_t i = 0; i < manifest.segments.size(); ++i) {
        const std::string& name = manifest.segments[i];
        if (name != recording::segment_file_name(target, i) || !is_bare_file_name(name))
            return false;
        const fs::path path = folder / name;
        if (!exists_at_all(path)) continue;
        if (!platform::is_regular_file_no_link(path) || recording::is_recording_media_file(path))
            return false;
        planned = true;
    }
    return planned;
}

}  // namespace

bool is_bare_file_name(std::string_view name) {
    // Keeps folder / name inside the folder: an absolute name would replace the folder, a slash or
    // .. could lead out of it, and a NUL would cut the path short in a system call.
    return !name.empty() && name != "." && name != ".." &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos &&
           text::is_valid_utf8(name);
}

bool is_usable_recording(const fs::path& path) {
    return platform::is_regular_file_no_link(path) && recording::is_recording_media_file(path);
}

fs::path joining_path(const fs::path& target, std::string_view extension,
                      const platform::LocalTime& now) {
    // The stamp has 23 digits, from year to nanosecond. Staying in the target's folder lets the
    // finished file be renamed into place, and the .joining. part is what
    // leftover_recording_candidate looks for.
    const std::string stamp =
        fmt::format("{:04}{:02}{:02}{:02}{:02}{:02}{:09}", now.year, now.month, now.day, now.hour,
                    now.minute, now.second, now.nanosecond);
    return target.parent_path() /
           fmt::format("{}.{}.joining.{}", target.stem().string(), stamp, extension);
}

Result<SegmentFile> recover_recording_segments(const std::vector<SegmentFile>& segments,
                                               const fs::path& target,
                                               const RecoveryServices& services) {
    if (segments.empty()) return std::unexpected(i18n::interface_text(kNoSegments));
    // One segment never ends in an error. It is remuxed for an .mp4 target other than itself;
    // otherwise, or when the remux fails, it is returned as it is, with its own fragmented flag.
    if (segments.size() == 1) {
        const SegmentFile& only = segments.front();
        if (ascii_lower(target.extension().string()) == ".mp4" &&
            !lexically_same(only.path, target))
            return remux_single(only, target, services);
        return only;
    }
    // Checked before the join too, so no FFmpeg run is wasted on a target
    // that could never take the joined file.
    if (exists_at_all(target)) return std::unexpected(i18n::interface_text(kTargetExists));
    std::vector<fs::path> paths;
    for (const SegmentFile& segment : segments) paths.push_back(segment.path);
    if (auto joined = recording::join_recording_segments(services.ffmpeg, paths, target); !joined)
        return std::unexpected(joined.error());
    return SegmentFile{target, false};
}

bool is_planned_recording_path(const fs::path& path, const fs::path& target,
                               const std::vector<SegmentFile>& segments) {
    if (path == target) return true;
    return std::any_of(segments.begin(), segments.end(),
                       [&](const SegmentFile& segment) { return segment.path == path; });
}

std::optional<LeftoverKey> leftover_recording_candidate(
    const fs::path& folder, const std::string& name,
    const std::optional<recording::SessionManifest>& manifest,
    const std::vector<std::string>& dismissed) {
    const auto extension = recording::file_extension(name);
    if (!extension || (*extension != "mp4" && *extension != "wav")) return std::nullopt;
    if (manifest) {
        // Files the manifest names, and the temporary outputs of a remux, are not strays and must
        // not be offered as such.
        const auto& segments = manifest->segments;
        if (std::find(segments.begin(), segments.end(), name) != segments.end() ||
            name == manifest->final_name || name.find(".joining.") != std::string::npos)
            return std::nullopt;
    }
    if (std::find(dismissed.begin(), dismissed.end(), name) != dismissed.end()) return std::nullopt;
    if (!is_bare_file_name(name)) return std::nullopt;
    const fs::path path = folder / name;
    if (!is_usable_recording(path)) return std::nullopt;
    auto created = creation_time(path);
    if (!created) return std::nullopt;
    return LeftoverKey{*created, path};
}

std::optional<fs::path> newest_leftover_recording(const fs::path& folder) {
    const std::vector<std::string> dismissed = recording::read_dismissed_recoveries(folder);
    const std::optional<recording::SessionManifest> manifest =
        recording::read_session_manifest(folder);
    std::error_code ec;
    fs::directory_iterator listing(folder, ec);
    if (ec) return std::nullopt;
    std::optional<LeftoverKey> best;
    for (const auto& entry : listing) {
        auto candidate = leftover_recording_candidate(folder, entry.path().filename().string(),
                                                      manifest, dismissed);
        // Of two files created at the same time the one listed later wins; the listing itself has
        // no fixed order.
        if (candidate && (!best || candidate->created >= best->created)) best = candidate;
    }
    if (!best) return std::nullopt;
    return best->path;
}

Recovered check_interrupted_recording(const fs::path& folder, const RecoveryServices& services) {
    Recovered out;
    // Sets three fields but leaves message alone, so an error noted earlier can still reach the
    // caller.
    const auto offer_leftover = [&] {
        out.pending = newest_leftover_recording(folder);
        out.fragmented = false;
        out.leftover = out.pending.has_value();
        return out;
    };

    std::optional<recording::SessionManifest> manifest;
    // A manifest that is missing or does not parse is not an error; the check goes on to
    // pending.json.
    if (auto text = recording::read_recordings_file(folder, "session.json", 64u << 20))
        if (auto parsed = recording::deserialize_session_manifest(*text))
            manifest = std::move(*parsed);

    if (manifest) {
        if (manifest->timeline && services.saved_in_history &&
            services.saved_in_history(manifest->timeline->session)) {
            // Saved already; only its records were left behind.
            if (is_bare_file_name(manifest->final_name))
                recording::retire_recording_files(folder, folder / manifest->final_name);
            return offer_leftover();
        }
        // recorded_nothing is false for an empty segment list, so front() below is valid. A failed
        // discard is only reported, and the search for a leftover goes on.
        if (recorded_nothing(folder, *manifest)) {
            std::lock_guard manifest_lock(recording::session_manifest_lock());
            if (auto removed =
                    recording::discard_recording_files(folder, folder / manifest->segments.front());
                !removed)
                report(services, "Recording: " + removed.error());
            return offer_leftover();
        }
        // Every segment name must be a bare file name of this folder before
        // anything is read, joined or deleted; links and empty files drop out.
        std::vector<SegmentFile> segments;
        // The manifest's order is kept, since the segments are handed to the join in this order.
        // Only mp4 segments are marked fragmented.
        for (const std::string& name : manifest->segments)
            if (is_bare_file_name(name) && is_usable_recording(folder / name))
                segments.push_back({folder / name, recording::file_extension(name) == "mp4"});
        if (is_bare_file_name(manifest->final_name)) {
            const fs::path target = folder / manifest->final_name;
            if (is_usable_recording(target)) {
                out.pending = target;
                return out;
            }
            // Without FFmpeg the parts cannot become one file; handing over
            // the last would lose the others, so they wait as one recording.
            if (segments.size() > 1 && !services.ffmpeg && !exists_at_all(target)) {
                out.pending = target;
                out.awaiting_join = true;
                return out;
            }
            // Also reached when something unusable sits at the target's path: several segments
            // then fail with kTargetExists, and the last one is offered below.
            auto rebuilt = recover_recording_segments(segments, target, services);
            if (rebuilt) {
                out.pending = rebuilt->path;
                out.fragmented = rebuilt->fragmented;
                out.leftover = !is_planned_recording_path(rebuilt->path, target, segments);
                return out;
            }
            out.message = rebuilt.error();
            // The rebuild failed, so the last usable segment is offered with the error beside it.
            // With no usable segment the check falls through to pending.json.
            if (!segments.empty()) {
                out.pending = segments.back().path;
                out.fragmented = segments.back().fragmented;
                out.leftover = true;
                return out;
            }
        }
    }

    if (auto name = pending_file_name(folder); name && is_bare_file_name(*name)) {
        const fs::path path = folder / *name;
        if (is_usable_recording(path)) {
            out.pending = path;
            out.fragmented = false;
            out.leftover = false;
            return out;
        }
        // A pending file that is gone passes in silence; one that exists but is unusable sets the
        // message, replacing an earlier one. Either way the search for a leftover follows.
        if (exists_at_all(path))
            out.message = i18n::interface_message(258, {{"{path}", path.string()}});
    }
    const std::optional<std::string> message = out.message;
    offer_leftover();
    out.message = message;
    return out;
}

}  // namespace quillex::timeline
