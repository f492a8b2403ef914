/*
 * Opens a window over one monitor for drawing a recording area and hands the result to the command
 * that waits for it. cmd_open_recording_region puts a promise into the app's one RegionPicker,
 * creates the window and blocks on the future. The page fetches the preview and passes its area to
 * cmd_finish_recording_region, which merely stores it and closes the window. The answer is sent by
 * region_picker_destroyed, so a finished selection and a window closed by other means take the
 * same path. The reply must be stored before the window exists, and the area before it closes.
 */
#include "app/shell/region_picker_link.hpp"

#include <future>
#include <memory>
#include <mutex>
#include <optional>

#include "app/capture/capture_geometry.hpp"
#include "app/capture/desktop_snapshot.hpp"
#include "app/countdown/countdown.hpp"
#include "app/runtime/bounded_wait.hpp"
#include "app/shell/app_services.hpp"
#include "app/shell/command_args.hpp"
#include "app/shell/countdown_link.hpp"
#include "app/shell/dispatcher.hpp"
#include "app/shell/recording_link.hpp"
#include "app/shell/window_ops.hpp"
#include "quillex/platform/screen.hpp"
#include "shared/i18n/i18n.hpp"
#include "shared/image/base64.hpp"
#include "shared/image/image.hpp"
#include "shared/image/rect.hpp"
#include "shared/json/record.hpp"

namespace quillex::shell {
namespace {

using capture::Region;

constexpr i18n::TextId kPickerOpen = 255;
constexpr i18n::TextId kFinishSelectionFirst = 231;
constexpr i18n::TextId kNoMonitorFound = 213;
constexpr i18n::TextId kInvalidWindow = 256;
constexpr std::string_view kChannelClosed = "channel closed";

}  // namespace

// The picker's hand-over. The two slots are separate locks, never nested;
// the reply sits behind a lock of its own so a second destroyed event
// cannot answer twice.
struct RegionPicker {
    std::mutex picked_mutex;
    std::optional<Region> picked;
    std::mutex preview_mutex;
    std::optional<std::string> preview;
    std::mutex reply_mutex;
    std::unique_ptr<std::promise<std::optional<Region>>> reply;

