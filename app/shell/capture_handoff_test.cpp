#include "app/shell/capture_handoff.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "app/quick_access/model.hpp"
#include "app/shell/shell_test_fixture.hpp"
#include "app/shell/upload_link.hpp"
#include "shared/json/json.hpp"

namespace quillex::shell {
namespace {

namespace fs = std::filesystem;

struct RecordedChannel final : UploadProgressChannel {
    void send_failure(std::string message) override { failures.push_back(std::move(message)); }
    std::vector<std::string> failures;
};

// The hand-off steps over an app with a private data folder; the card map
// and services are the app's own, so each test starts with none.
class HandoffTest : public testing::ShellTest {
  protected:
    std::shared_ptr<RecordedChannel> add_card(std::uint64_t card) {
        auto channel = std::make_shared<RecordedChannel>();
        PendingRecordingUpload entry;
        entry.file = "/videos/rec.mp4";
        entry.name = "rec.mp4";
        entry.kind = "video";
        entry.destination_id = "team";
        entry.destination_summary = "s3\nTeam\nhttps://old.example";
        entry.progress = channel;
        pending_recording_uploads(*app_).insert(card, std::move(entry));
        return channel;
    }

    // Services whose destination check answers `answer`; every call is counted.
    void use_services(std::expected<upload_profiles::UploadDestination, std::string> answer) {
        RecordingHandoffServices services;
        services.find_destination = [this, answer](const auto&, std::string_view id,
                                                   std::string_view summary) {
            checked.emplace_back(std::string(id) + "|" + std::string(summary));
            return answer;
        };
        services.start_upload = [this](App&, std::uint64_t card, fs::path file,
                                       upload_profiles::UploadDestination,
                                       std::shared_ptr<UploadProgressChannel>) {
            started.emplace_back(card, std::move(file));
        };
        services.post_status = [this](std::uint64_t card, std::uint64_t state,
                                      std::uint8_t detail) {
            posted.push_back({card, state, detail});
        };
        services.copy_text = [this](std::string_view text) -> std::expected<void, std::string> {
            if (!clipboard_works) return std::unexpected(std::string("clipboard held"));
            clipboard = std::string(text);
            return {};
        };
        set_recording_handoff_services(*app_, std::move(services));
    }

    struct Posted {
        std::uint64_t card, state;
        std::uint8_t detail;
        friend bool operator==(const Posted&, const Posted&) = default;
    };
    std::vector<std::string> checked;
    std::vector<std::pair<std::uint64_t, fs::path>> started;
    std::vector<Posted> posted;
    bool clipboard_works = true;
    std::string clipboard;
};

TEST_F(HandoffTest, AnEditedDestinationFailsTheCardOnce) {
    auto channel = add_card(7);
    use_services(std::unexpected(std::string("uploader:destinationChanged")));
    start_card_auto_upload(*app_, 7);
    EXPECT_EQ(checked, std::vector<std::string>{"team|s3\nTeam\nhttps://old.example"});
    EXPECT_EQ(channel->failures, std::vector<std::string>{"uploader:destinationChanged"});
    EXPECT_FALSE(pending_recording_uploads(*app_).find(7)->file);
    EXPECT_TRUE(started.empty());
    EXPECT_EQ(posted, (std::vector<Posted>{{7, kCardNeedsReview, 0}}));
    const AutoUploadOutcome told = pending_recording_uploads(*app_).find(7)->outcome->current();
    EXPECT_EQ(told.state, AutoUploadOutcome::State::failed);
    EXPECT_EQ(told.text, "uploader:destinationChanged");

    start_card_auto_upload(*app_, 7);
    EXPECT_EQ(checked.size(), 1u) << "a refused card does nothing the second time";
    EXPECT_EQ(channel->failures.size(), 1u);
}

TEST_F(HandoffTest, AKnownDestinationStartsTheUploadOnlyOnce) {
    auto channel = add_card(3);
    use_services(upload_profiles::UploadDestination{});
    start_card_auto_upload(*app_, 3);
    start_card_auto_upload(*app_, 3);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0], (std::pair<std::uint64_t, fs::path>{3, "/videos/rec.mp4"}));
    EXPECT_TRUE(channel->failures.empty());
}

TEST_F(HandoffTest, UnknownCardsAreIgnored) {
    auto channel = add_card(1);
    use_services(upload_profiles::UploadDestination{});
    start_card_auto_upload(*app_, 2);
    EXPECT_TRUE(checked.empty());
    EXPECT_TRUE(started.empty());
    EXPECT_TRUE(pending_recording_uploads(*app_).find(1)->file);
}

TEST_F(HandoffTest, WithoutTheRecordingUploadTheCardSaysSo) {
    auto channel = add_card(5);
    start_card_auto_upload(*app_, 5);
    EXPECT_EQ(channel->failures, std::vector<std::string>{"not available in this build"});
    EXPECT_FALSE(pending_recording_uploads(*app_).find(5)->file);
}

