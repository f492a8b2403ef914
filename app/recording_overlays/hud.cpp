#include "app/recording_overlays/hud.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "shared/json/json.hpp"

namespace quillex::recording_overlays {
namespace {

constexpr std::array<std::pair<std::string_view, i18n::TextId>, 20> kLabels = {{
    {"controls", 168},
    {"recording", 151},
    {"areaRecording", 157},
    {"paused", 156},
    {"finishing", 158},
    {"restarting", 167},
    {"pause", 152},
    {"resume", 153},
    {"muteMicrophone", 154},
    {"unmuteMicrophone", 155},
    {"stop", 161},
    {"stopRecording", 162},
    {"mark", 130},
    {"pinArea", 159},
    {"unpinArea", 160},
    {"restart", 163},
    {"restartRecording", 164},
    {"restartConfirm", 165},
    {"cancel", 166},
    {"stopsAt", 169},
}};

}  // namespace

std::string_view hud_phase_json(HudPhase phase) {
    switch (phase) {
        case HudPhase::recording:
            return "recording";
        case HudPhase::paused:
            return "paused";
        case HudPhase::pausing:
            return "pausing";
        case HudPhase::resuming:
            return "resuming";
        case HudPhase::finishing:
            return "finishing";
        case HudPhase::restarting:
            return "restarting";
    }
    return "recording";
}

void store_hud_status(HudState& state, std::optional<HudSnapshot> status) {
    state.with([&](HudSnapshot& s) {
        if (!status || (!status->has_recording && !s.present)) {
            s = HudSnapshot{};
            return;
        }
        const bool appeared = !s.present;
        const bool pinned = s.outline_pinned;
        const bool inside = s.pointer_inside;
        const bool fresh = s.fresh;
        s = *status;
        s.present = true;
        s.fresh = appeared || fresh;
        s.outline_pinned = appeared ? false : pinned;
        s.pointer_inside = appeared ? false : inside;
    });
}

std::string hud_state_json(const HudSnapshot& s, std::string_view language) {
    json::Writer w;
    w.begin_object()
        .field("phase", hud_phase_json(s.phase))
        .field("elapsedMillis", s.elapsed_millis)
        .field("running", s.running)
        .field("canPause", s.can_pause);
    w.key("microphoneMuted");
    if (s.microphone_muted)
        w.value(*s.microphone_muted);
    else
        w.value(nullptr);
    w.field("hasArea", s.area.has_value()).field("outlinePinned", s.outline_pinned);
    w.key("limitMillis");
    if (s.limit_millis)
        w.value(*s.limit_millis);
    else
        w.value(nullptr);
    w.key("labels").begin_object();
    for (const auto& [key, id] : kLabels) w.field(key, i18n::native_text(language, id));
    w.end_object().end_object();
    return w.take();
}

std::uint32_t hud_width(const HudSnapshot& s) {
    return 316 + 36 * (std::uint32_t(s.area.has_value()) + std::uint32_t(s.can_pause) +
                       std::uint32_t(s.microphone_muted.has_value()));
}

platform::ScreenPoint hud_default_position(const platform::ScreenRect& area,
                                           platform::ScreenSize window, std::uint32_t margin) {
    const std::int64_t spare =
        std::max<std::int64_t>(0, std::int64_t{area.width} - std::int64_t{window.width});
    const std::int64_t x = std::int64_t{area.x} + spare / 2;
    const std::int64_t bottom = std::int64_t{area.y} + std::int64_t{area.height} -
                                std::int64_t{window.height} - std::int64_t{margin};
    const std::int64_t y = std::max<std::int64_t>(area.y, bottom);
    auto clamp = [](std::int64_t v) {
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(
            v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
    };
    return {clamp(x), clamp(y)};
}

std::string monitor_layout_key(const std::vector<platform::MonitorInfo>& monitors) {
    std::vector<std::string> parts;
    for (const platform::MonitorInfo& m : monitors) {
        const double scaled = std::round(m.scale_factor * 100);
        const long long scale = std::isnan(scaled)  ? 0
                                : scaled >= 9.2e18  ? std::numeric_limits<long long>::max()
                                : scaled <= -9.2e18 ? std::numeric_limits<long long>::min()
                                                    : static_cast<long long>(scaled);
        parts.push_back(fmt::format("{},{},{}x{}@{}", m.bounds.x, m.bounds.y, m.bounds.width,
                                    m.bounds.height, scale));
    }
    std::ranges::sort(parts);
    return fmt::format("{}", fmt::join(parts, ";"));
}

std::optional<HudArea> outline_request(const HudSnapshot& s) {
    const bool live = s.phase == HudPhase::recording || s.phase == HudPhase::paused ||
                      s.phase == HudPhase::pausing || s.phase == HudPhase::resuming;
    if (!s.present || !live || !s.area || !(s.outline_pinned || s.pointer_inside))
        return std::nullopt;
    return s.area;
}

std::optional<platform::ScreenRect> outline_frame(std::int32_t x, std::int32_t y,
                                                  std::int32_t width, std::int32_t height) {
    constexpr std::int64_t lo = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t hi = std::numeric_limits<std::int32_t>::max();
    if (width < 0 || height < 0) return std::nullopt;
    const std::int64_t fx = std::int64_t{x} - 3, fy = std::int64_t{y} - 3;
    const std::int64_t fw = std::int64_t{width} + 6, fh = std::int64_t{height} + 6;
    if (fx < lo || fy < lo || fw > hi || fh > hi) return std::nullopt;
    return platform::ScreenRect{std::int32_t(fx), std::int32_t(fy), std::uint32_t(fw),
                                std::uint32_t(fh)};
}

std::optional<std::uint64_t> hud_limit_millis(std::optional<std::uint32_t> stop_after_minutes) {
    if (!stop_after_minutes || *stop_after_minutes == 0) return std::nullopt;
    return std::uint64_t{std::min<std::uint32_t>(*stop_after_minutes, 1440)} * 60'000;
}

}  // namespace quillex::recording_overlays
