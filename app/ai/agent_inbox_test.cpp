/*
 * Tests that mostly run the agent inbox against real folders under a temporary directory, then
 * check both the returned values and what is left on disk. Small helpers write finished item
 * folders directly, so listing, counting, clearing and pruning can be tried at chosen ages without
 * going through publishing. Item times are set relative to one fixed instant that is also passed
 * in as the current time, which lets the age limit be tested to the microsecond. Publishing is
 * checked by reading its files back with read_summary and read_handoff_annotation. Window names
 * come from a fake window system and need no disk.
 */
#include "app/ai/agent_inbox.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/testing/fake_random.hpp"
#include "platform/testing/fake_screen.hpp"
#include "platform/testing/scoped_temp_dir.hpp"

namespace quillex::ai {
namespace {

namespace fs = std::filesystem;
using platform::testing::ScopedTempDir;

// The exact instant is 2025-06-15T15:06:40Z; the JSON text expected in
// SummariesFallBackToTheAnnotation depends on it, so changing this value means changing that
// string too.
constexpr std::int64_t kNow = 1'750'000'000'000'000;  // µs, mid-2025
// Sixteen letters, the length an item or staging name needs; ItemNames shows 15 and 17 being
// refused.
const std::string kSuffix = "abcdefghijABCDEF";

std::string item_name(std::int64_t time, std::string_view suffix = kSuffix) {
    // Padding to 20 digits makes the byte order of names agree with the order of their times. Time
    // 42 gives eighteen zeros, then 42, a dash and the suffix: 20 + 1 + 16 = 37 characters, the
    // length the size-limit test below counts on.
    return fmt::format("{:020}-{}", time, suffix);
}

// The id is left unset: write_item fills it with the folder name, while publishing sets its own.
// Width, height and the last two placement values repeat the crop's 30 by 40, so the record agrees
// with itself.
HandoffAnnotation record_at(std::int64_t micros) {
    HandoffAnnotation r;
    r.summary.sent_at = UtcTime(std::chrono::microseconds(micros));
    r.summary.source = ImageSource{};
    r.summary.crop = {1, 2, 30, 40};
    r.summary.width = 30;
    r.summary.height = 40;
    r.image_placement[2] = 30;
    r.image_placement[3] = 40;
    return r;
}

// An item as the app writes it, sent at `time`.
void write_item(const ScopedTempDir& dir, const std::string& name, std::int64_t time) {
    HandoffAnnotation r = record_at(time);
    // The id must equal the folder name, as it does in a published item; the summary tests
    // recognise items by it.
    r.summary.id = name;
    dir.write("agent-inbox/" + name + "/image.png", "png");
    dir.write("agent-inbox/" + name + "/annotation.json", *write_handoff_annotation(r));
    dir.write("agent-inbox/" + name + "/summary.json", *write_handoff_summary(r.summary));
}

// Reduces paths to their last part, so expectations need not include the temporary folder.
std::vector<std::string> names(const std::vector<fs::path>& paths) {
    std::vector<std::string> out;
    for (const fs::path& p : paths) out.push_back(p.filename().string());
    return out;
}

TEST(AgentInbox, ItemNames) {
    struct Case {
        std::string name;
        std::optional<std::int64_t> time;
    };
    // The largest 64-bit time, 9223372036854775807, fills 19 digits and still parses behind one
    // zero; one more would overflow and yields nothing. A dash is refused in front of the digits,
    // among them and in the suffix, so no name can be read as a negative time.
    const Case cases[] = {
        {item_name(42), 42},
        {"09223372036854775807-" + kSuffix, INT64_MAX},
        {"09223372036854775808-" + kSuffix, std::nullopt},
        {item_name(42, "abcdefghijABCDE"), std::nullopt},
        {item_name(42, "abcdefghijABCDEFG"), std::nullopt},
        {item_name(42, "abcdefghijABCDE-"), std::nullopt},
        {"-0000000000000000042-" + kSuffix, std::nullopt},
        {"0000000000-000000042-" + kSuffix, std::nullopt},
        {".pending-" + kSuffix, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(inbox_item_time(c.name), c.time) << c.name;
    EXPECT_TRUE(is_staging_name(".pending-" + kSuffix));
    EXPECT_FALSE(is_staging_name(".pending-abc"));
}

// Of the 25 items written, one is a full week old and expires. That leaves 24 young ones for 20
// places, so the four oldest of these go as well.
TEST(AgentInbox, ListingKeepsTwentyYoungItemsNewestFirst) {
    ScopedTempDir dir;
    const fs::path inbox = dir / "agent-inbox";
    EXPECT_TRUE(list_agent_inbox(inbox, kNow)->empty()) << "a missing inbox is empty";
    const std::int64_t week = kInboxMaxAgeMicros;
    write_item(dir, item_name(kNow - week), kNow - week);          // exactly 7 days: deleted
    write_item(dir, item_name(kNow - week + 1), kNow - week + 1);  // one µs younger: kept
    for (int i = 0; i < 20; ++i) write_item(dir, item_name(kNow - 1000 + i), kNow - 1000 + i);
    // Same time: the greater suffix first (b before a before Z).
    write_item(dir, item_name(kNow, "aaaaaaaaaaaaaaaa"), kNow);
    write_item(dir, item_name(kNow, "baaaaaaaaaaaaaaa"), kNow);
    write_item(dir, item_name(kNow, "Zaaaaaaaaaaaaaaa"), kNow);
    // Not items: never touched, whatever their age.
    for (const std::string& other :
         {item_name(1, "short"), std::string("-") + item_name(1).substr(1),
          std::string(".pending-abc")})
        fs::create_directories(inbox / other);
    // The name is a valid one with time 1, far older than a week, so only its being a regular file
    // keeps it from deletion.
    dir.write("agent-inbox/" + item_name(1), "a file, not a folder");
    // Unlike the short .pending-abc above, this has a full 16-letter suffix and so counts as a
    // staging leftover, which listing removes.
    fs::create_directories(inbox / (".pending-" + kSuffix));

    auto listed = list_agent_inbox(inbox, kNow);
    ASSERT_TRUE(listed.has_value()) << listed.error();
    const auto got = names(*listed);
    ASSERT_EQ(got.size(), 20u);
    // Ties are ordered by byte value, where capitals come before small letters: b is 98, a is 97
    // and Z is 90.
    EXPECT_EQ(got[0], item_name(kNow, "baaaaaaaaaaaaaaa"));
    EXPECT_EQ(got[1], item_name(kNow, "aaaaaaaaaaaaaaaa"));
    EXPECT_EQ(got[2], item_name(kNow, "Zaaaaaaaaaaaaaaa"));
    // The three items at kNow take places 0 to 2, and the series fills the other 17 from i = 19
    // down to i = 3.
    EXPECT_EQ(got[19], item_name(kNow - 1000 + 3));
    // The first time is gone by age, the others by the limit of twenty. The item one microsecond
    // inside the week is young enough, yet it is the oldest of the 24.
    for (std::int64_t gone : {kNow - week, kNow - week + 1, kNow - 1000, kNow - 1000 + 2})
        EXPECT_FALSE(fs::exists(inbox / item_name(gone))) << gone;
    EXPECT_FALSE(fs::exists(inbox / (".pending-" + kSuffix)));
    EXPECT_TRUE(fs::exists(inbox / ".pending-abc"));
    EXPECT_TRUE(fs::exists(inbox / item_name(1, "short")));
    EXPECT_TRUE(fs::is_regular_file(inbox / item_name(1)));
}

TEST(AgentInbox, AnInboxThatIsNoFolderFails) {
    ScopedTempDir dir;
    dir.write("agent-inbox", "file");
    EXPECT_EQ(list_agent_inbox(dir / "agent-inbox", kNow).error(),
              "CLI request path is not a directory.");
    fs::create_directories(dir / "real");
    // The link leads to a real folder, and scanning must refuse it all the same: the inbox path
    // itself has to be a directory, not a link to one.
    fs::create_directory_symlink(dir / "real", dir / "linked");
    EXPECT_EQ(scan_agent_inbox(dir / "linked", false).error(),
              "CLI request path is not a directory.");
}

TEST(AgentInbox, SummariesFallBackToTheAnnotation) {
    ScopedTempDir dir;
    const fs::path inbox = dir / "agent-inbox";
    const std::string a = item_name(kNow - 1), b = item_name(kNow - 2), c = item_name(kNow - 3);
    write_item(dir, a, kNow - 1);
    write_item(dir, b, kNow - 2);
    write_item(dir, c, kNow - 3);
    fs::remove(inbox / b / "summary.json");
    // One byte more than 64 KiB, and only spaces, so there is no record to read here. The id of c
    // can then come only from its annotation.json.
    dir.write("agent-inbox/" + c + "/summary.json", std::string(65'537, ' '));
    // The owner passed is the user running the test, who also wrote the files. Results come back
    // in the order of the paths given.
    auto read = read_agent_inbox_summaries({inbox / a, inbox / b, inbox / c}, ::getuid());
    ASSERT_TRUE(read.has_value()) << read.error();
    ASSERT_EQ(read->size(), 3u);
    EXPECT_EQ((*read)[1].id, b);
    EXPECT_EQ((*read)[2].id, c);
    // The first item was sent at kNow - 1, one microsecond before 15:06:40, hence the .999999
    // seconds. The capture time is written as null, not left out, because record_at sets none.
    EXPECT_EQ(
        summaries_json({(*read)[0]}),
        R"({"annotations":[{"id":")" + a +
            R"(","sentAt":"2025-06-15T15:06:39.999999Z","capturedAt":null,"source":{"kind":"image"},"crop":{"x":1,"y":2,"width":30,"height":40},"width":30,"height":40}]})");
    // With both files of b gone there is nothing to fall back to. The whole read then fails, even
    // though a is still readable, instead of returning a shorter list.
    fs::remove(inbox / b / "annotation.json");
    auto failed = read_agent_inbox_summaries({inbox / a, inbox / b}, ::getuid());
    ASSERT_FALSE(failed.has_value());
    EXPECT_NE(failed.error().find("No such file"), std::string::npos) << failed.error();
}

TEST(AgentInbox, SummaryReader) {
    // The head ends in a comma and the tail has none, so each case can put its source, and extra
    // members, between the two.
    const std::string head = R"("id":"x","sentAt":"2025-01-02T03:04:05Z",)";
    const std::string tail = R"("crop":{"x":0,"y":0,"width":1,"height":1},"width":1,"height":1)";
    struct Case {
        std::string text;
        std::string expected;  // "" for success
    };
    // What may vary: capturedAt and a monitor's id may be missing, unknown members are skipped,
    // and an array giving the values in member order is read like an object. A missing crop, an
    // unknown kind, a repeated member or text after the value is an error.
    const Case cases[] = {
        {"{" + head + R"("source":{"kind":"desktop"},)" + tail + "}", ""},
        {"{" + head + R"("capturedAt":null,"source":{"kind":"monitor","name":"M"},)" + tail + "}",
         ""},
        {"{" + head + R"("source":{"kind":"window","id":4,"title":"t","appName":"a"},"extra":1,)" +
             tail + "}",
         ""},
        {R"(["x","2025-01-02T03:04:05Z",null,{"kind":"image"},{"x":0,"y":0,"width":1,"height":1},1,1])",
         ""},
        {"{" + head + R"("source":{"kind":"desktop"},"width":1,"height":1})",
         "missing field `crop`"},
        {"{" + head + R"("source":{"kind":"region"},)" + tail + "}", "missing field `rect`"},
        {"{" + head + R"("source":{"kind":"tab"},)" + tail + "}", "unknown variant `tab`"},
        {"{" + head + R"("id":"y","source":{"kind":"desktop"},)" + tail + "}",
         "duplicate field `id`"},
        {"{" + head + R"("source":{"kind":"desktop"},)" + tail + "} x", "trailing"},
    };
    for (const Case& c : cases) {
        auto read = read_summary(c.text);
        if (c.expected.empty()) {
            EXPECT_TRUE(read.has_value()) << c.text << ": " << read.error();
        } else {
            // This has to stop the case on failure, because calling error() on a result that holds
            // a value is undefined.
            ASSERT_FALSE(read.has_value()) << c.text;
            EXPECT_NE(read.error().find(c.expected), std::string::npos) << read.error();
        }
    }
    auto monitor = read_summary(
        "{" + head + R"("source":{"kind":"monitor","id":null,"name":"M"},)" + tail + "}");
    ASSERT_TRUE(monitor.has_value());
    // An id given as null reads as no id; it is neither an error nor zero.
    EXPECT_EQ(std::get<MonitorSource>(monitor->source).id, std::nullopt);
}

TEST(AgentInbox, PublishingStagesThenRenames) {
    ScopedTempDir dir;
    // Neither folder of this path exists yet, so publishing has to create the parent as well as
    // the inbox.
    const fs::path inbox = dir / "fresh/agent-inbox";
    platform::testing::FakeRandom random;
    std::vector<std::string> prune_errors;
    auto prune = [&](const std::string& e) { prune_errors.push_back(e); };
    // Two items of the same microsecond differ by their suffix.
    ASSERT_TRUE(publish_agent_inbox_item(inbox, record_at(kNow), "PNG-1", platform::system_random(),
                                         prune));
    ASSERT_TRUE(publish_agent_inbox_item(inbox, record_at(kNow), "PNG-2", platform::system_random(),
                                         prune));
    auto listed = list_agent_inbox(inbox, kNow);
    ASSERT_EQ(listed->size(), 2u);
    for (const fs::path& item : *listed) {
        const std::string name = item.filename().string();
        EXPECT_TRUE(name.starts_with(fmt::format("{:020}-", kNow))) << name;
        // The reading helper is given paths relative to the temporary folder, while listing
        // returns full ones.
        auto summary =
            read_summary(dir.read(fs::relative(item / "summary.json", dir.path()).string()));
        ASSERT_TRUE(summary.has_value());
        // The record was handed over without an id, so this value was set by publishing, and both
        // files must carry the same one.
        EXPECT_EQ(summary->id, name);
        auto annotation = read_handoff_annotation(
            dir.read(fs::relative(item / "annotation.json", dir.path()).string()));
        ASSERT_TRUE(annotation.has_value()) << annotation.error();
        EXPECT_EQ(annotation->summary.id, name);
    }
    EXPECT_NE(names(*listed)[0], names(*listed)[1]);

    // An annotation record over 8 MiB leaves nothing behind.
    HandoffAnnotation big = record_at(kNow + 1);
    big.summary.id = std::string(37, '0');  // as long as the id publishing sets
    const std::size_t base = write_handoff_annotation(big)->size() + 2;  // and the quotes
    // A string of N letters takes N + 2 bytes in JSON, and the first array element needs no comma.
    // With the quotes already in base, the record comes to exactly 8,388,608 bytes.
    big.annotations.push_back(json::Value(std::string(kMaxAnnotationBytes - base, 'a')));
    ASSERT_EQ(write_handoff_annotation(big)->size(), kMaxAnnotationBytes);
    // The limit is inclusive: a record of exactly that size is published, and the one with a
    // single letter more below is refused.
    EXPECT_TRUE(publish_agent_inbox_item(inbox, big, "P", random, prune));
    big.annotations.back() = json::Value(std::string(kMaxAnnotationBytes - base + 1, 'a'));
    EXPECT_EQ(publish_agent_inbox_item(inbox, big, "P", random, prune).error(),
              "Annotation data exceeds the inbox size limit.");
    // Scanned without removing leftovers, so a staging folder left by the refused record would
    // still be there for the loop below to find. The three items are the first two and the large
    // one that fitted.
    auto entries = scan_agent_inbox(inbox, false);
    EXPECT_EQ(entries->size(), 3u);
    for (const auto& entry : fs::directory_iterator(inbox))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".pending-"));
    EXPECT_TRUE(prune_errors.empty());
}

