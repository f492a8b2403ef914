// During a real recording of a region, XTest moves, clicks and key chords
// come out in the raw pointer and key tracks at their times and positions,
// and in pointer.json and keys.json of the saved recording's entry.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <sstream>
#include <thread>

#include "app/encoding/recording_options.hpp"
#include "app/input_tracks/track_files.hpp"
#include "app/settings/settings.hpp"
#include "platform/testing/light_frames.hpp"
#include "platform/testing/processes.hpp"
#include "platform/testing/scoped_temp_dir.hpp"
#include "platform/testing/tool_output.hpp"
#include "platform/testing/waiting.hpp"
#include "quillex/platform/files.hpp"
#include "shared/json/json.hpp"
#include "tests/flow_support/cli_run_itest_support.hpp"
#include "tests/flow_support/tone_player.hpp"
// Last: Xlib's macros clash with the names above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace quillex::input_tracks {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using platform::testing::run_tool;

std::vector<json::Value> json_lines(const std::string& text) {
    std::vector<json::Value> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) break;  // a line still being written
        if (auto v = json::parse(std::string_view(text).substr(start, end - start)))
            lines.push_back(std::move(*v));
        start = end + 1;
    }
    return lines;
}

constexpr double kFrameMs = 1000.0 / 30;
// How far a loaded machine may be late with the flash's frame: the picture's
// times are the frame rate's, but the test draws the flash and the recorder
// grabs the frame when each is scheduled; with every core busy a press
// came 43 ms before its flash, a frame and 10 ms.
constexpr double kGrabLateMs = kFrameMs;
// One AAC packet of 48 kHz sound.
constexpr double kAudioPacketMs = 1024 * 1000.0 / 48000;

// The length of a stream of `file` ("v:0", "a:0"), in ms.
double duration_ms(const fs::path& file, const std::string& stream) {
    const std::string probed =
        run_tool("ffprobe", {"-v", "error", "-select_streams", stream, "-show_entries",
                             "stream=duration", "-of", "csv=p=0", file.string()});
    return std::stod(probed.empty() ? "0" : probed) * 1000;
}

// Where the first sound of `file`'s first audio stream is heard, in ms on
// the file's time line, to 1 ms.
std::optional<double> sound_starts_in(const fs::path& file) {
    const std::string printed =
        run_tool("ffmpeg", {"-hide_banner", "-nostdin", "-v", "error", "-i", file.string(), "-map",
                            "0:a:0", "-af",
                            "aresample=48000,asetnsamples=n=48:p=0,astats=metadata=1:reset=1,"
                            "ametadata=print:key=lavfi.astats.Overall.RMS_level:file=-",
                            "-f", "null", "-"});
    std::istringstream lines(printed);
    double at = -1;
    for (std::string line; std::getline(lines, line);) {
        if (const auto pts = line.find("pts_time:"); pts != std::string::npos)
            at = std::stod(line.substr(pts + 9)) * 1000;
        else if (const auto level = line.find("RMS_level="); level != std::string::npos)
            if (line.substr(level + 10) != "-inf" && std::stod(line.substr(level + 10)) > -30)
                return at;
    }
    return std::nullopt;
}

