#include "app/shell/document_capture_link.hpp"

#include <chrono>

#include "app/document/document_manifest.hpp"
#include "app/document_capture/browser_integration.hpp"
#include "app/document_capture/document_job.hpp"
#include "app/document_review/review_sessions.hpp"
#include "app/shell/document_review_link.hpp"
#include "app/shell/editor_link.hpp"

namespace quillex::shell {

namespace {

std::expected<document_capture::BrowserIntegrationPaths, std::string> app_paths(App& app) {
    std::optional<std::filesystem::path> data;
    if (auto folder = app.data_folder()) data = *folder;
    auto exe = app.executable();
    if (!exe) return std::unexpected(exe.error().text());
    return document_capture::browser_integration_paths(*exe, std::move(data));
}

namespace dr = document_review;

dr::ReviewError not_available() { return {"failure", std::string(kNotAvailable)}; }

}  // namespace

document_capture::JobOutputPort job_output_port(App& app) {
    document_capture::JobOutputPort port;
    port.review_open_spooled =
        [&app](std::string_view id, std::optional<std::string> title,
               std::vector<std::string> warnings) -> std::expected<void, dr::ReviewError> {
        auto opened =
            dr::review_open_spooled(review_app(app), id, std::move(title), std::move(warnings));
        if (!opened) return std::unexpected(opened.error());
        return {};
    };
    port.review_register_document =
        [&app](std::string_view id, std::optional<std::string> title,
               std::vector<std::string> warnings) -> std::expected<std::string, dr::ReviewError> {
        dr::ReviewApp& review = review_app(app);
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
        const image_editor::EditorDocumentRef reference{std::string(session), std::string(id), 0,
                                                        text};
        auto opened = open_image_editor_for_document(app, reference);
        if (!opened) return std::unexpected(opened.error());
        return {};
    };
    port.export_document =
        [](std::string_view, std::string_view,
           const document_capture::OutputSpec&) -> std::expected<void, dr::ReviewError> {
        return std::unexpected(not_available());
    };
    port.show_failed = [&app](std::optional<std::string> title, dr::ReviewError error) {
        dr::ReviewApp& review = review_app(app);
        const std::string id = review.new_session_id();
        dr::ReviewSession session;
        session.title = std::move(title);
        session.phase = dr::ReviewPhase::failed;
        session.error = std::move(error);
        {
            dr::ReviewState& state = review.review_state();
            std::lock_guard hold(state.sessions_lock);
            state.sessions.emplace(id, std::move(session));
        }
        (void)dr::open_document_review_window(review, id);
    };
    port.documents = [&app]() -> std::optional<std::pair<std::filesystem::path, std::mutex*>> {
        dr::ReviewApp& review = review_app(app);
        auto folder = dr::documents_dir(review);
        if (!folder) return std::nullopt;
        return std::pair{*folder, &review.review_state().documents.lock};
    };
    port.write_clipboard = [](const image::Image&) -> std::expected<void, std::string> {
        return std::unexpected(std::string(kNotAvailable));
    };
    port.add_copy_history = []() -> std::expected<void, std::string> {
        return std::unexpected(std::string(kNotAvailable));
    };
    port.history_error = [](const std::string&) {};
    return port;
}

void register_document_capture_requests(cli_server::CommandTable& table, App& app) {
    dr::ReviewApp& review = review_app(app);
    document_capture::DocumentJobServices services;
    services.documents_root = [&review]() -> std::optional<std::filesystem::path> {
        auto folder = dr::documents_dir(review);
        if (!folder) return std::nullopt;
        return *folder;
    };
    services.render_dpi = review.document_dpi();
    services.pdf_worker = review.pdf_worker_program();
    services.mark_text_restricted = [&review](const std::string& id) {
        dr::mark_document_no_text(review.review_state(), id);
    };
    services.start_output = [&app](document_capture::ImportedJob job) {
        document_capture::run_job_output(job_output_port(app), job);
    };
    table.set(cli_ipc::Command::document_job,
              document_capture::document_job_handler(std::move(services)));
}

void spawn_browser_registration(App& app, bool enabled) {
    document_capture::spawn_browser_registration(enabled, app_paths(app));
}

json::Value browser_integration_status(App& app) {
    auto paths = app_paths(app);
    if (!paths) return json::Value(json::Object{{"available", json::Value(false)}});
    return document_capture::collect_browser_integration_status(
        *paths, document_capture::last_registration_error());
}

namespace commands {

Answer cmd_browser_integration_status(App& app, const Call&) {
    return Answer::value(browser_integration_status(app));
}

}  // namespace commands
}  // namespace quillex::shell
