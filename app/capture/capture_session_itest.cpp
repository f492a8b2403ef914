// A whole capture on the private desktop: the start grabs the real screen,
// the overlay page in the hidden window "capture" pulls the payload and
// the frame, shows itself, flattens the frame into a PNG and saves it
// through export_capture.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "app/capture/capture_actions.hpp"
#include "app/capture/capture_overlay.hpp"
#include "app/capture/capture_session_host.hpp"
#include "app/capture/capture_start.hpp"
#include "app/capture/own_windows.hpp"
#include "app/capture/screen_grab.hpp"
#include "platform/testing/scoped_temp_dir.hpp"
#include "quillex/platform/main_loop.hpp"
#include "shared/i18n/i18n.hpp"
#include "shared/image/limits.hpp"

namespace quillex::capture {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The listener is registered before "loaded" is reported, so a test that waits for that report can
// start a capture without the event being missed. The export message is a 4-byte little-endian
// header length, the JSON header, then the PNG: with a 150-byte header the PNG starts at offset
// 154. An exception anywhere in the sequence becomes an "error" report.
constexpr const char* kOverlayPage = R"(<html><body style="margin:0"><script>
const q = window.__QUILLEX__;
const report = (name, value) => q.invoke('test_report', {name, value: String(value)});
q.listen('capture-ready', async () => {
  try {
    const p = await q.invoke('get_capture', {});
    await q.invoke('present_capture', {captureId: p.id});
    const frame = await q.invoke('get_capture_frame', {captureId: p.id});
    const canvas = document.createElement('canvas');
    canvas.width = p.width;
    canvas.height = p.height;
    canvas.getContext('2d').putImageData(new ImageData(new Uint8ClampedArray(frame), p.width, p.height), 0, 0);
    const blob = await new Promise(done => canvas.toBlob(done, 'image/png'));
    const png = new Uint8Array(await blob.arrayBuffer());
    const header = new TextEncoder().encode(JSON.stringify({action: 'save', captureId: p.id,
        draft: {selection: null, annotations: [], cursorOn: false}, flattenedLength: png.length, target: 'folder'}));
    const message = new Uint8Array(4 + header.length + png.length);
    new DataView(message.buffer).setUint32(0, header.length, true);
    message.set(header, 4);
    message.set(png, 4 + header.length);
    const saved = await q.invoke('export_capture', message);
    report('frame', frame.byteLength + ' ' + p.width + 'x' + p.height + ' ' + p.action);
    report('saved', saved.saved);
    report('again', await q.invoke('get_capture', {}).catch(e => e.code + ': ' + e.message));
  } catch (e) {
    report('error', e);
  }
});
report('loaded', 1);
</script></body></html>)";

// Plain red so that one pixel tells whether this window is in a picture. It has no script, so a
// "loaded" report can only come from the overlay page.
constexpr const char* kMainPage =
    R"(<html><body style="margin:0;background:#ff0000"></body></html>)";

class CaptureSessionITest;

// The real desktop host with this test's web view, settings, history and
// folders in place of the app's.
class ItestHost final : public DesktopCaptureHost {
  public:
    // Keeps a reference to the fixture, which owns the web view, settings, history and threads
    // that the overrides use. The fixture therefore has to outlive the host.
    explicit ItestHost(CaptureSessionITest& test) : test_(test) {}
    // Stops the timer thread while spawn still resolves to this class; in the base destructor the
    // override could no longer be reached.
    ~ItestHost() override { shutdown(); }

    platform::WebHost* web() override;
    settings::Settings settings() override;
    // Fixed to English, so names and titles taken from here do not follow the interface language
    // that a test sets.
    std::string native_text(i18n::TextId id) override {
        return std::string(i18n::native_text("en", id));
    }
    void notify(i18n::TextId) override {}
    std::expected<void, std::string> emit(std::string_view event,
                                          const json::Value& payload) override;
    std::expected<void, std::string> emit_to(std::string_view label, std::string_view event,
                                             const json::Value& payload) override;
    void spawn(std::function<void()> task) override;
    // No separate pool is needed, because spawn already gives each task a thread of its own and a
    // blocking job holds up nobody else.
    void spawn_blocking(std::function<void()> job) override { spawn(std::move(job)); }
    std::expected<void, std::string> show_main_window() override;
    std::expected<void, std::string> place_window_rect(std::string_view label,
                                                       const platform::ScreenRect& r) override;
    // Both clipboard calls fail, so an export that went to the clipboard instead of the folder
    // would show up as an error.
    std::expected<void, std::string> clipboard_set_image(const image::Image&) override {
        return std::unexpected(std::string(kNotAvailable));
    }
    std::expected<void, std::string> clipboard_set_text(std::string_view) override {
        return std::unexpected(std::string(kNotAvailable));
    }
    std::expected<std::string, std::string> history_add(std::string kind, std::string location,
                                                        const settings::EditableCapture* editable,
                                                        const CaptureOrigin* origin) override;
    settings::History* history() override;
    std::expected<fs::path, std::string> data_folder() override;
    std::expected<fs::path, std::string> output_folder() override;
    // The countdown slot is granted each time and never reported as cancelled, so a start is not
    // turned away on its account.
    bool take_countdown_slot() override { return true; }
    void release_countdown_slot() override {}
    bool countdown_cancelled() override { return false; }
    bool capture_selection_open() override { return false; }

