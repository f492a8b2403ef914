/*
 * Turns the segments of a stopped recording into one pending file, and then saves that file under
 * its final name or discards it. Completion stops the last encoder, works out how much to cut from
 * each segment's head, and links or joins the segments; when that fails, recovery looks for
 * whatever can still be played. Both kinds of save go through the same placing step, which moves
 * or copies the file, adds the history entry and only then removes what the take was made of. The
 * session manifest ties these steps together, and its lock is held wherever it is read here.
 */
#include "app/recording/take_finish.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>

#include "app/encoding/audio_sidecars.hpp"
#include "app/encoding/command_line.hpp"
#include "app/encoding/source_probe.hpp"
#include "app/encoding/start_checks.hpp"
#include "quillex/platform/diagnostics.hpp"
#include "quillex/platform/files.hpp"
#include "shared/file_names/bare_name.hpp"
#include "shared/file_names/output_file.hpp"
#include "shared/i18n/i18n.hpp"

namespace quillex::recording {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr i18n::TextId kClipboardRefusedText = 96;
constexpr i18n::TextId kFinishFailedText = 239;
constexpr i18n::TextId kSegmentsUnverifiedText = 240;
constexpr i18n::TextId kFileKeptText = 241;

// The error converts to any `Result<T>`, so functions with different value types can share it.
std::unexpected<std::string> fail(std::string_view message) {
    return std::unexpected(std::string(message));
}

// Whether the finish cuts the segments' heads: any head at all, since the
// input tracks count from where the cut lands.
bool heads_are_cut(const ActiveRecording& recording) {
    return std::any_of(recording.head_trims.begin(), recording.head_trims.end(),
                       [](auto head) { return head > 0us; });
}

// The separate sound of a take whose heads were cut, cut alike so that it
// stays in step with the picture; written as the take's own sidecars.
void cut_audio_sidecars(const std::vector<fs::path>& segments,
                        const std::vector<std::chrono::microseconds>& heads, const fs::path& take) {
    if (std::none_of(segments.begin(), segments.end(), encoding::has_audio_sidecars)) return;
    std::vector<encoding::RecordedSegment> recorded;
    // Segments and heads are paired by index, so both lists have to be in recording order.
    for (std::size_t i = 0; i < segments.size(); ++i) {
        // One segment that cannot be read drops the separate sound of the whole take: skipping
        // just that one would shift all later sound against the picture.
        auto facts = encoding::probe_source(segments[i]);
        if (!facts) {
            platform::diagnostic("Recording audio sidecars: ", facts.error());
            return;
        }
        // A head of 350000 microseconds is 0.35 s, so a 10 s segment gives 9.65 s of sound
        // starting at 0.35 s. A segment without a noted head is used from its start.
        const double head = i < heads.size() ? double(heads[i].count()) / 1e6 : 0.0;
        recorded.push_back({segments[i], std::max(facts->duration - head, 0.0), head});
    }
    // The joined video already exists at this point, so a failure here is only logged.
    if (auto written = encoding::write_take_audio_sidecars(recorded, take); !written)
        platform::diagnostic("Recording audio sidecars: ", written.error());
}

// What the name template is filled with for a take: its name's stem and
// extension, the type, and the video's size from its track header (0 x 0
// for sound alone).
file_names::FileNameRequest take_name_request(const FinishServices& services,
                                              const fs::path& pending, std::string stem,
                                              std::string extension) {
    file_names::FileNameRequest request;
    // Without a template service the template is empty, and the request still carries the fallback
    // stem.
    request.name_template = services.name_template ? services.name_template() : "";
    request.fallback = std::move(stem);
    request.extension = std::move(extension);
    request.type = "recording";
    const encoding::DisplaySize size = encoding::mp4_display_size(pending);
    request.width = size.width;
    request.height = size.height;
    return request;
}

}  // namespace

TakeFinish::TakeFinish(const FinishServices& services, fs::path data_folder,
                       const platform::Clock& clock)
    : services_(services), data_folder_(std::move(data_folder)), clock_(clock) {}

fs::path TakeFinish::recordings_folder() const { return recordings_folder_in(data_folder_); }

// --- the take's one file -----------------------------------------------------

