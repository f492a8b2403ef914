/*
 * Runs the command-line screenshot, listing and copy-image requests against an in-memory capture
 * host and checks the JSON answer, the error text and code, and what is left on disk, in the
 * clipboard and in the history. The fixture wires a fake screen, fake windows, a fixed clock and a
 * temporary directory into one CaptureSystem; a test arranges the host or the request, calls the
 * runner, then reads the host's logs and counters. A returned image arrives as "screenshot" in the
 * temporary directory, and a file of that name is never replaced, so tests that shoot repeatedly
 * remove it in between. Host state carries over from one shot to the next within a test, so the
 * order of the steps matters.
 */
#include "app/cli_server/exec_requests.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/capture/capture_actions.hpp"
#include "app/capture/capture_session_test_host.hpp"
#include "app/capture/selection_complete.hpp"
#include "app/cli_server/exec_support.hpp"
#include "platform/testing/scoped_temp_dir.hpp"
#include "quillex/platform/files.hpp"
#include "shared/i18n/i18n.hpp"
#include "shared/image/limits.hpp"

namespace quillex::cli_server {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using cli_ipc::Screenshot;
using cli_ipc::ScreenshotOptions;
using cli_ipc::WindowTarget;

// The capture host in memory, with two monitors at different heights: A
// (id 10) at 0,0 of 4 x 2 and B (id 20) at 4,1 of 2 x 3, so the 6 x 4
// desktop has gaps above B and below A. Each screen pixel is (x, y, 7, 255)
// in desktop coordinates. Windows are other programs' windows, front to back.
class ExecTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::testing::FakeScreen& screen = host.fake_screen;
        screen.monitor_list = {{10, "A", true, 0, 0, 4, 2}, {20, "B", false, 4, 1, 2, 3}};
        // The picture fills the whole 6 x 4 box, the gaps included. A pixel in a gap, such as (5,
        // 0), therefore holds 5, 0, 7 here, and a result of all zeros there proves that the
        // capture cleared it.
        screen.set_framebuffer(0, 0, 6, 4, [](std::int32_t x, std::int32_t y) {
            return platform::testing::FakeScreen::Rgb{std::uint8_t(x), std::uint8_t(y), 7};
        });
        // The host keeps the monitors in a second form as well. Deriving it from monitor_list
        // keeps names, bounds and the primary flag of both in step, so a change to the layout
        // needs one edit. The work area equals the bounds, as if no panel took up room.
        for (const platform::Monitor& m : screen.monitor_list) {
            platform::MonitorInfo info;
            info.name = m.name;
            info.bounds = {m.x, m.y, m.width, m.height};
            info.work_area = info.bounds;
            info.primary = m.primary;
            host.monitor_infos.push_back(info);
        }
        host.current = settings::Settings{};
        // A fixed instant whose last term matters: the 12 ns show up as the nine digits 000000012
        // in the timestamp file name that SaveDefaultPlacesTheImageUnderTheTemplateName expects.
        host.fake_clock.set(
            platform::SystemTime(std::chrono::sys_days(std::chrono::year(2026) / 3 / 7)) + 10h +
            4min + 5s + 12ns);
        host.output_path = dir / "out";
        host.data_path = dir / "data";
        fs::create_directories(host.output_path);
        // Connects the end of an overlay session to the CliSelection handed to run_screenshot.
        // This is how a drawn area or a cancel, which ends the session in the capture code, gets
        // back to the waiting command-line request.
        system.settle_waiting_request = [this](capture::CaptureAction action,
                                               const capture::FinishOutcome& outcome) {
            selection.cli_selection_finish(action, outcome);
        };
        // Showing a window takes effect in the fake: it stops being minimized, so a later look at
        // the window finds it capturable. The id is also noted, which lets a test prove that a
        // refused request brought nothing back.
        host.fake_windows.on_show = [this](platform::testing::FakeWindowSystem& windows,
                                           std::uint32_t id) {
            restored.push_back(id);
            windows.windows[id].minimized = false;
        };
    }
    // Replaces the desktop's windows. The order of the list becomes the stacking order, so the
    // first entry is the front window, the one a WindowTarget without an id picks as long as it is
    // not minimized.
    void set_windows(const std::vector<capture::WindowRecord>& list) {
        platform::testing::FakeWindowSystem& windows = host.fake_windows;
        windows.windows.clear();
        windows.stacking.clear();
        for (const capture::WindowRecord& w : list) {
            platform::DesktopWindow d;
            d.id = w.id;
            d.role = platform::WindowRole::normal;
            d.minimized = w.minimized;
            d.frame = platform::WindowFrame{w.x, w.y, w.width, w.height};
            windows.windows[w.id] = d;
            windows.stacking.push_back(w.id);
            windows.titles[w.id] = w.title;
            windows.app_names[w.id] = w.app_name;
        }
    }
    // Every name in a folder, hidden ones included.
    static std::vector<std::string> names_in(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder))
            names.push_back(e.path().filename().string());
        // Directory iteration has no fixed order; sorting makes the result comparable with a
        // literal list.
        std::sort(names.begin(), names.end());
        return names;
    }
    // Both paths of the request are the temporary directory. A request whose first path does not
    // exist is answered as expired, which SlotAndExpiryAreChecked uses by passing a context of its
    // own.
    RequestContext context() const { return {dir.path(), dir.path()}; }
    // Passes the fixture's selection, so a request that asks for a drawn area can open the
    // overlay. The case without a selection calls run_screenshot directly with nullptr.
    CliOutcome shoot(const Screenshot& request, const RequestContext& where) {
        return run_screenshot(request, where, system, &selection);
    }
    CliOutcome shoot(const Screenshot& request) { return shoot(request, context()); }
    // Reads back the image a request returned. A function with a result cannot use ASSERT, so a
    // failed read is reported and an empty image of width 0 comes back; check the width before
    // reading pixels from it.
    image::Image returned() const {
        auto img = image::read_image_input_file(dir / "screenshot");
        EXPECT_TRUE(img.has_value()) << (img ? "" : img.error());
        return img ? *img : image::Image{};
    }
    // Four bytes make a pixel, so x = 2 starts at byte 8 of its row. There is no bounds check: x
    // and y must lie inside the image.
    static std::array<std::uint8_t, 4> pixel(const image::Image& img, std::uint32_t x,
                                             std::uint32_t y) {
        const std::uint8_t* p = img.row(y) + x * 4;
        return {p[0], p[1], p[2], p[3]};
    }
    // The history entries written so far, of one kind.
    std::vector<std::string> recorded(std::string_view kind) const {
        std::vector<std::string> out;
        for (const auto& [k, location] : host.recorded)
            if (k == kind) out.push_back(location);
        return out;
    }
    // Copies the id while holding the mutex, so the caller can use it after the lock is gone. An
    // empty string means that no session is open, which the overlay hook takes as a sign to wait
    // for the next sleep.
    std::string session_id() {
        std::lock_guard lock(system.state.session_mutex);
        return system.state.session ? system.state.session->id : std::string();
    }

    // The order of these members is their construction order: system is built on host and
    // selection on system, and destruction runs the other way. Moving host below system would hand
    // out a reference to an object that is not built yet.
    platform::testing::ScopedTempDir dir;
    capture::testing::TestHost host;
    capture::CaptureSystem system{host};
    CliSelection selection{system};
    std::vector<std::uint32_t> restored;  // windows brought back from minimized
};