class InputTracksRecording : public ::testing::Test {
  protected:
    void SetUp() override {
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr) << "run under scripts/with-desktop";
        ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        for (const char* folder : {"data/com.tevran.quillex", "run", "home"})
            fs::create_directories(dir / folder);
        ::chmod((dir / "run").c_str(), 0700);
        settings::Settings values = settings::default_settings();
        encoding::Profile profile;
        profile.name = "Tracks";
        profile.options.mode = "video";
        profile.options.record_shortcuts = true;
        profile.options.destination = upload_profiles::ImageDestination::ask;
        values.recording_profiles.items.push_back(profile);
        profile.name = "Tracks and sound";
        profile.options.separate_audio = true;
        profile.options.audio_sources = encoding::AudioSources{true, false, {}, {}};
        values.recording_profiles.items.push_back(profile);
        ASSERT_TRUE(platform::write_file_atomic(dir / "data/com.tevran.quillex/settings.json",
                                                settings::serialize_settings(values)));
    }
    void TearDown() override {
        (void)run_cli({"record", "stop"});
        (void)run_cli({"record", "discard"});
        for (const auto& entry : fs::directory_iterator(dir / "run"))
            if (entry.path().filename().string().starts_with("quillex-cli-"))
                if (auto pid = cli_testing::app_serving(entry.path()))
                    platform::testing::end_program(*pid);
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        if (display) XCloseDisplay(display);
    }

    cli_testing::Outcome run_cli(std::vector<std::string> args) {
        return cli_testing::run_quillex_cli_in(dir.path(), std::move(args), 90s);
    }

    std::string raw(std::string_view name) {
        auto text = platform::read_file(dir / "data/com.tevran.quillex/recordings" / name, 1 << 22);
        return text ? *text : std::string();
    }

    // The folder of the saved take's history entry, the only one.
    fs::path saved_entry() {
        std::vector<fs::path> entries;
        std::error_code ec;
        for (const auto& e :
             fs::directory_iterator(dir / "data/com.tevran.quillex/recording-data", ec))
            entries.push_back(e.path());
        EXPECT_EQ(entries.size(), 1u);
        return entries.size() == 1 ? entries[0] : fs::path();
    }

    void key(KeySym sym, bool down) {
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, sym), down, CurrentTime);
        XFlush(display);
    }

    // A dark square at (40, 40) of the area 100,80,320,240, the pointer on it.
    void show_square() {
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixel = BlackPixel(display, DefaultScreen(display));
        square = XCreateWindow(display, DefaultRootWindow(display), 140, 120, 64, 64, 0,
                               CopyFromParent, InputOutput, CopyFromParent,
                               CWOverrideRedirect | CWBackPixel, &attributes);
        XMapRaised(display, square);
        XTestFakeMotionEvent(display, -1, 172, 152, CurrentTime);
        XSync(display, False);
    }
    void paint(unsigned long pixel) {
        XSetWindowBackground(display, square, pixel);
        XClearWindow(display, square);
        XSync(display, False);
    }
    // Light, then the press and release at once; dark again later.
    void flash_and_click() {
        paint(WhitePixel(display, DefaultScreen(display)));
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XSync(display, False);
        std::this_thread::sleep_for(400ms);
        paint(BlackPixel(display, DefaultScreen(display)));
    }
    void hide_square() {
        XDestroyWindow(display, square);
        XSync(display, False);
    }

    // Saves the take as out/`name` and checks its entry's pointer track
    // against the saved video: the track lasts as long as the picture, and
    // each of the `count` presses lands within a frame of the flash it was
    // made on. The saved video, its length and its flashes.
    struct SavedTake {
        fs::path video;
        double video_ms = 0;
        std::vector<double> flashes;
    };
    SavedTake save_checking_presses(const std::string& name, const std::string& lines,
                                    std::size_t count) {
        SavedTake saved;
        fs::create_directories(dir / "out");
        saved.video = dir / "out" / name;
        const cli_testing::Outcome done =
            run_cli({"record", "save", "--output", saved.video.string()});
        EXPECT_EQ(done.status, 0) << done.out << done.err;
        const fs::path entry = saved_entry();
        auto track = pointer_track::pointer_track_read(entry);
        EXPECT_TRUE(track.has_value() && track->has_value()) << (track ? "" : track.error());
        if (!track || !track->has_value()) return saved;
        std::vector<double> presses;
        for (const auto& c : (*track)->clicks)
            if (c.state == 1) presses.push_back(double(c.t));
        saved.video_ms = duration_ms(saved.video, "v:0");
        EXPECT_LE(std::abs(double((*track)->duration_ms) - saved.video_ms), kFrameMs)
            << (*track)->duration_ms << " ms of track, " << saved.video_ms
            << " ms of video; raw: " << lines;
        saved.flashes = platform::testing::light_turns_in(saved.video, "crop=64:64:40:40");
        EXPECT_EQ(saved.flashes.size(), count);
        EXPECT_EQ(presses.size(), count) << lines;
        for (std::size_t i = 0; i < std::min(presses.size(), saved.flashes.size()); ++i)
            EXPECT_LE(std::abs(presses[i] - saved.flashes[i]), kFrameMs + kGrabLateMs)
                << "press " << presses[i] << " ms, flash " << saved.flashes[i]
                << " ms; raw: " << lines;
        return saved;
    }

    Display* display = nullptr;
    Window square = 0;
    platform::testing::ScopedTempDir dir;
};

