/*
 * Carries out command-line requests for recording by calling the host's Recorder, and turns each
 * result into a JSON answer or a CliError with a kind. A start takes the default or profile
 * options, lays the request's own choices over them, and hands the merged set to the recorder.
 * Start, pause and resume answer with the status read afterwards. Saving and discarding a pending
 * take first claim it from the recorder, then move that claim into the call that uses it up. Kind
 * invalid_arguments marks a request that the caller can change, while failure marks an operation
 * that did not work out.
 */
#include "app/recording/recording_cli.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include "app/encoding/audio_pipes.hpp"
#include "quillex/platform/files.hpp"
#include "shared/file_names/output_file.hpp"
#include "shared/i18n/i18n.hpp"
#include "shared/text/text.hpp"

namespace quillex::recording {
namespace fs = std::filesystem;

namespace {

// The start's text for a profile name that no saved profile has.
constexpr i18n::TextId kUnknownProfileText = 112;

std::unexpected<CliError> failure(std::string message) {
    return std::unexpected(CliError{std::move(message), FailureKind::failure});
}

// A refused claim of the pending take, as the save and the discard answer
// it; `nothing_pending` says which of them found nothing.
CliError claim_refused(Recorder::ClaimRefused refused, std::string_view nothing_pending) {
    using Why = Recorder::ClaimRefused::Why;
    // Finding nothing pending counts as a wrong request, so it gets invalid_arguments and the
    // caller's own wording. The other two are failures, and a failed claim leaves the switch to
    // pass on the recorder's message.
    switch (refused.why) {
        case Why::nothing_pending:
            return {std::string(nothing_pending), FailureKind::invalid_arguments};
        case Why::in_progress:
            return {"A recording operation is already in progress.", FailureKind::failure};
        case Why::failed:
            break;
    }
    return {std::move(refused.message), FailureKind::failure};
}

}  // namespace

// Swaps the one code for a missing microphone permission for readable text in the given language;
// any other message passes through unchanged.
std::string cli_start_error_text(std::string_view language, std::string message) {
    if (message == encoding::kMicrophoneAccessCode)
        return std::string(i18n::native_text(language, kMicrophoneAccessText));
    return message;
}

namespace {

// The status goes through its written JSON form, so the answer has exactly the fields that
// write_recording_status gives it.
CliAnswer status_value(Recorder& recorder) {
    auto status = recorder.status(false);
    if (!status) return failure(std::move(status.error()));
    auto parsed = json::parse(write_recording_status(*status));
    return std::move(*parsed);
}

}  // namespace

// Trims the requested name, then takes the first profile whose name is equal, case included. The
// result points into `profiles`, so it must not outlive that object; null means no match.
const encoding::Profile* recording_profile_named(const encoding::Profiles& profiles,
                                                 std::string_view name) {
    name = text::trim_white_space(name);
    for (const encoding::Profile& profile : profiles.items)
        if (profile.name == name) return &profile;
    return nullptr;
}

// Works on its own copy of the base options, so a refusal part way through leaves the caller's
// options as they were. Choices missing from the request keep the base's value.
std::expected<encoding::RecordingOptions, CliError> cli_recording_options(
    const cli_ipc::RecordingStart& r, encoding::RecordingOptions o, std::string_view language) {
    const auto invalid = [&](i18n::TextId id) {
        return std::unexpected(
            CliError{std::string(i18n::native_text(language, id)), FailureKind::invalid_arguments});
    };
    const bool video_keys =
        r.video.frame_rate || r.video.resolution || r.video.codec || r.video.quality;
    // The mode comes from the base options, not the request: with a base whose mode is not
    // "video", even a lone frame rate is refused instead of being ignored.
    if (o.mode != "video" && (r.monitor_id || r.region || r.window_id || video_keys))
        return invalid(kVideoOnlyOptionsText);
    // The base counts here too: if a profile already records a window, a request for a monitor or
    // region is refused although it names no window itself.
    if (r.window_id || o.area_kind == encoding::AreaKind::window) {
        if (r.monitor_id || r.region) return invalid(kWindowOrAreaText);
        if (r.window_id) {
            o.area_kind = encoding::AreaKind::window;
            o.window_id = r.window_id;
            // A monitor or region left over from the base would contradict the window just chosen.
            o.monitor_id.reset();
            o.region.reset();
        }
    }
    encoding::AudioSources audio = encoding::effective_audio_sources(o);
    if (r.no_audio) {
        if (r.audio || r.microphone) return invalid(kSilenceOrAudioText);
        audio = {};
        o.audio_sources = audio;
        o.audio_device.reset();
    } else if (r.audio || r.microphone) {
        // Starts from nothing, so the named sources replace those of the base. A base with system
        // audio and a request for just the microphone gives audio sources with the microphone
        // alone.
        audio = {};
        if (r.audio && *r.audio != "system") {
            std::string device = *r.audio;
            // "dshow:Line In" becomes "Line In", while a bare "dshow:" leaves an empty name and is
            // refused. A named device can't be joined with a microphone; "system" can.
            if (device.starts_with("dshow:")) device = device.substr(6);
            if (device.empty()) return invalid(kSystemAudioOrMicrophoneText);
            if (r.microphone) return invalid(kSilenceOrAudioText);
            audio.input_device = device;
        } else if (r.audio) {
            audio.system_audio = true;
        }
        if (r.microphone) {
            audio.microphone = true;
            // For "default" the device id stays unset.
            if (*r.microphone != "default") audio.microphone_device_id = *r.microphone;
        }
        o.audio_sources = audio;
    }
    if (r.monitor_id) {
        // A stored region belongs to its monitor. With a base on monitor 1, asking for monitor 2
        // drops the region and asking for monitor 1 keeps it. This must come before the request's
        // own region is set, or that one would be lost.
        if (o.monitor_id != r.monitor_id) o.region.reset();
        o.monitor_id = r.monitor_id;
    }
    if (r.region)
        o.region = encoding::Region{double(r.region->x), double(r.region->y),
                                    double(r.region->width), double(r.region->height)};
    if (video_keys) {
        // Just the keys present in the request go in, and the same reader that checks overrides
        // elsewhere in value form judges them, so a bad value comes back with its message as
        // invalid_arguments.
        json::Value overrides = json::Value(json::Object{});
        if (r.video.frame_rate) overrides["frameRate"] = json::Value(r.video.frame_rate->fps);
        if (r.video.resolution) overrides["resolution"] = json::Value(*r.video.resolution);
        if (r.video.codec) overrides["codec"] = json::Value(*r.video.codec);
        if (r.video.quality) overrides["quality"] = json::Value(*r.video.quality);
        auto read = encoding::video_overrides_from_value(overrides);
        if (!read) return std::unexpected(CliError{read.error(), FailureKind::invalid_arguments});
        o.video_settings = read->applied_to(o.video_settings);
    }
    return o;
}

CliAnswer cli_recording_start(RecordingCliHost& host, const cli_ipc::RecordingStart& request) {
    encoding::RecordingOptions base = host.default_options();
    if (request.profile) {
        const encoding::Profiles profiles = host.profiles();
        const encoding::Profile* found = recording_profile_named(profiles, *request.profile);
        if (found == nullptr)
            return std::unexpected(
                CliError{std::string(i18n::native_text(host.language(), kUnknownProfileText)),
                         FailureKind::invalid_arguments});
        // The profile replaces the defaults as a whole. The copy is needed because `found` points
        // into `profiles`, which ends with this block.
        base = found->options;
    }
    auto options = cli_recording_options(request, base, host.language());
    if (!options) return std::unexpected(options.error());
    Recorder& recorder = host.recorder();
    auto started = recorder.start(*options, true, false, request.restore);
    if (!started)
        return std::unexpected(CliError{
            host.start_error_text(cli_start_error_text(host.language(), started.error().message)),
            started.error().kind});
    return status_value(recorder);
}

CliAnswer cli_recording_sources(RecordingCliHost& host) {
    auto sources = host.sources();
    if (!sources) return failure(std::move(sources.error()));
    return std::move(*json::parse(*sources));
}

CliAnswer cli_recording_status(RecordingCliHost& host) { return status_value(host.recorder()); }

CliAnswer cli_recording_pause(RecordingCliHost& host) {
    Recorder& recorder = host.recorder();
    if (auto paused = recorder.pause(); !paused) return failure(std::move(paused.error()));
    return status_value(recorder);
}

CliAnswer cli_recording_resume(RecordingCliHost& host) {
    Recorder& recorder = host.recorder();
    if (auto resumed = recorder.resume(); !resumed) return failure(std::move(resumed.error()));
    return status_value(recorder);
}

CliAnswer cli_recording_mark(RecordingCliHost& host) {
    auto marked = host.recorder().mark();
    if (!marked) return failure(std::move(marked.error().message));
    json::Value out = json::Value(json::Object{});
    out["timestampMs"] = json::Value(*marked);
    return out;
}

CliAnswer cli_recording_stop(RecordingCliHost& host, const cli_ipc::RecordingStop& request) {
    // Read before the stop, so the time the stop takes lies after the moment handed to the upload
    // step along with the timeout.
    const auto began = std::chrono::steady_clock::now();
    Recorder& recorder = host.recorder();
    auto stopped = recorder.stop(nullptr, false, Destination::folder);
    if (!stopped) return failure(std::move(stopped.error()));
    json::Value out = json::Value(json::Object{});
    out["path"] = json::Value(stopped->path);
    // Both flags follow the destination the stop reports, not the folder asked for above, and at
    // most one of them is true.
    out["pending"] = json::Value(stopped->destination == Destination::ask);
    out["clipboard"] = json::Value(stopped->destination == Destination::clipboard);
    if (auto upload = host.stop_upload(stopped->path, recorder.auto_upload_deferred(stopped->path),
                                       began, request.timeout_ms))
        out["upload"] = std::move(*upload);
    return out;
}

CliAnswer cli_record_save(RecordingCliHost& host, const cli_ipc::RecordSave& request) {
    std::optional<fs::path> output;
    if (request.output) output = *request.output;
    auto saved = cli_save_pending(host.recorder(), output);
    if (!saved) return std::unexpected(saved.error());
    json::Value out = json::Value(json::Object{});
    out["path"] = json::Value(saved->path);
    // Present when a copy went to a requested output: "path" is then that copy and "archivePath"
    // the recording saved by the recorder.
    if (saved->archive_path) out["archivePath"] = json::Value(*saved->archive_path);
    return out;
}

CliAnswer cli_record_discard(RecordingCliHost& host) {
    auto discarded = cli_discard_pending(host.recorder());
    if (!discarded) return std::unexpected(discarded.error());
    json::Value out = json::Value(json::Object{});
    out["discarded"] = json::Value(true);
    return out;
}

// Runs in an order that protects the take: path checks before the claim, the extension check on
// the claim, then the save, and last the copy. From the save on, an error no longer means the
// recording is unsaved.
std::expected<CliSaved, CliError> cli_save_pending(Recorder& recorder,
                                                   const std::optional<fs::path>& output) {
    if (output) {
        std::error_code ec;
        // The link itself is examined, not its target, so a dangling link counts as taken. A path
        // that can't be examined is refused as well.
        if (fs::symlink_status(*output, ec).type() != fs::file_type::not_found)
            return std::unexpected(CliError{file_names::output_exists_text(output->string()),
                                            FailureKind::invalid_arguments});
        fs::path parent = output->parent_path();
        // A bare name such as "clip.mp4" has an empty parent, meaning the current folder.
        if (parent.empty()) parent = ".";
        if (!platform::is_directory_no_link(parent))
            return std::unexpected(
                CliError{fmt::format("Output folder {} does not exist.", parent.string()),
                         FailureKind::invalid_arguments});
    }
    auto claim = recorder.claim_pending();
    if (!claim)
        return std::unexpected(claim_refused(std::move(claim.error()),
                                             "No pending recording is waiting to be saved."));
    if (output) {
        // Checked on the claimed take: a refusal gives it back untouched.
        const auto ext = file_extension(claim->path().filename().string());
        if (!ext)
            return std::unexpected(
                CliError{"Recording format is unavailable.", FailureKind::failure});
        const auto out_ext = file_extension(output->filename().string());
        // Case is ignored: for a pending mp4, "clip.MP4" passes and "clip.mkv" is refused, since
        // the copy below doesn't convert anything.
        if (!text::text_equals_ignore_case(out_ext, *ext))
            return std::unexpected(CliError{
                fmt::format("Output file extension must match the pending recording (.{}).", *ext),
                FailureKind::invalid_arguments});
    }
    auto saved = recorder.save_claimed(std::move(*claim), Destination::folder);
    if (!saved) return std::unexpected(CliError{saved.error(), FailureKind::failure});
    // The save can succeed and still yield no path, which is reported as a failure of its own.
    if (!*saved)
        return std::unexpected(
            CliError{i18n::interface_text(kNothingToSaveText), FailureKind::failure});
    if (!output) return CliSaved{**saved, std::nullopt};

    // The recording is saved and in the history by now: a failed copy says
    // so, as the stop's copy does.
    const auto copy_failed = [&](const std::string& reason,
                                 FailureKind code = FailureKind::failure) {
        return std::unexpected(
            CliError{fmt::format("Recording saved at {}. Copy failed: {}", **saved, reason), code});
    };
    fs::path folder = output->parent_path();
    if (folder.empty()) folder = ".";
    // Made in the output's own folder so that the final rename stays within one file system and
    // the finished copy appears under its name in one step.
    auto temp = platform::create_temp_file(folder, ".quillex-export-");
    if (!temp) return copy_failed(temp.error().text());
    // Into the temporary file's name, as the stop's copy: a read, write or
    // flush error is the copy's failure and leaves no part behind.
    ::close(temp->fd);
    ::unlink(temp->path.c_str());
    if (auto copied =
            platform::copy_to_new_file(**saved, temp->path, platform::user_file_mode(), true);
        !copied)
        return copy_failed(copied.error().text());
    // The output was free when first checked but may have been taken since. The rename then
    // refuses to replace it, the temporary copy is removed, and the error becomes
    // invalid_arguments.
    if (auto moved = platform::rename_no_replace(temp->path, *output); !moved) {
        std::error_code ec;
        fs::remove(temp->path, ec);
        const file_names::PlacementError why = file_names::media_error_text(moved.error(), *output);
        return copy_failed(
            why.message, why.target_taken ? FailureKind::invalid_arguments : FailureKind::failure);
    }
    return CliSaved{output->string(), **saved};
}

std::expected<void, CliError> cli_discard_pending(Recorder& recorder) {
    auto claim = recorder.claim_pending();
    if (!claim)
        return std::unexpected(claim_refused(std::move(claim.error()),
                                             "No pending recording is waiting to be discarded."));
    // The claim is moved in, so it can't be used again here, whether or not the removal succeeds.
    if (auto removed = recorder.discard_claimed(std::move(*claim)); !removed)
        return std::unexpected(CliError{removed.error(), FailureKind::failure});
    return {};
}

}  // namespace quillex::recording
