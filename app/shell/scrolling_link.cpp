#include "app/shell/scrolling_link.hpp"

#include <cmath>
#include <map>
#include <mutex>

#include "app/capture/capture_session.hpp"
#include "app/capture/screen_grab.hpp"
#include "app/capture/window_list.hpp"
#include "app/document/document_manifest.hpp"
#include "app/document_review/review_sessions.hpp"
#include "app/scrolling/desktop_scroll_input.hpp"
#include "app/scrolling/document_spool_link.hpp"
#include "app/scrolling/scroll_tools.hpp"
#include "app/shell/app_services.hpp"
#include "app/shell/command_args.hpp"
#include "app/shell/dispatcher.hpp"
#include "app/shell/document_review_link.hpp"
#include "app/shell/editor_link.hpp"
#include "app/shell/notifications.hpp"
#include "app/shell/pins_link.hpp"
#include "app/shell/selection_geometry.hpp"
#include "app/shell/window_ops.hpp"
#include "quillex/platform/main_loop.hpp"
#include "quillex/platform/outline_window.hpp"
#include "quillex/platform/screen.hpp"
#include "quillex/platform/windows.hpp"
#include "shared/json/record.hpp"

namespace quillex::shell {

namespace scrolling = quillex::scrolling;
using namespace std::chrono_literals;

namespace {

constexpr std::string_view kNotAWindow = "The calling web view is not the web view of a window.";

}  // namespace

// The scrolling capture's state for one app: its sessions, the outline of
// each session's capture area and the services its sessions work through.
struct ScrollingLink {
    scrolling::SessionState sessions;
    // The outlines by control window label; touched on the main thread only.
    std::map<std::string, std::uint64_t> outlines;
    scrolling::DesktopScrollInput input{platform::system_windows()};
    scrolling::ScrollingServices services;
    // The outlines join the capture system's grab hiders with the first one.
    std::once_flag outlines_hider;
};

namespace {

constexpr std::uint32_t kOutlineColour = 0x4BC476;

// On the main thread: the session's outline goes, if it is still there.
void drop_outline(ScrollingLink& link, const std::string& label) {
    if (auto it = link.outlines.find(label); it != link.outlines.end()) {
        platform::destroy_outline_window(it->second);
        link.outlines.erase(it);
    }
}

// Every grab of another capture takes the session outlines off the screen
// (unmapped when this returns) and puts them back afterwards.
std::expected<capture::ShowAgain, std::string> hide_outlines_for_grab(ScrollingLink& link) {
    auto hidden = platform::call_on_main(
        [&link] {
            std::vector<std::uint64_t> handles;
            for (const auto& [label, handle] : link.outlines)
                if (auto was = platform::hide_outline_for_grab(handle); was && *was)
                    handles.push_back(handle);
            return handles;
        },
        2s);
    if (!hidden) return std::unexpected(hidden.error().message);
    return capture::ShowAgain([handles = std::move(*hidden)] {
        platform::post_to_main([handles] {
            for (std::uint64_t handle : handles) (void)platform::show_outline_window(handle);
        });
    });
}

std::int32_t capture_origin(double v) { return scrolling::truncate_saturated(v); }

// The displays with their work areas and scales as the window system gives
// them; without the web views, the screen's list (whole displays, scale 1).
std::expected<std::vector<MonitorGeometry>, int> scrolling_monitors(App& app) {
    const auto rect = [](const platform::ScreenRect& r) {
        return FRect{double(r.x), double(r.y), double(r.width), double(r.height)};
    };
    std::vector<MonitorGeometry> geometry;
    if (platform::WebHost* web = app.web()) {
        if (auto listed = web->monitors(); listed && !listed->empty()) {
            for (const platform::MonitorInfo& m : *listed)
                geometry.push_back(
                    {rect(m.bounds), rect(m.work_area), m.scale_factor > 0 ? m.scale_factor : 1.0});
            return geometry;
        }
    }
    auto monitors = platform::system_screen().monitors();
    if (!monitors) return std::unexpected(20);
    for (const auto& m : *monitors) {
        FRect bounds{double(m.x), double(m.y), double(m.width), double(m.height)};
        geometry.push_back({bounds, bounds, 1.0});
    }
    return geometry;
}

}  // namespace

std::expected<scrolling::ControlPlace, int> scrolling_control_place(
    const scrolling::ScrollTarget& target, std::span<const MonitorGeometry> monitors) {
    auto fit = fit_scrolling_selection({target.x, target.y, target.width, target.height}, monitors);
    if (!fit) return std::unexpected(fit.error() == FitFailure::selection ? 24 : 25);
    scrolling::ControlPlace place;
    place.area = {fit->selection.x,      fit->selection.y, fit->selection.width,
                  fit->selection.height, fit->pixel_width, fit->pixel_height};
    place.x = fit->controls.x;
    place.y = fit->controls.y;
    place.width = fit->controls.width;
    place.height = fit->controls.height;
    return place;
}

namespace {

void connect_services(App& app, ScrollingLink& link) {
    scrolling::ScrollingServices& s = link.services;
    s.sessions = &link.sessions;
    s.native_text = [&app](int id) { return app.native_text(i18n::TextId(id)); };
    s.place =
        [&app](
            const scrolling::ScrollTarget& target) -> std::expected<scrolling::ControlPlace, int> {
        auto monitors = scrolling_monitors(app);
        if (!monitors) return std::unexpected(monitors.error());
        return scrolling_control_place(target, *monitors);
    };
    s.open_windows = [&app, &link](
                         const std::string& label, const std::string& url,
                         const scrolling::ControlPlace& place) -> std::expected<void, std::string> {
        auto made = platform::call_on_main(
            [&]() -> std::expected<void, std::string> {
                platform::WebHost* web = app.web();
                if (web == nullptr) return std::unexpected(std::string("no windows"));
                platform::WindowOptions o;
                o.label = label;
                o.url = url;
                o.title = app.native_text(4);
                // The full or the compact panel, as the placement chose.
                o.inner_size = platform::ScreenSize{std::uint32_t(std::lround(place.width)),
                                                    std::uint32_t(std::lround(place.height))};
                o.position = platform::ScreenPoint{std::int32_t(std::lround(place.x)),
                                                   std::int32_t(std::lround(place.y))};
                // Shown after its outline, above it, as neither takes the focus.
                o.visible = false;
                o.focused = false;
                o.decorations = false;
                o.resizable = false;
                o.always_on_top = true;
                o.skip_taskbar = true;
                auto created = web->create_window(o);
                if (!created) return std::unexpected(created.error().message);
                const auto& a = place.area;
                auto outline = platform::create_outline_window(
                    {capture_origin(a.x), capture_origin(a.y), a.pixel_width, a.pixel_height},
                    kOutlineColour);
                if (!outline) {
                    (void)web->close(label);
                    return std::unexpected(outline.error().message);
                }
                link.outlines[label] = *outline;
                if (auto shown = web->show(label); !shown) {
                    drop_outline(link, label);
                    (void)web->close(label);
                    return std::unexpected(shown.error().message);
                }
                // Other captures leave both out; the session's own grabs
                // of the area never see them, as they lie outside it.
                auto& own = app_capture_system(app).own_windows;
                own.add(label);
                std::call_once(link.outlines_hider, [&own, &link] {
                    own.add_hider([&link] { return hide_outlines_for_grab(link); });
                });
                return {};
            },
            5s);
        if (!made) return std::unexpected(made.error().message);
        return *made;
    };
    s.close_windows = [&app, &link](const std::string& label) {
        (void)platform::call_on_main(
            [&] {
                auto& own = app_capture_system(app).own_windows;
                own.remove(label);
                drop_outline(link, label);
                if (platform::WebHost* web = app.web(); web && web->has_window(label))
                    (void)web->close(label);
            },
            5s);
    };
    s.destroy_outline = [&link](const std::string& label) {
        (void)platform::call_on_main([&] { drop_outline(link, label); }, 5s);
    };
    s.spawn = [&app](std::function<void()> work) { app.blocking().spawn(std::move(work)); };
    s.auto_scroll_limits = [&app] {
        auto limits =
            app.state().settings.read([](const settings::Settings& v) { return v.auto_scroll; });
        return std::pair{limits.max_seconds, limits.max_height};
    };
    s.emit_all = [&app](std::string_view event, const json::Value& payload) {
        (void)app.emit(event, payload);
    };
    s.show_main_window = [&app] { (void)show_main_window(app); };
    // A refusal and a failure alike leave the session blocked on the
    // editor, where the next stop tries again.
    s.open_image_editor = [&app](const image::Image& picture) {
        auto opened = open_capture_in_editor(app, picture);
        return opened && *opened;
    };
    s.documents = [&app]() -> std::expected<std::filesystem::path, std::string> {
        auto data = app.data_folder();
        if (!data) return std::unexpected(data.error());
        auto folder = document::documents_dir(*data);
        if (!folder) return std::unexpected(folder.error().message);
        return *folder;
    };
    s.open_review =
        [&app](const std::string& id,
               const std::optional<std::string>& title) -> std::expected<void, std::string> {
        auto opened = document_review::review_open_spooled(review_app(app), id, title, {});
        if (!opened) return std::unexpected(opened.error().message);
        return {};
    };
    s.pdf_options = [&app] {
        return app.state().settings.read(
            [](const settings::Settings& v) { return v.document.pdf; });
    };
    s.page_watch_limit = [&app] {
        return app.state().settings.read(
            [](const settings::Settings& v) { return v.page_watch.max_pages; });
    };
    s.ports.create_spool = scrolling::document_spool_factory(s.documents);
    // Only the pins go: the session's own outlines lie outside the area and
    // stay on screen while it runs.
    s.ports.prepare_pins = [&app]() -> std::expected<std::shared_ptr<void>, std::string> {
        auto guard = app_pins(app).begin_capture();
        if (!guard) return std::unexpected(guard.error());
        return std::shared_ptr<void>(std::make_shared<pins::CaptureGuard>(std::move(*guard)));
    };
    s.ports.grab = [](std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
        return capture::gdi_capture_screen_rect(x, y, w, h);
    };
    s.ports.create_driver = [&link](scrolling::ScreenPoint point, double height) {
        return scrolling::create_scroll_driver(link.input, scrolling::desktop_accessibility(),
                                               point, height);
    };
    s.ports.notify = [&app](int id) { notify_desktop(app, i18n::TextId(id)); };
    s.check_window = [&link](std::uint32_t window, scrolling::ScreenPoint centre) {
        return scrolling::check_target_window(link.input, window, centre);
    };
    s.desktop_image = []() -> std::expected<scrolling::DesktopImage, std::string> {
        auto bounds = capture::virtual_desktop_bounds();
        if (!bounds) return std::unexpected(bounds.error());
        return scrolling::DesktopImage{bounds->origin_x, bounds->origin_y, bounds->width,
                                       bounds->height, bounds->coordinate_scale};
    };
    s.windows = []() -> std::expected<std::vector<scrolling::WindowRecordLite>, std::string> {
        auto list = capture::list_capturable_windows(true, false);
        if (!list) return std::unexpected(list.error());
        std::vector<scrolling::WindowRecordLite> out;
        for (const auto& w : *list) {
            out.push_back(
                {w.id, w.title, w.app_name, w.x, w.y, w.width, w.height, w.minimized, false});
        }
        return out;
    };
    s.describe_window = [](std::uint32_t id) -> std::optional<scrolling::WindowRecordLite> {
        auto& windows = platform::system_windows();
        auto found = windows.describe(id);
        if (!found || !found->has_value()) return std::nullopt;
        const auto& w = **found;
        if (w.role && *w.role != platform::WindowRole::normal) return std::nullopt;
        scrolling::WindowRecordLite r;
        r.id = w.id;
        r.minimized = w.minimized;
        r.own = w.pid != 0 && w.pid == windows.own_process_id();
        return r;
    };
}

ScrollingLink& scrolling_link(App& app) {
    return app.services().scrolling.get([&app] {
        auto link = std::make_shared<ScrollingLink>();
        connect_services(app, *link);
        return link;
    });
}

scrolling::ScrollingServices& services_for(App& app) { return scrolling_link(app).services; }

}  // namespace

Reply<scrolling::ScrollProgress> cmd_scrolling_capture_progress(App& app, const Call& call,
                                                                const ScrollingProgressArgs& args) {
    if (call.window_label.empty()) return refusal(std::string(kNotAWindow));
    auto session = scrolling_link(app).sessions.for_window(call.window_label);
    if (!session) return refusal(app.native_text(20));
    return scrolling::scrolling_progress(*session, args.after);
}

Reply<bool> cmd_scrolling_capture_action(App& app, const Call& call,
                                         const ScrollingActionArgs& args) {
    if (call.window_label.empty()) return refusal(std::string(kNotAWindow));
    auto session = scrolling_link(app).sessions.for_window(call.window_label);
    if (!session) return refusal(app.native_text(20));
    return scrolling::scrolling_session_request(*session, args.action);
}

void cancel_scrolling_capture_for_window(App& app, std::string_view label) {
    if (auto session = scrolling_link(app).sessions.for_window(label))
        (void)scrolling::scrolling_session_request(*session, scrolling::ScrollAction::cancel);
}

std::expected<void, std::string> start_document_scrolling(App& app, scrolling::ScrollTarget target,
                                                          bool page_watch) {
    scrolling::ScrollingServices& s = services_for(app);
    if (page_watch) return scrolling::start_page_watch_capture(s, std::move(target));
    return scrolling::start_scrolling_capture(s, std::move(target));
}

scrolling::TargetCheck check_document_target(App& app, std::uint32_t window, std::int32_t x,
                                             std::int32_t y) {
    return scrolling::check_target_window(scrolling_link(app).input, window, {x, y});
}

void register_scrolling_requests(cli_server::CommandTable& table, App& app) {
    using cli_ipc::Command;
    using cli_server::RequestContext;
    auto* s = &services_for(app);
    // A selection made in the capture overlay for a scrolling capture starts
    // one of that area, scrolled by hand.
    auto to_target = [](const capture::DesktopArea& a) {
        scrolling::ScrollTarget target;
        target.x = a.x;
        target.y = a.y;
        target.width = a.width;
        target.height = a.height;
        return target;
    };
    app_capture_system(app).scrolling_selection = {
        [s, to_target](const capture::DesktopArea& area) -> std::optional<std::string> {
            if (s->sessions->active()) return s->native_text(20);
            auto place = s->place(to_target(area));
            if (!place) return s->native_text(place.error());
            return std::nullopt;
        },
        [s, to_target](const capture::DesktopArea& area, bool show_main_after,
                       const scrolling::ScrollHandOver& hand_over) {
            scrolling::ScrollTarget target = to_target(area);
            target.show_main_after = show_main_after;
            return scrolling::start_scrolling_capture(*s, std::move(target), hand_over);
        },
        [s] { return s->sessions->active(); }};
    table.set(Command::scroll_start, [s](const cli_ipc::CliRequest& r, const RequestContext&) {
        return scrolling::scroll_start_tool(*s, std::get<cli_ipc::ScrollStart>(r.payload));
    });
    table.set(Command::scroll_status, [s](const cli_ipc::CliRequest&, const RequestContext&) {
        return scrolling::scroll_status_tool(*s);
    });
    table.set(Command::scroll_auto, [s](const cli_ipc::CliRequest&, const RequestContext&) {
        return scrolling::scrolling_action_tool(*s, scrolling::ScrollAction::automatic);
    });
    table.set(Command::scroll_cancel, [s](const cli_ipc::CliRequest&, const RequestContext&) {
        return scrolling::scrolling_action_tool(*s, scrolling::ScrollAction::cancel);
    });
    table.set(Command::scroll_stop,
              [s](const cli_ipc::CliRequest& r, const RequestContext& context) {
                  return scrolling::scroll_stop_tool(*s, std::get<cli_ipc::ScrollStop>(r.payload),
                                                     context.request_folder);
              });
}

}  // namespace quillex::shell
