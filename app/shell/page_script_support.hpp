// Tests only: the helpers a test's script in a real page starts with. `tell`
// reports to the test through the test-only command "test_report"; `until`
// waits for a condition with a deadline and fails naming what it waited for.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/config/config.hpp"
#include "quillex/platform/webview.hpp"

namespace quillex::shell::testing {

inline constexpr std::string_view kPageScriptHelpers = R"JS(
const q = window.__QUILLEX__;
const tell = (name, data) => q.invoke('test_report', Object.assign({ name }, data || {}));
const until = (check, what, ms = 45000) =>
  new Promise((resolve, reject) => {
    const end = Date.now() + ms;
    const look = () => {
      let value;
      try { value = check(); } catch (e) { value = null; }
      if (value) return resolve(value);
      if (Date.now() > end) return reject(new Error('waited in vain for ' + what));
      setTimeout(look, 20);
    };
    look();
  });
)JS";

// An app page with a test's script after its own, the helpers first; the
// policy lets the inline script in.
inline platform::SchemeResponse with_test_script(platform::SchemeResponse page,
                                                 std::string_view script) {
    if (!page.content_type.starts_with("text/html")) return page;
    const auto end = page.body.rfind("</body>");
    page.body.insert(end == std::string::npos ? page.body.size() : end,
                     "<script type=\"module\">" + std::string(kPageScriptHelpers) +
                         std::string(script) + "</script>");
    for (platform::Header& header : page.headers)
        if (header.name == "Content-Security-Policy")
            header.value = std::string(config::application_config().content_security_policy) +
                           "; script-src 'self' 'unsafe-inline'";
    return page;
}

// The app's bridge, with the page's reports kept in `reports` (under `lock`)
// before the dispatcher sees them.
inline platform::BridgeHandler keeping_reports(platform::BridgeHandler dispatch,
                                               std::vector<std::string>& reports,
                                               std::mutex& lock) {
    return [dispatch = std::move(dispatch), &reports, &lock](platform::BridgeCall call,
                                                             platform::CallResponder responder) {
        if (call.command == "test_report") {
            std::lock_guard hold(lock);
            reports.push_back(call.body);
            responder.resolve_json("null");
            return;
        }
        dispatch(std::move(call), std::move(responder));
    };
}

}  // namespace quillex::shell::testing
