// Wires the quick access overlay into the app: its settings, dialogs, the
// capture exclusions of its card windows, the card actions and the capture
// results that are announced (sound) and presented on a card.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/capture/capture_actions.hpp"
#include "app/quick_access/actions.hpp"
#include "app/settings/history_jobs.hpp"

namespace quillex::quick_access {
class QuickAccessOverlay;
}

namespace quillex::shell {

class App;

// Once at start, on the main thread.
void start_quick_access(App& app);

// Whether `path` is still the recording's pending take, so that its card
// may show; none when the recorder stayed busy past a moment.
std::optional<bool> still_pending_recording(App& app, const std::filesystem::path& path);

// The app's overlay, which every card of the app is shown on.
quick_access::QuickAccessOverlay& app_quick_access(App& app);

// A capture result is announced once per capture session: the shutter
// sound, and a short confirmation card for a background capture that gets
// no card of its own. True when the result's own card should be shown.
bool play_capture_sound(App& app, const capture::QuickAccessRequest& request,
                        quick_access::BackgroundCapture outcome);

// The follow-ups of a saved capture: announce, then present the saved file
// with its history id and a thumbnail.
settings::CaptureFollowUps quick_access_follow_ups(App& app, capture::QuickAccessRequest request);

// A copied or uploaded capture's card, once announced: the encoded bytes
// staged under their extension with the history entry, then presented.
void stage_capture_result(App& app, const capture::QuickAccessRequest& request,
                          std::span<const std::uint8_t> bytes, std::string_view extension,
                          const std::optional<std::string>& entry);

// A stopped recording left pending: its card unless the settings say
// "never", on the monitor that holds `anchor` (the middle of what was
// recorded; none: the pointer's monitor).
void present_pending_recording(App& app, const std::filesystem::path& pending,
                               quick_access::Anchor anchor);
// Closes the cards of a take that was saved or discarded.
void forget_pending_recording(App& app, const std::filesystem::path& pending);
// The card of a recording that its stop saved at once, under the same rule.
void present_saved_recording(App& app, const std::filesystem::path& saved,
                             quick_access::Anchor anchor);

// What the app's capture results port presents a result with: the overlay's
// hooks once start_quick_access has run, empty hooks before.
capture::ResultPresenter app_result_presenter(App& app);

// The actions' hooks over this build's subsystems.
quick_access::ActionServices quick_access_action_services(App& app);

}  // namespace quillex::shell