Result<fs::path> TakeFinish::complete(ActiveRecording recording,
                                      std::optional<RunningSegment> segment,
                                      std::chrono::seconds stop_limit, TakeOutcome& outcome,
                                      bool ended_alone) const {
    // Reports a failure both ways, in the outcome and as the returned error. The outcome gets its
    // copy first because the message is moved away after that.
    const auto failed_with = [&](std::string message) -> Result<fs::path> {
        outcome.error = message;
        return std::unexpected(std::move(message));
    };
    // Without a running segment there is nothing to stop or measure, and the finish goes straight
    // to the files.
    if (segment) {
        const auto stopped = encoding::ffmpeg_stop_gracefully(*segment->child, stop_limit);
        const fs::path path = segment->path;
        const fs::path log = segment->child->log_path();
        // An FFmpeg that ended by itself with an error still yields a take if recovery finds one:
        // the error is cleared and the recovered path is returned, with the source files kept.
        if ((!stopped || *stopped != 0) && ended_alone) {
            // Lets go of the child, and after it the capture hold, before recovery reads the
            // files.
            segment.reset();
            auto recovered = recover(recording, outcome);
            if (!recovered) return failed_with(recovered.error());
            outcome.error.reset();
            return recovered;
        }
        // After a requested stop the same exit is reported as a failure even if recovery succeeds.
        // Recovery runs anyway, so that the outcome can name a file that is still usable.
        if (!stopped || *stopped != 0) {
            std::string message = i18n::interface_message(kFinishFailedText,
                                                          {{"{status}", stop_status_text(stopped)},
                                                           {"{log}", encoding::read_file_tail(log)},
                                                           {"{path}", path.string()}});
            segment.reset();
            if (auto recovered = recover(recording, outcome); !recovered)
                message += " " + recovered.error();
            return failed_with(message);
        }
        std::optional<SegmentTake> take;
        // Has to be read while the child exists; the segment is let go further down.
        const auto lead = segment_lead(*segment->child);
        // Start answered at 10 s, end asked at 15 s: the stretch is 5 s, and a file of 5.4 s
        // without a lead loses a head of 0.4 s. When FFmpeg ended by itself, the stretch is set to
        // the maximum, so the head asked for is zero and only a lead of up to 250 ms is cut: 100
        // ms at 40 ms a frame becomes three frames, 120 ms.
        if (segment->end_asked && *segment->end_asked >= segment->start)
            take = segment_take(*segment->end_asked - segment->start, segment->child->file_micros(),
                                lead);
        else if (lead)  // FFmpeg ended by itself: what its file holds
            take =
                segment_take(std::chrono::nanoseconds::max(), segment->child->file_micros(), lead);
        if (take) {
            // Added before the check below, which has to see this segment's head as well as the
            // earlier ones.
            recording.head_trims.push_back(take->head);
            // A take that stays whole keeps its tracks to the file's end.
            const bool whole = recording.segment_files.size() == 1 && !heads_are_cut(recording);
            // The length must be stored before the segment is let go, because the input tracks
            // read it as they stop.
            segment->settle_tracks(whole ? take->recorded + take->head : take->recorded);
        }
        segment.reset();
    }
    std::vector<fs::path> existing;
    for (const auto& file : recording.segment_files)
        if (is_recording_media_file(file)) existing.push_back(file);
    // One unusable segment fails the finish, since a join would silently leave a gap. With two of
    // three usable, recovery may still join those two, but the caller gets the error along with
    // the path.
    if (existing.size() < recording.segment_files.size()) {
        std::string message = i18n::interface_text(kSegmentsUnverifiedText);
        if (auto recovered = recover(recording, outcome); !recovered)
            message += " " + recovered.error();
        return failed_with(message);
    }
    const bool cut = heads_are_cut(recording);
    fs::path joined;
    if (existing.size() == 1 && !cut) {
        // A single segment is the recording as it is: it waits under the
        // take's own name as a second link, so its manifest, log and
        // sidecars stay as they are. Where no link can be made, as itself.
        std::error_code ec;
        // A failed link, for example on a file system without hard links or when the name is
        // taken, is reported in `ec` and does not throw.
        fs::create_hard_link(existing.front(), recording.final_path, ec);
        joined = ec ? existing.front() : recording.final_path;
    } else if (auto done = join_recording_segments(recording.ffmpeg, existing, recording.final_path,
                                                   recording.head_trims);
               done) {
        joined = recording.final_path;
        if (cut) cut_audio_sidecars(existing, recording.head_trims, joined);
    } else {
        // The last usable segment is offered as the pending file and the sources are kept, so a
        // failed join loses nothing.
        if (!existing.empty()) outcome.pending_path = existing.back();
        outcome.keep_source_files = true;
        return failed_with(done.error());
    }
    const fs::path folder = recordings_folder();
    // Set before the two steps below, which can still fail, so that the caller knows where the
    // finished file is in any case.
    outcome.pending_path = joined;
    auto name = validate_recording_file_name(joined);
    if (!name) return std::unexpected(name.error());
    if (auto written = write_pending_file(folder, *name); !written)
        return std::unexpected(written.error());
    // Only now is the one file complete and recorded as pending, so the sources are no longer
    // needed.
    outcome.keep_source_files = false;
    outcome.error.reset();
    return joined;
}

