// Desktop notifications (libnotify over the session bus).
#pragma once

#include <string_view>

#include "quillex/platform/main_loop.hpp"

namespace quillex::platform {

// Shows one notification with the notification service's defaults (no
// icon, sound or action). Fails when there is no session bus or no
// notification service; callers that only inform the user ignore that.
// Any thread.
GuiResult<void> show_notification(std::string_view title, std::string_view body);

}  // namespace quillex::platform
