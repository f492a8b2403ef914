/*
 * Checks how settings JSON becomes a Settings record: which faults stop the read, which values are
 * repaired instead, and what fills in absent keys. A case usually hands required_object one or two
 * extra members, so the eleven required keys stay present and only the members under test vary.
 * read then parses the text and passes it to settings_from_value, which gives either a record or
 * an error text. Error texts are compared whole, so a change of wording or of reading order fails
 * here. The last test covers default_settings, whose values differ from those the reader gives to
 * absent keys.
 */
#include <gtest/gtest.h>

#include <functional>

#include "app/settings/settings.hpp"
#include "app/settings/settings_test_support.hpp"

namespace quillex::settings {
namespace {

using testing::read;
using testing::required_object;

// The third object lacks both `language` and `shortcuts`. Only `language` is named, because the
// reader stops at the first gap.
TEST(SettingsReader, RequiredKeys) {
    EXPECT_EQ(read("{}").error(), "missing field `autoCopyLink`");
    EXPECT_EQ(read("[]").error(), "invalid type: sequence, expected struct Settings");
    EXPECT_EQ(
        read(
            R"({"autoCopyLink":true,"closeAfterUpload":true,"notifications":true,"rememberRegion":true,)"
            R"("showCursor":true,"format":"png","jpegQuality":1,"saveDirectory":"","launchAtStartup":true})")
            .error(),
        "missing field `language`")
        << "the first missing key in declaration order";
}

// The defaults for absent keys are not those of default_settings: here `onboarded` is true and
// images go to `ask`, while a fresh record has false and `folder`. An unknown key such as
// `someFutureKey` is ignored rather than refused.
TEST(SettingsReader, OnlyRequiredKeysTakeTheAbsentDefaults) {
    auto s = read(required_object(R"("someFutureKey":[1,2])"));
    ASSERT_TRUE(s) << s.error();
    EXPECT_TRUE(s->onboarded) << "absent means the setup was done";
    EXPECT_EQ(s->image_destination, ImageDestination::ask);
    EXPECT_EQ(s->recording_destination, ImageDestination::folder);
    EXPECT_EQ(s->saved_sizes, default_saved_sizes());
    EXPECT_EQ(s->saved_sizes[0].name, "1280 \u00d7 800");
    EXPECT_EQ(s->ai_provider, "mcp");
    EXPECT_EQ(s->quick_access_timeout, 15);
    EXPECT_EQ(s->editable.editable_capture_mib, 512u);
    EXPECT_EQ(s->history_retention, (HistoryRetention{HistoryRetention::Kind::count, 1000}));
    EXPECT_EQ(s->document, pdf::DocumentSettings{});
    EXPECT_TRUE(s->upload.destinations.empty());
    EXPECT_FALSE(s->close_after_upload) << "read from the object";
    // 85 is the value in required_object. default_settings would give 90, so this also shows that
    // the object's own value was used.
    EXPECT_EQ(s->jpeg_quality, 85);
}

// These keys are strict: a wrong type or an out-of-range number fails the whole read instead of
// falling back to a default.
TEST(SettingsReader, FailureMessages) {
    struct Case {
        const char* extra;
        const char* error;
    };
    // Integers are checked against the width of the field, so 70000 fails a u16, whose top is
    // 65535. A number written as a float is refused even when it is whole: 1e3 is reported as
    // `1000.0`. A choice may be a name or a map with exactly one key whose value is null, which is
    // why {"folder":1} fails on the 1 and a map with two keys fails as a map.
    const Case cases[] = {
        {R"("quickAccessTimeout":70000)", "invalid value: integer `70000`, expected u16"},
        {R"("quickAccessTimeout":-1)", "invalid value: integer `-1`, expected u16"},
        {R"("jpegQuality":85.5)", "invalid type: floating point `85.5`, expected u8"},
        {R"("jpegQuality":"85")", "invalid type: string \"85\", expected u8"},
        {R"("keepEditableCaptures":null)", "invalid type: null, expected a boolean"},
        {R"("editableCaptureDays":-1)", "invalid value: integer `-1`, expected u32"},
        {R"("editableCaptureMib":1e3)", "invalid type: floating point `1000.0`, expected u32"},
        {R"("imageDestination":"cloud")",
         "unknown variant `cloud`, expected one of `folder`, `ask`, `clipboard`"},
        {R"("recordingDestination":{"folder":1})", "invalid type: integer `1`, expected unit"},
        {R"("appearance":3)", "invalid type: integer `3`, expected string or map"},
        {R"("appearance":{"dark":null,"light":null})",
         "invalid value: map, expected map with a single key"},
        {R"("editorEscapeAction":{"save":true})", "invalid type: boolean `true`, expected unit"},
        {R"("aiProvider":null)", "invalid type: null, expected a string"},
        {R"("notifications":"yes")", "invalid type: string \"yes\", expected a boolean"},
        {R"("shortcuts":[])", "invalid type: sequence, expected a map"},
        {R"("shortcuts":{"region":"PrintScreen"})",
         "invalid type: string \"PrintScreen\", expected a sequence"},
        {R"("shortcuts":{"region":[1]})", "invalid type: integer `1`, expected a string"},
        {R"("recordingProfiles":"x")", "invalid type: string \"x\", expected struct Profiles"},
        {R"("recordingProfiles":{"items":[{"name":"a"}]})", "missing field `options`"},
        {R"("uploadDestinations":{})", "invalid type: map, expected a sequence"},
        {R"("uploadDestinations":[{"id":"a"}])", "missing field `name`"},
        {R"("defaultUploadDestination":1)", "invalid type: integer `1`, expected a string"},
    };
    for (const Case& c : cases) {
        auto s = read(required_object(c.extra));
        // A case that reads successfully ends the test here, since it has no error to compare. A
        // wrong message only marks its own case, and the loop goes on.
        ASSERT_FALSE(s) << c.extra;
        EXPECT_EQ(s.error(), c.error) << c.extra;
    }
}

// Each input holds several faults, to pin down which one wins. In the first, `appearance` sorts
// ahead of the others, but an unknown name there is repaired, so `captureSound` is the first real
// failure.
TEST(SettingsReader, WhichFailureIsReported) {
    // Own keys are visited in byte order of their names, whatever the text's order.
    EXPECT_EQ(read(required_object(R"("showLoupe":1,"appearance":"x","captureSound":"x")")).error(),
              "invalid type: string \"x\", expected a boolean");
    // A number is not repaired the way an unknown name is, so `appearance` now fails, and does so
    // before `showLoupe`.
    EXPECT_EQ(read(required_object(R"("showLoupe":1,"appearance":2)")).error(),
              "invalid type: integer `2`, expected string or map");
    // A bad own key comes before a missing required key and a bad embedded key.
    EXPECT_EQ(read(R"({"captureSound":1,"keepEditableCaptures":null})").error(),
              "invalid type: integer `1`, expected a boolean");
    // With only the embedded key bad, the missing required key is reported, so required keys are
    // checked before embedded ones.
    EXPECT_EQ(read(R"({"keepEditableCaptures":null})").error(), "missing field `autoCopyLink`");
    // `keepEditableClipboard` is reported although `uploadDestinations` is also bad and stands
    // earlier in the text.
    EXPECT_EQ(read(required_object(R"("uploadDestinations":3,"keepEditableClipboard":1)")).error(),
              "invalid type: integer `1`, expected a boolean");
}

// For these keys a bad value is dropped, clamped or replaced by a default, and the rest of the
// record still loads.
TEST(SettingsReader, LenientKeysRepairInsteadOfFailing) {
    struct Case {
        const char* extra;
        std::function<void(const Settings&)> check;
    };
    // Builds a check on the number of saved sizes. The inner lambda copies `n` because it runs
    // after this call has returned.
    const auto sizes = [](std::size_t n) {
        return [n](const Settings& s) { EXPECT_EQ(s.saved_sizes.size(), n); };
    };
    // Ten valid entries, two more than the eight that are kept.
    std::string ten_sizes = R"("savedSizes":[)";
    for (int i = 0; i < 10; ++i)
        ten_sizes += fmt::format(R"({}{{"name":"s{}","width":10,"height":10}})", i ? "," : "", i);
    ten_sizes += "]";
    // Names of 40 and 41 characters stand on either side of the length limit: the first is kept
    // and the second drops its entry.
    const std::string forty(40, 'n');
    const std::string forty_one(41, 'n');
    // Of these ten entries three survive: the 40-character name, "  Wide  " with its spaces
    // trimmed, and the array form, read as name, width, height. The others fall to a blank or
    // overlong name, a width of 0, 40000 or -1, or a missing height.
    const std::string names_json = fmt::format(
        R"("savedSizes":[{{"name":"   ","width":10,"height":10}},{{"name":"a","width":0,"height":100}},)"
        R"({{"name":"b","width":40000,"height":100}},{{"name":"{}","width":1,"height":1}},)"
        R"({{"name":"{}","width":1,"height":1}},{{"name":"  Wide  ","width":2,"height":3}},["Arr",4,5],)"
        R"(["short",1],{{"name":"c","width":1}},{{"name":"d","width":-1,"height":1}}])",
        forty_one, forty);
    // Cases hold bare pointers into ten_sizes and names_json, so both strings must outlive this
    // table and stay unchanged. A `captureDelay` of 4 becomes 0 while 10 is kept, so a delay is
    // not simply clamped to a range.
    const std::vector<Case> cases = {
        {R"("captureDelay":4)", [](const Settings& s) { EXPECT_EQ(s.capture_delay, 0); }},
        {R"("captureDelay":10)", [](const Settings& s) { EXPECT_EQ(s.capture_delay, 10); }},
        {R"("captureDelay":"5","recordingCountdown":5.0)",
         [](const Settings& s) { EXPECT_EQ(s.capture_delay + s.recording_countdown, 0); }},
        {R"("recordingCountdown":3)",
         [](const Settings& s) { EXPECT_EQ(s.recording_countdown, 3); }},
        {R"("savedSizes":null)",
         [](const Settings& s) { EXPECT_EQ(s.saved_sizes, default_saved_sizes()); }},
        {R"("savedSizes":[])", sizes(0)},
        {ten_sizes.c_str(), sizes(8)},
        {names_json.c_str(),
         [forty](const Settings& s) {
             // ASSERT leaves only this lambda, which is enough to keep the indexing below within
             // bounds.
             ASSERT_EQ(s.saved_sizes.size(), 3u);
             EXPECT_EQ(s.saved_sizes[0].name, forty);
             EXPECT_EQ(s.saved_sizes[1], (SavedSize{"Wide", 2, 3}));
             EXPECT_EQ(s.saved_sizes[2], (SavedSize{"Arr", 4, 5}));
         }},
        {R"("autoScroll":{"maxSeconds":2,"maxHeight":5e6})",
         [](const Settings& s) {
             // Both ends are clamped: 2 rises to 10 and 5e6 drops to 1000000. Unlike the strict
             // integers, these limits accept floats and round them, so 120.5 becomes 121.
             EXPECT_EQ(s.auto_scroll, (AutoScrollLimits{10, 1000000}));
         }},
        {R"("autoScroll":{"maxSeconds":120.5})",
         [](const Settings& s) { EXPECT_EQ(s.auto_scroll.max_seconds, 121u); }},
        {R"("autoScroll":"fast")",
         [](const Settings& s) { EXPECT_EQ(s.auto_scroll, AutoScrollLimits{}); }},
        {R"("pageWatch":{"maxPages":0})",
         [](const Settings& s) { EXPECT_EQ(s.page_watch.max_pages, 1u); }},
        {R"("pageWatch":{"maxPages":2500.4})",
         [](const Settings& s) { EXPECT_EQ(s.page_watch.max_pages, 2000u); }},
        {R"("pageWatch":{"maxPages":"9"})",
         [](const Settings& s) { EXPECT_EQ(s.page_watch.max_pages, 500u); }},
        {R"("document":{"dpi":1200})", [](const Settings& s) { EXPECT_EQ(s.document.dpi, 600u); }},
        {R"("appearance":"sepia")",
         [](const Settings& s) { EXPECT_EQ(s.appearance, Appearance::system); }},
        {R"("appearance":{"light":null})",
         [](const Settings& s) { EXPECT_EQ(s.appearance, Appearance::light); }},
        {R"("colourFormat":"HEX","quickAccessCorner":"bottomright")",
         [](const Settings& s) {
             // Letter case is ignored for these two names.
             EXPECT_EQ(s.colour_format, ColourFormat::hex);
             EXPECT_EQ(s.quick_access_corner, QuickAccessCorner::bottom_right);
         }},
        {R"("colourFormat":"oklch","quickAccessCorner":"topLeft","editorDockMode":"fixed")",
         [](const Settings& s) {
             EXPECT_EQ(s.colour_format, ColourFormat::oklch);
             EXPECT_EQ(s.quick_access_corner, QuickAccessCorner::top_left);
             EXPECT_EQ(s.editor_dock_mode, EditorDockMode::fixed);
         }},
        {R"("editorEscapeAction":{"save":null},"quickAccessShow":"sometimes")",
         [](const Settings& s) {
             EXPECT_EQ(s.editor_escape_action, EditorEscapeAction::save);
             EXPECT_EQ(s.quick_access_show, QuickAccessShow::automatic);
         }},
        {R"("editorShortcuts":{"undo":"Ctrl+Z","redo":3})",
         [](const Settings& s) {
             // Only the entry that is not a string is dropped; `undo` survives beside it.
             EXPECT_EQ(s.editor_shortcuts, (EditorShortcutMap{{"undo", "Ctrl+Z"}}));
         }},
        {R"("editorShortcuts":null)",
         [](const Settings& s) { EXPECT_TRUE(s.editor_shortcuts.empty()); }},
        {R"("backgroundPresets":{"items":[{"id":"a"}],"revision":2})",
         [](const Settings& s) {
             // The incomplete preset is dropped, but the revision next to it is still read.
             EXPECT_TRUE(s.background_presets.items.empty());
             EXPECT_EQ(s.background_presets.revision, 2u);
         }},
        {R"("editableCaptureDays":0,"editableCaptureMib":10000)",
         [](const Settings& s) {
             EXPECT_EQ(s.editable.editable_capture_days, 0u)
                 << "kept by the reader; load and save clamp";
             EXPECT_EQ(s.editable.editable_capture_mib, 10000u);
         }},
        {R"("shortcuts":{"region":["A","B"]},"uploadEndpoint":"https://x")",
         [](const Settings& s) {
             // This `shortcuts` member replaces the empty one in required_object, and
             // `uploadEndpoint` does not make the read fail.
             EXPECT_EQ(s.shortcuts, (ShortcutMap{{"region", {"A", "B"}}}));
         }},
    };
    for (const Case& c : cases) {
        auto s = read(required_object(c.extra));
        ASSERT_TRUE(s) << c.extra << ": " << s.error();
        // The checks run inside lambdas, so without this trace a failure would not say which case
        // it belongs to.
        SCOPED_TRACE(c.extra);
        c.check(*s);
    }
}

// A rule that is not accepted falls back to count:1000 and never fails the read.
TEST(HistoryRetention, ReadsOnlyTheAcceptedRules) {
    struct Case {
        const char* json;
        HistoryRetention rule;
    };
    using K = HistoryRetention::Kind;
    const HistoryRetention fallback{K::count, 1000};
    // A plus sign and leading zeros are allowed, so "days:+030" reads as 30. Amounts come from a
    // fixed choice: 31 days and 200 items are refused. Letter case and trailing spaces count.
    // 18446744073709551617 is two to the 64th plus one, which would wrap to 1 if overflow went
    // unnoticed.
    const Case cases[] = {
        {R"("days:30")", {K::days, 30}},
        {R"("days:+030")", {K::days, 30}},
        {R"("count:0500")", {K::count, 500}},
        {R"("all")", {K::all, 0}},
        {R"("days:31")", fallback},
        {R"("count:200")", fallback},
        {R"("ALL")", fallback},
        {"1000", fallback},
        {R"("count:")", fallback},
        {R"("count:+")", fallback},
        {R"("days:-30")", fallback},
        {R"("count:18446744073709551617")", fallback},
        {R"("days:30 ")", fallback},
    };
    for (const Case& c : cases) {
        // The JSON value is pasted in as it stands, so the unquoted 1000 arrives as a number and
        // not as a string.
        auto s = read(required_object(std::string(R"("historyRetention":)") + c.json));
        ASSERT_TRUE(s) << c.json;
        EXPECT_EQ(s->history_retention, c.rule) << c.json;
    }
    // Writing gives the plain form that the reader accepts, with no sign or leading zeros; `all`
    // carries no amount.
    EXPECT_EQ(history_retention_text({K::days, 30}), "days:30");
    EXPECT_EQ(history_retention_text({K::count, 5000}), "count:5000");
    EXPECT_EQ(history_retention_text({K::all, 0}), "all");
}

// These are the values of a record made from nothing, where setup is still to be done.
TEST(DefaultSettings, AreCompleteAndFresh) {
    Settings a = default_settings();
    EXPECT_FALSE(a.onboarded);
    EXPECT_EQ(a.image_destination, ImageDestination::folder);
    EXPECT_EQ(a.language, "system");
    EXPECT_EQ(a.format, "png");
    EXPECT_EQ(a.jpeg_quality, 90);
    EXPECT_EQ(a.shortcuts.size(), 17u);
    EXPECT_EQ(a.shortcuts.at("region"),
              (std::vector<std::string>{"PrintScreen", "CommandOrControl+Shift+S"}));
    EXPECT_EQ(a.shortcuts.at("fullscreenSave"), (std::vector<std::string>{"Shift+PrintScreen"}));
    // Emptying this copy would show in the next call if the two shared their map.
    a.shortcuts.clear();
    EXPECT_EQ(default_settings().shortcuts.size(), 17u) << "every call builds a new value";
}

}  // namespace
}  // namespace quillex::settings
