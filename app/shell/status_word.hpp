// The settings-saving status word and the browser-registration thread body.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

namespace quillex::shell {

// "tamam": what a settings save reports when it has no warning.
std::string ok_status_text();

// One registration at a time, each with the flag as it is when it runs, so
// a thread that waited applies the latest value.
void browser_registration_thread_main(std::mutex& registration_lock,
                                      const std::atomic<bool>& integration_enabled,
                                      const std::function<void(bool)>& register_browsers);

}  // namespace quillex::shell
