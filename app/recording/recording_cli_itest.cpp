// A real recording from the command line: quillex-cli starts the app and
// records a region of the test display with the real FFmpeg, pauses,
// resumes, marks, stops and saves; ffprobe then reads the saved file.
#include <fcntl.h>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "app/capture/screen_grab_itest_support.hpp"
#include "app/encoding/recording_options.hpp"
#include "app/recording/recorder.hpp"
#include "app/settings/settings.hpp"
#include "platform/testing/processes.hpp"
#include "platform/testing/scoped_temp_dir.hpp"
#include "platform/testing/waiting.hpp"
#include "quillex/platform/files.hpp"
#include "shared/i18n/i18n.hpp"
#include "shared/image/image.hpp"
#include "shared/json/json.hpp"
#include "tests/flow_support/cli_run_itest_support.hpp"

// Last: Xlib's macros clash with the names above.
// clang-format off
#include "tests/desktop_flow/running_app.hpp"
// clang-format on

namespace quillex::recording {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using cli_testing::Outcome;

json::Value parse_json(std::string_view text) {
    auto parsed = json::parse(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    return parsed ? std::move(*parsed) : json::Value();
}

// Members of an answer: one that is missing or of another kind fails the
// test with the answer, instead of ending the test program.
const json::Value& member(const json::Value& answer, std::string_view key) {
    static const json::Value none;
    const json::Value* found = answer.find(key);
    if (found == nullptr)
        ADD_FAILURE() << "no \"" << key << "\" in " << json::write_compact(answer);
    return found != nullptr ? *found : none;
}
template <class T, class Is, class As>
T member_as(const json::Value& answer, std::string_view key, Is is, As as, const char* kind) {
    const json::Value& v = member(answer, key);
    if (is(v)) return as(v);
    if (answer.find(key) != nullptr)
        ADD_FAILURE() << "\"" << key << "\" is not " << kind << " in "
                      << json::write_compact(answer);
    return T{};
}
std::uint64_t u64_of(const json::Value& answer, std::string_view key) {
    return member_as<std::uint64_t>(
        answer, key, [](const json::Value& v) { return v.is_integer() && v.as_u64(); },
        [](const json::Value& v) { return *v.as_u64(); }, "an unsigned number");
}
bool bool_of(const json::Value& answer, std::string_view key) {
    return member_as<bool>(
        answer, key, [](const json::Value& v) { return v.is_bool(); },
        [](const json::Value& v) { return v.as_bool(); }, "a boolean");
}
std::string string_of(const json::Value& answer, std::string_view key) {
    return member_as<std::string>(
        answer, key, [](const json::Value& v) { return v.is_string(); },
        [](const json::Value& v) { return v.as_string(); }, "a string");
}
json::Array array_of(const json::Value& answer, std::string_view key) {
    return member_as<json::Array>(
        answer, key, [](const json::Value& v) { return v.is_array(); },
        [](const json::Value& v) { return v.as_array(); }, "an array");
}
bool null_at(const json::Value& answer, std::string_view key) {
    return answer.find(key) != nullptr && member(answer, key).is_null();
}

class RecordingCli : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        ASSERT_TRUE(display != nullptr && *display != '\0') << "run under scripts/with-desktop";
        ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        for (const char* folder : {"data/com.tevran.quillex", "run", "home", "out"})
            fs::create_directories(dir / folder);
        ::chmod((dir / "run").c_str(), 0700);
    }
    void TearDown() override {
        // The app ends with its session, as it does when the user logs out.
        if (app_pid > 0) platform::testing::end_program(app_pid);
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
    }