Result<fs::path> TakeFinish::recover(const ActiveRecording& recording, TakeOutcome& outcome) const {
    std::vector<fs::path> existing;
    for (const auto& segment : recording.segment_files)
        if (is_recording_media_file(segment)) existing.push_back(segment);
    // Set before the first return, so that the sources are kept whichever way recovery ends.
    outcome.keep_source_files = true;
    // A usable file under the final name is preferred to the segments, and nothing is joined
    // again.
    if (is_recording_media_file(recording.final_path)) {
        outcome.pending_path = recording.final_path;
        return recording.final_path;
    }
    // A lone segment is returned under its own name, with its head uncut.
    if (existing.size() == 1) {
        outcome.pending_path = existing.front();
        return existing.front();
    }
    // No heads are passed, so the segments are joined at full length: recovery puts keeping the
    // material before exact timing.
    auto joined = join_recording_segments(recording.ffmpeg, existing, recording.final_path);
    if (joined) {
        outcome.pending_path = recording.final_path;
        return recording.final_path;
    }
    // Even a failed join leaves the last usable segment as the pending file; without any, an older
    // path must not linger in the outcome.
    if (existing.empty())
        outcome.pending_path.reset();
    else
        outcome.pending_path = existing.back();
    return std::unexpected(joined.error());
}

Result<void> TakeFinish::join_parts(const fs::path& ffmpeg, const fs::path& pending) const {
    const fs::path folder = recordings_folder();
    std::vector<fs::path> parts;
    {
        // Nothing left to join fails in the join with its own text.
        std::lock_guard manifest_lock(session_manifest_lock());
        // A failed listing counts as no parts. The lock ends with this block, so that other users
        // of the manifest need not wait for FFmpeg to join.
        if (auto listed = session_segments_for(folder, pending))
            for (const auto& part : *listed)
                if (is_recording_media_file(part)) parts.push_back(part);
    }
    return join_recording_segments(ffmpeg, parts, pending);
}

// --- placing and saving -----------------------------------------------------