// A request with one output: the image goes back to the caller, while nothing is saved to the
// output folder or copied to the clipboard.
Screenshot returning() {
    Screenshot s;
    s.return_image = true;
    return s;
}

// The answers are compared as text, so the order of the keys is part of the expectation: they come
// sorted by name, as in height, width, x, y. The primary flag of a monitor is not part of the
// answer.
TEST_F(ExecTest, MonitorsAndWindowsAnswerInDesktopPixels) {
    EXPECT_EQ(json::write(*run_monitors(host)),
              R"({"monitors":[{"id":10,"name":"A","rect":{"height":2,"width":4,"x":0,"y":0}},)"
              R"({"id":20,"name":"B","rect":{"height":3,"width":2,"x":4,"y":1}}]})");
    // Window 2 is minimized, so the first listing must leave it out. The entry for window 1 there
    // has no "minimized" key at all; in the second listing the key follows "id" directly because
    // of the sorting.
    set_windows({{1, "Editor", "app", 1, 0, 2, 2, false}, {2, "Hidden", "app", 0, 0, 3, 1, true}});
    EXPECT_EQ(
        json::write(*run_windows({.include_minimized = false}, host, host)),
        R"({"windows":[{"appName":"app","id":1,"rect":{"height":2,"width":2,"x":1,"y":0},"title":"Editor"}]})");
    const auto with_minimized = json::write(*run_windows({.include_minimized = true}, host, host));
    EXPECT_NE(with_minimized.find(R"("id":2,"minimized":true)"), std::string::npos)
        << with_minimized;

    // Without monitors the window listing fails as well, although the fake still holds both
    // windows.
    host.fake_screen.monitor_list.clear();
    EXPECT_EQ(run_monitors(host).error(), (CliError{"No display found.", CliErrorCode::failure}));
    EXPECT_EQ(run_windows({}, host, host).error().message, "No display found.");
}

// A capture error's kind is the request's code; the screen's own failures
// are failures with their text, for the lists and the captures alike.
TEST_F(ExecTest, ScreenErrorsKeepTheirKind) {
    // The exact wording matters: given as plain text, without a kind, this sentence is what
    // screen_error recognizes as a permission refusal.
    const std::string refusal = "Screen recording permission is required for quillex.";
    struct Kind {
        capture::ErrorKind kind;
        CliErrorCode code;
    };
    // Each capture kind maps to the request code of the same name, and the text passes through
    // unchanged. A new kind needs a row here.
    for (const Kind& k :
         {Kind{capture::ErrorKind::permission_denied, CliErrorCode::permission_denied},
          Kind{capture::ErrorKind::invalid_arguments, CliErrorCode::invalid_arguments},
          Kind{capture::ErrorKind::cancelled, CliErrorCode::cancelled},
          Kind{capture::ErrorKind::app_unavailable, CliErrorCode::app_unavailable},
          Kind{capture::ErrorKind::failure, CliErrorCode::failure}}) {
        SCOPED_TRACE(std::string(cli_ipc::error_code_name(k.code)));
        EXPECT_EQ(screen_error(capture::CaptureError{refusal, k.kind}),
                  (CliError{refusal, k.code}));
    }
    // A listing or a grab that fails with the refusal's text alone answers
    // with its code; any other text is a failure.
    EXPECT_EQ(screen_error(refusal), (CliError{refusal, CliErrorCode::permission_denied}));
    EXPECT_EQ(screen_error(std::string("XRRGetMonitors: BadMatch")),
              (CliError{"XRRGetMonitors: BadMatch", CliErrorCode::failure}));

    // The error holds the failing call and its detail apart. The expected text is made with
    // screen_error_text, so these checks do not depend on how the two are joined, just on all
    // requests using the same text.
    const platform::ScreenError broken{"XRRGetMonitors", "BadMatch (os error 8)"};
    const std::string text = capture::screen_error_text(broken);
    host.fake_screen.monitors_error = broken;
    EXPECT_EQ(run_windows({}, host, host).error(), (CliError{text, CliErrorCode::failure}));
    EXPECT_EQ(shoot(returning()).error(), (CliError{text, CliErrorCode::failure}));
    EXPECT_EQ(run_monitors(host).error(), (CliError{text, CliErrorCode::failure}));
    // Cleared so that the next failure can come from nothing but the window list.
    host.fake_screen.monitors_error.reset();
    Screenshot window = returning();
    // A target without an id stands for the active window, so the request has to list the windows
    // and meets list_error.
    window.window = WindowTarget{};
    const platform::ScreenError unlisted{"XGetWindowProperty", "BadWindow (os error 3)"};
    host.fake_windows.list_error = unlisted;
    EXPECT_EQ(shoot(window).error(),
              (CliError{capture::screen_error_text(unlisted), CliErrorCode::failure}));
    EXPECT_FALSE(fs::exists(dir / "screenshot"));
}

TEST_F(ExecTest, DesktopShotClearsTheGapsAndReportsTheLayout) {
    auto data = shoot(returning());
    ASSERT_TRUE(data.has_value()) << data.error().message;
    // The desktop is the box around both monitors: B ends at 4 + 2 = 6 across and 1 + 3 = 4 down.
    // The path is null because the image was returned and not saved.
    EXPECT_EQ(
        json::write(*data),
        R"({"clipboard":false,"desktop":{"height":4,"monitors":[{"height":2,"width":4,"x":0,"y":0},)"
        R"({"height":3,"width":2,"x":4,"y":1}],"originX":0,"originY":0,"scale":1,"width":6},)"
        R"("format":"png","height":4,"path":null,"width":6})");
    const image::Image img = returned();
    ASSERT_EQ(img.width, 6u);
    // One pixel from each monitor first: (2, 1) lies on A and (5, 3) is the last pixel of B. Both
    // keep their desktop coordinates as colour and are opaque, unlike the gaps, whose alpha is 0
    // too.
    EXPECT_EQ(pixel(img, 2, 1), (std::array<std::uint8_t, 4>{2, 1, 7, 255}));
    EXPECT_EQ(pixel(img, 5, 3), (std::array<std::uint8_t, 4>{5, 3, 7, 255}));
    EXPECT_EQ(pixel(img, 5, 0), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));  // above B
    EXPECT_EQ(pixel(img, 1, 3), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));  // below A
    EXPECT_EQ(host.countdown_releases, 1);
}

