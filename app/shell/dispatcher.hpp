// The command dispatcher over the commands declared in window_commands.hpp:
// where each runs (synchronous ones on the main thread before the dispatcher
// returns, asynchronous ones as tasks), its arguments decoded before its body
// runs, and the single answer of every call.
#pragma once

#include <span>
#include <string_view>

#include "app/shell/app.hpp"
#include "app/shell/call.hpp"

namespace quillex::capture {
struct CaptureSystem;
}

namespace quillex::shell {

enum class CommandKind { sync, async };

// A command's entry: decodes its arguments and runs its body. A command whose
// subsystem is not part of this build is answered "not available in this build".
using CommandBody = Answer (*)(App& app, const Call& call);

struct CommandEntry {
    std::string_view name;
    CommandKind kind;
    CommandBody body;
};

// The capture session of `app`, made on first use; the tray and shortcut
// actions start captures through it.
capture::CaptureSystem& app_capture_system(App& app);
// At exit: drops the capture timers that have not run yet; false when the
// capture session was never made.
bool stop_capture_timers(App& app);

// All declared commands, in name order.
std::span<const CommandEntry> command_table();
// Exact, case-sensitive lookup; null for an unknown name.
const CommandEntry* find_command(std::string_view name);

// Hands the call to its command and returns true; returns false (and
// answers nothing) for an unknown name, which the bridge then refuses.
bool invoke_dispatch(App& app, Call call, Responder respond);

// The web host's bridge handler over invoke_dispatch; unknown names are
// refused with "Command {name} not found".
platform::BridgeHandler make_bridge_handler(App& app);

}  // namespace quillex::shell
