// Small native dialogs of the desktop app (GTK message dialogs).
//
// Threading: `confirm` may be called from any thread. Off the main thread it
// shows the dialog through the main loop and waits for the user's answer; on
// the main thread it runs the dialog's own loop until the answer.
#pragma once

#include <string_view>

#include "quillex/platform/main_loop.hpp"

namespace quillex::platform {

class Dialogs {
  public:
    virtual ~Dialogs() = default;
    // A question with OK and Cancel; true for OK. Closing the dialog any
    // other way counts as Cancel.
    virtual GuiResult<bool> confirm(std::string_view title, std::string_view message) = 0;
};

// The dialogs of this desktop; fails while the desktop is not set up.
Dialogs& system_dialogs();

}  // namespace quillex::platform