  private:
    CaptureSessionITest& test_;
};

class CaptureSessionITest : public ::testing::Test {
    // ItestHost reaches into the protected members below.
    friend class ItestHost;

  protected:
    // The order counts: the GUI comes up before the web view, and the host exists before the
    // CaptureSystem built on it. The bridge uses system_, which is still null when the web view is
    // created; that works because the windows, and with them the pages that call the bridge, are
    // created later in the test bodies.
    void SetUp() override {
        ASSERT_TRUE(platform::init_gui()) << "no display";
        platform::WebHostOptions options;
        options.app_pages = [](platform::SchemeRequest request,
                               platform::SchemeResponder responder) {
            // The query picks the page: "index.html?capture=1" gets the overlay, plain
            // "index.html" the red page.
            const bool overlay = request.uri.find("capture=1") != std::string::npos;
            responder.respond(
                {200, "text/html; charset=utf-8", {}, overlay ? kOverlayPage : kMainPage});
        };
        options.bridge = [this](platform::BridgeCall call, platform::CallResponder responder) {
            // Answered on the spot and not on a spawned thread, since reports_ has no lock and
            // report() reads it between turns of the main loop.
            if (call.command == "test_report") {
                auto value = json::parse(call.body);
                if (value)
                    reports_.emplace_back(value->find("name")->as_string(),
                                          value->find("value")->as_string());
                responder.resolve_json("null");
                return;
            }
            // std::function needs a copyable closure. The shared pointers provide that without
            // copying the call, whose body holds a whole PNG for export_capture.
            auto shared = std::make_shared<platform::CallResponder>(std::move(responder));
            auto call_copy = std::make_shared<platform::BridgeCall>(std::move(call));
            // Each command gets its own thread, so one that blocks does not stop the main loop
            // that the test is pumping.
            spawn([this, shared, call_copy] {
                // The page's capture commands, answered as the app's dispatcher does.
                const platform::BridgeCall& c = *call_copy;
                std::optional<json::Value> arguments;
                // A call that is not JSON leaves arguments empty and capture_id blank; the export
                // branch does not need either, as it hands on the raw body. An empty JSON body is
                // read as an object without members.
                if (c.json) arguments = json::parse(c.body.empty() ? "{}" : c.body).value();
                const json::Value* id = arguments ? arguments->find("captureId") : nullptr;
                const std::string capture_id =
                    id != nullptr && id->is_string() ? std::string(id->as_string()) : "";
                if (c.command == "get_capture") {
                    auto payload = get_capture(*system_);
                    if (payload) return shared->resolve_json(json::to_text(*payload));
                    // This refusal is an object with a code, unlike the plain texts of the other
                    // commands, because the page reads e.code and e.message from it.
                    return shared->reject_json(json::write_compact(
                        json::Value(json::Object{{"code", json::Value("no_capture")},
                                                 {"message", json::Value(payload.error())}})));
                }
                if (c.command == "present_capture") {
                    auto presented = present_capture(*system_, capture_id);
                    if (presented) return shared->resolve_json("null");
                    return shared->reject(presented.error());
                }
                if (c.command == "get_capture_frame") {
                    auto frame = get_capture_frame(*system_, c.window_label, capture_id);
                    if (frame) return shared->resolve_bytes(*frame);
                    return shared->reject(frame.error());
                }
                if (c.command == "export_capture") {
                    auto saved = perform_capture_export(*system_, c.window_label, c.body, c.json);
                    if (saved) return shared->resolve_json(json::to_text(*saved));
                    return shared->reject(saved.error());
                }
                shared->reject("unknown command " + c.command);
            });
        };
        auto web = platform::WebHost::create(std::move(options));
        ASSERT_TRUE(web) << web.error().message;
        web_ = std::move(*web);

        history_.load_history();
        fs::create_directories(temp_.path() / "data");
        // A template without a date or counter makes the file name predictable: a region capture
        // saved as PNG becomes "itest-region.png".
        settings_.image_name_template = "itest-{type}";
        host_ = std::make_unique<ItestHost>(*this);
        system_ = std::make_unique<CaptureSystem>(*host_);
    }

