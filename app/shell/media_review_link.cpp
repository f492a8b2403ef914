/*
 * Carries out the review commands of the app's windows and the media requests of the command line
 * by joining the media_review module to the app's settings, history, clipboard and dialogs. The
 * saving commands look the source up in the history, build a name from a settings snapshot, ask
 * for a place if needed, and then run the file work on the blocking pool, where the placed file is
 * also recorded. Whether a card is wanted is settled before that work and carried along to its
 * end. GIF exports share one slot with the cancel command, while a clip that mixes separate audio
 * holds a slot for its recording. In the saving commands a null answer means that nothing was
 * placed, as when the user leaves the dialog, and a refusal means failure.
 */
#include "app/shell/media_review_link.hpp"

#include <fmt/format.h>

#include <atomic>
#include <cctype>

#include "app/capture/capture_save.hpp"
#include "app/capture/capture_session.hpp"
#include "app/cli_server/error_codes.hpp"
#include "app/cli_server/executor.hpp"
#include "app/cli_server/request_folder.hpp"
#include "app/encoding/audio_sidecars.hpp"
#include "app/encoding/ffmpeg_lookup.hpp"
#include "app/encoding/source_probe.hpp"
#include "app/media_review/clip_export.hpp"
#include "app/media_review/edit_request.hpp"
#include "app/media_review/gif.hpp"
#include "app/media_review/gif_export.hpp"
#include "app/media_review/media_lookup.hpp"
#include "app/media_review/media_review_cli.hpp"
#include "app/media_review/review_external.hpp"
#include "app/quick_access/overlay.hpp"
#include "app/settings/quick_access_show.hpp"
#include "app/settings/settings_accessors.hpp"
#include "app/shell/app.hpp"
#include "app/shell/app_services.hpp"
#include "app/shell/clipboard_services.hpp"
#include "app/shell/command_args.hpp"
#include "app/shell/dispatcher.hpp"
#include "app/shell/progress_channel.hpp"
#include "app/shell/quick_access_link.hpp"
#include "app/shell/studio_link.hpp"
#include "app/studio/audio.hpp"
#include "app/studio/cursor.hpp"
#include "app/studio/export_slots.hpp"
#include "app/studio/project.hpp"
#include "quillex/platform/clock.hpp"
#include "quillex/platform/files.hpp"
#include "quillex/platform/opener.hpp"
#include "shared/file_names/name_template.hpp"
#include "shared/file_names/output_file.hpp"
#include "shared/image/limits.hpp"
#include "shared/text/text.hpp"