    fs::path data_folder() const { return dir / "data/com.tevran.quillex"; }
    // The names in the recordings folder that belong to the take `pending`.
    std::vector<std::string> leftovers_of(const fs::path& pending) const {
        const std::string stem = pending.stem().string();
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(data_folder() / "recordings"))
            if (entry.path().filename().string().starts_with(stem))
                names.push_back(entry.path().filename().string());
        return names;
    }

    // A profile whose recordings wait to be saved.
    void write_ask_profile() {
        settings::Settings values = settings::default_settings();
        encoding::Profile profile;
        profile.name = "Ask";
        profile.options.mode = "video";
        profile.options.destination = upload_profiles::ImageDestination::ask;
        values.recording_profiles.items.push_back(profile);
        ASSERT_TRUE(platform::write_file_atomic(data_folder() / "settings.json",
                                                settings::serialize_settings(values)));
    }

    Outcome run_cli(std::vector<std::string> args) {
        platform::SpawnOptions options;
        args.insert(args.begin(), "--json");
        args.insert(args.begin(), "--app=" QUILLEX_PROGRAM_DIR "/quillex");
        options.arguments = std::move(args);
        options.environment_mode = platform::EnvironmentMode::add;
        options.environment = {{"XDG_DATA_HOME", (dir / "data").string()},
                               {"XDG_RUNTIME_DIR", (dir / "run").string()},
                               {"HOME", (dir / "home").string()}};
        if (!display.empty()) options.environment.emplace_back("DISPLAY", display);
        // An app started now finds FFmpeg only where this names.
        if (!search_path.empty()) options.environment.emplace_back("PATH", search_path);
        return cli_testing::run_quillex_cli(std::move(options), 90s);
    }
    json::Value run_ok(std::vector<std::string> args) {
        const Outcome outcome = run_cli(args);
        EXPECT_EQ(outcome.status, 0) << args.front() << ": " << outcome.out << outcome.err;
        return parse_json(outcome.out);
    }

    // Recorded time grows while a segment runs: wait until the status says
    // at least `seconds` were recorded.
    void record_until(std::uint64_t seconds) {
        ASSERT_TRUE(platform::testing::wait_until(
            [&] {
                const json::Value status = run_ok({"record", "status"});
                const json::Value* elapsed = status.find("elapsedSeconds");
                return elapsed != nullptr && elapsed->is_integer() && *elapsed->as_u64() >= seconds;
            },
            60s, 100ms));
    }

    // The take that the status says waits to be saved, once it does; empty
    // when none came within a minute.
    std::string wait_for_pending() {
        std::string pending;
        EXPECT_TRUE(platform::testing::wait_until(
            [&] {
                const json::Value status = run_ok({"record", "status"});
                const json::Value* path = status.find("pendingPath");
                if (path != nullptr && path->is_string()) pending = path->as_string();
                return !pending.empty();
            },
            60s, 200ms));
        return pending;
    }

    // A take that waits to be saved, with a screenshot (`shot`) a second
    // in and a marker after it; the screenshot's and the marker's answers,
    // once the take is saved as `name`.
    std::pair<json::Value, json::Value> record_with_screenshot(std::vector<std::string> shot,
                                                               const std::string& name) {
        write_ask_profile();
        run_ok({"record", "start", "--profile", "Ask", "--region", "100,80,320,240"});
        app_pid = find_app_pid();  // ended by TearDown, whatever fails below
        record_until(1);
        json::Value answer = run_ok(std::move(shot));
        json::Value mark = run_ok({"record", "mark"});
        run_ok({"record", "stop"});
        run_ok({"record", "save", "--output", (fs::canonical(dir / "out") / name).string()});
        return {std::move(answer), std::move(mark)};
    }
    // The entries of history.json; none when it cannot be read.
    json::Array history_entries() {
        auto text = platform::read_file(data_folder() / "history.json");
        EXPECT_TRUE(text);
        if (!text) return {};
        const json::Value file = parse_json(*text);
        const json::Value* entries = file.find("entries");
        EXPECT_TRUE(entries && entries->is_array()) << *text;
        return entries && entries->is_array() ? entries->as_array() : json::Array{};
    }

    // The app is this process's child once quillex-cli has ended.
    static pid_t find_app_pid() {
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        const std::vector<pid_t> apps = platform::testing::running_children(::getpid(), "quillex");
        return apps.empty() ? -1 : apps.front();
    }

    // ffprobe's codec, size and duration of a media file.
    static std::string probe(const fs::path& file) {
        platform::SpawnOptions probe;
        probe.program = "/usr/bin/ffprobe";
        probe.arguments = {"-v",
                           "error",
                           "-show_entries",
                           "stream=codec_name,width,height:format=duration",
                           "-of",
                           "compact=nokey=0:print_section=0",
                           file.string()};
        auto probed = platform::run_captured(probe, 30s);
        EXPECT_TRUE(probed && probed->exit.success())
            << file << ": " << (probed ? probed->err : probed.error().text());
        return probed ? probed->out : std::string();
    }
    // How many top-level boxes of `type` an MP4 file has.
    static std::size_t top_level_boxes(const fs::path& file, std::string_view type) {
        auto bytes = platform::read_file(file);
        if (!bytes) return 0;
        std::size_t found = 0;
        for (std::size_t at = 0; at + 8 <= bytes->size();) {
            const auto* p = reinterpret_cast<const unsigned char*>(bytes->data() + at);
            const std::uint64_t size =
                (std::uint64_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
            if (size < 8) break;
            found += std::string_view(bytes->data() + at + 4, 4) == type;
            at += size;
        }
        return found;
    }
    static double duration_of(const std::string& probed) {
        const auto at = probed.find("duration=");
        return at == std::string::npos ? -1.0 : std::stod(probed.substr(at + 9));
    }

    // Runs a tool of the test machine; its standard output.
    static std::string run_tool(const std::string& program, std::vector<std::string> args) {
        platform::SpawnOptions run;
        run.program = program;
        run.arguments = std::move(args);
        auto done = platform::run_captured(run, 60s);
        EXPECT_TRUE(done && done->exit.success())
            << program << ": " << (done ? done->err : done.error().text());
        return done ? done->out : std::string();
    }
    // Where the sound of `file` first holds a signal (a 10 ms stretch with a
    // sample above -50 dB), in seconds after its picture's first frame; and
    // how much of the next second is silent.
    struct SoundStart {
        double after_picture = 1e9;
        double silent_after = 1.0;
    };
    SoundStart sound_start(const fs::path& file) {
        const std::string starts = run_tool(
            "/usr/bin/ffprobe", {"-v", "error", "-show_entries", "stream=codec_type,start_time",
                                 "-of", "csv=p=0", file.string()});
        std::optional<double> video, audio;
        std::istringstream lines(starts);
        for (std::string line; std::getline(lines, line);) {
            const auto comma = line.find(',');
            if (comma == std::string::npos) continue;
            const double at = std::stod(line.substr(comma + 1));
            (line.starts_with("video") ? video : audio) = at;
        }
        EXPECT_TRUE(video && audio) << starts;
        if (!video || !audio) return {};
        const fs::path raw = dir / (file.stem().string() + ".raw");
        run_tool("/usr/bin/ffmpeg",
                 {"-hide_banner", "-nostdin", "-y", "-i", file.string(), "-map", "0:a:0", "-ac",
                  "1", "-ar", "48000", "-f", "s16le", raw.string()});
        const std::string bytes = platform::read_file(raw).value_or("");
        std::vector<bool> loud;
        for (std::size_t w = 0; (w + 480) * 2 <= bytes.size(); w += 480) {
            int peak = 0;
            for (std::size_t i = w; i < w + 480; ++i) {
                const auto v =
                    static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[2 * i]) |
                                              (static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8));
                peak = std::max(peak, std::abs(int{v}));
            }
            loud.push_back(peak >= 104);
        }
        SoundStart found;
        const auto first = std::find(loud.begin(), loud.end(), true);
        if (first == loud.end()) return found;
        const auto index = std::size_t(first - loud.begin());
        found.after_picture = *audio + double(index) * 0.01 - *video;
        const std::size_t end = std::min(loud.size(), index + 100);
        found.silent_after = double(std::count(loud.begin() + std::ptrdiff_t(index),
                                               loud.begin() + std::ptrdiff_t(end), false)) /
                             100.0;
        return found;
    }

    // Each stream's duration in `file`, the longest hole between one audio
    // packet's end and the next packet's start, and how long all of its
    // sound lasts (its packets' lengths added up): sound whose times jump
    // back is squeezed into less time than it lasts.
    struct Streams {
        double video = -1, audio = -1, audio_hole = 0, audio_packet = 0, sound = 0;
    };
    Streams streams_of(const fs::path& file) {
        Streams found;
        std::istringstream kinds(run_tool(
            "/usr/bin/ffprobe", {"-v", "error", "-show_entries", "stream=codec_type,duration",
                                 "-of", "csv=p=0", file.string()}));
        for (std::string line; std::getline(kinds, line);) {
            const auto comma = line.find(',');
            if (comma == std::string::npos) continue;
            (line.starts_with("video") ? found.video : found.audio) =
                std::stod(line.substr(comma + 1));
        }
        std::istringstream packets(
            run_tool("/usr/bin/ffprobe",
                     {"-v", "error", "-select_streams", "a:0", "-show_entries",
                      "packet=pts_time,duration_time", "-of", "csv=p=0", file.string()}));
        std::optional<double> end;
        for (std::string line; std::getline(packets, line);) {
            const auto comma = line.find(',');
            if (comma == std::string::npos) continue;
            const double at = std::stod(line.substr(0, comma));
            const double length = std::stod(line.substr(comma + 1));
            if (end) found.audio_hole = std::max(found.audio_hole, at - *end);
            found.audio_packet = std::max(found.audio_packet, length);
            found.sound += length;
            end = at + length;
        }
        return found;
    }
    // A module of the test desktop's sound server, loaded for the lifetime
    // of the guard.
    struct LoadedModule {
        std::string id;
        LoadedModule() = default;
        LoadedModule(const LoadedModule&) = delete;
        LoadedModule& operator=(const LoadedModule&) = delete;
        ~LoadedModule() {
            if (!id.empty()) run_tool("/usr/bin/pactl", {"unload-module", id});
        }
    };
    static std::unique_ptr<LoadedModule> load_module(std::vector<std::string> args) {
        args.insert(args.begin(), "load-module");
        const std::string module = run_tool("/usr/bin/pactl", std::move(args));
        EXPECT_FALSE(module.empty());
        auto loaded = std::make_unique<LoadedModule>();
        loaded->id = module.substr(0, module.find('\n'));
        return loaded;
    }
    // A 440 Hz tone in the test desktop's null sink.
    static std::unique_ptr<LoadedModule> play_tone() {
        return load_module({"module-sine", "sink=quillex_null", "frequency=440"});
    }
    // A source named `name` that delivers its sound in 200-ms blocks, as a
    // microphone's hardware hands over its periods: the server reads it
    // from a pipe that a thread fills at the sound's own pace, a block at a
    // time, until the guard ends.
    struct BlockSource {
        std::unique_ptr<LoadedModule> module;
        std::atomic<bool> stop{false};
        std::thread feeder;
        ~BlockSource() {
            stop = true;
            if (feeder.joinable()) feeder.join();
            module.reset();  // once nothing writes into its pipe
        }
    };
    std::unique_ptr<BlockSource> block_source(const std::string& name) {
        const fs::path pipe = dir / (name + ".pipe");
        auto source = std::make_unique<BlockSource>();
        source->module =
            load_module({"module-pipe-source", "source_name=" + name, "file=" + pipe.string(),
                         "format=s16le", "rate=48000", "channels=2"});
        source->feeder = std::thread([pipe, stop = &source->stop] {
            const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) return;
            // A 375 Hz square wave, 9,600 stereo frames a block.
            std::vector<std::int16_t> block(2 * 9600);
            for (std::size_t i = 0; i < block.size(); ++i) block[i] = (i / 128) % 2 ? 4096 : -4096;
            auto next = std::chrono::steady_clock::now();
            while (!*stop) {
                // The server takes each block as it comes; one it is too
                // slow for is dropped rather than waited on.
                (void)!::write(fd, block.data(), block.size() * sizeof(std::int16_t));
                next += 200ms;
                std::this_thread::sleep_until(next);
            }
            ::close(fd);
        });
        return source;
    }

    platform::testing::ScopedTempDir dir;
    pid_t app_pid = -1;
    std::string display;      // empty: the test's own
    std::string search_path;  // empty: the test's own PATH
};

