#include "app/shell/app_state.hpp"

namespace quillex::shell {

AppState::AppState(settings::HistoryServices history_services)
    : settings(settings::default_settings()), history(std::move(history_services)) {}

}  // namespace quillex::shell
