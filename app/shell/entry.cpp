#include "app/shell/entry.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "app/capture/capture_start.hpp"
#include "app/config/assets.hpp"
#include "app/config/config.hpp"
#include "app/shell/app.hpp"
#include "app/shell/clipboard_services.hpp"
#include "app/shell/dispatcher.hpp"
#include "app/shell/document_chooser_link.hpp"
#include "app/shell/document_review_link.hpp"
#include "app/shell/editor_link.hpp"
#include "app/shell/media_scheme.hpp"
#include "app/shell/recording_link.hpp"
#include "app/shell/startup.hpp"
#include "app/shell/steps_link.hpp"
#include "app/shell/tray_menu_integration.hpp"
#include "app/shell/window_events.hpp"
#include "app/shell/window_ops.hpp"
#include "quillex/platform/clipboard.hpp"
#include "quillex/platform/credential_store.hpp"
#include "quillex/platform/desktop_settings.hpp"
#include "quillex/platform/diagnostics.hpp"
#include "quillex/platform/environment.hpp"
#include "quillex/platform/main_loop.hpp"
#include "quillex/platform/process.hpp"
#include "quillex/platform/single_instance.hpp"
#include "quillex/platform/system.hpp"
#include "quillex/platform/webview.hpp"
#include "shared/json/json.hpp"

namespace quillex::shell {
namespace {

constexpr std::string_view kRuntimeFailed = "Quillex desktop runtime failed: ";

// The fixed application context: the configuration record. The embedded
// front end it names is served by config::make_app_pages_handler().
struct AppContext {
    const config::ApplicationConfig* config = nullptr;
};

// WebKit serves its inspector on a port when WEBKIT_INSPECTOR_SERVER or
// WEBKIT_INSPECTOR_HTTP_SERVER is set: every page of the app is listed there
// without any login, and any local process could call the app's commands
// through it. Only development builds (built without NDEBUG) keep that door;
// a release build clears both before WebKit or a helper process reads them.
void close_web_inspector_outside_development() {
#ifdef NDEBUG
    ::unsetenv("WEBKIT_INSPECTOR_SERVER");
    ::unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
#endif
}

AppContext* create_app_context() { return new AppContext{&config::application_config()}; }

// The pages follow the same language list as the native texts: LANGUAGE,
// then LC_ALL, LC_MESSAGES and LANG, in the web's spelling ("de-AT").
std::vector<std::string> web_languages() {
    std::vector<std::string> tags =
        i18n::preferred_languages_from_environment(platform::process_environment());
    for (std::string& tag : tags) std::replace(tag.begin(), tag.end(), '_', '-');
    return tags;
}

// The context is large in a full build; it is made on a thread with a
// deep stack and joined at once.
AppContext* create_context_on_deep_stack() {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 8u << 20);
    struct Slot {
        AppContext* context = nullptr;
    } slot;
    pthread_t thread;
    const int created = pthread_create(
        &thread, &attributes,
        [](void* p) -> void* {
            static_cast<Slot*>(p)->context = create_app_context();
            return nullptr;
        },
        &slot);
    pthread_attr_destroy(&attributes);
    if (created != 0) {
        platform::diagnostic(
            "", fmt::format("unable to create thread with 8MiB stack: {}", std::strerror(created)));
        std::abort();
    }
    pthread_join(thread, nullptr);
    if (slot.context == nullptr) {
        platform::diagnostic("", "the generated context failed during creation");
        std::exit(101);
    }
    return slot.context;
}

// Every call passes the window access check first: the app's own commands
// only from the app's own pages, shell commands only where a grant covers
// the calling window. The shell answers the app-information commands itself.
platform::BridgeHandler checked_bridge_handler(App& app) {
    return [&app, dispatch = make_bridge_handler(app)](platform::BridgeCall call,
                                                       platform::CallResponder responder) {
        const config::CommandCaller caller{call.command, call.window_label, call.origin, false};
        if (auto allowed = config::check_command_access(caller); !allowed) {
            responder.reject(allowed.error());
            return;
        }
        if (call.command == config::kStartDraggingCommand) {
            // The calling window follows the pointer while the button is down.
            auto started = platform::call_on_main(
                [&] { return start_window_drag(app, call.window_label, nullptr, nullptr); },
                std::chrono::seconds(10));
            if (!started)
                responder.reject(started.error().message);
            else if (!*started)
                responder.reject(started->error());
            else
                responder.resolve_json("null");
            return;
        }
        if (std::string_view info = config::app_information(call.command); !info.empty()) {
            responder.resolve_json(json::quote(info));
            return;
        }
        dispatch(std::move(call), std::move(responder));
    };
}

platform::WindowOptions main_window_options(const config::WindowDefinition& definition) {
    platform::WindowOptions window;
    window.label = std::string(definition.label);
    window.url = std::string(definition.page);
    window.title = std::string(definition.title);
    window.visible = definition.visible_when_created;
    window.inner_size = platform::ScreenSize{definition.width, definition.height};
    window.min_inner_size = platform::ScreenSize{definition.min_width, definition.min_height};
    window.resizable = definition.resizable;
    window.decorations = definition.decorations;
    window.focused = definition.focus;
    window.transparent = definition.transparent;
    window.always_on_top = definition.always_on_top;
    window.skip_taskbar = definition.skip_taskbar;
    // The window exists from the start, hidden; its page (and the web
    // process behind it) waits until the window is first shown, so a start
    // in the background is ready sooner and holds less memory.
    window.load_when_shown = !definition.visible_when_created;
    return window;
}

// A scheme whose server is a subsystem this build lacks.
platform::SchemeHandler unavailable_scheme() {
    return [](platform::SchemeRequest, platform::SchemeResponder responder) {
        responder.respond({501, "text/plain", {}, std::string(kNotAvailable)});
    };
}

// SIGTERM, SIGINT and SIGHUP end the event loop like quitting does, so the
// shutdown runs and the instance socket is removed.
int g_signal_pipe[2] = {-1, -1};

void on_stop_signal(int) {
    const char byte = 1;
    (void)!::write(g_signal_pipe[1], &byte, 1);
}

void install_stop_signals() {
    if (::pipe2(g_signal_pipe, O_CLOEXEC) != 0) return;
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
    std::thread([] {
        (void)platform::set_current_thread_name("quillex-signals");
        char byte = 0;
        while (::read(g_signal_pipe[0], &byte, 1) < 0 && errno == EINTR) {
        }
        platform::quit_main_loop(0);
    }).detach();
}

std::vector<std::string> argument_list(int argc, char** argv) {
    std::vector<std::string> list;
    list.reserve(static_cast<std::size_t>(argc));
    for (int i = 0; i < argc; ++i) list.emplace_back(argv[i]);
    return list;
}

}  // namespace

