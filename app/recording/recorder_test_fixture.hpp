// A recorder over a scriptable stand-in for FFmpeg: it writes a small valid
// MP4 to its output, reports progress, and quits on "q" with a chosen code
// (or ignores it); joins of segments write a valid file too.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/recording/recorder.hpp"
#include "platform/testing/fake_clock.hpp"
#include "platform/testing/scoped_temp_dir.hpp"
#include "platform/testing/waiting.hpp"

namespace quillex::recording::testing {

struct FakeFfmpeg {
    int quit_code = 0;         // exit code after "q"
    bool ignore_quit = false;  // never ends by itself
    // A segment whose output name ends like this exits 1 before any media.
    std::string fail_output_suffix;
    // Such a segment writes its media first, as an FFmpeg that fails after
    // its first frames does.
    bool media_before_failing = false;
    // Ends by itself with `die_code` after this many progress reports (0:
    // never).
    int die_after_reports = 0;
    int die_code = 1;
    // Such an end by SIGKILL instead of an exit.
    bool die_killed = false;
    // Joins of segments fail, saying why on the error stream.
    bool fail_joins = false;
    // Created just before such an end, when named.
    std::string ended_marker;
};

inline std::string fake_ffmpeg_script(const FakeFfmpeg& f) {
    std::string s = "#!/bin/bash\n";
    s += "for out; do :; done\n";
    s += "mp4() { printf '\\000\\000\\000\\020ftypisom\\000\\000\\002\\000"
         "\\000\\000\\000\\014mdat'\"$2\" > \"$1\"; }\n";
    s += std::string("case \" $* \" in *' concat '*|*' -video_track_timescale '*) ") +
         (f.fail_joins ? "echo 'join broke' >&2; exit 1;; " : "mp4 \"$out\" JOIN; exit 0;; ") +
         "esac\n";
    if (!f.fail_output_suffix.empty())
        s += "case \"$out\" in *'" + f.fail_output_suffix + "') " +
             (f.media_before_failing ? "mp4 \"$out\" DATA; " : "") +
             "echo 'Cannot open display' >&2; exit 1;; esac\n";
    if (f.ignore_quit) s += "trap '' INT TERM\n";
    s += "mp4 \"$out\" DATA\n";
    s += "echo 'fake ffmpeg log line' >&2\n";
    s += "t=0; n=0\n";
    s += "while :; do\n";
    s += "  t=$((t+1000)); n=$((n+1)); echo \"out_time_us=$t\"\n";
    if (f.die_after_reports > 0)
        s += "  [ $n -ge " + std::to_string(f.die_after_reports) + " ] && { " +
             (f.ended_marker.empty() ? "" : ": > '" + f.ended_marker + "'; ") +
             (f.die_killed ? std::string("kill -KILL $$") : "exit " + std::to_string(f.die_code)) +
             "; }\n";
    // A read that times out keeps what it got, so a "q" split from its
    // line feed still counts.
    s += "  line=''; read -t 0.05 line\n";
    if (!f.ignore_quit) s += "  [ \"$line\" = q ] && exit " + std::to_string(f.quit_code) + "\n";
    s += "done\n";
    return s;
}

class RecorderFixture : public ::testing::Test {
  protected:
    i18n::ScopedInterfaceLanguage language{"en"};
    platform::testing::ScopedTempDir dir;
    platform::testing::FakeClock clock{platform::SystemTime{std::chrono::seconds(1767225600)}};
    std::vector<std::pair<std::string, std::optional<recording_timeline::Timeline>>> history;
    std::atomic<int> changes{0};
    std::vector<std::string> quick_saves;
    std::vector<std::filesystem::path> presented;            // pending recordings for quick access
    std::vector<std::filesystem::path> presented_saved;      // recordings saved by their stop
    std::vector<RecorderServices::CardAnchor> card_anchors;  // of both, in order
    std::atomic<std::uint64_t> free_bytes{std::uint64_t(50) << 30};
    std::atomic<int> awake_holds{0};
    std::atomic<int> pending_setups{0};
    std::vector<i18n::TextId> notices;
    std::mutex notices_mutex;
    std::unique_ptr<Recorder> recorder;

    std::filesystem::path data() const { return dir / "data"; }
    std::filesystem::path recordings() const { return dir / "data" / "recordings"; }
    std::filesystem::path out() const { return dir / "out"; }

    RecorderServices services(const FakeFfmpeg& fake) {
        const auto script = dir.write("ffmpeg", fake_ffmpeg_script(fake));
        ::chmod(script.c_str(), 0755);
        std::filesystem::create_directories(data());
        std::filesystem::create_directories(out());
        RecorderServices s;
        s.clock = &clock;
        s.data_folder = data();
        s.find_ffmpeg = [script] { return std::optional(script); };
        s.probe = [](const std::filesystem::path&) { return encoding::FfmpegCapabilities{}; };
        s.monitors = [] {
            return Result<std::vector<platform::Monitor>>(
                std::vector<platform::Monitor>{{7, "screen", true, 0, 0, 640, 480}});
        };
        s.screen = {":0"};
        s.pipe_folder = dir.path();
        s.changed = [this] { ++changes; };
        s.quick_saved = [this](const std::string& path) { quick_saves.push_back(path); };
        s.present_pending = [this](const std::filesystem::path& path,
                                   RecorderServices::CardAnchor anchor) {
            presented.push_back(path);
            card_anchors.push_back(anchor);
        };
        s.present_saved = [this](const std::filesystem::path& path,
                                 RecorderServices::CardAnchor anchor) {
            presented_saved.push_back(path);
            card_anchors.push_back(anchor);
        };
        s.open_pending_setup = [this] { ++pending_setups; };
        s.finish.output_folder = [this] { return Result<std::filesystem::path>(out()); };
        s.finish.name_template = [] { return std::string(); };
        s.finish.add_history = [this](const std::string& location,
                                      std::optional<recording_timeline::Timeline> timeline) {
            history.emplace_back(location, std::move(timeline));
            return Result<std::string>("entry-" + std::to_string(history.size()));
        };
        s.free_space = [this](const std::filesystem::path&) {
            return std::optional<std::uint64_t>(free_bytes.load());
        };
        s.keep_awake = [this]() -> Result<std::shared_ptr<void>> {
            ++awake_holds;
            return std::shared_ptr<void>(nullptr, [this](void*) { --awake_holds; });
        };
        s.notify = [this](i18n::TextId id) {
            std::lock_guard lock(notices_mutex);
            notices.push_back(id);
        };
        s.stop_limit = std::chrono::seconds(1);
        s.safeguard_period = std::chrono::milliseconds(20);
        return s;
    }
    void make(const FakeFfmpeg& fake = {}) {
        recorder = std::make_unique<Recorder>(services(fake));
    }

    static encoding::RecordingOptions video_options() {
        encoding::RecordingOptions o;
        o.mode = "video";
        return o;
    }
    RecordingStatus status() {
        auto s = recorder->status(false);
        EXPECT_TRUE(s) << s.error();
        return s ? *s : RecordingStatus{};
    }
    std::vector<std::string> recording_files() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(recordings(), ec))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

}  // namespace quillex::recording::testing