Result<TakeFinish::Placed> TakeFinish::place(const fs::path& pending, bool keep,
                                             const std::optional<fs::path>& target) const {
    auto default_name = default_recording_name(pending);
    if (!default_name) return std::unexpected(default_name.error());
    // Splits at the last dot: "a.b.mp4" gives the stem "a.b" and the extension "mp4".
    const std::size_t dot = default_name->rfind('.');
    if (dot == std::string::npos) return fail("Recording format is unavailable.");
    const std::string stem = default_name->substr(0, dot);
    const std::string extension = default_name->substr(dot + 1);

    // 1. Place the file: moved (or copied when kept or across file
    // systems) under a temporary name in the target folder, then given its
    // final name without replacing anything.
    const fs::path target_folder = target ? target->parent_path() : fs::path{};
    fs::path folder_for_output = target_folder;
    if (!target) {
        if (!services_.output_folder) return fail("Recording folder is unavailable.");
        auto out = services_.output_folder();
        if (!out) return std::unexpected(out.error());
        folder_for_output = *out;
    }
    // A target given as a bare file name has an empty parent and is refused here.
    if (folder_for_output.empty()) return fail("The output needs a parent directory.");
    // A failure to place the file in the recording folder names the folder.
    const auto placing_failed = [&](const std::string& reason) {
        // With a chosen target the caller already knows the folder, so the reason goes back as it
        // is.
        if (target) return std::unexpected(reason);
        return std::unexpected(
            i18n::cannot_save_in(i18n::interface_language(), folder_for_output.string(), reason));
    };
    // Created in the output's own folder, so that the last rename stays within one file system and
    // the final name never shows a half-written file.
    auto temp = platform::create_temp_file(folder_for_output, ".quillex-recording-");
    if (!temp) return placing_failed(temp.error().text());
    ::close(temp->fd);
    // Remembers whether the original path is now empty; undoing a failed placement depends on it.
    bool moved = false;
    // Replaces the empty temporary file in one step. It fails across file systems, and then the
    // copy below takes over.
    if (!keep && ::rename(pending.c_str(), temp->path.c_str()) == 0) {
        moved = true;
    } else {
        // Into the temporary file's name: the system's error, no part left
        // behind, and the mode of a file the user saves.
        ::unlink(temp->path.c_str());
        if (auto copied =
                platform::copy_to_new_file(pending, temp->path, platform::user_file_mode(), true);
            !copied)
            return placing_failed(copied.error().text());
    }
    fs::path output;
    if (target) {
        // An existing file at the target makes this fail. A moved take then goes back to its
        // pending path, while a copy is simply deleted, as the original never left.
        if (auto placed = platform::rename_no_replace(temp->path, *target); !placed) {
            std::error_code ec;
            if (moved)
                fs::rename(temp->path, pending, ec);
            else
                fs::remove(temp->path, ec);
            return std::unexpected(placed.error().text());
        }
        output = *target;
    } else {
        // The video's size is read from the temporary path, because the pending file is gone after
        // a move.
        const file_names::FileNameRequest request =
            take_name_request(services_, temp->path, stem, extension);
        file_names::StagedFile staged{temp->path, false,
                                      moved ? std::optional<fs::path>(pending) : std::nullopt};
        auto placed = file_names::reserve_output_file(data_folder_, staged, folder_for_output,
                                                      clock_.local_now(), request, std::nullopt);
        if (!placed) return placing_failed(placed.error().text());
        output = *placed;
    }

    // Used when the history refuses the entry. It acts only if the pending path is empty and the
    // output exists, and otherwise just passes the message on.
    const auto roll_back = [&](std::string message) -> Result<Placed> {
        std::error_code ec;
        if (!fs::exists(pending, ec) && fs::exists(output, ec)) {
            // Tries a rename, then a copy for an output on another file system. If both fail, the
            // message names the output, where the take still is.
            fs::rename(output, pending, ec);
            if (ec) {
                // A copy error without a system code becomes EINVAL, since a code of 0 would read
                // as success in the check below.
                std::error_code copy_ec;
                if (auto copied = platform::copy_to_new_file(output, pending,
                                                             platform::user_file_mode(), true);
                    !copied)
                    copy_ec.assign(copied.error().code != 0 ? copied.error().code : EINVAL,
                                   std::generic_category());
                if (copy_ec)
                    return std::unexpected(
                        i18n::interface_message(kFileKeptText, {{"{message}", message},
                                                                {"{path}", output.string()},
                                                                {"{error}", copy_ec.message()}}));
            }
        }
        return std::unexpected(std::move(message));
    };

    const fs::path folder = recordings_folder();
    // Held to the end of the function, so that the history entry, the input tracks and the
    // removals all work from the same state of the manifest.
    std::lock_guard manifest_lock(session_manifest_lock());
    std::optional<recording_timeline::Timeline> timeline;
    // An unreadable manifest does not stop the save: the entry then gets no timeline or input
    // tracks, and no segments are removed.
    const auto manifest = read_session_manifest(folder);
    const std::string pending_name = pending.filename().string();
    bool matches = false;
    if (manifest) {
        const bool single = manifest->segments.size() == 1 && manifest->segments[0] == pending_name;
        // A joined take matches only if all its segments can still be found. With three listed and
        // two found, the timeline is not handed to the history.
        const bool joined =
            manifest->final_name == pending_name &&
            collect_segments(folder, manifest->segments).size() == manifest->segments.size();
        matches = single || joined;
        if (matches) timeline = manifest->timeline;
    }
    std::string entry_id;
    if (services_.add_history) {
        // The last step that can undo the save. Failures after this point are logged or passed
        // over, because the entry already refers to the output.
        auto added = services_.add_history(output.string(), timeline);
        if (!added) return roll_back(added.error());
        entry_id = *added;
    }
    // `matches` implies that there is a manifest. This runs before the segments are removed below.
    if (matches && !entry_id.empty() && services_.finish_input_tracks)
        services_.finish_input_tracks(folder, manifest->final_name, pending, output, entry_id);
    // Its failure leaves the entry without separate sound; the save goes on.
    if (!entry_id.empty() && pending.extension() == ".mp4" && services_.write_audio_sidecars)
        if (auto written = services_.write_audio_sidecars(folder, pending, output, entry_id);
            !written)
            platform::diagnostic("Recording audio sidecars: ", written.error());
    std::error_code ec;
    const fs::path output_canonical = fs::canonical(output, ec);
    // Looser than `matches`: the manifest's names are enough, so segments that are already missing
    // do not stop the rest from being cleaned up.
    const bool owns =
        manifest && (manifest->final_name == pending_name ||
                     (manifest->segments.size() == 1 && manifest->segments[0] == pending_name));
    // Compares resolved paths, so an output reached through a symbolic link is still recognised
    // and kept. A path that does not exist is skipped. Another hard link to the output's data has
    // a path of its own; removing it leaves the output intact.
    const auto remove_unless_output = [&](const fs::path& path) {
        std::error_code e;
        const fs::path canonical = fs::canonical(path, e);
        if (!e && canonical != output_canonical) fs::remove(path, e);
    };
    // Once the take is saved, what it was made of goes, whatever ended it:
    // a kept take was copied only so that a failed save loses nothing.
    // Segments of a manifest that is not the take's stay where they are.
    if (!output_canonical.empty() && owns) {
        remove_unless_output(with_extension(pending, "concat.txt"));
        for (const auto& name : manifest->segments) {
            // The names come from a file on disk; one that is not a plain file name is skipped and
            // never joined to the folder for a removal.
            if (!file_names::is_bare_name(name)) continue;
            remove_unless_output(with_extension(folder / name, "log"));
            remove_unless_output(folder / name);
        }
    }
    // A kept take is removed as well, but only if the manifest names it, the output's path could
    // be resolved and the take lies in the recordings folder. A kept file from elsewhere stays.
    if (!keep || (owns && !output_canonical.empty() &&
                  pending.parent_path().lexically_normal() == folder.lexically_normal())) {
        remove_unless_output(with_extension(pending, "log"));
        remove_unless_output(pending);
    }
    retire_recording_files(folder, pending);
    return Placed{output, entry_id};
}

