// Tests only: the helpers a test's script in a real page starts with. `tell`
// reports to the test through the test-only command "test_report"; `until`
// waits for a condition with a deadline and fails naming what it waited for.
#pragma once

#include <string_view>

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

}  // namespace quillex::shell::testing