TEST_F(ExecTest, TargetsCropTheirPart) {
    // The colour of the top left pixel tells where the crop began, since each screen pixel encodes
    // its own position; width and height alone would accept a crop of the right size from the
    // wrong place.
    struct Case {
        const char* name;
        Screenshot request;
        std::uint32_t width, height;
        std::array<std::uint8_t, 4> top_left;
    };
    Screenshot monitor = returning();
    monitor.options = ScreenshotOptions{.monitor_id = 20};
    Screenshot region = returning();
    region.region = cli_ipc::Rect{1, 1, 2, 1};
    Screenshot window = returning();
    window.window = WindowTarget{5};
    Screenshot active = returning();
    active.window = WindowTarget{};
    // Window 4 comes first and is the active one. It spans x 3 to 5, so it reaches from monitor A
    // over to B and into the gap above B, and its crop still has the full 3 x 2 size. Window 5,
    // named by its id, starts at (0, 1).
    set_windows({{4, "Front", "a", 3, 0, 3, 2, false}, {5, "Back", "b", 0, 1, 2, 1, false}});
    for (const Case& c : {Case{"monitor", monitor, 2, 3, {4, 1, 7, 255}},
                          Case{"region", region, 2, 1, {1, 1, 7, 255}},
                          Case{"window", window, 2, 1, {0, 1, 7, 255}},
                          Case{"active", active, 3, 2, {3, 0, 7, 255}}}) {
        SCOPED_TRACE(c.name);
        fs::remove(dir / "screenshot");
        auto data = shoot(c.request);
        ASSERT_TRUE(data.has_value()) << data.error().message;
        const image::Image img = returned();
        EXPECT_EQ(img.width, c.width);
        EXPECT_EQ(img.height, c.height);
        EXPECT_EQ(pixel(img, 0, 0), c.top_left);
        EXPECT_EQ(data->find("width")->as_u64(), std::uint64_t(c.width));
    }
}

TEST_F(ExecTest, RefusalsNameTheProblemAndWriteNothing) {
    struct Case {
        const char* name;
        Screenshot request;
        CliError expected;
    };
    // Builds a request that would succeed as it stands and applies one change, so a refusal can be
    // put down to that change.
    auto with = [](auto change) {
        Screenshot s = returning();
        change(s);
        return s;
    };
    // One minimized window serves three cases: id 3 is unknown, id 8 exists but is minimized, and
    // a target without an id finds no visible window to take.
    set_windows({{8, "Mini", "m", 0, 0, 2, 2, true}});
    const CliError unavailable{"not available in this build", CliErrorCode::unsupported};
    const Case cases[] = {
        {"unknown monitor",
         with([](Screenshot& s) { s.options = ScreenshotOptions{.monitor_id = 99}; }),
         {"Monitor 99 is no longer available. Run 'quillex-cli monitors' for current IDs.",
          CliErrorCode::invalid_arguments}},
        {"region past the right edge",
         with([](Screenshot& s) {
             // The region starts inside but ends at 1 + 6 = 7, one pixel past the desktop's width
             // of 6. It is refused, not cut down to fit.
             s.region = cli_ipc::Rect{1, 0, 6, 1};
         }),
         {"Region must fit within the 6 × 4 image.", CliErrorCode::invalid_arguments}},
        {"empty region",
         with([](Screenshot& s) {
             // A width of 0 lies within the bounds, yet gets the same refusal as a region that
             // sticks out.
             s.region = cli_ipc::Rect{0, 0, 0, 1};
         }),
         {"Region must fit within the 6 × 4 image.", CliErrorCode::invalid_arguments}},
        {"unknown window",
         with([](Screenshot& s) { s.window = WindowTarget{3}; }),
         {"Window 3 is no longer available. Run 'quillex-cli windows' for current IDs.",
          CliErrorCode::invalid_arguments}},
        {"minimized window",
         with([](Screenshot& s) { s.window = WindowTarget{8}; }),
         {"Window 8 is minimized. Pass --restore to restore it before capturing.",
          CliErrorCode::invalid_arguments}},
        {"no active window",
         with([](Screenshot& s) { s.window = WindowTarget{}; }),
         {"No capturable window is visible.", CliErrorCode::failure}},
        {"two targets",
         with([](Screenshot& s) {
             // The region and the monitor are each valid alone; the combination is what is
             // refused.
             s.region = cli_ipc::Rect{0, 0, 1, 1};
             s.options = ScreenshotOptions{.monitor_id = 10};
         }),
         {"Choose one screenshot target.", CliErrorCode::invalid_arguments}},
        {"agent", with([](Screenshot& s) {
             s.options = ScreenshotOptions{.agent = cli_ipc::AgentImageOptions{}};
         }),
         unavailable},
        {"remembered region, setting on",
         with([](Screenshot& s) { s.options = ScreenshotOptions{.last_region = true}; }),
         unavailable},
    };
    // Both settings are on, so a setting that is off cannot be the reason for the last two
    // refusals. The tests in which an agent shot succeeds also set system.show_notification, which
    // this one leaves unset.
    host.current.allow_agent_capture = true;
    host.current.remember_region = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto outcome = shoot(c.request);
        ASSERT_FALSE(outcome.has_value());
        EXPECT_EQ(outcome.error(), c.expected);
        EXPECT_FALSE(fs::exists(dir / "screenshot"));
    }
    // Naming a minimized window without the restore option must not bring it back as a side
    // effect.
    EXPECT_TRUE(restored.empty());

    // Without the overlay's selection a drawn area is not offered.
    Screenshot interactive;
    interactive.clipboard = true;
    interactive.options = ScreenshotOptions{.select = true};
    // The null selection has to be noticed before the overlay opens. The checks that follow make
    // sure that no session was started and that nothing reached the clipboard.
    EXPECT_EQ(run_screenshot(interactive, context(), system, nullptr).error(), unavailable);
    EXPECT_FALSE(system.state.session.has_value());
    EXPECT_TRUE(host.clipboard.empty());
}

TEST_F(ExecTest, RememberedRegionIsRefusedWhileTheSettingIsOff) {
    Screenshot s = returning();
    s.options = ScreenshotOptions{.last_region = true};
    // The setting decides which refusal is given: switched off, the user is told how to enable it,
    // with the plain failure code; switched on, RefusalsNameTheProblemAndWriteNothing expects the
    // unsupported answer instead.
    host.current.remember_region = false;
    EXPECT_EQ(
        shoot(s).error(),
        (CliError{"No remembered region. Enable Remember region and select an area in Quillex.",
                  CliErrorCode::failure}));
    EXPECT_FALSE(fs::exists(dir / "screenshot"));
    EXPECT_EQ(host.countdown_takes, 0);  // refused before the capture slot is taken
    EXPECT_EQ(host.countdown_releases, 0);
}

// A request that saves to the host's output folder, under the name made from the template, and
// does not return the image to the caller.
Screenshot saving() {
    Screenshot s;
    s.save_default = true;
    return s;
}

// Settings, clipboard, folders and history all come from the one capture host.
TEST_F(ExecTest, TheAppSideComesFromTheCaptureHost) {
    // The template takes the size of the captured part, not of the desktop: the 3 x 2 region gives
    // cli-3x2.png.
    host.current.image_name_template = "cli-{width}x{height}";
    Screenshot request = saving();
    request.clipboard = true;
    request.region = cli_ipc::Rect{0, 0, 3, 2};
    auto data = shoot(request);
    ASSERT_TRUE(data.has_value()) << data.error().message;
    const fs::path saved = host.output_path / "cli-3x2.png";
    EXPECT_EQ(data->find("path")->as_string(), saved.string());
    EXPECT_TRUE(fs::exists(saved));
    ASSERT_EQ(host.clipboard.size(), 1u);
    EXPECT_EQ(host.clipboard[0].width, 3u);
    // Saved and copied in one request, the capture still makes a single history entry, of kind
    // "save" with the file's path.
    EXPECT_EQ(host.recorded,
              (std::vector<std::pair<std::string, std::string>>{{"save", saved.string()}}));

    // A copy alone records a copy.
    request.save_default = false;
    ASSERT_TRUE(shoot(request).has_value());
    // A copy has no file, so the location in its entry is empty.
    EXPECT_EQ(host.recorded.back(), (std::pair<std::string, std::string>{"copy", ""}));
}

