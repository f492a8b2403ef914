#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <csignal>
#include <tuple>

#include "app/input_tracks/input_recorder.hpp"
#include "app/input_tracks/key_names.hpp"
#include "app/input_tracks/raw_tracks.hpp"
#include "platform/testing/scoped_temp_dir.hpp"
#include "quillex/platform/files.hpp"

namespace quillex::input_tracks {
namespace {

using namespace std::chrono_literals;
using Keys = std::vector<std::uint32_t>;

TEST(KeyNames, KnownNamesAndTheirKinds) {
    struct Case {
        std::string_view name;
        std::optional<KeyInfo> info;
    };
    const Case cases[] = {
        {"A", KeyInfo{"A", false, true}},
        {"7", KeyInfo{"7", false, true}},
        {"Space", KeyInfo{"Space", false, true}},
        {"F5", KeyInfo{"F5", true, false}},
        {"F24", KeyInfo{"F24", true, false}},
        {"Delete", KeyInfo{"Delete", false, false}},
        {"f5", std::nullopt},
        {"F25", std::nullopt},
        {"Escape", std::nullopt},
        {"Return", std::nullopt},
        {"a", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(key_info(c.name), c.info) << c.name;
    EXPECT_EQ(key_table().size(), 76u);
    EXPECT_EQ(key_table().front().info.name, "A");
    EXPECT_EQ(key_table().back().info.name, "Pause");
}

TEST(KeyNames, ChordsRenderInModifierOrder) {
    const KeyInfo c = *key_info("C");
    const KeyInfo f5 = *key_info("F5");
    const KeyInfo del = *key_info("Delete");
    EXPECT_EQ(render_key_chord({1, 0, 1, false}, c, "Win", false), "Ctrl+Shift+C");
    EXPECT_EQ(render_key_chord({0, 0, 0, false}, f5, "Win", false), "F5");
    EXPECT_EQ(render_key_chord({0, 0, 1, false}, c, "Win", false), std::nullopt);  // Shift alone
    EXPECT_EQ(render_key_chord({1, 1, 1, true}, del, "Win", false), "Ctrl+Alt+Shift+Win+Delete");
    EXPECT_EQ(render_key_chord({1, 0, 0, false}, f5, "Win", true), std::nullopt);  // AltGr
    EXPECT_EQ(render_key_chord({2, 1, 0, true}, c, "Win", false), "C");  // a 2 ends the list
    EXPECT_EQ(render_key_chord({0, 1, 0, false}, c, "Cmd", false), std::nullopt);
    EXPECT_EQ(render_key_chord({0, 0, 0, true}, c, "Cmd", false), "Cmd+C");
}

TEST(KeyNames, OnlyCanonicalChordsParse) {
    const std::pair<std::string_view, bool> cases[] = {
        {"Ctrl+C", true},
        {"Ctrl+Alt+Delete", true},
        {"Alt+Ctrl+Delete", false},
        {"F5", true},
        {"Shift+A", false},
        {"Win+E", true},
        {"Cmd+E", true},
        {"Win+Cmd+E", false},
        {"Ctrl+", false},
        {"Ctrl+Escape", false},
        {"Ctrl+Ctrl+C", false},
        {"Ctrl+Alt+Shift+Win+Backspace+", false},
        {std::string_view("Ctrl+Alt+Shift+Win+BackspaceBackspaceBackspace12"), false},
    };
    for (const auto& [text, ok] : cases) EXPECT_EQ(parse_key_combo(text), ok) << text;
    EXPECT_FALSE(parse_key_combo(std::string(49, 'A')));
}

TEST(KeyChordSamplerTest, RecordsNewChordsOnlyOncePerPress) {
    struct Case {
        const char* name;
        std::vector<Keys> polls;
        std::vector<std::string> recorded;
    };
    const Case cases[] = {
        {"plain typing", {{}, {XK_A}, {}, {XK_1}}, {}},
        {"shift and a letter", {{}, {XK_Shift_L}, {XK_Shift_L, XK_A}}, {}},
        {"ctrl then c, held",
         {{}, {XK_Control_L}, {XK_Control_L, XK_C}, {XK_Control_L, XK_C}},
         {"Ctrl+C"}},
        {"ctrl c twice",
         {{}, {XK_Control_L}, {XK_Control_L, XK_C}, {XK_Control_L}, {XK_Control_L, XK_C}},
         {"Ctrl+C", "Ctrl+C"}},
        {"ctrl and c in one poll", {{}, {XK_Control_L, XK_C}}, {}},
        {"function key alone", {{}, {XK_F5}}, {"F5"}},
        {"shift f5", {{}, {XK_Shift_R, XK_F5}}, {"Shift+F5"}},
        {"everything and delete",
         {{},
          {XK_Control_L, XK_Alt_L, XK_Shift_L, XK_Super_L},
          {XK_Control_L, XK_Alt_L, XK_Shift_L, XK_Super_L, XK_Delete}},
         {"Ctrl+Alt+Shift+Win+Delete"}},
        {"altgr", {{}, {XK_Control_L, XK_Alt_R}, {XK_Control_L, XK_Alt_R, XK_F5}}, {}},
        {"held at the start", {{XK_F5}, {XK_F5}}, {}},
    };
    for (const Case& c : cases) {
        KeyChordSampler sampler;
        std::vector<std::string> recorded;
        for (const Keys& held : c.polls)
            for (std::string& s : sampler.poll(held)) recorded.push_back(std::move(s));
        EXPECT_EQ(recorded, c.recorded) << c.name;
    }
}

TEST(ClickFilterTest, OwnWindowPressesAndRepeatsAreLeftOut) {
    ClickFilter f;
    auto e = [](std::uint8_t button, bool pressed, bool own = false) {
        return ButtonEvent{button, pressed, 0, 0, {}, own};
    };
    EXPECT_TRUE(f.accept(e(0, true)));
    EXPECT_FALSE(f.accept(e(0, true)));  // already down
    EXPECT_TRUE(f.accept(e(0, false)));
    EXPECT_FALSE(f.accept(e(1, true, true)));  // over our own window
    EXPECT_FALSE(f.accept(e(1, false)));
    EXPECT_FALSE(f.accept(e(2, false)));  // release without a press
    EXPECT_FALSE(f.accept(e(7, true)));
}

// The recorder's button path: filtered presses and releases reach the queue
// with their position and time, a repeat or an own-window click does not.
TEST(RecordPointerButton, QueuesWhatTheFilterAcceptsWithItsDetails) {
    ClickFilter filter;
    PointerEventQueue queue;
    const auto at = [](int ms) {
        return platform::MonotonicTime{} + std::chrono::milliseconds(ms);
    };
    using Kind = RawPointerEvent::Kind;
    EXPECT_TRUE(record_pointer_button(filter, queue, {0, true, 10, 20, at(1), false}));
    EXPECT_FALSE(record_pointer_button(filter, queue, {0, true, 11, 21, at(2), false}));
    EXPECT_TRUE(record_pointer_button(filter, queue, {0, false, 12, 22, at(3), false}));
    EXPECT_FALSE(record_pointer_button(filter, queue, {1, true, 0, 0, at(4), true}));
    EXPECT_FALSE(record_pointer_button(filter, queue, {1, false, 0, 0, at(5), false}));
    queue.set_start(at(0));
    auto taken = queue.take();
    ASSERT_TRUE(taken);
    ASSERT_EQ(taken->second.size(), 2u);
    const RawPointerEvent& press = taken->second[0];
    const RawPointerEvent& release = taken->second[1];
    EXPECT_EQ(std::tuple(press.kind, press.button, press.state, press.x, press.y, press.at),
              std::tuple(Kind::button, std::uint8_t{0}, std::uint8_t{1}, 10, 20, at(1)));
    EXPECT_EQ(
        std::tuple(release.kind, release.button, release.state, release.x, release.y, release.at),
        std::tuple(Kind::button, std::uint8_t{0}, std::uint8_t{0}, 12, 22, at(3)));

    // Before the start is known the queue's cap holds for buttons too.
    ClickFilter fresh;
    PointerEventQueue full;
    for (std::size_t i = 0; i < kMaxPendingEvents; ++i) ASSERT_TRUE(full.push({}));
    EXPECT_FALSE(record_pointer_button(fresh, full, {2, true, 0, 0, at(6), false}));
}

TEST(TrackCoordinates, RelativeToTheRectangleRoundedAndClamped) {
    struct Case {
        std::int32_t pixel, origin;
        std::uint32_t size;
        std::string text;
    };
    const Case cases[] = {
        {0, 0, 1920, "0.0003"}, {1919, 0, 1920, "0.9997"}, {100 + 3840, 100, 1920, "2"},
        {-5000, 0, 100, "-1"},  {10, 10, 0, "0.5"},        {959, -1, 1920, "0.5003"},
        {0, 0, 1, "0.5"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(format_track_coordinate(track_coordinate(c.pixel, c.origin, c.size)), c.text)
            << c.pixel << " in " << c.origin << "+" << c.size;
    EXPECT_EQ(format_track_coordinate(-0.0), "-0");
    EXPECT_EQ(format_track_coordinate(1.0), "1");
}

TEST(RawLines, HeadersKeepTheirKeysInByteOrder) {
    EXPECT_EQ(pointer_header_line(std::nullopt, 5000, 1, "take.mp4"),
              "{\"editableSourceWidth\":null,\"offsetMs\":5000,\"segment\":1,\"session\":"
              "\"take.mp4\"}\n");
    EXPECT_EQ(
        pointer_header_line(1280, 0, 0, "a\"b"),
        "{\"editableSourceWidth\":1280,\"offsetMs\":0,\"segment\":0,\"session\":\"a\\\"b\"}\n");
    EXPECT_EQ(key_header_line(250, "take.mp4"), "{\"offset\":250,\"session\":\"take.mp4\"}\n");
    const auto start = platform::MonotonicTime{} + 10s;
    EXPECT_EQ(key_stroke_lines({{start - 1ms, "F1"}, {start + 1500ms, "Ctrl+C"}}, start),
              "[1500,\"Ctrl+C\"]\n");
}

// A header that the disk takes only in part is taken back: the next flush
// opens the file again and the segment's lines never follow an earlier
// segment's without their own header.
TEST(RawTrackFileTest, AHeaderCutShortIsWrittenAgainBeforeTheLines) {
    platform::testing::ScopedTempDir dir;
    const std::string before = "{\"segment\":0}\n[0,\"F1\"]\n";
    const auto path = dir.write("recording-keys.jsonl", before);
    const std::string header = key_header_line(5000, "take.mp4");
    RawTrackFile file(path, 1, header);
    {
        // The file may grow by a few bytes only, as on a disk that fills up.
        struct rlimit saved {};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = saved;
        small.rlim_cur = before.size() + 4;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        const auto failed = file.append("[6000,\"Ctrl+C\"]\n");
        ::setrlimit(RLIMIT_FSIZE, &saved);
        ::signal(SIGXFSZ, old_handler);
        ASSERT_FALSE(failed);
    }
    EXPECT_FALSE(file.opened());
    EXPECT_EQ(dir.read("recording-keys.jsonl"), before);
    ASSERT_TRUE(file.append("[7000,\"Ctrl+V\"]\n"));
    EXPECT_EQ(dir.read("recording-keys.jsonl"), before + header + "[7000,\"Ctrl+V\"]\n");
}

TEST(PointerQueue, CappedUntilTheStartIsKnown) {
    PointerEventQueue queue;
    for (std::size_t i = 0; i < kMaxPendingEvents; ++i) ASSERT_TRUE(queue.push({}));
    EXPECT_FALSE(queue.push({}));
    EXPECT_FALSE(queue.take());  // nothing is taken before the start
    queue.set_start(platform::MonotonicTime{});
    EXPECT_TRUE(queue.push({}));
    auto taken = queue.take();
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->second.size(), kMaxPendingEvents + 1);
}

// The sampler driven tick by tick at 16 ms with the positions given.
class PointerSamplerTest : public ::testing::Test {
  protected:
    InputRecorderConfig config(std::uint32_t width = 100) {
        return {dir.path(), "take.mp4", PointerRect{0, 0, width, 100}, false};
    }
    std::string file() {
        auto text = platform::read_file(dir.path() / kPointerFile, 1 << 20);
        return text ? *text : "<none>";
    }
    platform::testing::ScopedTempDir dir;
    platform::MonotonicTime t0 = platform::MonotonicTime{} + 100s;
};

TEST_F(PointerSamplerTest, SampledMovesAreCoalescedAndFlushedOnceASecond) {
    auto queue = std::make_shared<PointerEventQueue>();
    PointerSampler sampler(config(), 0, 0, queue);
    queue->set_start(t0);
    using P = std::pair<std::int32_t, std::int32_t>;
    const std::vector<std::optional<P>> positions = {P{0, 0},  P{0, 0},  std::nullopt,
                                                     P{10, 0}, P{10, 0}, P{0, 0}};
    for (std::size_t i = 0; i < positions.size(); ++i) sampler.tick(t0 + i * 16ms, positions[i]);
    EXPECT_EQ(file(), "<none>");  // nothing before the first second
    sampler.tick(t0 + 1000ms, P{0, 0});
    EXPECT_EQ(
        file(),
        "{\"editableSourceWidth\":null,\"offsetMs\":0,\"segment\":0,\"session\":\"take.mp4\"}\n"
        "[0,0.005,0.005]\n[48,0.105,0.005]\n[80,0.005,0.005]\n");
    // A click between two equal positions does not reset the move rule.
    queue->push({RawPointerEvent::Kind::button, 0, 1, 0, 0, t0 + 1010ms});
    queue->push({RawPointerEvent::Kind::move, 0, 0, 0, 0, t0 + 1020ms});
    sampler.finish(2'500'999);
    EXPECT_TRUE(file().ends_with("[80,0.005,0.005]\n[1010,0.005,0.005,0,1]\n{\"endMs\":2500}\n"))
        << file();
}

TEST_F(PointerSamplerTest, SegmentsAppendAfterTheFirstAndNeverWriteWithoutAStart) {
    {
        auto queue = std::make_shared<PointerEventQueue>();
        PointerSampler never(config(), 0, 0, queue);
        never.tick(t0, std::pair{1, 1});
        never.finish(5'000'000);
        EXPECT_FALSE(std::filesystem::exists(dir.path() / kPointerFile));
    }
    for (std::uint64_t segment : {0u, 1u}) {
        auto queue = std::make_shared<PointerEventQueue>();
        PointerSampler sampler(config(), segment, segment * 5000, queue);
        queue->set_start(t0);
        sampler.finish(999);  // under a millisecond encoded: no end line
    }
    EXPECT_EQ(
        file(),
        "{\"editableSourceWidth\":null,\"offsetMs\":0,\"segment\":0,\"session\":\"take.mp4\"}\n"
        "{\"editableSourceWidth\":null,\"offsetMs\":5000,\"segment\":1,\"session\":"
        "\"take.mp4\"}\n");
    // A new first segment starts the file again.
    auto queue = std::make_shared<PointerEventQueue>();
    PointerSampler again(config(), 0, 0, queue);
    queue->set_start(t0);
    again.finish(0);
    EXPECT_EQ(file(),
              "{\"editableSourceWidth\":null,\"offsetMs\":0,\"segment\":0,\"session\":"
              "\"take.mp4\"}\n");
}

TEST_F(PointerSamplerTest, KeyTrackWritesItsLengthAlsoWhenZero) {
    KeyTrack keys({dir.path(), "take.mp4", std::nullopt, true}, 0, 0);
    keys.queue().push({t0 - 5ms, "F2"});  // before the start: dropped
    keys.queue().push({t0 + 20ms, "Ctrl+S"});
    ASSERT_TRUE(keys.flush(t0));
    ASSERT_TRUE(keys.write_length(0));
    auto text = platform::read_file(dir.path() / kKeysFile, 1 << 20);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "{\"offset\":0,\"session\":\"take.mp4\"}\n[20,\"Ctrl+S\"]\n{\"length\":0}\n");
}

}  // namespace
}  // namespace quillex::input_tracks