    // Timers stop first, so that none of them adds to threads_ while the loop joins it. The joins
    // come before the resets because the threads still use system_, host_ and web_, and destroying
    // a joinable std::thread would end the process. The system goes before the host it refers to,
    // and the host before the web view it points at. host_ is null if SetUp stopped early.
    void TearDown() override {
        if (host_) host_->shutdown();
        for (auto& t : threads_) t.join();
        system_.reset();
        host_.reset();
        web_.reset();
        spin_for(50ms);
    }

    // Puts the client area, not the frame, on r. The size is set first so that the bounds read
    // afterwards belong to the final window. The frame offset is then taken off the target: for
    // r.x 100 with outer.x 90 and inner.x 95 the window moves to 95, and its client area starts at
    // 100. Without a frame the offset is zero.
    std::expected<void, std::string> place(std::string_view label, const platform::ScreenRect& r) {
        if (auto sized = web_->set_size(label, {r.width, r.height}); !sized)
            return std::unexpected(sized.error().message);
        auto bounds = web_->bounds(label);
        if (!bounds) return std::unexpected(bounds.error().message);
        const platform::ScreenPoint target{r.x + bounds->outer.x - bounds->inner.x,
                                           r.y + bounds->outer.y - bounds->inner.y};
        if (auto moved = web_->set_position(label, target); !moved)
            return std::unexpected(moved.error().message);
        return {};
    }

    // Called from the test, from bridge calls, from the timer thread and from running tasks, hence
    // the lock. Finished threads stay in the list until TearDown joins them.
    void spawn(std::function<void()> work) {
        std::lock_guard lock(threads_mutex_);
        threads_.emplace_back(std::move(work));
    }

    // The test thread is also the GUI thread, so windows, pages and posted work move on only while
    // something pumps the loop. The iteration does not block; the 1 ms sleep applies just when
    // nothing was dispatched, which keeps the wait from using a full core.
    void spin_for(std::chrono::milliseconds duration) {
        const auto end = std::chrono::steady_clock::now() + duration;
        while (std::chrono::steady_clock::now() < end) {
            if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(1ms);
        }
    }
    // Pumps the loop until the page has reported the name. Reports are kept, so one that came in
    // earlier is found at once. An "error" report ends the wait for a name not reported before it,
    // so a failed page does not cost the full timeout: with "loaded" and then "error" stored,
    // asking for "frame" returns "error: ..." while asking for "loaded" still returns its value.
    // Empty means the time ran out.
    std::optional<std::string> report(const std::string& name, std::chrono::seconds timeout = 20s) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            for (const auto& [n, v] : reports_)
                if (n == name || n == "error") return n == name ? v : "error: " + v;
            if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(1ms);
        }
        return std::nullopt;
    }

    // Members are destroyed in reverse order, so the folder outlives all that writes to it, and
    // the web view, host and system go in the same order as in TearDown.
    platform::testing::ScopedTempDir temp_;
    std::unique_ptr<platform::WebHost> web_;
    std::unique_ptr<CaptureHost> host_;
    std::unique_ptr<CaptureSystem> system_;
    // Guards settings_ once tasks run. SetUp writes the template without it because no host or
    // capture thread exists yet.
    std::mutex mutex_;
    settings::Settings settings_;
    settings::History history_{
        settings::HistoryServices{.data_folder = [this]() -> std::expected<fs::path, std::string> {
            return temp_.path() / "data";
        }}};
    std::vector<std::pair<std::string, std::string>> reports_;
    std::mutex threads_mutex_;
    std::vector<std::thread> threads_;
};