// What the quick access overlay is asked for, one line per step; the card
// is shown when the request says so, as the app's presenter decides.
class CardLog {
  public:
    // Replaces the host's presenter with callbacks that write to this log. They hold a pointer to
    // this object, so they must not outlive it; the destructor takes them out again.
    explicit CardLog(capture::testing::TestHost& host) : host_(host) {
        capture::ResultPresenter presenter;
        // Runs for a saved capture and hands back the steps to follow. These are called later, so
        // each keeps its own copy of the request instead of the reference it was given.
        presenter.saved = [this](const capture::QuickAccessRequest& request) {
            settings::CaptureFollowUps follow_ups;
            // The result of the sound step decides about the card: it is the request's show flag,
            // so with the setting "never" the log ends after "sound".
            follow_ups.play_capture_sound = [this, request](const fs::path&) {
                return sound(request);
            };
            follow_ups.present_quick_access = [this, request](const fs::path& saved,
                                                              const std::optional<std::string>&) {
                lines.push_back("card " + saved.filename().string() + place(request));
            };
            return follow_ups;
        };
        // The way for a capture that is copied but not saved: the sound comes from here, and the
        // card is staged from the encoded bytes since there is no file to show.
        presenter.announce = [this](const capture::QuickAccessRequest& request) {
            return sound(request);
        };
        // Empty bytes would add " empty" to the line, which no expected line contains, so a match
        // also proves that encoded data arrived. " entry" shows that a history entry came with it.
        presenter.stage = [this](const capture::QuickAccessRequest& request,
                                 std::span<const std::uint8_t> bytes, std::string_view extension,
                                 const std::optional<std::string>& entry) {
            lines.push_back("staged " + std::string(extension) + (bytes.empty() ? " empty" : "") +
                            (entry ? " entry" : "") + place(request));
        };
        host_.presenter = std::move(presenter);
    }
    // A test makes a new log for each case on the same host. Clearing the presenter here keeps a
    // later shot from calling into a log that is gone.
    ~CardLog() { host_.presenter = {}; }

    std::vector<std::string> lines;

  private:
    capture::testing::TestHost& host_;
    // Checks what holds for each command-line capture that makes a sound, whatever the setting,
    // and then passes on whether a card is wanted.
    bool sound(const capture::QuickAccessRequest& request) {
        EXPECT_TRUE(request.automatic) << "a command-line capture is a background capture";
        EXPECT_TRUE(request.announced) << "the sound is played once";
        lines.push_back("sound");
        return request.show;
    }
    // The anchor is written in tenths of a pixel, so that halves survive the cast to int: 5.0 and
    // 2.5 become "50,25". Without an anchor the card goes by the pointer.
    static std::string place(const capture::QuickAccessRequest& request) {
        if (!request.anchored) return " by the pointer";
        return " at " + std::to_string(int(request.anchor_x * 10)) + "," +
               std::to_string(int(request.anchor_y * 10));
    }
};

// A command-line capture gets the card of a background capture: with the
// setting "automatic" as with "always", beside the captured area's monitor
// (in tenths of a pixel here); a copy alone stages its encoded bytes.
TEST_F(ExecTest, CapturesGetTheQuickAccessCardOfBackgroundCaptures) {
    using Show = settings::QuickAccessShow;
    // The counter runs on through the cases. The "never" case saves shot-3 without a card, which
    // is why the monitor case after it expects shot-4.
    host.current.image_name_template = "shot-{counter}";
    // The region lies on monitor A, and the expected place 20,10 is the centre of that monitor,
    // (2, 1). The centre of the region itself would be 15,10. Likewise B, at 4,1 of 2 x 3, gives
    // 50,25.
    auto region = [](Screenshot s) {
        s.region = cli_ipc::Rect{0, 0, 3, 2};
        return s;
    };
    Screenshot copy;
    copy.clipboard = true;
    // The format is called jpeg but is staged with the extension "jpg".
    copy.format = cli_ipc::ImageFormat::jpeg;
    Screenshot monitor = saving();
    monitor.options = ScreenshotOptions{.monitor_id = 20};
    const struct {
        const char* name;
        Show show;
        Screenshot request;
        std::vector<std::string> lines;
    } cases[] = {
        {"automatic, saved",
         Show::automatic,
         region(saving()),
         {"sound", "card shot-1.png at 20,10"}},
        {"always, saved", Show::always, region(saving()), {"sound", "card shot-2.png at 20,10"}},
        {"never, saved", Show::never, region(saving()), {"sound"}},
        {"a monitor", Show::automatic, monitor, {"sound", "card shot-4.png at 50,25"}},
        {"the whole desktop",
         Show::automatic,
         saving(),
         {"sound", "card shot-5.png by the pointer"}},
        {"automatic, copied",
         Show::automatic,
         region(copy),
         {"sound", "staged jpg entry at 20,10"}},
        {"never, copied", Show::never, region(copy), {"sound"}},
        {"returned only", Show::automatic, region(returning()), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir / "screenshot");
        host.current.quick_access_show = c.show;
        // One log for each case, so lines from an earlier shot cannot satisfy a later case. An
        // image that is just returned must leave the log empty, without even a sound.
        CardLog log(host);
        auto data = shoot(c.request);
        ASSERT_TRUE(data.has_value()) << data.error().message;
        EXPECT_EQ(log.lines, c.lines);
    }
}

// A saved capture whose history entry cannot be written stays saved, and
// the answer and a notification say that it will be missing from history.
TEST_F(ExecTest, AHistoryFailureAfterASaveIsToldNotSwallowed) {
    std::vector<std::pair<std::string, std::string>> notices;
    // Stands in for the desktop notification and keeps title and body, so that the answer and the
    // notice can be compared with the same text.
    system.show_notification = [&](std::string_view title,
                                   std::string_view body) -> std::expected<void, std::string> {
        notices.emplace_back(title, body);
        return {};
    };
    struct Case {
        std::optional<std::string> history_error;
        std::optional<std::string> warning;
    };
    // The first case is the control: with the history written there must be no "warnings" key, not
    // even an empty list, and no notification.
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {"No space left on device (os error 28)",
         "Could not update history: No space left on device (os error 28)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.history_error.value_or("history written"));
        host.history_error = c.history_error;
        notices.clear();
        auto data = shoot(saving());
        ASSERT_TRUE(data.has_value()) << data.error().message;
        // The name is taken from the answer, as this test sets no template of its own.
        const fs::path saved(data->find("path")->as_string());
        EXPECT_TRUE(fs::exists(saved));
        const json::Value* warnings = data->find("warnings");
        if (!c.warning) {
            EXPECT_EQ(warnings, nullptr);
            EXPECT_TRUE(notices.empty());
            continue;
        }
        ASSERT_NE(warnings, nullptr);
        // Comparing the whole array also fixes the number of warnings at one.
        EXPECT_EQ(json::write_compact(*warnings),
                  json::write_compact(json::Value(json::Array{json::Value(*c.warning)})));
        EXPECT_EQ(notices,
                  (std::vector<std::pair<std::string, std::string>>{{"Quillex", *c.warning}}));
    }
}

