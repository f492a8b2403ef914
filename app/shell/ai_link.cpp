/*
 * Connects the app's window commands and its command-line requests to the AI features: asking a
 * provider about an image, storing keys, describing the MCP setup, and keeping an inbox of
 * annotated captures for agents. A capture enters through cmd_send_to_agent, which works out where
 * the picture came from and stores it on a blocking worker; the command-line handlers later list,
 * export or clear it. Window commands and command-line handlers share the same helpers and differ
 * mainly in how errors are wrapped, refusal for the first and failure for the second. Clearing,
 * listing and exporting take agent_inbox_lock, and agent_inbox_prune_pending is the flag that
 * tells the background thread whether a tick has work to do.
 */
#include "app/shell/ai_link.hpp"

#include <pthread.h>

#include <algorithm>
#include <thread>

#include "app/ai/agent_export.hpp"
#include "app/ai/agent_inbox.hpp"
#include "app/ai/ai_cli.hpp"
#include "app/capture/capture_session.hpp"
#include "app/cli_server/executor.hpp"
#include "app/cli_server/request_folder.hpp"
#include "app/shell/app.hpp"
#include "app/shell/app_services.hpp"
#include "app/shell/command_args.hpp"
#include "app/shell/dispatcher.hpp"
#include "quillex/platform/clock.hpp"
#include "quillex/platform/diagnostics.hpp"
#include "quillex/platform/process.hpp"
#include "shared/image/rect.hpp"
#include "shared/text/text.hpp"