TEST_F(InputTracksRecording, XTestInputComesOutInTheRawTracks) {
    // The pointer starts outside the recorded area.
    XTestFakeMotionEvent(display, -1, 20, 20, CurrentTime);
    XFlush(display);
    const cli_testing::Outcome started =
        run_cli({"record", "start", "--profile", "Tracks", "--region", "100,80,320,240"});
    ASSERT_EQ(started.status, 0) << started.out << started.err;

    // Input at known instants, 300 ms apart, held long enough for the polls.
    const auto moved_at = Clock::now();
    XTestFakeMotionEvent(display, -1, 260, 200, CurrentTime);
    XFlush(display);
    std::this_thread::sleep_until(moved_at + 300ms);
    const auto pressed_at = Clock::now();
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XFlush(display);
    std::this_thread::sleep_until(moved_at + 400ms);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    key(XK_Control_L, true);
    std::this_thread::sleep_until(moved_at + 600ms);
    const auto chord_at = Clock::now();
    key(XK_c, true);
    std::this_thread::sleep_until(moved_at + 700ms);
    key(XK_c, false);
    key(XK_Control_L, false);
    XFlush(display);

    // Written within a second or so of each event.
    std::vector<json::Value> pointer, keys;
    auto has_press = [&] {
        pointer = json_lines(raw("pointer.jsonl"));
        for (const json::Value& l : pointer)
            if (l.is_array() && l.as_array().size() == 5) return true;
        return false;
    };
    ASSERT_TRUE(platform::testing::wait_until(has_press, 10s, 50ms)) << raw("pointer.jsonl");
    ASSERT_TRUE(platform::testing::wait_until(
        [&] {
            keys = json_lines(raw("recording-keys.jsonl"));
            return keys.size() >= 2;
        },
        10s, 50ms))
        << raw("recording-keys.jsonl");

    ASSERT_FALSE(pointer.empty());
    const json::Value& header = pointer.front();
    ASSERT_TRUE(header.is_object());
    EXPECT_EQ(header.find("segment")->as_u64(), 0u);
    EXPECT_EQ(header.find("offsetMs")->as_u64(), 0u);
    ASSERT_TRUE(header.find("session")->is_string());
    EXPECT_TRUE(header.find("session")->as_string().ends_with(".mp4"));

    // The move into the area: ((260 - 100) + 0.5) / 320 and ((200 - 80) + 0.5) / 240.
    std::optional<std::uint64_t> move_ms, press_ms, release_ms;
    for (const json::Value& l : pointer) {
        if (!l.is_array()) continue;
        const auto& a = l.as_array();
        if (a.size() == 3 && a[1].as_double() == 0.5016 && a[2].as_double() == 0.5021)
            move_ms = a[0].as_u64();
        if (a.size() == 5) {
            EXPECT_EQ(a[1].as_double(), 0.5016);
            EXPECT_EQ(a[2].as_double(), 0.5021);
            EXPECT_EQ(a[3].as_u64(), 0u);  // primary
            (a[4].as_u64() == 1u ? press_ms : release_ms) = a[0].as_u64();
        }
    }
    ASSERT_TRUE(move_ms) << raw("pointer.jsonl");
    ASSERT_TRUE(press_ms) << raw("pointer.jsonl");
    auto near = [](std::uint64_t got, std::chrono::milliseconds expected) {
        return std::llabs(static_cast<long long>(got) - expected.count()) <= 50;
    };
    // The move is sampled (every 16 ms); the press arrives as it happens.
    EXPECT_TRUE(near(*press_ms - *move_ms,
                     std::chrono::duration_cast<std::chrono::milliseconds>(pressed_at - moved_at)))
        << *move_ms << " " << *press_ms;

    ASSERT_TRUE(keys.front().is_object());
    EXPECT_EQ(keys.front().find("offset")->as_u64(), 0u);
    std::optional<std::uint64_t> chord_ms;
    for (const json::Value& l : keys)
        if (l.is_array() && l.as_array().size() == 2 && l.as_array()[1].is_string()) {
            EXPECT_EQ(l.as_array()[1].as_string(), "Ctrl+C");
            chord_ms = l.as_array()[0].as_u64();
        }
    ASSERT_TRUE(chord_ms) << raw("recording-keys.jsonl");
    // Keys are polled every 8 ms.
    EXPECT_TRUE(near(*chord_ms - *move_ms,
                     std::chrono::duration_cast<std::chrono::milliseconds>(chord_at - moved_at)))
        << *move_ms << " " << *chord_ms;

    // Saving the recording turns the raw tracks into the entry's tracks.
    ASSERT_EQ(run_cli({"record", "stop"}).status, 0);
    fs::create_directories(dir / "out");
    const cli_testing::Outcome saved =
        run_cli({"record", "save", "--output", (dir / "out" / "take.mp4").string()});
    ASSERT_EQ(saved.status, 0) << saved.out << saved.err;
    ASSERT_TRUE(fs::is_directory(dir / "data/com.tevran.quillex/recording-data"));
    const fs::path entry = saved_entry();
    ASSERT_FALSE(entry.empty());
    auto track = pointer_track::pointer_track_read(entry);
    ASSERT_TRUE(track.has_value()) << track.error();
    ASSERT_TRUE(track->has_value());
    EXPECT_EQ((*track)->width, 320u);
    EXPECT_EQ((*track)->height, 240u);
    EXPECT_TRUE((*track)->cursor_in_video);
    ASSERT_FALSE((*track)->clicks.empty());
    EXPECT_EQ((*track)->clicks.front().t, *press_ms);
    EXPECT_EQ((*track)->clicks.front().state, 1u);
    EXPECT_GE((*track)->duration_ms, *press_ms);
    const auto keys_file = key_track::read_keys_file(entry);
    ASSERT_TRUE(keys_file);
    ASSERT_EQ(keys_file->size(), 1u);
    EXPECT_EQ(keys_file->front().t, *chord_ms);
    EXPECT_EQ(keys_file->front().combo, "Ctrl+C");
    EXPECT_FALSE(fs::exists(dir / "data/com.tevran.quillex/recordings/pointer.jsonl"));
    EXPECT_FALSE(fs::exists(dir / "data/com.tevran.quillex/recordings/recording-keys.jsonl"));
}

