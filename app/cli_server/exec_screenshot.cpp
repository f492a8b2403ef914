// The `screenshot` request: checks, the capture of its target and the
// output (the image output folder, the `screenshot` file in the request
// folder, the clipboard).
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>

#include "app/capture/capture_actions.hpp"
#include "app/capture/capture_geometry.hpp"
#include "app/capture/capture_save.hpp"
#include "app/capture/capture_source.hpp"
#include "app/capture/cursor_capture.hpp"
#include "app/capture/own_windows.hpp"
#include "app/capture/screen_grab.hpp"
#include "app/capture/window_list.hpp"
#include "app/cli_server/agent_image.hpp"
#include "app/cli_server/error_codes.hpp"
#include "app/cli_server/exec_requests.hpp"
#include "app/cli_server/exec_support.hpp"
#include "app/cli_server/request_folder.hpp"
#include "app/cli_server/stream_output.hpp"
#include "app/settings/quick_access_show.hpp"
#include "fmt/format.h"
#include "quillex/platform/files.hpp"
#include "quillex/platform/screen.hpp"
#include "shared/cli_ipc/frame.hpp"
#include "shared/file_names/output_file.hpp"
#include "shared/i18n/i18n.hpp"
#include "shared/image/capture_png.hpp"
#include "shared/image/rect.hpp"
#include "shared/ocr/ocr.hpp"
#include "shared/text/text.hpp"

