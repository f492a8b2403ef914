// The app's services: each made once on first use, and ended by the app's
// teardown before what it uses.
#include "app/shell/app_services.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "app/recording_overlays/hud.hpp"
#include "app/shell/camera_link.hpp"
#include "app/shell/cli_server_link.hpp"
#include "app/shell/dispatcher.hpp"
#include "app/shell/entry.hpp"
#include "app/shell/hud_link.hpp"
#include "app/shell/library_link.hpp"
#include "app/shell/media_review_link.hpp"
#include "app/shell/recording_link.hpp"
#include "app/shell/shell_test_fixture.hpp"
#include "app/shell/step_capture_link.hpp"
#include "app/shell/studio_link.hpp"
#include "quillex/platform/credential_store.hpp"
#include "shared/ocr/ocr.hpp"

namespace quillex::shell {
namespace {

using namespace std::chrono_literals;

// Adds one to the test's counter on each construction from it, so a second run of the factory
// would show up as a count of two.
struct Counted {
    explicit Counted(std::atomic<int>& made) { ++made; }
};

TEST(Lazy, EveryCallerGetsTheOneObjectMadeOnFirstUse) {
    Lazy<Counted> lazy;
    std::atomic<int> made{0};
    // Before the first get, both made() and weak() must come back empty without running any
    // factory, so the counter still reads zero.
    EXPECT_EQ(lazy.made(), nullptr);
    EXPECT_EQ(lazy.weak().lock(), nullptr);
    EXPECT_EQ(made.load(), 0) << "asking whether it is made makes nothing";

    constexpr int kCallers = 8;
    std::atomic<int> arrived{0};
    std::vector<std::future<Counted*>> callers;
    for (int i = 0; i < kCallers; ++i)
        callers.push_back(std::async(std::launch::async, [&] {
            ++arrived;
            // get hands back a reference; its address tells whether the callers share one object.
            // A factory is passed by each caller, but just one of the eight may run.
            return &lazy.get([&] {
                // The others come while it is being made.
                const auto end = std::chrono::steady_clock::now() + 10s;
                // The factory holds on until all eight callers have counted themselves, so the
                // rest reach get while the object is still unfinished. The ten second limit lets
                // the test go on if a thread never starts.
                while (arrived.load() < kCallers && std::chrono::steady_clock::now() < end)
                    std::this_thread::yield();
                return std::make_shared<Counted>(made);
            });
        }));
    std::vector<Counted*> seen;
    // Waits for each caller in turn, so the counter is final when it is read below.
    for (auto& caller : callers) seen.push_back(caller.get());
    EXPECT_EQ(made.load(), 1);
    EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [&](Counted* p) { return p == seen[0]; }));
    EXPECT_EQ(lazy.made(), seen[0]);

    // reset tells by its result whether it had an object to end, hence true here and false on the
    // second call.
    EXPECT_TRUE(lazy.reset());
    EXPECT_EQ(lazy.made(), nullptr);
    EXPECT_FALSE(lazy.reset()) << "nothing left to end";
}

// An object whose end asks its holder for it, as the recorder's workers
// ask for the recorder while it ends.
struct AsksWhileEnding {
    // Both pointers are plain and are followed in the destructor, so they must be set before the
    // object can end, and what they point to must outlive it.
    Lazy<AsksWhileEnding>* holder = nullptr;
    std::promise<AsksWhileEnding*>* asked = nullptr;
    // Asks the holder from inside the end. If reset destroyed the object with its lock held,
    // made() would block here and the promise would stay unset.
    ~AsksWhileEnding() { asked->set_value(holder->made()); }
};