TEST_F(RecordingCli, RegionRecordingFromStartToSavedFile) {
    write_ask_profile();
    const json::Value started =
        run_ok({"record", "start", "--profile", "Ask", "--region", "100,80,320,240"});
    ASSERT_TRUE(started.find("recording") && bool_of(started, "recording"))
        << json::write_compact(started);
    const json::Value& area = member(started, "area");
    EXPECT_EQ(u64_of(area, "width"), 320u);
    EXPECT_EQ(u64_of(area, "height"), 240u);

    record_until(1);
    const json::Value paused = run_ok({"record", "pause"});
    EXPECT_TRUE(bool_of(paused, "paused"));
    const Outcome twice = run_cli({"record", "pause"});
    EXPECT_EQ(twice.status, 1);
    EXPECT_THAT(twice.out + twice.err,
                ::testing::HasSubstr("No recording is active, or it is already paused."));

    run_ok({"record", "resume"});
    record_until(2);
    const json::Value mark = run_ok({"record", "mark"});
    ASSERT_TRUE(mark.find("timestampMs")) << json::write_compact(mark);
    const double marked = double(u64_of(mark, "timestampMs")) / 1000.0;

    const auto stop_began = std::chrono::steady_clock::now();
    const json::Value stopped = run_ok({"record", "stop"});
    const double stop_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - stop_began).count();
    EXPECT_TRUE(bool_of(stopped, "pending")) << json::write_compact(stopped);

    const std::string output = (fs::canonical(dir / "out") / "take.mp4").string();
    const json::Value saved = run_ok({"record", "save", "--output", output});
    EXPECT_EQ(string_of(saved, "path"), output);
    ASSERT_TRUE(saved.find("archivePath"));
    EXPECT_TRUE(fs::exists(string_of(saved, "archivePath")));

    const std::string probed = probe(output);
    EXPECT_THAT(probed, ::testing::HasSubstr("codec_name=h264|width=320|height=240"));
    const double duration = duration_of(probed);
    // The file holds what was recorded up to the marker, and what was
    // recorded while the stop reached FFmpeg, within half a second.
    EXPECT_GT(duration, marked - 0.5) << probed;
    EXPECT_LT(duration, marked + stop_seconds + 0.5) << probed;

    const json::Value after = run_ok({"record", "status"});
    EXPECT_TRUE(null_at(after, "pendingPath"));
    EXPECT_FALSE(bool_of(after, "recording"));
    const Outcome again = run_cli({"record", "save"});
    EXPECT_EQ(again.status, 6) << again.out;
    app_pid = find_app_pid();
}