void end_desktop_app(App& app, std::unique_ptr<platform::InstanceListener> instance) {
    // A request still waiting on the credential store ends now, not at its deadline.
    platform::credential_store_set_closed(true);
    app.shutdown();
    app.end_text_recognition();
    release_shared_clipboard();
    // Only now may a later start take the app's place.
    instance.reset();
    app.set_web(nullptr);
    // Tasks still running may wait for the ended main loop; they end with the process.
    app.abandon_pools();
}

std::filesystem::path instance_socket_path() {
    auto environment = platform::process_environment();
    if (auto runtime = environment("XDG_RUNTIME_DIR");
        runtime && !runtime->empty() && runtime->front() == '/')
        return std::filesystem::path(*runtime) / "quillex-instance.sock";
    return std::filesystem::path(fmt::format("/tmp/quillex-{}", ::getuid())) /
           "quillex-instance.sock";
}

int run_desktop_app(int argc, char** argv) {
    // The render worker mode becomes the worker program beside the app (same
    // process, same pipes), so the app itself starts without Poppler.
    if (argc > 1 && std::strcmp(argv[1], "--pdf-render-worker") == 0) {
        const std::string args[] = {"--pdf-render-worker"};
        platform::diagnostic(
            "Quillex PDF render worker: ",
            fmt::format("cannot start: {}",
                        platform::exec_sibling("quillex-pdf-render-worker", args)));
        return 1;
    }
    std::vector<std::string> arguments = argument_list(argc, argv);
    // Environment changes come before any other thread runs.
    close_web_inspector_outside_development();
    platform::prefer_plain_rendering_without_gpu();
    install_stop_signals();
    platform::install_child_reaper();
    platform::return_large_blocks_to_system();

    // Subsystems fill in linux_desktop->actions() as they join the build;
    // until then each entry point answers "not available in this build".
    auto desktop = make_linux_desktop_integration();
    LinuxDesktopIntegration* linux_desktop = desktop.get();
    linux_desktop->actions().start_capture = [](App& app,
                                                const CaptureRequest& request) -> ActionOutcome {
        if (request.action == "captureDocument")
            return capture_document_action(app, request.foreground);
        auto started =
            capture::start_capture_action(app_capture_system(app), request.action, request.shift);
        if (!started) return std::unexpected(std::move(started.error().message));
        return {};
    };
    auto* app = new App(AppEnvironment::for_process(), arguments, std::move(desktop));
    linux_desktop->attach(*app);

    std::error_code cwd_error;
    const std::string working_directory = std::filesystem::current_path(cwd_error).string();
    // The data folder is the instance as well: an app started where the
    // socket folder differs still finds the one already using the folder.
    auto data_folder = app->data_folder();
    auto claimed = platform::claim_single_instance({
        instance_socket_path(),
        {arguments, working_directory},
        [app](platform::ForwardedStart start) {
            handle_second_instance(*app, start.arguments, start.working_directory);
        },
        data_folder ? *data_folder : std::filesystem::path(),
    });
    if (!claimed) {
        if (claimed.error().code == ETIMEDOUT) {
            // An instance runs but took nothing: this start did not happen,
            // and whoever started it must not read success.
            platform::diagnostic("Quillex single instance: ", claimed.error().message);
            return 1;
        }
        platform::diagnostic(kRuntimeFailed, claimed.error().text());
        return 1;
    }
    if (std::holds_alternative<platform::Forwarded>(*claimed)) return 0;
    auto listener = std::move(std::get<std::unique_ptr<platform::InstanceListener>>(*claimed));

    const std::unique_ptr<AppContext> context(create_context_on_deep_stack());

    if (auto ready = platform::init_gui(); !ready) {
        platform::diagnostic(kRuntimeFailed, ready.error().message);
        return 1;
    }
    platform::WebHostOptions options;
    options.app_pages = config::make_app_pages_handler();
    // The pages keep their own state (the recording choice, the editor's
    // preferences and dock) in local storage, which must outlast the run.
    if (data_folder) options.website_data_folder = *data_folder / "webview";
    options.preferred_languages = web_languages();
    // Tests on machines without a camera open the bubble on WebKit's mock one.
    if (const char* mock = std::getenv("QUILLEX_TEST_MOCK_CAMERAS");
        mock && std::string_view(mock) == "1")
        options.mock_cameras = true;
    options.bridge = checked_bridge_handler(*app);
    options.window_events = [app](platform::WindowEvent& event) {
        handle_window_event(*app, event);
    };
    auto web = platform::WebHost::create(std::move(options));
    if (!web) {
        platform::diagnostic(kRuntimeFailed, web.error().message);
        return 1;
    }
    for (const char* scheme : {"quillex-media", "quillex-editor", "quillex-guide", "quillex-doc"}) {
        platform::SchemeHandler handler = unavailable_scheme();
        if (std::string_view(scheme) == "quillex-media")
            handler = make_media_scheme_handler(*app);
        else if (std::string_view(scheme) == image_editor::kEditorScheme)
            handler = editor_scheme_handler(*app);
        else if (std::string_view(scheme) == "quillex-guide")
            handler = make_guide_scheme_handler(*app);
        else if (std::string_view(scheme) == "quillex-doc")
            handler = make_document_scheme_handler(*app);
        if (auto registered = (*web)->register_scheme(scheme, std::move(handler)); !registered) {
            platform::diagnostic(kRuntimeFailed, registered.error().message);
            return 1;
        }
    }
    app->set_web(std::move(*web));

    if (auto created = app->web()->create_window(main_window_options(context->config->main_window));
        !created) {
        platform::diagnostic(kRuntimeFailed, created.error().message);
        return 1;
    }

    if (auto setup = app_setup(*app); !setup) {
        platform::diagnostic("Failed to setup app: ", setup.error());
        return 1;
    }

    const int status = platform::run_main_loop();
    // The app itself is never destroyed: what it holds ends with the process.
    end_desktop_app(*app, std::move(listener));
    return status;
}

}  // namespace quillex::shell
