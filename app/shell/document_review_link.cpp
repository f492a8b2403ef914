/*
 * Connects the document review code to the running app. One `ReviewApp`, made on first use, gives
 * the review what it needs from the app: folders, settings, windows, dialogs, background jobs and
 * the clock. The commands, the page scheme and the `document_open` request reach that same object
 * through `review_app`, so they share one `ReviewState` with its sessions and page cache. Page
 * edits, exports and the opening of the editor run through `app.blocking()` while the caller
 * waits, and window work goes to the main thread. Review errors reach the windows as JSON through
 * `review_failure`.
 */
#include "app/shell/document_review_link.hpp"

#include <fmt/format.h>

#include "app/cli_server/error_codes.hpp"
#include "app/document/document_spool.hpp"
#include "app/document_review/document_review_cli.hpp"
#include "app/document_review/document_scheme.hpp"
#include "app/document_review/export_files.hpp"
#include "app/document_review/review_commands.hpp"
#include "app/document_review/review_sessions.hpp"
#include "app/settings/settings_accessors.hpp"
#include "app/shell/app_services.hpp"
#include "app/shell/capture_delivery.hpp"
#include "app/shell/command_args.hpp"
#include "app/shell/editor_link.hpp"
#include "app/shell/native_dialogs.hpp"
#include "app/shell/window_ops.hpp"
#include "quillex/platform/main_loop.hpp"
#include "shared/ocr/pdf_recognizer.hpp"

namespace quillex::shell {

namespace dr = document_review;
using namespace std::chrono_literals;

// Holds the review's state itself and reads everything else from the app at each call, so changed
// settings count from the next call on. It keeps a reference to the app, which must outlive it.
class ShellReviewApp final : public dr::ReviewApp {
  public:
    explicit ShellReviewApp(App& app) : app_(app) {}

    dr::ReviewState& review_state() override { return state_; }
    std::expected<std::filesystem::path, std::string> data_folder() override {
        return app_.data_folder();
    }
    // Creates the window if its label is unknown, then brings it up in either case, so a second
    // open raises the existing window. The check and the creation run in one main thread call.
    std::expected<void, std::string> open_or_raise_window(
        const platform::WindowOptions& options) override {
        auto done = platform::call_on_main(
            [&]() -> std::expected<void, std::string> {
                // Looked up on the main thread at the time of use, because the app can be without
                // a web host.
                platform::WebHost* web = app_.web();
                if (web == nullptr) return std::unexpected(std::string(kNotAvailable));
                if (!web->has_window(options.label)) {
                    if (auto made = web->create_window(options); !made)
                        return std::unexpected(made.error().message);
                }
                (void)web->unminimize(options.label);
                // Unlike a failed unminimize, a failed show is reported: without it the user would
                // have no window to see.
                if (auto shown = web->show(options.label); !shown)
                    return std::unexpected(shown.error().message);
                focus_window(app_, options.label);
                return {};
            },
            10s);
        // Two results are nested here: the outer one tells whether the main thread call itself
        // worked, the inner one whether the window did.
        if (!done) return std::unexpected(done.error().message);
        return *done;
    }
    // A missing host or window counts as already closed, so this can be called again for the same
    // label.
    void destroy_window(std::string_view label) override {
        const std::string name(label);
        (void)platform::call_on_main(
            [&] {
                if (platform::WebHost* web = app_.web(); web && web->has_window(name))
                    (void)web->close(name);
            },
            10s);
    }
    void emit_to(std::string_view label, std::string_view event,
                 std::string_view payload) override {
        (void)app_.emit_json_to(label, event, payload);
    }
    void run_blocking(std::function<void()> job) override { app_.blocking().spawn(std::move(job)); }
    // Reads the one value through the settings reader instead of copying all settings.
    std::uint32_t document_dpi() override {
        return app_.state().settings.read(
            [](const settings::Settings& v) { return v.document.dpi; });
    }
    pdf::PdfOptions pdf_options() override {
        return app_.state().settings.read(
            [](const settings::Settings& v) { return v.document.pdf; });
    }
    // The worker is the app's own program in its worker mode.
    pdf::WorkerProgram pdf_worker_program() override {
        // An unknown executable path gives an empty program, not an error; the caller has to deal
        // with that.
        if (auto self = app_.executable()) return {*self, {}};
        return {};
    }
    std::string new_session_id() override { return document::new_document_id(); }