platform::WebHost* ItestHost::web() { return test_.web_.get(); }
settings::Settings ItestHost::settings() {
    // Returns a copy made under the lock, so a capture works on one consistent set of settings.
    std::lock_guard lock(test_.mutex_);
    return test_.settings_;
}
std::expected<void, std::string> ItestHost::emit(std::string_view event,
                                                 const json::Value& payload) {
    if (auto sent = test_.web_->emit(event, json::write_compact(payload)); !sent)
        return std::unexpected(sent.error().message);
    return {};
}
std::expected<void, std::string> ItestHost::emit_to(std::string_view label, std::string_view event,
                                                    const json::Value& payload) {
    if (auto sent = test_.web_->emit_to(label, event, json::write_compact(payload)); !sent)
        return std::unexpected(sent.error().message);
    return {};
}
void ItestHost::spawn(std::function<void()> task) { test_.spawn(std::move(task)); }
std::expected<void, std::string> ItestHost::show_main_window() {
    if (auto shown = test_.web_->show("main"); !shown)
        return std::unexpected(shown.error().message);
    return {};
}
std::expected<void, std::string> ItestHost::place_window_rect(std::string_view label,
                                                              const platform::ScreenRect& r) {
    return test_.place(label, r);
}
// The origin is ignored here, and history_add_entry gets an empty optional as its third argument.
std::expected<std::string, std::string> ItestHost::history_add(
    std::string kind, std::string location, const settings::EditableCapture* editable,
    const CaptureOrigin*) {
    return test_.history_.history_add_entry(std::move(kind), std::move(location), std::nullopt,
                                            editable);
}
settings::History* ItestHost::history() { return &test_.history_; }
// The same folder that history_ is given, so both sides work on one data store.
std::expected<fs::path, std::string> ItestHost::data_folder() {
    return test_.temp_.path() / "data";
}
// SetUp creates "data" but not this folder, so the save has to cope with its absence.
std::expected<fs::path, std::string> ItestHost::output_folder() {
    return test_.temp_.path() / "out";
}

// Follows one region capture from start to history entry. The test thread only pumps the loop and
// checks; start_capture and the page's commands run on spawned threads.
TEST_F(CaptureSessionITest, RegionCaptureIsStartedShownAndSaved) {
    ASSERT_TRUE(web_->create_window({.label = "main",
                                     .url = "index.html",
                                     .title = "main",
                                     .inner_size = platform::ScreenSize{300, 200},
                                     .position = platform::ScreenPoint{100, 100}}));
    platform::WindowOptions overlay;
    overlay.label = "capture";
    overlay.url = "index.html?capture=1";
    overlay.title = "capture";
    // Created hidden: the page loads and listens in the background, and the window must not be in
    // the grabbed picture.
    overlay.visible = false;
    overlay.decorations = false;
    overlay.resizable = false;
    overlay.always_on_top = true;
    overlay.skip_taskbar = true;
    ASSERT_TRUE(web_->create_window(overlay));
    ASSERT_EQ(report("loaded"), "1");
    // Gives the red page time to reach the screen, as "loaded" speaks only for the overlay.
    spin_for(500ms);
    // The red main window is on the screen before the capture starts.
    auto before = gdi_capture_screen_rect(250, 200, 1, 1);
    ASSERT_TRUE(before.has_value()) << before.error();
    // Compares red, green and blue and leaves the fourth byte out. The point 250,200 is the middle
    // of a 300x200 area at 100,100, so small shifts from a window frame do not matter.
    ASSERT_EQ(std::vector<std::uint8_t>(before->pixels.begin(), before->pixels.begin() + 3),
              (std::vector<std::uint8_t>{255, 0, 0}));

    // The overlay decides on the code of "nothing captured", whatever the
    // language of its message.
    const i18n::ScopedInterfaceLanguage german{"de-DE"};
    // The optional is empty until start_capture has returned, which tells a start that is still
    // running from one that failed.
    std::optional<std::expected<void, std::string>> started;
    std::mutex started_mutex;
    // Started on another thread because the main thread has to keep pumping the loop in report()
    // while the capture and the page talk to each other.
    spawn([&] {
        auto result = start_capture(*system_, "region");
        std::lock_guard lock(started_mutex);
        started = std::move(result);
    });
    auto frame = report("frame");
    ASSERT_TRUE(frame.has_value()) << "the overlay never finished";
    // Four bytes per pixel: 1920 * 1080 * 4 is 8294400, so the report reads "8294400 1920x1080
    // region". The test therefore needs a desktop of exactly that size.
    EXPECT_EQ(*frame, std::to_string(1920 * 1080 * 4) + " 1920x1080 region");
    {
        std::lock_guard lock(started_mutex);
        ASSERT_TRUE(started.has_value());
        EXPECT_TRUE(started->has_value()) << started->error();
    }
    auto saved = report("saved");
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(*saved, (temp_.path() / "out" / "itest-region.png").string());
    // A finished export uses the capture up, so a second get_capture is refused. The code stays
    // the same while the message is in German.
    EXPECT_EQ(report("again"), "no_capture: Es wurde noch kein Bildschirm aufgenommen");

    std::ifstream in(*saved, std::ios::binary);
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    auto image = image::decode_png_within_limits(bytes);
    ASSERT_TRUE(image.has_value()) << image.error();
    EXPECT_EQ(image->width, 1920u);
    // Our own main window was hidden for the grab: no red where it stood.
    const std::uint8_t* inside = image->row(200) + 250 * 4;
    // The same point as in the check before the start. The page sent no selection, so the image
    // covers the whole screen and screen coordinates apply: row 200, byte 250 * 4 = 1000.
    EXPECT_FALSE(inside[0] == 255 && inside[1] == 0 && inside[2] == 0);
    // A failed query counts as visible, so it fails the check instead of passing unnoticed.
    EXPECT_FALSE(web_->is_visible("capture").value_or(true));
    // The history entry is added off the export's way.
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (history_.get_history().empty() && std::chrono::steady_clock::now() < end) spin_for(20ms);
    auto entries = history_.get_history();
    // Also catches a wait that ran out, since the list is then still empty.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].kind, "save");
    EXPECT_EQ(entries[0].location, *saved);
}

