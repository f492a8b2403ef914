// The editable-capture retention as the app runs it: after settings
// changes (through the settings system), once per minute, and at start-up
// (in the start-up clean-up).
#pragma once

namespace quillex::shell {

class App;

// Prunes the editable captures by the current settings and history.
void run_editable_capture_retention(App& app);

// Starts the once-a-minute pruning for the life of the app.
void start_editable_capture_retention(App& app);

}  // namespace quillex::shell