// The buttons of an upload card against the state of its upload.
TEST_F(HandoffTest, UploadCardButtonsFollowTheUploadsState) {
    using State = AutoUploadOutcome::State;
    namespace action = quick_access::action;
    struct Case {
        const char* why;
        State state;
        bool sending;
        std::uint32_t code;
        bool clipboard_works;
        // Afterwards:
        std::vector<Posted> posted;
        std::size_t started;
        bool cell_cancelled;
        State outcome;
        bool entry_kept;
    };
    // clang-format off
    const Case cases[] = {
        // why, state, sending, code, clipboard works,
        //   posted, started, cell cancelled, outcome, entry kept
        {"cancel while sending", State::running, true, action::cancel, true,
         {}, 0, true, State::running, true},
        {"retry while sending", State::running, true, action::retry, true,
         {}, 0, false, State::running, true},
        {"retry after a failure", State::failed, false, action::retry, true,
         {}, 1, false, State::running, true},
        {"retry after a cancel", State::cancelled, false, action::retry, true,
         {}, 1, false, State::running, true},
        {"retry after the upload", State::uploaded, false, action::retry, true,
         {}, 0, false, State::uploaded, true},
        {"copy link", State::uploaded, false, action::copy_link, true,
         {{4, kCardUploaded, 1}}, 0, false, State::uploaded, true},
        {"copy link, clipboard refuses", State::uploaded, false, action::copy_link, false,
         {}, 0, false, State::uploaded, true},
        {"copy link of a failed upload", State::failed, false, action::copy_link, true,
         {}, 0, false, State::failed, true},
        {"close while sending", State::running, true, action::close, true,
         {}, 0, true, State::cancelled, false},
        {"close after the upload", State::uploaded, false, action::close, true,
         {}, 0, true, State::uploaded, false},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        pending_recording_uploads(*app_).clear();
        add_card(4);
        use_services(upload_profiles::UploadDestination{});
        started.clear();
        posted.clear();
        clipboard.clear();
        clipboard_works = c.clipboard_works;
        const auto outcome = pending_recording_uploads(*app_).find(4)->outcome;
        const auto first_cell = pending_recording_uploads(*app_).find(4)->cell;
        outcome->publish({c.state, c.state == State::uploaded ? "https://example.test/f/1" : "x"});
        pending_recording_uploads(*app_).with(
            [&](auto& entries) { entries[4].sending = c.sending; });

        upload_card_action(*app_, 4, c.code);

        EXPECT_EQ(posted, c.posted);
        EXPECT_EQ(started.size(), c.started);
        EXPECT_EQ(bool(first_cell->cancelled), c.cell_cancelled);
        EXPECT_EQ(outcome->current().state, c.outcome);
        auto entry = pending_recording_uploads(*app_).find(4);
        EXPECT_EQ(entry.has_value(), c.entry_kept);
        if (c.code == action::retry && c.started == 1) {
            ASSERT_TRUE(entry);
            EXPECT_NE(entry->cell, first_cell) << "a retry sends with a fresh cell";
            EXPECT_FALSE(entry->cell->cancelled);
        }
        const bool copied = !c.posted.empty();
        EXPECT_EQ(clipboard, copied ? "https://example.test/f/1" : "");
    }
}

TEST_F(HandoffTest, RetryToARemovedDestinationAsksForReview) {
    add_card(6);
    use_services(std::unexpected(std::string("uploader:destinationMissing")));
    pending_recording_uploads(*app_).find(6)->outcome->publish(
        {AutoUploadOutcome::State::failed, "uploader:timeout"});
    upload_card_action(*app_, 6, quick_access::action::retry);
    EXPECT_TRUE(started.empty());
    EXPECT_EQ(posted, (std::vector<Posted>{{6, kCardNeedsReview, 0}}));
    const AutoUploadOutcome now = pending_recording_uploads(*app_).find(6)->outcome->current();
    EXPECT_EQ(now.state, AutoUploadOutcome::State::failed);
    EXPECT_EQ(now.text, "uploader:destinationMissing");
}

TEST_F(HandoffTest, AFinishedUploadIsShownOnlyWhileItsCardIsThere) {
    add_card(8);
    use_services(upload_profiles::UploadDestination{});
    start_card_auto_upload(*app_, 8);
    ASSERT_EQ(started.size(), 1u);
    finish_card_upload(*app_, 8, {AutoUploadOutcome::State::uploaded, "https://example.test/f/8"},
                       1);
    EXPECT_EQ(posted, (std::vector<Posted>{{8, kCardUploaded, 1}}));
    EXPECT_FALSE(pending_recording_uploads(*app_).find(8)->sending);
    EXPECT_EQ(pending_recording_uploads(*app_).find(8)->outcome->current().text,
              "https://example.test/f/8");

    upload_card_action(*app_, 8, quick_access::action::close);
    finish_card_upload(*app_, 8, {AutoUploadOutcome::State::failed, "late"}, 2);
    EXPECT_EQ(posted.size(), 1u) << "a closed card hears nothing more";
}