namespace quillex::shell {
namespace {

namespace fs = std::filesystem;

// Every error raised in this file's command-line handlers goes out with the same general code, so
// a caller can tell them apart only by the message.
cli_ipc::CliOutcome failure(std::string message) {
    return std::unexpected(cli_ipc::CliError{std::move(message), cli_ipc::CliErrorCode::failure});
}

// A parse failure would come back as JSON null rather than as an error, so pass only text produced
// by a JSON writer in this program.
json::Value parse_own(const std::string& text) {
    // Our own writers' text always parses.
    return json::parse(text).value_or(json::Value());
}

// Wall-clock time, because it is compared with or written beside inbox data that outlives the
// process. The prune thread paces itself with the steady clock instead, so changing the system
// time does not shift its ticks.
std::int64_t now_micros() {
    return ai::unix_micros(
        std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()));
}

// Both the executable path and the data folder must resolve; the first that fails ends the call
// with its own message. The capture permission is read from a fresh settings snapshot, so the
// result reflects the setting at the time of the call.
std::expected<ai::McpSetupInfo, std::string> mcp_info(App& app) {
    auto executable = platform::current_executable();
    if (!executable) return std::unexpected(executable.error().text());
    const bool allow = app_settings_snapshot(app.state()).allow_agent_capture;
    auto data = app.data_folder();
    if (!data) return std::unexpected(data.error());
    return ai::build_mcp_setup_info(*executable, allow, ai::agent_inbox_dir(*data), now_micros());
}

// The lock is held through the whole clear, so a list or an export's read cannot see a
// half-emptied inbox. The prune flag is handed over by reference, which lets the clear update what
// the background thread checks on its next tick.
std::expected<std::uint64_t, std::string> clear_inbox(App& app) {
    std::lock_guard guard(ai::agent_inbox_lock());
    auto data = app.data_folder();
    if (!data) return std::unexpected(data.error());
    return ai::clear_agent_inbox(ai::agent_inbox_dir(*data), *app.agent_inbox_prune_pending);
}

// The capture overlay's hand-off: the source and time of its session.
std::expected<std::pair<ai::CaptureSource, std::optional<ai::UtcTime>>, std::string> overlay_source(
    App& app, const ai::HandoffMeta& meta) {
    // The session is shared state, so the lock stays held to the end of the function. The returned
    // source and time are copies, and remain valid if the session is replaced afterwards.
    capture::CaptureSystem& system = app_capture_system(app);
    std::lock_guard guard(system.state.session_mutex);
    const auto& session = system.state.session;
    // The id check ties the hand-off to the session still on screen: if a capture with id A was
    // annotated but the session now has id B, the request is refused instead of being labelled
    // with B's source. A hand-off without an id is refused too.
    if (!session || !session->image || session->image->width == 0 || !meta.capture_id ||
        *meta.capture_id != session->id)
        return std::unexpected(std::string("The capture is no longer available."));
    // The crop is in image pixels and must lie within the captured image before it is used to
    // choose a source.
    const std::uint32_t w = session->image->width, h = session->image->height;
    const ai::PixelRect& c = meta.crop;
    if (!image::fits_image(c, w, h)) return std::unexpected(image::does_not_fit_message(w, h));
    // Any kind other than "window" becomes a monitor. A window's app name is left empty here;
    // cmd_send_to_agent passes the source through fill_window_names before storing it.
    const auto as_source = [](const capture::CaptureSource& s) -> ai::CaptureSource {
        if (s.kind == "window") return ai::WindowSource{s.id, s.name, ""};
        return ai::MonitorSource{s.id, s.name};
    };
    // A grab of one screen is its own source; a desktop grab names the
    // window or monitor the crop shows.
    std::optional<ai::CaptureSource> own;
    std::vector<ai::SourceCandidate> candidates;
    // An empty monitor list marks a grab of a single source. If that source is unknown, the crop
    // itself is reported as a region and no capture time is given.
    if (session->monitors.empty()) {
        if (!session->source)
            return std::make_pair(ai::CaptureSource(ai::RegionSource{c}), std::nullopt);
        own = as_source(*session->source);
    } else {
        // In this loop w is a window and hides the image width of the same name above.
        for (const capture::WindowSource& w : session->window_sources)
            candidates.push_back({w.area, ai::WindowSource{w.id, w.title, w.app_name}});
        for (const auto& [area, monitor] : session->monitor_sources)
            candidates.push_back({area, as_source(monitor)});
    }
    return std::make_pair(ai::handoff_source_for_crop(own, candidates, c),
                          std::optional<ai::UtcTime>(session->captured_at));
}

// The annotation requests: list under the lock, read the chosen item, then
// export it once the lock is released.
cli_ipc::CliOutcome export_inbox_item(App& app, const cli_server::RequestContext& context,
                                      const std::optional<std::string>& id,
                                      std::optional<std::int64_t> max_edge) {
    // With no id the first listed item is taken; with an id, the item whose folder name equals it.
    // A null result is a success meaning "nothing found", while errors are kept for a folder,
    // list, read or export that failed.
    auto data = app.data_folder();
    if (!data) return failure(data.error());
    ai::InboxFiles files;
    {
        // Listing and reading share one lock so the chosen item cannot be cleared between the two.
        // The contents are then held in files, so the export below no longer depends on the item
        // still being on disk.
        std::lock_guard guard(ai::agent_inbox_lock());
        auto items = ai::list_agent_inbox(ai::agent_inbox_dir(*data), now_micros());
        if (!items) return failure(items.error());
        auto chosen = items->begin();
        // The id is only compared with names already listed and never joined into a path, so an id
        // such as "../other" simply matches nothing.
        if (id)
            chosen = std::find_if(items->begin(), items->end(),
                                  [&](const fs::path& p) { return p.filename() == *id; });
        // Also covers an empty inbox, where begin and end are equal, so chosen is never
        // dereferenced without an item behind it.
        if (chosen == items->end()) return json::Value();
        auto read = ai::read_agent_inbox_files(*chosen, context.owner);
        if (!read) return failure(read.error());
        files = std::move(*read);
    }
    auto exported = ai::export_agent_inbox_item(files, context.request_folder, max_edge);
    if (!exported) return failure(exported.error());
    return std::move(*exported);
}

}  // namespace