// A take with a pause: a square of the recorded area flashes white and is
// clicked at once, in each stretch. Each press lands in pointer.json within
// a frame of the first saved frame that shows its flash, and the raw
// segments' ends and offsets and the track's length hold the saved video's
// time line.
TEST_F(InputTracksRecording, ClicksKeepTheSavedVideosClockThroughAPause) {
    show_square();
    const cli_testing::Outcome started =
        run_cli({"record", "start", "--profile", "Tracks", "--region", "100,80,320,240"});
    ASSERT_EQ(started.status, 0) << started.out << started.err;
    std::this_thread::sleep_for(1200ms);
    flash_and_click();
    std::this_thread::sleep_for(600ms);
    ASSERT_EQ(run_cli({"record", "pause"}).status, 0);
    std::this_thread::sleep_for(700ms);
    ASSERT_EQ(run_cli({"record", "resume"}).status, 0);
    std::this_thread::sleep_for(900ms);
    flash_and_click();
    std::this_thread::sleep_for(600ms);
    ASSERT_EQ(run_cli({"record", "stop"}).status, 0);
    hide_square();

    // The raw track before the save: the second segment begins where the
    // first one ends.
    const std::string lines = raw("pointer.jsonl");
    std::vector<std::uint64_t> offsets, ends;
    for (const json::Value& l : json_lines(lines)) {
        if (!l.is_object()) continue;
        if (const json::Value* o = l.find("offsetMs")) offsets.push_back(*o->as_u64());
        if (const json::Value* e = l.find("endMs")) ends.push_back(*e->as_u64());
    }
    ASSERT_EQ(offsets.size(), 2u) << lines;
    ASSERT_EQ(ends.size(), 2u) << lines;
    EXPECT_EQ(offsets[0], 0u);
    EXPECT_LE(std::llabs(static_cast<long long>(offsets[1]) - static_cast<long long>(ends[0])), 1)
        << lines;

    save_checking_presses("flashes.mp4", lines, 2);
}

