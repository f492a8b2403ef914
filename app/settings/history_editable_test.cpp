/*
 * Tests the editable capture store and its retention window, along with the time format, linked
 * still names and a refused history write. Most tests walk a table of cases and print the failing
 * input, so a new rule usually means a new row. Times are fixed values rather than the clock,
 * which keeps the boundary cases exact.
 */
#include "app/settings/history_editable.hpp"

#include <gtest/gtest.h>

#include "app/settings/history_test_fixture.hpp"
#include "app/settings/history_timeline.hpp"

namespace quillex::settings {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

TEST(EditableCaptureStore, RefusesWhatCannotNameAFile) {
    EditableCaptureStore store;
    // Accepts every image, so the one-byte "image" below gets through and only the id and folder
    // rules can refuse a write.
    const ImageLimitCheck pass = [](std::span<const std::uint8_t>) {
        return std::optional<std::string>();
    };
    const EditableCapture capture{{1}, json::Array{}};
    file_names::testing::TestFolder folder;
    struct Case {
        fs::path folder;
        std::string id;
        std::string error;
    } cases[] = {
        {folder.path(), "", "Invalid capture ID"},
        {folder.path(), "../escape", "Invalid capture ID"},
        {folder.path(), std::string(65, 'a'), "Invalid capture ID"},
        {folder.path(), "a.b", "Invalid capture ID"},
        {fs::path(), "abc", "Missing editable capture directory"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(store.write_editable_capture(c.folder, c.id, capture, 512, pass), c.error)
            << c.id;
    // The refused writes must leave nothing behind, not even a temporary file.
    EXPECT_TRUE(fs::is_empty(folder.path()));
    // 64 characters is the longest id allowed, one less than the refused row above, and capital
    // hex digits count too.
    EXPECT_EQ(store.write_editable_capture(folder.path(), std::string(64, 'F'), capture, 512, pass),
              std::nullopt);
}

TEST(EditableCaptureRetained, KindsAndTheDayWindow) {
    // Midnight UTC on 7 March 2026. With a 7-day window, week_ago expires exactly at `now` and is
    // out, while nearly expires one second later and is still kept.
    const TimePoint now = sys_days{year{2026} / 3 / 7};
    const std::string week_ago = format_rfc3339_utc(now - days{7});
    const std::string nearly = format_rfc3339_utc(now - days{7} + seconds{1});
    // Saves and uploads are kept, clipboard copies are not, and the window is 7 days.
    const EditableCaptureSettings settings{true, false, 7, 512};
    struct Case {
        std::string kind, created_at;
        EditableCaptureSettings settings;
        bool retained;
    } cases[] = {
        {"save", nearly, settings, true},
        {"upload", nearly, settings, true},
        {"save", week_ago, settings, false},
        {"copy", nearly, settings, false},
        {"copy", nearly, {false, true, 7, 512}, true},
        {"Save", nearly, settings, false},
        {"save", "2026-03-06 12:00:00+01:00", settings, true},
        {"save", "yesterday", settings, false},
        {"save", nearly, {true, false, 0, 512}, false},
    };
    // "Save" fails because kinds match by exact case. The row with an offset is 11:00 UTC on 6
    // March, well inside the window. With 0 days a capture expires at its own creation time, so
    // even nearly is out.
    for (const auto& c : cases)
        EXPECT_EQ(editable_capture_retained(c.kind, c.created_at, c.settings, now), c.retained)
            << c.kind << " " << c.created_at;
}

// Offsets are subtracted to reach UTC: 23:34:05-03:30 on 1 January is 03:04:05 on 2 January.
// Digits past the ninth are dropped, and second 60 rolls over to 03:05:00, which is base plus 55
// seconds.
TEST(Rfc3339, ReadsOffsetsAndFractions) {
    const TimePoint base = sys_days{year{2025} / 1 / 2} + hours{3} + minutes{4} + seconds{5};
    struct Case {
        std::string text;
        std::optional<TimePoint> expected;
    } cases[] = {
        {"2025-01-02T03:04:05+00:00", base},
        {"2025-01-02t03:04:05Z", base},
        {"2025-01-02 05:04:05+02:00", base},
        {"2025-01-01T23:34:05-03:30", base},
        {"2025-01-02T03:04:05.5Z", base + milliseconds{500}},
        {"2025-01-02T03:04:05.1234567891Z", base + nanoseconds{123456789}},
        {"2025-01-02T03:04:60Z", base + seconds{55}},
        {"2025-02-29T00:00:00Z", std::nullopt},
        {"2025-01-02T03:04:05", std::nullopt},
        {"2025-01-02T03:04:05.Z", std::nullopt},
        {"2025-01-02T24:00:00Z", std::nullopt},
        {"2025-01-02T03:04:05+24:00", std::nullopt},
        {"2025-1-02T03:04:05Z", std::nullopt},
        {"2025-01-02T03:04:05Z ", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_rfc3339(c.text), c.expected) << c.text;

    // Written with the fewest fraction digits that are exact, UTC marked
    // either way.
    const struct {
        TimePoint time;
        UtcMark mark;
        const char* text;
    } written[] = {
        {base, UtcMark::offset, "2025-01-02T03:04:05+00:00"},
        {base + milliseconds{120}, UtcMark::offset, "2025-01-02T03:04:05.120+00:00"},
        {base + microseconds{1}, UtcMark::offset, "2025-01-02T03:04:05.000001+00:00"},
        {base + nanoseconds{100}, UtcMark::offset, "2025-01-02T03:04:05.000000100+00:00"},
        {base, UtcMark::z, "2025-01-02T03:04:05Z"},
        {base + milliseconds{250}, UtcMark::z, "2025-01-02T03:04:05.250Z"},
        {base + microseconds{120'001}, UtcMark::z, "2025-01-02T03:04:05.120001Z"},
        {TimePoint{seconds{946684799}} + nanoseconds{1}, UtcMark::z,
         "1999-12-31T23:59:59.000000001Z"},
        {TimePoint{seconds{-1}}, UtcMark::offset, "1969-12-31T23:59:59+00:00"},
    };
    // Fractions come in groups of three digits: 120 ms is .120, 1 microsecond is .000001 and 100
    // ns is .000000100. The row at -1 second checks that a time before the epoch falls on the
    // previous day instead of being rounded towards zero.
    for (const auto& c : written) EXPECT_EQ(format_rfc3339_utc(c.time, c.mark), c.text) << c.text;
}

// The name the app gave the file: a UUID and a picture extension. Anything
// else in history.json never names a file for the purge to delete.
TEST(LinkedStillName, OnlyAUuidWithAPictureExtension) {
    // The identifier may have hyphens, have none, or stand in braces, in either letter case.
    for (const char* name :
         {"0f8b1c2d-3e4f-4a5b-8c6d-7e8f9a0b1c2d.png", "0F8B1C2D3E4F4A5B8C6D7E8F9A0B1C2D.jpg",
          "{0f8b1c2d-3e4f-4a5b-8c6d-7e8f9a0b1c2d}.webp"})
        EXPECT_TRUE(recording_timeline::validate_linked_still_name(name)) << name;
    // The extension is matched by case, so .PNG is refused, and an extra ".still" after the
    // identifier is refused as well.
    for (const char* name : {"", ".", "..", "still-1.png", "notes.txt", ".hidden", "a/b.png",
                             "../x.png", "/abs.png", "0f8b1c2d-3e4f-4a5b-8c6d-7e8f9a0b1c2d.PNG",
                             "0f8b1c2d-3e4f-4a5b-8c6d-7e8f9a0b1c2d.still.png"})
        EXPECT_EQ(recording_timeline::validate_linked_still_name(name).error(),
                  "Invalid linked still name")
            << name;
}

class HistoryWrite : public testing::HistoryFixture {};

TEST_F(HistoryWrite, FolderWithoutParentIsRefused) {
    HistoryServices s = services();
    // The provider itself succeeds but yields an empty path, so the refusal has to come from the
    // write and not from a failed folder lookup.
    s.data_folder = []() -> std::expected<fs::path, std::string> { return fs::path(); };
    History history(s);
    auto added = history.history_add_entry("save", "/x.png", std::nullopt, nullptr);
    // Stops the test here on an unexpected success, because error() may only be read when there is
    // no value.
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error(), "Missing history directory");
}

}  // namespace
}  // namespace quillex::settings