// A window the user (or a step session) minimised is off the screen
// already; a grab that hid it and showed it again would un-minimise it.
TEST_F(CaptureSessionITest, AMinimisedOwnWindowStaysMinimisedThroughAGrab) {
    // At 300 wide, the windows cover about 100 to 400 and 500 to 800, so neither hides the other.
    for (auto [label, x] : {std::pair{"main", 100}, std::pair{"minimised", 500}})
        ASSERT_TRUE(web_->create_window({.label = label,
                                         .url = "index.html",
                                         .title = label,
                                         .inner_size = platform::ScreenSize{300, 200},
                                         .position = platform::ScreenPoint{x, 100}}));
    ASSERT_TRUE(web_->minimize("minimised"));
    // Asks done() once more after the deadline, so a condition met during the last spin still
    // counts.
    const auto until = [&](auto done, std::chrono::seconds timeout) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (!done() && std::chrono::steady_clock::now() < end) spin_for(10ms);
        return done();
    };
    // Minimising is carried out by the window manager, so the state is polled and not expected
    // right after the call.
    ASSERT_TRUE(until([&] { return web_->is_minimized("minimised").value_or(false); }, 20s));
    // Shows why visibility alone is not enough: a minimised window still answers true, so a grab
    // that asked only for that would hide and restore it.
    ASSERT_TRUE(web_->is_visible("minimised").value_or(false)) << "GTK still calls it visible";

    // Shared with the grab's thread, which may outlive a failed wait.
    struct Grab {
        CaptureExclusions own;
        std::mutex mutex;
        std::optional<std::expected<std::vector<HiddenWindow>, std::string>> hidden;
        std::optional<std::expected<void, std::string>> restored;
    };
    auto grab = std::make_shared<Grab>();
    grab->own.add("minimised");
    // Holds the Grab by shared pointer but the host as a raw pointer, which stays valid because
    // TearDown joins this thread before it resets host_.
    spawn([grab, host = host_.get()] {
        auto gone = hide_own_windows(*host, grab->own);
        std::expected<void, std::string> back;
        // If hiding failed, back keeps its default of success. restored is thus set in either case
        // and the wait ends; the failure is reported by the check on hidden, which comes first.
        if (gone) back = restore_own_windows(*host, *gone);
        std::lock_guard lock(grab->mutex);
        grab->hidden = std::move(gone);
        grab->restored = std::move(back);
    });
    ASSERT_TRUE(until(
        [&] {
            // Both results are stored under one lock, so seeing restored means that hidden is
            // there too.
            std::lock_guard lock(grab->mutex);
            return grab->restored.has_value();
        },
        30s));
    std::lock_guard lock(grab->mutex);
    auto& hidden = grab->hidden;
    ASSERT_TRUE(hidden->has_value()) << hidden->error();
    ASSERT_TRUE(grab->restored->has_value()) << grab->restored->error();
    std::vector<std::string> labels;
    for (const HiddenWindow& w : **hidden) labels.push_back(w.label);
    // Only "main" may be listed. The minimised window must be left out of the hidden list, since
    // being on it would mean being shown again by the restore.
    EXPECT_EQ(labels, std::vector<std::string>{"main"});
    EXPECT_TRUE(web_->is_visible("main").value_or(false));
    EXPECT_TRUE(web_->is_minimized("minimised").value_or(false));
}

}  // namespace
}  // namespace quillex::capture