namespace quillex::cli_server {

namespace {

namespace fs = std::filesystem;
using cli_ipc::ImageFormat;

CliError error(std::string message, CliErrorCode code = CliErrorCode::failure) {
    return {std::move(message), code};
}

const CliError expired{"The screenshot request expired.", CliErrorCode::app_unavailable};

bool folder_exists(const RequestContext& context) {
    return platform::is_directory_no_link(context.request_folder);
}

struct Capture {
    image::Image image;
    capture::DesktopLayout layout;
    // The part of the desktop's image that `image` holds, when only a part
    // was grabbed; nothing when it holds it all.
    std::optional<Rect> part;
    std::uint32_t desktop_width = 0;  // with a part: the whole image's size
    std::uint32_t desktop_height = 0;
    std::optional<Rect> crop;  // of the desktop's image
    bool restored = false;
    AgentSource source;  // what an agent is told was captured
    // What the library records: the captured window, else the focused one.
    std::optional<capture::SourceWindowName> shown;
    // Ties the capture to the recording that ran at the grab.
    capture::RecordingStill still;
    // The window's size before and after a recipe resized it.
    std::optional<std::pair<cli_ipc::PixelSize, cli_ipc::PixelSize>> resized;
};

// Long enough for a busy window manager, short enough for a caller waiting.
constexpr std::chrono::seconds kResizeTimeout{5};

cli_ipc::PixelSize pixel_size(const platform::WindowFrame& frame) {
    return {static_cast<std::uint32_t>(std::lround(frame.width)),
            static_cast<std::uint32_t>(std::lround(frame.height))};
}

json::Value size_json(const cli_ipc::PixelSize& size) {
    json::Object o;
    o.emplace("width", json::Value(size.width));
    o.emplace("height", json::Value(size.height));
    return json::Value(std::move(o));
}

void add_resize(json::Object& data, const Capture& capture) {
    if (!capture.resized) return;
    json::Object o;
    o.emplace("oldSize", size_json(capture.resized->first));
    o.emplace("newSize", size_json(capture.resized->second));
    data.emplace("windowResize", json::Value(std::move(o)));
}

// The whole desktop in one image: the union grab, gaps transparent (the
// caller's formats keep alpha), the pointer drawn when asked.
std::expected<Capture, CliError> grab_desktop(capture::CaptureGrab& screens, bool cursor) {
    platform::ScreenCapture& screen = screens.screen();
    auto desktop = capture::virtual_desktop_with_pixels(screen);
    if (!desktop) return std::unexpected(screen_error(std::move(desktop.error())));
    capture::DesktopGrabOptions options;
    options.gaps = capture::GapFill::transparent;
    options.pixels = std::move(desktop->pixels);
    if (cursor) {
        auto found = capture::capture_system_cursor(screen);
        if (!found) return std::unexpected(error(found.error()));
        options.pointer = std::move(*found);
    }
    const capture::GrabRect grab = [&screen](std::int32_t x, std::int32_t y, std::int32_t w,
                                             std::int32_t h) {
        return capture::gdi_capture_screen_rect(screen, x, y, w, h);
    };
    auto still = screens.recording_still();
    auto snapshot = capture::grab_desktop(desktop->bounds, grab, std::move(options));
    if (!snapshot) return std::unexpected(screen_error(snapshot.error()));
    Capture out{std::move(snapshot->image), std::move(snapshot->layout)};
    out.still = std::move(still);
    return out;
}

// A region or a monitor wholly inside one monitor and smaller than the
// desktop: only it is grabbed (one grab of its size, nothing of the rest
// copied or filled). Nothing when the request is not such a one, and the
// caller grabs the whole desktop, which also says what is wrong with it.
std::optional<Capture> grab_part(capture::CaptureGrab& screens, bool cursor,
                                 const cli_ipc::Screenshot& request) {
    const cli_ipc::ScreenshotOptions options =
        request.options.value_or(cli_ipc::ScreenshotOptions{});
    if (!options.monitor_id && !request.region) return std::nullopt;
    platform::ScreenCapture& screen = screens.screen();
    auto bounds = capture::virtual_desktop_bounds(screen);
    if (!bounds || bounds->coordinate_scale != 1.0) return std::nullopt;
    capture::DesktopLayout layout = capture::desktop_layout(*bounds);
    std::optional<Rect> wanted = request.region;
    if (options.monitor_id) {
        wanted.reset();
        for (const capture::LayoutMonitor& m : layout.monitors)
            if (m.id == *options.monitor_id) wanted = to_request_rect(m.image_rect);
    }
    if (!wanted || wanted->width == 0 || wanted->height == 0) return std::nullopt;
    const Rect r = *wanted;
    const auto inside = [&r](const capture::LayoutMonitor& m) {
        const Rect& in = m.image_rect;
        return r.x >= in.x && r.y >= in.y &&
               std::uint64_t{r.x} + r.width <= std::uint64_t{in.x} + in.width &&
               std::uint64_t{r.y} + r.height <= std::uint64_t{in.y} + in.height;
    };
    const bool smaller = r.width < bounds->width || r.height < bounds->height;
    if (!smaller || std::ranges::none_of(layout.monitors, inside)) return std::nullopt;
    std::optional<capture::SystemCursor> pointer;
    if (cursor) {
        auto found = capture::capture_system_cursor(screen);
        if (!found) return std::nullopt;
        pointer = std::move(*found);
    }
    const std::int64_t x = std::int64_t{bounds->origin_x} + r.x;
    const std::int64_t y = std::int64_t{bounds->origin_y} + r.y;
    auto still = screens.recording_still();
    auto pixels = capture::gdi_capture_screen_rect(
        screen, static_cast<std::int32_t>(x), static_cast<std::int32_t>(y),
        static_cast<std::int32_t>(r.width), static_cast<std::int32_t>(r.height));
    if (!pixels) return std::nullopt;
    if (pointer)
        capture::composite_cursor(*pointer, *pixels, static_cast<double>(x), static_cast<double>(y),
                                  bounds->coordinate_scale);
    Capture out{std::move(*pixels), std::move(layout)};
    out.part = r;
    out.desktop_width = bounds->width;
    out.desktop_height = bounds->height;
    out.still = std::move(still);
    return out;
}

// The crop within the pixels the capture holds.
std::optional<Rect> held_crop(const Capture& capture) {
    if (!capture.crop || !capture.part) return capture.crop;
    return Rect{capture.crop->x - capture.part->x, capture.crop->y - capture.part->y,
                capture.crop->width, capture.crop->height};
}

std::uint32_t desktop_width(const Capture& c) { return c.part ? c.desktop_width : c.image.width; }
std::uint32_t desktop_height(const Capture& c) {
    return c.part ? c.desktop_height : c.image.height;
}

const capture::WindowRecord* find_window(const std::vector<capture::WindowRecord>& list,
                                         std::uint32_t id) {
    for (const auto& w : list)
        if (w.id == id) return &w;
    return nullptr;
}

std::expected<Capture, CliError> capture_window(const cli_ipc::Screenshot& request,
                                                capture::CaptureHost& host, bool cursor) {
    const cli_ipc::ScreenshotOptions options =
        request.options.value_or(cli_ipc::ScreenshotOptions{});
    const std::optional<std::uint32_t> wanted = request.window->id;
    bool restored = false;
    if (wanted) {
        auto all = list_windows(host, false, true);
        if (!all) return std::unexpected(std::move(all.error()));
        const capture::WindowRecord* found = find_window(*all, *wanted);
        if (found != nullptr && found->minimized) {
            if (!options.restore)
                return std::unexpected(error(
                    fmt::format(
                        "Window {} is minimized. Pass --restore to restore it before capturing.",
                        *wanted),
                    CliErrorCode::invalid_arguments));
            auto back = capture::restore_target_window(
                host.window_system(), *wanted,
                [&host](std::chrono::milliseconds delay) { host.sleep(delay); });
            if (!back) return std::unexpected(error(back.error()));
            restored = *back;
        }
    }
    auto listed = list_windows(host, true, false);
    if (!listed) return std::unexpected(std::move(listed.error()));
    if (!wanted && listed->empty()) return std::unexpected(window_unavailable_message(wanted));
    // value_or would read front() of an empty list even when an id was given.
    const std::uint32_t id = wanted ? *wanted : listed->front().id;
    const capture::WindowRecord* window = find_window(*listed, id);
    const bool recipe_size = options.recipe && options.recipe->window_size;
    // A recipe names the window it was written for; a missing one is not a
    // wrong argument of the caller.
    if (window == nullptr && wanted && recipe_size)
        return std::unexpected(error("The selected window is no longer visible."));
    if (window == nullptr) return std::unexpected(window_unavailable_message(wanted));

    // The recipe's size is the size of the captured frame; a window that
    // already has it is left alone. It keeps the new size afterwards.
    std::optional<std::pair<cli_ipc::PixelSize, cli_ipc::PixelSize>> resized;
    if (recipe_size) {
        const cli_ipc::PixelSize size = *options.recipe->window_size;
        const long width = std::lround(window->width);
        const long height = std::lround(window->height);
        if (width != static_cast<long>(size.width) || height != static_cast<long>(size.height)) {
            auto done =
                host.window_system().resize_frame(id, size.width, size.height, kResizeTimeout);
            if (!done)
                return std::unexpected(error(
                    fmt::format("Could not resize window {} from {} × {} to {} × {} pixels: {}.",
                                id, width, height, size.width, size.height, done.error().text)));
            resized.emplace(pixel_size(done->before), pixel_size(done->after));
            listed = list_windows(host, true, false);
            if (!listed) return std::unexpected(std::move(listed.error()));
            window = find_window(*listed, id);
            if (window == nullptr) return std::unexpected(window_unavailable_message(wanted));
        }
    }

    auto capture = grab_desktop(host, cursor);
    if (!capture) return capture;
    capture->crop =
        window_pixel_bounds(window->x, window->y, window->width, window->height, capture->layout);
    if (!capture->crop) return std::unexpected(window_unavailable_message(wanted));
    capture->restored = restored;
    capture->resized = resized;
    capture->source = {AgentSource::Kind::window, 0, 0, 0, 0, window->id, window->title,
                       window->app_name};
    capture->shown = capture::source_window_name(window->app_name, window->title);
    return capture;
}

// Every capture is cut from the desktop, so our own windows are taken off
// the screen for it and shown again afterwards, with the focus they had;
// the main window goes only for window captures.
template <class Grab>
std::expected<Capture, CliError> without_own_windows(capture::CaptureSystem& system,
                                                     capture::OwnWindows which, Grab grab) {
    auto hidden = capture::hide_own_windows(system.host, system.own_windows, which);
    if (!hidden) return std::unexpected(error(hidden.error()));
    auto capture = grab();
    if (auto shown = capture::restore_own_windows(system.host, *hidden); !shown)
        return std::unexpected(error(shown.error()));
    return capture;
}

// `name_source`: the library keeps the source window, so the focused one
// is read for captures that are not of a window.
std::expected<Capture, CliError> capture_target(const cli_ipc::Screenshot& request,
                                                capture::CaptureSystem& system, bool name_source) {
    const cli_ipc::ScreenshotOptions options =
        request.options.value_or(cli_ipc::ScreenshotOptions{});
    const bool cursor = options.cursor.value_or(false);
    if (request.window)
        return without_own_windows(system, capture::OwnWindows::all,
                                   [&] { return capture_window(request, system.host, cursor); });
    // Read before our windows step aside, which can move the focus.
    std::optional<capture::SourceWindowName> shown;
    if (name_source) shown = capture::foreground_source_window(system.host.window_system());
    auto capture = without_own_windows(system, capture::OwnWindows::besides_main,
                                       [&]() -> std::expected<Capture, CliError> {
                                           if (auto part = grab_part(system.host, cursor, request))
                                               return std::move(*part);
                                           return grab_desktop(system.host, cursor);
                                       });
    if (!capture) return capture;
    capture->shown = std::move(shown);
    if (options.monitor_id) {
        for (const capture::LayoutMonitor& m : capture->layout.monitors)
            if (m.id == *options.monitor_id) {
                capture->crop = to_request_rect(m.image_rect);
                capture->source = {AgentSource::Kind::monitor, 0, 0, 0, 0, m.id, m.name, {}};
            }
        if (!capture->crop)
            return std::unexpected(
                error(fmt::format("Monitor {} is no longer available. Run 'quillex-cli monitors' "
                                  "for current IDs.",
                                  *options.monitor_id),
                      CliErrorCode::invalid_arguments));
    } else if (request.region) {
        capture->crop = *request.region;
        const Rect& r = *request.region;
        capture->source = {AgentSource::Kind::region, r.x, r.y, r.width, r.height, {}, {}, {}};
    }
    return capture;
}

struct Encoding {
    capture::OutputChoice choice;
    std::uint8_t quality = 90;
};

// The request's format, else JPEG when only a quality is given, else the
// format setting, read as every other save reads it.
Encoding choose_encoding(const cli_ipc::Screenshot& request, const settings::Settings& settings) {
    const auto quality = static_cast<std::uint8_t>(request.quality.value_or(settings.jpeg_quality));
    if (const auto format = cli_ipc::implied_format(request.format, request.quality.has_value()))
        return {capture::output_choice(image::image_format_name(*format)), quality};
    return {capture::output_choice(settings.format), quality};
}

std::expected<std::vector<std::uint8_t>, std::string> encode(const image::Image& image,
                                                             const Encoding& encoding) {
    // Scripts and agents wait on this answer: the fast PNG settings take a
    // fraction of the time for a slightly larger file. A grab is opaque but
    // for gaps between monitors: RGB then, a quarter fewer bytes to compress
    // and store.
    return capture::encode_capture(image, encoding.choice.format, encoding.quality,
                                   image::capture_png_options);
}

json::Value desktop_json(const Capture& capture) {
    json::Object o;
    o.emplace("width", json::Value(desktop_width(capture)));
    o.emplace("height", json::Value(desktop_height(capture)));
    o.emplace("originX", json::Value(capture.layout.origin_x));
    o.emplace("originY", json::Value(capture.layout.origin_y));
    json::Value scale;  // null when not finite
    if (std::isfinite(capture.layout.coordinate_scale))
        scale = json::Value(capture.layout.coordinate_scale);
    o.emplace("scale", std::move(scale));
    json::Array monitors;
    for (const capture::LayoutMonitor& m : capture.layout.monitors)
        monitors.push_back(rect_value(to_request_rect(m.image_rect)));
    o.emplace("monitors", json::Value(std::move(monitors)));
    return json::Value(std::move(o));
}

// The encoded image under the next free template name in the image output
// folder; nothing stays behind when it cannot be placed.
std::expected<fs::path, std::string> save_to_output_folder(
    const cli_ipc::Screenshot& request, capture::CaptureClock& clock,
    capture::CaptureFolders& folders, const settings::Settings& settings,
    std::span<const std::uint8_t> bytes, const Encoding& encoding, const image::Image& output) {
    const platform::LocalTime local = clock.clock().local_now();
    const file_names::FileNameRequest naming{settings.image_name_template,
                                             file_names::timestamp_file_stem(local, false),
                                             std::string(encoding.choice.extension),
                                             request.region ? "region" : "fullscreen",
                                             output.width,
                                             output.height};
    auto folder = folders.output_folder();
    if (!folder) return std::unexpected(folder.error());
    auto data = folders.data_folder();
    if (!data) return std::unexpected(data.error());
    return capture::write_capture_file(*data, *folder, bytes, local, naming, std::nullopt);
}

// A command-line capture is a background capture: "automatic" gives it a
// card as "always" does. The card stands by the captured area's monitor;
// a recipe's captures get no card and no sound.
std::optional<capture::QuickAccessRequest> quick_access_request(const cli_ipc::Screenshot& request,
                                                                const settings::Settings& settings,
                                                                const Capture& capture) {
    if (request.options && request.options->recipe) return std::nullopt;
    capture::QuickAccessRequest out;
    out.automatic = true;
    out.show = settings::quick_access_card_wanted(settings.quick_access_show, false);
    out.announced = std::make_shared<std::atomic<bool>>(false);
    const double scale = capture.layout.coordinate_scale;
    out.anchored = capture.crop && std::isfinite(scale) && scale > 0;
    if (out.anchored) {
        const Rect& r = *capture.crop;
        const auto [x, y] = capture::resolve_anchor_point(
            {r.x + r.width / 2.0, r.y + r.height / 2.0}, capture.layout.image_rects());
        out.anchor_x = x / scale + capture.layout.origin_x;
        out.anchor_y = y / scale + capture.layout.origin_y;
    }
    return out;
}

// `to_caller` gets the image when it goes to the caller's own output, which
// came with the request; it is written once the capture is done with.
CliOutcome write_cli_capture_output(const cli_ipc::Screenshot& request,
                                    const RequestContext& context, capture::CaptureSystem& system,
                                    const settings::Settings& settings, const Capture& capture,
                                    std::vector<std::uint8_t>& to_caller) {
    capture::CaptureHost& host = system.host;
    const std::optional<capture::QuickAccessRequest> feedback =
        quick_access_request(request, settings, capture);
    const Encoding encoding = choose_encoding(request, settings);
    // Only a crop needs pixels of its own; the whole grab is used as it is.
    std::optional<image::Image> cropped;
    const std::optional<Rect> crop = held_crop(capture);
    const bool whole = crop && crop->x == 0 && crop->y == 0 && crop->width == capture.image.width &&
                       crop->height == capture.image.height;
    if (crop && !whole) cropped = crop_image(capture.image, *crop);
    const image::Image& output = cropped ? *cropped : capture.image;
    // A copy alone is encoded for the card it is to show.
    const bool copy_card = request.clipboard && !request.save_default && feedback && feedback->show;
    std::vector<std::uint8_t> bytes;
    if (request.save_default || request.return_image || copy_card) {
        auto encoded = encode(output, encoding);
        if (!encoded) return std::unexpected(error(encoded.error()));
        bytes = std::move(*encoded);
    }
    std::optional<fs::path> saved;
    std::optional<std::string> history_warning;
    const capture::CaptureOrigin origin{capture.shown, {}, std::chrono::system_clock::now()};
    // The recording takes the capture as one still at the most; used once, it is cleared.
    capture::RecordingStill still = capture.still;
    if (request.save_default) {
        auto placed = save_to_output_folder(request, host, host, settings, bytes, encoding, output);
        if (!placed) return std::unexpected(error(placed.error()));
        saved = std::move(*placed);
        // A history failure never fails the capture: the file is there. Yet
        // a capture missing from the gallery after a restart must not come
        // as a surprise, so the answer and a notification say so.
        auto added = capture::record_history_entry_or_error(host, "save", saved->string(),
                                                            std::nullopt, &origin);
        if (added && still) std::exchange(still, {}).saved(*saved);
        if (!added) {
            history_warning = fmt::format("Could not update history: {}", added.error());
            if (system.show_notification) {
                if (auto shown = system.show_notification("Quillex", *history_warning); !shown)
                    host.diagnostic(
                        fmt::format("{}{}", settings::kHistoryLogPrefix, shown.error()));
            }
        }
        if (feedback)
            capture::present_saved_capture(
                host, *feedback, *saved, added ? std::optional<std::string>(*added) : std::nullopt);
    }
    if (request.return_image) {
        const bool streamed = request.options && request.options->stream_output;
        if (streamed && cli_ipc::is_stream_output(context.stream_output)) {
            // The card of a copy still wants the bytes.
            to_caller = copy_card ? bytes : std::move(bytes);
        } else {
            const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            if (auto written = write_new_request_file(context.request_folder, "screenshot", view);
                !written)
                return std::unexpected(error(written.error()));
        }
        if (still && !streamed) std::exchange(still, {}).pixels(output);
    }
    if (request.clipboard) {
        if (auto copied = host.clipboard_set_image(output); !copied) {
            // The saved file and its history entry stay; the message says where.
            if (saved)
                return std::unexpected(error(fmt::format("Saved {}. Clipboard write failed: {}",
                                                         saved->string(), copied.error())));
            return std::unexpected(error(copied.error()));
        }
        if (!saved) {
            // The pixels are copied only when a recording takes them as a still.
            capture::CopiedCapture copy;
            if (still) copy.picture = output;
            copy.still = std::move(still);
            copy.origin = origin;
            copy.feedback = feedback;
            if (copy_card) {
                copy.png = std::move(bytes);
                copy.extension = std::string(encoding.choice.extension);
            }
            capture::save_capture_with_timeline_still(host, std::move(copy));
        }
    }
    json::Object data;
    data.emplace("clipboard", json::Value(request.clipboard));
    data.emplace("desktop", desktop_json(capture));
    data.emplace("format",
                 json::Value(std::string(image::image_format_name(encoding.choice.format))));
    data.emplace("height", json::Value(output.height));
    data.emplace("path", saved ? json::Value(saved->string()) : json::Value(nullptr));
    if (history_warning)
        data.emplace("warnings", json::Value(json::Array{json::Value(*history_warning)}));
    data.emplace("width", json::Value(output.width));
    if (capture.restored) data.emplace("restored", json::Value(true));
    add_resize(data, capture);
    // The file is written: its buffer serves the next capture's bytes.
    platform::recycle_grab_buffer(std::move(bytes));
    CliOutcome outcome(std::in_place, std::move(data));
    return outcome;
}

// An agent's screenshot: the user is told, the text is read when asked,
// and the image is staged at the agent's size.
CliOutcome write_agent_capture_output(const cli_ipc::AgentImageOptions& agent,
                                      const RequestContext& context, capture::CaptureSystem& system,
                                      const settings::Settings& settings, const Capture& capture) {
    std::optional<image::Image> cropped;
    if (const std::optional<Rect> crop = held_crop(capture))
        cropped = crop_image(capture.image, *crop);
    const image::Image& output = cropped ? *cropped : capture.image;
    if (auto shown =
            system.show_notification(i18n::native_text(settings.language, 27),
                                     agent_notification_body(capture.source, settings.language));
        !shown)
        return std::unexpected(error(shown.error()));
    std::optional<std::string> text;
    if (agent.ocr) {
        auto lines = ocr::ocr_recognize(output);
        if (!lines) return std::unexpected(error(lines.error()));
        text = text::cut_at_character(ocr::ocr_result_to_text(*lines, settings.ocr_join_paragraphs),
                                      kAgentOcrLimit);
    }
    auto staged = stage_agent_handoff(context.request_folder, output, agent.max_edge);
    if (!staged) return std::unexpected(error(staged.error()));
    json::Object& data = staged->as_object();
    data.emplace("source", agent_source_value(capture.source));
    if (text) data.emplace("ocr", json::Value(std::move(*text)));
    if (capture.restored) data.emplace("restored", json::Value(true));
    return std::move(*staged);
}

// Releases the countdown slot on every way out.
struct SlotGuard {
    capture::CaptureHost& host;
    ~SlotGuard() { host.release_countdown_slot(); }
};

}  // namespace

CliOutcome run_screenshot(const cli_ipc::Screenshot& request, const RequestContext& context,
                          capture::CaptureSystem& system, CliSelection* selection) {
    capture::CaptureHost& host = system.host;
    const settings::Settings settings = host.settings();
    if (auto refused = check_screenshot_request(
            request,
            settings::agent_capture_allowed_check(settings.allow_agent_capture, settings.language)))
        return std::unexpected(*refused);
    const cli_ipc::ScreenshotOptions options =
        request.options.value_or(cli_ipc::ScreenshotOptions{});
    // Agent captures need the notification, the last region its store, a
    // drawn area the capture overlay's selection.
    if ((options.agent && !system.show_notification) || (options.select && selection == nullptr) ||
        (options.last_region && settings.remember_region && !system.wait_for_last_region))
        return cli_ipc::not_available();

    // The capture slot is held from the delay, or else from the capture on,
    // so a drawn area can be refused by its own rules first.
    std::optional<SlotGuard> slot;
    auto take_slot = [&](std::chrono::milliseconds delay) -> std::optional<CliError> {
        if (!host.begin_countdown(delay))
            return CliError{"A capture is already in progress.", CliErrorCode::failure};
        slot.emplace(host);
        return std::nullopt;
    };
    if (const std::uint32_t delay = options.delay_ms.value_or(0); delay > 0) {
        if (auto busy = take_slot(std::chrono::milliseconds(delay))) return std::unexpected(*busy);
        if (!folder_exists(context)) return std::unexpected(expired);
        // The badge shows for a delay of a second or more.
        // A caller that gives up mid-delay is answered at once, not after it.
        auto completed = host.run_countdown(std::chrono::milliseconds(delay),
                                            [&] { return folder_exists(context); });
        if (!completed) return std::unexpected(error(completed.error()));
        if (!folder_exists(context)) return std::unexpected(expired);
        if (!*completed)
            return std::unexpected(error("Screenshot cancelled.", CliErrorCode::cancelled));
    }
    if (!folder_exists(context)) return std::unexpected(expired);
    cli_ipc::Screenshot target = request;
    if (options.last_region) {
        // With the setting off nothing is remembered, so there is nothing to wait for.
        std::optional<capture::Rect> remembered;
        if (settings.remember_region) remembered = system.wait_for_last_region();
        if (!remembered)
            return std::unexpected(error(
                "No remembered region. Enable Remember region and select an area in Quillex."));
        target.region = Rect{remembered->x, remembered->y, remembered->width, remembered->height};
        if (!folder_exists(context)) return std::unexpected(expired);
    }
    if (options.select) {
        auto drawn = selection->run_cli_selection(context.request_folder, context.client_gone);
        if (!drawn) return std::unexpected(drawn.error());
        target.region = *drawn;
        // Let the overlay leave the screen before the grab.
        host.sleep(std::chrono::milliseconds(100));
        if (!folder_exists(context)) return std::unexpected(expired);
    }
    if (!slot)
        if (auto busy = take_slot(std::chrono::milliseconds(0))) return std::unexpected(*busy);
    // Checked only now: a selection opened during the delay must be caught.
    if (host.capture_selection_open())
        return std::unexpected(
            error("Finish the open capture selection before taking a CLI screenshot."));
    // The agent would be shown the session's outline and half-scrolled page.
    if (options.agent && system.scrolling_selection.active && system.scrolling_selection.active())
        return std::unexpected(
            error("Finish the scrolling capture before taking an agent screenshot."));

    auto capture = capture_target(
        target, system,
        !options.agent && (settings.remember_source_app || settings.index_capture_text));
    if (!capture) return std::unexpected(capture.error());
    // An agent's or a recipe's shot is no moment of the user's recording.
    if (options.agent || options.recipe) capture->still = {};
    if (capture->crop &&
        !image::fits_image(*capture->crop, desktop_width(*capture), desktop_height(*capture)))
        return std::unexpected(
            error(image::does_not_fit_message(desktop_width(*capture), desktop_height(*capture)),
                  CliErrorCode::invalid_arguments));
    std::vector<std::uint8_t> to_caller;
    CliOutcome outcome =
        options.agent
            ? write_agent_capture_output(*options.agent, context, system, settings, *capture)
            : write_cli_capture_output(target, context, system, settings, *capture, to_caller);
    // Everything made from the grab is written: its buffer serves the next one.
    platform::recycle_grab_buffer(std::move(capture->image.pixels));
    if (!outcome || to_caller.empty()) return outcome;
    // The capture is over: a slow reader of the caller's output must not
    // hold up the next one. A caller that gave up gets nothing written.
    slot.reset();
    const auto gone = [&] {
        return !folder_exists(context) || (context.client_gone && context.client_gone());
    };
    if (gone()) return std::unexpected(expired);
    auto written = write_stream_output(context.stream_output, to_caller, gone);
    if (!written) return std::unexpected(error(written.error()));
    if (*written == StreamWrite::use_file) {
        // Before the answer, so that the caller finds the file and copies it.
        const std::string_view view(reinterpret_cast<const char*>(to_caller.data()),
                                    to_caller.size());
        if (auto kept = write_new_request_file(context.request_folder, "screenshot", view); !kept)
            return std::unexpected(error(kept.error()));
    }
    platform::recycle_grab_buffer(std::move(to_caller));
    return outcome;
}

image::Image crop_image(const image::Image& image, const Rect& rect) {
    return image::crop(image, rect.x, rect.y, rect.width, rect.height);
}

}  // namespace quillex::cli_server