    dr::ExportSettings export_settings() override {
        // One snapshot supplies all the fields, so a settings change in between cannot mix old and
        // new values. The fourth field is true only when images go to a folder.
        const settings::Settings s = app_settings_snapshot(app_.state());
        return {s.format, s.jpeg_quality, s.image_name_template,
                s.image_destination == settings::ImageDestination::folder, s.document.pdf};
    }
    std::expected<std::filesystem::path, std::string> image_folder() override {
        return image_output_folder(app_);
    }
    // The result has three cases: an error when the dialog fails, an empty optional when there is
    // no path, and otherwise the path.
    std::expected<std::optional<std::filesystem::path>, dr::ReviewError> choose_pdf_save_path(
        const std::string& proposed) override {
        platform::FileChoice choice;
        choice.mode = platform::FileChoice::Mode::save;
        choice.proposed_name = proposed;
        choice.filter_name = "PDF";
        choice.extensions = {"pdf"};
        // Documents start in the output folder for images. If that folder cannot be determined,
        // `start_folder` keeps its default and the dialog still opens.
        if (auto start = settings::output_directory_or_default(
                app_.state().settings, file_names::MediaKind::image,
                file_names::UserFolders::from_environment()))
            choice.start_folder = *start;
        auto chosen = await_file_choice(app_, choice, "channel closed");
        if (!chosen) return std::unexpected(dr::ReviewError{"failure", chosen.error()});
        return *chosen;
    }
    void record_saved(const std::filesystem::path& path,
                      const std::optional<image::Image>& thumbnail) override {
        // Without a data folder the path stays empty and the history call is made all the same.
        // Its result is dropped, so a history failure does not turn a finished save into a failed
        // one.
        std::filesystem::path data;
        if (auto folder = app_.data_folder()) data = *folder;
        (void)dr::history_add_saved_document(app_.state().history, data, path, thumbnail);
    }
    pdf::OcrRecognizer text_recognizer() override { return ocr::pdf_text_recognizer(); }
    platform::LocalTime local_now() override { return platform::system_clock().local_now(); }
    platform::SystemTime now() override { return platform::system_clock().now(); }