// Once the file is placed, the save counts as done: a clipboard that refuses it gives a warning
// beside the path, not an error.
Result<TakeFinish::Saved> TakeFinish::save(const fs::path& pending, bool keep,
                                           Destination destination) const {
    auto finished = place(pending, keep, std::nullopt);
    if (!finished) return std::unexpected(finished.error());
    const std::string output = finished->output.string();
    std::optional<std::string> warning;
    if (destination == Destination::clipboard) {
        // A missing clipboard service is treated like a refused copy, so the user still learns
        // that nothing was copied.
        Result<void> copied = services_.copy_to_clipboard
                                  ? services_.copy_to_clipboard(finished->output)
                                  : Result<void>(fail(kNotAvailable));
        if (!copied)
            warning = fmt::format(
                "{} {} ({})", i18n::native_text(i18n::interface_language(), kClipboardRefusedText),
                output, copied.error());
    }
    return Saved{output, warning};
}

Result<std::optional<fs::path>> TakeFinish::save_as(const fs::path& pending, bool keep,
                                                    const AskSavePath& ask) const {
    auto name = default_recording_name(pending);
    if (!name) return std::unexpected(name.error());
    const std::optional<std::string> extension = file_extension(*name);
    if (!extension || name->find('.') == std::string::npos)
        return fail("Recording format is unavailable.");
    // The dialog offers the name a save into the folder would give.
    const file_names::FileNameRequest request =
        take_name_request(services_, pending, name->substr(0, name->rfind('.')), *extension);
    // Only renders a name for the dialog; nothing is placed until the user has chosen.
    auto proposed = file_names::render_name_template(data_folder_, clock_.local_now(), request);
    if (!proposed) return std::unexpected(proposed.error());
    if (!ask) return fail(i18n::interface_text(kMainWindowNotFoundText));
    auto chosen = ask(*proposed, *extension);
    if (!chosen) return std::unexpected(chosen.error());
    // An empty value means that the dialog was closed without a choice. It is neither an error nor
    // a save, and the pending file has not been touched.
    if (!*chosen) return std::nullopt;
    auto placed = place(pending, keep, **chosen);
    if (!placed) return std::unexpected(placed.error());
    return placed->output;
}

Result<void> TakeFinish::discard(const std::optional<fs::path>& pending) const {
    return discard_with_stills(data_folder_, pending);
}

Result<void> discard_with_stills(const fs::path& data_folder, const std::optional<fs::path>& path) {
    // Declared outside the block so that the timeline outlives the lock: the stills are deleted
    // after the manifest is free again.
    Result<std::optional<recording_timeline::Timeline>> removed;
    {
        std::lock_guard manifest_lock(session_manifest_lock());
        removed = discard_recording_session(recordings_folder_in(data_folder), path);
    }
    // If the session could not be discarded, the stills stay too, because its timeline may still
    // refer to them.
    if (!removed) return std::unexpected(removed.error());
    // A capture taken during the take was kept only as its still.
    if (*removed)
        for (const recording_timeline::Point& point : (*removed)->points)
            delete_private_still(recording_stills_folder_in(data_folder), point);
    return {};
}

}  // namespace quillex::recording