// A take waits under its own name, and once saved nothing of it stays in
// the recordings folder, whether its stop ended it or its FFmpeg ended on
// its own (a kill, a full disk, a file-size limit).
TEST_F(RecordingCli, ASavedTakeLeavesNothingOfItselfWhateverEndedIt) {
    write_ask_profile();
    for (const bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "its FFmpeg was killed" : "stopped");
        run_ok({"record", "start", "--profile", "Ask", "--region", "100,80,320,240", "--no-audio"});
        app_pid = find_app_pid();
        ASSERT_GT(app_pid, 0);
        record_until(1);
        if (killed) {
            const std::vector<pid_t> recorders =
                platform::testing::running_children(app_pid, "ffmpeg");
            ASSERT_EQ(recorders.size(), 1u);
            ASSERT_EQ(::kill(recorders[0], SIGKILL), 0);
        } else {
            run_ok({"record", "stop"});
        }
        const std::string pending = wait_for_pending();
        ASSERT_FALSE(pending.empty());
        if (!killed) {
            EXPECT_EQ(fs::path(pending).filename().string().find("-segment-"), std::string::npos)
                << "a lone segment waits under the take's own name: " << pending;
        }
        const std::string bytes = platform::read_file(pending).value_or("");
        EXPECT_FALSE(bytes.empty()) << pending;

        const std::string output =
            (fs::canonical(dir / "out") / (killed ? "killed.mp4" : "stopped.mp4")).string();
        const json::Value saved = run_ok({"record", "save", "--output", output});
        ASSERT_TRUE(saved.find("path")) << json::write_compact(saved);
        EXPECT_EQ(platform::read_file(output).value_or(""), bytes);
        EXPECT_THAT(leftovers_of(pending), ::testing::IsEmpty());
        const json::Value after = run_ok({"record", "status"});
        EXPECT_TRUE(null_at(after, "pendingPath"));
    }
}

// A take of two stretches with a pause between: the file, the status and
// the recorder's clock (which the controls and markers show) hold what lay
// between the answer of each start or resume and the request that ended
// it, within 0.3 s a stretch. Bounds come from when each command was sent
// and answered, so a slow machine widens them instead of failing.
TEST_F(RecordingCli, StretchesHoldWhatLayBetweenTheirCommands) {
    using Clock = std::chrono::steady_clock;
    const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    struct Timed {
        json::Value answer;
        Clock::time_point sent, answered;
    };
    const auto timed = [&](std::vector<std::string> args) {
        Timed t;
        t.sent = Clock::now();
        t.answer = run_ok(std::move(args));
        t.answered = Clock::now();
        return t;
    };
    write_ask_profile();
    const Timed start =
        timed({"record", "start", "--profile", "Ask", "--region", "100,80,320,240"});
    app_pid = find_app_pid();
    // How long a request takes to reach the app: about a status call's
    // round trip, measured just before the request.
    const auto reach = [&] {
        const Timed status = timed({"record", "status"});
        return seconds(status.answered - status.sent);
    };
    std::this_thread::sleep_until(start.answered + 2s);  // the user records
    const double pause_reach = reach();
    const Timed pause = timed({"record", "pause"});
    std::this_thread::sleep_until(pause.answered + 2s);
    const Timed resume = timed({"record", "resume"});
    std::this_thread::sleep_until(resume.answered + 2s);
    const double mark_reach = reach();
    const Timed mark = timed({"record", "mark"});
    const Timed stop = timed({"record", "stop"});
    const std::string output = (fs::canonical(dir / "out") / "stretches.mp4").string();
    run_ok({"record", "save", "--output", output});

    const double first_low = seconds(pause.sent - start.answered) - 0.3;
    const double first_high = seconds(pause.sent - start.answered) + pause_reach + 0.3;
    const double paused_at = double(u64_of(pause.answer, "elapsedSeconds"));
    EXPECT_GE(paused_at, std::floor(first_low)) << json::write_compact(pause.answer);
    EXPECT_LE(paused_at, std::floor(first_high)) << json::write_compact(pause.answer);

    ASSERT_TRUE(mark.answer.find("timestampMs")) << json::write_compact(mark.answer);
    const double marked = double(u64_of(mark.answer, "timestampMs")) / 1000.0;
    EXPECT_GT(marked, first_low + seconds(mark.sent - resume.answered) - 0.3);
    EXPECT_LT(marked, first_high + seconds(mark.sent - resume.answered) + mark_reach + 0.3);

    const std::string probed = probe(output);
    const double duration = duration_of(probed);
    EXPECT_GT(duration, first_low + seconds(stop.sent - resume.answered) - 0.3) << probed;
    // The stop follows the marker at once: it reaches the app about as
    // late after being sent.
    EXPECT_LT(duration, first_high + seconds(stop.sent - resume.answered) + mark_reach + 0.3)
        << probed;
}

// Logging out sends SIGTERM: the exit path must get to stop FFmpeg with `q`
// before anything kills it, or a short take has no complete index.
TEST_F(RecordingCli, SigtermWhileRecordingLeavesAPlayableFile) {
    write_ask_profile();
    run_ok({"record", "start", "--profile", "Ask", "--region", "100,80,320,240"});
    record_until(2);
    const std::uint64_t recorded = u64_of(run_ok({"record", "status"}), "elapsedSeconds");
    app_pid = find_app_pid();
    ASSERT_GT(app_pid, 0);
    ASSERT_EQ(::kill(app_pid, SIGTERM), 0);
    ASSERT_TRUE(platform::testing::wait_until(
        [&] { return ::waitpid(app_pid, nullptr, WNOHANG) == app_pid; }, 40s));
    app_pid = -1;

    std::vector<fs::path> takes;
    for (const auto& entry : fs::directory_iterator(data_folder() / "recordings"))
        if (entry.path().extension() == ".mp4") takes.push_back(entry.path());
    ASSERT_EQ(takes.size(), 1u) << "one segment was recording";
    const std::string probed = probe(takes.front());
    EXPECT_THAT(probed, ::testing::HasSubstr("codec_name=h264|width=320|height=240"));
    EXPECT_GT(duration_of(probed), double(recorded) - 0.5) << probed;
}

