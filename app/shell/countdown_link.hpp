// The app's countdown: its hooks into the app (events, tray, badge window),
// the badge that the runner drives on the main thread, and the four
// front-end commands of the next-capture delay and the badge page.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "app/countdown/badge_window.hpp"
#include "app/countdown/countdown.hpp"
#include "app/shell/app.hpp"
#include "app/shell/call.hpp"
#include "app/shell/window_commands.hpp"

namespace quillex::shell {

countdown::Countdowns& app_countdowns(App& app);

// Gives the app's countdown its hooks; done once when the app is made.
void connect_countdown(App& app);

// The badge texts of the running countdown (none without one), read with
// the countdown lock and the settings lock one after the other.
std::optional<countdown::BadgeContent> countdown_badge_text(App& app, bool prefer_given,
                                                            std::uint64_t given);

// The badge window of the running app, its steps carried to the main thread.
class AppBadgeWindow final : public countdown::BadgeWindow {
  public:
    explicit AppBadgeWindow(App& app) : app_(app) {}
    std::expected<void, std::string> show(std::uint64_t seconds, bool first) override;
    std::expected<void, std::string> hide() override;

  private:
    App& app_;
};

// Begins and runs a countdown with the app's badge.
using countdown::CountdownRun;
std::optional<CountdownRun> run_app_countdown(App& app, countdown::CountdownDelay request);

Reply<Unit> cmd_set_next_capture_delay(App& app, const Call& call,
                                       const SetNextCaptureDelayArgs& args);
Reply<std::optional<std::uint32_t>> cmd_next_capture_delay(App& app, const Call& call);
Reply<std::optional<countdown::BadgeContent>> cmd_countdown_badge_content(App& app,
                                                                          const Call& call);
Reply<Unit> cmd_cancel_countdown_badge(App& app, const Call& call);

}  // namespace quillex::shell