TEST(Lazy, EndsItsObjectOutsideItsLock) {
    // Held by the thread, which stays blocked if the end ever waits for the lock.
    auto lazy = std::make_shared<Lazy<AsksWhileEnding>>();
    // Shared with the thread as well: a failed wait below returns from the test while the thread
    // may still be blocked and need the promise.
    auto asked = std::make_shared<std::promise<AsksWhileEnding*>>();
    lazy->get([&] {
        auto made = std::make_shared<AsksWhileEnding>();
        made->holder = lazy.get();
        made->asked = asked.get();
        return made;
    });
    auto answer = asked->get_future();
    // Detached, because joining a thread that is stuck in reset would hang the test instead of
    // failing it. The captured copies keep the holder and the promise alive for as long as the
    // thread runs.
    std::thread([lazy, asked] { lazy->reset(); }).detach();
    ASSERT_EQ(answer.wait_for(10s), std::future_status::ready) << "the end waited for the lock";
    EXPECT_EQ(answer.get(), nullptr) << "an object on its way out is no longer handed out";
}

// A step that must come before another, and why.
struct Before {
    // Both names are compared with the step names the observer gets; a changed step name has to be
    // changed here too.
    const char* first;
    const char* then;
    const char* why;
};

class AppTeardownTest : public testing::ShellTest {
  protected:
    // Starts the controls' loop, as the first ask for their state does.
    void start_hud_loop() {
        Call ask;
        ask.command = "recording_hud_state";
        ask.window_label = recording_overlays::kHudLabel;
        (void)cmd_recording_hud_state(*app_, ask);
    }

    // Checks pairs of steps by their first position in the list. With ended = {"hud", "recorder"},
    // "hud" is at 0 and "recorder" at 1, so the pair holds.
    static void expect_order(const std::vector<std::string>& ended, std::span<const Before> order) {
        auto at = [&ended](const char* step) {
            return std::find(ended.begin(), ended.end(), step) - ended.begin();
        };
        // The position that find gives for a step that is not in the list. A missing `then` would
        // sit behind all the others and pass the comparison below, so both names are first
        // asserted to be present.
        const auto none = static_cast<std::ptrdiff_t>(ended.size());
        for (const Before& d : order) {
            ASSERT_NE(at(d.first), none) << d.first;
            ASSERT_NE(at(d.then), none) << d.then;
            EXPECT_LT(at(d.first), at(d.then)) << d.first << " before " << d.then << ": " << d.why;
        }
    }
};

TEST_F(AppTeardownTest, EachServiceEndsOnceAndBeforeWhatItUses) {
    // Services that use one another, each made through its accessor.
    (void)app_capture_system(*app_);  // with the upload clients it serves through
    (void)app_camera_bubble(*app_);
    (void)app_step_capture(*app_);
    (void)app_library(*app_);
    (void)app_recorder(*app_);
    start_hud_loop();

    // The observer writes here by reference, so the list must outlive the app, which the reset
    // below ends. Each name is copied into a string of its own.
    std::vector<std::string> ended;
    app_->observe_teardown([&ended](std::string_view step) { ended.emplace_back(step); });
    app_.reset();

    // Holds also steps that no accessor above asks for by name, such as "tasks" and "state".
    const char* const made[] = {
        "step_capture", "library", "recorder_quiesced", "camera", "hud",     "recorder",
        "blocking",     "tasks",   "capture",           "state",  "desktop", "upload_clients",
    };
    for (const char* step : made)
        EXPECT_EQ(std::count(ended.begin(), ended.end(), step), 1) << step;

    // Pairs rather than one full sequence, so steps that don't depend on each other may trade
    // places: "camera" and "hud" both lie between "recorder_quiesced" and "recorder", in either
    // order.
    const Before dependencies[] = {
        {"recorder_quiesced", "camera", "the recorder's workers tell the bubble of each change"},
        {"recorder_quiesced", "hud", "the recorder's workers tell the controls of each change"},
        {"camera", "recorder", "the bubble asks the recorder whether a recording runs"},
        {"hud", "recorder", "the controls' loop reads the recorder"},
        {"library", "state", "the library's threads work on the history"},
        {"tasks", "capture", "command tasks run captures"},
        {"blocking", "capture", "blocking jobs run captures"},
        {"capture", "upload_clients", "the capture overlay uploads through the clients"},
        {"capture", "state", "the capture host works on the settings and the history"},
    };
    expect_order(ended, dependencies);
}

