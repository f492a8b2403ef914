#include "app/recording_overlays/hud.hpp"

#include <gtest/gtest.h>

#include <climits>

namespace quillex::recording_overlays {
namespace {

TEST(HudSize, WidthGrowsWithAreaPauseAndMicrophone) {
    struct Case {
        bool area, pause, microphone;
        std::uint32_t width;
    };
    for (const Case& c : {Case{false, false, false, 316}, Case{true, false, false, 352},
                          Case{false, true, true, 388}, Case{true, true, true, 424}}) {
        HudSnapshot s;
        if (c.area) s.area = HudArea{};
        s.can_pause = c.pause;
        if (c.microphone) s.microphone_muted = false;
        EXPECT_EQ(hud_width(s), c.width);
    }
}

TEST(HudPlacement, CentredAboveTheBottomOfTheWorkArea) {
    EXPECT_EQ(hud_default_position({0, 0, 1920, 1040}, {388, 52}, 20),
              (platform::ScreenPoint{766, 968}));
    EXPECT_EQ(hud_default_position({1920, 28, 1280, 996}, {600, 78}, 30),
              (platform::ScreenPoint{2260, 916}));
    // Narrower and lower than the window: its left and top edges.
    EXPECT_EQ(hud_default_position({10, 20, 100, 40}, {316, 52}, 20),
              (platform::ScreenPoint{10, 20}));
}

TEST(HudLayoutKey, SortedWhateverTheMonitorOrder) {
    platform::MonitorInfo a;
    a.bounds = {0, 0, 1920, 1080};
    a.scale_factor = 1.0;
    platform::MonitorInfo b;
    b.bounds = {1920, 0, 2560, 1440};
    b.scale_factor = 1.5;
    EXPECT_EQ(monitor_layout_key({a, b}), "0,0,1920x1080@100;1920,0,2560x1440@150");
    EXPECT_EQ(monitor_layout_key({b, a}), monitor_layout_key({a, b}));
    EXPECT_EQ(monitor_layout_key({}), "");
}

TEST(HudStateRecord, KeysInOrderWithTheLabelsOfTheLanguage) {
    HudSnapshot s;
    s.present = true;
    s.elapsed_millis = 61500;
    s.running = true;
    s.can_pause = true;
    s.phase = HudPhase::paused;
    const std::string en = hud_state_json(s, "en");
    EXPECT_TRUE(en.starts_with(
        R"({"phase":"paused","elapsedMillis":61500,"running":true,"canPause":true,)"
        R"("microphoneMuted":null,"hasArea":false,"outlinePinned":false,"limitMillis":null,)"
        R"("labels":{"controls":"Recording controls","recording":"Recording",)"))
        << en;
    EXPECT_TRUE(en.ends_with(R"("stopsAt":"Stops automatically at {time}"}})")) << en;
    EXPECT_NE(hud_state_json(s, "tr").find(R"("stop":"Durdur")"), std::string::npos);
}

TEST(HudSnapshotStore, AppearingRecordingIsFreshAndUnpinned) {
    HudState state;
    HudSnapshot status;
    status.area = HudArea{1, 0, 0, 10, 10};
    store_hud_status(state, status);
    HudSnapshot s = state.take_fresh();
    EXPECT_TRUE(s.present);
    EXPECT_TRUE(s.fresh);
    state.with([](HudSnapshot& v) { v.outline_pinned = true; });
    store_hud_status(state, status);  // a later refresh keeps the pin
    s = state.take_fresh();
    EXPECT_FALSE(s.fresh);
    EXPECT_TRUE(s.outline_pinned);
    store_hud_status(state, std::nullopt);
    EXPECT_FALSE(state.get().present);
    store_hud_status(state, status);
    EXPECT_FALSE(state.get().outline_pinned);
}

// A finish, restart or resume that has taken the recording out keeps
// controls that show through it, with their last time, and brings up none
// (the recovery of an earlier take).
TEST(HudSnapshotStore, ATransitionWithoutARecordingOnlyKeepsShownControls) {
    HudSnapshot finishing;
    finishing.phase = HudPhase::finishing;
    finishing.has_recording = false;
    HudSnapshot restarting = finishing;
    restarting.phase = HudPhase::restarting;
    HudSnapshot resuming = finishing;
    resuming.phase = HudPhase::resuming;
    for (const HudSnapshot& transition : {finishing, restarting, resuming}) {
        HudState idle;
        store_hud_status(idle, transition);
        EXPECT_FALSE(idle.get().present);

        HudState shown;
        HudSnapshot live;
        live.elapsed_millis = 61'500;
        live.area = HudArea{1, 5, 5, 100, 50};
        live.can_pause = true;
        live.microphone_muted = false;
        live.limit_millis = 300'000;
        live.conceal = true;
        store_hud_status(shown, live);
        store_hud_status(shown, transition);
        const HudSnapshot kept = shown.get();
        EXPECT_TRUE(kept.present);
        EXPECT_EQ(kept.phase, transition.phase);
        // The time stops at its last value; the area and controls stay.
        EXPECT_EQ(kept.elapsed_millis, 61'500u);
        EXPECT_EQ(kept.area, live.area);
        EXPECT_TRUE(kept.can_pause);
        EXPECT_EQ(kept.microphone_muted, std::optional<bool>(false));
        EXPECT_EQ(kept.limit_millis, std::optional<std::uint64_t>(300'000));
        // A transition without a recording has no start options: whether
        // the controls keep out of the recording is the take's.
        EXPECT_TRUE(kept.conceal);
    }
}

// While a pause is under way the stopped segment is not yet in the
// recording's time: the controls' time stands where it was shown, on the
// first pause (where the recording's time is still 0) and on later ones
// (where it is the time at the last resume); the paused record then gives
// the recorded time.
TEST(HudSnapshotStore, APauseUnderWayKeepsTheTimeShown) {
    using namespace std::chrono_literals;
    const auto t0 = std::chrono::steady_clock::time_point{} + 100s;
    struct Case {
        std::uint64_t before_millis, at_last_resume;
    };
    for (const Case c : {Case{3'000, 0}, Case{45'000, 40'000}}) {
        HudState state;
        HudSnapshot live;
        live.running = true;
        live.elapsed_millis = c.before_millis;
        store_hud_status(state, live, t0);

        HudSnapshot pausing;
        pausing.phase = HudPhase::pausing;
        pausing.elapsed_millis = c.at_last_resume;
        store_hud_status(state, pausing, t0 + 700ms);
        EXPECT_EQ(state.get().elapsed_millis, c.before_millis + 700);
        // Later records of the same pause do not count on: time stands.
        store_hud_status(state, pausing, t0 + 1900ms);
        EXPECT_EQ(state.get().elapsed_millis, c.before_millis + 700);

        HudSnapshot paused;
        paused.phase = HudPhase::paused;
        paused.elapsed_millis = c.before_millis + 650;
        store_hud_status(state, paused, t0 + 2500ms);
        EXPECT_EQ(state.get().elapsed_millis, c.before_millis + 650);
    }
    // A recording that appears in a pause shows its own time.
    HudState fresh;
    HudSnapshot pausing;
    pausing.phase = HudPhase::pausing;
    pausing.elapsed_millis = 12'000;
    store_hud_status(fresh, pausing, t0);
    EXPECT_EQ(fresh.get().elapsed_millis, 12'000u);
}

TEST(HudOutline, RequestedWhilePinnedOrPointedAtAndFramedOutsideTheArea) {
    HudSnapshot s;
    s.present = true;
    s.area = HudArea{1, 5, 5, 100, 50};
    EXPECT_FALSE(outline_request(s));
    s.pointer_inside = true;
    EXPECT_EQ(outline_request(s), s.area);
    s.phase = HudPhase::finishing;
    EXPECT_FALSE(outline_request(s));
    EXPECT_EQ(outline_frame(100, 80, 320, 240), (platform::ScreenRect{97, 77, 326, 246}));
    EXPECT_EQ(outline_frame(0, 0, 0, 0), (platform::ScreenRect{-3, -3, 6, 6}));
    EXPECT_FALSE(outline_frame(INT_MIN, 0, 10, 10));
    EXPECT_FALSE(outline_frame(0, 0, -1, 10));
    EXPECT_FALSE(outline_frame(0, 0, INT_MAX, 10));
}

TEST(HudLimit, StopAfterMinutesCappedAtADayOrNone) {
    struct Case {
        std::optional<std::uint32_t> minutes;
        std::optional<std::uint64_t> millis;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt}, {0, std::nullopt},  {1, 60'000},
        {1440, 86'400'000},           {2000, 86'400'000}, {4'294'967'295u, 86'400'000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hud_limit_millis(c.minutes), c.millis) << c.minutes.value_or(0);
}

}  // namespace
}  // namespace quillex::recording_overlays
