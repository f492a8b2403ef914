/*
 * Turns one saved MP4 recording into a share page and either leaves it in a folder or sends it to
 * an S3 destination. Two window commands and one command-line handler start with
 * find_share_recording and end in export_page or build_and_upload, which both describe the
 * recording through share_source. The window commands ask through dialogs and answer nullopt when
 * the user cancels; the command line takes flags instead. On the upload path the target text is
 * read before the page is built and handed down, so that the destination is resolved against what
 * was confirmed.
 */
#include "app/shell/share_page_link.hpp"

#include <fmt/format.h>

#include <chrono>

#include "app/media_preview/media_thumbnail.hpp"
#include "app/settings/settings_accessors.hpp"
#include "app/shell/app.hpp"
#include "app/shell/clipboard_services.hpp"
#include "app/shell/command_args.hpp"
#include "app/shell/startup_cleanup.hpp"
#include "app/shell/upload_link.hpp"
#include "app/upload_profiles/credential_secret_store.hpp"
#include "app/upload_profiles/secret_resolution.hpp"
#include "app/upload_profiles/upload_secrets.hpp"
#include "app/uploads/share_page_build.hpp"
#include "app/uploads/upload_requests.hpp"
#include "shared/i18n/i18n.hpp"
#include "shared/text/text.hpp"

