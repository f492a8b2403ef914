#include "app/shell/input_tracks_link.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "app/shell/shell_test_fixture.hpp"
#include "platform/testing/waiting.hpp"
#include "quillex/platform/files.hpp"

namespace quillex::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A desktop whose pointer rests at one spot; it counts the watches asked.
class StillDesktop final : public input_tracks::InputSource {
  public:
    std::optional<std::pair<std::int32_t, std::int32_t>> pointer_position() override {
        return std::pair{50, 60};
    }
    std::expected<std::shared_ptr<void>, std::string> watch_buttons(
        std::function<void(const input_tracks::ButtonEvent&)>) override {
        ++buttons;
        return std::make_shared<int>(0);
    }
    std::expected<std::shared_ptr<void>, std::string> watch_keys() override {
        ++keys;
        return std::make_shared<int>(0);
    }
    std::vector<std::uint32_t> held_keys() override { return {}; }
    std::atomic<int> buttons{0};
    std::atomic<int> keys{0};
};

class InputTracksLinkTest : public testing::ShellTest {
  protected:
    void set_pointer_setting(bool on) {
        app_->state().settings.update([on](settings::Settings& s) { s.record_pointer_data = on; });
    }
    recording::InputTrackStarter plan(const recording::InputTrackRecording& recording) {
        return input_tracks_planner(*app_, [this] { return desktop_; })(recording);
    }
    fs::path dir() const { return folder_ / "recordings"; }
    std::shared_ptr<StillDesktop> desktop_ = std::make_shared<StillDesktop>();
};

TEST_F(InputTracksLinkTest, LaterSegmentsKeepThePlanOfTheStart) {
    folder_.write("recordings/pointer.jsonl", "stale\n");
    folder_.write("recordings/recording-keys.jsonl", "stale\n");
    folder_.write("recordings/pointer-shapes/cursor-1.png", "stale");
    set_pointer_setting(true);
    auto starter = plan({dir(), dir() / "rec.mp4",
                         encoding::CaptureGeometry{true, 10, 20, 640, 480}, false, false});
    ASSERT_TRUE(starter);
    EXPECT_FALSE(fs::exists(dir() / "pointer.jsonl"));
    EXPECT_FALSE(fs::exists(dir() / "recording-keys.jsonl"));
    EXPECT_FALSE(fs::exists(dir() / "pointer-shapes"));

    // Turned off during the pause; what the first segment wrote stays.
    set_pointer_setting(false);
    folder_.write("recordings/pointer.jsonl", "segment 0\n");
    recording::InputTrackSegment second;
    second.index = 1;
    second.offset_ms = 4000;
    second.progress_us = [] { return std::uint64_t(0); };
    auto hold = starter(second);
    ASSERT_TRUE(hold) << "the second segment records the pointer as the first did";
    EXPECT_TRUE(platform::testing::wait_until([&] { return desktop_->buttons.load() == 1; }, 10s));
    hold.reset();
    EXPECT_EQ(desktop_->keys.load(), 0);
    auto text = platform::read_file(dir() / "pointer.jsonl");
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->starts_with("segment 0\n")) << *text;
}

TEST_F(InputTracksLinkTest, RecordingsWithNothingToTrackGetNoStarter) {
    const encoding::CaptureGeometry area{true, 0, 0, 320, 200};
    struct Case {
        const char* why;
        recording::InputTrackRecording recording;
        bool setting;
        bool planned;
    };
    const Case cases[] = {
        {"no area and no keys",
         {dir(), dir() / "rec.wav", std::nullopt, false, false},
         true,
         false},
        {"pointer setting off, no keys",
         {dir(), dir() / "rec.mp4", area, false, false},
         false,
         false},
        {"a file name that is not UTF-8",
         {dir(), dir() / "rec-\xff.mp4", area, true, true},
         true,
         false},
        {"editable cursor forces the pointer",
         {dir(), dir() / "rec.mp4", area, true, false},
         false,
         true},
        {"keys alone", {dir(), dir() / "rec.mp4", std::nullopt, false, true}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        set_pointer_setting(c.setting);
        EXPECT_EQ(static_cast<bool>(plan(c.recording)), c.planned);
    }
    EXPECT_EQ(desktop_->buttons.load() + desktop_->keys.load(), 0) << "planning starts nothing";
}

}  // namespace
}  // namespace quillex::shell