// The program never destroys its app: its end after the loop is the road
// that must stop every service, in order, and leave the teardown nothing
// to stop again.
TEST_F(AppTeardownTest, TheProgramsEndStopsEachServiceOnceInOrder) {
    (void)app_capture_system(*app_);
    (void)app_step_capture(*app_);
    (void)app_recorder(*app_);
    (void)app_gif_export_slot(*app_);
    (void)app_studio_exports(*app_);
    start_cli_server(*app_);
    start_hud_loop();

    std::vector<std::string> ended;
    app_->observe_teardown([&ended](std::string_view step) { ended.emplace_back(step); });
    end_desktop_app(*app_, nullptr);
    // The store and the OCR engines are closed for the whole process; the
    // other tests use them.
    platform::credential_store_set_closed(false);
    ocr::open_ocr_engines();
    // Copied before the app is destroyed. The observer goes on adding to `ended`, so this keeps
    // the steps of the program's end apart from those of the teardown.
    const std::vector<std::string> at_exit = ended;
    app_.reset();

    // Shutdown reports the recorder, step capture, GIF and studio steps only if their service was
    // made, which is why the test makes them first. "countdown" is reported even with none
    // pending.
    const char* const stops[] = {
        "hud_loop_ended",       "countdown",
        "cli_server_listening", "recording_stopped",
        "step_capture_ended",   "capture_timers",
        "gif_export_cancelled", "studio_exports_cancelled",
        "cli_requests_ended",   "recorder_quiesced",
        "ocr_engines_ended",
    };
    for (const char* step : stops) {
        EXPECT_EQ(std::count(at_exit.begin(), at_exit.end(), step), 1)
            << step << " on the program's end";
        // `ended` holds both phases: a count of two would mean that the destructor stopped the
        // step a second time.
        EXPECT_EQ(std::count(ended.begin(), ended.end(), step), 1)
            << step << " again in the teardown";
    }

    // Together the pairs fix a chain from the stopped recording over the step capture, the GIF
    // export, the studio exports and the command-line requests to the quiesced recorder.
    // "ocr_engines_ended" is tied only to the requests, not to the recorder.
    const Before order[] = {
        {"hud_loop_ended", "recording_stopped",
         "the controls' loop must not wait for the ended main loop at each change"},
        {"countdown", "recording_stopped", "a countdown must not start a capture during the exit"},
        {"cli_server_listening", "recording_stopped", "no request starts a recording as it stops"},
        {"recording_stopped", "step_capture_ended", "the recording is ended first"},
        {"step_capture_ended", "gif_export_cancelled",
         "exports are cancelled once the recording and the step capture have ended"},
        {"gif_export_cancelled", "studio_exports_cancelled", "the GIF export goes first"},
        {"gif_export_cancelled", "cli_requests_ended",
         "a command-line export is cancelled before its request is waited for"},
        {"studio_exports_cancelled", "cli_requests_ended",
         "a command-line export is cancelled before its request is waited for"},
        {"cli_requests_ended", "recorder_quiesced",
         "requests in flight still use the recorder's workers"},
        {"recording_stopped", "recorder_quiesced",
         "the workers tell of the stop; none outlives the exit"},
        {"cli_requests_ended", "ocr_engines_ended",
         "a request's text recognition ends with the request, before the engines are closed"},
    };
    // Uses the copy, so a step that came only in the teardown fails here as missing.
    expect_order(at_exit, order);
    // The teardown then ends the services themselves.
    EXPECT_EQ(std::count(ended.begin(), ended.end(), "recorder"), 1);
    // Whole names are compared, so "step_capture" does not count the earlier "step_capture_ended".
    EXPECT_EQ(std::count(ended.begin(), ended.end(), "step_capture"), 1);
}

}  // namespace
}  // namespace quillex::shell
