#include "app/shell/app_state.hpp"

namespace quillex::shell {

AppState::AppState(settings::HistoryServices history_services)
    : settings(settings::default_settings()), history(std::move(history_services)) {
    // The app's messages follow its settings' language.
    settings.publish_interface_language();
}

}  // namespace quillex::shell
