/*
 * Checks, on literal values alone, the rules that decide what a finished capture leaves in the
 * library. The cases go from hiding annotations and the two settings, through the pick of one
 * history entry by action, location and time, to the three final flags. The two helpers only build
 * input, and the tests share no state, so a row can be added or changed without touching another
 * test.
 */
#include "app/ocr/capture_indexing.hpp"

#include <gtest/gtest.h>

namespace quillex::app_ocr {
namespace {

// Gives an object whose member values are all strings, enough for the "tool" and "focus" members
// the cases need.
json::Value annotation(std::vector<std::pair<std::string, std::string>> members) {
    json::Object o;
    for (auto& [k, v] : members) o.emplace(k, json::Value(v));
    return json::Value(std::move(o));
}

// One hiding annotation is enough, as the arrow next to the pixelate tool shows. Names match by
// exact case, so "Pixelate" hides nothing, and a value that is not an object is passed over even
// when it is the bare string "pixelate".
TEST(CaptureIndexable, HidingAnnotationsPreventIndexing) {
    struct Case {
        std::string name;
        std::vector<json::Value> annotations;
        bool expected;
    };
    const Case cases[] = {
        {"none", {}, true},
        {"pixelate", {annotation({{"tool", "arrow"}}), annotation({{"tool", "pixelate"}})}, false},
        {"blur spotlight", {annotation({{"tool", "spotlight"}, {"focus", "blur"}})}, false},
        {"dim spotlight", {annotation({{"tool", "spotlight"}, {"focus", "dim"}})}, true},
        {"not objects", {json::Value("pixelate"), json::Value(3)}, true},
        {"tool case", {annotation({{"tool", "Pixelate"}})}, true},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the streamed
    // name tells which row failed.
    for (const auto& c : cases) EXPECT_EQ(capture_indexable(c.annotations), c.expected) << c.name;
}

TEST(CaptureIndexInfo, KeepsOnlyWhatTheSettingsAllow) {
    const CaptureSource source{"Firefox", "Bank statement"};
    auto both = capture_index_info({}, {}, source, true, true);
    EXPECT_EQ(both.app, "Firefox");
    EXPECT_EQ(both.title, "Bank statement");
    auto app_only = capture_index_info({}, {}, source, true, false);
    EXPECT_EQ(app_only.app, "Firefox");
    EXPECT_FALSE(app_only.title.has_value());
    // No source stands for a window that was not found: both settings are on, yet neither string
    // may appear.
    auto gone = capture_index_info({}, {}, std::nullopt, true, true);
    EXPECT_FALSE(gone.app || gone.title);
    // Empty strings must come back as absent values, because the fields promise never to hold an
    // empty string.
    auto empty = capture_index_info({}, {}, CaptureSource{"", ""}, true, true);
    EXPECT_FALSE(empty.app || empty.title);
}

// The creation time stays raw text, so a case can also pass one that does not parse.
settings::HistoryEntry entry(std::string id, std::string created, std::string kind,
                             std::string location = "") {
    settings::HistoryEntry e;
    e.id = std::move(id);
    e.created_at = std::move(created);
    e.kind = std::move(kind);
    e.location = std::move(location);
    return e;
}

// Every lookup uses the same capture time, 10:00:00. An entry must fit the action, and for saves
// and uploads the location, and must not be older than the capture.
TEST(ChooseHistoryEntry, MatchesTheActionsEntryWrittenAfterTheCapture) {
    const auto captured = *settings::parse_rfc3339("2025-03-01T10:00:00Z");
    const std::vector<settings::HistoryEntry> history = {
        entry("u2", "2025-03-01T10:00:05Z", "upload", "https://x/1"),
        entry("u1", "2025-03-01T10:00:09Z", "upload", "https://x/1"),
        entry("s1", "2025-03-01T10:00:01Z", "save", "/p/shot.png"),
        entry("s0", "2025-03-01T09:59:59Z", "save", "/p/old.png"),
        entry("c1", "2025-03-01T10:00:02Z", "copy"),
        entry("bad", "yesterday", "save", "/p/bad.png"),
    };
    // Both uploads share a location, so the later time decides: u1 at 10:00:09 beats u2 at
    // 10:00:05 although u2 comes first in the list.
    EXPECT_EQ(choose_history_entry(history, "upload", "https://x/1", std::nullopt, captured), "u1");
    EXPECT_EQ(choose_history_entry(history, "save", "/p/shot.png", std::nullopt, captured), "s1");
    // s0 has the right location but was created at 09:59:59, one second before the capture.
    EXPECT_EQ(choose_history_entry(history, "save", "/p/old.png", std::nullopt, captured),
              std::nullopt);
    // "yesterday" is no RFC 3339 time, so the entry cannot be shown to follow the capture and is
    // left out.
    EXPECT_EQ(choose_history_entry(history, "save", "/p/bad.png", std::nullopt, captured),
              std::nullopt);
    EXPECT_EQ(choose_history_entry(history, "save", "", std::nullopt, captured), std::nullopt);
    EXPECT_EQ(choose_history_entry(history, "copy", "", std::nullopt, captured), "c1");
    // A given id does not override the other conditions: c1 exists, but it is a copy and the
    // action is a save.
    EXPECT_EQ(choose_history_entry(history, "save", "/p/shot.png", std::string("c1"), captured),
              std::nullopt);
    EXPECT_EQ(choose_history_entry(history, "save", "/p/shot.png", std::string("s1"), captured),
              "s1");

    auto two_copies = history;
    // c2 is created exactly at the capture time and still counts, which makes it a rival of c1.
    // Copies have no location to tell them apart, so only an explicit id settles the choice.
    two_copies.push_back(entry("c2", "2025-03-01T10:00:00Z", "copy"));
    EXPECT_EQ(choose_history_entry(two_copies, "copy", "", std::nullopt, captured), std::nullopt);
    EXPECT_EQ(choose_history_entry(two_copies, "copy", "", std::string("c2"), captured), "c2");

    // Equal times: the earlier one in the list wins.
    const std::vector<settings::HistoryEntry> tie = {
        entry("first", "2025-03-01T10:00:05Z", "upload", "L"),
        entry("second", "2025-03-01T10:00:05Z", "upload", "L")};
    EXPECT_EQ(choose_history_entry(tie, "upload", "L", std::nullopt, captured), "first");
}

// The app name and title are set by hand and stay set, so a false flag comes from the decision and
// not from a missing string.
TEST(IndexingDecision, AppTitleAndOcrByActionSettingsAndFile) {
    CaptureIndexInfo info;
    info.app = "Files";
    info.title = "Report";
    struct Case {
        std::string name;
        bool indexable;
        std::string action, location;
        bool remember, index;
        IndexingDecision expected;
    };
    // Hidden content blocks the title and the recognition but not the app name. An upload keeps
    // its title yet is not submitted even as a PNG, and "/p/.png" counts as a name without an
    // extension.
    const Case cases[] = {
        {"save png", true, "save", "/p/shot.PNG", true, true, {true, true, true}},
        {"indexing off", true, "save", "/p/shot.png", true, false, {true, false, false}},
        {"bmp", true, "save", "/p/shot.bmp", true, true, {true, true, false}},
        {"gif", true, "save", "/p/shot.gif", false, true, {false, true, false}},
        {"pdf", true, "save", "/p/doc.pdf", true, true, {true, true, false}},
        {"hidden", false, "save", "/p/shot.png", true, true, {true, false, false}},
        {"copy", true, "copy", "", true, true, {true, false, false}},
        {"upload", true, "upload", "https://x/a.png", true, true, {true, true, false}},
        {"dot file", true, "save", "/p/.png", true, true, {true, true, false}},
    };
    for (const auto& c : cases) {
        info.indexable = c.indexable;
        const auto d = indexing_decision(info, c.action, c.location, c.remember, c.index);
        EXPECT_EQ(d.record_app, c.expected.record_app) << c.name;
        EXPECT_EQ(d.record_title, c.expected.record_title) << c.name;
        EXPECT_EQ(d.submit_ocr, c.expected.submit_ocr) << c.name;
    }
}

}  // namespace
}  // namespace quillex::app_ocr