// The returned lookup is the thread's lifeline: the service slot holds the shared pointer and the
// thread only a weak one, so releasing the slot is what ends the thread. It is detached, so
// nothing waits for it at shutdown.
void start_agent_inbox_prune_task(App& app) {
    app.services().agent_inbox_prune.get([&app] {
        // The thread holds its own copy of the folder lookup, never the app,
        // and stops at the first tick after the app that started it is gone.
        auto lookup = std::make_shared<DataFolderLookup>(app.data_folder_lookup());
        try {
            std::thread([owner = std::weak_ptr<DataFolderLookup>(lookup),
                         pending = app.agent_inbox_prune_pending] {
                // Linux allows at most 15 characters in a thread name; a longer one would be
                // rejected and the name left unchanged.
                pthread_setname_np(pthread_self(), "agent-inbox");
                auto next = std::chrono::steady_clock::now();
                for (;;) {
                    // Ticks missed while busy are skipped, not made up.
                    next += std::chrono::seconds(60);
                    // For example, if the tick at 60 s is busy until 190 s, next goes to 120, then
                    // 180, then 240, and the thread sleeps until 240 s, still on the original
                    // one-minute grid.
                    const auto now = std::chrono::steady_clock::now();
                    while (next < now) next += std::chrono::seconds(60);
                    std::this_thread::sleep_until(next);
                    // Locked anew on each pass and dropped at its end, so the thread does not keep
                    // the lookup alive while it sleeps.
                    const std::shared_ptr<DataFolderLookup> data_folder = owner.lock();
                    if (!data_folder) return;
                    // With nothing pending, the tick ends before the data folder is even looked
                    // up.
                    if (!pending->load()) continue;
                    auto data = (*data_folder)();
                    auto pruned =
                        data ? ai::prune_agent_inbox_once(ai::agent_inbox_dir(*data), now_micros(),
                                                          *pending)
                             : std::expected<void, std::string>(std::unexpected(data.error()));
                    // A failed prune is only logged; the loop carries on and tries again at a
                    // later tick if the flag is still set.
                    if (!pruned) platform::diagnostic("Quillex agent inbox: ", pruned.error());
                }
            }).detach();
        } catch (const std::system_error&) {
            platform::diagnostic("Quillex agent inbox: ", "the prune task could not start");
        }
        return lookup;
    });
}

// The host's settings callback refers to the app, so a host must not outlive it. The HTTP clients
// are shared instead: the exchange callback owns a reference of its own.
ai::AiAskHost app_ai_host(App& app) {
    std::shared_ptr<ai::AiClients> clients = app.services().ai_clients.shared();
    ai::AiAskHost host;
    // Settings are read when the callback runs, not when the host is built, so a change made in
    // between is picked up.
    host.settings = [&app] {
        const settings::Settings s = app_settings_snapshot(app.state());
        return ai::AiSettings{s.ai_provider, s.ai_model, s.ai_default_prompt, s.ai_quillex_endpoint,
                              s.ai_custom_endpoint};
    };
    host.keys = ai::system_key_store();
    host.in_progress = app.ai_in_progress;
    host.exchange = [clients = std::move(clients)](ai::Provider provider, const std::string& url,
                                                   const std::string& body,
                                                   const std::optional<std::string>& key) {
        return ai::ai_exchange(*clients, provider, url, body, key);
    };
    return host;
}

