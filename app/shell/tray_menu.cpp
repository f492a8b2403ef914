/*
 * Builds the tray menu from a snapshot of the app's state and turns the id of a chosen entry back
 * into an action. TrayMenu::create, refresh and rebuild all take the same path:
 * read_tray_menu_state collects the state, tray_menu_items lays out the entries, and the platform
 * tray receives them. Choices come back through handle_event, which looks the id up in the capture
 * and delay tables before trying the single commands. Two process-wide atomics, the recording flag
 * and the pointer to the live tray, let any thread report a recording while the tooltip changes on
 * the main loop.
 */
#include "app/shell/tray_menu.hpp"

#include <fmt/format.h>

#include <array>
#include <atomic>

#include "app/config/assets.hpp"
#include "app/countdown/countdown.hpp"
#include "app/runtime/window_event_names.hpp"
#include "app/shell/editor_link.hpp"
#include "app/shell/global_shortcuts.hpp"
#include "app/shell/shell_commands.hpp"
#include "app/shell/window_ops.hpp"
#include "app/steps/guide_requests.hpp"
#include "quillex/platform/diagnostics.hpp"
#include "quillex/platform/files.hpp"
#include "quillex/platform/main_loop.hpp"
#include "shared/i18n/i18n.hpp"

namespace quillex::shell {
namespace {

constexpr i18n::TextId kCaptureFailedText = 20;
constexpr i18n::TextId kTooltipText = 18;
constexpr i18n::TextId kRecordingTooltipText = 90;

// One tray per process: whether it shows a recording.
std::atomic<bool> g_tray_recording{false};
// The tray menu of the app that runs, for work posted to the main loop: a
// task can outlive the app that posted it (tests end apps one after
// another), so it finds the tray here rather than keeping a reference.
std::atomic<TrayMenu*> g_live_tray{nullptr};

// One row serves both directions: tray_menu_items makes a child entry from it, and handle_event
// finds the seconds by the id. The seconds are cast straight to countdown::CaptureDelay, so a new
// row needs a value that type knows.
struct DelayEntry {
    std::string_view id;
    std::uint8_t seconds;
};
constexpr std::array<DelayEntry, 4> kDelays = {{
    {"capture-delay-off", 0},
    {"capture-delay-three", 3},
    {"capture-delay-five", 5},
    {"capture-delay-ten", 10},
}};

// Menu entries that start a capture action, with the action they start.
constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kCaptureEntries = {{
    {"capture", "region"},
    {"repeatArea", "repeatArea"},
    {"activeWindow", "activeWindow"},
    {"capture-text", "captureText"},
    {"captureScrolling", "captureScrolling"},
    {"captureDocument", "captureDocument"},
    {"pickColour", "pickColour"},
    {"capture-pin", "capturePin"},
}};

// Makes a plain entry: the empty fourth field means it carries no check mark at all, unlike the
// delay children, which pass true or false there. The last field holds the children, none here.
platform::TrayItem entry(std::string_view language, std::string_view id, i18n::TextId text,
                         bool enabled = true) {
    return {
        std::string(id), std::string(i18n::native_text(language, text)), enabled, std::nullopt, {}};
}

std::string delay_label(std::string_view language, std::uint8_t seconds) {
    if (seconds == 0) return std::string(i18n::native_text(language, 8));
    return countdown::countdown_seconds_label(language, seconds);
}

}  // namespace

// Takes the countdown flag and the next delay from one menu_state() call, so both belong to the
// same reading. It calls two members of `actions` without testing them, and an empty std::function
// throws when called, so both must be set.
TrayMenuState read_tray_menu_state(App& app, const EntryPointActions& actions) {
    TrayMenuState state;
    const countdown::Countdowns::MenuState countdown = app.state().countdowns.menu_state();
    state.countdown_pending = countdown.running;
    // Empty and zero mean different things to the menu: with 0 the "capture-delay-off" entry is
    // checked, with no value none is.
    if (countdown.next_delay)
        state.next_capture_delay = static_cast<std::uint8_t>(*countdown.next_delay);
    state.recoverable_capture = actions.recoverable_capture_held(app);
    state.pins = actions.pins(app);
    return state;
}

// Depends on nothing but its arguments, so the same language and state give the same menu. The ids
// written here must match the ones handle_event compares, since an id it doesn't know is ignored.
std::vector<platform::TrayItem> tray_menu_items(std::string_view language,
                                                const TrayMenuState& state) {
    std::vector<platform::TrayItem> items = {
        entry(language, "capture", 0),          entry(language, "repeatArea", 1),
        entry(language, "activeWindow", 2),     entry(language, "capture-text", 3),
        entry(language, "captureScrolling", 4), entry(language, "captureDocument", 170),
        entry(language, "pickColour", 6),
    };
    // While a countdown runs, the cancel entry takes the place of the delay submenu, so the menu
    // offers one or the other and no delay can be chosen from it meanwhile.
    if (state.countdown_pending) {
        items.push_back(entry(language, "cancel-countdown", 10));
    } else {
        // An empty optional equals no number, which leaves all four children unchecked. With a
        // next delay of 5, only "capture-delay-five" is checked.
        platform::TrayItem after = entry(language, "capture-after", 7);
        // No entry is checked until a delay is chosen, nor after a capture used it.
        for (const DelayEntry& delay : kDelays)
            after.children.push_back({std::string(delay.id),
                                      delay_label(language, delay.seconds),
                                      true,
                                      state.next_capture_delay == delay.seconds,
                                      {}});
        items.push_back(std::move(after));
    }
    items.push_back(entry(language, "annotate-clipboard", 14));
    // Stays in the menu when nothing can be restored, only disabled, so that set_restore_enabled
    // can find it by id and switch it on.
    items.push_back(entry(language, "restore-last-capture", 15, state.recoverable_capture));
    items.push_back(entry(language, "capture-pin", 5));
    items.push_back(entry(language, "pin-clipboard", 11));
    // With no pins open this entry is disabled, while the interaction entry below is left out
    // altogether. Two open pins that both take clicks give an enabled close-all and no interaction
    // entry.
    items.push_back(entry(language, "pin-close-all", 12, state.pins.open > 0));
    if (state.pins.open > 0 && state.pins.any_click_through)
        items.push_back(entry(language, "pin-restore-interaction", 13));
    items.push_back(entry(language, "recording-toggle", 89));
    items.push_back(entry(language, "settings", 16));
    items.push_back(entry(language, "quit", 17));
    return items;
}

std::string_view tray_tooltip(std::string_view language, bool recording) {
    return i18n::native_text(language, recording ? kRecordingTooltipText : kTooltipText);
}

void tray_recording_changed(App& app, bool recording) {
    // The exchange stores the new value and returns the old one in a single step, so when two
    // threads report the same change only one of them goes on. It also runs before the readiness
    // check: a recording reported before the GUI is up is still remembered, and create() reads it
    // for the first tooltip.
    if (g_tray_recording.exchange(recording) == recording || !platform::gui_ready()) return;
    (void)app;
    platform::post_to_main([] {
        TrayMenu* tray = g_live_tray.load();
        if (tray == nullptr) return;
        // Read when the task runs, so a language changed since the post is the one used. The
        // rebuild renews the menu and the window titles along with the tooltip.
        const std::string language = tray->app().state().settings.read(
            [](const settings::Settings& s) { return s.language; });
        (void)tray->app().desktop().rebuild_tray_menu(language);
    });
}

// Keeps `app` and `actions` by reference, so both must outlive this object and the tasks it
// spawns. The notifier is held by value.
TrayMenu::TrayMenu(App& app, const EntryPointActions& actions, Notifier notifier,
                   std::function<platform::ShiftKeys()> shift_keys)
    : app_(app),
      actions_(actions),
      notifier_(std::move(notifier)),
      shift_keys_(std::move(shift_keys)) {
    g_live_tray.store(this);
}

TrayMenu::~TrayMenu() {
    TrayMenu* self = this;
    // Clears the pointer only if it still names this tray. When one TrayMenu replaces another, the
    // new one is constructed, and registers itself, before the old one is destroyed; a plain store
    // of nullptr would then wipe out the new registration. The local `self` is needed because
    // compare_exchange_strong writes to its first argument on failure.
    g_live_tray.compare_exchange_strong(self, nullptr);
}

namespace {

constexpr std::string_view kAppLogoAsset = "/brand/quillex-mark.png";
// Used both as the file's stem and as the icon name given to the tray, which have to agree for the
// host to find icons/quillex.png.
constexpr std::string_view kAppIconName = "quillex";

// The application's icon, the logo the main window shows, as a file in the
// data folder: a tray host reads icons by name from a folder, never from the
// app's memory. Written again only when the build's logo differs.
std::expected<std::filesystem::path, std::string> app_icon_file(App& app) {
    auto folder = app.data_folder();
    if (!folder) return std::unexpected(folder.error());
    const platform::SchemeResponse logo =
        config::serve_asset(config::embedded_assets(), kAppLogoAsset);
    if (logo.status != 200 || logo.content_type != "image/png")
        return std::unexpected(std::string("the build has no logo"));
    const std::filesystem::path file = *folder / "icons" / (std::string(kAppIconName) + ".png");
    // The limit is one byte above the logo's size, so a longer file that merely begins with the
    // same bytes cannot compare equal. A missing or unreadable file falls through to the write.
    if (auto kept = platform::read_file(file, logo.body.size() + 1); kept && *kept == logo.body)
        return file;
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    if (error) return std::unexpected(platform::IoError::from_errno(error.value()).text());
    if (auto written = platform::write_file_atomic(file, logo.body); !written)
        return std::unexpected(written.error().text());
    return file;
}

}  // namespace

// Fails only when the platform cannot create the tray. A missing icon file or a refused window
// icon is written to the diagnostics and the setup continues.
std::expected<void, std::string> TrayMenu::create(std::string_view language) {
    platform::TrayOptions options;
    options.id = std::string(kTrayId);
    // The tray shows the application's default window icon.
    if (auto icon = app_icon_file(app_)) {
        options.icon_name = std::string(kAppIconName);
        options.icon_folder = icon->parent_path();
        if (auto set = platform::set_default_window_icon(*icon); !set)
            platform::diagnostic("Quillex window icon: ", set.error().message);
    } else {
        platform::diagnostic("Quillex tray: ",
                             fmt::format("no application icon: {}", icon.error()));
        options.icon_name = "applets-screenshooter";
    }
    options.tooltip = std::string(tray_tooltip(language, g_tray_recording.load()));
    options.menu = tray_menu_items(language, read_tray_menu_state(app_, actions_));
    options.on_activate = [this](const std::string& id) { handle_event(id); };
    auto tray = platform::create_tray(std::move(options));
    if (!tray) return std::unexpected(tray.error().message);
    tray_ = std::move(*tray);
    // An unpublished tray is kept all the same, so refresh and rebuild go on updating its menu
    // until a host appears.
    if (!tray_->published())
        platform::diagnostic("Quillex tray: ",
                             "no tray host on this desktop; the tray icon shows once one starts");
    return {};
}

// Replaces the menu alone; the tooltip and the window titles are left to rebuild. Does nothing
// before create has succeeded.
void TrayMenu::refresh() {
    if (!tray_) return;
    const std::string language =
        app_.state().settings.read([](const settings::Settings& s) { return s.language; });
    (void)tray_->set_menu(tray_menu_items(language, read_tray_menu_state(app_, actions_)));
}

// Works without an icon too, in which case it only renames windows. The first failure ends it: if
// the menu is refused, the tooltip and titles keep their old text, and a refused title leaves the
// later windows unchanged.
std::expected<void, std::string> TrayMenu::rebuild(std::string_view language) {
    if (tray_) {
        if (auto set =
                tray_->set_menu(tray_menu_items(language, read_tray_menu_state(app_, actions_)));
            !set)
            return std::unexpected(set.error().message);
        tray_->set_tooltip(tray_tooltip(language, g_tray_recording.load()));
    }
    platform::WebHost* web = app_.web();
    if (web == nullptr) return {};
    // Every open window whose title the app words: the capture overlay, the
    // image editor and the step guides.
    for (const auto& [label, text] : {std::pair<std::string_view, i18n::TextId>{"capture", 19},
                                      {"image-editor", 39},
                                      {steps::guide_window_label, 145}}) {
        if (!web->has_window(label)) continue;
        if (auto titled = web->set_title(label, i18n::native_text(language, text)); !titled)
            return std::unexpected(titled.error().message);
    }
    return {};
}

// Changes the one entry without reading the state again; the next refresh or rebuild sets it from
// recoverable_capture_held.
void TrayMenu::set_restore_enabled(bool enabled) {
    if (tray_) tray_->set_item_enabled("restore-last-capture", enabled);
}

void TrayMenu::start_capture(const std::string& action, bool shift) {
    // Local references keep `this` out of the task's captures: naming app_ in the lambda would tie
    // the task to the TrayMenu, which may be gone before it runs. Captured by reference, they bind
    // to the App and the actions themselves, not to these locals.
    App& app = app_;
    const EntryPointActions& actions = actions_;
    Notifier notifier = notifier_;
    app.tasks().spawn([&app, &actions, notifier, action, shift] {
        CaptureRequest request;
        request.action = action;
        request.shift = shift;
        // A failure is told twice: the event carries the error text to the windows, and the
        // notification shows a fixed text.
        if (auto started = actions.start_capture(app, request); !started) {
            (void)app.emit(runtime::event::capture_error, json::Value(started.error()));
            notify_desktop(app, kCaptureFailedText, notifier);
        }
    });
}

// The capture and delay tables are searched first and return on a match; the single ids follow.
// Work that may take time goes to a task, so the menu callback returns without waiting for it.
void TrayMenu::handle_event(const std::string& id) {
    App& app = app_;
    const EntryPointActions& actions = actions_;
    for (const auto& [entry_id, action] : kCaptureEntries) {
        if (id != entry_id) continue;
        // Read here and not inside the task, because the user may have let go of Shift by the time
        // that runs. Without a reader the capture counts as unshifted.
        const platform::ShiftKeys keys = shift_keys_ ? shift_keys_() : platform::ShiftKeys{};
        start_capture(std::string(action), keys.left || keys.right);
        return;
    }
    for (const DelayEntry& delay : kDelays) {
        if (id != delay.id) continue;
        // Tells the main window and refreshes the tray itself.
        app.state().countdowns.set_next_delay(static_cast<countdown::CaptureDelay>(delay.seconds));
        return;
    }
    auto task = [&app](std::function<void()> work) { app.tasks().spawn(std::move(work)); };
    if (id == "cancel-countdown") {
        // The countdown's runner refreshes the tray as it ends.
        (void)cancel_pending_capture_countdown(app.state());
    } else if (id == "recording-toggle") {
        task([&app, &actions] {
            // The main window is brought up before the event is sent, so the error has a window to
            // appear in.
            if (auto toggled = actions.toggle_quick_recording(app); !toggled) {
                (void)show_main_window(app);
                (void)app.emit(runtime::event::recording_quick_error, json::Value(toggled.error()));
            }
        });
    } else if (id == "annotate-clipboard") {
        task([&app, &actions] {
            if (auto opened = actions.open_clipboard_in_editor(app); !opened) {
                report_image_editor_error(app, opened.error());
            }
        });
    } else if (id == "restore-last-capture") {
        task([&app, &actions] { (void)actions.restore_last_capture(app); });
    } else if (id == "pin-clipboard") {
        task([&app, &actions] { (void)actions.pin_clipboard(app); });
    } else if (id == "pin-close-all") {
        task([&app, &actions] { (void)actions.close_all_pins(app); });
    } else if (id == "pin-restore-interaction") {
        task([&app, &actions] { (void)actions.restore_pin_interaction(app); });
    } else if (id == "settings") {
        (void)show_main_window(app);
        // The result of showing the window is ignored, so its existence is checked before the
        // event is addressed to it.
        if (app.web() != nullptr && app.web()->has_window("main"))
            (void)app.emit_to("main", runtime::event::settings_requested, json::Value(nullptr));
    } else if (id == "quit") {
        task([&app] { quit_app_sequence(app); });
    }
}

}  // namespace quillex::shell