TEST_F(ExecTest, SaveDefaultPlacesTheImageUnderTheTemplateName) {
    // The three placeholders cover what a name can depend on here: the kind of capture, its size,
    // and a counter that goes up with each save, from region-2x1-1 to fullscreen-2x3-2.
    host.current.image_name_template = "{type}-{width}x{height}-{counter}";
    Screenshot region = saving();
    region.region = cli_ipc::Rect{1, 1, 2, 1};
    auto data = shoot(region);
    ASSERT_TRUE(data.has_value()) << data.error().message;
    const fs::path first = host.output_path / "region-2x1-1.png";
    EXPECT_EQ(data->find("path")->as_string(), first.string());
    // The listing includes hidden names, so this also shows that no temporary file stayed beside
    // the saved one.
    EXPECT_EQ(names_in(host.output_path), std::vector<std::string>{"region-2x1-1.png"});
    auto img = image::read_image_input_file(first);
    ASSERT_TRUE(img.has_value()) << img.error();
    ASSERT_EQ(img->width, 2u);
    // The region starts at (1, 1) and is two pixels wide, so its pixels carry x = 1 and x = 2 in
    // the same row.
    EXPECT_EQ(pixel(*img, 0, 0), (std::array<std::uint8_t, 4>{1, 1, 7, 255}));
    EXPECT_EQ(pixel(*img, 1, 0), (std::array<std::uint8_t, 4>{2, 1, 7, 255}));
    EXPECT_EQ(recorded("save"), std::vector<std::string>{first.string()});
    EXPECT_FALSE(fs::exists(dir / "screenshot"));

    // A monitor is not a region; quality alone saves a JPEG as ".jpg". A
    // saved copy to the clipboard adds no copy entry of its own.
    Screenshot monitor = saving();
    monitor.quality = 80;
    monitor.clipboard = true;
    monitor.return_image = true;
    monitor.options = ScreenshotOptions{.monitor_id = 20};
    data = shoot(monitor);
    ASSERT_TRUE(data.has_value()) << data.error().message;
    EXPECT_EQ(data->find("format")->as_string(), "jpeg");
    EXPECT_EQ(data->find("path")->as_string(),
              (host.output_path / "fullscreen-2x3-2.jpg").string());
    // The saved file and the returned one must match byte for byte, so a caller gets exactly what
    // lies in the output folder.
    EXPECT_EQ(dir.read("out/fullscreen-2x3-2.jpg"), dir.read("screenshot"));
    EXPECT_EQ(host.clipboard.size(), 1u);
    EXPECT_TRUE(recorded("copy").empty());
    EXPECT_EQ(recorded("save").size(), 2u);

    // Without a usable template the timestamp names the file; a taken name
    // is never replaced.
    host.current.image_name_template = "";
    // Takes the very name that the fixed clock produces. The save then has to move on to the same
    // name with "-1" added, and the file that was there keeps its content.
    dir.write("out/Quillex-20260307-100405-000000012.png", "keep");
    data = shoot(saving());
    ASSERT_TRUE(data.has_value()) << data.error().message;
    EXPECT_EQ(data->find("path")->as_string(),
              (host.output_path / "Quillex-20260307-100405-000000012-1.png").string());
    EXPECT_EQ(dir.read("out/Quillex-20260307-100405-000000012.png"), "keep");
}

TEST_F(ExecTest, FailedSaveLeavesNothingBehind) {
    struct Case {
        const char* name;
        // Breaks the host just before the shot. The expected messages are built with the array,
        // before any arrange step runs, so they still see the original output path.
        std::function<void(capture::testing::TestHost&)> arrange;
        std::string message;
    };
    const Case cases[] = {
        {"folder error",
         [](capture::testing::TestHost& h) {
             h.output_error = "Output folder must be an absolute path.";
         },
         "Output folder must be an absolute path."},
        // The folder that refused is named.
        {"folder missing",
         [](capture::testing::TestHost& h) { h.output_path = h.output_path / "gone"; },
         i18n::cannot_save_in(i18n::interface_language(), (host.output_path / "gone").string(),
                              platform::IoError::from_errno(ENOENT).text())},
        // The counter lock cannot be made: the staged file goes again.
        {"no counter",
         [](capture::testing::TestHost& h) {
             // Points the data folder at the regular file written below. Making anything beneath a
             // regular file fails with ENOTDIR, whichever user runs the test.
             h.data_path = h.output_path.parent_path() / "data-file";
         },
         platform::IoError::from_errno(ENOTDIR).text()},
    };
    dir.write("data-file", "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The arrange step may redirect these paths, so they are kept here for two uses: looking
        // for leftovers in the real output folder, and putting the host back for the next case.
        const fs::path output = host.output_path;
        const fs::path data = host.data_path;
        c.arrange(host);
        Screenshot s = saving();
        // Asks for a returned image as well, to show that a failed save also keeps that second
        // output from being written.
        s.return_image = true;
        auto outcome = shoot(s);
        ASSERT_FALSE(outcome.has_value());
        EXPECT_EQ(outcome.error(), (CliError{c.message, CliErrorCode::failure}));
        EXPECT_TRUE(names_in(output).empty());
        EXPECT_FALSE(fs::exists(dir / "screenshot"));
        EXPECT_TRUE(host.recorded.empty());
        host.output_path = output;
        host.data_path = data;
        host.output_error.reset();
    }
}

TEST_F(ExecTest, ClipboardFailureAfterASaveNamesTheKeptFile) {
    host.current.image_name_template = "shot";
    host.clipboard_image_error =
        "The native clipboard is not accessible due to being held by another party.";
    Screenshot s = saving();
    s.clipboard = true;
    auto outcome = shoot(s);
    ASSERT_FALSE(outcome.has_value());
    const fs::path kept = host.output_path / "shot.png";
    // The request fails although the file exists, so the message has to carry both facts: where
    // the image was kept and why the copy did not work. The history agrees, with a save entry and
    // no copy entry.
    EXPECT_EQ(outcome.error().message, "Saved " + kept.string() + ". Clipboard write failed: " +
                                           *host.clipboard_image_error);
    EXPECT_TRUE(fs::is_regular_file(kept));
    EXPECT_EQ(recorded("save"), std::vector<std::string>{kept.string()});
    EXPECT_TRUE(recorded("copy").empty());
}

