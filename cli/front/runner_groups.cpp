// The record, scroll, step, media, studio, gallery, upload, ai and settings
// groups of the runner.
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>

#include "cli/front/clipboard.hpp"
#include "cli/front/runner_detail.hpp"
#include "cli/front/upload_errors.hpp"
#include "quillex/platform/files.hpp"
#include "shared/cli_ipc/wire.hpp"
#include "shared/file_names/output_file.hpp"
#include "shared/image/image.hpp"
#include "shared/text/text.hpp"

namespace quillex::cli_front::detail {

namespace {

cli_ipc::CliResult<json::Value> send_bare(const RunContext& context, Command command) {
    return send_for_data(context, bare_request(command));
}

// record ---------------------------------------------------------------------

constexpr std::string_view kNoRecordingExtension =
    "Choose a destination with the extension of a recording: .mp4, .m4a or .wav.";

// The endings the app gives a finished take.
bool is_recording_extension(std::string_view extension) {
    // The extension is expected without its dot. Lowering it first makes MP4 and mp4 equal, while
    // mov is refused.
    const std::string lower = quillex::text::lower_ascii(extension);
    return lower == "mp4" || lower == "m4a" || lower == "wav";
}

// Works in a fixed order: check the destination, stop the take, copy the file, then fill the
// clipboard. Stopping cannot be undone, so what can be checked is checked before it, and later
// failures of the copy or the clipboard say where the recording lies.
cli_ipc::CliResult<json::Value> record_stop(const ct::Cli& cli, const ct::record::Stop& c,
                                            const RunContext& context) {
    if (c.output) {
        // The resolved path is dropped, since this is only an early check. The copy below starts
        // again from the output as typed.
        if (auto checked = resolve_new_output_path(*c.output); !checked)
            return std::unexpected(checked.error());
        // An extension no take ever has is refused before the take is
        // stopped; which of these the take has is known only after.
        const auto wanted = file_extension(*c.output);
        // A destination such as take.mov or one without an extension stops here, while the
        // recording is still running and the user can try again.
        if (!wanted || !is_recording_extension(*wanted))
            return invalid(std::string(kNoRecordingExtension));
    }
    // The conversion to 64 bits comes before the multiplication, so a long timeout in seconds does
    // not wrap in a narrower type. A timeout of 30 becomes 30000.
    const std::uint64_t timeout_ms = std::uint64_t(cli.timeout) * 1000;
    auto data = send_for_data(
        context, make_request(Command::recording_stop, cli_ipc::RecordingStop{timeout_ms}));
    if (!data) return data;
    const json::Value* app_path = data->find("path");
    // Every later step needs the file's path, so a success answer without a string path is treated
    // as a failure.
    if (app_path == nullptr || !app_path->is_string())
        return std::unexpected(cli_ipc::cli_error(cli_ipc::CliErrorCode::failure,
                                                  "The app returned no path for the recording."));
    const std::string& recording = app_path->as_string();
    const json::Value* pending_value = data->find("pending");
    // A missing or non-boolean member counts as not pending.
    const bool pending =
        pending_value != nullptr && pending_value->is_bool() && pending_value->as_bool();

    // Holds the app's own file until a copy succeeds, and the copy's path from then on. The
    // clipboard step and the result both read it.
    std::string final_path = recording;
    if (c.output) {
        const auto from = file_extension(recording);
        const auto to = file_extension(*c.output);
        // The copy does not convert anything, so the endings must agree apart from letter case. A
        // take.mp4 may go to out.MP4, but out.wav is refused with the recording's present
        // location, and the finished file is left where it is.
        if (!from || !to || quillex::text::lower_ascii(*from) != quillex::text::lower_ascii(*to)) {
            return invalid(fmt::format(
                "Recording saved at {}. Choose a destination with the same extension.", recording));
        }
        // The app's answer names the file: never wait on a FIFO in its place.
        auto opened = platform::open_regular_file(recording);
        if (!opened)
            return std::unexpected(
                cli_ipc::cli_error(cli_ipc::CliErrorCode::failure, opened.error().text()));
        platform::UniqueFd source = std::move(opened->fd);
        auto folder = context.data_folder();
        // A failed folder lookup is folded into the same result type as a failed copy, so one test
        // below reports both, with the path of the recording that still exists.
        auto copied =
            folder ? write_output_file_from(*folder, *c.output, source.get())
                   : std::expected<std::string, std::string>(std::unexpected(folder.error()));
        if (!copied) {
            return std::unexpected(cli_ipc::cli_error(
                cli_ipc::CliErrorCode::failure,
                fmt::format("Recording saved at {}. Copy failed: {}", recording, copied.error())));
        }
        // The shown path is now the user's copy; recording keeps naming the app's file for
        // archivePath.
        final_path = *copied;
    }
    bool copied = false;
    if (c.clipboard) {
        // The clipboard gets the file the user asked for when there is one, otherwise the app's
        // file. It must come after the copy, since final_path changes there. A failure here leaves
        // the copy in place and names it in the message.
        if (auto placed = copy_files_to_clipboard({std::filesystem::path(final_path)}); !placed)
            return std::unexpected(
                cli_ipc::cli_error(cli_ipc::CliErrorCode::failure,
                                   fmt::format("Recording saved at {}. Clipboard write failed: {}",
                                               final_path, placed.error())));
        copied = true;
    }
    json::Object result;
    result["path"] = final_path;
    // A pending recording reports a null archivePath, although path still names the file.
    // Otherwise archivePath is the app's file, even when path is a copy elsewhere.
    result["archivePath"] = pending ? json::Value() : json::Value(recording);
    const json::Value* clipboard = data->find("clipboard");
    // True when this process filled the clipboard or when the app says it already did, so an
    // app-side copy is not hidden by the absence of the option here.
    result["clipboard"] =
        copied || (clipboard != nullptr && clipboard->is_bool() && clipboard->as_bool());
    result["pending"] = pending;
    // The member is passed on only when it is an object; a null or missing upload leaves the key
    // out of the result altogether.
    if (const json::Value* upload = data->find("upload"); upload != nullptr && upload->is_object())
        result["upload"] = *upload;
    return json::Value(std::move(result));
}

// gallery ----------------------------------------------------------------------

std::uint64_t count_member(const json::Value& data, std::string_view name) {
    // A missing member and one that does not read as an unsigned 64-bit number both count as zero,
    // so an answer without these counters is never taken for a loss.
    const json::Value* v = data.find(name);
    return v != nullptr ? v->as_u64().value_or(0) : 0;
}

// Takes the whole result rather than its data, so that it can wrap a send directly: an error from
// the send passes through untouched, and only a success answer is examined.
cli_ipc::CliResult<json::Value> gallery_export_outcome(cli_ipc::CliResult<json::Value> data) {
    if (!data) return data;
    const std::uint64_t copied = count_member(*data, "copied");
    // Files that were missing and files that failed are added together. With copied 3, missing 1
    // and failed 1, lost is 2 and the message starts with "Copied 3 of 5 files."
    const std::uint64_t lost = count_member(*data, "missing") + count_member(*data, "failed");
    if (lost == 0) return data;
    // A file not copied is a failed export, whatever else was copied; each
    // one is named with the reason, as the app gave it.
    std::string message = fmt::format("Copied {} of {} files.", copied, copied + lost);
    if (const json::Value* errors = data->find("errors"); errors != nullptr && errors->is_array())
        for (const json::Value& one : errors->as_array()) {
            // An entry is listed only when both its path and its reason are strings. The counts in
            // the first line come from the counters, so a skipped entry does not change them.
            const json::Value* path = one.find("path");
            const json::Value* why = one.find("error");
            if (path != nullptr && path->is_string() && why != nullptr && why->is_string())
                message += fmt::format("\n{}: {}", path->as_string(), why->as_string());
        }
    return std::unexpected(cli_ipc::cli_error(cli_ipc::CliErrorCode::failure, std::move(message)));
}

}  // namespace

// Most subcommands carry no payload or pass their parsed form on as it is. Only stop and save do
// work of their own, because they take an output path.
cli_ipc::CliResult<json::Value> run_record(const ct::Cli& cli, const ct::Record& command,
                                           const RunContext& context) {
    return std::visit(
        Overloaded{
            [&](const ct::record::Sources&) {
                return send_bare(context, Command::recording_sources);
            },
            [&](const ct::record::Start& c) {
                return send_for_data(context, make_request(Command::recording_start, c));
            },
            [&](const ct::record::Status&) {
                return send_bare(context, Command::recording_status);
            },
            [&](const ct::record::Pause&) { return send_bare(context, Command::recording_pause); },
            [&](const ct::record::Resume&) {
                return send_bare(context, Command::recording_resume);
            },
            [&](const ct::record::Mark&) { return send_bare(context, Command::recording_mark); },
            [&](const ct::record::Stop& c) { return record_stop(cli, c, context); },
            [&](const ct::record::Save& c) -> cli_ipc::CliResult<json::Value> {
                // The command is const, so the request is built on a copy in which the output can
                // be replaced.
                cli_ipc::RecordSave save = c;
                if (c.output) {
                    auto path = resolve_new_output_path(*c.output);
                    if (!path) return std::unexpected(path.error());
                    // The resolved path goes into the request itself. Unlike stop, nothing is
                    // copied by this process afterwards, so the path must mean the same thing
                    // outside its working directory.
                    save.output = *path;
                }
                return send_for_data(context, make_request(Command::record_save, save));
            },
            [&](const ct::record::Discard&) { return send_bare(context, Command::record_discard); },
        },
        command.command);
}

// Stop is the one subcommand with local work. It splits into three cases: no output, where the
// request goes as it is; the stream marker, where the image is read from the reply; and a file,
// where a checked path is sent to the app.
cli_ipc::CliResult<json::Value> run_scroll(const ct::Scroll& command, const RunContext& context) {
    return std::visit(
        Overloaded{
            [&](const ct::scroll::Start& c) {
                return send_for_data(context, make_request(Command::scroll_start, c));
            },
            [&](const ct::scroll::Status&) { return send_bare(context, Command::scroll_status); },
            [&](const ct::scroll::Auto&) { return send_bare(context, Command::scroll_auto); },
            [&](const ct::scroll::Cancel&) { return send_bare(context, Command::scroll_cancel); },
            [&](const ct::scroll::Stop& c) -> cli_ipc::CliResult<json::Value> {
                const bool quality = c.quality.has_value();
                cli_ipc::ScrollStop stop = c;
                if (!c.output) {
                    // Without an output there is no image to encode for the caller, so these
                    // options would have no effect and are refused before the capture is stopped.
                    if (c.format || quality)
                        return invalid("--format and --quality require --output.");
                    return send_for_data(context, make_request(Command::scroll_stop, stop));
                }
                if (cli_ipc::is_stdin_path(c.output->native())) {
                    // There is no file name to derive a format from, so only the given format and
                    // the presence of a quality are considered.
                    auto format = format_for_quality(c.format, quality);
                    if (!format) return invalid(format.error());
                    // Asks for the image in the reply and removes the output, so the stream marker
                    // never reaches the app as a file name.
                    stop.capture_output = true;
                    // The inner value is optional: when neither option settles a format, the
                    // stream is PNG.
                    stop.format = format->value_or(cli_ipc::ImageFormat::png);
                    stop.output.reset();
                    // Uses the sender directly instead of send_for_data, because the image lies in
                    // the reply's folder and that folder must outlive the read below.
                    auto reply =
                        context.send(make_request(Command::scroll_stop, stop), std::nullopt);
                    if (!reply) return std::unexpected(reply.error());
                    const json::Value* kind = reply->data.find("kind");
                    // Whether the capture became one image or several pages is known only from the
                    // answer, so this test has to follow the stop. Nothing has been written to
                    // standard output at this point.
                    if (kind == nullptr || !kind->is_string() || kind->as_string() != "image")
                        return invalid(
                            "Multi-page scrolling capture cannot stream to stdout; pass --output "
                            "FILE.pdf.");
                    const fs::path image = reply->folder.path() / cli_ipc::screenshot_file_name;
                    // The whole file is read before the first byte is written, so a read error
                    // leaves standard output empty.
                    auto bytes = platform::read_file(image);
                    if (!bytes)
                        return std::unexpected(cli_ipc::cli_error(cli_ipc::CliErrorCode::failure,
                                                                  bytes.error().text()));
                    if (auto written = platform::write_all(context.stdout_fd, *bytes); !written)
                        return std::unexpected(cli_ipc::cli_error(cli_ipc::CliErrorCode::failure,
                                                                  written.error().text()));
                    return std::move(reply->data);
                }
                // A separator at the end still names the file before it.
                const std::string output =
                    file_names::without_trailing_separators(*c.output).string();
                // The extension is taken from the trimmed name, so "long.pdf/" is handled as
                // "long.pdf" and takes the PDF branch.
                const auto extension = file_extension(output);
                // A PDF leaves the format unset. Any other ending, or none, goes through the image
                // rules, which may refuse it or supply the format.
                if (extension && is_pdf_extension(*extension)) {
                    if (c.format || quality)
                        return invalid(
                            "--format and --quality only apply to image outputs, not PDF.");
                } else {
                    auto format = resolve_output_format(quality, c.format, output);
                    if (!format) return invalid(format.error());
                    stop.format = *format;
                }
                // The destination is resolved from the same trimmed text, so the file that is
                // checked is the one whose extension was judged. A refusal here still comes before
                // the capture is stopped.
                auto path = resolve_new_output_path(output);
                if (!path) return std::unexpected(path.error());
                stop.output = *path;
                return send_for_data(context, make_request(Command::scroll_stop, stop));
            },
        },
        command.command);
}

// Start, status, pause, resume and list need no payload, and stop, get and delete pass theirs on
// unchanged. Update and export are checked here first.
cli_ipc::CliResult<json::Value> run_step(const ct::Step& command, const RunContext& context) {
    return std::visit(
        Overloaded{
            [&](const ct::step::Start&) { return send_bare(context, Command::step_start); },
            [&](const ct::step::Status&) { return send_bare(context, Command::step_status); },
            [&](const ct::step::Pause&) { return send_bare(context, Command::step_pause); },
            [&](const ct::step::Resume&) { return send_bare(context, Command::step_resume); },
            [&](const ct::step::List&) { return send_bare(context, Command::step_list); },
            [&](const ct::step::Stop& c) {
                return send_for_data(context, make_request(Command::step_stop, c));
            },
            [&](const ct::step::Get& c) {
                return send_for_data(context, make_request(Command::step_get, c));
            },
            [&](const ct::step::Delete& c) {
                return send_for_data(context, make_request(Command::step_delete, c));
            },
            [&](const ct::step::Update& c) -> cli_ipc::CliResult<json::Value> {
                // Each optional that is present adds one. A title together with a deleted step
                // gives 2 and is refused, and so is an update with none, which gives 0. The
                // caption text is not counted, since it belongs to the caption step.
                const int changes = int(c.title.has_value()) + int(c.caption_step.has_value()) +
                                    int(c.delete_step.has_value());
                if (changes != 1) {
                    return invalid(
                        "Specify one change per update: --title, --caption-step/--caption-text, or "
                        "--delete-step.");
                }
                return send_for_data(context, make_request(Command::step_update, c));
            },
            [&](const ct::step::Export& c) -> cli_ipc::CliResult<json::Value> {
                // HTML and PDF are one file; the other formats fill a folder.
                const bool file = c.format == ct::value_word(ct::StepExportFormat::Html) ||
                                  c.format == ct::value_word(ct::StepExportFormat::Pdf);
                // The two resolvers share one signature, so the conditional can hand either to
                // send_resolved. The choice decides whether the output is checked as a new file or
                // as a folder.
                return send_resolved(context, Command::step_export, c, &cli_ipc::StepExport::output,
                                     file ? resolve_new_output_path : resolve_output_folder);
            },
        },
        command.command);
}

namespace {

// Zero is even as well, so the size needs its own lower bound: a crop of 0 by 0 passes the
// remainder tests and fails here. A rectangle at 10, 20 of 640 by 360 passes; a height of 361 does
// not.
bool even_crop(const ct::PixelRect& r) {
    return r.x % 2 == 0 && r.y % 2 == 0 && r.width % 2 == 0 && r.height % 2 == 0 && r.width >= 2 &&
           r.height >= 2;
}

// Lets an optional folder field go through send_resolved. The outer result carries a folder that
// could not be resolved, and the inner optional carries the case where none was given, which is
// not an error.
cli_ipc::CliResult<std::optional<std::string>> optional_folder(
    const std::optional<std::string>& folder) {
    if (!folder) return std::optional<std::string>();
    auto resolved = resolve_output_folder(*folder);
    if (!resolved) return std::unexpected(resolved.error());
    return std::optional<std::string>(*resolved);
}

}  // namespace

// Each subcommand that takes a source or a destination resolves it here before sending, so the
// request holds checked values. The first failing check decides the error, and nothing has been
// sent by then.
cli_ipc::CliResult<json::Value> run_media(const ct::Media& command, const RunContext& context) {
    return std::visit(
        Overloaded{
            [&](const ct::media::Clip& c) -> cli_ipc::CliResult<json::Value> {
                // The crop is optional, and its test needs no file, so it runs before any path is
                // looked at.
                if (c.crop && !even_crop(*c.crop)) {
                    return invalid(
                        "Video crop x, y, width, and height must be even numbers, with width and "
                        "height at least 2.");
                }
                const auto extension = file_extension(c.output);
                const std::string wanted = c.audio_only ? "m4a" : "mp4";
                // The kind of clip fixes the ending: m4a for audio only, mp4 otherwise, in any
                // letter case. A missing extension is refused as well, rather than added.
                if (!extension || quillex::text::lower_ascii(*extension) != wanted) {
                    return invalid(c.audio_only ? "Audio-only clip output must end with .m4a."
                                                : "Video clip output must end with .mp4.");
                }
                auto source = resolve_id_or_file(c.source);
                if (!source) return std::unexpected(source.error());
                auto output = resolve_new_output_path(c.output);
                if (!output) return std::unexpected(output.error());
                // The parsed command is copied only after both paths are resolved, and the copy
                // then gets them in place of the text as typed.
                cli_ipc::MediaClip clip = c;
                clip.source = *source;
                clip.output = *output;
                return send_for_data(context, make_request(Command::media_clip, clip));
            },
            [&](const ct::media::Frame& c) -> cli_ipc::CliResult<json::Value> {
                cli_ipc::MediaFrame frame = c.request;
                // A frame that goes nowhere would be wasted work, so at least one destination is
                // required. Both together are allowed.
                if (!c.output && !frame.clipboard)
                    return invalid("Choose --output FILE (or '-') and/or --clipboard.");
                // The finite test is needed beside the sign test: NaN compares false with
                // everything, so "at < 0" alone would let it through, as it would positive
                // infinity. Zero, the first moment, is allowed.
                if (!std::isfinite(frame.at) || frame.at < 0)
                    return invalid(
                        "Timestamp --at must be a finite non-negative number of seconds.");
                const bool stream = c.output && cli_ipc::is_stdin_path(*c.output);
                // Empty both when streaming and when only the clipboard was chosen. The format
                // rules and the file check then see no file name.
                const std::optional<std::string> file_output = stream ? std::nullopt : c.output;
                auto format =
                    resolve_output_format(frame.quality.has_value(), frame.format, file_output);
                if (!format) return invalid(format.error());
                if (file_output) {
                    // An early check whose resolved path is not kept; send_for_image gets the
                    // output as typed and creates the file after the app has answered.
                    if (auto checked = resolve_new_output_path(*file_output); !checked)
                        return std::unexpected(checked.error());
                }
                auto source = resolve_id_or_file(frame.source);
                if (!source) return std::unexpected(source.error());
                frame.source = *source;
                frame.format = *format;
                // Set for a file and for a stream alike, since both take the image from the reply.
                // With the clipboard alone the app returns data only.
                frame.return_image = c.output.has_value();
                // Must follow the assignment of the resolved format, which would otherwise
                // overwrite the fallback. A frame for the clipboard alone may be sent without a
                // format.
                if (!frame.format && stream) frame.format = cli_ipc::ImageFormat::png;
                const CliRequest request = make_request(Command::media_frame, frame);
                // The test is on the output, not on file_output, so a stream comes this way too.
                // When stream is false here, file_output holds a value, as send_for_image
                // requires.
                if (c.output) return send_for_image(context, request, stream, file_output);
                return send_for_data(context, request);
            },
            [&](const ct::media::Gif& c) -> cli_ipc::CliResult<json::Value> {
                // The source is resolved before the output, so when both are wrong the user hears
                // about the source first.
                auto source = resolve_id_or_file(c.source);
                if (!source) return std::unexpected(source.error());
                auto output = resolve_new_output_path(c.output);
                if (!output) return std::unexpected(output.error());
                cli_ipc::MediaGif gif = c;
                gif.source = *source;
                gif.output = *output;
                return send_for_data(context, make_request(Command::media_gif, gif));
            },
            [&](const ct::media::Guide& c) {
                // A guide without an output folder is sent with the field still empty;
                // optional_folder resolves the folder only when there is one.
                return send_resolved(context, Command::media_guide, c,
                                     &cli_ipc::MediaGuide::output_dir, optional_folder);
            },
            [&](const ct::media::SharePage& c) -> cli_ipc::CliResult<json::Value> {
                // The confirmation is asked for only when the page would be uploaded. A page made
                // without a destination needs none, and giving the flag there does no harm.
                if (c.upload_destination && !c.confirm_upload)
                    return invalid("Pass --confirm to upload a public share page.");
                auto sent = send_resolved(context, Command::media_share_page, c,
                                          &cli_ipc::MediaSharePage::output_dir, optional_folder);
                // An upload's failure comes as a code, which a person reads
                // as the sentence the upload group gives.
                if (!sent) sent.error().message = uploader_error_sentence(sent.error().message);
                return sent;
            },
            [&](const ct::media::Timeline& c) {
                return send_for_data(context, make_request(Command::media_timeline, c));
            },
        },
        command.command);
}

// Save and export may carry a whole project, which is read and checked here. The other subcommands
// pass their parsed form on.
cli_ipc::CliResult<json::Value> run_studio(const ct::Studio& command, const RunContext& context) {
    return std::visit(
        Overloaded{
            [&](const ct::studio::Capabilities&) {
                return send_bare(context, Command::studio_capabilities);
            },
            [&](const ct::studio::Load& c) {
                return send_for_data(context, make_request(Command::studio_load, c));
            },
            [&](const ct::studio::AutoZoom& c) {
                return send_for_data(context, make_request(Command::studio_auto_zoom, c));
            },
            [&](const ct::studio::Save& c) -> cli_ipc::CliResult<json::Value> {
                // The project comes through the context's input streams, not directly from the
                // process's standard input, so a context with other streams works the same way.
                auto project = read_json_input(context.streams, c.project);
                if (!project) return std::unexpected(project.error());
                // The project will sit inside a field of the request, which takes up nesting
                // levels of its own; request_field_levels accounts for them. The test must precede
                // the move, which empties the local value.
                if (!cli_ipc::fits_request_depth(*project, cli_ipc::request_field_levels))
                    return invalid(std::string(cli_ipc::too_deep_message));
                cli_ipc::StudioSave request = c.request;
                request.project = std::move(*project);
                return send_for_data(context, make_request(Command::studio_save, request));
            },
            [&](const ct::studio::Export& c) -> cli_ipc::CliResult<json::Value> {
                cli_ipc::StudioExport request = c.request;
                // The project is optional for an export, unlike for a save. Without one, the
                // request keeps what the parser put in that field.
                if (c.project) {
                    auto project = read_json_input(context.streams, *c.project);
                    if (!project) return std::unexpected(project.error());
                    if (!cli_ipc::fits_request_depth(*project, cli_ipc::request_field_levels))
                        return invalid(std::string(cli_ipc::too_deep_message));
                    request.project = std::move(*project);
                }
                // Resolved after the project has been read, so a broken project is reported before
                // a bad destination.
                auto output = resolve_new_output_path(c.request.output);
                if (!output) return std::unexpected(output.error());
                request.output = *output;
                return send_for_data(context, make_request(Command::studio_export, request));
            },
        },
        command.command);
}

// Only tag, clear and export add something to the plain send: a test for an empty change, a
// required confirmation, and a closer look at the answer.
cli_ipc::CliResult<json::Value> run_gallery(const ct::Gallery& command, const RunContext& context) {
    return std::visit(
        Overloaded{
            [&](const ct::gallery::List& c) {
                return send_for_data(context, make_request(Command::gallery_list, c));
            },
            [&](const ct::gallery::Get& c) {
                return send_for_data(context, make_request(Command::gallery_get, c));
            },
            [&](const ct::gallery::Search& c) {
                return send_for_data(context, make_request(Command::gallery_search, c));
            },
            [&](const ct::gallery::Tag& c) -> cli_ipc::CliResult<json::Value> {
                // A tag command with nothing to add, nothing to remove and no favourite choice
                // would change nothing, so it is refused instead of being sent as an empty update.
                if (c.add.empty() && c.remove.empty() && !c.favourite)
                    return invalid("Specify at least one of --add, --remove, or --favourite.");
                return send_for_data(context, make_request(Command::gallery_tag, c));
            },
            [&](const ct::gallery::Rename& c) {
                return send_for_data(context, make_request(Command::gallery_rename, c));
            },
            [&](const ct::gallery::Delete& c) {
                return send_for_data(context, make_request(Command::gallery_delete, c));
            },
            [&](const ct::gallery::Clear& c) -> cli_ipc::CliResult<json::Value> {
                if (!c.confirm)
                    return invalid("Pass --confirm to delete all Gallery history entries.");
                // Clearing has no request of its own. It is a gallery_delete whose first member is
                // empty and whose second is true, which is why the confirmation must be tested
                // here and cannot be left to the delete branch.
                return send_for_data(context, make_request(Command::gallery_delete,
                                                           cli_ipc::GalleryDelete{{}, true}));
            },
            [&](const ct::gallery::Export& c) {
                // The outer call can turn a success answer into an error: an export that lost even
                // one file is reported as failed. An error from resolving the folder or from the
                // send passes through as it is.
                return gallery_export_outcome(send_resolved(context, Command::gallery_export, c,
                                                            &cli_ipc::GalleryExport::output_dir,
                                                            resolve_output_folder));
            },
            [&](const ct::gallery::Open& c) {
                return send_for_data(context, make_request(Command::gallery_open, c));
            },
        },
        command.command);
}

cli_ipc::CliResult<json::Value> run_upload(const ct::Upload& command, const RunContext& context) {
    // The app answers upload failures as codes; a person reads the sentence.
    auto said = [](cli_ipc::CliResult<json::Value> result) {
        // Rewrites the message in place and keeps the error's code. A successful result is
        // returned untouched.
        if (!result) result.error().message = uploader_error_sentence(result.error().message);
        return result;
    };
    // The whole visit is wrapped, so every subcommand's error takes the same route, including one
    // added later.
    return said(std::visit(
        Overloaded{
            [&](const ct::upload::Destinations&) {
                return send_bare(context, Command::upload_destinations);
            },
            [&](const ct::upload::File& c) -> cli_ipc::CliResult<json::Value> {
                cli_ipc::UploadFile file = c.request;
                // Only the format and the presence of a quality are compared, because an upload
                // has no output name. The result may still be empty, which leaves the format unset
                // in the request.
                auto format = format_for_quality(file.format, file.quality.has_value());
                if (!format) return invalid(format.error());
                file.format = *format;
                // The attachment carries the input's path and not its contents, so the image is
                // not read in this function.
                return send_for_data(
                    context, make_request(Command::upload_file, file),
                    cli_ipc::RequestAttachment{"upload-image", cli_ipc::AttachmentPath{c.input}});
            },
            [&](const ct::upload::Test& c) {
                return send_for_data(context, make_request(Command::upload_test, c));
            },
            [&](const ct::upload::Import& c) {
                // The import file is checked as an existing input and the export file below as a
                // new output, each replacing its field in the request before the send.
                return send_resolved(context, Command::upload_import, c,
                                     &cli_ipc::UploadImport::path, check_input_path);
            },
            [&](const ct::upload::Export& c) {
                return send_resolved(context, Command::upload_export, c,
                                     &cli_ipc::UploadExport::output, resolve_new_output_path);
            },
        },
        command.command));
}

namespace {

// This is 18 * 1024 * 1024 bytes. The message in run_ai names the same limit as 18 MiB, so the two
// must change together.
constexpr std::uint64_t max_ai_image = 18'874'368;
// The 2 KiB named in the message for key files in run_ai; a change here needs the same change
// there.
constexpr std::uint64_t max_key_file = 2'048;

// Judges the image by its leading bytes, so a wrong file extension does not matter. At most 16
// bytes are looked at, and the minimum keeps the span inside shorter or empty input.
std::optional<std::string> ai_mime(std::string_view bytes) {
    const auto format =
        image::detect_format(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                       std::min<std::size_t>(bytes.size(), 16)));
    if (format == image::Format::Png) return "image/png";
    if (format == image::Format::Jpeg) return "image/jpeg";
    if (format == image::Format::Webp) return "image/webp";
    // Formats the detector may know but this command does not accept end here too, together with
    // unrecognised data.
    return std::nullopt;
}

// The first line of a key file, without byte-order marks and white space.
cli_ipc::CliResult<std::string> key_from_file(std::string bytes) {
    // Validated before anything is cut off, so bad bytes on a later line also refuse the file,
    // even though only the first line is used.
    if (!quillex::text::is_valid_utf8(bytes))
        return invalid("The key file must be valid UTF-8 text.");
    // The view points into bytes, which this function owns by value. It stays valid until the
    // return, where the key is copied out of it.
    std::string_view text = bytes;
    while (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    // Without a newline, find returns npos and the whole text is kept. A file holding a byte-order
    // mark, " abc ", a carriage return, a newline and a note gives "abc".
    text = text.substr(0, text.find('\n'));
    while (text.ends_with('\r')) text.remove_suffix(1);
    text = quillex::text::trim_white_space(text);
    // Only the first line counts, so a file that starts with a blank line is empty by this test
    // even when text follows.
    if (text.empty()) return invalid("The key file is empty.");
    return std::string(text);
}

// List and clear need only the app. Latest and get may also write a file, so they share the save
// helper, which looks up the data folder on demand.
cli_ipc::CliResult<json::Value> inbox_command(const ct::ai::AiInbox& inbox,
                                              const RunContext& context) {
    auto save = [&](const CliRequest& request,
                    const std::optional<std::string>& output) -> cli_ipc::CliResult<json::Value> {
        // Stays empty when there is no output. The lookup is skipped then, so a data folder that
        // cannot be found does not stop a command that writes nothing.
        fs::path folder;
        if (output) {
            auto data = context.data_folder();
            if (!data)
                return std::unexpected(
                    cli_ipc::cli_error(cli_ipc::CliErrorCode::failure, data.error()));
            folder = *data;
        }
        // Receives the sender and not a finished reply, so the sending takes place inside this
        // call, after the folder lookup has succeeded.
        return save_tool_result(context.send, folder, request, output);
    };
    return std::visit(
        Overloaded{
            [&](const ct::ai::inbox::List&) {
                return send_bare(context, Command::list_annotations);
            },
            [&](const ct::ai::inbox::Clear&) {
                return send_bare(context, Command::ai_inbox_clear);
            },
            [&](const ct::ai::inbox::Latest& c) {
                return save(make_request(Command::get_latest_annotation, c.request), c.output);
            },
            [&](const ct::ai::inbox::Get& c) -> cli_ipc::CliResult<json::Value> {
                // A blank ID, including one of white space only, is refused before the request is
                // built.
                if (quillex::text::is_blank(c.request.id))
                    return invalid("Provide an annotation handoff ID.");
                return save(make_request(Command::get_annotation, c.request), c.output);
            },
        },
        inbox.command);
}

}  // namespace

// Ask and set-key read their input here, each under its own size limit, and check its content
// before anything is sent.
cli_ipc::CliResult<json::Value> run_ai(const ct::Ai& command, const RunContext& context) {
    return std::visit(
        Overloaded{
            [&](const ct::ai::Status&) { return send_bare(context, Command::ai_status); },
            [&](const ct::ai::Ask& c) -> cli_ipc::CliResult<json::Value> {
                // The limit is handed to the reader, so oversized input is refused with this
                // message before its type is examined.
                auto bytes = read_limited_input(context.streams, c.input, max_ai_image,
                                                "AI image input must be at most 18 MiB.");
                if (!bytes) return std::unexpected(bytes.error());
                auto mime = ai_mime(*bytes);
                if (!mime) return invalid("AI input must be a PNG, JPEG, or WebP image.");
                cli_ipc::AiAsk ask = c.request;
                ask.mime = *mime;
                // The bytes are attached, not the path as in an upload: they may have come from a
                // stream, which cannot be read a second time. They are moved only after ai_mime
                // has looked at them.
                return send_for_data(context, make_request(Command::ai_ask, ask),
                                     cli_ipc::RequestAttachment{"ai-image", std::move(*bytes)});
            },
            [&](const ct::ai::SetKey& c) -> cli_ipc::CliResult<json::Value> {
                // Equality refuses both wrong cases at once: true and true means a key file
                // together with clear, false and false means neither. Exactly one of the two gets
                // past this line.
                if (c.key_file.has_value() == c.clear)
                    return invalid("Pass either --key-file FILE|- or --clear.");
                cli_ipc::AiSetKey set = c.request;
                if (c.key_file) {
                    // The key comes from a file or a stream and never from an argument, and the
                    // limit stops a wrong, large file from being read as a key.
                    auto bytes = read_limited_input(context.streams, *c.key_file, max_key_file,
                                                    "The key file must be at most 2 KiB.");
                    if (!bytes) return std::unexpected(bytes.error());
                    auto key = key_from_file(std::move(*bytes));
                    if (!key) return std::unexpected(key.error());
                    // Set only when a key file was given. For a clear, the request goes out as the
                    // parser built it, with the key left alone.
                    set.key = std::move(*key);
                }
                return send_for_data(context, make_request(Command::ai_set_key, std::move(set)));
            },
            [&](const ct::ai::AiInbox& c) { return inbox_command(c, context); },
        },
        command.command);
}

// Set is the only subcommand with checks of its own. Its patch comes either from a file or from a
// key and value that the parser has already turned into an object.
cli_ipc::CliResult<json::Value> run_settings(const ct::Settings& command,
                                             const RunContext& context) {
    return std::visit(
        Overloaded{
            [&](const ct::settings::Get& c) {
                return send_for_data(context, make_request(Command::settings_get, c));
            },
            [&](const ct::settings::Set& c) -> cli_ipc::CliResult<json::Value> {
                cli_ipc::SettingsSet set = c.request;
                // A patch file wins: its content replaces whatever patch the parser left in the
                // request.
                if (c.patch_file) {
                    auto read = read_json_input(context.streams, *c.patch_file);
                    if (!read) return std::unexpected(read.error());
                    // An array or a single value is valid JSON but names no settings, so it is
                    // refused here.
                    if (!read->is_object()) return invalid("Settings patch must be a JSON object.");
                    set.patch = std::move(*read);
                } else if (!set.patch.is_object()) {
                    // Reached when there is no patch file and the parser built no object, which
                    // means that neither form of the command was given.
                    return invalid("Provide KEY VALUE or --patch FILE.");
                }
                // A KEY VALUE patch holds its value one level down, as a file's does.
                if (!cli_ipc::fits_request_depth(set.patch, cli_ipc::request_field_levels))
                    return invalid(std::string(cli_ipc::too_deep_message));
                // Both forms meet here with an object as the patch that has passed the depth test,
                // so the request is the same whichever way the patch was given.
                return send_for_data(context, make_request(Command::settings_set, std::move(set)));
            },
            [&](const ct::settings::Open& c) {
                return send_for_data(context, make_request(Command::settings_open, c));
            },
            [&](const ct::settings::Presets&) {
                return send_bare(context, Command::settings_presets);
            },
            [&](const ct::settings::Status&) {
                return send_bare(context, Command::settings_status);
            },
        },
        command.command);
}

}  // namespace quillex::cli_front::detail
