// The recorder against a stand-in FFmpeg: the whole life of a recording,
// the refusals of each operation, and the faults that must never lose what
// was recorded (a recorder that ignores "q", one that fails to quit, one
// that dies, a missing segment, a resume that cannot start).
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <future>
#include <thread>

#include "app/encoding/start_checks.hpp"
#include "app/recording/media_fixtures.hpp"
#include "app/recording/recorder_test_fixture.hpp"
#include "app/recording/recording_cli.hpp"
#include "platform/testing/waiting.hpp"
#include "quillex/platform/files.hpp"
#include "shared/i18n/i18n.hpp"

namespace quillex::recording {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::testing::wait_until;
using testing::FakeFfmpeg;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class RecorderTest : public testing::RecorderFixture {};

// The picker gives its area in the windows' CSS pixels: at a scale of 2
// the recorded rectangle is twice their size.
TEST_F(RecorderTest, ARegionIsRecordedAtTheWindowsScale) {
    struct Case {
        double scale;
        RecordingArea area;
    };
    for (const Case& c :
         {Case{1.0, {7, 640, 480, 10, 20, 100, 50}}, Case{2.0, {7, 640, 480, 20, 40, 200, 100}}}) {
        SCOPED_TRACE(c.scale);
        auto s = services({});
        s.ui_scale = [scale = c.scale] { return scale; };
        recorder = std::make_unique<Recorder>(std::move(s));
        auto options = video_options();
        options.region = encoding::Region{10, 20, 100, 50};
        ASSERT_TRUE(recorder->start(options, false));
        const auto running = status();
        ASSERT_TRUE(running.area);
        EXPECT_EQ(*running.area, c.area);
        ASSERT_TRUE(recorder->stop(nullptr, false, Destination::ask));
        ASSERT_TRUE(recorder->discard(std::nullopt));
        recorder.reset();
    }
}

TEST_F(RecorderTest, StartPauseResumeMarkStopAndSave) {
    make();
    ASSERT_TRUE(recorder->start(video_options(), false));
    EXPECT_EQ(fs::status(recordings()).permissions() & fs::perms::all, fs::perms::owner_all)
        << "the recordings folder is as private as the data folder";
    auto running = status();
    ASSERT_TRUE(running.recording);
    EXPECT_FALSE(running.paused);
    ASSERT_TRUE(running.area);
    EXPECT_EQ(running.area->display_id, 7u);
    EXPECT_EQ(running.area->width, 640u);
    EXPECT_TRUE(fs::exists(data() / "quick-recording.json"))
        << "a non-quick start stores its options";

    auto paused_ok = recorder->pause();
    ASSERT_TRUE(paused_ok) << paused_ok.error();
    const auto paused = status();
    EXPECT_TRUE(paused.paused);
    clock.advance(60s);
    EXPECT_EQ(status().elapsed_seconds, paused.elapsed_seconds) << "paused time does not count";
    EXPECT_EQ(recorder->pause(),
              std::unexpected(std::string("No recording is active, or it is already paused.")));

    ASSERT_TRUE(recorder->resume());
    clock.advance(5s);
    EXPECT_EQ(status().elapsed_seconds, paused.elapsed_seconds + 5);
    auto marked = recorder->mark();
    ASSERT_TRUE(marked) << marked.error().message;
    EXPECT_GE(*marked, 5000u);
    EXPECT_LT(*marked, 7000u);

    auto manifest = read_session_manifest(recordings());
    ASSERT_TRUE(manifest);
    ASSERT_EQ(manifest->segments.size(), 2u);
    EXPECT_THAT(manifest->segments[1], HasSubstr("-segment-1.mp4"));

    auto stopped = recorder->stop(nullptr, true, Destination::ask);
    ASSERT_TRUE(stopped) << stopped.error();
    const fs::path pending = stopped->path;
    EXPECT_EQ(pending.filename().string(), manifest->final_name) << "two segments are joined";
    EXPECT_TRUE(is_recording_media_file(pending));
    EXPECT_EQ(*platform::read_file(recordings() / "pending.json"),
              "\"" + manifest->final_name + "\"");
    const auto waiting = status();
    EXPECT_FALSE(waiting.recording);
    EXPECT_EQ(waiting.pending_path, pending.string());
    EXPECT_EQ(pending_setups, 0) << "the command line's stop opens no window";
    EXPECT_TRUE(waiting.pending_bytes);
    EXPECT_EQ(presented, std::vector<fs::path>{pending}) << "the pending recording gets a card";

    auto saved = recorder->save_pending(std::nullopt, Destination::folder);
    ASSERT_TRUE(saved) << saved.error();
    ASSERT_TRUE(*saved);
    EXPECT_EQ(fs::path(**saved).parent_path(), out());
    EXPECT_TRUE(is_recording_media_file(**saved));
    ASSERT_EQ(history.size(), 1u);
    ASSERT_TRUE(history[0].second) << "the timeline goes into the history entry";
    ASSERT_EQ(history[0].second->points.size(), 1u);
    EXPECT_EQ(history[0].second->points[0].millis, *marked);
    EXPECT_THAT(recording_files(), ::testing::ElementsAre("dismissed.json"))
        << "segments, logs, concat list and manifests are gone";
    EXPECT_FALSE(status().pending_path);
}

TEST_F(RecorderTest, RefusalsChangeNothing) {
    make();
    const std::string no_marker(i18n::native_text("en", kNoMarkerTargetText));
    EXPECT_EQ(recorder->pause(),
              std::unexpected(std::string("No recording is active, or it is already paused.")));
    EXPECT_EQ(changes, 1) << "a refused pause is still announced once";
    EXPECT_EQ(recorder->resume(), std::unexpected(std::string("No recording is paused.")));
    EXPECT_EQ(changes, 2) << "a refused resume is still announced once";
    EXPECT_EQ(recorder->mark(), std::unexpected(capture::MarkerError{
                                    capture::MarkerFailure::no_recording, no_marker}));
    EXPECT_EQ(recorder->stop(nullptr, true, Destination::ask).error(), "No recording is active.");
    EXPECT_EQ(recorder->save_pending(std::nullopt, Destination::folder).error(),
              "There is no finished recording to save.");
    EXPECT_EQ(recorder->restart().error().message, i18n::native_text("en", kNothingToRestartText));
    {
        // A restart refused by another operation is announced like the rest.
        if (auto state = recorder->state().lock())
            (*state)->transition = RecordingTransition::stopping;
        const int before = changes;
        EXPECT_EQ(recorder->restart().error().message, "A recording operation is in progress.");
        EXPECT_EQ(changes, before + 1);
        if (auto state = recorder->state().lock()) (*state)->transition.reset();
    }

    struct Case {
        const char* what;
        encoding::RecordingOptions options;
        StartError error;
    };
    auto window = video_options();
    window.area_kind = encoding::AreaKind::window;
    auto window_zero = window;
    window_zero.window_id = 0;
    auto window_region = window;
    window_region.window_id = 5;
    window_region.region = encoding::Region{0, 0, 100, 100};
    auto display_with_window = video_options();
    display_with_window.window_id = 5;
    auto window_ok = window;
    window_ok.window_id = 5;
    auto missing_monitor = video_options();
    missing_monitor.monitor_id = 99;
    encoding::RecordingOptions silent;
    silent.mode = "audio";
    const Case cases[] = {
        {"window without id",
         window,
         {std::string(i18n::native_text("en", kChooseWindowText)), FailureKind::invalid_arguments}},
        {"window id 0",
         window_zero,
         {std::string(i18n::native_text("en", kChooseWindowText)), FailureKind::invalid_arguments}},
        {"window with region",
         window_region,
         {std::string(i18n::native_text("en", kWindowOrAreaText)), FailureKind::invalid_arguments}},
        {"display with window",
         display_with_window,
         {std::string(i18n::native_text("en", kWindowOrAreaText)), FailureKind::invalid_arguments}},
        {"window without x11grab",
         window_ok,
         {std::string(i18n::native_text("en", kWindowCaptureUnavailableText)),
          FailureKind::invalid_arguments}},
        {"monitor gone",
         missing_monitor,
         {"No display to record was found.", FailureKind::failure}},
        // Refused by the command line's dry run, before any file is made.
        {"audio without an input",
         silent,
         {"Choose an audio input for audio recording.", FailureKind::failure}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(recorder->start(c.options, false), std::unexpected(c.error)) << c.what;
        EXPECT_FALSE(fs::exists(recordings())) << c.what << " made nothing";
    }

    free_bytes = (std::uint64_t(1) << 30) - 1;
    EXPECT_EQ(recorder->start(video_options(), false).error().message,
              i18n::native_text("en", kDiskSpaceLowText));
    free_bytes = std::uint64_t(1) << 30;
    ASSERT_TRUE(recorder->start(video_options(), true)) << "exactly 1 GiB free is enough";
    EXPECT_FALSE(fs::exists(data() / "quick-recording.json")) << "a quick start stores nothing";
    EXPECT_EQ(recorder->start(video_options(), false).error().message,
              i18n::native_text("en", kRecorderBusyText));
    const int before_refusal = changes;
    EXPECT_EQ(recorder->resume(),
              std::unexpected(std::string("The recording is already running.")));
    EXPECT_EQ(changes, before_refusal + 1);
    EXPECT_EQ(recorder->discard(std::nullopt),
              std::unexpected(std::string(
                  "A recording cannot be deleted while a recording operation is running.")));
    EXPECT_EQ(recorder->stop(std::make_shared<WindowTarget>(), true, Destination::ask).error(),
              "No recording is active.")
        << "a stop for another window leaves this recording running";
    EXPECT_TRUE(status().recording);

    ASSERT_TRUE(recorder->stop(nullptr, true, Destination::ask));
    EXPECT_EQ(recorder->start(video_options(), false).error().message,
              "Save the previous recording to a file first.")
        << "a pending recording refuses a start";
}

// A start that fails on its way answers the code its error was made with,
// whatever the message reads: a failure of the screen list that reads like
// the permission refusal is still a plain failure (1), not a refusal (3).
TEST_F(RecorderTest, AFailedStartAnswersTheCodeItsErrorWasMadeWith) {
    const std::string permission = "Screen recording permission is required for quillex.";
    RecorderServices s = services({});
    s.monitors = [permission] {
        return Result<std::vector<platform::Monitor>>(std::unexpected(permission));
    };
    recorder = std::make_unique<Recorder>(std::move(s));
    EXPECT_EQ(recorder->start(video_options(), false),
              std::unexpected(StartError{permission, FailureKind::failure}));
    EXPECT_FALSE(status().recording);
    EXPECT_FALSE(fs::exists(recordings())) << "nothing was made";
}

// A start whose FFmpeg fails before any frame answers the caller alone: the
// state keeps no error, so no window shows a stopped recording that never
// began, and the next start goes ahead.
TEST_F(RecorderTest, AStartThatRecordsNothingLeavesNoErrorInTheState) {
    make({.fail_output_suffix = "-segment-0.mp4"});
    auto started = recorder->start(video_options(), false);
    ASSERT_FALSE(started);
    EXPECT_THAT(started.error().message, StartsWith("Could not start the recording ("));
    const auto after = status();
    EXPECT_FALSE(after.recording);
    EXPECT_FALSE(after.pending_path);
    EXPECT_FALSE(after.error) << *after.error;
    make();
    ASSERT_TRUE(recorder->start(video_options(), false));
    EXPECT_TRUE(recorder->stop(nullptr, false, Destination::ask));
}

// A failed start that leaves media makes it the pending recording and says
// where it waits; a failed resume keeps the recording paused and its error
// is the failure alone, whatever media the new segment left.
TEST_F(RecorderTest, OnlyAFailedStartNamesTheMediaItLeftForRecovery) {
    const std::string failure =
        "Could not start the recording (exit code: 1). Cannot open display\n";
    make({.fail_output_suffix = "-segment-0.mp4", .media_before_failing = true});
    auto started = recorder->start(video_options(), false);
    ASSERT_FALSE(started);
    auto after = status();
    ASSERT_TRUE(after.pending_path);
    EXPECT_TRUE(is_recording_media_file(*after.pending_path));
    EXPECT_EQ(started.error().message, failure + " Recovery: " + *after.pending_path);
    EXPECT_EQ(after.error, started.error().message);
    ASSERT_TRUE(recorder->discard(std::nullopt));

    make({.fail_output_suffix = "-segment-1.mp4", .media_before_failing = true});
    ASSERT_TRUE(recorder->start(video_options(), false));
    ASSERT_TRUE(recorder->pause());
    auto resumed = recorder->resume();
    ASSERT_FALSE(resumed);
    EXPECT_EQ(resumed.error(), failure);
    after = status();
    EXPECT_TRUE(after.paused);
    EXPECT_EQ(after.error, failure);
    EXPECT_TRUE(recorder->stop(nullptr, false, Destination::ask));
}

// A refusal reads in the language of the moment it is made: the recorder,
// made once per run, follows a language change at once.
TEST_F(RecorderTest, RefusalsReadInTheLanguageShownNow) {
    make();
    ASSERT_TRUE(recorder->start(video_options(), false));
    const std::pair<const char*, const char*> cases[] = {
        {"en", "The recording is already running."},
        {"de-DE", "Die Aufnahme läuft bereits."},
        {"tr", "Kayıt zaten sürüyor."},
    };
    for (const auto& [language, already_recording] : cases) {
        SCOPED_TRACE(language);
        i18n::set_interface_language(language);
        EXPECT_EQ(recorder->resume(), std::unexpected(std::string(already_recording)));
    }
    i18n::set_interface_language("de-DE");
    auto stopped = recorder->stop(nullptr, true, Destination::ask);
    ASSERT_TRUE(stopped) << stopped.error();
    EXPECT_EQ(recorder->resume(), std::unexpected(std::string("Keine Aufnahme ist pausiert.")));
    EXPECT_EQ(recorder->stop(nullptr, true, Destination::ask).error(), "Keine Aufnahme aktiv.");
    EXPECT_EQ(recorder->start(video_options(), false).error().message,
              "Speichern Sie zuerst die vorherige Aufnahme in einer Datei.");
}

// A take whose recovery record cannot be written does not start, and says so
// in the user's language.
TEST_F(RecorderTest, UnwritableRecoveryRecordRefusesTheStartInTheUserLanguage) {
    const std::pair<const char*, const char*> cases[] = {
        {"en", "Could not write the recovery information: "},
        {"tr", "Kurtarma bilgisi yazılamadı: "},
        {"fr-FR", "Impossible d’écrire les informations de récupération : "},
    };
    // A folder in the way of the record refuses its rename.
    fs::create_directories(recordings() / "pending.json" / "keep");
    for (const auto& [language, prefix] : cases) {
        SCOPED_TRACE(language);
        const i18n::ScopedInterfaceLanguage shown{language};
        recorder = std::make_unique<Recorder>(services({}));
        auto started = recorder->start(video_options(), false);
        ASSERT_FALSE(started);
        EXPECT_TRUE(started.error().message.starts_with(prefix)) << started.error().message;
        EXPECT_FALSE(status().recording);
    }
}

// A recording folder that takes no file (procfs refuses new files there)
// refuses the start by its name, before anything is recorded; one that
// fails later, at the save, is named too, and the take stays pending.
TEST_F(RecorderTest, AnUnwritableRecordingFolderIsNamedAtTheStartAndAtTheSave) {
    const fs::path unwritable = "/proc/sys";
    auto folder = std::make_shared<fs::path>(unwritable);
    RecorderServices s = services({});
    s.finish.output_folder = [folder] { return Result<fs::path>(*folder); };
    recorder = std::make_unique<Recorder>(std::move(s));
    const std::string named = "Cannot save in /proc/sys: ";
    auto started = recorder->start(video_options(), false);
    ASSERT_FALSE(started);
    EXPECT_THAT(started.error().message, StartsWith(named));
    EXPECT_GT(started.error().message.size(), named.size()) << "with the system's reason";
    EXPECT_FALSE(status().recording);
    EXPECT_FALSE(fs::exists(recordings())) << "nothing was made";
    // A folder that cannot be resolved refuses the start with its own text.
    RecorderServices gone = services({});
    gone.finish.output_folder = [] {
        return Result<fs::path>(std::unexpected(std::string("gone")));
    };
    recorder = std::make_unique<Recorder>(std::move(gone));
    EXPECT_EQ(recorder->start(video_options(), false).error().message, "gone");

    RecorderServices later = services({});
    later.finish.output_folder = [folder] { return Result<fs::path>(*folder); };
    recorder = std::make_unique<Recorder>(std::move(later));
    *folder = out();
    ASSERT_TRUE(recorder->start(video_options(), false));
    *folder = unwritable;
    auto stopped = recorder->stop(nullptr, false, Destination::folder);
    ASSERT_FALSE(stopped);
    EXPECT_THAT(stopped.error(), StartsWith(named));
    const auto pending = status().pending_path;
    ASSERT_TRUE(pending) << "the take waits to be saved";
    EXPECT_TRUE(is_recording_media_file(*pending));
    auto saved = cli_save_pending(*recorder, std::nullopt);
    ASSERT_FALSE(saved);
    EXPECT_THAT(saved.error().message, StartsWith(named));
    EXPECT_TRUE(history.empty());
}

// `record save --output` first saves the take into the recording folder
// (and the history), then copies it: a copy that fails says the take was
// saved and where, with the reason of the copy.
TEST_F(RecorderTest, ACopyThatFailsAfterTheSaveSaysWhereTheTakeWasSaved) {
    make();
    ASSERT_TRUE(recorder->start(video_options(), false));
    ASSERT_TRUE(recorder->stop(nullptr, false, Destination::ask));
    auto copied = cli_save_pending(*recorder, fs::path("/proc/sys/copy.mp4"));
    ASSERT_FALSE(copied);
    ASSERT_EQ(history.size(), 1u);
    const std::string saved_at = history.front().first;
    EXPECT_EQ(copied.error().message,
              fmt::format("Recording saved at {}. Copy failed: {}", saved_at,
                          platform::IoError::from_errno(ENOENT).text()));
    EXPECT_EQ(copied.error().kind, FailureKind::failure);
    EXPECT_TRUE(is_recording_media_file(saved_at));
    EXPECT_FALSE(status().pending_path) << "the save itself happened";
}

// A display or region recording takes pins and quick access cards off the
// screen once its files are planned and while a segment records: they come
// back for a pause and leave again on resume. A start that cannot hide them
// does not start; a resume that cannot stays paused with nothing listed.
TEST_F(RecorderTest, VideoRecordingKeepsPinsAndCardsOffTheScreenWhileItRecords) {
    RecorderServices s = services({});
    auto held = std::make_shared<std::atomic<int>>(0);
    std::vector<std::string> seen_at_hiding;
    std::optional<std::string> refuse;
    s.prepare_for_capture = [&, held]() -> Result<std::shared_ptr<void>> {
        seen_at_hiding = recording_files();
        if (refuse) return std::unexpected(*refuse);
        ++*held;
        return std::shared_ptr<void>(nullptr, [held](void*) { --*held; });
    };
    recorder = std::make_unique<Recorder>(std::move(s));

    ASSERT_TRUE(recorder->start(video_options(), false));
    EXPECT_EQ(*held, 1);
    EXPECT_THAT(seen_at_hiding, ::testing::Contains("pending.json")) << "after the files";
    ASSERT_TRUE(recorder->pause());
    EXPECT_EQ(*held, 0) << "a paused take shows them";
    ASSERT_TRUE(recorder->resume());
    EXPECT_EQ(*held, 1) << "the resumed segment hides them again";
    ASSERT_TRUE(recorder->pause());
    refuse = "Could not complete the pin action.";
    EXPECT_EQ(recorder->resume(), std::unexpected(*refuse));
    EXPECT_EQ(*held, 0);
    EXPECT_TRUE(status().paused);
    EXPECT_EQ(status().error, *refuse);
    EXPECT_EQ(read_session_manifest(recordings())->segments.size(), 2u)
        << "the refused segment is not listed";
    refuse.reset();
    ASSERT_TRUE(recorder->resume());
    EXPECT_EQ(*held, 1);
    EXPECT_EQ(read_session_manifest(recordings())->segments.size(), 3u);
    ASSERT_TRUE(recorder->stop(nullptr, false, Destination::ask));
    EXPECT_EQ(*held, 0);
    ASSERT_TRUE(recorder->discard(std::nullopt));

    refuse = "Could not complete the pin action.";
    EXPECT_EQ(recorder->start(video_options(), false).error().message, *refuse);
    EXPECT_EQ(*held, 0);
    EXPECT_THAT(recording_files(), ::testing::Not(::testing::Contains("session.json")))
        << "the refused start removed what it planned";
}

// The tracks are planned once, as the recording starts: every segment
// starts from that plan, and a pause makes no new one.
TEST_F(RecorderTest, InputTracksArePlannedOnceForAllSegments) {
    struct Started {
        std::uint64_t index, offset_ms;
    };
    std::mutex mutex;
    std::vector<InputTrackRecording> plans;
    std::vector<Started> started;
    const auto use_planner = [&](RecorderServices& s) {
        s.plan_input_tracks = [&](const InputTrackRecording& planned) -> InputTrackStarter {
            std::lock_guard lock(mutex);
            plans.push_back(planned);
            return [&](const InputTrackSegment& segment) {
                std::lock_guard lock(mutex);
                started.push_back({segment.index, segment.offset_ms});
                return std::shared_ptr<void>();
            };
        };
    };
    auto s = services({});
    use_planner(s);
    recorder = std::make_unique<Recorder>(std::move(s));
    auto options = video_options();
    options.editable_cursor = true;
    options.record_shortcuts = true;
    ASSERT_TRUE(recorder->start(options, false));
    ASSERT_TRUE(recorder->pause());
    clock.advance(3s);
    ASSERT_TRUE(recorder->resume());
    auto stopped = recorder->stop(nullptr, false, Destination::ask);
    ASSERT_TRUE(stopped) << stopped.error();
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(plans.size(), 1u) << "a resumed segment keeps the first plan";
        EXPECT_EQ(plans[0].folder, recordings());
        EXPECT_EQ(plans[0].final_path.filename(), fs::path(stopped->path).filename());
        EXPECT_EQ(plans[0].area, (encoding::CaptureGeometry{true, 0, 0, 640, 480}));
        EXPECT_TRUE(plans[0].editable_cursor);
        EXPECT_TRUE(plans[0].record_keys);
        ASSERT_EQ(started.size(), 2u);
        EXPECT_EQ(started[0].index, 0u);
        EXPECT_EQ(started[1].index, 1u);
    }
    ASSERT_TRUE(recorder->discard(std::nullopt));
    recorder.reset();

    // A sound recording has no picture to put the pointer or keys on.
    plans.clear();
    started.clear();
    s = services({});
    use_planner(s);
    recorder = std::make_unique<Recorder>(std::move(s));
    options.mode = "audio";
    options.audio_sources = encoding::AudioSources{false, false, std::nullopt, "default"};
    ASSERT_TRUE(recorder->start(options, false));
    // The stand-in writes no sound file, so what the stop keeps is not
    // looked at here.
    (void)recorder->stop(nullptr, false, Destination::ask);
    std::lock_guard lock(mutex);
    ASSERT_EQ(plans.size(), 1u);
    EXPECT_EQ(plans[0].area, std::nullopt);
    EXPECT_FALSE(plans[0].record_keys);
}

// A window is recorded as the rectangle its preparation took; the watch
// ends the recording once the window is lost, and the take is kept.
TEST_F(RecorderTest, WindowIsRecordedAsItsRectangleUntilItIsLost) {
    RecorderServices s = services({});
    s.probe = [](const fs::path&) {
        encoding::FfmpegCapabilities caps;
        caps.window_capture = true;
        return caps;
    };
    const PreparedWindow prepared{{5, 77, 321, 201}, {true, 40, 30, 321, 201}};
    const std::string minimized =
        "Window 6 is minimized. Pass --restore to restore it before recording.";
    std::vector<std::pair<std::uint32_t, bool>> asked;
    s.prepare_window = [&](std::uint32_t id,
                           bool restore) -> std::expected<PreparedWindow, StartError> {
        asked.emplace_back(id, restore);
        if (id == 6) return std::unexpected(StartError{minimized, FailureKind::invalid_arguments});
        return prepared;
    };
    std::atomic<bool> lost{false};
    std::atomic<int> watched{0};
    s.window_lost = [&](const WindowTarget& target) {
        ++watched;
        return target.window == 5 && target.process == 77 && lost.load();
    };
    s.window_watch_period = std::chrono::milliseconds(20);
    std::mutex tracks_mutex;
    std::optional<encoding::CaptureGeometry> tracked;
    s.plan_input_tracks = [&](const InputTrackRecording& planned) {
        std::lock_guard lock(tracks_mutex);
        tracked = planned.area;
        return InputTrackStarter();
    };
    recorder = std::make_unique<Recorder>(std::move(s));

    auto window = video_options();
    window.area_kind = encoding::AreaKind::window;
    window.window_id = 6;
    EXPECT_EQ(recorder->start(window, true, false, false),
              std::unexpected(StartError{minimized, FailureKind::invalid_arguments}));
    EXPECT_THAT(recording_files(), ::testing::IsEmpty());

    window.window_id = 5;
    ASSERT_TRUE(recorder->start(window, true, false, true));
    EXPECT_EQ(asked, (std::vector<std::pair<std::uint32_t, bool>>{{6, false}, {5, true}}));
    {
        std::lock_guard lock(tracks_mutex);
        EXPECT_EQ(tracked, prepared.geometry);
    }
    EXPECT_FALSE(status().area) << "a window recording has no monitor area";
    // A start refused as busy leaves the other window alone (no restore).
    window.window_id = 6;
    EXPECT_EQ(recorder->start(window, true, false, true),
              std::unexpected(StartError{std::string(i18n::native_text("en", kRecorderBusyText)),
                                         FailureKind::failure}));
    EXPECT_EQ(asked.size(), 2u) << "the window was prepared although the start was refused";
    ASSERT_TRUE(platform::testing::wait_until([&] { return watched.load() >= 3; }, 10s));
    EXPECT_TRUE(status().recording) << "a window that is still there keeps recording";

    lost = true;
    ASSERT_TRUE(platform::testing::wait_until(
        [&] {
            const auto st = status();
            return !st.recording && !st.transition && st.pending_path;
        },
        10s));
    EXPECT_TRUE(is_recording_media_file(*status().pending_path)) << "the take is kept";
}

// A window recording's FFmpeg that ends by itself is taken by a status
// only when it failed while its window is still there; otherwise the window
// watch stops the recording as it asked to be saved.
TEST_F(RecorderTest, AnEndedWindowRecordingIsTakenOnlyWhenItFailedBesideItsWindow) {
    struct Case {
        const char* name;
        int exit_code;
        bool window_gone;
        bool taken;
    };
    const Case cases[] = {
        {"clean exit, window there", 0, false, false},
        {"failure, window gone", 1, true, false},
        {"failure, window there", 1, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path ended = dir / "ffmpeg-ended";
        fs::remove(ended);
        RecorderServices s = services(
            {.die_after_reports = 3, .die_code = c.exit_code, .ended_marker = ended.string()});
        s.probe = [](const fs::path&) {
            encoding::FfmpegCapabilities caps;
            caps.window_capture = true;
            return caps;
        };
        s.prepare_window = [](std::uint32_t, bool) -> std::expected<PreparedWindow, StartError> {
            return PreparedWindow{{5, 77, 320, 200}, {true, 40, 30, 320, 200}};
        };
        std::atomic<int> asked{0};
        s.window_lost = [&](const WindowTarget&) {
            ++asked;
            return c.window_gone;
        };
        // The watch stays out of the way: only the status looks.
        s.window_watch_period = std::chrono::hours(1);
        recorder = std::make_unique<Recorder>(std::move(s));
        auto window = video_options();
        window.area_kind = encoding::AreaKind::window;
        window.window_id = 5;
        ASSERT_TRUE(recorder->start(window, true, false, true));
        if (c.taken) {
            ASSERT_TRUE(wait_until(
                [&] {
                    auto st = recorder->status(true);
                    return st && !st->recording && st->pending_path && !st->transition;
                },
                10s));
        } else {
            ASSERT_TRUE(wait_until([&] { return fs::exists(ended); }, 10s));
            if (c.exit_code != 0) {
                // The window is asked about once FFmpeg has ended.
                ASSERT_TRUE(wait_until(
                    [&] {
                        auto st = recorder->status(true);
                        return !st || !st->recording || asked.load() > 0;
                    },
                    10s));
                EXPECT_GT(asked.load(), 0);
            } else {
                // A clean end is left alone without asking: FFmpeg is gone
                // within moments of its marker, and a taken recording would
                // show at once.
                EXPECT_FALSE(wait_until(
                    [&] {
                        auto st = recorder->status(true);
                        return !st || !st->recording;
                    },
                    1500ms));
                EXPECT_EQ(asked.load(), 0);
            }
            EXPECT_TRUE(status().recording);
            EXPECT_FALSE(status().pending_path);
        }
        recorder.reset();
    }
}

TEST_F(RecorderTest, StubbornFfmpegIsKilledAndItsSegmentBecomesPending) {
    make({.ignore_quit = true});
    ASSERT_TRUE(recorder->start(video_options(), false));
    const fs::path segment = recordings() / read_session_manifest(recordings())->segments[0];
    auto stopped = recorder->stop(nullptr, true, Destination::folder);
    ASSERT_FALSE(stopped);
    EXPECT_THAT(
        stopped.error(),
        StartsWith("Could not finish the recording (FFmpeg did not close within 1 seconds;"));
    EXPECT_THAT(stopped.error(), HasSubstr("fake ffmpeg log line"));
    EXPECT_THAT(stopped.error(), HasSubstr("Recovery: " + segment.string()));
    const auto after = status();
    EXPECT_EQ(after.pending_path, segment.string());
    EXPECT_EQ(after.error, stopped.error());
    EXPECT_TRUE(is_recording_media_file(segment)) << "nothing recorded is deleted";

    const std::string recorded = platform::read_file(segment).value_or("");
    auto saved = recorder->save_pending(std::nullopt, Destination::folder);
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_TRUE(is_recording_media_file(**saved));
    EXPECT_EQ(platform::read_file(**saved).value_or(""), recorded)
        << "an unverified recording is copied whole";
    EXPECT_THAT(recording_files(), ::testing::ElementsAre("dismissed.json"))
        << "once the copy is saved, its sources go";
}

// A take of one segment waits and is saved under its own name, however it
// ended; once it is saved, nothing of it stays in the recordings folder.
TEST_F(RecorderTest, ASavedTakeLeavesNothingOfItselfHoweverItEnded) {
    struct Case {
        const char* what;
        FakeFfmpeg fake;
        bool stopped;  // else its FFmpeg ends by itself
    };
    const Case cases[] = {
        {"stopped", {}, true},
        {"its FFmpeg ended by itself", {.die_after_reports = 8}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        make(c.fake);
        history.clear();
        ASSERT_TRUE(recorder->start(video_options(), false));
        const auto manifest = read_session_manifest(recordings());
        ASSERT_TRUE(manifest);
        if (c.stopped) {
            auto stopped = recorder->stop(nullptr, true, Destination::ask);
            ASSERT_TRUE(stopped) << stopped.error();
        }
        ASSERT_TRUE(wait_until(
            [&] {
                auto s = recorder->status(true);
                return s && !s->recording && s->pending_path && !s->transition;
            },
            10s));
        const fs::path pending = *status().pending_path;
        if (c.stopped) {
            EXPECT_EQ(pending, recordings() / manifest->final_name);
            EXPECT_EQ(*platform::read_file(recordings() / "pending.json"),
                      "\"" + manifest->final_name + "\"");
        }
        const std::string recorded = platform::read_file(pending).value_or("");
        ASSERT_FALSE(recorded.empty());

        auto saved = recorder->save_pending(std::nullopt, Destination::folder);
        ASSERT_TRUE(saved) << saved.error();
        ASSERT_TRUE(*saved);
        EXPECT_EQ(platform::read_file(**saved).value_or(""), recorded);
        ASSERT_EQ(history.size(), 1u);
        EXPECT_TRUE(history[0].second) << "the take's timeline goes with it";
        EXPECT_THAT(recording_files(), ::testing::ElementsAre("dismissed.json"));
    }
}

TEST_F(RecorderTest, FailedQuitAndMissingSegmentKeepTheRest) {
    make({.quit_code = 3});
    ASSERT_TRUE(recorder->start(video_options(), false));
    auto stopped = recorder->stop(nullptr, true, Destination::ask);
    ASSERT_FALSE(stopped);
    EXPECT_THAT(stopped.error(), StartsWith("Could not finish the recording (3). "));
    ASSERT_TRUE(status().pending_path);
    EXPECT_TRUE(is_recording_media_file(*status().pending_path));
    ASSERT_TRUE(recorder->discard(std::nullopt));

    make();
    ASSERT_TRUE(recorder->start(video_options(), false));
    ASSERT_TRUE(recorder->pause());
    clock.advance(1s);
    ASSERT_TRUE(recorder->resume());
    auto manifest = read_session_manifest(recordings());
    fs::remove(recordings() / manifest->segments[0]);
    stopped = recorder->stop(nullptr, true, Destination::ask);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error(),
              "Some recording segments could not be verified; all files were kept.");
    const fs::path second = recordings() / manifest->segments[1];
    EXPECT_EQ(status().pending_path, second.string());
    EXPECT_TRUE(is_recording_media_file(second));
}

TEST_F(RecorderTest, ResumeThatCannotStartLeavesTheRecordingPaused) {
    make({.fail_output_suffix = "-segment-1.mp4"});
    ASSERT_TRUE(recorder->start(video_options(), false));
    ASSERT_TRUE(recorder->pause());
    auto resumed = recorder->resume();
    ASSERT_FALSE(resumed);
    EXPECT_THAT(resumed.error(), StartsWith("Could not start the recording ("));
    const auto after = status();
    EXPECT_TRUE(after.recording);
    EXPECT_TRUE(after.paused);
    EXPECT_EQ(after.error, resumed.error());
    const auto manifest = read_session_manifest(recordings());
    ASSERT_EQ(manifest->segments.size(), 1u) << "the failed segment is unlisted";
    const auto names = recording_files();
    EXPECT_EQ(std::count_if(names.begin(), names.end(),
                            [](const std::string& n) { return n.find("-segment-1.") != n.npos; }),
              0)
        << "its empty file and log are gone";
    EXPECT_TRUE(recorder->stop(nullptr, false, Destination::ask));
}

// However FFmpeg ends by itself, what it wrote waits as the pending
// recording and the user is told how it ended, what it said last and where
// the take is, in the language shown.
TEST_F(RecorderTest, FfmpegThatEndsByItselfBecomesThePendingRecording) {
    struct Case {
        const char* name;
        FakeFfmpeg fake;
        const char* language;
        std::string_view message;
    };
    const Case cases[] = {
        {"failed exit",
         {.die_after_reports = 8, .die_code = 1},
         "en",
         "The recording stopped unexpectedly (exit code: 1). fake ffmpeg log line\n Recovery: {}"},
        {"clean exit",
         {.die_after_reports = 8, .die_code = 0},
         "en",
         "The recording stopped unexpectedly (exit code: 0). fake ffmpeg log line\n Recovery: {}"},
        {"killed",
         {.die_after_reports = 8, .die_killed = true},
         "en",
         "The recording stopped unexpectedly (exit code: 137). fake ffmpeg log line\n Recovery: "
         "{}"},
        {"failed exit, Turkish",
         {.die_after_reports = 8, .die_code = 2},
         "tr",
         "Kayıt beklenmeden durdu (exit code: 2). fake ffmpeg log line\n Kurtarma: {}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        i18n::set_interface_language(c.language);
        make(c.fake);
        ASSERT_TRUE(recorder->start(video_options(), false));
        const int before = changes.load();
        ASSERT_TRUE(wait_until(
            [&] {
                auto s = recorder->status(true);
                return s && !s->recording && s->pending_path && !s->transition;
            },
            10s));
        EXPECT_EQ(changes.load() - before, 2)
            << "the end is told when it is found and again once the take is settled";
        auto s = status();
        EXPECT_TRUE(is_recording_media_file(*s.pending_path));
        EXPECT_EQ(s.error.value_or(""), fmt::format(fmt::runtime(c.message), *s.pending_path));
        ASSERT_TRUE(recorder->discard(std::nullopt));
        recorder.reset();
        i18n::set_interface_language("en");
    }
}

// A take of several parts whose join fails after FFmpeg ended by itself
// keeps its last part pending, and the message says why the join failed.
TEST_F(RecorderTest, AnEndedTakeWhosePartsCannotBeJoinedSaysWhy) {
    make({.die_after_reports = 8, .fail_joins = true});
    ASSERT_TRUE(recorder->start(video_options(), false));
    ASSERT_TRUE(recorder->pause());
    ASSERT_TRUE(recorder->resume());
    ASSERT_TRUE(wait_until(
        [&] {
            auto s = recorder->status(true);
            return s && !s->recording && s->pending_path && !s->transition;
        },
        10s));
    auto s = status();
    EXPECT_THAT(*s.pending_path, ::testing::EndsWith("-segment-1.mp4"));
    const std::string stopped = fmt::format(
        "The recording stopped unexpectedly (exit code: 1). fake ffmpeg log line\n Recovery: {} ",
        *s.pending_path);
    EXPECT_THAT(s.error.value_or(""), StartsWith(stopped));
    EXPECT_THAT(s.error.value_or(""), HasSubstr("join broke"));
}

// The first status of a run starts the look for a take an earlier run left
// behind. While it runs, a status says a finish is under way rather than
// that nothing waits; then it offers the take that a save saves.
TEST_F(RecorderTest, StatusWhileAnEarlierTakeIsRecoveredShowsTheFinishThenTheTake) {
    RecorderServices s = services({});
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    const fs::path take = recordings() / "earlier.mp4";
    s.recover_interrupted = [&, released](const fs::path&) {
        released.wait();
        fs::create_directories(recordings());
        EXPECT_TRUE(platform::write_file_atomic(take, testing::tiny_mp4()));
        return RecorderServices::Recovered{take, false, std::nullopt};
    };
    recorder = std::make_unique<Recorder>(std::move(s));
    const RecordingStatus during = status();
    release.set_value();
    EXPECT_FALSE(during.pending_path);
    EXPECT_EQ(during.transition, RecordingTransition::stopping);

    ASSERT_TRUE(wait_until(
        [&] {
            auto now = recorder->status(false);
            return now && now->pending_path && !now->transition;
        },
        10s));
    EXPECT_EQ(status().pending_path, take.string());
    auto saved = cli_save_pending(*recorder, dir / "saved.mp4");
    ASSERT_TRUE(saved) << saved.error().message;
    EXPECT_TRUE(is_recording_media_file(dir / "saved.mp4"));
}

// A take whose parts wait for FFmpeg is one pending recording: while no
// FFmpeg is found its save is refused with the reason and moves nothing;
// once one is, the save joins the parts first. Its discard takes every part.
TEST_F(RecorderTest, ATakeWhosePartsWaitForFfmpegIsSavedOrDiscardedWhole) {
    for (const bool save : {true, false}) {
        SCOPED_TRACE(save ? "save" : "discard");
        RecorderServices s = services({});
        auto found = std::make_shared<std::atomic<bool>>(false);
        s.find_ffmpeg = [found, real = s.find_ffmpeg] {
            return *found ? real() : std::optional<fs::path>();
        };
        const fs::path take = recordings() / "Take.mp4";
        const std::vector<fs::path> parts = {recordings() / "Take-segment-0.mp4",
                                             recordings() / "Take-segment-1.mp4"};
        s.recover_interrupted = [&](const fs::path&) {
            fs::create_directories(recordings());
            for (const fs::path& part : parts)
                EXPECT_TRUE(platform::write_file_atomic(part, testing::tiny_mp4()));
            EXPECT_TRUE(record_session_manifest(recordings(), take, parts));
            return RecorderServices::Recovered{take, false, std::nullopt, true};
        };
        recorder = std::make_unique<Recorder>(std::move(s));
        ASSERT_TRUE(recorder->settle(true));
        const RecordingStatus waiting = status();
        EXPECT_EQ(waiting.pending_name, "Take.mp4");
        EXPECT_EQ(waiting.error, std::string(i18n::native_text("en", kJoinNeedsFfmpegText)));
        EXPECT_EQ(cli_save_pending(*recorder, std::nullopt).error().message, *waiting.error);
        EXPECT_EQ(recorder->save_pending(std::nullopt, Destination::folder).error(),
                  *waiting.error);
        for (const fs::path& part : parts) EXPECT_TRUE(fs::exists(part)) << part;
        EXPECT_TRUE(fs::is_empty(out()));
        EXPECT_EQ(status().pending_path, take.string());
        if (save) {
            *found = true;
            auto saved = cli_save_pending(*recorder, std::nullopt);
            ASSERT_TRUE(saved) << saved.error().message;
            // The stand-in FFmpeg marks what it joined.
            EXPECT_THAT(platform::read_file(saved->path).value_or(""), HasSubstr("JOIN"));
            EXPECT_TRUE(is_recording_media_file(saved->path));
            ASSERT_EQ(history.size(), 1u);
            EXPECT_TRUE(history.front().second) << "the take keeps its timeline";
            EXPECT_FALSE(status().error);
        } else {
            ASSERT_TRUE(cli_discard_pending(*recorder));
        }
        EXPECT_FALSE(status().pending_path);
        for (const fs::path& part : parts) EXPECT_FALSE(fs::exists(part)) << part;
        recorder.reset();
        fs::remove_all(recordings());
        for (const auto& saved : fs::directory_iterator(out())) fs::remove(saved.path());
    }
}

// Once quiesced (its app is closing), the recorder tells nobody of a change,
// and what would have settled on a worker settles on the caller's thread.
TEST_F(RecorderTest, QuiescedRecorderSettlesWithoutTellingOfChanges) {
    make({.die_after_reports = 8});
    ASSERT_TRUE(recorder->start(video_options(), false));
    recorder->quiesce();
    const int before = changes;
    ASSERT_TRUE(wait_until(
        [&] {
            auto s = recorder->status(false);
            return s && !s->recording && s->pending_path && !s->transition;
        },
        10s));
    EXPECT_EQ(changes, before);
}

TEST_F(RecorderTest, TimeLimitCountsRecordedTimeAndStops) {
    make();
    auto options = video_options();
    options.stop_after_minutes = 1;
    ASSERT_TRUE(recorder->start(options, false));
    ASSERT_TRUE(recorder->pause());
    clock.advance(5min);
    ASSERT_TRUE(recorder->resume());
    clock.advance(61s);
    ASSERT_TRUE(wait_until([&] { return status().pending_path.has_value(); }, 10s));
    EXPECT_FALSE(status().recording);
    EXPECT_TRUE(wait_until([&] { return pending_setups == 1; }))
        << "the take left to be saved opens the recording panel";
}

// The start options are the active recording's only while their path is
// its path: once the take is stopped the slot still holds them, but no
// recording they belong to is running.
TEST_F(RecorderTest, StartOptionsBelongToTheActiveRecordingOnly) {
    make();
    auto options = video_options();
    options.stop_after_minutes = 5;
    ASSERT_TRUE(recorder->start(options, false));
    auto active = recorder->active_options();
    ASSERT_TRUE(active);
    EXPECT_EQ(active->options.stop_after_minutes, std::optional<std::uint32_t>(5));
    ASSERT_TRUE(recorder->stop(nullptr, true, Destination::ask));
    EXPECT_TRUE(recorder->current_options());
    EXPECT_FALSE(recorder->active_options());
}

// However seldom the other safeguards look, the time limit is looked at
// again within a second, so a take does not run a period past its limit.
TEST_F(RecorderTest, TheTimeLimitIsNotLeftToTheSafeguardPeriod) {
    RecorderServices s = services({});
    s.safeguard_period = std::chrono::hours(1);
    recorder = std::make_unique<Recorder>(std::move(s));
    auto options = video_options();
    options.stop_after_minutes = 1;
    ASSERT_TRUE(recorder->start(options, false));
    clock.advance(61s);
    ASSERT_TRUE(wait_until([&] { return status().pending_path.has_value(); }, 10s))
        << "the take did not stop at its limit";
    EXPECT_FALSE(status().recording);
}

TEST_F(RecorderTest, SafeguardsKeepTheDisplayAwakeAndStopWhenTheDiskFills) {
    make();
    ASSERT_TRUE(recorder->start(video_options(), false));
    ASSERT_TRUE(wait_until([&] { return awake_holds == 1; }));
    ASSERT_TRUE(recorder->pause());
    // The pause counts from when the safeguard first sees it: time moves
    // on while the test waits.
    ASSERT_TRUE(wait_until([&] {
        clock.advance(60s);
        return awake_holds == 0;
    })) << "after 30 minutes paused the display may sleep";
    ASSERT_TRUE(recorder->resume());
    ASSERT_TRUE(wait_until([&] { return awake_holds == 1; })) << "a resume keeps it awake again";

    free_bytes = 314572800 - 1;
    ASSERT_TRUE(wait_until(
        [&] {
            clock.advance(1s);  // the space is looked at every 5 s
            return status().pending_path.has_value();
        },
        15s))
        << "the take is kept";
    EXPECT_FALSE(status().recording);
    ASSERT_TRUE(wait_until([&] { return awake_holds == 0; }));
    std::lock_guard lock(notices_mutex);
    EXPECT_EQ(notices, std::vector<i18n::TextId>{kDiskFullStoppedText});
}

TEST_F(RecorderTest, QuittingWhileRecordingKeepsTheTakeAndItsManifests) {
    make({.quit_code = 0});
    ASSERT_TRUE(recorder->start(video_options(), false));
    const auto manifest = read_session_manifest(recordings());
    ASSERT_TRUE(manifest);
    recorder->stop_for_exit();
    const fs::path segment = recordings() / manifest->segments[0];
    EXPECT_TRUE(is_recording_media_file(segment));
    EXPECT_EQ(*platform::read_file(recordings() / "pending.json"),
              "\"" + segment.filename().string() + "\"")
        << "the next start's recovery finds it";
    EXPECT_EQ(read_session_manifest(recordings()), manifest);
}

// An FFmpeg that must be killed at the exit leaves its reason in the
// segment's log, and the segment is the take to recover.
TEST_F(RecorderTest, QuittingWithAStubbornFfmpegNotesWhyInItsLog) {
    make({.ignore_quit = true});
    ASSERT_TRUE(recorder->start(video_options(), false));
    const fs::path segment = recordings() / read_session_manifest(recordings())->segments[0];
    recorder->stop_for_exit();
    const auto log = platform::read_file(with_extension(segment, "log"));
    ASSERT_TRUE(log);
    EXPECT_THAT(*log, HasSubstr("FFmpeg did not close within 1 seconds;"));
    const auto after = status();
    EXPECT_EQ(after.pending_path, segment.string());
    ASSERT_TRUE(after.error);
    EXPECT_THAT(*after.error, ::testing::EndsWith(" Recovery file: " + segment.string()));
    EXPECT_TRUE(is_recording_media_file(segment));
}

TEST_F(RecorderTest, RestartDiscardsTheTakeAndStartsAgain) {
    make();
    ASSERT_TRUE(recorder->start(video_options(), true));
    const auto first = read_session_manifest(recordings())->final_name;
    clock.advance(2s);
    ASSERT_TRUE(recorder->restart());
    const auto s = status();
    EXPECT_TRUE(s.recording);
    EXPECT_TRUE(s.quick_recording) << "the new recording starts the way the old one did";
    const auto second = read_session_manifest(recordings())->final_name;
    EXPECT_NE(second, first);
    for (const auto& name : recording_files())
        EXPECT_EQ(name.find(fs::path(first).stem().string()), std::string::npos)
            << name << " of the discarded take is still there";
    EXPECT_TRUE(recorder->stop(nullptr, false, Destination::ask));
}

// A capture taken during a take is kept, for that take, only as a private
// still of its timeline: discarding the take, or restarting it, deletes it.
// A saved still is the user's own file, and another take's still stays.
TEST_F(RecorderTest, DiscardingATakeDeletesItsPrivateStills) {
    const fs::path stills = data() / "recording-stills";
    const std::string own = "0b5e4c9a-2f1d-4c3b-9a8e-7d6f5e4c3b2a.png";
    const std::string other = "1c6f5dab-3a2e-4d4c-8b9f-8e7a6f5d4c3b.jpg";
    for (const bool restart : {false, true}) {
        SCOPED_TRACE(restart ? "restart" : "discard");
        make();
        fs::create_directories(stills);
        ASSERT_TRUE(platform::write_file_atomic(stills / own, "still"));
        ASSERT_TRUE(platform::write_file_atomic(stills / other, "another take's"));
        ASSERT_TRUE(platform::write_file_atomic(out() / "mine.png", "the user's"));
        ASSERT_TRUE(recorder->start(video_options(), false));
        auto manifest = read_session_manifest(recordings());
        ASSERT_TRUE(manifest && manifest->timeline);
        manifest->timeline->points.push_back(
            {"p1", 10, std::nullopt, recording_timeline::Private{own}});
        manifest->timeline->points.push_back(
            {"p2", 20, std::nullopt, recording_timeline::Saved{(out() / "mine.png").string()}});
        ASSERT_TRUE(write_session_manifest(recordings(), *manifest));
        if (restart) {
            ASSERT_TRUE(recorder->restart());
            EXPECT_TRUE(recorder->stop(nullptr, false, Destination::ask));
            ASSERT_TRUE(recorder->discard(std::nullopt));
        } else {
            ASSERT_TRUE(recorder->stop(nullptr, false, Destination::ask));
            ASSERT_TRUE(recorder->discard(std::nullopt));
        }
        EXPECT_FALSE(fs::exists(stills / own));
        EXPECT_TRUE(fs::exists(stills / other));
        EXPECT_TRUE(fs::exists(out() / "mine.png"));
        clock.advance(2s);
    }
}

// The quick toggle with a record of what it asked of the app around it.
struct ToggleProbe {
    std::atomic<bool> countdown{false};
    std::mutex mutex;
    std::vector<std::optional<encoding::RecordingOptions>> setups;
    encoding::RecordingOptions quick;
    QuickToggle toggle() {
        QuickToggle t;
        t.cancel_recording_countdown = [this] { return countdown.exchange(false); };
        t.countdown_running = [] { return false; };
        t.request_setup = [this](const std::optional<encoding::RecordingOptions>& o) {
            std::lock_guard lock(mutex);
            setups.push_back(o);
            return Result<void>{};
        };
        t.quick_options = [this] { return quick; };
        return t;
    }
};

TEST_F(RecorderTest, QuickToggleStartsStopsAndAsksForWhatItCannotStart) {
    make();
    ToggleProbe probe;
    probe.quick = video_options();
    probe.quick.monitor_id = 7;

    probe.countdown = true;
    ASSERT_TRUE(recorder->toggle_quick(probe.toggle()));
    EXPECT_FALSE(status().recording) << "a running countdown is only cancelled";

    ASSERT_TRUE(recorder->toggle_quick(probe.toggle()));
    EXPECT_TRUE(status().recording);
    EXPECT_TRUE(status().quick_recording);
    EXPECT_FALSE(fs::exists(data() / "quick-recording.json")) << "a quick start stores nothing";
    ASSERT_TRUE(recorder->toggle_quick(probe.toggle()));
    const auto stopped = status();
    EXPECT_FALSE(stopped.recording);
    ASSERT_TRUE(stopped.pending_path);
    EXPECT_EQ(pending_setups, 1) << "the take to be saved opens the recording panel";

    // A pending recording is offered for saving instead of a new start.
    ASSERT_TRUE(recorder->toggle_quick(probe.toggle()));
    EXPECT_FALSE(status().recording);
    ASSERT_TRUE(recorder->discard(std::nullopt));

    // A window recording needs its window: the setup is asked for with the
    // quick options.
    probe.quick.area_kind = encoding::AreaKind::window;
    ASSERT_TRUE(recorder->toggle_quick(probe.toggle()));
    EXPECT_FALSE(status().recording);
    EXPECT_EQ(probe.setups,
              (std::vector<std::optional<encoding::RecordingOptions>>{std::nullopt, probe.quick}));
}

TEST_F(RecorderTest, ASecondToggleWhileTheFirstStopsDoesNothing) {
    FakeFfmpeg stubborn;
    stubborn.ignore_quit = true;  // the stop waits out its one-second limit
    make(stubborn);
    ToggleProbe probe;
    probe.quick = video_options();
    ASSERT_TRUE(recorder->toggle_quick(probe.toggle()));
    ASSERT_TRUE(status().recording);
    // Its stop ends in a kill, which it reports; the take stays pending.
    std::thread first([&] { (void)recorder->toggle_quick(probe.toggle()); });
    EXPECT_TRUE(wait_until([&] { return status().transition.has_value(); }, 10s, 1ms));
    EXPECT_EQ(recorder->toggle_quick(probe.toggle()), Result<void>{});
    first.join();
    const auto after = status();
    EXPECT_FALSE(after.recording) << "the second toggle started nothing";
    EXPECT_TRUE(after.pending_path);
    EXPECT_TRUE(probe.setups.empty());
}

TEST_F(RecorderTest, CommandLineSaveAndDiscard) {
    make();
    EXPECT_EQ(
        cli_save_pending(*recorder, std::nullopt).error(),
        (CliError{"No pending recording is waiting to be saved.", FailureKind::invalid_arguments}));
    EXPECT_EQ(cli_discard_pending(*recorder).error(),
              (CliError{"No pending recording is waiting to be discarded.",
                        FailureKind::invalid_arguments}));
    ASSERT_TRUE(recorder->start(video_options(), false));
    ASSERT_TRUE(recorder->stop(nullptr, false, Destination::ask));

    fs::create_directories(dir / "real");
    fs::create_directory_symlink(dir / "real", dir / "link");
    dir.write("taken.mp4", "x");
    struct Case {
        fs::path output;
        CliError error;
    };
    const Case refused[] = {
        {dir / "taken.mp4",
         {(dir / "taken.mp4").string() + " already exists. Choose a new file.",
          FailureKind::invalid_arguments}},
        {dir / "link" / "a.mp4",
         {"Output folder " + (dir / "link").string() + " does not exist.",
          FailureKind::invalid_arguments}},
        {dir / "missing" / "a.mp4",
         {"Output folder " + (dir / "missing").string() + " does not exist.",
          FailureKind::invalid_arguments}},
        {dir / "real" / "a.wav",
         {"Output file extension must match the pending recording (.mp4).",
          FailureKind::invalid_arguments}},
    };
    for (const auto& c : refused) EXPECT_EQ(cli_save_pending(*recorder, c.output).error(), c.error);
    EXPECT_TRUE(status().pending_path) << "refused saves keep the pending recording";

    auto saved = cli_save_pending(*recorder, dir / "real" / "a.MP4");
    ASSERT_TRUE(saved) << saved.error().message;
    EXPECT_EQ(saved->path, (dir / "real" / "a.MP4").string());
    ASSERT_TRUE(saved->archive_path);
    EXPECT_TRUE(is_recording_media_file(*saved->archive_path));
    EXPECT_EQ(*platform::read_file(dir / "real" / "a.MP4"),
              *platform::read_file(*saved->archive_path));
    // A file in a user folder has the user's usual mode, as a saved recording
    // named by the template has.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat saved_stat {};
    ASSERT_EQ(::stat((dir / "real" / "a.MP4").c_str(), &saved_stat), 0);
    EXPECT_EQ(saved_stat.st_mode & 0777, 0666 & ~mask);

    ASSERT_TRUE(recorder->start(video_options(), false));
    ASSERT_TRUE(recorder->stop(nullptr, false, Destination::ask));
    ASSERT_TRUE(cli_discard_pending(*recorder));
    EXPECT_FALSE(status().pending_path);
    EXPECT_THAT(recording_files(), ::testing::ElementsAre("dismissed.json"));
}

// The command line's save and discard check and act on one take: while one
// of them works on the pending take (held inside its history entry or its
// card's closing), the other, a second save and a start are refused and
// change nothing; the one under way then ends as if alone.
TEST_F(RecorderTest, ASaveOrDiscardUnderWayHoldsItsTakeAgainstTheOthers) {
    const CliError in_progress{"A recording operation is already in progress.",
                               FailureKind::failure};
    for (const bool save : {true, false}) {
        SCOPED_TRACE(save ? "save under way" : "discard under way");
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        auto entered = std::make_shared<std::atomic<bool>>(false);
        RecorderServices s = services({});
        if (save) {
            s.finish.add_history = [this, entered, released, add = s.finish.add_history](
                                       const std::string& location,
                                       std::optional<recording_timeline::Timeline> timeline) {
                // A second request let through would wait here too: the
                // hold ends by itself so that such a fault fails, not hangs.
                if (entered->exchange(true)) return add(location, std::move(timeline));
                released.wait_for(20s);
                return add(location, std::move(timeline));
            };
        } else {
            s.forget_pending = [entered, released](const fs::path&) {
                if (!entered->exchange(true)) released.wait_for(20s);
            };
        }
        history.clear();
        recorder = std::make_unique<Recorder>(std::move(s));
        ASSERT_TRUE(recorder->start(video_options(), false));
        auto stopped = recorder->stop(nullptr, false, Destination::ask);
        ASSERT_TRUE(stopped) << stopped.error();
        const fs::path take = stopped->path;

        std::thread first([&] {
            if (save) {
                auto saved = cli_save_pending(*recorder, std::nullopt);
                EXPECT_TRUE(saved) << saved.error().message;
            } else {
                EXPECT_TRUE(cli_discard_pending(*recorder));
            }
        });
        const bool held = wait_until([&] { return entered->load(); }, 20s);
        EXPECT_TRUE(held) << "the first request reached its hold";
        if (held) {
            EXPECT_EQ(cli_discard_pending(*recorder), std::unexpected(in_progress));
            EXPECT_EQ(cli_save_pending(*recorder, std::nullopt), std::unexpected(in_progress));
            EXPECT_EQ(
                recorder->start(video_options(), false),
                std::unexpected(StartError{std::string(i18n::native_text("en", kRecorderBusyText)),
                                           FailureKind::failure}));
            EXPECT_FALSE(status().recording);
            EXPECT_EQ(status().pending_path, take.string()) << "nothing moved meanwhile";
        }
        release.set_value();
        first.join();

        EXPECT_FALSE(status().pending_path);
        EXPECT_EQ(history.size(), save ? 1u : 0u);
        if (save) {
            EXPECT_TRUE(is_recording_media_file(history.front().first));
        }
        EXPECT_FALSE(fs::exists(take));
        const CliError nothing{save ? "No pending recording is waiting to be saved."
                                    : "No pending recording is waiting to be discarded.",
                               FailureKind::invalid_arguments};
        if (save) {
            EXPECT_EQ(cli_save_pending(*recorder, std::nullopt), std::unexpected(nothing));
        } else {
            EXPECT_EQ(cli_discard_pending(*recorder), std::unexpected(nothing));
        }
        recorder.reset();
    }
}

// A take left to be saved goes to its upload only when it is saved cleanly:
// one whose clipboard copy failed keeps its file but drops the upload. Every
// save or discard, whoever asks, closes the quick access card of the take.
TEST_F(RecorderTest, AWarnedSaveUploadsNothingAndEverySaveOrDiscardClosesTheCard) {
    RecorderServices s = services({});
    std::vector<fs::path> uploads;
    std::vector<fs::path> forgotten;
    s.auto_upload = [&](const fs::path& file, const encoding::AutoUpload&, bool) {
        uploads.push_back(file);
    };
    s.forget_pending = [&](const fs::path& pending) { forgotten.push_back(pending); };
    s.finish.copy_to_clipboard = [](const fs::path&) {
        return Result<void>(std::unexpected(std::string("no clipboard owner")));
    };
    recorder = std::make_unique<Recorder>(std::move(s));
    auto options = video_options();
    options.auto_upload = encoding::AutoUpload{"dest", "consent"};
    ASSERT_TRUE(recorder->start(options, false));
    auto stopped = recorder->stop(nullptr, true, Destination::ask);
    ASSERT_TRUE(stopped) << stopped.error();
    ASSERT_TRUE(recorder->auto_upload_deferred(stopped->path));

    auto saved = recorder->save_pending(std::nullopt, Destination::clipboard);
    ASSERT_FALSE(saved) << "the warning is the answer";
    EXPECT_THAT(saved.error(), HasSubstr("no clipboard owner"));
    EXPECT_FALSE(status().pending_path) << "the file itself is saved";
    EXPECT_TRUE(uploads.empty()) << "a warned save is not uploaded";
    EXPECT_FALSE(recorder->auto_upload_deferred(stopped->path));
    EXPECT_EQ(forgotten, std::vector<fs::path>{stopped->path});

    clock.advance(1s);
    ASSERT_TRUE(recorder->start(video_options(), false));
    stopped = recorder->stop(nullptr, true, Destination::ask);
    ASSERT_TRUE(stopped) << stopped.error();
    ASSERT_TRUE(recorder->discard(std::nullopt));
    EXPECT_EQ(forgotten, (std::vector<fs::path>{forgotten.front(), stopped->path}));
}

// The upload is told whether the take itself went to the clipboard, whether
// its stop saved it or a later save of the waiting take did, so that the
// link does not take the take's place there.
TEST_F(RecorderTest, TheUploadKnowsWhetherTheTakeWentToTheClipboard) {
    struct Case {
        const char* what;
        Destination stop;                 // ask: the take waits for its save
        std::optional<Destination> save;  // where that save puts it
        bool to_clipboard;
    };
    const Case cases[] = {
        {"stopped to the folder", Destination::folder, std::nullopt, false},
        {"stopped to the clipboard", Destination::clipboard, std::nullopt, true},
        {"saved to the folder", Destination::ask, Destination::folder, false},
        {"saved to the clipboard", Destination::ask, Destination::clipboard, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecorderServices s = services({});
        std::vector<std::pair<fs::path, bool>> uploads;
        s.auto_upload = [&](const fs::path& file, const encoding::AutoUpload&, bool to_clipboard) {
            uploads.emplace_back(file, to_clipboard);
        };
        s.finish.copy_to_clipboard = [](const fs::path&) { return Result<void>(); };
        recorder = std::make_unique<Recorder>(std::move(s));
        auto options = video_options();
        options.auto_upload = encoding::AutoUpload{"dest", "consent"};
        ASSERT_TRUE(recorder->start(options, false));
        auto stopped = recorder->stop(nullptr, true, c.stop);
        ASSERT_TRUE(stopped) << stopped.error();
        std::string saved = stopped->path;
        if (c.save) {
            EXPECT_TRUE(uploads.empty()) << "nothing is sent before the take is saved";
            auto done = recorder->save_pending(std::nullopt, *c.save);
            ASSERT_TRUE(done) << done.error();
            ASSERT_TRUE(*done);
            saved = **done;
        }
        EXPECT_EQ(uploads, (std::vector<std::pair<fs::path, bool>>{{saved, c.to_clipboard}}));
        recorder.reset();
        clock.advance(1s);
    }
}

// A saved MP4 hands its folder, its pending file, the saved file and the new
// entry to the writer of the separate sound; a failure there keeps the save.
TEST_F(RecorderTest, ASavedRecordingGivesItsSeparateSoundToTheNewEntry) {
    RecorderServices s = services({});
    struct Call {
        fs::path folder, pending, output;
        std::string entry;
    };
    std::vector<Call> calls;
    s.finish.write_audio_sidecars = [&](const fs::path& folder, const fs::path& pending,
                                        const fs::path& output, const std::string& entry) {
        calls.push_back({folder, pending, output, entry});
        return Result<void>(std::unexpected(std::string("no sound to join")));
    };
    recorder = std::make_unique<Recorder>(std::move(s));
    ASSERT_TRUE(recorder->start(video_options(), false));
    auto stopped = recorder->stop(nullptr, true, Destination::ask);
    ASSERT_TRUE(stopped) << stopped.error();
    auto saved = recorder->save_pending(std::nullopt, Destination::folder);
    ASSERT_TRUE(saved && *saved) << (saved ? "" : saved.error());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].folder, recordings());
    EXPECT_EQ(calls[0].pending, fs::path(stopped->path));
    EXPECT_EQ(calls[0].output, fs::path(**saved));
    EXPECT_EQ(calls[0].entry, "entry-1");
    EXPECT_TRUE(is_recording_media_file(**saved)) << "the save stands";
}

TEST_F(RecorderTest, QuickRecordingToFolderIsAnnouncedOnlyWhenAsked) {
    make();
    ASSERT_TRUE(recorder->start(video_options(), true));
    auto saved = recorder->stop(nullptr, true, Destination::folder);
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(saved->destination, Destination::folder);
    EXPECT_EQ(quick_saves, std::vector<std::string>{saved->path});
    EXPECT_FALSE(status().pending_path);

    clock.advance(1s);
    ASSERT_TRUE(recorder->start(video_options(), true));
    ASSERT_TRUE(recorder->stop(nullptr, false, Destination::folder));
    EXPECT_EQ(quick_saves.size(), 1u) << "the command-line stop announces nothing";
}

// A step capture that begins during the countdown ends it early; the start
// is then refused with the step-capture text, not taken for a cancel.
TEST_F(RecorderTest, StepCaptureDuringTheCountdownRefusesTheStart) {
    RecorderServices s = services({});
    auto stepping = std::make_shared<std::atomic<bool>>(false);
    s.step_capture_running = [stepping] { return stepping->load(); };
    s.run_countdown =
        [stepping](bool, bool) -> std::expected<std::optional<std::shared_ptr<void>>, std::string> {
        stepping->store(true);                          // begins while counting down
        return std::optional<std::shared_ptr<void>>();  // the countdown ended unfinished
    };
    recorder = std::make_unique<Recorder>(std::move(s));
    auto started = recorder->start(video_options(), false, true);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().message, i18n::native_text("en", encoding::kStepCaptureRunningText));
    EXPECT_FALSE(status().recording);
}

// A stopped take's card is placed by the middle of the monitor it recorded,
// whether the take waits for its save or was saved at once; a waiting
// take's card comes once the state names the take, so its actions find it.
TEST_F(RecorderTest, StoppedTakeCardsAreAnchoredOnTheRecordedMonitor) {
    RecorderServices s = services({});
    std::optional<std::string> pending_at_card;
    s.present_pending = [&](const fs::path& path, RecorderServices::CardAnchor anchor) {
        presented.push_back(path);
        card_anchors.push_back(anchor);
        pending_at_card = status().pending_path;
    };
    s.monitors = [] {
        return Result<std::vector<platform::Monitor>>(std::vector<platform::Monitor>{
            {7, "screen", true, 0, 0, 640, 480}, {8, "side", false, 640, 100, 320, 240}});
    };
    recorder = std::make_unique<Recorder>(std::move(s));
    encoding::RecordingOptions side = video_options();
    side.monitor_id = 8;
    const RecorderServices::CardAnchor middle = std::pair{800.0, 220.0};

    ASSERT_TRUE(recorder->start(side, false));
    auto waiting = recorder->stop(nullptr, true, Destination::ask);
    ASSERT_TRUE(waiting) << waiting.error();
    ASSERT_TRUE(recorder->discard(std::nullopt));
    clock.advance(1s);
    ASSERT_TRUE(recorder->start(side, false));
    auto saved = recorder->stop(nullptr, true, Destination::folder);
    ASSERT_TRUE(saved) << saved.error();

    EXPECT_EQ(presented, std::vector<fs::path>{waiting->path});
    EXPECT_EQ(pending_at_card, waiting->path);
    EXPECT_EQ(presented_saved, std::vector<fs::path>{saved->path});
    EXPECT_EQ(card_anchors, (std::vector<RecorderServices::CardAnchor>{middle, middle}));
}

// A capture's place on the recording is the recorded time a marker at the
// same moment gets (paused time does not count), and there is none while
// paused or after the stop.
TEST_F(RecorderTest, CapturePlaceCountsRecordedTime) {
    make();
    EXPECT_FALSE(recorder->capture_place()) << "nothing records yet";
    ASSERT_TRUE(recorder->start(video_options(), false));
    clock.advance(2500ms);
    auto first = recorder->capture_place();
    ASSERT_TRUE(first);
    EXPECT_GE(first->millis, 2500u);
    EXPECT_EQ(first->millis, *recorder->mark());
    EXPECT_EQ(first->session, read_session_manifest(recordings())->final_name);
    clock.advance(7500ms);
    ASSERT_TRUE(recorder->pause());
    EXPECT_FALSE(recorder->capture_place()) << "paused";
    clock.advance(60s);
    ASSERT_TRUE(recorder->resume());
    clock.advance(3s);
    auto second = recorder->capture_place();
    ASSERT_TRUE(second);
    EXPECT_GE(second->millis, 3000u);
    EXPECT_LT(second->millis, 60000u) << "paused time does not count";
    EXPECT_EQ(second->millis, *recorder->mark());
    EXPECT_EQ(second->session, first->session);
    ASSERT_TRUE(recorder->stop(nullptr, false, Destination::ask));
    EXPECT_FALSE(recorder->capture_place()) << "stopped";
}

// A capture asks for its place while a recording operation holds the state:
// it goes on without one in a moment rather than waiting for the operation.
TEST_F(RecorderTest, CapturePlaceDoesNotWaitOnAHeldState) {
    make();
    ASSERT_TRUE(recorder->start(video_options(), false));
    clock.advance(1s);
    std::promise<void> held;
    std::promise<void> release;
    std::thread holder([&] {
        std::lock_guard lock(recorder->state().mutex());
        held.set_value();
        release.get_future().wait();
    });
    held.get_future().wait();
    auto place = std::async(std::launch::async, [&] { return recorder->capture_place(); });
    const bool answered = place.wait_for(10s) == std::future_status::ready;
    release.set_value();
    holder.join();
    ASSERT_TRUE(answered) << "the place waited for the held state";
    EXPECT_FALSE(place.get());
    EXPECT_TRUE(recorder->capture_place()) << "free again, the place is there";
    ASSERT_TRUE(recorder->stop(nullptr, false, Destination::ask));
}

TEST_F(RecorderTest, MicrophoneTogglesOnlyWhileASegmentWithOneRuns) {
    make();
    EXPECT_TRUE(recorder->toggle_microphone()) << "nothing recorded: nothing changes";
    encoding::RecordingOptions with_mic = video_options();
    encoding::AudioSources audio;
    audio.microphone = true;
    with_mic.audio_sources = audio;
    ASSERT_TRUE(recorder->start(with_mic, false));
    ASSERT_EQ(status().microphone_muted, false);
    const int changes_before = changes.load();
    ASSERT_TRUE(recorder->toggle_microphone());
    EXPECT_EQ(status().microphone_muted, true);
    EXPECT_GT(changes.load(), changes_before) << "the change is announced";
    ASSERT_TRUE(recorder->pause());
    ASSERT_TRUE(recorder->toggle_microphone());
    EXPECT_EQ(status().microphone_muted, true) << "paused: unchanged";
    ASSERT_TRUE(recorder->resume());
    ASSERT_TRUE(recorder->toggle_microphone());
    EXPECT_EQ(status().microphone_muted, false);

    const auto device_with_mic = [] {
        encoding::RecordingOptions o = video_options();
        o.audio_sources = encoding::AudioSources{false, true, std::nullopt, std::string("default")};
        return o;
    };
    struct Case {
        const char* why;
        encoding::RecordingOptions options;
    };
    for (const Case& c : {Case{"no microphone", video_options()},
                          Case{"a chosen input, which has no switch", device_with_mic()}}) {
        SCOPED_TRACE(c.why);
        make();
        ASSERT_TRUE(recorder->start(c.options, false));
        ASSERT_TRUE(recorder->toggle_microphone());
        EXPECT_EQ(status().microphone_muted, std::nullopt) << "nothing to mute";
        ASSERT_TRUE(recorder->stop(nullptr, false, Destination::ask));
        ASSERT_TRUE(recorder->discard(std::nullopt));
    }
}

}  // namespace
}  // namespace quillex::recording