namespace commands {

Reply<ai::AiAskReply> cmd_ai_ask_image(App& app, const Call&, const AiAskImageArgs& args) {
    auto reply = ai::ai_ask_image_run(app_ai_host(app), args.request.data_url, args.request.prompt,
                                      args.request.provider, args.request.model, false);
    if (!reply) return refusal(reply.error());
    return std::move(*reply);
}

Reply<ai::KeyReport> cmd_ai_key_status(App&, const Call&) {
    return ai::key_report(ai::ai_key_presence(ai::system_key_store()));
}

Reply<Unit> cmd_ai_set_key(App&, const Call&, const AiSetKeyArgs& args) {
    auto stored = ai::store_ai_key(ai::system_key_store(), args.provider, args.key);
    if (!stored) return refusal(stored.error());
    return Unit{};
}

Reply<ai::McpSetupInfo> cmd_mcp_setup_info(App& app, const Call&) {
    auto info = mcp_info(app);
    if (!info) return refusal(info.error());
    return std::move(*info);
}

Reply<std::uint64_t> cmd_mcp_clear_inbox(App& app, const Call&) {
    auto cleared = clear_inbox(app);
    if (!cleared) return refusal(cleared.error());
    return *cleared;
}

// The body is parsed before the window is checked. From the capture overlay, the source and time
// come from the live session; from the image editor, the source stays a plain image with no
// capture time.
Reply<Unit> cmd_send_to_agent(App& app, const Call& call) {
    auto handoff = call.arguments ? ai::read_legacy_handoff(*call.arguments)
                                  : ai::read_handoff_body(call.body);
    if (!handoff) return refusal(handoff.error());
    ai::CaptureSource source = ai::ImageSource{};
    std::optional<ai::UtcTime> captured_at;
    if (call.window_label == "capture") {
        auto from_session = overlay_source(app, handoff->meta);
        if (!from_session) return refusal(from_session.error());
        source = std::move(from_session->first);
        captured_at = from_session->second;
    } else if (call.window_label != "image-editor") {
        return refusal("Open the image editor to send an annotation.");
    }
    auto data = app.data_folder();
    if (!data) return refusal(data.error());
    // The lambda borrows locals by reference, which holds only because get() waits for it to
    // finish before this function returns. Dropping the wait would leave the worker with dangling
    // references.
    auto stored = app.blocking()
                      .submit([&] {
                          // Must come before the store, which takes the source by move.
                          ai::fill_window_names(source, platform::system_windows());
                          return ai::store_agent_handoff(
                              ai::agent_inbox_dir(*data), *handoff, captured_at, std::move(source),
                              std::chrono::time_point_cast<std::chrono::nanoseconds>(
                                  std::chrono::system_clock::now()),
                              platform::system_random(), *app.agent_inbox_prune_pending);
                      })
                      .get();
    if (!stored) return refusal(stored.error());
    return Unit{};
}

}  // namespace commands

// Goes through text because the setup info has a writer but no direct conversion here. Unlike
// parse_own, a parse failure is reported to the caller.
std::expected<json::Value, std::string> mcp_setup_value(App& app) {
    auto info = mcp_info(app);
    if (!info) return std::unexpected(info.error());
    json::Writer w;
    ai::write_mcp_setup_info(w, *info);
    auto value = json::parse(w.take());
    if (!value) return std::unexpected(value.error().to_string());
    return std::move(*value);
}

