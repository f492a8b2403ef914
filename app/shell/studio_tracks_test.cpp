/*
 * Tests the sound track route against real files in a temporary data folder and a history filled
 * through its own lock. The fixture lays out recordings that each meet a different check of the
 * route, and the tests then ask for tracks by id and query. One test covers whole, ranged and HEAD
 * answers, one the ways to a 404, and one the query words alone.
 */
#include "app/shell/studio_tracks.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/testing/scoped_temp_dir.hpp"

namespace quillex::shell {
namespace {

namespace fs = std::filesystem;

// A missing header reads as "<absent>", so a case can expect its absence with the same string
// comparison as a value.
std::string header(const platform::SchemeResponse& response, std::string_view name) {
    const std::string* value = platform::find_header(response.headers, name);
    return value ? *value : "<absent>";
}

// A data folder with recordings whose sound tracks are present, absent,
// empty or claimed for an entry that is no recording.
class StudioTrackRoute : public ::testing::Test {
  protected:
    void SetUp() override {
        // Gives 100 bytes of A to Z repeated, so a slice from a wrong offset shows: bytes 0-9 are
        // ABCDEFGHIJ, while bytes 90-99 are MNOPQRSTUV because 90 % 26 is 12.
        for (int i = 0; i < 100; ++i) mic_ += static_cast<char>('A' + i % 26);
        dir_.write("clips/talk.mp4", "video");
        dir_.write("clips/still.png", "picture");
        dir_.write("clips/quiet.mp4", "video");
        dir_.write("clips/hollow.mp4", "video");
        tracks("ab12", R"({"mic":true,"system":false})", {{"mic.wav", mic_}});
        tracks("cd34", R"({"mic":true,"system":false})", {{"mic.wav", mic_}});
        tracks("ef56", R"({"mic":false,"system":true})", {{"system.wav", ""}});
        tracks("ab99", R"({"mic":true,"system":true})", {{"mic.wav", mic_}, {"system.wav", "s"}});
        history_.load_history();
        ASSERT_TRUE(history_.loaded());
        // The lock is a local of SetUp, so it is released before a test body asks the route.
        auto locked = history_.lock();
        ASSERT_TRUE(
            locked
                .replace({entry("ab12", "clips/talk.mp4"), entry("cd34", "clips/still.png"),
                          entry("ef56", "clips/hollow.mp4"), entry("0ff1", "clips/quiet.mp4"),
                          entry("ab99", "clips/gone.mp4")})
                .has_value());
    }
    // The JSON claims and the files written are independent, which lets a case claim a track that
    // is empty.
    void tracks(const std::string& id, const std::string& sources,
                std::vector<std::pair<std::string, std::string>> files) {
        dir_.write("recording-data/" + id + "/audio-sources.json", sources);
        for (const auto& [name, bytes] : files)
            dir_.write("recording-data/" + id + "/" + name, bytes);
    }
    settings::HistoryEntry entry(std::string id, const std::string& file) {
        settings::HistoryEntry e;
        e.id = std::move(id);
        e.created_at = "2026-01-02T03:04:05Z";
        e.kind = "save";
        e.location = (dir_.path() / file).string();
        return e;
    }
    platform::SchemeResponse get(std::string_view id, std::string_view query,
                                 const char* range = nullptr, bool head = false) {
        // The route takes a pointer, so the text must live in a local until the call returns; a
        // null range stays null, meaning no range was asked for.
        const std::string value = range ? range : "";
        return serve_studio_track(history_, dir_.path(), id, query, head, range ? &value : nullptr);
    }
    platform::testing::ScopedTempDir dir_;
    std::string mic_;
    // Declared after dir_, which its data_folder hook reads, so the history is destroyed before
    // the folder is.
    settings::History history_{settings::HistoryServices{
        .data_folder = [this]() -> std::expected<fs::path, std::string> { return dir_.path(); },
    }};
};

TEST_F(StudioTrackRoute, ServesTheTrackWholeOrInRanges) {
    struct Case {
        const char* range;
        int status;
        std::string body, content_range;
    };
    // The last valid offset is 99. Asking for the final 500 bytes is therefore cut to the whole
    // track but still answered as 206, while a start at 100 or a reversed range gives 416 with the
    // size alone.
    for (const Case& c : {
             Case{nullptr, 200, mic_, "<absent>"},
             Case{"bytes=0-9", 206, mic_.substr(0, 10), "bytes 0-9/100"},
             Case{"bytes=90-", 206, mic_.substr(90), "bytes 90-99/100"},
             Case{"bytes=-500", 206, mic_, "bytes 0-99/100"},
             Case{"bytes=100-", 416, "", "bytes */100"},
             Case{"bytes=5-2", 416, "", "bytes */100"},
         }) {
        const auto response = get("ab12", "studioMic", c.range);
        const std::string shown = c.range ? c.range : "(none)";
        EXPECT_EQ(response.status, c.status) << shown;
        EXPECT_EQ(response.body, c.body) << shown;
        EXPECT_EQ(header(response, "content-range"), c.content_range) << shown;
        EXPECT_EQ(response.content_type, "audio/wav") << shown;
        EXPECT_EQ(header(response, "accept-ranges"), "bytes") << shown;
        EXPECT_EQ(header(response, "cache-control"), "no-store") << shown;
    }
    const auto head = get("ab12", "studioMic", nullptr, true);
    EXPECT_EQ(head.status, 200);
    EXPECT_TRUE(head.body.empty());
    EXPECT_EQ(header(head, "content-length"), "100");
}

TEST_F(StudioTrackRoute, AnswersNotFoundWithoutARecordingOrItsTrack) {
    struct Case {
        const char* id;
        const char* query;
        const char* why;
    };
    // cd34 and ab99 do have a mic.wav, so their 404 comes from the history entry and not from a
    // missing track.
    for (const Case& c : {
             Case{"ab12", "studioSystem", "the recording has no system track"},
             Case{"cd34", "studioMic", "a picture is no recording"},
             Case{"ef56", "studioSystem", "an empty track"},
             Case{"0ff1", "studioMic", "no tracks beside the recording"},
             Case{"ab99", "studioMic", "the recording's file is gone"},
             Case{"9999", "studioMic", "no such entry"},
             Case{"ab12", "studiomic", "only the exact query names a track"},
         }) {
        const auto response = get(c.id, c.query);
        EXPECT_EQ(response.status, 404) << c.why;
        EXPECT_TRUE(response.body.empty()) << c.why;
        EXPECT_EQ(header(response, "cache-control"), "no-store") << c.why;
    }
    // The same id and query are served when the data folder resolves, so the folder's error alone
    // causes this 404.
    const auto no_data = serve_studio_track(history_, std::unexpected(std::string("no home")),
                                            "ab12", "studioMic", false, nullptr);
    EXPECT_EQ(no_data.status, 404);
}

TEST(StudioTrackQuery, OnlyTheTwoExactWords) {
    for (auto [query, named] :
         {std::pair{"studioMic", true}, std::pair{"studioSystem", true},
          std::pair{"studioMic=1", false}, std::pair{"thumbnail", false}, std::pair{"", false}})
        EXPECT_EQ(is_studio_track_query(query), named) << query;
}

}  // namespace
}  // namespace quillex::shell