// A kill leaves two fragmented segments and session.json; the next run's
// first recording request joins them and offers the take back.
TEST_F(RecordingCli, TakeKilledMidRecordingIsJoinedAndOfferedBackNextRun) {
    write_ask_profile();
    run_ok({"record", "start", "--profile", "Ask", "--region", "100,80,320,240"});
    record_until(1);
    run_ok({"record", "pause"});
    run_ok({"record", "resume"});
    record_until(3);
    app_pid = find_app_pid();
    ASSERT_GT(app_pid, 0);
    // The marker tells the recorded time; the kill comes `after` it.
    const json::Value mark = run_ok({"record", "mark"});
    const auto answered = std::chrono::steady_clock::now();
    ASSERT_TRUE(mark.find("timestampMs")) << json::write_compact(mark);
    const double marked = double(u64_of(mark, "timestampMs")) / 1000.0;
    const std::vector<pid_t> recorders = platform::testing::running_children(app_pid, "ffmpeg");
    ASSERT_EQ(recorders.size(), 1u) << "one FFmpeg records the running segment";
    ASSERT_EQ(::kill(app_pid, SIGKILL), 0);
    const double after =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - answered).count();
    ASSERT_EQ(::waitpid(app_pid, nullptr, 0), app_pid);
    app_pid = -1;
    // A killed app runs no exit path: its FFmpeg must end with it all the
    // same, and not go on recording the screen.
    const bool ended = platform::testing::wait_until(
        [&] { return !platform::testing::process_running(recorders[0]); }, 10s);
    if (!ended) ::kill(recorders[0], SIGKILL);
    ASSERT_TRUE(ended) << "FFmpeg outlived the killed app";
    // What the segments hold now is all the take can give back.
    double written = 0;
    for (const auto& entry : fs::directory_iterator(data_folder() / "recordings"))
        if (entry.path().extension() == ".mp4" &&
            entry.path().filename().string().find("-segment-") != std::string::npos)
            written += duration_of(probe(entry.path()));

    const std::string pending = wait_for_pending();
    ASSERT_FALSE(pending.empty());
    app_pid = find_app_pid();
    const fs::path recordings = data_folder() / "recordings";
    EXPECT_EQ(fs::path(pending).parent_path(), recordings);
    EXPECT_EQ(fs::path(pending).filename().string().find("-segment-"), std::string::npos)
        << "the joined final file, not a segment: " << pending;
    const std::string probed = probe(pending);
    EXPECT_THAT(probed, ::testing::HasSubstr("codec_name=h264|width=320|height=240"));
    // What was recorded before the kill, less what a kill cannot save: the
    // fragment being written (under 1 s, one key frame a second). Finished
    // fragments reach the file as they end. The media of a paused and
    // resumed take runs up to about a second longer than the recorder's
    // clock, which the upper bound allows.
    const double duration = duration_of(probed);
    const double recorded = marked + after;
    EXPECT_GT(duration, recorded - 1.0) << probed;
    EXPECT_LT(duration, recorded + 1.5) << probed;
    EXPECT_LE(duration, written + 0.3) << "nothing recorded after the kill: " << probed;
    // Joined, the take is still in fragments: the review plays it a fragment
    // at a time, never read whole.
    EXPECT_GE(top_level_boxes(pending, "moof"), 2u) << pending;

    // The offered take is saved like any pending recording.
    const std::string output = (fs::canonical(dir / "out") / "recovered.mp4").string();
    const json::Value saved = run_ok({"record", "save", "--output", output});
    EXPECT_EQ(string_of(saved, "path"), output);
}

// A paused and resumed take killed mid-recording, found by a run without
// FFmpeg: its parts wait as one recording under its own name, a save is
// refused and moves nothing, and once FFmpeg is there the save joins and
// saves the whole take.
TEST_F(RecordingCli, TakeWhosePartsCannotBeJoinedWaitsWholeForFfmpeg) {
    write_ask_profile();
    run_ok({"record", "start", "--profile", "Ask", "--region", "100,80,320,240"});
    record_until(1);
    run_ok({"record", "pause"});
    run_ok({"record", "resume"});
    record_until(2);
    app_pid = find_app_pid();
    ASSERT_GT(app_pid, 0);
    const std::vector<pid_t> recorders = platform::testing::running_children(app_pid, "ffmpeg");
    ASSERT_EQ(::kill(app_pid, SIGKILL), 0);
    ASSERT_EQ(::waitpid(app_pid, nullptr, 0), app_pid);
    app_pid = -1;
    for (pid_t recorder : recorders)
        ASSERT_TRUE(platform::testing::wait_until(
            [&] { return !platform::testing::process_running(recorder); }, 10s));
    const fs::path recordings = data_folder() / "recordings";
    auto manifest = platform::read_file(recordings / "session.json");
    ASSERT_TRUE(manifest);
    const json::Value session = parse_json(*manifest);
    const std::string final_name = string_of(session, "final_name");
    double written = 0;
    std::vector<fs::path> parts;
    for (const json::Value& name : array_of(session, "segments")) {
        parts.push_back(recordings / name.as_string());
        written += duration_of(probe(parts.back()));
    }
    ASSERT_EQ(parts.size(), 2u);

    const fs::path bin = dir / "bin";  // no FFmpeg in it yet
    fs::create_directories(bin);
    search_path = bin.string();
    const std::string needs_ffmpeg(i18n::native_text("en", kJoinNeedsFfmpegText));
    json::Value status;
    ASSERT_TRUE(platform::testing::wait_until(
        [&] {
            status = run_ok({"record", "status"});
            return status.find("pendingPath") && status.find("pendingPath")->is_string() &&
                   null_at(status, "transition");
        },
        60s, 200ms));
    app_pid = find_app_pid();
    EXPECT_EQ(string_of(status, "pendingName"), final_name) << json::write_compact(status);
    EXPECT_EQ(string_of(status, "pendingPath"), (recordings / final_name).string());
    EXPECT_EQ(string_of(status, "error"), needs_ffmpeg);

    const std::string output = (fs::canonical(dir / "out") / "whole.mp4").string();
    const Outcome refused = run_cli({"record", "save", "--output", output});
    EXPECT_NE(refused.status, 0);
    EXPECT_THAT(refused.out + refused.err, ::testing::HasSubstr(needs_ffmpeg));
    for (const fs::path& part : parts) EXPECT_TRUE(fs::exists(part)) << part;
    EXPECT_TRUE(fs::is_empty(dir / "out")) << "nothing is handed over alone";
    EXPECT_FALSE(fs::exists(recordings / final_name));

    // FFmpeg comes back; the app may remember the miss for a few seconds.
    fs::create_symlink("/usr/bin/ffmpeg", bin / "ffmpeg");
    Outcome saved;
    ASSERT_TRUE(platform::testing::wait_until(
        [&] {
            saved = run_cli({"record", "save", "--output", output});
            return saved.status == 0;
        },
        60s, 500ms))
        << saved.out << saved.err;
    const std::string probed = probe(output);
    EXPECT_THAT(probed, ::testing::HasSubstr("codec_name=h264|width=320|height=240"));
    EXPECT_GT(duration_of(probed), written - 0.5) << "both parts: " << probed;
    EXPECT_FALSE(member(run_ok({"record", "status"}), "pendingPath").is_string());
}

