/*
 * Pins the exact JSON text of the hand-off records and the choice of source for a crop. One sample
 * record serves the record tests, which compare whole strings or their ends, so a change in key
 * order, escaping or null handling shows up. The source tests run tables of cases through a single
 * check.
 */
#include "app/ai/agent_handoff.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace quillex::ai {
namespace {

using namespace std::chrono;

// Builds a UTC time from calendar parts; the fraction is added on top of whole seconds.
UtcTime at(int y, unsigned mo, unsigned d, int h, int mi, int s, nanoseconds frac = {}) {
    return sys_days{year{y} / mo / d} + hours{h} + minutes{mi} + seconds{s} + frac;
}

// Gathers the awkward values in one record: quotes and a backslash to escape, no capture time, a
// placement that is not a number, and annotation keys given out of alphabetical order.
HandoffAnnotation window_handoff() {
    HandoffAnnotation a;
    a.summary = {"item-1",
                 at(2025, 3, 4, 5, 6, 7, milliseconds{120}),
                 std::nullopt,
                 WindowSource{42, "Say \"hi\"", "Edit\\or"},
                 {1, 2, 30, 40},
                 30,
                 40};
    a.image_placement[0] = 0.5;
    // NaN has no JSON form; the expected text shows null in its place.
    a.image_placement[3] = std::numeric_limits<double>::quiet_NaN();
    a.annotations = {json::Object{{"z", 1}, {"a", 0.1}}};
    return a;
}

TEST(HandoffRecords, AnnotationKeysInTableOrderAndSummaryIsItsPrefix) {
    const HandoffAnnotation a = window_handoff();
    const std::string annotation = *write_handoff_annotation(a);
    EXPECT_EQ(annotation,
              "{\"id\":\"item-1\",\"sentAt\":\"2025-03-04T05:06:07.120Z\",\"capturedAt\":null,"
              "\"source\":{\"kind\":\"window\",\"id\":42,\"title\":\"Say "
              "\\\"hi\\\"\",\"appName\":\"Edit\\\\or\"},"
              "\"crop\":{\"x\":1,\"y\":2,\"width\":30,\"height\":40},\"width\":30,\"height\":40,"
              "\"imagePlacement\":[0.5,0,0,null],\"annotations\":[{\"a\":0.1,\"z\":1}]}");
    const std::string summary = *write_handoff_summary(a.summary);
    // Cuts just before the comma that leads to imagePlacement. Adding the closing brace must then
    // give the summary text exactly.
    const std::string prefix = annotation.substr(0, annotation.find(",\"imagePlacement\""));
    EXPECT_EQ(summary, prefix + "}");
}

TEST(HandoffRecords, SourcesOfEveryKind) {
    struct Case {
        CaptureSource source;
        const char* json;
    } cases[] = {
        {DesktopSource{}, "{\"kind\":\"desktop\"}"},
        {RegionSource{{5, 6, 7, 8}},
         "{\"kind\":\"region\",\"rect\":{\"x\":5,\"y\":6,\"width\":7,\"height\":8}}"},
        {MonitorSource{std::nullopt, "HDMI-1"},
         "{\"kind\":\"monitor\",\"id\":null,\"name\":\"HDMI-1\"}"},
        {MonitorSource{3, "eDP"}, "{\"kind\":\"monitor\",\"id\":3,\"name\":\"eDP\"}"},
        {ImageSource{}, "{\"kind\":\"image\"}"},
    };
    for (const Case& c : cases) {
        // A fresh writer for each case, since text() is compared as a whole.
        json::Writer w;
        write_capture_source(w, c.source);
        EXPECT_EQ(w.text(), c.json);
    }
}

TEST(HandoffRecords, CapturedTimeAndEmptyAnnotations) {
    HandoffAnnotation a = window_handoff();
    // A time on a whole second is expected without a fraction, unlike the .120 of sentAt.
    a.summary.captured_at = at(2025, 1, 1, 0, 0, 0);
    a.annotations.clear();
    const std::string text = *write_handoff_annotation(a);
    EXPECT_NE(text.find("\"capturedAt\":\"2025-01-01T00:00:00Z\""), std::string::npos);
    EXPECT_TRUE(text.ends_with("\"annotations\":[]}"));
}

// A crop handed to an agent names what it shows: the first candidate that
// shows it, in list order, wins.
TEST(HandoffSource, FirstCandidateThatShowsTheCropWins) {
    // The crop spans 100 to 150 on both axes. The monitor holds it, one window equals it, and the
    // wider window holds it without being equal, which does not count for a window. In the last
    // case the monitor ends at 120, short of 150, so the region is expected.
    const PixelRect crop{100, 100, 50, 50};
    const SourceCandidate monitor{{0, 0, 1920, 1080}, MonitorSource{1, "DP-1"}};
    const SourceCandidate window{crop, WindowSource{9, "Doc", "Editor"}};
    const SourceCandidate wider_window{{0, 0, 400, 400}, WindowSource{4, "Big", "Viewer"}};
    struct Case {
        const char* what;
        std::optional<CaptureSource> own;
        std::vector<SourceCandidate> candidates;
        CaptureSource expected;
    } cases[] = {
        {"a grab of one window", WindowSource{3, "t", "a"}, {monitor}, WindowSource{3, "t", "a"}},
        {"monitor first", std::nullopt, {monitor, window}, MonitorSource{1, "DP-1"}},
        {"window first", std::nullopt, {window, monitor}, WindowSource{9, "Doc", "Editor"}},
        {"a window that only holds the crop",
         std::nullopt,
         {wider_window, monitor},
         MonitorSource{1, "DP-1"}},
        {"no candidates", std::nullopt, {}, RegionSource{crop}},
        {"crop outside",
         std::nullopt,
         {{{0, 0, 120, 120}, MonitorSource{2, "x"}}},
         RegionSource{crop}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(handoff_source_for_crop(c.own, c.candidates, crop), c.expected) << c.what;
}

}  // namespace
}  // namespace quillex::ai
