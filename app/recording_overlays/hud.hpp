// The recording controls (HUD): what the recording side tells them, the
// texts they show, the state record their page reads, their size and
// default place, and the frame drawn round a recorded area.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quillex/platform/webview.hpp"
#include "shared/i18n/i18n.hpp"
#include "shared/json/record.hpp"

namespace quillex::recording_overlays {

inline constexpr std::string_view kHudLabel = "recording-hud";
inline constexpr std::string_view kHudPage = "recording-hud.html";

enum class HudPhase { recording, paused, pausing, resuming, finishing, restarting };
const json::Enumeration<HudPhase>& json_enum(json::For<HudPhase>);
std::string_view hud_phase_json(HudPhase phase);

// The recorded area: a monitor of the screen's list and a rectangle
// relative to its top-left corner.
struct HudArea {
    std::uint32_t monitor = 0;
    std::int32_t x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const HudArea&, const HudArea&) = default;
};

// The automatic stop limit shown by the controls: stopAfterMinutes (at most
// a day) in milliseconds; none when unset or 0.
std::optional<std::uint64_t> hud_limit_millis(std::optional<std::uint32_t> stop_after_minutes);

struct HudSnapshot {
    bool present = false;
    bool fresh = false;
    std::optional<HudArea> area;
    // What a window recording grabs, on the desktop (it has no area).
    std::optional<platform::ScreenRect> grabbed;
    std::uint64_t elapsed_millis = 0;
    std::optional<std::uint64_t> limit_millis;
    bool running = false;
    bool can_pause = false;
    bool conceal = false;
    bool outline_pinned = false;
    bool pointer_inside = false;
    std::optional<bool> microphone_muted;
    HudPhase phase = HudPhase::recording;
    // False for a finish or restart that has taken the recording out: such
    // a snapshot keeps controls that show, and brings up none.
    bool has_recording = true;
    // When the record was stored: while `running`, the controls count on
    // from it.
    std::chrono::steady_clock::time_point stored_at{};
};

// The snapshot behind its own lock (taken before the settings lock).
class HudState {
  public:
    HudSnapshot get() {
        std::lock_guard lock(mutex_);
        return snapshot_;
    }
    // Reads and clears `fresh` with the copy.
    HudSnapshot take_fresh() {
        std::lock_guard lock(mutex_);
        HudSnapshot copy = snapshot_;
        snapshot_.fresh = false;
        return copy;
    }
    template <class F>
    auto with(F&& f) {
        std::lock_guard lock(mutex_);
        return f(snapshot_);
    }

  private:
    std::mutex mutex_;
    HudSnapshot snapshot_;
};

// Stores a new status: a snapshot appearing is fresh and starts unpinned
// with the pointer outside; no recording clears it. A pause under way and
// a transition that has taken the recording out keep the time the
// controls showed at `now`, never an earlier one.
void store_hud_status(HudState& state, std::optional<HudSnapshot> status,
                      std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

// The controls' texts in the interface language.
struct HudLabels {
    std::string controls, recording, area_recording, paused, finishing, restarting, pause, resume,
        mute_microphone, unmute_microphone, stop, stop_recording, mark, pin_area, unpin_area,
        restart, restart_recording, restart_confirm, cancel, stops_at;
};
const json::Record<HudLabels>& json_record(json::For<HudLabels>);

// The state record of the page.
struct HudView {
    HudPhase phase = HudPhase::recording;
    std::uint64_t elapsed_millis = 0;
    bool running = false;
    bool can_pause = false;
    std::optional<bool> microphone_muted;
    bool has_area = false;
    bool outline_pinned = false;
    std::optional<std::uint64_t> limit_millis;
    HudLabels labels;
};
const json::Record<HudView>& json_record(json::For<HudView>);
HudView hud_view(const HudSnapshot& snapshot, std::string_view language);
// The same as text, keys in their fixed order.
std::string hud_state_json(const HudSnapshot& snapshot, std::string_view language);

// 316 logical pixels, 36 more for each of an area, pausing and a microphone.
std::uint32_t hud_width(const HudSnapshot& snapshot);
inline constexpr std::uint32_t kHudHeight = 52;

// Centred in the work area, its bottom one margin above the area's bottom.
platform::ScreenPoint hud_default_position(const platform::ScreenRect& work_area,
                                           platform::ScreenSize window, std::uint32_t margin);

// "x,y,WxH@scale" per monitor, sorted and joined with ";".
std::string monitor_layout_key(const std::vector<platform::MonitorInfo>& monitors);

// Whether the outline is asked for: a running or paused recording with an
// area, pinned or with the pointer over the controls.
std::optional<HudArea> outline_request(const HudSnapshot& snapshot);

// The frame round an area: 3 pixels wide just outside it; none when the
// rectangle does not fit the coordinate range.
std::optional<platform::ScreenRect> outline_frame(std::int32_t x, std::int32_t y,
                                                  std::int32_t width, std::int32_t height);

}  // namespace quillex::recording_overlays
