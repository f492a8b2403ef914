/*
 * Turns recording status into what the controls need: a merged snapshot, a JSON record with its
 * texts, a size, a place and an outline. store_hud_status merges each incoming status into the
 * shared HudState; hud_view copies a snapshot into the page's record, and hud_state_json writes
 * that record out through the enumeration and record tables defined here. One label table drives
 * both the JSON keys and the text lookup, so the two stay in step. The remaining functions
 * calculate from their arguments alone, in 64 bits where 32-bit coordinates could overflow.
 */
#include "app/recording_overlays/hud.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "shared/json/record.hpp"

namespace quillex::recording_overlays {
namespace {

// One row ties a JSON key to the HudLabels member that holds the text and to the id the text is
// looked up by.
struct Label {
    std::string_view key;
    std::string HudLabels::*member;
    i18n::TextId text;
};

// Row order is the order in which the keys are registered. A member without a row stays empty and
// never reaches the JSON. The array size must equal the number of rows: a larger one adds rows
// with a null member pointer, which hud_view would then write through.
constexpr std::array<Label, 20> kLabels = {{
    {"controls", &HudLabels::controls, 168},
    {"recording", &HudLabels::recording, 151},
    {"areaRecording", &HudLabels::area_recording, 157},
    {"paused", &HudLabels::paused, 156},
    {"finishing", &HudLabels::finishing, 158},
    {"restarting", &HudLabels::restarting, 167},
    {"pause", &HudLabels::pause, 152},
    {"resume", &HudLabels::resume, 153},
    {"muteMicrophone", &HudLabels::mute_microphone, 154},
    {"unmuteMicrophone", &HudLabels::unmute_microphone, 155},
    {"stop", &HudLabels::stop, 161},
    {"stopRecording", &HudLabels::stop_recording, 162},
    {"mark", &HudLabels::mark, 130},
    {"pinArea", &HudLabels::pin_area, 159},
    {"unpinArea", &HudLabels::unpin_area, 160},
    {"restart", &HudLabels::restart, 163},
    {"restartRecording", &HudLabels::restart_recording, 164},
    {"restartConfirm", &HudLabels::restart_confirm, 165},
    {"cancel", &HudLabels::cancel, 166},
    {"stopsAt", &HudLabels::stops_at, 169},
}};

}  // namespace

const json::Enumeration<HudPhase>& json_enum(json::For<HudPhase>) {
    // Built on the first call, once even if threads race for it, so the returned reference stays
    // valid for later callers.
    static const json::Enumeration<HudPhase> names("HudPhase",
                                                   {{"recording", HudPhase::recording},
                                                    {"paused", HudPhase::paused},
                                                    {"pausing", HudPhase::pausing},
                                                    {"resuming", HudPhase::resuming},
                                                    {"finishing", HudPhase::finishing},
                                                    {"restarting", HudPhase::restarting}});
    return names;
}

std::string_view hud_phase_json(HudPhase phase) {
    const std::string_view name = json_enum(json::For<HudPhase>{}).name_of(phase);
    // An empty name is replaced, so the caller gets a usable phase text in either case.
    return name.empty() ? "recording" : name;
}

const json::Record<HudLabels>& json_record(json::For<HudLabels>) {
    // The lambda, called on the spot, lets the record be filled in a loop and still be a const
    // static that is initialised once.
    static const auto record = [] {
        json::Record<HudLabels> labels("HudLabels");
        for (const Label& label : kLabels) labels.field(label.key, label.member);
        return labels;
    }();
    return record;
}

const json::Record<HudView>& json_record(json::For<HudView>) {
    using V = HudView;
    static const auto record = json::Record<V>("HudView")
                                   .field("phase", &V::phase)
                                   .field("elapsedMillis", &V::elapsed_millis)
                                   .field("running", &V::running)
                                   .field("canPause", &V::can_pause)
                                   .field("microphoneMuted", &V::microphone_muted)
                                   .field("hasArea", &V::has_area)
                                   .field("outlinePinned", &V::outline_pinned)
                                   .field("limitMillis", &V::limit_millis)
                                   .field("labels", &V::labels);
    return record;
}

// The elapsed time is copied as stored: while `running` is true, the time since stored_at is not
// in it. The area is reduced to a yes or no, so its coordinates do not reach the page.
HudView hud_view(const HudSnapshot& s, std::string_view language) {
    HudView view;
    view.phase = s.phase;
    view.elapsed_millis = s.elapsed_millis;
    view.running = s.running;
    view.can_pause = s.can_pause;
    view.microphone_muted = s.microphone_muted;
    view.has_area = s.area.has_value();
    view.outline_pinned = s.outline_pinned;
    view.limit_millis = s.limit_millis;
    // Each text is filled whatever the phase, so the page can change state without asking for more
    // labels.
    for (const Label& label : kLabels)
        view.labels.*label.member = i18n::native_text(language, label.text);
    return view;
}

std::string hud_state_json(const HudSnapshot& s, std::string_view language) {
    return json::to_text(hud_view(s, language));
}

void store_hud_status(HudState& state, std::optional<HudSnapshot> status,
                      std::chrono::steady_clock::time_point now) {
    // The whole merge runs under the HudState lock, so readers get the old snapshot or the new
    // one, never a mixture. The mutex is not recursive: calling another HudState method on `state`
    // in here would deadlock.
    state.with([&](HudSnapshot& s) {
        // A status without a recording clears the snapshot only when nothing is shown; with
        // controls up it goes on to the merge below.
        if (!status || (!status->has_recording && !s.present)) {
            s = HudSnapshot{};
            return;
        }
        // The pin, pointer and fresh flags belong to the stored snapshot. The incoming values are
        // ignored, and the old ones must be read before `s` is overwritten.
        const bool appeared = !s.present;
        const bool pinned = s.outline_pinned;
        const bool inside = s.pointer_inside;
        const bool fresh = s.fresh;
        // What the controls show now: the record's time, counted on while
        // it ran.
        std::uint64_t shown = s.elapsed_millis;
        // Stored at 5000 ms and running, 1200 ms later this gives 6200; when not running it stays
        // 5000. Without the check on `now`, a negative difference would wrap to a huge unsigned
        // value.
        if (s.present && s.running && now > s.stored_at)
            shown += std::uint64_t(
                std::chrono::duration_cast<std::chrono::milliseconds>(now - s.stored_at).count());
        // A transition that has taken the recording out (a resume, a
        // finish) keeps the time, area and controls the record showed.
        HudSnapshot next = *status;
        // The early return above means `s.present` is true in this branch, so the copied fields
        // come from controls that were showing. Phase and `running` still come from the new
        // status. In the pausing branch, a reported 5000 against a shown 6200 stores 6200.
        if (!status->has_recording) {
            next.elapsed_millis = shown;
            next.area = s.area;
            next.grabbed = s.grabbed;
            next.can_pause = s.can_pause;
            next.conceal = s.conceal;
            next.microphone_muted = s.microphone_muted;
            next.limit_millis = s.limit_millis;
        } else if (status->phase == HudPhase::pausing && !appeared) {
            // The segment being stopped is not yet counted in the
            // recording's time: the time stands where it was.
            next.elapsed_millis = std::max(next.elapsed_millis, shown);
        }
        // A time kept from the controls already counts up to `now`; an older instant would make
        // the next call add the same interval again.
        next.stored_at = now;
        s = std::move(next);
        // These flags are set after the assignment, which would otherwise overwrite them. `fresh`
        // survives further stores until take_fresh clears it, so a second status cannot hide that
        // the controls have just appeared.
        s.present = true;
        s.fresh = appeared || fresh;
        s.outline_pinned = appeared ? false : pinned;
        s.pointer_inside = appeared ? false : inside;
    });
}

std::uint32_t hud_width(const HudSnapshot& s) {
    // Each condition counts as 0 or 1. A microphone counts when its state is known, muted or not:
    // an area and a microphone without pausing give 316 + 72 = 388.
    return 316 + 36 * (std::uint32_t(s.area.has_value()) + std::uint32_t(s.can_pause) +
                       std::uint32_t(s.microphone_muted.has_value()));
}

platform::ScreenPoint hud_default_position(const platform::ScreenRect& area,
                                           platform::ScreenSize window, std::uint32_t margin) {
    // Floored at 0, so a window wider than the area starts at its left edge. An area 1920 wide at
    // x 0 and a window 424 wide leave 1496, giving x 748.
    const std::int64_t spare =
        std::max<std::int64_t>(0, std::int64_t{area.width} - std::int64_t{window.width});
    const std::int64_t x = std::int64_t{area.x} + spare / 2;
    const std::int64_t bottom = std::int64_t{area.y} + std::int64_t{area.height} -
                                std::int64_t{window.height} - std::int64_t{margin};
    // When window and margin do not fit in the height, the top edge of the area wins.
    const std::int64_t y = std::max<std::int64_t>(area.y, bottom);
    auto clamp = [](std::int64_t v) {
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(
            v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
    };
    return {clamp(x), clamp(y)};
}

// Saved positions are found by comparing this text exactly, so a change of format makes the
// existing entries unmatched.
std::string monitor_layout_key(const std::vector<platform::MonitorInfo>& monitors) {
    std::vector<std::string> parts;
    for (const platform::MonitorInfo& m : monitors) {
        // A factor of 1.25 becomes 125; rounding absorbs floating-point noise such as
        // 110.00000000000001 for 1.1.
        const double scaled = std::round(m.scale_factor * 100);
        // Converting NaN or an out-of-range double to an integer is undefined, hence the limits.
        // NaN is tested first because it fails both comparisons and would reach the cast.
        const long long scale = std::isnan(scaled)  ? 0
                                : scaled >= 9.2e18  ? std::numeric_limits<long long>::max()
                                : scaled <= -9.2e18 ? std::numeric_limits<long long>::min()
                                                    : static_cast<long long>(scaled);
        parts.push_back(fmt::format("{},{},{}x{}@{}", m.bounds.x, m.bounds.y, m.bounds.width,
                                    m.bounds.height, scale));
    }
    // The order is textual, not numeric; it only has to make the key independent of the order in
    // which monitors are listed.
    std::ranges::sort(parts);
    return fmt::format("{}", fmt::join(parts, ";"));
}

std::optional<HudArea> outline_request(const HudSnapshot& s) {
    // Pausing and resuming count as live, so the outline does not blink during them; finishing and
    // restarting drop it even when pinned.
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
    // Widened before the arithmetic, so an x near the lower limit cannot overflow. An area of 320
    // x 240 at 100, 80 gives 326 x 246 at 97, 77; an empty one still gives a 6 x 6 frame.
    const std::int64_t fx = std::int64_t{x} - 3, fy = std::int64_t{y} - 3;
    const std::int64_t fw = std::int64_t{width} + 6, fh = std::int64_t{height} + 6;
    if (fx < lo || fy < lo || fw > hi || fh > hi) return std::nullopt;
    return platform::ScreenRect{std::int32_t(fx), std::int32_t(fy), std::uint32_t(fw),
                                std::uint32_t(fh)};
}

std::optional<std::uint64_t> hud_limit_millis(std::optional<std::uint32_t> stop_after_minutes) {
    if (!stop_after_minutes || *stop_after_minutes == 0) return std::nullopt;
    // 30 minutes give 1,800,000 ms; 2000 are first cut to 1440 and give 86,400,000.
    return std::uint64_t{std::min<std::uint32_t>(*stop_after_minutes, 1440)} * 60'000;
}

}  // namespace quillex::recording_overlays
