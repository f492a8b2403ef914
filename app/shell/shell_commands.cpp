/*
 * Answers the commands that web views send to the app. The handlers in the commands namespace
 * share one shape: they take the app, the call and sometimes decoded arguments, hand the work to
 * settings, history or platform code, and turn an error there into a refusal that carries its
 * text. Jobs that may take long go through on_blocking_pool, which holds the calling thread until
 * the result is in, so a handler returns a finished answer. Quitting and clearing the history are
 * also plain functions outside that namespace, for callers that have no command call.
 */
#include "app/shell/shell_commands.hpp"

#include <fmt/format.h>

#include <string>

#include "app/settings/history.hpp"
#include "app/settings/recording_profiles.hpp"
#include "app/settings/settings_accessors.hpp"
#include "app/shell/command_args.hpp"
#include "app/shell/global_shortcuts.hpp"
#include "app/shell/window_ops.hpp"
#include "quillex/platform/clock.hpp"
#include "quillex/platform/desktop_settings.hpp"
#include "quillex/platform/opener.hpp"
#include "shared/file_names/app_paths.hpp"
#include "shared/file_names/output_file.hpp"
#include "shared/image/image_format.hpp"
#include "shared/json/record.hpp"

namespace quillex::shell {

namespace {

constexpr std::string_view kNotAWindow = "The calling web view is not the web view of a window.";

// Takes the result by value, so callers hand over a temporary or move it in; either its error or
// its value is then moved on into the reply.
template <class T>
Reply<T> reply_of(settings::Result<T> result) {
    if (!result) return refusal(std::move(result.error()));
    return std::move(*result);
}

// Waits for `work` on the blocking pool.
template <class F>
auto on_blocking_pool(App& app, F&& work) {
    // Because get() returns only when the work has ended, the lambdas passed here may capture
    // locals and arguments by reference. Dropping the wait would leave those references dangling.
    return app.blocking().submit(std::forward<F>(work)).get();
}

// Adapts the platform calls to the interface the history code expects, reducing a platform error
// to its message. It has no state, so one can be made for each job.
class DesktopOpener final : public settings::ShellOpener {
  public:
    std::expected<void, std::string> open(std::string_view link) override {
        auto opened = platform::open_uri(link);
        if (!opened) return std::unexpected(opened.error().message);
        return {};
    }
    std::expected<void, std::string> reveal(const std::filesystem::path& file) override {
        auto opened = platform::reveal_path(file);
        if (!opened) return std::unexpected(opened.error().message);
        return {};
    }
};

}  // namespace

namespace commands {

Reply<json::FloatForm> cmd_editor_double_click_interval(App&, const Call&) {
    // Milliseconds in the float form the page has always had ("500.0").
    return json::FloatForm{static_cast<double>(platform::double_click_time_ms())};
}

Reply<Never> cmd_open_screen_recording_settings(App&, const Call&) {
    return refusal("Screen recording privacy settings are available on macOS.");
}

Reply<Unit> cmd_open_settings_tab(App& app, const Call&, const OpenSettingsTabArgs& args) {
    if (auto shown = show_settings_tab(app, args.tab); !shown) return refusal(shown.error());
    return Unit{};
}

Reply<bool> cmd_take_launcher_settings(App& app, const Call& call) {
    // Checked before the flag is touched, so a call from another window gets false and leaves the
    // request for "main" to take.
    if (call.window_label != "main") return false;
    // The exchange reads and clears in one step: of two calls that arrive together after one
    // request, one sees true and the other false.
    if (!app.pending_launcher_settings.exchange(false)) return false;
    // The flag is already cleared here. With accept_launcher_links off the request is therefore
    // used up, and turning the setting on later does not bring it back.
    const bool accept = app.state().settings.read(
        [](const settings::Settings& s) { return s.accept_launcher_links; });
    return accept;
}

Reply<settings::SetupStatus> cmd_setup_status(App& app, const Call&) {
    // No desktop setting hands the Print Screen key to another snipping tool
    // on this platform, and screen capture needs no permission.
    return settings::SetupStatus{std::nullopt, false, app.state().settings.shortcut_error()};
}

Reply<Unit> cmd_quit_app(App& app, const Call&) {
    quit_app_sequence(app);
    return Unit{};
}

Reply<settings::Settings> cmd_get_settings(App& app, const Call&) {
    auto context = app.settings_context();
    return reply_of(settings::get_settings(context));
}

// The typed arguments go unused; save_settings gets the raw argument value instead, so the call
// must carry one.
Reply<settings::Settings> cmd_save_settings(App& app, const Call& call, const SaveSettingsArgs&) {
    auto context = app.settings_context();
    return reply_of(settings::save_settings(context, *call.arguments));
}

Reply<encoding::Profiles> cmd_edit_recording_profiles(App& app, const Call& call,
                                                      const EditRecordingProfilesArgs& args) {
    // Both checks come before the store is read, so a repeated key or an edit that does not decode
    // leaves the settings as they were.
    if (auto repeated = repeated_key_error(call, "edit")) return refusal(*repeated);
    auto edit = settings::profile_edit_from_value(args.edit);
    if (!edit) return refusal(invalid_args(call, "edit", edit.error()));
    auto context = app.settings_context();
    const std::string language =
        context.store.read([](const settings::Settings& s) { return s.language; });
    // The callback receives the settings as they would be after the edit and reports whether the
    // file write worked. It refers to the local context, so it must not be kept beyond this call.
    auto profiles = settings::edit_recording_profiles(
        context.store,
        [&](const settings::Settings& next) {
            return settings::write_settings_file(context.files, next);
        },
        language, *edit);
    return reply_of(std::move(profiles));
}

Reply<Unit> cmd_request_setup_screen_access(App&, const Call&) {
    if (auto asked = settings::request_setup_screen_access(); !asked) return refusal(asked.error());
    return Unit{};
}

Reply<settings::Settings> cmd_save_setup_destination(App& app, const Call& call,
                                                     const SaveSetupDestinationArgs&) {
    auto context = app.settings_context();
    return reply_of(settings::save_setup_destination(context, call.window_label, *call.arguments));
}

Reply<settings::Settings> cmd_finish_setup(App& app, const Call& call) {
    auto context = app.settings_context();
    return reply_of(settings::finish_setup(context, call.window_label));
}

Reply<std::string> cmd_preview_file_name(App& app, const Call&, const PreviewFileNameArgs& args) {
    auto named = on_blocking_pool(app, [&]() -> std::expected<std::string, std::string> {
        // Read once, so that the default stem and the template are rendered from the same moment
        // even when the second changes in between.
        const platform::LocalTime now = platform::system_clock().local_now();
        // Starts out as a recording. For an image only the type and the extension are replaced, so
        // 1920 and 1080 stay in the request for both kinds, and args.format matters for images
        // alone.
        file_names::FileNameRequest request{args.name_template,
                                            file_names::timestamp_file_stem(now, false),
                                            "mp4",
                                            "recording",
                                            1920,
                                            1080};
        if (args.media == file_names::MediaKind::image) {
            request.type = "region";
            request.extension = std::string(
                image::image_format_extension(image::image_format_from_word(args.format)));
        }
        auto data_folder = app.data_folder();
        if (!data_folder) return std::unexpected(data_folder.error());
        return file_names::render_name_template(*data_folder, now, request);
    });
    if (!named) return refusal(named.error());
    return *named;
}

Reply<std::optional<settings::OutputFolderChoice>> cmd_pick_output_directory(
    App& app, const Call&, const PickOutputDirectoryArgs& args) {
    std::filesystem::path start(args.current);
    std::error_code ignored;
    // The error_code overload makes a path that cannot be examined count as no directory instead
    // of throwing, so a deleted or unreadable folder leads to the fallback.
    if (args.current.empty() || !std::filesystem::is_directory(start, ignored)) {
        auto fallback = settings::output_directory_or_default(
            app.state().settings, args.media, file_names::UserFolders::from_environment());
        // Without a default folder either, the dialog is given an empty path rather than the
        // command being refused.
        start = fallback ? *fallback : std::filesystem::path();
    }
    const std::string title = app.native_text(94);
    auto chosen = await_folder_choice(app, title, start);
    if (!chosen) return refusal(chosen.error());
    // Two layers: the outer one failed above, while an empty inner one means no folder was chosen.
    // That is a successful reply without a value, not a refusal.
    if (!*chosen) return std::nullopt;
    // Folders need no access token on this desktop; the bookmark stays empty.
    return settings::OutputFolderChoice{(*chosen)->string(), std::string()};
}

Reply<bool> cmd_recording_request_shortcuts(App& app, const Call&) {
    // Key capture needs no permission on this desktop; a job that cannot run
    // answers false.
    auto job = app.blocking().submit([] { return true; });
    try {
        return job.get();
    } catch (...) {
        return false;
    }
}

Reply<Unit> cmd_hold_global_shortcuts(App&, const Call&, const HoldGlobalShortcutsArgs& args) {
    hold_shortcuts_while_recording(args.hold);
    return Unit{};
}

Reply<std::vector<settings::HistoryEntry>> cmd_get_history(App& app, const Call&) {
    return on_blocking_pool(app, [&app] { return app.state().history.get_history(); });
}

Reply<Unit> cmd_clear_history(App& app, const Call&) {
    auto cleared = clear_history_async(app);
    if (!cleared) return refusal(cleared.error());
    return Unit{};
}

Reply<Unit> cmd_delete_history_entry(App& app, const Call&, const IdArgs& args) {
    auto deleted = on_blocking_pool(
        app, [&] { return app.state().history.history_delete_entry(args.id, std::nullopt); });
    if (!deleted) return refusal(deleted.error());
    return Unit{};
}

Reply<Unit> cmd_open_location(App& app, const Call&, const LocationArgs& args) {
    auto opened = on_blocking_pool(app, [&] {
        // Lives on the stack of the pool job, so open_location_job must be finished with it when
        // it returns.
        DesktopOpener opener;
        return app.state().history.open_location_job(args.location, opener);
    });
    if (!opened) return refusal(opened.error());
    return Unit{};
}

}  // namespace commands

void quit_app_sequence(App& app) {
    // Comes first because the wait below can last a while, and a countdown still running could
    // reach its end during it.
    app.state().cancel_capture_countdown();
    // The shutdown after the loop runs these slow steps again and then
    // finds nothing left to wait for.
    on_blocking_pool(app, [&app] { app.settle_for_exit(); });
    app.request_exit(0);
}

// Despite its name it blocks until the job is done, and returns that job's own result.
std::expected<void, std::string> clear_history_async(App& app) {
    return on_blocking_pool(app, [&app] { return app.state().history.clear_history_job(); });
}

}  // namespace quillex::shell