TEST_F(HandoffTest, TheStopSaysWhatBecameOfTheUpload) {
    using State = AutoUploadOutcome::State;
    const auto now = std::chrono::steady_clock::now();
    struct Case {
        const char* why;
        std::optional<AutoUploadOutcome> entry;  // absent: the file has no upload
        bool deferred;
        std::optional<std::string> said;  // compact JSON; absent: no "upload"
    };
    const Case cases[] = {
        {"no upload", std::nullopt, false, std::nullopt},
        {"waits for its save", std::nullopt, true, R"({"status":"afterSave"})"},
        {"uploaded", AutoUploadOutcome{State::uploaded, "https://example.test/f/3"}, false,
         R"({"link":"https://example.test/f/3","status":"uploaded"})"},
        {"failed", AutoUploadOutcome{State::failed, "uploader:timeout"}, false,
         R"({"error":"uploader:timeout","status":"failed"})"},
        {"cancelled", AutoUploadOutcome{State::cancelled, "uploader:cancelled"}, false,
         R"({"error":"uploader:cancelled","status":"cancelled"})"},
        {"still running", AutoUploadOutcome{}, false, R"({"status":"uploading"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        pending_recording_uploads(*app_).clear();
        if (c.entry) {
            add_card(9);
            pending_recording_uploads(*app_).with(
                [](auto& entries) { entries[9].recording = "/videos/rec.mp4"; });
            pending_recording_uploads(*app_).find(9)->outcome->publish(*c.entry);
        }
        // A time-out of 2 s leaves nothing to wait: the outcome as it is.
        auto said = recording_stop_upload(*app_, "/videos/rec.mp4", c.deferred, now, 2000);
        ASSERT_EQ(said.has_value(), c.said.has_value());
        if (said) {
            EXPECT_EQ(json::write_compact(*said), *c.said);
        }
    }
}

TEST_F(HandoffTest, TrackPlansFollowRegionForceKeysAndTheSetting) {
    const encoding::Region area{10, 20, 640, 480};
    struct Case {
        const char* why;
        bool has_region;
        bool force;
        bool keys;
        bool setting;
        std::optional<TrackPlan> expected;
    };
    const fs::path dir = folder_ / "recording-data/rec-1";
    auto plan = [&](bool pointer, bool forced, bool keys) {
        return TrackPlan{dir,    "rec.mp4", pointer, pointer ? std::optional(area) : std::nullopt,
                         forced, keys};
    };
    const Case cases[] = {
        {"no region, no keys", false, false, false, true, std::nullopt},
        {"no region, keys", false, true, true, true, plan(false, false, true)},
        {"region, forced", true, true, false, false, plan(true, true, false)},
        {"region, setting on", true, false, true, true, plan(true, false, true)},
        {"region, setting off, no keys", true, false, false, false, std::nullopt},
        {"region, setting off, keys", true, false, true, false, plan(false, false, true)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        app_->state().settings.update(
            [&](settings::Settings& s) { s.record_pointer_data = c.setting; });
        folder_.write("recording-data/rec-1/pointer.jsonl", "old");
        folder_.write("recording-data/rec-1/recording-keys.jsonl", "old");
        folder_.write("recording-data/rec-1/pointer-shapes/cursor-1.png", "old");
        folder_.write("recording-data/rec-1/audio-sources.json", "kept");
        auto result =
            pointer_track_start(*app_, dir, "/videos/rec.mp4",
                                c.has_region ? std::optional(area) : std::nullopt, c.force, c.keys);
        EXPECT_EQ(result, c.expected);
        EXPECT_FALSE(fs::exists(dir / "pointer.jsonl"));
        EXPECT_FALSE(fs::exists(dir / "recording-keys.jsonl"));
        EXPECT_FALSE(fs::exists(dir / "pointer-shapes"));
        EXPECT_TRUE(fs::exists(dir / "audio-sources.json"));
    }
}

TEST_F(HandoffTest, ARecordingFileWithoutAUsableNameGetsNoTracks) {
    const fs::path dir = folder_ / "rec";
    EXPECT_FALSE(
        pointer_track_start(*app_, dir, "/videos/\xff\xfe.mp4", std::nullopt, false, true));
    EXPECT_FALSE(pointer_track_start(*app_, dir, "/videos/", std::nullopt, false, true));
    EXPECT_TRUE(pointer_track_start(*app_, dir, "/videos/Kayıt.mp4", std::nullopt, false, true));
}

}  // namespace
}  // namespace quillex::shell