  private:
    App& app_;
    dr::ReviewState state_;
};

// Kind `error_json` lets a window read the code and the message apart, as in
// `{"code":"failure","message":"..."}`.
Answer review_failure(const dr::ReviewError& error) {
    return {Answer::Kind::error_json, json::to_text(error)};
}

namespace {

// Turns a result without a value into a command's answer, for cancel, unlock and close.
template <class T>
Reply<Unit> unit_answer(const std::expected<void, T>& done) {
    if (!done) return std::unexpected(review_failure(done.error()));
    return Unit{};
}

// Shared by rotate, delete and reorder. The window label goes along because the review accepts
// edits from its own window only.
Reply<dr::DocumentStatus> page_edit(App& app, const Call& call, const std::string& id,
                                    dr::PageEditRequest request) {
    // The job captures the arguments by reference, which holds only because `get()` waits for the
    // job before this function returns.
    auto edited =
        app.blocking()
            .submit([&] {
                return dr::document_page_edit(review_app(app), call.window_label, id, request);
            })
            .get();
    if (!edited) return std::unexpected(review_failure(edited.error()));
    return std::move(*edited);
}

}  // namespace

// The service slot calls the factory only when it is still empty, so every caller gets the same
// object and the same sessions.
dr::ReviewApp& review_app(App& app) {
    return app.services().document_review.get(
        [&app] { return std::make_shared<ShellReviewApp>(app); });
}

platform::SchemeHandler make_document_scheme_handler(App& app) {
    // Reading page files could take long, so the request is moved into a background job and the
    // handler returns at once; the answer follows through the responder.
    return [&app](platform::SchemeRequest request, platform::SchemeResponder responder) {
        // The shared pointer lets the job's closure be copied without copying the responder.
        auto shared = std::make_shared<platform::SchemeResponder>(std::move(responder));
        app.blocking().spawn([&app, request = std::move(request), shared] {
            dr::ReviewApp& review = review_app(app);
            // A folder that cannot be found keeps its default path in the context, and the request
            // is still answered.
            dr::DocumentSchemeContext context;
            if (auto documents = dr::documents_dir(review)) context.documents = *documents;
            if (auto data = app.data_folder()) context.data_folder = *data;
            // The cache belongs to the review state, which lives as long as the review app, so the
            // plain pointer stays valid for the job.
            context.cache = &review.review_state().documents.cache;
            shared->respond(dr::serve_document_request(request, context));
        });
    };
}

void register_document_requests(cli_server::CommandTable& table, App& app) {
    table.set(cli_ipc::Command::document_open,
              [&app](const cli_ipc::CliRequest& request,
                     const cli_server::RequestContext&) -> cli_ipc::CliOutcome {
                  // `as` gives null when the request carries another payload, which is answered as
                  // a failure.
                  const auto* payload = request.as<cli_ipc::DocumentOpen>();
                  if (payload == nullptr)
                      return std::unexpected(cli_ipc::CliError{"The document request has no path.",
                                                               cli_ipc::CliErrorCode::failure});
                  auto opened = dr::cli_document_open(review_app(app), payload->path.string());
                  if (!opened) {
                      // The review's message is kept, while its code is translated into the
                      // request server's own codes.
                      return std::unexpected(cli_ipc::CliError{
                          opened.error().message, cli_server::cli_error_code(opened.error().code)});
                  }
                  return std::move(*opened);
              });
}

namespace commands {

// Takes no account of the calling window: each window may read the state, while changes are
// checked against the label.
Reply<std::optional<dr::DocumentStatus>> cmd_document_state(App& app, const Call&,
                                                            const DocumentStateArgs& args) {
    // Stays empty when no id was sent, which leaves the choice of the review to `document_state`.
    // The view points into `args`, which outlives the call.
    std::optional<std::string_view> wanted;
    if (args.id) wanted = *args.id;
    auto status = dr::document_state(review_app(app), wanted);
    if (!status) return std::unexpected(review_failure(status.error()));
    return std::move(*status);
}

Reply<Unit> cmd_document_cancel(App& app, const Call& call, const IdArgs& args) {
    return unit_answer(dr::document_cancel(review_app(app), call.window_label, args.id));
}

// `first` and `last` travel with the password as the page range to open.
Reply<Unit> cmd_document_unlock(App& app, const Call& call, const DocumentUnlockArgs& args) {
    return unit_answer(dr::document_unlock(review_app(app), call.window_label, args.id,
                                           std::move(args.password), {args.first, args.last}));
}

Reply<Unit> cmd_document_close(App& app, const Call& call, const IdArgs& args) {
    return unit_answer(dr::document_close(review_app(app), call.window_label, args.id));
}

Reply<dr::DocumentStatus> cmd_document_rotate(App& app, const Call& call,
                                              const DocumentRotateArgs& args) {
    // The last field is the number of turns; delete and reorder pass 0 there, as they turn
    // nothing.
    return page_edit(app, call, args.id, {dr::PageEditKind::rotate, args.pages, args.turns});
}
Reply<dr::DocumentStatus> cmd_document_delete(App& app, const Call& call,
                                              const DocumentPagesArgs& args) {
    return page_edit(app, call, args.id, {dr::PageEditKind::remove, args.pages, 0});
}
Reply<dr::DocumentStatus> cmd_document_reorder(App& app, const Call& call,
                                               const DocumentReorderArgs& args) {
    // For a reorder the page list is the new order: `{2, 0, 1}` puts the old third page first.
    return page_edit(app, call, args.id, {dr::PageEditKind::reorder, args.order, 0});
}

Reply<bool> cmd_document_edit_page(App& app, const Call& call, const DocumentEditPageArgs& args) {
    // Checked here because the editor call below is not given the window label, so nothing later
    // would refuse another window.
    if (auto ok = dr::check_review_window(call.window_label); !ok)
        return std::unexpected(review_failure(ok.error()));
    dr::ReviewApp& review = review_app(app);
    auto document = dr::review_lookup_document(review.review_state(), args.id);
    if (!document) return std::unexpected(review_failure(document.error()));
    // Carries the document found for the session along with the session id, and whether its text
    // may be used, so the editor need not look these up again.
    const image_editor::EditorDocumentRef reference{
        args.id, *document, args.index,
        dr::document_text_allowed(review.review_state(), *document)};
    // The editor waits for its page on the calling thread.
    auto opened =
        app.blocking().submit([&] { return open_image_editor_for_document(app, reference); }).get();
    if (!opened) return std::unexpected(review_failure({"failure", opened.error()}));
    return *opened;
}

// Reads its arguments one by one, in the order id, kind, pages, options. The first faulty one is
// the one reported, and nothing is exported then.
Reply<dr::ExportOutcome> cmd_document_export(App& app, const Call& call) {
    auto id = arg_required<std::string>(call, "id");
    if (!id) return refusal(id.error());
    auto kind = arg_required<std::string>(call, "kind");
    if (!kind) return refusal(kind.error());
    dr::DocumentExportRequest request;
    if (*kind == "pdf") {
        request.kind = dr::DocumentExportKind::pdf;
    } else if (*kind == "images") {
        request.kind = dr::DocumentExportKind::images;
    } else if (*kind == "longImage") {
        request.kind = dr::DocumentExportKind::long_image;
    } else {
        // Names match exactly, so `PDF` or `long_image` ends here with the list of accepted names.
        return refusal(invalid_args(
            call, "kind",
            fmt::format("unknown variant `{}`, expected one of `pdf`, `images`, `longImage`",
                        *kind)));
    }
    // The outer result tells whether the argument could be read, the inner optional whether it was
    // sent at all.
    auto pages = arg_optional<std::vector<std::uint32_t>>(call, "pages");
    if (!pages) return refusal(pages.error());
    request.pages = std::move(*pages);
    auto options = lookup_optional(call, "options");
    if (!options) return refusal(options.error());
    // Options that were not sent leave `request.options` at its default.
    if (*options) request.options = pdf::deserialize_pdf_options(**options);
    auto exported =
        app.blocking()
            .submit([&] {
                return dr::document_export(review_app(app), call.window_label, *id, request);
            })
            .get();
    if (!exported) return std::unexpected(review_failure(exported.error()));
    return std::move(*exported);
}

}  // namespace commands
}  // namespace quillex::shell