// What played up to a pause or a stop is in the saved file: a take of two
// stretches with a tone throughout has sound as long as its picture, within
// an audio packet and a frame, and no hole where the stretches join.
TEST_F(RecordingCli, SoundRunsToTheEndOfEveryStretch) {
    const auto tone = play_tone();
    ASSERT_FALSE(tone->id.empty());
    write_ask_profile();
    run_ok(
        {"record", "start", "--profile", "Ask", "--region", "100,80,320,240", "--audio", "system"});
    app_pid = find_app_pid();
    record_until(2);
    run_ok({"record", "pause"});
    run_ok({"record", "resume"});
    record_until(4);
    run_ok({"record", "stop"});
    const std::string output = (fs::canonical(dir / "out") / "two-stretches.mp4").string();
    run_ok({"record", "save", "--output", output});

    const Streams saved = streams_of(output);
    ASSERT_GT(saved.video, 3.5);
    ASSERT_GT(saved.audio_packet, 0.0) << "the file has sound";
    const double frame = 1.0 / 30.0;
    // Nothing is missing at the end; the file's sound may run one packet
    // longer than that, the AAC encoder's priming it keeps before zero so
    // that the pictures stay on their frame times.
    EXPECT_GE(saved.audio, saved.video - (saved.audio_packet + frame));
    EXPECT_LE(saved.audio, saved.video + 2 * saved.audio_packet + frame);
    // The second stretch is joined on a frame of its picture, so its sound
    // may begin up to a frame after the first one's ended.
    EXPECT_LE(saved.audio_hole, saved.audio_packet + frame) << "where the stretches join";
}

// A tone that already plays when the recording starts is heard from the
// picture's first moment in the saved file: the sound starts with the
// picture, within 100 ms, and runs on. The test desktop's null sink renders
// in blocks of up to 2 s, as a slow sound server would.
TEST_F(RecordingCli, SoundThatAlreadyPlaysStartsWithThePicture) {
    const auto tone = play_tone();
    ASSERT_FALSE(tone->id.empty());
    write_ask_profile();
    for (int take = 0; take < 2; ++take) {
        SCOPED_TRACE(take);
        run_ok({"record", "start", "--profile", "Ask", "--region", "100,80,320,240", "--audio",
                "system"});
        if (app_pid < 0) app_pid = find_app_pid();
        record_until(2);
        run_ok({"record", "stop"});
        const std::string output =
            (fs::canonical(dir / "out") / fmt::format("tone-{}.mp4", take)).string();
        run_ok({"record", "save", "--output", output});
        const SoundStart start = sound_start(output);
        EXPECT_LE(start.after_picture, 0.1) << "the sound starts with the picture";
        // A capture thread held up on a loaded machine may leave a gap
        // that is filled with silence: the exception, never most of it.
        EXPECT_LE(start.silent_after, 0.1) << "and runs on";
    }
}

// A take from a chosen input keeps its sound in step with its picture as
// system sound does: a 6-s take's streams end together, and its sound is
// all there, nothing squeezed into less time than it lasts. The inputs: the
// test desktop's null sink's monitor, and a source that `record sources`
// lists and that delivers its sound in blocks, as a microphone's hardware
// does; FFmpeg's own reading of such a source stamped it by the server's
// latency reports, whose sound then jumped back in time or outlasted the
// picture.
TEST_F(RecordingCli, AChosenInputKeepsItsSoundInStepWithThePicture) {
    write_ask_profile();
    const auto blocks = block_source("quillex_chosen_input");
    ASSERT_FALSE(blocks->module->id.empty());
    const json::Value sources = run_ok({"record", "sources"});
    std::vector<std::string> listed;
    for (const json::Value& device : array_of(sources, "audioDevices"))
        if (device.is_string()) listed.push_back(device.as_string());
    ASSERT_THAT(listed, ::testing::Contains("quillex_chosen_input"));
    for (const std::string input : {"quillex_null.monitor", "quillex_chosen_input"}) {
        SCOPED_TRACE(input);
        run_ok({"record", "start", "--profile", "Ask", "--region", "100,80,320,240", "--audio",
                input});
        if (app_pid < 0) app_pid = find_app_pid();
        record_until(6);
        run_ok({"record", "stop"});
        const std::string pending = wait_for_pending();
        ASSERT_FALSE(pending.empty());
        const std::string output = (fs::canonical(dir / "out") / (input + ".mp4")).string();
        run_ok({"record", "save", "--output", output});
        // nothing of the take, its sound's pipe included, stays behind
        EXPECT_THAT(leftovers_of(pending), ::testing::IsEmpty());
        const Streams saved = streams_of(output);
        EXPECT_GT(saved.video, 5.5);
        ASSERT_GT(saved.audio_packet, 0.0) << "the file has sound";
        EXPECT_NEAR(saved.audio, saved.video, 0.3);
        EXPECT_NEAR(saved.sound, saved.video, 0.3) << "all of the sound, in step";
        EXPECT_LE(saved.audio_hole, saved.audio_packet + 1.0 / 30.0) << "and nothing missing";
    }
}

