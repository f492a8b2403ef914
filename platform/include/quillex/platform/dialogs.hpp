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
    // The same question with its own texts on the confirming and the
    // cancelling button; a stand-in without buttons of its own asks plainly.
    virtual GuiResult<bool> ask(std::string_view title, std::string_view message,
                                std::string_view /*confirm_label*/,
                                std::string_view /*cancel_label*/) {
        return confirm(title, message);
    }
};

// The dialogs of this desktop; fails while the desktop is not set up.
Dialogs& system_dialogs();

}  // namespace quillex::platform
