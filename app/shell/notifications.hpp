// Desktop notifications: one native text under the title "quillex", unless
// the user switched notifications off.
#pragma once

#include <functional>
#include <string_view>

#include "app/shell/app.hpp"
#include "shared/i18n/i18n.hpp"

namespace quillex::shell {

// Shows a notification; failures are dropped by the caller's design.
using Notifier = std::function<void(std::string_view title, std::string_view body)>;

// The desktop's notification service; a failure to show is ignored.
Notifier system_notifier();

// Text `id` in the current language, shown when `notifications` is on.
void notify_desktop(App& app, i18n::TextId id, const Notifier& notifier = system_notifier());
// `body`, already in the current language, under the same rule.
void notify_desktop_text(App& app, std::string_view body,
                         const Notifier& notifier = system_notifier());

}  // namespace quillex::shell