// The area comes from the capture overlay: the user draws it (or cancels)
// once the overlay's session is open.
TEST_F(ExecTest, DrawnAreaIsCapturedAsARegion) {
    // Plays the user. The request sleeps while it waits for the selection, and each sleep calls
    // this hook: it does nothing until a session is open, then acts once. The flag is set before
    // act runs, so a further call of the hook cannot act twice.
    auto on_overlay = [this](std::function<void()> act) {
        host.on_sleep = [this, act = std::move(act), done = false]() mutable {
            if (done || session_id().empty()) return;
            done = true;
            act();
        };
    };
    // The area is given in desktop coordinates and lies on monitor B. Pixel (1, 1) of the result
    // is therefore (4 + 1, 1 + 1) = (5, 2) on the screen.
    on_overlay([this] {
        ASSERT_TRUE(
            capture::complete_selection_on_main(system, session_id(), capture::Rect{4, 1, 2, 2})
                .has_value());
    });
    host.current.image_name_template = "{type}-{width}x{height}";
    Screenshot s = saving();
    s.return_image = true;
    s.options = ScreenshotOptions{.select = true};
    auto data = shoot(s);
    ASSERT_TRUE(data.has_value()) << data.error().message;
    EXPECT_EQ(data->find("path")->as_string(), (host.output_path / "region-2x2.png").string());
    const image::Image img = returned();
    ASSERT_EQ(img.width, 2u);
    EXPECT_EQ(pixel(img, 1, 1), (std::array<std::uint8_t, 4>{5, 2, 7, 255}));
    // A finished selection must close its session as well.
    EXPECT_FALSE(system.state.session.has_value());

    // The selection's own error and code reach the caller; nothing is written.
    fs::remove(dir / "screenshot");
    host.fake_clock.advance(10s);
    // Installs a new hook with its own flag; the first one has acted already and would leave the
    // second request without an answer.
    on_overlay([this] {
        ASSERT_TRUE(capture::finish_capture_session(system, session_id(), capture::FinishCancel{}));
    });
    EXPECT_EQ(shoot(s).error(), (CliError{"Selection cancelled.", CliErrorCode::cancelled}));
    EXPECT_FALSE(fs::exists(dir / "screenshot"));
    // The file from the first shot is still the only one, so the cancelled request saved nothing.
    EXPECT_EQ(names_in(host.output_path), std::vector<std::string>{"region-2x2.png"});
    EXPECT_EQ(host.countdown_releases, 1);  // the slot is taken only once an area is drawn
}

TEST_F(ExecTest, MinimizedWindowIsRestoredWhenAsked) {
    set_windows({{8, "Mini", "m", 0, 0, 2, 2, true}});
    Screenshot s = returning();
    s.window = WindowTarget{8};
    s.options = ScreenshotOptions{.restore = true};
    auto data = shoot(s);
    ASSERT_TRUE(data.has_value()) << data.error().message;
    // The id comes from the fixture's show callback, which also clears the minimized state. The
    // answer tells the caller about the restore with its own "restored" key.
    EXPECT_EQ(restored, std::vector<std::uint32_t>{8});
    EXPECT_TRUE(data->find("restored")->as_bool());
}

// A recipe's window size: the window is resized before the grab and the
// capture has the new size; a window that does not take it is an error and
// nothing is written.
TEST_F(ExecTest, ARecipeWindowSizeResizesTheWindowFirst) {
    set_windows({{5, "Editor", "app", 0, 0, 2, 2, false}});
    Screenshot s = returning();
    s.window = WindowTarget{5};
    // The size is width, then height. The logged action "resize 5 3 2" reads in the same order
    // after the window's id.
    s.options = ScreenshotOptions{.recipe = cli_ipc::RecipeCapture{cli_ipc::PixelSize{3, 2}}};
    auto data = shoot(s);
    ASSERT_TRUE(data.has_value()) << data.error().message;
    EXPECT_EQ(host.fake_windows.actions, std::vector<std::string>{"resize 5 3 2"});
    EXPECT_EQ(json::write(*data->find("windowResize")),
              R"({"newSize":{"height":2,"width":3},"oldSize":{"height":2,"width":2}})");
    // The window was 2 wide before, so a width of 3 shows that the crop uses its size after the
    // resize and not the one first read.
    EXPECT_EQ(returned().width, 3u);
    EXPECT_EQ(returned().height, 2u);

    fs::remove(dir / "screenshot");
    host.fake_windows.actions.clear();
    s.options->recipe->window_size = cli_ipc::PixelSize{2, 3};
    // The resize now fails. The message names 3 × 2 as the starting size, the one left by the
    // first shot, not the 2 × 2 the test began with.
    host.fake_windows.resize_error =
        platform::ScreenError{"_NET_MOVERESIZE_WINDOW", "the window did not take the size"};
    EXPECT_EQ(shoot(s).error(),
              (CliError{"Could not resize window 5 from 3 × 2 to 2 × 3 pixels: the window did "
                        "not take the size.",
                        CliErrorCode::failure}));
    EXPECT_FALSE(fs::exists(dir / "screenshot"));

    // The window the recipe was written for is gone: not the caller's wrong id.
    host.fake_windows.resize_error.reset();
    // An unknown id gets another answer with a recipe than without one: a plain failure, where
    // RefusalsNameTheProblemAndWriteNothing expects invalid_arguments and a hint to list the
    // windows.
    s.window = WindowTarget{6};
    EXPECT_EQ(shoot(s).error(),
              (CliError{"The selected window is no longer visible.", CliErrorCode::failure}));
    s.window = WindowTarget{5};

    // A window that has the size already is captured as it is.
    host.fake_windows.actions.clear();
    // The refused resize left the window at 3 x 2, so this size needs no action. No resize is
    // logged and the answer has no "windowResize" key.
    s.options->recipe->window_size = cli_ipc::PixelSize{3, 2};
    data = shoot(s);
    ASSERT_TRUE(data.has_value()) << data.error().message;
    EXPECT_TRUE(host.fake_windows.actions.empty());
    EXPECT_EQ(data->find("windowResize"), nullptr);
    EXPECT_EQ(returned().width, 3u);
}

