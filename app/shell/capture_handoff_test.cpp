#include "app/shell/capture_handoff.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "app/capture/capture_session_test_host.hpp"
#include "app/shell/shell_test_fixture.hpp"

namespace quillex::shell {
namespace {

namespace fs = std::filesystem;

struct RecordedChannel final : UploadProgressChannel {
    void send_failure(std::string message) override { failures.push_back(std::move(message)); }
    std::vector<std::string> failures;
};

// The hand-off steps over an app with a private data folder; the
// process-wide card map and services are reset around each test.
class HandoffTest : public testing::ShellTest {
  protected:
    HandoffTest() {
        pending_recording_uploads().clear();
        set_recording_handoff_services({});
    }
    ~HandoffTest() override {
        pending_recording_uploads().clear();
        set_recording_handoff_services({});
    }

    std::shared_ptr<RecordedChannel> add_card(std::uint64_t card) {
        auto channel = std::make_shared<RecordedChannel>();
        PendingRecordingUpload entry;
        entry.file = "/videos/rec.mp4";
        entry.name = "rec.mp4";
        entry.kind = "video";
        entry.destination_id = "team";
        entry.destination_summary = "s3\nTeam\nhttps://old.example";
        entry.progress = channel;
        pending_recording_uploads().insert(card, std::move(entry));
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
        set_recording_handoff_services(std::move(services));
    }

    std::vector<std::string> checked;
    std::vector<std::pair<std::uint64_t, fs::path>> started;
};

TEST_F(HandoffTest, AnEditedDestinationFailsTheCardOnce) {
    auto channel = add_card(7);
    use_services(std::unexpected(std::string("uploader:destinationChanged")));
    start_card_auto_upload(*app_, 7);
    EXPECT_EQ(checked, std::vector<std::string>{"team|s3\nTeam\nhttps://old.example"});
    EXPECT_EQ(channel->failures, std::vector<std::string>{"uploader:destinationChanged"});
    EXPECT_FALSE(pending_recording_uploads().find(7)->file);
    EXPECT_TRUE(started.empty());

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
    EXPECT_TRUE(pending_recording_uploads().find(1)->file);
}

TEST_F(HandoffTest, WithoutTheRecordingUploadTheCardSaysSo) {
    auto channel = add_card(5);
    start_card_auto_upload(*app_, 5);
    EXPECT_EQ(channel->failures, std::vector<std::string>{"not available in this build"});
    EXPECT_FALSE(pending_recording_uploads().find(5)->file);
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

TEST(AudioPlan, NeedsSourcesWithoutAnInputDeviceAndSomethingOn) {
    struct Case {
        const char* why;
        std::optional<encoding::AudioSources> sources;
        bool planned;
        bool mute_switch;
    };
    const Case cases[] = {
        {"no audio sources", std::nullopt, false, false},
        {"both off", encoding::AudioSources{false, false, std::nullopt, std::nullopt}, false,
         false},
        {"input device named",
         encoding::AudioSources{true, true, std::nullopt, std::string("hw:1")}, false, false},
        {"system audio only", encoding::AudioSources{true, false, std::nullopt, std::nullopt}, true,
         false},
        {"microphone only", encoding::AudioSources{false, true, std::string("mic-2"), std::nullopt},
         true, true},
    };
    const encoding::Region area{0, 0, 800, 600};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        encoding::RecordingOptions options;
        options.mode = "video";
        options.audio_sources = c.sources;
        auto plan =
            recording_audio_plan(options, area, OutputGeometry{1280, 720}, {true, false, true});
        ASSERT_EQ(plan.has_value(), c.planned);
        if (!plan) continue;
        EXPECT_EQ(plan->options, options);
        EXPECT_EQ(plan->region, std::optional(area));
        EXPECT_EQ(plan->geometry, (OutputGeometry{1280, 720}));
        EXPECT_EQ(plan->switches, (std::array<bool, 3>{true, false, true}));
        ASSERT_EQ(plan->microphone_muted != nullptr, c.mute_switch);
        if (plan->microphone_muted) {
            EXPECT_FALSE(plan->microphone_muted->load());
        }
    }
}

TEST(PickColourAction, OnlyAFinishedColourPickAnswersTheWaitingRequest) {
    capture::testing::TestHost host;
    capture::CaptureSystem system(host);
    auto waiting = std::make_shared<std::promise<capture::PickReply>>();
    auto reply = waiting->get_future();
    system.state.cli_pick.pending = waiting;
    waiting.reset();

    handle_pick_colour_action(system, "region", {1, 2, 3});
    EXPECT_EQ(reply.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

    handle_pick_colour_action(system, "pickColour", {10, 20, 30});
    ASSERT_EQ(reply.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    const capture::PickReply answer = reply.get();
    EXPECT_EQ(answer.colour, (capture::PickedColour{10, 20, 30}));
    EXPECT_EQ(system.state.cli_pick.pending, nullptr);

    handle_pick_colour_action(system, "pickColour", {4, 5, 6});  // no one waits: dropped
}

}  // namespace
}  // namespace quillex::shell