    void set_preview(std::optional<std::string> text) {
        std::lock_guard lock(preview_mutex);
        preview = std::move(text);
    }
    void set_picked(std::optional<Region> region) {
        std::lock_guard lock(picked_mutex);
        picked = region;
    }
    std::optional<Region> take_picked() {
        std::lock_guard lock(picked_mutex);
        // Taking the area also empties the slot, so one selection cannot be answered twice.
        return std::exchange(picked, std::nullopt);
    }
};

namespace {

RegionPicker& picker(App& app) { return app.services().region_picker.get(); }

std::string ui_language(App& app) {
    return app.state().settings.read([](const settings::Settings& s) { return s.language; });
}

// A recording that runs or an operation that owns the recording refuses
// the picker; a lock held longer than a moment skips the check.
std::optional<std::string> recording_refusal(App& app) {
    recording::RecordingState& state = app_recorder(app).state();
    auto held = runtime::try_lock_briefly(state.mutex());
    if (!held.owns_lock()) return std::nullopt;
    // The lock already held is moved into adopt instead of being taken again.
    auto fields = state.adopt(std::move(held));
    if (!fields) return std::nullopt;
    if ((*fields)->recording || (*fields)->transition || (*fields)->busy)
        return std::string(i18n::native_text(ui_language(app), 122));
    return std::nullopt;
}

// The monitor as it is before the picker covers it. Where no compositor
// runs, the picker's window cannot be see-through, and the page shows this
// picture behind the area instead. None when the grab fails.
std::optional<std::string> monitor_preview(std::uint32_t monitor_id) {
    auto snapshot = capture::capture_desktop_snapshot(false);
    if (!snapshot) return std::nullopt;
    const image::Image& image = snapshot->image;
    for (const capture::LayoutMonitor& m : snapshot->layout.monitors) {
        const capture::Rect& r = m.image_rect;
        if (m.id != monitor_id || !image::fits_image(r, image.width, image.height)) continue;
        // The view starts at the monitor's first pixel and keeps the stride of the whole picture,
        // at 4 bytes a pixel. The last row counts only its own width. For a 1920x1080 monitor at x
        // 1920 in a 3840-wide picture with stride 15360, start is 7680 and length 1079 * 15360 +
        // 7680 = 16581120, which ends exactly at the picture's 16588800 bytes; 1080 full strides
        // would run 7680 past it.
        const std::size_t start = r.y * image.stride + std::size_t{r.x} * 4;
        const std::size_t length = (r.height - 1) * image.stride + std::size_t{r.width} * 4;
        const image::ImageView view{std::span(image.pixels).subspan(start, length), r.width,
                                    r.height, image.stride};
        auto jpeg = image::encode_jpeg(view, {.quality = 80});
        if (!jpeg) return std::nullopt;
        return "data:image/jpeg;base64," + image::base64_encode(*jpeg);
    }
    return std::nullopt;
}

platform::WindowOptions picker_window_options(std::string_view language) {
    platform::WindowOptions o;
    o.label = std::string(kRegionPickerLabel);
    o.url = std::string(kRegionPickerPage);
    o.title = std::string(i18n::native_text(language, 19));
    o.resizable = false;
    // Created hidden; place_picker_window shows it once it has its final rectangle.
    o.visible = false;
    o.decorations = false;
    o.transparent = true;
    o.always_on_top = true;
    o.skip_taskbar = true;
    return o;
}

// Covers the monitor's rectangle with the window's page area, then shows
// and focuses it.
std::expected<void, std::string> place_picker_window(App& app, const platform::Monitor& m) {
    if (auto off = disable_window_transitions(app, kRegionPickerLabel); !off) return off;
    // Not checked for null here: open_picker_window has already refused if there is no web host.
    platform::WebHost* web = app.web();
    if (auto moved = web->set_position(kRegionPickerLabel, {m.x, m.y}); !moved)
        return std::unexpected(moved.error().message);
    if (auto placed = place_window_rect(app, kRegionPickerLabel, m.x, m.y, m.width, m.height);
        !placed)
        return placed;
    if (auto shown = web->show(kRegionPickerLabel); !shown)
        return std::unexpected(shown.error().message);
    if (auto focused = web->focus(kRegionPickerLabel); !focused)
        return std::unexpected(focused.error().message);
    return {};
}

// The window part of an opening; on success the reply belongs to the
// window's destroyed event.
std::expected<void, std::string> open_picker_window(
    App& app, RegionPicker& p, std::uint32_t monitor_id,
    std::unique_ptr<std::promise<std::optional<Region>>> reply) {
    platform::WebHost* web = app.web();
    if (web == nullptr) return std::unexpected(std::string(kNotAvailable));
    // Must come before the slots are touched: storing a second reply would destroy the first
    // caller's promise while it waits.
    if (web->has_window(kRegionPickerLabel))
        return std::unexpected(i18n::interface_text(kPickerOpen));
    auto monitors = platform::system_screen().monitors();
    if (!monitors) return std::unexpected(monitors.error().text);
    const platform::Monitor* monitor = nullptr;
    for (const platform::Monitor& m : *monitors)
        if (m.id == monitor_id) monitor = &m;
    if (monitor == nullptr) return std::unexpected(i18n::interface_text(kNoMonitorFound));
    // Clears what an earlier opening may have left. The picture is then taken before the window is
    // created, so the picker is not in it.
    p.set_preview(std::nullopt);
    p.set_picked(std::nullopt);
    p.set_preview(monitor_preview(monitor_id));
    {
        // Stored before the window is created, so that a destroyed event finds a reply however
        // soon it comes.
        std::lock_guard lock(p.reply_mutex);
        p.reply = std::move(reply);
    }
    if (auto made = web->create_window(picker_window_options(ui_language(app))); !made) {
        // Without a window there will be no destroyed event, so the preview and the reply are
        // dropped here.
        p.set_preview(std::nullopt);
        std::lock_guard lock(p.reply_mutex);
        p.reply.reset();
        return std::unexpected(made.error().message);
    }
    if (auto placed = place_picker_window(app, *monitor); !placed) {
        // The destroyed event drops the reply, which ends the caller's wait.
        (void)web->close(kRegionPickerLabel);
        return placed;
    }
    return {};
}

}  // namespace

std::optional<std::string> screenshot_selection_refusal(App& app) {
    // Covers an open selection and a running countdown, but not a screenshot still being prepared;
    // cmd_open_recording_region tests start_in_progress for that itself.
    if (!app.state().capture_open.load() && !app_countdowns(app).is_running()) return std::nullopt;
    return i18n::interface_text(kFinishSelectionFirst);
}

Reply<std::optional<capture::Region>> cmd_open_recording_region(
    App& app, const Call&, const OpenRecordingRegionArgs& args) {
    if (auto refused = recording_refusal(app)) return refusal(std::move(*refused));
    RegionPicker& p = picker(app);
    std::future<std::optional<Region>> answer;
    {
        // The screenshot flow's own lock: a screenshot cannot start between
        // the check and the picker's window, nor the picker open over a
        // screenshot whose selection is still being prepared.
        capture::CaptureState& flow = app_capture_system(app).state;
        std::lock_guard opening(flow.start_lock);
        if (flow.start_in_progress.load())
            return refusal(i18n::interface_text(kFinishSelectionFirst));
        if (auto busy = screenshot_selection_refusal(app)) return refusal(std::move(*busy));
        auto reply = std::make_unique<std::promise<std::optional<Region>>>();
        // The future has to be fetched before the promise is moved away.
        answer = reply->get_future();
        if (auto opened = open_picker_window(app, p, args.monitor_id, std::move(reply)); !opened)
            return refusal(std::move(opened.error()));
    }
    std::optional<Region> region;
    try {
        // Waits outside the block above, so start_lock is not held while the user draws. A promise
        // destroyed unanswered throws future_error, which becomes a refusal.
        region = answer.get();
    } catch (const std::future_error&) {
        return refusal(std::string(kChannelClosed));
    }
    // Gives the focus back to the main window, but only if it is already visible and no screenshot
    // selection or countdown has the screen.
    if (!screenshot_selection_refusal(app))
        if (platform::WebHost* web = app.web(); web != nullptr) {
            auto visible = web->is_visible("main");
            if (visible && *visible) focus_window(app, "main");
        }
    // Ending without an area is a successful answer of none, not a refusal.
    if (!region) return std::nullopt;
    return *region;
}

Reply<Unit> cmd_finish_recording_region(App& app, const Call& call,
                                        const FinishRecordingRegionArgs& args) {
    // Checked before anything is stored, so a call from another window leaves the picker open and
    // its slot untouched.
    if (call.window_label != kRegionPickerLabel)
        return refusal(i18n::interface_text(kInvalidWindow));
    RegionPicker& p = picker(app);
    // Stored before the close, because the destroyed event takes the area from this slot; the
    // other order could answer none.
    p.set_picked(args.region);
    platform::WebHost* web = app.web();
    if (web == nullptr) {
        p.set_picked(std::nullopt);
        return refusal(std::string(kNotAvailable));
    }
    if (auto closed = web->close(kRegionPickerLabel); !closed) {
        // The window may still be open, and ending it later by other means must not answer with
        // this area.
        p.set_picked(std::nullopt);
        return refusal(closed.error().message);
    }
    return Unit{};
}

Reply<std::optional<std::string>> cmd_recording_region_preview(App& app, const Call& call) {
    if (call.window_label != kRegionPickerLabel)
        return refusal(i18n::interface_text(kInvalidWindow));
    RegionPicker& p = picker(app);
    // Held until the text has been copied into the reply, so a destroyed event cannot clear it
    // halfway.
    std::lock_guard lock(p.preview_mutex);
    if (!p.preview) return std::nullopt;
    return p.preview;
}

void region_picker_destroyed(App& app) {
    RegionPicker& p = picker(app);
    p.set_preview(std::nullopt);
    const std::optional<Region> region = p.take_picked();
    std::lock_guard lock(p.reply_mutex);
    // An empty slot means the caller was already answered or no reply was stored. Resetting the
    // promise under the same lock keeps this true, since a second set_value on it would throw.
    if (!p.reply) return;
    p.reply->set_value(region);
    p.reply.reset();
}

}  // namespace quillex::shell
