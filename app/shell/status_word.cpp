/*
 * Supplies a fixed word and a thread body that holds the caller's lock from before the flag is
 * read until the callback returns.
 */
#include "app/shell/status_word.hpp"

namespace quillex::shell {

std::string ok_status_text() { return "tamam"; }

void browser_registration_thread_main(std::mutex& registration_lock,
                                      const std::atomic<bool>& integration_enabled,
                                      const std::function<void(bool)>& register_browsers) {
    std::lock_guard lock(registration_lock);
    register_browsers(integration_enabled.load());
}

}  // namespace quillex::shell