// A take of one segment with its sound in separate files: its head is cut
// from the picture and the sound alike. A press on a flash lands within a
// frame of the flash in the saved file; a tone begun during the take moves
// in the saved sound file by what the flash moves in the saved picture, and
// the sound lasts as long as the picture.
TEST_F(InputTracksRecording, ASingleTakeWithSeparateSoundKeepsItsClock) {
    show_square();
    const cli_testing::Outcome started =
        run_cli({"record", "start", "--profile", "Tracks and sound", "--region", "100,80,320,240"});
    ASSERT_EQ(started.status, 0) << started.out << started.err;
    std::this_thread::sleep_for(1200ms);
    auto tone = cli_testing::play_tone(dir.path());
    ASSERT_TRUE(tone) << "the tone is played";
    flash_and_click();
    std::this_thread::sleep_for(600ms);
    ASSERT_EQ(run_cli({"record", "stop"}).status, 0);
    (void)tone->kill_group();
    hide_square();
    const std::string lines = raw("pointer.jsonl");

    // The recorded segment and its sound, as the stop left them.
    const fs::path recordings = dir / "data/com.tevran.quillex/recordings";
    fs::path segment;
    for (const auto& e : fs::directory_iterator(recordings))
        if (e.path().filename().string().ends_with("-segment-0.mp4")) segment = e.path();
    ASSERT_FALSE(segment.empty());
    const std::vector<double> recorded_flashes =
        platform::testing::light_turns_in(segment, "crop=64:64:40:40");
    const auto recorded_tone = sound_starts_in(recordings / "studio-audio" /
                                               (segment.filename().string() + ".system.wav"));
    ASSERT_EQ(recorded_flashes.size(), 1u);
    ASSERT_TRUE(recorded_tone) << "the tone is in the recorded sound";

    const SavedTake saved = save_checking_presses("sounding.mp4", lines, 1);
    ASSERT_EQ(saved.flashes.size(), 1u);

    const fs::path sound = saved_entry() / "system.wav";
    ASSERT_TRUE(fs::is_regular_file(sound)) << "the take keeps its separate sound";
    EXPECT_LE(std::abs(duration_ms(sound, "a:0") - saved.video_ms), kAudioPacketMs)
        << duration_ms(sound, "a:0") << " ms of sound, " << saved.video_ms << " ms of video";
    const auto tone_at = sound_starts_in(sound);
    ASSERT_TRUE(tone_at) << "the tone is in the saved sound";
    const double picture_cut = recorded_flashes[0] - saved.flashes[0];
    EXPECT_GT(picture_cut, 0) << "the head is cut";
    EXPECT_LE(std::abs(picture_cut - (*recorded_tone - *tone_at)), kAudioPacketMs)
        << "the picture lost " << picture_cut << " ms, the sound " << *recorded_tone - *tone_at
        << " ms";
}

}  // namespace
}  // namespace quillex::input_tracks