TEST(AgentInbox, PublishingKeepsTwentyItems) {
    ScopedTempDir dir;
    // Items from kNow - 100 to kNow - 81 fill the inbox to its limit, so the published one is the
    // twenty-first and the oldest must go.
    for (int i = 0; i < 20; ++i) write_item(dir, item_name(kNow - 100 + i), kNow - 100 + i);
    ASSERT_TRUE(publish_agent_inbox_item(dir / "agent-inbox", record_at(kNow), "P",
                                         platform::system_random(), {}));
    auto listed = list_agent_inbox(dir / "agent-inbox", kNow);
    ASSERT_EQ(listed->size(), 20u);
    EXPECT_TRUE(names(*listed)[0].starts_with(fmt::format("{:020}-", kNow)));
    EXPECT_FALSE(fs::exists(dir / "agent-inbox" / item_name(kNow - 100)));
}

TEST(AgentInbox, CountAndClear) {
    ScopedTempDir dir;
    const fs::path inbox = dir / "agent-inbox";
    std::atomic<bool> untouched{true};
    EXPECT_EQ(clear_agent_inbox(inbox, untouched).value(), 0u);
    write_item(dir, item_name(kNow - 1), kNow - 1);
    write_item(dir, item_name(kNow - 2), kNow - 2);
    // Exactly a week old, so it is not counted, though it stays on disk until something deletes
    // it. The next item is young but loses its image, and a count needs both files.
    write_item(dir, item_name(kNow - kInboxMaxAgeMicros), kNow - kInboxMaxAgeMicros);
    write_item(dir, item_name(kNow - 3), kNow - 3);
    fs::remove(inbox / item_name(kNow - 3) / "image.png");
    fs::create_directories(inbox / (".pending-" + kSuffix));
    auto info = build_mcp_setup_info(dir / "bin/quillex", true, inbox, kNow);
    ASSERT_TRUE(info.has_value()) << info.error();
    EXPECT_EQ(info->inbox_count, 2u);
    EXPECT_FALSE(info->cli_exists);
    EXPECT_TRUE(fs::exists(inbox / (".pending-" + kSuffix))) << "counting deletes nothing";
    EXPECT_TRUE(fs::exists(inbox / item_name(kNow - kInboxMaxAgeMicros)));
    fs::create_directories(dir / "bin/quillex-cli");
    EXPECT_FALSE(build_mcp_setup_info(dir / "bin/quillex", true, inbox, kNow)->cli_exists)
        << "a folder is no tool";
    std::atomic<bool> pending{true};
    // Clearing ignores age and completeness: the two counted items, the week-old one and the one
    // without an image make four. The staging folder goes too but is not in the number.
    EXPECT_EQ(clear_agent_inbox(inbox, pending).value(), 4u);
    EXPECT_FALSE(pending.load());
    EXPECT_FALSE(fs::exists(inbox / (".pending-" + kSuffix)));
    EXPECT_EQ(build_mcp_setup_info(dir / "bin/quillex", true, inbox, kNow)->inbox_count, 0u);
}