void register_ai_requests(cli_server::CommandTable& table, App& app) {
    // The handlers keep this raw pointer, so the app must outlive the table they are registered
    // in.
    App* a = &app;
    table.set(
        cli_ipc::Command::ai_status,
        [a](const cli_ipc::CliRequest&, const cli_server::RequestContext&) -> cli_ipc::CliOutcome {
            const settings::Settings s = app_settings_snapshot(a->state());
            const auto presence = ai::ai_key_presence(ai::system_key_store());
            // Fetched before any JSON is written, so an error drops the whole status and no
            // partial object is sent.
            auto info = mcp_info(*a);
            if (!info) return failure(info.error());
            json::Writer w;
            w.begin_object()
                .field("provider", s.ai_provider)
                .field("model", s.ai_model)
                .field("quillexEndpoint", s.ai_quillex_endpoint)
                .field("customEndpoint", s.ai_custom_endpoint)
                .field("defaultPrompt", s.ai_default_prompt)
                .key("keys");
            ai::write_key_presence(w, presence);
            w.key("mcp");
            ai::write_mcp_setup_info(w, *info);
            w.end_object();
            return parse_own(w.take());
        });
    table.set(cli_ipc::Command::ai_ask,
              [a](const cli_ipc::CliRequest& r,
                  const cli_server::RequestContext& context) -> cli_ipc::CliOutcome {
                  // The result of as is dereferenced unchecked, here and in the handlers below, so
                  // each handler must be registered under the command whose request type it reads.
                  const auto& request = *r.as<cli_ipc::AiAsk>();
                  // The image is passed as a callback, leaving it to cli_ai_ask when to read the
                  // file. The read is bounded by kMaxAiImageFileBytes and given the request's
                  // owner.
                  auto reply = ai::cli_ai_ask(app_ai_host(*a), request.prompt, request.provider,
                                              request.model, request.mime, [&] {
                                                  return cli_server::read_cli_data_file(
                                                      context.request_folder / "ai-image",
                                                      ai::kMaxAiImageFileBytes, context.owner);
                                              });
                  if (!reply) return failure(reply.error());
                  return parse_own(ai::ai_ask_reply_json(*reply));
              });
    table.set(
        cli_ipc::Command::ai_set_key,
        [](const cli_ipc::CliRequest& r, const cli_server::RequestContext&) -> cli_ipc::CliOutcome {
            const auto& request = *r.as<cli_ipc::AiSetKey>();
            // Tells the caller whether the request carried a usable key: a missing key or one of
            // only spaces gives false. The store still gets the value as sent, with a missing key
            // passed as an empty string, and the key itself is not echoed back.
            const bool configured = request.key && !quillex::text::is_blank(*request.key);
            auto stored = ai::store_ai_key(ai::system_key_store(), request.provider,
                                           request.key.value_or(""));
            if (!stored) return failure(stored.error());
            json::Object out;
            out.emplace("provider", request.provider);
            out.emplace("configured", configured);
            return json::Value(std::move(out));
        });
    table.set(
        cli_ipc::Command::ai_inbox_clear,
        [a](const cli_ipc::CliRequest&, const cli_server::RequestContext&) -> cli_ipc::CliOutcome {
            auto cleared = clear_inbox(*a);
            if (!cleared) return failure(cleared.error());
            json::Object out;
            out.emplace("cleared", *cleared);
            return json::Value(std::move(out));
        });
    // Passing no id selects the first listed item, so this command is right only while
    // list_agent_inbox puts the newest first.
    table.set(cli_ipc::Command::get_latest_annotation,
              [a](const cli_ipc::CliRequest& r, const cli_server::RequestContext& context) {
                  return export_inbox_item(*a, context, std::nullopt,
                                           r.as<cli_ipc::GetLatestAnnotation>()->max_edge);
              });
    table.set(cli_ipc::Command::get_annotation,
              [a](const cli_ipc::CliRequest& r, const cli_server::RequestContext& context) {
                  const auto& request = *r.as<cli_ipc::GetAnnotation>();
                  return export_inbox_item(*a, context, request.id, request.max_edge);
              });
    table.set(cli_ipc::Command::list_annotations,
              [a](const cli_ipc::CliRequest&,
                  const cli_server::RequestContext& context) -> cli_ipc::CliOutcome {
                  // Held until the summaries are read, since they are loaded from the listed paths
                  // and a clear in between would remove them.
                  std::lock_guard guard(ai::agent_inbox_lock());
                  auto data = a->data_folder();
                  if (!data) return failure(data.error());
                  auto items = ai::list_agent_inbox(ai::agent_inbox_dir(*data), now_micros());
                  if (!items) return failure(items.error());
                  auto summaries = ai::read_agent_inbox_summaries(*items, context.owner);
                  if (!summaries) return failure(summaries.error());
                  return parse_own(ai::summaries_json(*summaries));
              });
}

}  // namespace quillex::shell