namespace quillex::shell {
namespace {

namespace fs = std::filesystem;
namespace up = upload_profiles;
using cli_ipc::CliError;
using cli_ipc::CliErrorCode;
using cli_ipc::CliOutcome;

// Stands for every failed lookup alike: an unknown id, an entry of another kind, a relative path
// or a file that is not MP4.
constexpr std::string_view kNoRecording = "review_export_failed";

// A copy of the first saved MP4 recording with this id.
std::expected<settings::HistoryEntry, std::string> find_share_recording(App& app,
                                                                        std::string_view id) {
    // The lock covers just the search. Callers get a copy, because they go on to wait for dialogs
    // and uploads and must not hold the history or point into it meanwhile.
    auto history = app.state().history.lock();
    for (const settings::HistoryEntry& entry : history.entries()) {
        if (entry.id != id) continue;
        const fs::path location(entry.location);
        // The first entry with the id settles the matter: if it does not qualify, the search ends
        // without trying later ones. The extension is lowered first, so "clip.MP4" passes.
        if (entry.kind != "save" || !location.is_absolute() ||
            text::lower_ascii(location.extension().string()) != ".mp4")
            break;
        return entry;
    }
    return std::unexpected(std::string(kNoRecording));
}

// Gathers what the page builder needs. The still callback holds the app by reference, so the
// source must not outlive the app.
uploads::ShareSource share_source(App& app, const settings::HistoryEntry& entry) {
    const std::string language = page_language(app_settings_snapshot(app.state()).language);
    uploads::ShareSource source;
    source.location = entry.location;
    source.created_at = entry.created_at;
    source.timeline = entry.recording_timeline;
    source.language = language;
    // Filled by position, so the order of these four texts matters. They use the same language tag
    // as the page itself.
    source.texts = {std::string(i18n::native_text(language, 137)),
                    std::string(i18n::native_text(language, 141)),
                    std::string(i18n::native_text(language, 142)),
                    std::string(i18n::native_text(language, 143))};
    source.private_still = [&app](std::string_view name) { return linked_still_path(app, name); };
    source.thumbnail = [](const fs::path& video) { return media_preview::media_thumbnail(video); };
    return source;
}

// Builds an export page in `folder` and keeps it; the page folder's path.
std::expected<fs::path, text::ReasonedError> export_page(App& app,
                                                         const settings::HistoryEntry& entry,
                                                         const fs::path& folder) {
    auto page = uploads::build_share_page(share_source(app, entry), folder);
    if (!page) return std::unexpected(page.error());
    // Only an export keeps its page. build_and_upload leaves this call out, as it needs the page's
    // files just until the upload returns.
    page->keep();
    return page->folder();
}

// The date that goes into the upload's key prefix, in UTC whatever the machine's time zone.
// Flooring to days drops the time, so 23:30 UTC on 5 March 2024 gives "2024-03-05".
std::string today_utc() {
    const auto today = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
    const std::chrono::year_month_day date(today);
    return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(date.year()),
                       static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
}

// Builds an upload page, resolves the destination against the target the
// user confirmed and sends the page; the link of its index.html. A failed
// build keeps its reason apart from the window's code. `destinations` is the
// one copy of the settings the caller checked the destination in, so a save
// in between cannot slip another destination past that check.
std::expected<std::string, text::ReasonedError> build_and_upload(
    App& app, const settings::HistoryEntry& entry,
    const std::vector<up::UploadDestination>& destinations, const std::string& id,
    const std::string& target) {
    // Wraps a plain error code with an empty reason, for the steps after the build that have
    // nothing more to tell.
    const auto bare = [](std::string error) {
        return std::unexpected(text::ReasonedError{std::move(error), {}});
    };
    // No folder is given here, unlike in export_page. The page object has to stay alive until the
    // upload returns, because its folder, file list and video descriptor are all used there.
    auto page = uploads::build_share_page(share_source(app, entry), std::nullopt);
    if (!page) return std::unexpected(page.error());
    up::CredentialSecretStore store;
    auto resolved = up::resolve_confirmed_destination(destinations, id, target, store);
    if (!resolved) return bare(resolved.error());
    // A fresh random id goes into each prefix along with the date, so two uploads of one recording
    // do not share their keys.
    auto prefix = uploads::share_page_key_prefix(resolved->destination, up::random_credential_id(),
                                                 today_utc());
    if (!prefix) return bare(prefix.error());
    auto link = uploads::upload_share_page_files(app_upload_clients(app), *resolved, page->folder(),
                                                 page->files(), *prefix, page->video_fd());
    if (!link) return bare(link.error());
    return *link;
}

// Runs the work on the app's blocking pool and waits for its result. Callers capture their locals
// by reference, which holds because get() does not return before the work has ended. T has to be
// named by the caller, since it cannot be deduced from the arguments. An exception comes back as
// error text rather than leaving the command.
template <class T, class F>
std::expected<T, std::string> blocking_job(App& app, F work) {
    try {
        return app.blocking().submit(std::move(work)).get();
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
}

// Linux file names may hold any bytes, while replies and JSON need valid UTF-8. The result is for
// display and may differ from the real path, so do not open files with it.
std::string path_text(const fs::path& path) { return text::to_valid_utf8(path.string()); }

CliOutcome refuse(std::string message, CliErrorCode code = CliErrorCode::failure) {
    return std::unexpected(CliError{std::move(message), code});
}

// Handles the command-line request without dialogs. Contradictory flags are refused before the
// history is read; after that, a missing upload destination means an export. The build runs on the
// calling thread, not through blocking_job.
CliOutcome share_page_tool(App& app, const cli_ipc::MediaSharePage& request) {
    if (request.output_dir && request.upload_destination)
        return refuse("Choose either --out or --upload, not both.",
                      CliErrorCode::invalid_arguments);
    auto entry = find_share_recording(app, request.id);
    if (!entry) return refuse(entry.error());
    if (!request.upload_destination) {
        fs::path folder;
        if (request.output_dir) {
            folder = fs::path(*request.output_dir);
            // The overload with an error code returns false for a path that cannot be examined,
            // where the other one would throw.
            std::error_code ignored;
            if (!fs::is_directory(folder, ignored))
                return refuse("Output folder " + path_text(folder) + " does not exist.",
                              CliErrorCode::invalid_arguments);
        } else {
            // Without --out the page goes to the output folder set for recordings.
            auto resolved = settings::resolve_output_directory(
                app.state().settings, file_names::MediaKind::recording,
                file_names::UserFolders::from_environment());
            if (!resolved) return refuse(resolved.error());
            folder = *resolved;
        }
        auto page = export_page(app, *entry, folder);
        if (!page) return refuse(page.error().message());
        json::Object out;
        out.emplace("path", path_text(*page));
        out.emplace("index", path_text(*page / "index.html"));
        return out;
    }
    // The flag takes the place of the window's question, so it is required before a destination is
    // looked up or a page is built.
    if (!request.confirm_upload)
        return refuse("Uploading a share page requires --confirm.",
                      CliErrorCode::invalid_arguments);
    // One snapshot serves the lookup, the S3 check and the upload. `chosen` points into it, so it
    // has to live to the end of the function.
    const settings::Settings current = app_settings_snapshot(app.state());
    const up::UploadDestination* chosen =
        up::find_upload_destination(current.upload.destinations, *request.upload_destination);
    if (chosen == nullptr)
        return refuse(up::unknown_destination_error(current.upload.destinations,
                                                    *request.upload_destination));
    if (!std::holds_alternative<up::S3>(chosen->kind))
        return refuse("Share-page upload requires an S3 upload destination.");
    const std::string id = chosen->id;
    const std::string target = up::destination_target(*chosen);
    auto link = build_and_upload(app, *entry, current.upload.destinations, id, target);
    // The command line prints the full message with its reason, whereas the window commands pass
    // on the bare code.
    if (!link) return refuse(link.error().message());
    const bool copied =
        copy_upload_link(app.state().history, *link, current.auto_copy_link, nullptr);
    return uploads::upload_link_report(*link, id, target, copied);
}

}  // namespace

// Three outcomes: the page's path, nullopt when the user closes the folder dialog, or a refusal
// with an error code.
Reply<std::optional<std::string>> cmd_export_share_page(App& app, const Call&, const IdArgs& args) {
    auto entry = find_share_recording(app, args.id);
    if (!entry) return refusal(std::move(entry.error()));
    const std::string title = app.native_text(94);
    std::filesystem::path start;
    // With no usable default the start path stays empty and the dialog is still shown.
    if (auto fallback = settings::output_directory_or_default(
            app.state().settings, file_names::MediaKind::recording,
            file_names::UserFolders::from_environment()))
        start = *fallback;
    auto chosen = await_folder_choice(app, title, start);
    if (!chosen) return refusal(std::move(chosen.error()));
    // The outer value says whether the dialog worked, the inner one whether a folder was picked.
    if (!*chosen) return std::nullopt;
    // The window matches the code alone.
    auto page = blocking_job<fs::path>(app, [&]() -> std::expected<fs::path, std::string> {
        auto exported = export_page(app, *entry, **chosen);
        if (!exported) return std::unexpected(std::move(exported.error().error));
        return *exported;
    });
    if (!page) return refusal(std::move(page.error()));
    return path_text(*page);
}

// Asks the user about the exact target, then checks on the pool that the destination still has
// that target before sending. Cancelling gives nullopt, not an error.
Reply<std::optional<std::string>> cmd_upload_share_page(App& app, const Call& call,
                                                        const UploadSharePageArgs& args) {
    auto entry = find_share_recording(app, args.id);
    if (!entry) return refusal(std::move(entry.error()));
    const settings::Settings current = app_settings_snapshot(app.state());
    const up::UploadDestination* found = nullptr;
    for (const auto& d : current.upload.destinations)
        if (found == nullptr && d.id == args.destination_id) found = &d;
    if (found == nullptr) return refusal(up::upload_error("destinationMissing"));
    // Empty for a destination that is not S3. The value is kept to be compared again after the
    // question, which can stay open while the settings change.
    auto fingerprint = up::s3_target_text(*found);
    if (!fingerprint) return refusal(up::upload_error("invalidDestination"));
    const std::string target = up::destination_target(*found);
    const std::string question =
        i18n::replace_placeholder(app.native_text(140), "{target}", target);
    const std::string confirm_label = app.native_text(139);
    const std::string cancel_label = app.native_text(75);
    auto confirmed =
        await_question(app, "quillex", question, confirm_label, cancel_label, call.window_label);
    if (!confirmed) return refusal(std::move(confirmed.error()));
    if (!*confirmed) return std::nullopt;
    auto link = blocking_job<std::string>(app, [&]() -> up::Result<std::string> {
        // The destination again: removed, no longer S3 or changed since the
        // question, the page goes nowhere.
        const auto now = app_settings_snapshot(app.state()).upload.destinations;
        const up::UploadDestination* again = nullptr;
        for (const auto& d : now)
            if (again == nullptr && d.id == args.destination_id) again = &d;
        if (again == nullptr) return up::upload_failure("destinationMissing");
        // Compares the whole results, so a destination that stopped being S3 yields no text and
        // counts as changed too.
        if (up::s3_target_text(*again) != fingerprint)
            return up::upload_failure("destinationChanged");
        // Passes `now`, the copy just checked, and not the older `current`.
        auto sent = build_and_upload(app, *entry, now, args.destination_id, target);
        if (!sent) return std::unexpected(std::move(sent.error().error));
        return *sent;
    });
    if (!link) return refusal(std::move(link.error()));
    // Whether to copy follows the settings as they were before the question. The outcome is not
    // reported here, unlike on the command line.
    copy_upload_link(app.state().history, *link, current.auto_copy_link, nullptr);
    return std::move(*link);
}

// The handler keeps a reference to the app, so the app must outlive the command table.
void register_share_page_requests(cli_server::CommandTable& table, App& app) {
    table.set(cli_ipc::Command::media_share_page,
              [&app](const cli_ipc::CliRequest& request,
                     const cli_server::RequestContext&) -> CliOutcome {
                  const auto* payload = request.as<cli_ipc::MediaSharePage>();
                  // The payload is null when the request carries another type than the command
                  // calls for.
                  if (payload == nullptr) return refuse("The share page request has no payload.");
                  return share_page_tool(app, *payload);
              });
}

// Any other setting passes through unchanged, so "tr" stays "tr".
std::string page_language(std::string_view setting) {
    if (setting == "en") return "en-US";
    if (setting == "system") return std::string(i18n::language_table());
    return std::string(setting);
}

}  // namespace quillex::shell
