#include "app/shell/app_state.hpp"

namespace quillex::shell {

AppState::AppState(settings::HistoryServices history_services)
    : settings(settings::default_settings()), history(std::move(history_services)) {}

void AppState::cancel_capture_countdown() {
    {
        std::lock_guard lock(countdown_mutex);
        countdown.stop = true;
        if (countdown.pending) {
            countdown.cancelled = true;
            countdown_waker.notify_all();
        }
    }
    countdown_running = false;
}

}  // namespace quillex::shell