// A screenshot during a recording becomes a still on its timeline, which
// `media timeline` lists for the saved recording beside its marker.
TEST_F(RecordingCli, ScreenshotWhileRecordingIsAStillOnTheTimeline) {
    const auto [shot, mark] = record_with_screenshot({"screenshot"}, "with-still.mp4");
    ASSERT_TRUE(shot.find("path") && shot.find("path")->is_string()) << json::write_compact(shot);

    std::string id;
    for (const json::Value& entry : history_entries())
        if (entry.find("recordingTimeline")) id = string_of(entry, "id");
    ASSERT_FALSE(id.empty());

    const json::Value listed = run_ok({"media", "timeline", id});
    const json::Value* points = listed.find("points");
    ASSERT_TRUE(points && points->is_array()) << json::write_compact(listed);
    ASSERT_EQ(points->as_array().size(), 2u) << json::write_compact(listed);
    const json::Value& still = points->as_array()[0];
    const json::Value& marker = points->as_array()[1];
    EXPECT_TRUE(bool_of(still, "isStill"));
    EXPECT_GE(u64_of(still, "millis"), 1000u);
    EXPECT_LE(u64_of(still, "millis"), u64_of(mark, "timestampMs"));
    EXPECT_FALSE(bool_of(marker, "isStill"));
    EXPECT_EQ(u64_of(marker, "millis"), u64_of(mark, "timestampMs"));
    // The saved still links the user's file by its path.
    const std::string saved_still = string_of(shot, "path");
    const std::string history = platform::read_file(data_folder() / "history.json").value_or("");
    EXPECT_NE(history.find(json::quote(saved_still)), std::string::npos) << history;

    // The guide beside the video holds a copy of the still.
    const json::Value guide = run_ok({"media", "guide", id, "--out", (dir / "out").string()});
    ASSERT_TRUE(guide.find("path") && guide.find("path")->is_string())
        << json::write_compact(guide);
    const fs::path folder = string_of(guide, "path");
    EXPECT_EQ(folder.parent_path(), dir / "out");
    auto markdown = platform::read_file(folder / "guide.md");
    ASSERT_TRUE(markdown);
    EXPECT_THAT(*markdown, ::testing::HasSubstr("](still-001.png)"));
    auto copied = platform::read_file(folder / "still-001.png");
    auto original = platform::read_file(saved_still);
    ASSERT_TRUE(copied && original);
    EXPECT_EQ(*copied, *original);

    // Renamed through the gallery, the still stays the recording's: its
    // timeline follows the file, and the guide still holds it.
    std::string still_id;
    for (const json::Value& entry : history_entries())
        if (entry.find("location") && string_of(entry, "location") == saved_still)
            still_id = string_of(entry, "id");
    ASSERT_FALSE(still_id.empty());
    const json::Value renamed = run_ok({"gallery", "rename", still_id, "renamed-still"});
    const std::string renamed_path = string_of(renamed, "location");
    EXPECT_EQ(fs::path(renamed_path).filename(), "renamed-still.png");
    fs::create_directories(dir / "again");
    const json::Value again = run_ok({"media", "guide", id, "--out", (dir / "again").string()});
    ASSERT_TRUE(again.find("path") && again.find("path")->is_string())
        << json::write_compact(again);
    auto recopied = platform::read_file(fs::path(string_of(again, "path")) / "still-001.png");
    ASSERT_TRUE(recopied) << recopied.error().text();
    EXPECT_EQ(*recopied, *original);

    const Outcome missing_folder =
        run_cli({"media", "guide", id, "--out", (dir / "no-such-folder").string()});
    EXPECT_NE(missing_folder.status, 0);
    EXPECT_THAT(missing_folder.out + missing_folder.err, ::testing::HasSubstr("does not exist"));

    const Outcome unknown = run_cli({"media", "timeline", "no-such-id"});
    EXPECT_EQ(unknown.status, 0) << unknown.err;
    EXPECT_THAT(unknown.out, ::testing::HasSubstr(R"("points":[])"));
}

// A screenshot copied during a recording is recorded as a copy and kept
// as the recording's own still: a PNG in recording-stills that the timeline
// names, listed by `media timeline` once the recording is saved.
TEST_F(RecordingCli, ScreenshotCopiedWhileRecordingIsAPrivateStill) {
    const auto [shot, mark] = record_with_screenshot(
        {"screenshot", "--clipboard", "--region", "0,0,40,30"}, "copied-still.mp4");
    EXPECT_TRUE(shot.find("path") && null_at(shot, "path")) << json::write_compact(shot);

    std::string id;
    json::Value timeline;
    int copies = 0;
    for (const json::Value& entry : history_entries()) {
        if (const json::Value* found = entry.find("recordingTimeline")) {
            id = string_of(entry, "id");
            timeline = *found;
        }
        if (string_of(entry, "kind") == "copy") ++copies;
    }
    EXPECT_EQ(copies, 1);
    const json::Value* points = timeline.find("points");
    ASSERT_TRUE(points && points->is_array() && points->as_array().size() == 2u)
        << json::write_compact(timeline);
    const json::Value* still = points->as_array()[0].find("still");
    ASSERT_TRUE(still && still->find("private") && still->find("private")->is_string())
        << json::write_compact(timeline);
    const std::string name = still->find("private")->as_string();
    EXPECT_TRUE(name.ends_with(".png")) << name;
    auto picture = platform::read_file(data_folder() / "recording-stills" / name);
    ASSERT_TRUE(picture) << name;
    auto decoded = image::decode_image(
        std::span(reinterpret_cast<const std::uint8_t*>(picture->data()), picture->size()),
        image::Format::Png);
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(decoded->width, 40u);
    EXPECT_EQ(decoded->height, 30u);

    const json::Value listed = run_ok({"media", "timeline", id});
    const json::Value* listed_points = listed.find("points");
    ASSERT_TRUE(listed_points && listed_points->is_array() &&
                listed_points->as_array().size() == 2u)
        << json::write_compact(listed);
    const json::Value& listed_still = listed_points->as_array()[0];
    EXPECT_TRUE(bool_of(listed_still, "isStill"));
    EXPECT_GE(u64_of(listed_still, "millis"), 1000u);
    EXPECT_LE(u64_of(listed_still, "millis"), u64_of(mark, "timestampMs"));
    EXPECT_FALSE(bool_of(listed_points->as_array()[1], "isStill"));
}