namespace quillex::shell {

namespace fs = std::filesystem;
namespace mr = media_review;

// Has three outcomes: an error, an empty optional when the user leaves the dialog, or the chosen
// path together with the proposed name. The proposal travels along so that the caller can tell a
// name the user kept from one the user typed.
std::expected<std::optional<mr::ExportTarget>, std::string> ask_export_target(
    App& app, const mr::ExportNaming& naming, bool recording) {
    auto data_folder = app.data_folder();
    if (!data_folder) return std::unexpected(data_folder.error());
    auto default_name = file_names::render_name_template(
        *data_folder, platform::system_clock().local_now(), naming);
    if (!default_name) return std::unexpected(default_name.error());
    platform::FileChoice choice;
    choice.mode = platform::FileChoice::Mode::save;
    choice.title = app.native_text(recording ? 87 : 53);
    choice.proposed_name = *default_name;
    choice.filter_name = naming.extension;
    // The filter is labelled with the extension in capitals, "gif" as "GIF". The cast to unsigned
    // char is needed because toupper is undefined for negative values other than EOF, which a
    // plain char can hold.
    for (char& c : choice.filter_name)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    choice.extensions = {naming.extension};
    auto start = settings::output_directory_or_default(
        app.state().settings,
        recording ? file_names::MediaKind::recording : file_names::MediaKind::image,
        file_names::UserFolders::from_environment());
    // The start folder is a convenience: if it can't be found, the dialog still opens without one.
    if (start) choice.start_folder = *start;
    // The dialogs tell a missing main window and a lost answer by their texts.
    auto chosen = await_file_choice(app, choice, {});
    if (!chosen) return std::unexpected(chosen.error());
    if (!*chosen) return std::optional<mr::ExportTarget>();
    return std::optional(mr::ExportTarget{std::move(**chosen), std::move(*default_name)});
}

// Gives the middle of the monitor that holds the window, not the middle of the window. A missing
// web host, window, bounds or monitor all give nullopt, which callers take as "no position known"
// and not as an error.
std::optional<std::pair<double, double>> main_window_monitor_center(App& app,
                                                                    std::string_view label) {
    platform::WebHost* web = app.web();
    if (web == nullptr || !web->has_window(label)) return std::nullopt;
    auto bounds = web->bounds(label);
    if (!bounds) return std::nullopt;
    const platform::ScreenRect& outer = bounds->outer;
    // The window's middle point picks the monitor, so a window lying across two belongs to the one
    // under its centre. With x = 100 and width 801 the integer division gives 400, and the point
    // looked up is x = 500.
    auto monitor = web->monitor_at({outer.x + static_cast<std::int32_t>(outer.width / 2),
                                    outer.y + static_cast<std::int32_t>(outer.height / 2)});
    if (!monitor || !*monitor) return std::nullopt;
    const platform::ScreenRect& area = (*monitor)->bounds;
    // Dividing by 2.0 keeps half pixels: an area at x = 1920 that is 1365 wide has its centre at
    // 2602.5.
    return std::pair{area.x + area.width / 2.0, area.y + area.height / 2.0};
}

// There are two levels of "empty" here. No MediaExportCard means no card at all; a card whose
// anchor is empty is still shown, just without a known position.
std::optional<MediaExportCard> quick_access_media_request(App& app) {
    // Exports come from an app window: "automatic" shows no card for them.
    if (!settings::quick_access_card_wanted(app_settings_snapshot(app.state()).quick_access_show,
                                            true))
        return std::nullopt;
    return MediaExportCard{main_window_monitor_center(app)};
}

// Call this once the file is in place. A history failure is reported but not returned, because the
// export itself has succeeded; the card then appears without a history id.
void record_media_export(App& app, const fs::path& saved,
                         const std::optional<MediaExportCard>& card) {
    settings::History& history = app.state().history;
    auto added = history.history_add_entry("save", saved.string(), std::nullopt, nullptr);
    std::optional<std::string> id;
    if (added)
        id = std::move(*added);
    else
        history.history_report_error(added.error());
    if (!card) return;
    quick_access::QuickAccessItem item{quick_access::SavedFile{saved}, std::move(id), false};
    // The thumbnail is read from item, so it must be loaded before item is moved into the call
    // below. A thumbnail that can't be loaded does not hold back the card.
    auto thumbnail = quick_access::quick_access_load_thumbnail(item);
    if (thumbnail) *thumbnail = quick_access::thumbnail_fit_size(*thumbnail);
    quick_access::quick_access_present(app_quick_access(app), card->anchor, std::move(item),
                                       std::move(thumbnail));
}

namespace {

std::unexpected<cli_ipc::CliError> cli_failure(std::string message, cli_ipc::CliErrorCode code) {
    return std::unexpected(cli_ipc::CliError{std::move(message), code});
}

// Gives the media_review module its view of the app. It keeps just a reference, so it is cheap to
// build for one request and must not outlive the App. Settings are read afresh at each call, not
// kept.
class AppMediaReviewHost final : public mr::MediaReviewHost {
  public:
    explicit AppMediaReviewHost(App& app) : app_(app) {}
    settings::History& history() override { return app_.state().history; }
    settings::Settings settings() override { return app_settings_snapshot(app_.state()); }
    runtime::TaskPool& blocking() override { return app_.blocking(); }
    mr::GifExportSlot& gif_exports() override { return app_gif_export_slot(app_); }
    // The studio's own probe first, then FFmpeg's (inside probe_media).
    std::expected<mr::MediaProbe, std::string> probe_video(const fs::path& path) override {
        return encoding::probe_media(path, encoding::MediaKind::video);
    }
    std::expected<void, std::string> copy_file(const fs::path& file) override {
        return clipboard_write_file_drop(file);
    }
    std::expected<void, std::string> copy_image(const image::Image& image) override {
        return app_capture_system(app_).host.clipboard_set_image(image);
    }
    std::expected<void, std::string> write_request_file(const fs::path& folder,
                                                        std::string_view name,
                                                        std::string_view bytes) override {
        return cli_server::write_new_request_file(folder, name, bytes);
    }

