// The one rule of the `quickAccessShow` setting, for every producer of a
// result.
#pragma once

#include "app/settings/settings.hpp"

namespace quillex::settings {

// Whether a result gets a quick access card: "always" every result, "never"
// none, "automatic" each one not marked unwanted there (the results made in
// an app window the user is working in, where a card would only repeat what
// the window shows).
constexpr bool quick_access_card_wanted(QuickAccessShow show, bool not_for_automatic) {
    return show == QuickAccessShow::always ||
           (show == QuickAccessShow::automatic && !not_for_automatic);
}

}  // namespace quillex::settings