// Our own windows are out of the picture of a window capture only: hidden
// before the grab and given back after it, where they were.
TEST_F(ExecTest, OwnWindowsAreHiddenForWindowCapturesOnly) {
    const platform::ScreenRect main_place{10, 20, 300, 200};
    struct Case {
        const char* name;
        bool window_target;
        bool control_window;  // a scrolling capture's, kept out of every capture
        // Each step says how many grabs had been made when it happened. "hide ... after 0 grabs"
        // and "show ... after 1 grabs" together prove that the window was away at the moment of
        // the grab.
        std::vector<std::string> steps;
    };
    const Case cases[] = {
        {"window target", true, false, {"hide main after 0 grabs", "show main after 1 grabs"}},
        {"monitor target", false, false, {}},
        {"window target and a control window",
         true,
         true,
         {"hide main after 0 grabs", "hide scrolling-capture-1 after 0 grabs",
          "show main after 1 grabs", "show scrolling-capture-1 after 1 grabs"}},
        {"monitor target and a control window",
         false,
         true,
         {"hide scrolling-capture-1 after 0 grabs", "show scrolling-capture-1 after 1 grabs"}},
    };
    set_windows({{5, "Back", "b", 0, 1, 2, 1, false}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts both windows back to a known state, as the previous case may have registered a
        // control window.
        host.windows["main"] = {true, main_place};
        host.windows.erase("scrolling-capture-1");
        system.own_windows.remove("scrolling-capture-1");
        if (c.control_window) {
            host.windows["scrolling-capture-1"] = {true, {400, 20, 344, 112}};
            // Having the window on the host is not enough for the rule about control windows: its
            // label is also entered in own_windows, which is what sets it apart from "main".
            system.own_windows.add("scrolling-capture-1");
        }
        std::vector<std::string> steps;
        // The grab counter belongs to the host and runs on through the cases, so each case counts
        // from its own starting value.
        const int grabs_before = host.fake_screen.grab_calls;
        host.on_window_log = [&](const std::string& entry) {
            steps.push_back(entry + " after " +
                            std::to_string(host.fake_screen.grab_calls - grabs_before) + " grabs");
        };
        Screenshot request = returning();
        if (c.window_target)
            request.window = WindowTarget{5};
        else
            request.options = ScreenshotOptions{.monitor_id = 20};
        fs::remove(dir / "screenshot");
        auto data = shoot(request);
        ASSERT_TRUE(data.has_value()) << data.error().message;
        EXPECT_EQ(steps, c.steps);
        EXPECT_EQ(host.fake_screen.grab_calls - grabs_before, 1);
        EXPECT_TRUE(host.windows["main"].visible);
        // Being visible again is not enough; the window must also have its old position and size.
        EXPECT_EQ(host.windows["main"].client, main_place);
    }

    // The last case registered the control window. Without this the failures below would involve
    // it as well as "main".
    system.own_windows.remove("scrolling-capture-1");

    // A window that cannot be hidden, or shown again, fails the request with its text.
    struct Failure {
        const char* name;
        std::optional<std::string> hide_error, restore_error;
    };
    // The hook refers to variables of the loop above that no longer exist, so it has to go before
    // the next shot.
    host.on_window_log = nullptr;
    for (const Failure& f : {Failure{"hide", "no hiding", std::nullopt},
                             Failure{"restore", std::nullopt, "the window is gone"}}) {
        SCOPED_TRACE(f.name);
        host.windows["main"] = {true, main_place};
        // The label is set for both cases, but with no hide_error the hiding works, so the second
        // case gets as far as showing the window again.
        host.hide_error_label = "main";
        host.hide_error = f.hide_error;
        host.show_errors.clear();
        if (f.restore_error) host.show_errors["main"] = *f.restore_error;
        const int grabs_before = host.fake_screen.grab_calls;
        Screenshot request = returning();
        request.window = WindowTarget{5};
        fs::remove(dir / "screenshot");
        auto data = shoot(request);
        ASSERT_FALSE(data.has_value());
        EXPECT_EQ(data.error().message, f.hide_error.value_or(f.restore_error.value_or("")));
        EXPECT_EQ(data.error().code, CliErrorCode::failure);
        // A failed hide stops the request before the grab. A failed restore is noticed after it,
        // and even then the picture already taken is not handed out.
        EXPECT_EQ(host.fake_screen.grab_calls > grabs_before, !f.hide_error.has_value());
        EXPECT_FALSE(fs::exists(dir / "screenshot"));
    }
}

TEST_F(ExecTest, SlotAndExpiryAreChecked) {
    host.countdown_busy = true;
    EXPECT_EQ(shoot(returning()).error(),
              (CliError{"A capture is already in progress.", CliErrorCode::failure}));
    host.countdown_busy = false;
    // The request folder does not exist, which is how a request that is no longer waited for looks
    // to the runner.
    const RequestContext gone{dir / "gone", dir.path()};
    EXPECT_EQ(shoot(returning(), gone).error(),
              (CliError{"The screenshot request expired.", CliErrorCode::app_unavailable}));
    // Without a delay the slot is taken only for the capture itself, and
    // only the request that took it gives it back.
    EXPECT_EQ(host.countdown_releases, 0);
    // So far neither the busy answer nor the expired one has given back a slot. Releasing after
    // the busy answer would free the slot of the capture that holds it.
    ASSERT_TRUE(shoot(returning()).has_value());
    EXPECT_EQ(host.countdown_releases, 1);
    Screenshot delayed = returning();
    delayed.options = ScreenshotOptions{.delay_ms = 500};
    EXPECT_EQ(shoot(delayed, gone).error().message, "The screenshot request expired.");
    EXPECT_EQ(host.countdown_releases, 2);  // a delay holds the slot from its start
    // Two takes for two releases: the plain shot and the delayed one. The attempt that met a busy
    // slot does not count as a take.
    EXPECT_EQ(host.countdown_takes, 2);

    // A countdown the user cancelled during the delay takes no picture; an
    // expired request still answers as expired.
    fs::remove(dir / "screenshot");
    // Stays set for the next three shots: the delayed request is cancelled, the expired one still
    // answers as expired, and the one without a delay goes through because it never counts down.
    host.countdown_cancel = true;
    EXPECT_EQ(shoot(delayed).error(), (CliError{"Screenshot cancelled.", CliErrorCode::cancelled}));
    EXPECT_FALSE(fs::exists(dir / "screenshot"));
    EXPECT_EQ(host.countdown_releases, 3);
    EXPECT_EQ(shoot(delayed, gone).error().code, CliErrorCode::app_unavailable);
    ASSERT_TRUE(shoot(returning()).has_value());  // no delay, no countdown

    // A delay of whole seconds is counted down (with the badge) and then shot.
    host.countdown_cancel = false;
    host.sleeps.clear();
    fs::remove(dir / "screenshot");
    Screenshot badge = returning();
    badge.options = ScreenshotOptions{.delay_ms = 3000};
    ASSERT_TRUE(shoot(badge).has_value());
    // The whole delay is a single sleep of three seconds in the host, not one sleep for each
    // second.
    EXPECT_EQ(host.sleeps, std::vector<std::chrono::milliseconds>{3000ms});
    EXPECT_TRUE(fs::exists(dir / "screenshot"));
}

TEST_F(ExecTest, ACaptureSelectionOpenedDuringTheDelayIsRefusedBeforeTheGrab) {
    const CliError open{"Finish the open capture selection before taking a CLI screenshot.",
                        CliErrorCode::failure};
    // The user opens the overlay while the countdown runs.
    host.on_sleep = [this] { host.selection_open = true; };
    Screenshot delayed = returning();
    delayed.options = ScreenshotOptions{.delay_ms = 300};
    EXPECT_EQ(shoot(delayed).error(), open);
    EXPECT_EQ(host.sleeps, std::vector<std::chrono::milliseconds>{300ms});
    EXPECT_EQ(host.fake_screen.grab_calls, 0);
    EXPECT_FALSE(fs::exists(dir / "screenshot"));
    EXPECT_EQ(host.countdown_releases, 1);  // the countdown slot is given back

    host.selection_open = false;
    host.on_sleep = nullptr;
    // The same request works once the selection is closed, so the refusal left nothing behind that
    // blocks later shots.
    EXPECT_TRUE(shoot(delayed).has_value());
}

// A running recording takes a command-line screenshot as one of its stills,
// but not a shot of a recipe or of an agent.
TEST_F(ExecTest, OnlyTheUsersOwnShotsBecomeStillsOfARunningRecording) {
    system.show_notification = [](std::string_view, std::string_view) {
        return std::expected<void, std::string>{};
    };
    host.current.allow_agent_capture = true;
    int stills = 0;
    // A still can reach the recording as a file, as encoded bytes or as pixels. All three ways add
    // to one counter, so the expected 1 also means that a shot is not handed over twice.
    host.still.saved = [&](const fs::path&) { ++stills; };
    host.still.encoded = [&](std::span<const std::uint8_t>, std::string_view) { ++stills; };
    host.still.pixels = [&](const image::Image&) { ++stills; };
    struct Case {
        const char* name;
        std::optional<ScreenshotOptions> options;
        int stills;
    };
    const Case cases[] = {
        {"plain", std::nullopt, 1},
        {"recipe", ScreenshotOptions{.recipe = cli_ipc::RecipeCapture{}}, 0},
        {"agent", ScreenshotOptions{.agent = cli_ipc::AgentImageOptions{}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stills = 0;
        fs::remove(dir / "screenshot");
        Screenshot s = returning();
        s.options = c.options;
        auto data = shoot(s);
        ASSERT_TRUE(data.has_value()) << data.error().message;
        EXPECT_EQ(stills, c.stills);
    }
}

// An agent is not shown a page that a scrolling capture is moving under
// its outline; other captures go on as before.
TEST_F(ExecTest, AnAgentScreenshotWaitsForTheScrollingCaptureToEnd) {
    int notices = 0;
    system.show_notification = [&](std::string_view, std::string_view) {
        ++notices;
        return std::expected<void, std::string>{};
    };
    bool scrolling = true;
    // Reads the local flag at each call, so setting scrolling to false later ends the capture
    // without a new callback.
    system.scrolling_selection.active = [&] { return scrolling; };
    host.current.allow_agent_capture = true;
    Screenshot agent = returning();
    agent.options = ScreenshotOptions{.agent = cli_ipc::AgentImageOptions{}};

    EXPECT_EQ(shoot(agent).error(),
              (CliError{"Finish the scrolling capture before taking an agent screenshot.",
                        CliErrorCode::failure}));
    // The refusal comes before the picture is taken and before the user is told of an agent shot.
    // The slot had been taken by then and is given back.
    EXPECT_EQ(host.fake_screen.grab_calls, 0);
    EXPECT_EQ(notices, 0);
    EXPECT_FALSE(fs::exists(dir / "screenshot"));
    EXPECT_EQ(host.countdown_releases, 1);

    // An ordinary screenshot succeeds while the scrolling capture still runs. It sends no
    // notification, so the single notice counted at the end belongs to the agent's shot.
    ASSERT_TRUE(shoot(returning()).has_value());
    fs::remove(dir / "screenshot");
    scrolling = false;
    auto data = shoot(agent);
    ASSERT_TRUE(data.has_value()) << data.error().message;
    EXPECT_EQ(notices, 1);
    EXPECT_TRUE(fs::exists(dir / "screenshot"));
}

TEST_F(ExecTest, OutputsFollowTheChoices) {
    // Quality alone means JPEG; the format setting decides otherwise.
    Screenshot jpeg = returning();
    jpeg.quality = 80;
    EXPECT_EQ(shoot(jpeg)->find("format")->as_string(), "jpeg");
    // Looks at the file's own leading bytes, so the format named in the answer is checked against
    // what was really written.
    EXPECT_EQ(image::detect_format(std::span<const std::uint8_t>(
                  reinterpret_cast<const std::uint8_t*>(dir.read("screenshot").data()), 4)),
              image::Format::Jpeg);

    // An existing screenshot file is never replaced.
    dir.write("screenshot", "keep");
    host.current.format = "webp";
    auto clash = shoot(returning());
    ASSERT_FALSE(clash.has_value());
    // The message names the file that stood in the way, so the caller can tell which output
    // failed.
    EXPECT_NE(clash.error().message.find("screenshot: "), std::string::npos)
        << clash.error().message;
    EXPECT_EQ(dir.read("screenshot"), "keep");

    // This request returns no image, so the "screenshot" file left from the step above does not
    // get in its way.
    Screenshot copy;
    copy.clipboard = true;
    copy.region = cli_ipc::Rect{0, 0, 2, 2};
    auto copied = shoot(copy);
    ASSERT_TRUE(copied.has_value());
    EXPECT_TRUE(copied->find("clipboard")->as_bool());
    ASSERT_EQ(host.clipboard.size(), 1u);
    EXPECT_EQ(host.clipboard[0].width, 2u);
    EXPECT_EQ(recorded("copy").size(), 1u);

    host.clipboard_image_error =
        "The native clipboard is not accessible due to being held by another party.";
    // With nothing saved, the clipboard's own text is the whole message; the "Saved ..." part
    // appears when a file was kept. The failed copy adds no history entry either, so the count
    // stays at 1.
    EXPECT_EQ(shoot(copy).error(), (CliError{*host.clipboard_image_error, CliErrorCode::failure}));
    EXPECT_EQ(recorded("copy").size(), 1u);
}

TEST_F(ExecTest, CopyImageTakesOnlyARegularImageFile) {
    // Nothing lies at clipboard.png yet, so the system's own text for ENOENT is the answer.
    EXPECT_EQ(run_copy_image(context(), host).error().message,
              platform::IoError::from_errno(ENOENT).text());

    ::mkdir((dir / "clipboard.png").c_str(), 0700);
    EXPECT_EQ(run_copy_image(context(), host).error().message,
              "Clipboard payload is not a regular file.");
    ::rmdir((dir / "clipboard.png").c_str());

    // Two opaque pixels. PNG keeps them without loss, so the clipboard can be compared with these
    // bytes at the end.
    const std::vector<std::uint8_t> rgba = {1, 2, 3, 255, 4, 5, 6, 255};
    auto png = image::encode_rgba_png(rgba, 2, 1);
    ASSERT_TRUE(png.has_value());
    dir.write("real.png", std::string(png->begin(), png->end()));
    // The link leads to a valid PNG, so the refusal is about the link itself and not about what it
    // points to.
    ASSERT_EQ(::symlink((dir / "real.png").c_str(), (dir / "clipboard.png").c_str()), 0);
    EXPECT_EQ(run_copy_image(context(), host).error().message,
              "Clipboard payload is not a regular file.");
    EXPECT_TRUE(host.clipboard.empty());

    // Removing the link leaves its target alone. The same PNG is then moved to the expected name,
    // so the one difference from the refused attempt is that the path is now a regular file.
    fs::remove(dir / "clipboard.png");
    fs::rename(dir / "real.png", dir / "clipboard.png");
    auto data = run_copy_image(context(), host);
    ASSERT_TRUE(data.has_value()) << data.error().message;
    EXPECT_EQ(json::write(*data), R"({"clipboard":true})");
    ASSERT_EQ(host.clipboard.size(), 1u);
    EXPECT_EQ(host.clipboard[0].pixels, rgba);
}

}  // namespace
}  // namespace quillex::cli_server