  private:
    App& app_;
};

// The module's answer on the wire: its failure codes through the error table.
cli_ipc::CliOutcome cli_outcome(mr::CliAnswer answer) {
    if (!answer)
        return cli_failure(std::move(answer.error().message),
                           cli_server::cli_error_code(answer.error().code));
    return std::move(*answer);
}

// One table entry: the command's own record to `run`, anything else refused.
template <class Record, class Run>
void set_review_request(cli_server::CommandTable& table, cli_ipc::Command command, Run run) {
    // The handler is stored in the table and holds its own copy of run, so run may be a temporary
    // at the call site. Whatever run itself refers to must live as long as the table.
    table.set(command,
              [run](const cli_ipc::CliRequest& request,
                    const cli_server::RequestContext& context) -> cli_ipc::CliOutcome {
                  const auto* r = request.as<Record>();
                  // The command and its record type are paired by hand in the calls below; a
                  // request that carries another record gives null here and is refused.
                  if (r == nullptr)
                      return cli_failure("invalid request", cli_ipc::CliErrorCode::failure);
                  return run(*r, context);
              });
}

}  // namespace

// The handlers keep app by reference, so the App has to outlive the table. The host is built
// inside each handler and lasts for one request. Media_frame also needs the request's folder,
// which the other two ignore.
void register_media_review_requests(cli_server::CommandTable& table, App& app) {
    set_review_request<cli_ipc::MediaGif>(
        table, cli_ipc::Command::media_gif,
        [&app](const cli_ipc::MediaGif& r, const cli_server::RequestContext&) {
            AppMediaReviewHost host(app);
            return cli_outcome(mr::cli_media_gif(host, r));
        });
    set_review_request<cli_ipc::MediaClip>(
        table, cli_ipc::Command::media_clip,
        [&app](const cli_ipc::MediaClip& r, const cli_server::RequestContext&) {
            AppMediaReviewHost host(app);
            return cli_outcome(mr::cli_media_clip(host, r));
        });
    set_review_request<cli_ipc::MediaFrame>(
        table, cli_ipc::Command::media_frame,
        [&app](const cli_ipc::MediaFrame& r, const cli_server::RequestContext& context) {
            AppMediaReviewHost host(app);
            return cli_outcome(mr::cli_media_frame(host, r, context.request_folder));
        });
}

// The command-line host, the GIF export and the cancel command all reach the slot through here.
// They must see the same object, or a cancel would miss the running export.
media_review::GifExportSlot& app_gif_export_slot(App& app) {
    return app.services().gif_export.get();
}

namespace commands {
namespace {

// The job's result as the command's answer: the path, null or the code.
// The placed file's path; null when the user left the dialog.
Reply<std::optional<std::string>> placed_path(
    const std::expected<std::optional<fs::path>, std::string>& result) {
    // The two levels are unpacked in order: the outer error becomes a refusal, the inner empty
    // value becomes null, and a path is sent as text.
    if (!result) return refusal(result.error());
    if (!*result) return std::nullopt;
    return (*result)->string();
}

// The shared save of review frames and images: the picture in the user's
// format, placed like a screenshot (folder or dialog, template name, never
// over another file), then its history entry and card.
std::expected<std::optional<fs::path>, std::string> save_review_still(App& app, std::string png,
                                                                      bool edit, bool ask) {
    // Settled before the conversion and the dialog, so the card follows the setting and the
    // window's monitor as they were when the save was asked for.
    const std::optional<MediaExportCard> card = quick_access_media_request(app);
    // Format, quality, name template and destination come from this one snapshot and so agree with
    // each other, even if settings change while the dialog is open. The output folder is the
    // exception: it is resolved from the live settings when the file is written.
    const settings::Settings current = app_settings_snapshot(app.state());
    const capture::OutputChoice output = capture::output_choice(current.format);
    // One time serves both the fallback name and the final write, so a dialog left open for
    // minutes does not shift the time used for the file's name.
    const platform::LocalTime start = platform::system_clock().local_now();
    const std::string type = edit ? "edit" : "screenshot";
    // The calling thread waits in get() until the job ends, which is why the lambda may use locals
    // by reference. The conversion comes before the naming because the name needs the picture's
    // final width and height.
    auto prepared =
        app.blocking()
            .submit([&] {
                std::vector<std::uint8_t> bytes(png.begin(), png.end());
                return capture::load_capture_image_checked(image::PngBytes{std::move(bytes)},
                                                           output.format, current.jpeg_quality);
            })
            .get();
    if (!prepared) return std::unexpected(prepared.error());
    mr::ExportNaming naming{current.image_name_template,
                            file_names::timestamp_file_stem(start, edit),
                            std::string(output.extension),
                            type,
                            prepared->width,
                            prepared->height};
    // An explicit request or the "ask" destination opens the dialog for both kinds. The clipboard
    // destination names no folder, and there the kinds part: a video frame (edit is false) asks,
    // while an edited image goes to the output folder without a dialog.
    const bool dialog =
        ask || current.image_destination == upload_profiles::ImageDestination::ask ||
        (current.image_destination == upload_profiles::ImageDestination::clipboard && !edit);
    std::optional<mr::ExportTarget> target;
    if (dialog) {
        auto chosen = ask_export_target(app, naming, false);
        if (!chosen) return std::unexpected(chosen.error());
        if (!*chosen) return std::optional<fs::path>();
        target = std::move(**chosen);
    }
    return app.blocking()
        .submit([&]() -> std::expected<std::optional<fs::path>, std::string> {
            fs::path folder;
            std::optional<std::string> hint;
            if (target && target->path) {
                const fs::path& chosen = *target->path;
                // A bare "shot.png" has no parent and is refused, since the write below needs a
                // folder and a name as separate values.
                if (!chosen.has_parent_path())
                    return std::unexpected(std::string(mr::kNeedsParent));
                const std::string name = chosen.filename().string();
                // A path that ends in a separator has an empty filename. Names that aren't UTF-8
                // are refused as well, before one can reach the naming code as a hint.
                if (name.empty() || !text::is_valid_utf8(name))
                    return std::unexpected(std::string(mr::kChooseValidName));
                folder = chosen.parent_path();
                // A kept proposal is named from the template again.
                if (name != target->default_name &&
                    name + "." + naming.extension != target->default_name)
                    hint = name;
            } else {
                auto resolved = settings::resolve_output_directory(
                    app.state().settings, file_names::MediaKind::image,
                    file_names::UserFolders::from_environment());
                if (!resolved) return std::unexpected(resolved.error());
                folder = *resolved;
            }
            auto data_folder = app.data_folder();
            if (!data_folder) return std::unexpected(data_folder.error());
            auto placed = capture::write_capture_file(*data_folder, folder, prepared->bytes, start,
                                                      naming, std::move(hint));
            if (!placed) return std::unexpected(placed.error());
            // Runs after the write has succeeded, so neither the history nor a card can name a
            // file that was not placed.
            record_media_export(app, *placed, card);
            return std::optional(*placed);
        })
        .get();
}

}  // namespace

// The picture arrives as PNG bytes in the request body and the id only says which entry it belongs
// to. That entry must be a video. The frame is then saved as a "screenshot", not as an "edit".
Reply<std::optional<std::string>> cmd_save_review_frame(App& app, const Call& call) {
    auto request = mr::parse_review_request_headers(call.headers, !call.arguments, call.body);
    if (!request) return refusal(request.error());
    auto media = mr::resolve_history_media(app.state().history, request->id);
    if (!media) return refusal(media.error());
    if (media->kind != mr::MediaKind::video) return refusal("review_export_failed");
    // The ask header has no effect on frames.
    return placed_path(save_review_still(app, std::move(request->png), false, false));
}

// Differs from the frame command in three ways: the entry must be an image, the result is named as
// an edit, and the caller's wish for a dialog is passed on.
Reply<std::optional<std::string>> cmd_save_review_image(App& app, const Call& call) {
    auto request = mr::parse_review_request_headers(call.headers, !call.arguments, call.body);
    if (!request) return refusal(request.error());
    auto media = mr::require_history_image(app.state().history, request->id);
    if (!media) return refusal(media.error());
    return placed_path(save_review_still(app, std::move(request->png), true, request->ask));
}

// The entry is looked up just to prove that the id belongs to an image; the pixels copied are
// those in the request body. The job then goes in a fixed order: decode, clipboard, history, card.
// A failure in the first two ends the command.
Reply<Unit> cmd_copy_review_image(App& app, const Call& call) {
    auto request = mr::parse_review_request_headers(call.headers, !call.arguments, call.body);
    if (!request) return refusal(request.error());
    auto media = mr::require_history_image(app.state().history, request->id);
    if (!media) return refusal(media.error());
    const std::optional<MediaExportCard> card = quick_access_media_request(app);
    auto copied =
        app.blocking()
            .submit([&]() -> std::expected<void, std::string> {
                // A view into request->png, not a copy. It holds through the job because request
                // belongs to this function, which waits for the job to end.
                const std::span<const std::uint8_t> png(
                    reinterpret_cast<const std::uint8_t*>(request->png.data()),
                    request->png.size());
                // Decoding comes first so that a broken or oversized PNG is refused before the
                // clipboard is touched.
                auto decoded = image::decode_png_within_limits(png);
                if (!decoded) return std::unexpected(decoded.error());
                if (auto set = app_capture_system(app).host.clipboard_set_image(*decoded); !set)
                    return std::unexpected(set.error());
                auto added =
                    app.state().history.history_add_entry("copy", "", std::nullopt, nullptr);
                // By now the image is on the clipboard, so a history failure is reported and the
                // command still succeeds; the card is then staged without an id.
                if (!added) app.state().history.history_report_error(added.error());
                if (card) {
                    capture::QuickAccessRequest anchor;
                    // The monitor centre is unpacked into the two anchor fields. Without one the
                    // fields keep their defaults, and anchored = false says that they must not be
                    // used.
                    if (card->anchor)
                        std::tie(anchor.anchor_x, anchor.anchor_y) = *card->anchor;
                    else
                        anchor.anchored = false;
                    anchor.show = true;
                    std::optional<std::string> id;
                    if (added) id = *added;
                    stage_capture_result(app, anchor, png, "png", id);
                }
                return {};
            })
            .get();
    if (!copied) return refusal(copied.error());
    return Unit{};
}

Reply<Unit> cmd_open_review_external(App& app, const Call&, const IdArgs& args) {
    // Opening waits on the main thread; the caller is an async command.
    auto opened = app.blocking()
                      .submit([&] {
                          // The module finds the file by its id and gets the way to open it as a
                          // callback. The callback reduces the platform's error to its message,
                          // the form that the module's result uses.
                          return mr::open_review_external_impl(
                              app.state().history, args.id,
                              [](const fs::path& file) -> std::expected<void, std::string> {
                                  auto done = platform::open_path(file);
                                  if (!done) return std::unexpected(done.error().message);
                                  return {};
                              });
                      })
                      .get();
    if (!opened) return refusal(opened.error());
    return Unit{};
}

// Everything that can be refused cheaply is checked before the slot is taken, so a bad edit or a
// wrong entry can't block another export. Once the slot is held, the ways out through the dialog
// or an exception must give it back.
Reply<std::optional<std::string>> cmd_export_review_gif(App& app, const Call& call,
                                                        const ExportReviewGifArgs& args) {
    const std::optional<MediaExportCard> card = quick_access_media_request(app);
    auto progress = arg_channel(app, call, "progress");
    if (!progress) return refusal(progress.error());

    // One fixed text for nearly all failures. A plan that can't be made is the exception in the
    // checks below: it gets its own text, which the user can act on.
    const auto failed = refusal(std::string(mr::kGifFailed));
    auto checked = mr::validate_edit(args.edit, false);
    if (!checked) return failed;
    auto plan = mr::plan_gif(std::move(*checked), args.options);
    if (!plan) return refusal(std::string(mr::review_error_text(plan.error())));
    auto media = mr::resolve_history_media(app.state().history, args.id);
    if (!media || media->kind != mr::MediaKind::video) return failed;
    // The one GIF slot is never held by a source that FFmpeg would wait on.
    std::error_code ec;
    // A folder or a named pipe is refused here. A path that does not exist passes on purpose,
    // because exists() is false, and is left to the export to deal with.
    if (fs::exists(media->path, ec) && !fs::is_regular_file(media->path, ec)) return failed;
    // The token ties this export to cmd_cancel_review_gif, which passes the same token to the same
    // slot. The slot is held from here on, the time in the dialog included.
    auto active = app_gif_export_slot(app).take(args.token);
    if (!active) return failed;

    const settings::Settings current = app_settings_snapshot(app.state());
    const platform::LocalTime start = platform::system_clock().local_now();
    // The size in the name is that of the planned GIF, which can differ from the recording's. It
    // must be read before plan is moved into the job.
    mr::ExportNaming naming{current.recording_name_template,
                            file_names::timestamp_file_stem(start, true),
                            "gif",
                            "recording",
                            plan->width,
                            plan->height};
    std::optional<mr::ExportTarget> target;
    if (args.ask || current.recording_destination == upload_profiles::ImageDestination::ask) {
        auto chosen = ask_export_target(app, naming, true);
        // A failed dialog and one the user left both free the slot first; only then do they part
        // into a refusal and a null answer. Without this the next GIF export would find the slot
        // taken.
        if (!chosen || !*chosen) mr::unregister_gif_export(*active);
        if (!chosen) return failed;
        if (!*chosen) return std::nullopt;
        target = std::move(**chosen);
    }

    mr::GifExportJob job;
    // A missing FFmpeg does not end the command here; the job's field just keeps its default
    // value.
    if (auto ffmpeg = encoding::find_ffmpeg()) job.ffmpeg = *ffmpeg;
    job.source = media->path;
    job.plan = std::move(*plan);
    job.target = std::move(target);
    job.naming = std::move(naming);
    job.start = start;
    job.now = platform::system_clock().now();
    // The data folder and the output folder are handed over as results with any error still
    // inside. A missing output folder therefore need not stop an export whose place was chosen in
    // the dialog.
    job.data_folder = app.data_folder();
    job.output_directory =
        settings::resolve_output_directory(app.state().settings, file_names::MediaKind::recording,
                                           file_names::UserFolders::from_environment());
    // The channel is copied into the callback. A failed send is ignored on purpose: a window that
    // no longer listens should not stop the export.
    job.progress = [channel = *progress](std::int32_t value) { (void)channel.send(value); };
    std::expected<std::optional<fs::path>, std::string> result;
    try {
        result = app.blocking()
                     .submit([&] {
                         auto placed = mr::run_gif_export(job, *active);
                         if (placed && *placed) record_media_export(app, **placed, card);
                         return placed;
                     })
                     .get();
    } catch (...) {
        // The job's exceptions come out of get() on this thread. The slot is freed before the
        // refusal, so that one broken run does not block later ones.
        mr::unregister_gif_export(*active);
        return failed;
    }
    return placed_path(result);
}

// Takes one of three routes. A video with redactions or pointer data that has a cursor goes to the
// studio export and returns from there. A video with separate microphone or system audio is cut
// here with a fresh mix as its sound. Anything else, audio recordings included, is cut directly
// from the source.
Reply<std::optional<std::string>> cmd_export_review_clip(App& app, const Call&,
                                                         const ExportReviewClipArgs& args) {
    // Whether the clip gets a card is settled as it is asked for: a
    // setting changed while it renders is for the next one.
    const std::optional<MediaExportCard> card = quick_access_media_request(app);
    auto media = mr::resolve_history_media(app.state().history, args.id);
    if (!media) return refusal(media.error());
    if (media->kind != mr::MediaKind::video && media->kind != mr::MediaKind::audio)
        return refusal("Choose a video or audio recording.");
    const bool audio_only = media->kind == mr::MediaKind::audio;

    // Redactions and a cursor kept out of the picture need the studio's
    // frame-by-frame export: it runs with the plain look.
    std::optional<encoding::AudioSourcePaths> sidecars;
    studio::AudioSettings sound;
    if (!audio_only) {
        auto folder = mr::recording_data_dir(app.data_folder(), args.id);
        if (!folder) return refusal(folder.error());
        auto project = studio::studio_read_project(*folder);
        if (!project) return refusal(project.error());
        // The project result has two levels: an error was refused above, and an empty value means
        // that no project was saved. Redactions alone settle the route, so the pointer data is not
        // loaded when there are any.
        const bool redacted = *project && !(*project)->redactions.empty();
        auto pointer = redacted ? nullptr : studio::load_pointer_render_data(*folder);
        if (redacted || (pointer && pointer->cursor)) {
            ExportStudioArgs studio;
            studio.id = args.id;
            // A recording can come here because of its cursor without having a saved project; it
            // then gets a default one.
            studio.project = project->value_or(studio::StudioProject{});
            studio.edit = args.edit;
            studio.ask = args.ask;
            studio.plain = true;
            return export_studio(app, studio);
        }
        auto paths = encoding::read_audio_sources_json(*folder);
        // One of the two tracks is enough to call for a mix. The sound settings come from the
        // project if there is one, and otherwise stay at their defaults.
        if (paths.mic || paths.system) {
            sidecars = std::move(paths);
            if (*project) sound = (*project)->audio;
        }
    }

    auto checked = mr::validate_edit(args.edit, audio_only);
    if (!checked) return refusal(std::string(mr::review_error_text(checked.error())));
    const settings::Settings current = app_settings_snapshot(app.state());
    const platform::LocalTime start = platform::system_clock().local_now();
    // A crop decides the size used in the name: a 1920 × 1080 edit cropped to 800 × 600 is named
    // with 800 and 600.
    const mr::Dimensions shown = args.edit.crop
                                     ? mr::Dimensions{args.edit.crop->width, args.edit.crop->height}
                                     : args.edit.dimensions;
    mr::ExportNaming naming{current.recording_name_template,
                            file_names::timestamp_file_stem(start, true),
                            audio_only ? "m4a" : "mp4",
                            "recording",
                            shown.width,
                            shown.height};
    // Only a mixing export holds the recording's export slot.
    std::optional<studio::ExportSlotGuard> guard;
    // Taken before the dialog, so a recording that is already being exported is refused before the
    // user has picked a place. No return below releases the slot by hand: guard holds it until the
    // function ends.
    if (sidecars) {
        auto slot = app_studio_exports(app).busy_guard(args.id);
        if (!slot) return refusal(slot.error());
        guard.emplace(std::move(*slot));
    }
    std::optional<mr::ExportTarget> target;
    if (args.ask || current.recording_destination == upload_profiles::ImageDestination::ask) {
        auto chosen = ask_export_target(app, naming, true);
        if (!chosen) return refusal(chosen.error());
        if (!*chosen) return std::nullopt;
        target = std::move(**chosen);
        // A cancel can arrive while the dialog is open. It is answered with null, like a dialog
        // the user left, and no job is started.
        if (guard && (**guard).cancelled) return std::nullopt;
    }

    mr::ClipExportJob job;
    if (auto ffmpeg = encoding::find_ffmpeg()) job.ffmpeg = *ffmpeg;
    job.source = media->path;
    job.edit = std::move(*checked);
    job.audio_only = audio_only;
    job.target = std::move(target);
    job.naming = std::move(naming);
    job.start = start;
    job.now = platform::system_clock().now();
    job.data_folder = app.data_folder();
    job.output_directory =
        settings::resolve_output_directory(app.state().settings, file_names::MediaKind::recording,
                                           file_names::UserFolders::from_environment());
    if (guard) {
        studio::StudioExportSlot& slot = **guard;
        // The job gets a pointer into the slot, and the mix callback is called later, after this
        // block has ended. Both rely on guard, sidecars and sound, which belong to the function
        // and outlast the job because the function waits for it.
        job.cancel = &slot.cancelled;
        // The bounds are copied as the callback is made, so it does not depend on job.edit later
        // on. The edit must hold at least one range, or front() and back() would be undefined.
        job.mix = [&, first = job.edit.ranges.front().start,
                   last = job.edit.ranges.back().end](const fs::path& stage)
            -> std::expected<std::optional<mr::ReplacementAudio>, std::string> {
            slot.running = true;
            std::atomic<bool> stop{false};
            studio::AudioMixJob mix;
            mix.mic = sidecars->mic;
            mix.system = sidecars->system;
            // Turns seconds into samples at 48000 per second, rounding outwards so that the mix
            // covers the whole cut. A start of 1.00001 s is sample 48000.48 and becomes 48000; an
            // end of 2.00001 s is 96000.48 and becomes 96001. The max with 0.0 matters because
            // converting a negative double to an unsigned type is undefined.
            mix.start = static_cast<std::uint64_t>(std::max(0.0, std::floor(first * 48000)));
            mix.end = static_cast<std::uint64_t>(std::max(0.0, std::ceil(last * 48000)));
            mix.audio = sound;
            mix.output = stage / "mix.wav";
            mix.stop = &stop;
            mix.cancelled = &slot.cancelled;
            auto mixed = studio::studio_audio_mix(mix);
            if (!mixed) {
                fmt::print(stderr, "Review audio mix: {}\n", mixed.error());
                return std::unexpected(mixed.error());
            }
            // Checked again after the mix, so a cancel that came too late to stop it still gives
            // no audio.
            if (slot.cancelled) return std::optional<mr::ReplacementAudio>();
            // The offset is computed from the rounded sample and not from first, because that is
            // where the WAV begins: 48000 / 48000 gives 1.0 s where the cut starts at 1.00001 s.
            // Using first would shift the sound against the picture.
            return std::optional(mr::ReplacementAudio{mix.output, double(mix.start) / 48000});
        };
    }
    std::expected<std::optional<fs::path>, std::string> result;
    try {
        result = app.blocking()
                     .submit([&] {
                         auto placed = mr::run_clip_export(job);
                         // A run can succeed without placing a file; then there is nothing to
                         // record and the answer is null.
                         if (placed && *placed) record_media_export(app, **placed, card);
                         return placed;
                     })
                     .get();
    } catch (const std::exception& e) {
        return refusal(e.what());
    }
    return placed_path(result);
}

// Takes a location instead of an id, so the path has to prove itself: it must equal the location
// of a "save" entry character for character. Any failure gives the same fixed text.
Reply<Unit> cmd_copy_review_gif(App& app, const Call&, const LocationArgs& args) {
    const auto failed = refusal(std::string(mr::kGifFailed));
    std::expected<void, std::string> copied;
    try {
        copied = app.blocking()
                     .submit([&]() -> std::expected<void, std::string> {
                         settings::History& history = app.state().history;
                         bool saved = false;
                         {
                             // The lock covers just the scan and ends with this block, before the
                             // file checks and the clipboard call, which can be slow, and before
                             // the history is used again for the new entry.
                             auto locked = history.lock();
                             for (const settings::HistoryEntry& entry : locked.entries())
                                 if (entry.kind == "save" && entry.location == args.location)
                                     saved = true;
                         }
                         const fs::path path(args.location);
                         std::error_code ignored;
                         // Being in the history is not enough, since the file may have been
                         // deleted or replaced since it was saved. The error_code overload makes a
                         // failed lookup count as "not a regular file" instead of throwing.
                         if (!saved || !path.is_absolute() ||
                             !mr::is_existing_file_with_extension(path, "gif") ||
                             !fs::is_regular_file(path, ignored))
                             return std::unexpected(std::string(mr::kGifFailed));
                         if (!clipboard_write_file_drop(path))
                             return std::unexpected(std::string(mr::kGifFailed));
                         // Added after the clipboard has taken the file, so a failed copy leaves
                         // no entry. The empty location sets it apart from the "save" entry of the
                         // same GIF.
                         history.history_add_entry_reporting("copy", std::string(), nullptr);
                         return {};
                     })
                     .get();
    } catch (...) {
        return failed;
    }
    if (!copied) return failed;
    return Unit{};
}

// Runs while the export's own command is still waiting for its job. The token names the export
// that is meant, and the slot's answer goes back to the caller unchanged.
Reply<bool> cmd_cancel_review_gif(App& app, const Call&, const TokenArgs& args) {
    return app_gif_export_slot(app).cancel(args.token);
}

}  // namespace commands
}  // namespace quillex::shell