TEST(AgentInbox, McpConfigurationText) {
    // The keys are in byte order, so args precedes command. Each backslash of the path is doubled
    // by JSON and again by the C++ literal, hence four here.
    EXPECT_EQ(mcp_config_json("C:\\Apps\\Q\\quillex-cli.exe", {"mcp"}),
              "{\n"
              "  \"mcpServers\": {\n"
              "    \"quillex\": {\n"
              "      \"args\": [\n"
              "        \"mcp\"\n"
              "      ],\n"
              "      \"command\": \"C:\\\\Apps\\\\Q\\\\quillex-cli.exe\"\n"
              "    }\n"
              "  }\n"
              "}");
    // The members not set here show their defaults in the output: the single argument mcp, and
    // false for both flags.
    McpSetupInfo info;
    info.cli_path = "/opt/q/quillex-cli";
    info.config_json = "{}";
    info.inbox_count = 3;
    json::Writer w;
    write_mcp_setup_info(w, info);
    EXPECT_EQ(
        w.take(),
        R"({"cliPath":"/opt/q/quillex-cli","cliExists":false,"args":["mcp"],"configJson":"{}","inboxCount":3,"allowAgentCapture":false})");
}

TEST(AgentInbox, PeriodicPruneStopsOnceTheInboxIsEmpty) {
    ScopedTempDir dir;
    write_item(dir, item_name(kNow - kInboxMaxAgeMicros - 5), kNow - kInboxMaxAgeMicros - 5);
    std::atomic<bool> pending{true};
    ASSERT_TRUE(prune_agent_inbox_once(dir / "agent-inbox", kNow, pending));
    EXPECT_FALSE(pending.load()) << "the old item went, nothing is left";
    write_item(dir, item_name(kNow - 5), kNow - 5);
    // The item was written straight to disk, so the test raises the flag itself. A tick lowers it
    // only when the listing comes back empty, and this item is five microseconds old.
    pending.store(true);
    ASSERT_TRUE(prune_agent_inbox_once(dir / "agent-inbox", kNow, pending));
    EXPECT_TRUE(pending.load());
}

}  // namespace
}  // namespace quillex::ai

