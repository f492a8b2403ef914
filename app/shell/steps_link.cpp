/*
 * Connects the step guides code to the running app in three places: the command table, the picture
 * scheme and the start-up sweep. All three find their files through step_guides_dir and have to
 * cope with its error. Requests that read or change stored guides get a StepCliContext built anew
 * for each call, while those that steer a capture go straight to app_step_capture. Pictures and
 * the sweep run on the app's blocking pool. The handlers hold the App by reference, so it has to
 * outlive the table and the scheme handler.
 */
#include "app/shell/steps_link.hpp"

#include "app/runtime/window_event_names.hpp"
#include "app/settings/settings_accessors.hpp"
#include "app/shell/share_page_link.hpp"
#include "app/shell/step_capture_link.hpp"
#include "app/steps/guide_requests.hpp"
#include "app/steps/guide_scheme.hpp"
#include "app/steps/guide_store.hpp"
#include "app/steps/steps_cli.hpp"

namespace quillex::shell {

namespace {

constexpr i18n::TextId still_capturing_text = 149;

using cli_ipc::CliError;
using cli_ipc::CliErrorCode;
using cli_ipc::CliOutcome;

// Gathers what the step commands need from the app, so that they need not know App themselves. It
// fails only when there is no data folder. The language is read at each call, so a changed setting
// counts from the next request on.
std::expected<steps::StepCliContext, CliError> step_context(App& app) {
    auto root = step_guides_dir(app);
    if (!root) return std::unexpected(CliError{root.error(), CliErrorCode::failure});
    steps::StepCliContext context;
    context.root = *root;
    // A function, not a value: whether a guide is being captured is asked at the moment the
    // command checks it, not when the context is built.
    context.capturing = [&app] { return capturing_step_guide(app); };
    context.still_capturing = app.native_text(still_capturing_text);
    context.default_lang = page_language(app_settings_snapshot(app.state()).language);
    context.exports = app_guide_exports(app);
    // Tells the guide window which guide changed. The result is dropped, so a failure to emit does
    // not turn the command into an error.
    context.changed = [&app](const std::string& id) {
        (void)app.emit_to(steps::guide_window_label, runtime::event::step_guide_changed,
                          json::to_value(steps::GuideChanged{id}));
    };
    return context;
}

// Wraps a command function that takes a typed request. The function pointer is copied into the
// handler, so nothing but the App has to stay alive for it.
template <class Request>
void set_step_handler(cli_server::CommandTable& table, App& app, cli_ipc::Command command,
                      CliOutcome (*run)(const steps::StepCliContext&, const Request&)) {
    table.set(command,
              [&app, run](const cli_ipc::CliRequest& request,
                          const cli_server::RequestContext&) -> CliOutcome {
                  const auto* r = request.as<Request>();
                  // Null when the request holds another type than the command expects; the caller
                  // then gets an error and run is not called.
                  if (r == nullptr)
                      return std::unexpected(CliError{"invalid request", CliErrorCode::failure});
                  auto context = step_context(app);
                  if (!context) return std::unexpected(context.error());
                  return run(*context, *r);
              });
}

}  // namespace

// Only builds the path and passes on the error of a missing data folder; it does not create the
// folder.
std::expected<std::filesystem::path, std::string> step_guides_dir(App& app) {
    auto data = app.data_folder();
    if (!data) return std::unexpected(data.error());
    return *data / "step-guides";
}

void register_step_requests(cli_server::CommandTable& table, App& app) {
    // Set directly rather than through set_step_handler, because listing takes no request of its
    // own to unpack.
    table.set(cli_ipc::Command::step_list,
              [&app](const cli_ipc::CliRequest&, const cli_server::RequestContext&) -> CliOutcome {
                  auto context = step_context(app);
                  if (!context) return std::unexpected(context.error());
                  return steps::cli_step_list(*context);
              });
    set_step_handler<cli_ipc::StepGet>(table, app, cli_ipc::Command::step_get, steps::cli_step_get);
    set_step_handler<cli_ipc::StepUpdate>(table, app, cli_ipc::Command::step_update,
                                          steps::cli_step_update);
    set_step_handler<cli_ipc::StepDelete>(table, app, cli_ipc::Command::step_delete,
                                          steps::cli_step_delete);
    set_step_handler<cli_ipc::StepExport>(table, app, cli_ipc::Command::step_export,
                                          steps::cli_step_export);
    // The words are string literals, so the pointer copied into each handler stays valid after the
    // loop and its temporary pairs are gone. These commands build no context, so no data folder is
    // asked for here.
    for (const auto& [command, word] : {std::pair{cli_ipc::Command::step_start, "start"},
                                        std::pair{cli_ipc::Command::step_status, "status"},
                                        std::pair{cli_ipc::Command::step_pause, "pause"},
                                        std::pair{cli_ipc::Command::step_resume, "resume"}})
        table.set(command,
                  [&app, word](const cli_ipc::CliRequest&,
                               const cli_server::RequestContext&) -> CliOutcome {
                      return steps::cli_step_action(app_step_capture(app), word, false);
                  });
    table.set(cli_ipc::Command::step_stop,
              [&app](const cli_ipc::CliRequest& request,
                     const cli_server::RequestContext&) -> CliOutcome {
                  const auto* stop = request.as<cli_ipc::StepStop>();
                  // A request without a StepStop still stops the capture; it just does not ask for
                  // the window to open.
                  return steps::cli_step_action(app_step_capture(app), "stop",
                                                stop != nullptr && stop->open_window);
              });
}

platform::SchemeHandler make_guide_scheme_handler(App& app) {
    return [&app](platform::SchemeRequest request, platform::SchemeResponder responder) {
        // Request and responder move into one shared object, so the task stays copyable even if
        // they are not, and both live until the answer is given on the pool thread.
        auto shared =
            std::make_shared<std::pair<platform::SchemeRequest, platform::SchemeResponder>>(
                std::move(request), std::move(responder));
        app.blocking().spawn([&app, shared] {
            shared->second.respond(guide_scheme_response(step_guides_dir(app), shared->first));
        });
    };
}

// Takes the root as an expected and needs no App, so it can be called directly with a folder of
// one's own.
platform::SchemeResponse guide_scheme_response(
    const std::expected<std::filesystem::path, std::string>& root,
    const platform::SchemeRequest& request) {
    // Without a root this default answer goes out as it is, still with the headers set below.
    steps::GuideSchemeAnswer answer;
    // The path as written: percent escapes are never undone here.
    if (root)
        answer = steps::guide_scheme_answer(*root, request.window_label, request.method,
                                            steps::scheme_raw_path(request.uri));
    platform::SchemeResponse response;
    response.status = answer.status;
    // Set whatever the status, so refusals carry the same limits as pictures. The content type is
    // given for 200 only.
    response.headers = {{"Cache-Control", "no-store"},
                        {"Access-Control-Allow-Origin", std::string(platform::kAppOrigin)}};
    if (answer.status == 200) response.content_type = "image/png";
    response.body = std::move(answer.body);
    return response;
}

void start_step_guides_sweep(App& app) {
    // Without a data folder there are no guides to sweep; the start-up says
    // so elsewhere, once.
    auto root = step_guides_dir(app);
    if (!root) return;
    // On the blocking pool, which the app drains at exit, rather than on a
    // thread of its own that could still hold the guide lock then.
    app.blocking().spawn([root = *root] { steps::step_guides_startup_sweep(root); });
}

}  // namespace quillex::shell
