// The desktop app's central state: independent members, each with its own
// lock, atomic or write-once cell; no lock covers the whole record.
//
// Lock order where two are held at once: settings write lock -> history
// list lock -> settings lock -> the text locks. Every accessor
// copies what it needs and releases the lock before doing more.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "app/countdown/countdown.hpp"
#include "app/settings/history.hpp"
#include "app/settings/settings.hpp"
#include "app/settings/settings_store.hpp"
#include "quillex/platform/clock.hpp"

namespace quillex::shell {

class AppState {
  public:
    // Starts from the built-in default settings and empty flags.
    explicit AppState(settings::HistoryServices history_services);

    // Settings, the settings write lock, the settings warning and the
    // shortcut registration error.
    settings::SettingsStore settings;
    // The history list with its lock and the write-once load error.
    settings::History history;

    // Whether a capture session is open; the capture subsystem owns the
    // session itself and keeps this flag in step with it.
    std::atomic<bool> capture_open{false};
    // The capture countdown, its claim and the next-capture delay, behind
    // a lock of its own (never held with the settings lock).
    countdown::Countdowns countdowns;

    // At quit and exit: cancels a running countdown and refuses later ones.
    void cancel_capture_countdown() { countdowns.close(); }
};

// A deep copy of the current settings.
inline settings::Settings app_settings_snapshot(const AppState& state) {
    return state.settings.snapshot();
}

}  // namespace quillex::shell
