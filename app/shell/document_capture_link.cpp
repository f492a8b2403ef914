/*
 * Connects the document-capture code to the running app by filling its ports and service structs
 * with callbacks that reach the review, the image editor, the history and the clipboard. A browser
 * job arrives through the request table, is handed to the app's task pool, and there runs its
 * output action against a port built for that job. The history's sweep callback works the same way
 * on the blocking pool. The open commands all end in the review's file open and answer with the
 * session id or the review's failure. The callbacks hold the app by reference, so none of them may
 * outlive it.
 */
#include "app/shell/document_capture_link.hpp"

#include <chrono>

#include "app/capture/capture_session.hpp"
#include "app/document/document_manifest.hpp"
#include "app/document_capture/browser_integration.hpp"
#include "app/document_capture/document_commands.hpp"
#include "app/document_capture/document_job.hpp"
#include "app/document_capture/document_sweep.hpp"
#include "app/document_review/review_sessions.hpp"
#include "app/shell/app_services.hpp"
#include "app/shell/command_args.hpp"
#include "app/shell/dispatcher.hpp"
#include "app/shell/document_review_link.hpp"
#include "app/shell/editor_link.hpp"
#include "app/shell/native_dialogs.hpp"
#include "quillex/platform/opener.hpp"

namespace quillex::shell {

namespace {

// A missing data folder only leaves `data` empty, but a missing executable fails the whole call,
// because the paths are computed from it.
std::expected<document_capture::BrowserIntegrationPaths, std::string> app_paths(App& app) {
    std::optional<std::filesystem::path> data;
    if (auto folder = app.data_folder()) data = *folder;
    auto exe = app.executable();
    if (!exe) return std::unexpected(exe.error().text());
    return document_capture::browser_integration_paths(*exe, std::move(data));
}

namespace dr = document_review;

// Pairs the folder with the lock that guards it. The mutex belongs to the review state and is
// handed out unlocked, so the caller has to take it and must not keep the pointer longer than the
// app. Why the folder could not be found is not passed on.
std::optional<std::pair<std::filesystem::path, std::mutex*>> documents_of(App& app) {
    dr::ReviewApp& review = review_app(app);
    auto folder = dr::documents_dir(review);
    if (!folder) return std::nullopt;
    return std::pair{*folder, &review.review_state().documents.lock};
}

// Wraps the review's file open so that the open commands share one way in. The callable keeps a
// reference to the app and must be used while the app lives.
document_capture::ReviewOpenFile review_open_file_of(App& app) {
    return [&app](const std::filesystem::path& path) {
        return dr::review_open_file(review_app(app), path);
    };
}

// The review session's id.
Reply<std::string> session_answer(const std::expected<std::string, dr::ReviewError>& opened) {
    if (!opened) return std::unexpected(review_failure(opened.error()));
    return *opened;
}

}  // namespace

// Builds the callbacks a job's output runs through. Each looks up the app's state when it is
// called, so building the port is cheap and has no effect of its own.
document_capture::JobOutputPort job_output_port(App& app) {
    document_capture::JobOutputPort port;
    port.review_open_spooled =
        [&app](std::string_view id, std::optional<std::string> title,
               std::vector<std::string> warnings) -> std::expected<void, dr::ReviewError> {
        // The id of the opened session is dropped here, because this callback only reports success
        // or the review's error.
        auto opened =
            dr::review_open_spooled(review_app(app), id, std::move(title), std::move(warnings));
        if (!opened) return std::unexpected(opened.error());
        return {};
    };
    port.review_register_document =
        [&app](std::string_view id, std::optional<std::string> title,
               std::vector<std::string> warnings) -> std::expected<std::string, dr::ReviewError> {
        dr::ReviewApp& review = review_app(app);
        // The id is checked before the review state sees it. A malformed one comes back as an
        // "invalid" review error with the checker's message, and no session is registered.
        if (auto ok = document::check_document_id(id); !ok)
            return std::unexpected(dr::ReviewError{"invalid", ok.error().message});
        return dr::review_register_document(review.review_state(), id, std::move(title),
                                            std::move(warnings),
                                            [&review] { return review.new_session_id(); });
    };
    port.open_review_window = [&app](std::string_view session) {
        return dr::open_document_review_window(review_app(app), session);
    };
    port.text_allowed = [&app](std::string_view id) {
        return dr::document_text_allowed(review_app(app).review_state(), id);
    };
    port.open_image_editor = [&app](std::string_view session, std::string_view id,
                                    bool text) -> std::expected<void, std::string> {
        // The views are copied into strings the reference owns, so it does not depend on the
        // caller's storage.
        const image_editor::EditorDocumentRef reference{std::string(session), std::string(id), 0,
                                                        text};
        auto opened = open_image_editor_for_document(app, reference);
        if (!opened) return std::unexpected(opened.error());
        return {};
    };
    port.export_document = [&app](std::string_view session, std::string_view id,
                                  const document_capture::OutputSpec& output) {
        return document_capture::export_job_document(review_app(app), session, id, output,
                                                     [&app](const std::filesystem::path& written) {
                                                         // The file manager is asked through the
                                                         // main loop, which only runs with the
                                                         // app's windows; a failure is not
                                                         // reported.
                                                         if (app.web() != nullptr)
                                                             (void)platform::reveal_path(written);
                                                     });
    };
    // Makes a failure visible as a review session of its own: a new id, the failed phase and the
    // error, with no document opened for it. A failure to open the window is ignored, since this
    // is already the error path.
    port.show_failed = [&app](std::optional<std::string> title, dr::ReviewError error) {
        dr::ReviewApp& review = review_app(app);
        const std::string id = review.new_session_id();
        dr::ReviewSession session;
        session.title = std::move(title);
        session.phase = dr::ReviewPhase::failed;
        session.error = std::move(error);
        {
            dr::ReviewState& state = review.review_state();
            // Held only for the insert. The block ends before the window is opened, so that step
            // does not run under the sessions lock.
            std::lock_guard hold(state.sessions_lock);
            state.sessions.emplace(id, std::move(session));
        }
        (void)dr::open_document_review_window(review, id);
    };
    port.documents = [&app] { return documents_of(app); };
    port.write_clipboard = [&app](const image::Image& image) {
        return app_capture_system(app).host.clipboard_set_image(image);
    };
    port.add_copy_history = [&app]() -> std::expected<void, std::string> {
        // The new entry's id is not needed, so only success or the error text goes back.
        auto added = app.state().history.history_add_entry("copy", "", std::nullopt, nullptr);
        if (!added) return std::unexpected(added.error());
        return {};
    };
    port.history_error = [&app](const std::string& message) {
        app.state().history.history_report_error(message);
    };
    return port;
}

// Only stores the callback; the sweep starts when the history calls it and says whether it loaded.
void connect_history_to_documents(App& app, settings::HistoryServices& services) {
    services.spawn_document_sweep = [&app](bool history_loaded) {
        document_capture::DocumentSweep sweep;
        sweep.documents = [&app] { return documents_of(app); };
        // The review caches manifests by document id. A document the sweep forgets has to leave
        // that cache too, or the review could still find a manifest for a folder that is gone.
        sweep.forget_document = [&app](const std::string& id) {
            dr::invalidate_cached_manifest(review_app(app).review_state().documents.cache, id);
        };
        sweep.data_folder = [&app]() -> std::optional<std::filesystem::path> {
            auto folder = app.data_folder();
            if (!folder) return std::nullopt;
            return *folder;
        };
        // These ids decide which thumbnails stay: with an entry "kept1" in the history, kept1.png
        // is kept and orphan.png is removed.
        sweep.history_ids = [&app] {
            std::set<std::string> ids;
            for (const settings::HistoryEntry& entry : app.state().history.get_history())
                ids.insert(entry.id);
            return ids;
        };
        // On the app's blocking pool, which the app drains before its state
        // goes: a detached thread could still read the app after it ended.
        app.blocking().spawn([sweep = std::move(sweep), history_loaded] {
            document_capture::run_document_sweep(sweep, history_loaded);
        });
    };
}

void register_document_capture_requests(cli_server::CommandTable& table, App& app) {
    dr::ReviewApp& review = review_app(app);
    document_capture::DocumentJobServices services;
    services.documents_root = [&review]() -> std::optional<std::filesystem::path> {
        auto folder = dr::documents_dir(review);
        if (!folder) return std::nullopt;
        return *folder;
    };
    services.render_dpi = [&review] { return review.document_dpi(); };
    // Read once at registration, whereas the documents folder and the render resolution are asked
    // for again on each call.
    services.pdf_worker = review.pdf_worker_program();
    // Writes to the same review state that `text_allowed` in the output port reads, so a
    // restriction found at import still holds when the output action runs.
    services.mark_text_restricted = [&review](const std::string& id) {
        dr::mark_document_no_text(review.review_state(), id);
    };
    // Only queues the output, so the request's answer does not wait for it. The job is moved into
    // the task, which therefore owns it after the request has ended.
    services.start_output = [&app](document_capture::ImportedJob job) {
        // On the app's task pool, which the app drains before its state goes.
        app.tasks().spawn([&app, job = std::move(job)] {
            document_capture::run_job_output(job_output_port(app), job);
        });
    };
    table.set(cli_ipc::Command::document_job,
              document_capture::document_job_handler(std::move(services)));
}

namespace {

// One object in the app's services serves both the registration and the status, which is how the
// status can report the last registration error.
document_capture::BrowserRegistration& browser_registration(App& app) {
    return app.services().browser_registration.get();
}

}  // namespace

void spawn_browser_registration(App& app, bool enabled) {
    // The paths are worked out on the caller's thread and passed on together with a possible
    // error, so the registration also learns of a failed lookup.
    browser_registration(app).spawn(enabled, app_paths(app));
}

document_capture::BrowserIntegrationStatus browser_integration_status(App& app) {
    auto paths = app_paths(app);
    // Without the executable's path there is nothing to inspect, so the answer is a default status
    // instead of an error.
    if (!paths) return {};
    return document_capture::collect_browser_integration_status(
        *paths, browser_registration(app).last_error());
}

namespace commands {

Reply<document_capture::BrowserIntegrationStatus> cmd_browser_integration_status(App& app,
                                                                                 const Call&) {
    return browser_integration_status(app);
}

// A path that cannot be used comes back as a review failure: the relative "notes/a.pdf" is
// answered with "Choose a file."
Reply<std::string> cmd_open_document_path(App& app, const Call&, const PathArgs& args) {
    return session_answer(
        document_capture::open_document_path(args.path, review_open_file_of(app)));
}

Reply<std::string> cmd_open_document_history(App& app, const Call&, const IdArgs& args) {
    // The search works on one copy of the history, so entries added or removed meanwhile do not
    // affect it. An entry of kind "copy" is answered like an unknown id, even if its location is a
    // PDF.
    const std::vector<settings::HistoryEntry> entries = app.state().history.get_history();
    return session_answer(
        document_capture::open_document_history(entries, args.id, review_open_file_of(app)));
}

// Has three outcomes: an error if the dialog or the opening failed, null if no file was chosen,
// and otherwise the session id.
Reply<std::optional<std::string>> cmd_open_document_dialog(App& app, const Call&) {
    platform::FileChoice choice;
    choice.title = app.native_text(kOpenDocumentTitle);
    choice.filter_name = "PDF";
    for (std::string_view extension : document_capture::open_document_dialog_extensions())
        choice.extensions.emplace_back(extension);
    auto chosen = await_file_choice(app, choice, "channel closed");
    if (!chosen) return std::unexpected(review_failure({"failure", chosen.error()}));
    document_capture::PickedDocument picked;
    // `picked` keeps its default value when the dialog closed without a choice, which is how the
    // next call tells that from a chosen path.
    if (*chosen) picked = std::expected<std::filesystem::path, std::string>(**chosen);
    auto opened = document_capture::open_document_from_dialog(picked, review_open_file_of(app));
    if (!opened) return std::unexpected(review_failure(opened.error()));
    if (!*opened) return std::nullopt;
    return session_answer(**opened);
}

}  // namespace commands
}  // namespace quillex::shell