// One decoded frame of a video as RGB bytes, `at` seconds in.
std::string frame_rgb(const fs::path& video, double at) {
    platform::SpawnOptions decode;
    decode.program = "/usr/bin/ffmpeg";
    decode.arguments = {"-v",        "error", "-ss", std::to_string(at), "-i",       video.string(),
                        "-frames:v", "1",     "-f",  "rawvideo",         "-pix_fmt", "rgb24",
                        "pipe:1"};
    auto decoded = platform::run_captured(decode, 30s);
    EXPECT_TRUE(decoded && decoded->exit.success())
        << video << ": " << (decoded ? decoded->err : decoded.error().text());
    return decoded ? decoded->out : std::string();
}

// A window of another program on a display of its own (nothing else can
// cover it there): the recording is the window's rectangle, padded to even
// sides, showing its colour; closing the window ends the recording and
// keeps the take.
TEST_F(RecordingCli, WindowIsRecordedAsItsRectangleUntilItCloses) {
    capture::itest::PrivateServer server("1024x768x24");
    ASSERT_FALSE(server.name().empty()) << "Xvfb did not start";
    display = server.name();
    // The app runs on this test's own display, so it is ended before that
    // display goes: a display gone first ends it with a failure of its own.
    struct EndAppFirst {
        pid_t& pid;
        ~EndAppFirst() {
            if (pid > 0) platform::testing::end_program(pid);
            pid = -1;
        }
    } end_app_first{app_pid};
    const capture::itest::Rgb colour{200, 40, 90};
    auto window = std::make_unique<capture::itest::TestWindowProcess>(
        capture::itest::TestWindowProcess::Options{.width = 321,
                                                   .height = 201,
                                                   .display = server.name(),
                                                   .managed = false,
                                                   .solid = colour});
    ASSERT_TRUE(window->id()) << "the test window did not show";
    write_ask_profile();

    const json::Value sources = run_ok({"record", "sources"});
    app_pid = find_app_pid();
    ASSERT_TRUE(sources.find("canRecordWindow")) << json::write_compact(sources);
    EXPECT_TRUE(bool_of(sources, "canRecordWindow"));
    const Outcome unknown = run_cli({"record", "start", "--window", "4194303"});
    EXPECT_EQ(unknown.status, 6) << unknown.out << unknown.err;
    EXPECT_THAT(unknown.out + unknown.err,
                ::testing::HasSubstr(std::string(i18n::native_text("en", kWindowGoneText))));

    const json::Value started =
        run_ok({"record", "start", "--profile", "Ask", "--window", std::to_string(*window->id())});
    ASSERT_TRUE(started.find("recording") && bool_of(started, "recording"))
        << json::write_compact(started);
    // The recording controls come up beside the window's rectangle (at 0,0),
    // where the recording does not show them.
    Display* x = XOpenDisplay(server.name().c_str());
    ASSERT_NE(x, nullptr);
    std::optional<testing::ShownWindow> controls;
    EXPECT_TRUE(platform::testing::wait_until(
        [&] {
            for (const testing::ShownWindow& w : testing::shown_client_windows_of(x, app_pid)) {
                const std::string name = testing::window_title(x, w.id);
                if (name == "Recording controls" || name == "Kayıt denetimleri") controls = w;
            }
            return controls.has_value();
        },
        20s, 50ms))
        << "the recording controls did not come up";
    if (controls) {
        EXPECT_TRUE(controls->rect.x >= 321 || controls->rect.y >= 201)
            << controls->rect.x << "," << controls->rect.y;
    }
    XCloseDisplay(x);
    record_until(2);
    window.reset();  // the program closes its window mid-recording

    std::string pending;
    ASSERT_TRUE(platform::testing::wait_until(
        [&] {
            const json::Value status = run_ok({"record", "status"});
            const json::Value* path = status.find("pendingPath");
            if (!bool_of(status, "recording") && path != nullptr && path->is_string())
                pending = path->as_string();
            return !pending.empty();
        },
        60s, 200ms));
    const std::string probed = probe(pending);
    EXPECT_THAT(probed, ::testing::HasSubstr("codec_name=h264|width=322|height=202"));
    EXPECT_GT(duration_of(probed), 1.5) << probed;

    const std::string rgb = frame_rgb(pending, 1.0);
    ASSERT_EQ(rgb.size(), std::size_t{322} * 202 * 3);
    const std::size_t centre = (std::size_t{101} * 322 + 161) * 3;
    const auto near = [](char got, std::uint8_t want) {
        return std::abs(int(static_cast<std::uint8_t>(got)) - int(want)) <= 16;
    };
    EXPECT_TRUE(near(rgb[centre], colour.r) && near(rgb[centre + 1], colour.g) &&
                near(rgb[centre + 2], colour.b))
        << "centre pixel " << int(static_cast<std::uint8_t>(rgb[centre])) << ","
        << int(static_cast<std::uint8_t>(rgb[centre + 1])) << ","
        << int(static_cast<std::uint8_t>(rgb[centre + 2]));

    // The take waits to be saved like any other.
    const std::string output = (fs::canonical(dir / "out") / "window.mp4").string();
    const json::Value saved = run_ok({"record", "save", "--output", output});
    EXPECT_EQ(string_of(saved, "path"), output);
}

}  // namespace
}  // namespace quillex::recording
