/*
 * Ties the one Countdowns object in the app state to the runner, the main thread and the web
 * pages. run_app_countdown lends the runner an AppBadgeWindow whose show and hide wait for the
 * main thread, while the tray and badge hooks from connect_countdown post their work and return.
 * Both the shown badge and the badge page's own request take their texts from
 * countdown_badge_text. The commands check the caller's label themselves.
 */
#include "app/shell/countdown_link.hpp"

#include "app/runtime/window_event_names.hpp"
#include "app/shell/command_args.hpp"
#include "quillex/platform/main_loop.hpp"

namespace quillex::shell {
namespace {

using namespace std::chrono_literals;

constexpr i18n::TextId kCaptureFailedText = 20;
constexpr i18n::TextId kCancelCountdownText = 10;
constexpr std::string_view kMainWindow = "main";
// The main thread answers a badge step at once; a loop that stopped does not.
constexpr auto kMainThreadLimit = 10s;

std::string ui_language(App& app) {
    return app.state().settings.read([](const settings::Settings& s) { return s.language; });
}

void refresh_tray_on_main(App& app) {
    // The language is read when the step runs, so a change made while it was queued still counts.
    platform::post_to_main([&app] { (void)app.desktop().rebuild_tray_menu(ui_language(app)); });
}

// Runs `step` on the main thread and gives its answer; a loop that cannot
// take it answers native text 20.
template <class F>
std::expected<void, std::string> on_main(App& app, F step) {
    // Two results are nested here: the outer one fails when the loop did not answer in time, the
    // inner one is the step's own and is passed on unchanged.
    auto answer = platform::call_on_main(std::move(step), kMainThreadLimit);
    if (!answer) return std::unexpected(app.native_text(kCaptureFailedText));
    return *answer;
}

}  // namespace

countdown::Countdowns& app_countdowns(App& app) { return app.state().countdowns; }

void connect_countdown(App& app) {
    countdown::CountdownHooks hooks;
    hooks.next_delay_changed = [&app] {
        (void)app.emit_to(kMainWindow, runtime::event::next_capture_delay_changed,
                          json::Value(nullptr));
    };
    hooks.tray_refresh = [&app] { refresh_tray_on_main(app); };
    hooks.hide_badge_async = [&app] {
        // Posted without waiting, unlike AppBadgeWindow::hide, so whoever fires the hook is not
        // held up by the main thread.
        platform::post_to_main([&app] {
            if (platform::WebHost* web = app.web()) (void)countdown::hide_badge_window(*web);
        });
    };
    app.state().countdowns.set_hooks(std::move(hooks));
}

std::optional<countdown::BadgeContent> countdown_badge_text(App& app, bool prefer_given,
                                                            std::uint64_t given) {
    // With `prefer_given` the caller offers its own seconds, as show does; the badge page passes
    // false and 0 and relies on the countdown's count.
    const std::optional<std::uint64_t> seconds =
        app_countdowns(app).badge_seconds(prefer_given, given);
    if (!seconds) return std::nullopt;
    const std::string language = ui_language(app);
    return countdown::BadgeContent{countdown::countdown_seconds_label(language, *seconds),
                                   std::string(i18n::native_text(language, kCancelCountdownText))};
}

std::expected<void, std::string> AppBadgeWindow::show(std::uint64_t seconds, bool first) {
    // The step captures the App instead of `this`, so it does not depend on this object, which
    // lives on run_app_countdown's stack.
    App& app = app_;
    return on_main(app, [&app, seconds, first]() -> std::expected<void, std::string> {
        const std::optional<countdown::BadgeContent> content =
            countdown_badge_text(app, true, seconds);
        if (!content) return {};  // already cancelled or over: nothing to show
        platform::WebHost* web = app.web();
        if (web == nullptr) return std::unexpected(app.native_text(kCaptureFailedText));
        return countdown::show_badge_window(*web, *content, first);
    });
}

std::expected<void, std::string> AppBadgeWindow::hide() {
    App& app = app_;
    return on_main(app, [&app]() -> std::expected<void, std::string> {
        platform::WebHost* web = app.web();
        // Without a web host there is no badge to hide, so this succeeds, whereas show fails.
        if (web == nullptr) return {};
        return countdown::hide_badge_window(*web);
    });
}

std::optional<CountdownRun> run_app_countdown(App& app, countdown::CountdownDelay request) {
    AppBadgeWindow window(app);
    return countdown::run_countdown(app_countdowns(app), window, request);
}

Reply<Unit> cmd_set_next_capture_delay(App& app, const Call& call,
                                       const SetNextCaptureDelayArgs& args) {
    if (call.window_label != kMainWindow) return refusal(app.native_text(kCaptureFailedText));
    app_countdowns(app).set_next_delay(countdown::capture_delay_from_json(args.delay));
    return Unit{};
}

Reply<std::optional<std::uint32_t>> cmd_next_capture_delay(App& app, const Call& call) {
    if (call.window_label != kMainWindow) return refusal(app.native_text(kCaptureFailedText));
    const std::optional<countdown::CaptureDelay> delay = app_countdowns(app).next_delay();
    // No delay set is a normal answer, null, and is distinct from the refusal above.
    if (!delay) return std::nullopt;
    return static_cast<std::uint32_t>(*delay);
}

Reply<std::optional<countdown::BadgeContent>> cmd_countdown_badge_content(App& app,
                                                                          const Call& call) {
    if (call.window_label != countdown::kBadgeLabel) return std::nullopt;
    const std::optional<countdown::BadgeContent> content = countdown_badge_text(app, false, 0);
    if (!content) return std::nullopt;
    return content;
}

Reply<Unit> cmd_cancel_countdown_badge(App& app, const Call& call) {
    // Another window gets the same plain success, but its call cancels nothing.
    if (call.window_label == countdown::kBadgeLabel) (void)app_countdowns(app).cancel(false);
    return Unit{};
}

}  // namespace quillex::shell