namespace quillex::ai {
namespace {

TEST(AgentInbox, WindowSourcesWithoutNamesTakeThemFromTheWindow) {
    platform::testing::FakeWindowSystem windows;
    windows.windows[7] = platform::DesktopWindow{7};
    windows.windows[9] = platform::DesktopWindow{9};
    windows.stacking = {7, 9};
    windows.titles[7] = std::string("Report.odt");
    windows.app_names[7] = std::string("libreoffice");
    // Window 9 has no readable application: that part stays empty.
    windows.titles[9] = std::string("Notes");
    struct Case {
        CaptureSource given;
        CaptureSource filled;
    };
    const Case cases[] = {
        {WindowSource{7, "", ""}, WindowSource{7, "Report.odt", "libreoffice"}},
        {WindowSource{9, "", ""}, WindowSource{9, "Notes", ""}},
        // A title or an application already known is kept as it is.
        {WindowSource{7, "Kept", ""}, WindowSource{7, "Kept", ""}},
        {WindowSource{7, "", "app"}, WindowSource{7, "", "app"}},
        // A window that went away, and sources that are no window.
        {WindowSource{3, "", ""}, WindowSource{3, "", ""}},
        {MonitorSource{1, "HDMI-1"}, MonitorSource{1, "HDMI-1"}},
        {ImageSource{}, ImageSource{}},
    };
    for (const Case& c : cases) {
        // Names are filled in place, so each case works on a copy and its given value stays as
        // written.
        CaptureSource source = c.given;
        fill_window_names(source, windows);
        EXPECT_EQ(source, c.filled);
    }
    // When the windows cannot be listed the lookup gives none, even for window 7, which it could
    // name before.
    windows.list_error = platform::ScreenError{};
    EXPECT_FALSE(lookup_window_names(windows, 7).has_value());
}

}  // namespace
}  // namespace quillex::ai
