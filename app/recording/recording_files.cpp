/*
 * Keeps a recording's files on disk consistent from its first segment until it is saved or
 * discarded, and joins its segments with FFmpeg. session.json ties the pieces together: it is
 * written when a recording is planned, and its bare names are later joined to the folder to decide
 * which files belong to a given path. Names read back from it are checked before they become
 * paths, because the parser accepts any string. Discarding deletes the media, while retiring after
 * a save leaves the media and lists its names in dismissed.json. Both remove session.json last,
 * since the steps before it depend on its contents. The join works on temporary files beside the
 * final path and renames the result at the end.
 */
#include "app/recording/recording_files.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "app/encoding/encoder_args.hpp"
#include "app/encoding/ffmpeg_job.hpp"
#include "app/encoding/source_probe.hpp"
#include "quillex/platform/files.hpp"
#include "shared/file_names/bare_name.hpp"
#include "shared/i18n/i18n.hpp"
#include "shared/json/json.hpp"
#include "shared/text/text.hpp"

namespace quillex::recording {
namespace fs = std::filesystem;

namespace {

constexpr i18n::TextId kPathUnreadableText = 249;
constexpr i18n::TextId kPathLineBreakText = 250;
constexpr i18n::TextId kJoinFailedText = 251;

using file_names::is_bare_name;

// The folder joined with `name` is `path`.
bool belongs_as(const fs::path& folder, std::string_view name, const fs::path& path) {
    return file_names::bare_name_joins_to(folder, path, name);
}

// The error_code form of remove does not throw, which matters because the join calls this from a
// destructor. A missing file and a failed removal look the same to the caller.
void remove_quietly(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

// Removes `path`; a missing file is no error.
Result<void> remove_checked(const fs::path& path) {
    // unlink acts on a link itself rather than its target, and it refuses a directory. ENOENT
    // counts as success so that a path listed twice, or a discard run a second time, still goes
    // through.
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return {};
    return std::unexpected(platform::IoError::from_errno(errno).text());
}

// The removals are independent: an error in one is ignored and the next is still tried. The names
// are fixed, so these tracks belong to the folder's current recording and not to one file name.
void remove_input_tracks(const fs::path& folder) {
    std::error_code ec;
    fs::remove(folder / "pointer.jsonl", ec);
    fs::remove_all(folder / "pointer-shapes", ec);
    fs::remove(folder / "recording-keys.jsonl", ec);
}

}  // namespace

// The local static is built on first use, and C++ makes that step thread-safe. The mutex is not
// recursive: a thread that already holds it must not call record_session_manifest, which locks it
// again.
std::mutex& session_manifest_lock() {
    static std::mutex lock;
    return lock;
}

// Checks structure only. Segment names and final_name may still hold separators or be empty here,
// so code that builds paths from them tests is_bare_name first.
Result<SessionManifest> deserialize_session_manifest(std::string_view text) {
    json::ParseOptions options;
    options.reject_duplicate_keys = true;
    auto parsed = json::parse(text, options);
    if (!parsed) return std::unexpected(parsed.error().to_string());
    const json::Value& value = *parsed;
    if (!value.is_object())
        return std::unexpected(json::invalid_type(value, "struct SessionManifest"));

    SessionManifest manifest;
    // Only a missing version is the first one; null is a wrong type.
    if (const json::Value* version = value.find("version"); version != nullptr) {
        if (version->kind() != json::Kind::unsigned_integer)
            return std::unexpected(json::invalid_type(*version, "u8"));
        // The range check must come before the cast: 255 is the last value accepted, while 256
        // would be cut down to 0 by the conversion to std::uint8_t.
        if (*version->as_u64() > 255) return std::unexpected(json::invalid_value(*version, "u8"));
        manifest.version = static_cast<std::uint8_t>(*version->as_u64());
    }
    const json::Value* segments = value.find("segments");
    if (segments == nullptr) return std::unexpected(json::missing_field("segments"));
    if (!segments->is_array()) return std::unexpected(json::invalid_type(*segments, "a sequence"));
    // One entry that is not a string fails the whole manifest, so a reader never gets a shortened
    // segment list. An empty array is accepted.
    for (const json::Value& segment : segments->as_array()) {
        if (!segment.is_string()) return std::unexpected(json::invalid_type(segment, "a string"));
        manifest.segments.push_back(segment.as_string());
    }
    const json::Value* final_name = value.find("final_name");
    if (final_name == nullptr) return std::unexpected(json::missing_field("final_name"));
    if (!final_name->is_string())
        return std::unexpected(json::invalid_type(*final_name, "a string"));
    manifest.final_name = final_name->as_string();
    // A timeline that is present but malformed fails the whole manifest instead of being dropped,
    // so its segments are not returned either.
    if (const json::Value* timeline = value.find("timeline");
        timeline != nullptr && !timeline->is_null()) {
        auto read = recording_timeline::timeline_from_value(*timeline);
        if (!read) return std::unexpected(read.error());
        manifest.timeline = std::move(*read);
    }
    return manifest;
}

Result<std::string> serialize_session_manifest(const SessionManifest& manifest) {
    json::Writer out;
    out.begin_object();
    // std::uint8_t is a character type on the usual platforms; widened to unsigned, the version is
    // handed to the writer as a plain number.
    out.field("version", unsigned(manifest.version));
    out.key("segments").begin_array();
    for (const auto& name : manifest.segments) out.value(name);
    out.end_array();
    out.field("final_name", manifest.final_name);
    // Without a timeline the key is left out rather than written as null. The parser reads both as
    // none, so the manifest comes back equal.
    if (manifest.timeline) {
        out.key("timeline");
        if (auto written = recording_timeline::write_timeline(out, *manifest.timeline); !written)
            return std::unexpected(written.error());
    }
    out.end_object();
    return out.take();
}

Result<std::string> read_recordings_file(const fs::path& folder, std::string_view name,
                                         std::uint64_t max_bytes) {
    if (!is_bare_name(name)) return std::unexpected(i18n::interface_text(kInvalidRecordingName));
    // O_NONBLOCK keeps the open from hanging when the name is a FIFO with no writer; the
    // regular-file test below then turns it away.
    auto fd = platform::open_no_follow(folder / std::string(name), O_RDONLY | O_NONBLOCK);
    if (!fd) return std::unexpected(fd.error().text());
    platform::UniqueFd file(*fd);
    struct stat st {};
    // The type is read from the open descriptor, not from the path, so the file that is tested is
    // the same one that is read even if the name is replaced in between.
    if (::fstat(file.get(), &st) != 0)
        return std::unexpected(platform::IoError::from_errno(errno).text());
    if (!S_ISREG(st.st_mode)) return std::unexpected(fmt::format("{} is not a regular file", name));
    auto text = platform::read_all(file.get(), max_bytes);
    if (!text) return std::unexpected(text.error().text());
    return std::move(*text);
}

// Every failure becomes nullopt, so callers cannot tell a missing session.json from a malformed
// one. record_session_manifest, for example, starts a new timeline in both cases. The limit is 64
// MiB (64 << 20 = 67,108,864 bytes).
std::optional<SessionManifest> read_session_manifest(const fs::path& folder) {
    auto text = read_recordings_file(folder, "session.json", 64u << 20);
    if (!text) return std::nullopt;
    auto manifest = deserialize_session_manifest(*text);
    if (!manifest) return std::nullopt;
    return std::move(*manifest);
}

// Does not take the manifest lock; the caller holds it, as record_session_manifest does. The text
// is complete before the file is touched, so a serialization error leaves the old session.json in
// place.
Result<void> write_session_manifest(const fs::path& folder, const SessionManifest& manifest) {
    auto text = serialize_session_manifest(manifest);
    if (!text) return std::unexpected(text.error());
    if (auto written = platform::write_file_atomic(folder / "session.json", *text); !written)
        return std::unexpected(written.error().text());
    return {};
}

fs::path recordings_folder_in(const fs::path& data_folder) { return data_folder / "recordings"; }

// Looks at the last path component only: "/elsewhere/x.mp4" passes and gives "x.mp4". A caller
// that needs the file to lie in the recordings folder must also test belongs_as.
Result<std::string> validate_recording_file_name(const fs::path& path) {
    const std::string name = path.filename().string();
    if (!is_bare_name(name)) return std::unexpected(i18n::interface_text(kInvalidRecordingName));
    return name;
}

// Only the last extension is split off and it keeps its dot: "a.b.wav" with index 2 gives
// "a.b-segment-2.wav". default_recording_name relies on this pattern to undo index 0.
std::string segment_file_name(const fs::path& final_path, std::size_t index) {
    const std::string ext = final_path.extension().string();
    return fmt::format("{}-segment-{}{}", final_path.stem().string(), index, ext);
}

Result<std::string> default_recording_name(const fs::path& path) {
    auto name = validate_recording_file_name(path);
    if (!name) return name;
    for (std::string_view ext : {"mp4", "wav", "m4a"}) {
        // For "take-segment-0.mp4" the ending has 14 of the 18 characters, so the first 4 remain
        // and the result is "take.mp4". A later segment such as "take-segment-1.mp4" matches no
        // ending. The comparison is case-sensitive.
        const std::string ending = fmt::format("-segment-0.{}", ext);
        if (name->ends_with(ending))
            return name->substr(0, name->size() - ending.size()) + "." + std::string(ext);
    }
    return name;
}

// Names that are not bare or whose file is not recorded media are skipped without an error. The
// order is kept, but the result can be shorter than `names`, so indexes into the two lists need
// not agree.
std::vector<fs::path> collect_segments(const fs::path& folder,
                                       const std::vector<std::string>& names) {
    std::vector<fs::path> found;
    for (const auto& name : names)
        if (is_bare_name(name) && is_recording_media_file(folder / name))
            found.push_back(folder / name);
    return found;
}

// Stricter than collect_segments: a single name that is not bare rejects the whole list. It does
// not look at the disk, so the returned paths may name files that are gone.
std::optional<std::vector<fs::path>> session_segments_for(const fs::path& folder,
                                                          const fs::path& pending_path) {
    auto manifest = read_session_manifest(folder);
    if (!manifest) return std::nullopt;
    std::vector<fs::path> list;
    for (const auto& name : manifest->segments) {
        if (!is_bare_name(name)) return std::nullopt;
        list.push_back(folder / name);
    }
    if (!is_bare_name(manifest->final_name)) return std::nullopt;
    if (belongs_as(folder, manifest->final_name, pending_path)) return list;
    // A one-segment recording may be pending under its segment's own name: with segments
    // {"x-segment-0.mp4"} and final name "x.mp4", either path matches. With two segments, one of
    // them is only part of the take and does not match. The size test also guards front() against
    // an empty list.
    if (list.size() == 1 && belongs_as(folder, manifest->segments.front(), pending_path))
        return list;
    return std::nullopt;
}

Result<void> record_session_manifest(const fs::path& folder, const fs::path& final_path,
                                     const std::vector<fs::path>& segment_files) {
    // Held from the read of the old manifest to the write of the new one. Otherwise a timeline
    // change made under the same lock in between would be overwritten with the older copy.
    std::lock_guard lock(session_manifest_lock());
    auto final_name = validate_recording_file_name(final_path);
    if (!final_name) return std::unexpected(final_name.error());
    SessionManifest manifest;
    manifest.version = 2;
    manifest.final_name = *final_name;
    // The file is rewritten whole, so the timeline has to be carried over by hand. A manifest for
    // another final name is not used, since its timeline belongs to a different recording.
    if (auto old = read_session_manifest(folder);
        old && old->final_name == *final_name && old->timeline)
        manifest.timeline = std::move(old->timeline);
    else
        manifest.timeline = recording_timeline::Timeline{1, *final_name, {}};
    for (const auto& segment : segment_files) {
        auto name = validate_recording_file_name(segment);
        if (!name) return std::unexpected(i18n::interface_text(kInvalidRecordingName));
        manifest.segments.push_back(*name);
    }
    return write_session_manifest(folder, manifest);
}

fs::path with_extension(const fs::path& path, std::string_view extension) {
    fs::path out = path;
    out.replace_extension(std::string(extension));
    return out;
}

// The sidecar name keeps the media file's extension: "take.mp4" has
// "studio-audio/take.mp4.mic.wav". The studio-audio folder itself stays.
void remove_audio_sidecars(const fs::path& path) {
    const fs::path folder = path.parent_path() / "studio-audio";
    const std::string name = path.filename().string();
    for (std::string_view suffix : {"mic.wav", "system.wav", "sources.json"})
        remove_quietly(folder / fmt::format("{}.{}", name, suffix));
}

// Drops the timeline that discard_recording_session returns. A caller that must delete the
// recording's private stills needs that function instead, because session.json is gone afterwards.
Result<void> discard_recording_files(const fs::path& folder, const std::optional<fs::path>& path) {
    auto removed = discard_recording_session(folder, path);
    if (!removed) return std::unexpected(removed.error());
    return {};
}

fs::path recording_stills_folder_in(const fs::path& data_folder) {
    return data_folder / "recording-stills";
}

void delete_private_still(const fs::path& stills, const recording_timeline::Point& point) {
    if (!point.still) return;
    const auto* own = std::get_if<recording_timeline::Private>(&*point.still);
    // The name comes from stored data, so it is validated before it is joined to the stills
    // folder. Any other kind of still gives a null pointer here and is left alone.
    if (own == nullptr || !recording_timeline::validate_linked_still_name(own->name)) return;
    std::error_code ec;
    fs::remove(stills / own->name, ec);
}

// Collects every path first and deletes afterwards, so a rejected path returns before anything is
// removed. With no path, only the input tracks, pending.json and session.json go, and the returned
// timeline is empty.
Result<std::optional<recording_timeline::Timeline>> discard_recording_session(
    const fs::path& folder, const std::optional<fs::path>& path) {
    std::vector<fs::path> removals;
    std::optional<recording_timeline::Timeline> timeline;
    if (path) {
        auto name = validate_recording_file_name(*path);
        if (!name) return std::unexpected(name.error());
        if (!belongs_as(folder, *name, *path))
            return std::unexpected(i18n::interface_text(kNotInRecordingsFolder));
        removals.push_back(*path);
        if (auto manifest = read_session_manifest(folder)) {
            bool listed = belongs_as(folder, manifest->final_name, *path);
            for (const auto& segment : manifest->segments)
                listed = listed || belongs_as(folder, segment, *path);
            // Once the path matches the final name or any one segment, the whole session goes.
            // `path` is then in the list twice, which is harmless because remove_checked accepts a
            // missing file. Names that are not bare are passed over.
            if (listed) {
                for (const auto& segment : manifest->segments)
                    if (is_bare_name(segment)) removals.push_back(folder / segment);
                if (is_bare_name(manifest->final_name))
                    removals.push_back(folder / manifest->final_name);
                timeline = std::move(manifest->timeline);
            }
        }
    }
    // For "take.mp4" this removes take.mp4, take.log and take.concat.txt, the last being the list
    // a join leaves behind. Sidecar errors are ignored, but a failure on one of these three stops
    // the discard.
    for (const auto& file : removals) {
        remove_audio_sidecars(file);
        for (const auto& each :
             {file, with_extension(file, "log"), with_extension(file, "concat.txt")})
            if (auto removed = remove_checked(each); !removed)
                return std::unexpected(removed.error());
    }
    remove_input_tracks(folder);
    if (auto removed = remove_checked(folder / "pending.json"); !removed)
        return std::unexpected(removed.error());
    // Comes last on purpose: if an earlier removal fails, session.json still lists the segments
    // and a second call can finish the work.
    if (auto removed = remove_checked(folder / "session.json"); !removed)
        return std::unexpected(removed.error());
    return timeline;
}

// Deletes no segment or final media file. session.json has to be read before the last line removes
// it, as it is the source of the segment names.
void retire_recording_files(const fs::path& folder, const fs::path& pending_path) {
    if (auto segments = session_segments_for(folder, pending_path))
        for (const auto& segment : *segments) remove_audio_sidecars(segment);
    remove_audio_sidecars(pending_path);
    remove_input_tracks(folder);
    if (auto manifest = read_session_manifest(folder)) {
        // The same ownership test as session_segments_for, but here a name that is not bare is
        // skipped alone and the remaining names are still dismissed.
        const bool owns = belongs_as(folder, manifest->final_name, pending_path) ||
                          (manifest->segments.size() == 1 &&
                           belongs_as(folder, manifest->segments.front(), pending_path));
        if (owns) {
            for (const auto& name : manifest->segments)
                if (is_bare_name(name)) dismiss_recovery_file(folder, folder / name);
            if (is_bare_name(manifest->final_name))
                dismiss_recovery_file(folder, folder / manifest->final_name);
        }
    }
    std::error_code ec;
    // Covers a pending file that the manifest does not list, or a folder without a readable
    // manifest. If the name was already added above, dismiss_recovery_file finds it and writes
    // nothing.
    if (fs::exists(pending_path, ec)) dismiss_recovery_file(folder, pending_path);
    remove_quietly(folder / "pending.json");
    remove_quietly(folder / "session.json");
}

// Returns the whole list or an empty one: a single item that is not a string discards the others
// too. The limit is 16 MiB (16 << 20 = 16,777,216 bytes).
std::vector<std::string> read_dismissed_recoveries(const fs::path& folder) {
    auto text = read_recordings_file(folder, "dismissed.json", 16u << 20);
    if (!text) return {};
    auto parsed = json::parse(*text);
    if (!parsed || !parsed->is_array()) return {};
    std::vector<std::string> names;
    for (const auto& item : parsed->as_array()) {
        if (!item.is_string()) return {};
        names.push_back(item.as_string());
    }
    return names;
}

void dismiss_recovery_file(const fs::path& folder, const fs::path& path) {
    // In its readable form: a name that is not UTF-8 would make the whole
    // list unreadable, and every earlier name with it.
    const std::string name = text::to_valid_utf8(path.filename().string());
    // A path that ends in a separator has no file name, and there is nothing to list for it.
    if (name.empty()) return;
    auto names = read_dismissed_recoveries(folder);
    if (std::find(names.begin(), names.end(), name) != names.end()) return;
    names.push_back(name);
    json::Writer out;
    out.begin_array();
    for (const auto& each : names) out.value(each);
    out.end_array();
    // Replaced whole, never written through a link planted in its place.
    (void)platform::write_file_atomic(folder / "dismissed.json", out.take());
}

// json::quote supplies the quotes and escapes, so the file holds a JSON string and not the raw
// name. The name is not checked here.
Result<void> write_pending_file(const fs::path& folder, std::string_view name) {
    if (auto written = platform::write_file_atomic(folder / "pending.json", json::quote(name));
        !written)
        return std::unexpected(written.error().text());
    return {};
}

Result<std::string> concat_list_text(const std::vector<fs::path>& segments,
                                     const std::vector<std::optional<double>>& ends) {
    std::string list;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const fs::path& segment = segments[i];
        std::string path = segment.string();
        if (!text::is_valid_utf8(path))
            return std::unexpected(i18n::interface_text(kPathUnreadableText));
        // A backslash is part of a name here, not a separator: kept as it is.
        if (path.find_first_of("\r\n") != std::string::npos)
            return std::unexpected(i18n::interface_text(kPathLineBreakText));
        std::string quoted;
        // A single quote cannot be escaped inside single quotes, so the quoting is closed, an
        // escaped quote added and the quoting opened again: it's.mp4 becomes 'it'\''s.mp4'.
        for (char c : path) {
            if (c == '\'')
                quoted += "'\\''";
            else
                quoted += c;
        }
        list += "file '" + quoted + "'\n";
        // `ends` may be shorter than `segments`; those without a value play to their end. For 1.5
        // both lines say 1.500000: outpoint stops reading this segment there, and duration tells
        // the reader where the next one starts.
        if (i < ends.size() && ends[i])
            list += fmt::format("duration {0:.6f}\noutpoint {0:.6f}\n", *ends[i]);
    }
    return list;
}

namespace {

// One FFmpeg run for a join step; the error carries the end of its output.
Result<void> run_ffmpeg_step(const fs::path& ffmpeg, std::vector<std::string> arguments,
                             const fs::path& output) {
    encoding::FfmpegCommand run;
    run.program = ffmpeg;
    // -nostdin and -y keep FFmpeg from waiting for an answer when the output exists, so a leftover
    // temporary is overwritten. The output path is added last because FFmpeg applies output
    // options to the file that follows them.
    run.arguments = {"-hide_banner", "-loglevel", "error", "-nostdin", "-y"};
    run.arguments.insert(run.arguments.end(), arguments.begin(), arguments.end());
    run.arguments.push_back(output.string());
    // The limit covers one step, not the join: with three MP4 segments there are three copies and
    // one join, each with its own ten minutes.
    auto done = encoding::run_ffmpeg_captured(run, std::chrono::minutes(10));
    const auto failed = [](std::string_view err) {
        return std::unexpected(
            i18n::interface_message(kJoinFailedText, {{"{error}", text::to_valid_utf8(err)}}));
    };
    if (!done && done.error().kind == encoding::FfmpegFailure::timed_out)
        return failed(done.error().err);
    if (!done) return std::unexpected(done.error().text());
    // A zero exit status alone is not enough; the output must also be recognised as recorded media
    // before the next step or the final rename may use it.
    if (done->exit.success() && is_recording_media_file(output)) return {};
    return failed(done->err);
}

}  // namespace

// Runs in three stages: copy or trim the segments into parts, write the concat list, then join the
// parts and rename the result. The segments are only read, so after a failure the join can be
// tried again from them.
Result<void> join_recording_segments(const std::optional<fs::path>& ffmpeg,
                                     const std::vector<fs::path>& segments,
                                     const fs::path& final_path,
                                     const std::vector<std::chrono::microseconds>& head_trims) {
    if (segments.empty()) return std::unexpected(i18n::interface_text(kNoSegments));
    if (!ffmpeg) return std::unexpected(i18n::interface_text(kFfmpegNotFoundText));
    // Only an extension of exactly ".mp4" takes the video path; with any other the parts and the
    // result are written as WAV.
    const bool video = final_path.extension() == ".mp4";
    const std::string stem = final_path.stem().string();
    const fs::path folder = final_path.parent_path();
    // Every temporary of the join carries ".joining." and goes at the end;
    // a half-joined file never takes the final name.
    std::vector<fs::path> temporaries;
    // Holds a reference, so it also sees paths added later. It is declared after `temporaries` and
    // is therefore destroyed first, while the list still exists. This covers the early returns as
    // well as success.
    struct Cleanup {
        std::vector<fs::path>& files;
        ~Cleanup() {
            for (const auto& file : files) remove_quietly(file);
        }
    } cleanup{temporaries};

    // Each segment's FFmpeg picks its own track time scale, and the concat
    // reader needs one: the MP4 segments are first copied onto a common one.
    std::vector<fs::path> parts;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const auto head = i < head_trims.size() ? head_trims[i] : std::chrono::microseconds(0);
        if (!video && head <= std::chrono::microseconds(0)) {
            // An untrimmed WAV segment is used where it lies. It must stay out of `temporaries`,
            // or the cleanup would delete the recording itself.
            parts.push_back(segments[i]);
            continue;
        }
        const fs::path part =
            folder / fmt::format("{}.joining.{}.{}", stem, i, video ? "mp4" : "wav");
        // Listed before FFmpeg runs, so a partly written file from a failed step is removed too.
        temporaries.push_back(part);
        std::vector<std::string> args;
        // The fraction is padded to six digits: 1,000,050 microseconds gives "1.000050", where an
        // unpadded "1.50" would mean half a second. Placed before -i, -ss seeks in the input.
        if (head > std::chrono::microseconds(0))
            args = {"-ss",
                    fmt::format("{}.{:06}", head.count() / 1'000'000, head.count() % 1'000'000)};
        args.insert(args.end(), {"-i", segments[i].string(), "-map", "0", "-c", "copy"});
        if (video)
            args.insert(args.end(), {"-video_track_timescale", "90000", "-f", "mp4"});
        else
            args.insert(args.end(), {"-f", "wav"});
        if (auto copied = run_ffmpeg_step(*ffmpeg, std::move(args), part); !copied) return copied;
        parts.push_back(part);
    }
    // A segment's sound runs on a little past its last frame; left to itself
    // the concat reader starts the next segment after the longer of the two,
    // so every later picture would come late. Each segment but the last ends
    // where its picture does, and its sound with it.
    std::vector<std::optional<double>> ends(parts.size());
    if (video) {
        for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
            // Probes the copied part, not the source segment, since a trimmed head has changed the
            // length. If the probe fails or there is no sound, the end stays unset and the reader
            // uses the part's own length.
            auto facts = encoding::probe_source(parts[i]);
            if (facts && facts->has_audio) ends[i] = facts->duration;
        }
    }
    auto list = concat_list_text(parts, ends);
    if (!list) return std::unexpected(list.error());
    // Left out of `temporaries`, so it outlives the join. The name must stay in step with
    // discard_recording_session, which builds it the same way to remove it.
    const fs::path list_path = with_extension(final_path, "concat.txt");
    if (auto written = platform::write_file_atomic(list_path, *list); !written)
        return std::unexpected(written.error().text());
    const fs::path joining = folder / fmt::format("{}.joining.{}", stem, video ? "mp4" : "wav");
    temporaries.push_back(joining);
    // -safe 0 is needed because the concat reader otherwise refuses absolute paths and names with
    // unusual characters. -map 0 keeps all streams, not just one of each kind.
    std::vector<std::string> join = {"-f",   "concat", "-safe", "0",   "-i", list_path.string(),
                                     "-map", "0",      "-c",    "copy"};
    // The joined take keeps the segments' fragments, so the review plays it a
    // fragment at a time like a take of one segment.
    if (video) {
        const auto fragmented = encoding::fragmented_mp4_args();
        join.insert(join.end(), fragmented.begin(), fragmented.end());
    }
    join.insert(join.end(), {"-f", video ? "mp4" : "wav"});
    if (auto joined = run_ffmpeg_step(*ffmpeg, std::move(join), joining); !joined) return joined;
    // The file gets its final name only after the step above has accepted it. On success the
    // cleanup finds nothing at the old name; on failure it removes the joined file and the
    // segments remain.
    if (auto moved = platform::rename_no_replace(joining, final_path); !moved)
        return std::unexpected(moved.error().text());
    return {};
}

}  // namespace quillex::recording
