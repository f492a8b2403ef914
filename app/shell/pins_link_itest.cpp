// Pinning a capture against real pin windows: the overlay's rendered
// picture and the selection cut from the frozen screenshot, and every
// refusal leaving the session open and no pin behind.
#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "app/capture/capture_session_test_host.hpp"
#include "app/capture/own_windows.hpp"
#include "app/cli_server/executor.hpp"
#include "app/runtime/image_data.hpp"
#include "app/shell/dispatcher.hpp"
#include "app/shell/pins_link.hpp"
#include "app/shell/shell_test_fixture.hpp"
#include "quillex/platform/files.hpp"
#include "quillex/platform/main_loop.hpp"
#include "shared/image/limits.hpp"

// Last: Xlib's macros clash with the test framework's names.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace quillex::shell {
namespace {

using namespace std::chrono_literals;

std::string png_data_url(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> rgba(std::size_t{width} * height * 4, 120);
    return std::string(runtime::kPngDataUrlPrefix) +
           image::base64_encode(image::encode_rgba_png(rgba, width, height).value());
}

using testing::run_with_main_loop;
using testing::spin_main_loop_until;

// Whether the X server still has the window; main thread.
bool x_window_exists(std::uint64_t xid) {
    GdkDisplay* display = gdk_display_get_default();
    gdk_x11_display_error_trap_push(display);
    XWindowAttributes attributes{};
    const Status found = XGetWindowAttributes(GDK_DISPLAY_XDISPLAY(display), xid, &attributes);
    return gdk_x11_display_error_trap_pop(display) == 0 && found != 0;
}

// A grey picture to pin at a place of its own.
pins::PinWindowRequest pin_request(double x, double y) {
    pins::PinWindowRequest request;
    request.position = std::pair{x, y};
    request.scale = 1.0;
    request.image = std::make_shared<pins::PinImage>(
        pins::PinImage{std::vector<std::uint8_t>(24 * 16 * 4, 200), 24, 16});
    return request;
}

// The app's pins, started as the setup hook starts them.
pins::Pins& started_pins(App& app) {
    run_with_main_loop([&] {
        start_pins(app);
        return 0;
    });
    return app_pins(app);
}

// Opens a pin at (x, y) and waits until the display shows it.
std::expected<std::pair<std::uint64_t, pins::PinWindowState>, std::string> open_shown_pin(
    pins::Pins& pins, double x, double y) {
    auto opened = run_with_main_loop([&] { return pins.open(pin_request(x, y)); });
    if (!opened) return std::unexpected(opened.error());
    std::optional<pins::PinWindowState> state;
    if (!spin_main_loop_until(
            [&] {
                state = pins.window_state(*opened);
                return state && state->mapped && state->native_id != 0;
            },
            10s))
        return std::unexpected(std::string("the pin never showed"));
    return std::pair{*opened, *state};
}

class PinCaptureTest : public testing::ShellTest {
  protected:
    static void SetUpTestSuite() {
        auto ready = platform::init_gui();
        ASSERT_TRUE(ready) << ready.error().message;
    }
    void open_session(std::string id, capture::CaptureAction action) {
        capture::testing::install(app_capture_system(*app_),
                                  capture::testing::test_session(std::move(id), action));
    }
    bool session_open() {
        capture::CaptureSystem& system = app_capture_system(*app_);
        std::lock_guard lock(system.state.session_mutex);
        return system.state.session.has_value();
    }
    Call pin_call(std::string id, json::Value region, std::string url, json::Value styled,
                  std::string label = "capture") {
        return Call::with_arguments("pin_capture",
                                    testing::object({{"captureId", json::Value(std::move(id))},
                                                     {"region", std::move(region)},
                                                     {"dataUrl", json::Value(std::move(url))},
                                                     {"draft", testing::empty_draft()},
                                                     {"styled", std::move(styled)}}),
                                    std::move(label));
    }
    static json::Value rect(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
        return testing::object({{"x", json::Value(std::uint64_t{x})},
                                {"y", json::Value(std::uint64_t{y})},
                                {"width", json::Value(std::uint64_t{w})},
                                {"height", json::Value(std::uint64_t{h})}});
    }
};

// A pinned file is answered with the id that pin_list and pin_close use.
TEST_F(PinCaptureTest, APinnedFileAnswersWithItsPinId) {
    pins::Pins& pins = started_pins(*app_);
    std::vector<std::uint8_t> rgba(std::size_t{20} * 12 * 4, 90);
    const auto png = image::encode_rgba_png(rgba, 20, 12).value();
    const std::filesystem::path file = folder_.path() / "pin-me.png";
    ASSERT_TRUE(platform::write_file_atomic(
        file, std::string_view(reinterpret_cast<const char*>(png.data()), png.size())));
    cli_server::CommandTable table;
    register_pin_requests(table, *app_);
    const cli_server::RequestContext context{folder_.path(), folder_.path()};
    auto answer = run_with_main_loop([&] {
        return table.execute({cli_ipc::Command::pin_image, cli_ipc::PinImage{file}}, context);
    });
    ASSERT_TRUE(answer) << answer.error().message;
    const json::Value* id = answer->find("pinId");
    ASSERT_NE(id, nullptr) << json::write_compact(*answer);
    ASSERT_TRUE(id->as_u64());
    EXPECT_TRUE(pins.window_state(*id->as_u64()).has_value());
    EXPECT_TRUE(answer->find("pinned")->as_bool());
}

TEST_F(PinCaptureTest, RenderedAndCutPinsOpenAndEveryRefusalLeavesTheSessionOpen) {
    run_with_main_loop([&] {
        start_pins(*app_);
        return 0;
    });
    pins::PinRegistry& registry = app_pins(*app_).registry();
    const std::string failed = app_->native_text(pins::kTextPinFailed);
    open_session("31", capture::CaptureAction::region);  // a 4 x 3 screenshot

    const json::Value none;
    struct Refusal {
        const char* name;
        Call call;
        std::string error;
    } refusals[] = {
        {"another window", pin_call("31", rect(0, 0, 2, 2), png_data_url(2, 2), none, "main"),
         failed},
        {"another session", pin_call("30", rect(0, 0, 2, 2), png_data_url(2, 2), none), failed},
        {"empty region", pin_call("31", rect(0, 0, 0, 2), png_data_url(2, 2), none), failed},
        {"one pixel past the edge", pin_call("31", rect(1, 0, 4, 2), png_data_url(4, 2), none),
         failed},
        {"styled size differs",
         pin_call("31", rect(0, 0, 2, 2), png_data_url(2, 2),
                  json::Value(
                      json::Array{json::Value(std::uint64_t{3}), json::Value(std::uint64_t{2})})),
         "Invalid pin image size"},
        {"picture of another size", pin_call("31", rect(0, 0, 2, 2), png_data_url(3, 2), none),
         "Invalid pin image size"},
        {"not a PNG data URL", pin_call("31", rect(0, 0, 2, 2), "data:text/plain;base64,AA", none),
         i18n::interface_text(runtime::kPngDataRequired)},
    };
    for (Refusal& r : refusals) {
        const Answer answer =
            run_with_main_loop([&] { return find_command("pin_capture")->body(*app_, r.call); });
        EXPECT_EQ(answer.kind, Answer::Kind::error_text) << r.name;
        EXPECT_EQ(answer.data, r.error) << r.name;
        EXPECT_EQ(registry.open_count(), 0u) << r.name;
        EXPECT_TRUE(session_open()) << r.name;
    }

    // A region filling the screenshot, styled larger by the overlay.
    const Answer pinned = run_with_main_loop([&] {
        return find_command("pin_capture")
            ->body(*app_, pin_call("31", rect(0, 0, 4, 3), png_data_url(6, 5),
                                   json::Value(json::Array{json::Value(std::uint64_t{6}),
                                                           json::Value(std::uint64_t{5})})));
    });
    ASSERT_EQ(pinned.kind, Answer::Kind::json) << pinned.data;
    EXPECT_EQ(pinned.data, "null");
    ASSERT_EQ(registry.open_count(), 1u);
    EXPECT_EQ(registry.find(registry.ids().front())->image->width, 6u);
    EXPECT_FALSE(session_open());

    // The selection-only pin is cut from the frozen screenshot, whose
    // pixel bytes count up from 0; other sessions may not use it.
    open_session("32", capture::CaptureAction::region);
    capture::CapturePinRequest cut{"32", capture::Rect{1, 1, 2, 2}, {}, {}, {}, {}};
    auto refused = run_with_main_loop([&] { return pin_capture_impl(*app_, cut); });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), failed);
    EXPECT_TRUE(session_open());

    open_session("33", capture::CaptureAction::capture_pin);
    cut.capture_id = "33";
    auto made = run_with_main_loop([&] { return pin_capture_impl(*app_, cut); });
    ASSERT_TRUE(made) << made.error();
    EXPECT_FALSE(session_open());
    ASSERT_EQ(registry.open_count(), 2u);
    const auto picture = registry.find(registry.ids().back())->image;
    ASSERT_EQ(picture->width, 2u);
    ASSERT_EQ(picture->height, 2u);
    // Row 1, column 1 of a 4-pixel-wide screenshot starts at byte 20.
    EXPECT_EQ(picture->pixels[0], 20);
    EXPECT_EQ(picture->pixels[8], 36);  // row 2, column 1
    EXPECT_EQ(run_with_main_loop([&] { return app_pins(*app_).close(std::nullopt, true); }).value(),
              std::optional<std::size_t>(2));

    // A session that ends some other way while its picture is prepared
    // (a second pin, a cancel) takes its pin with it.
    open_session("34", capture::CaptureAction::region);
    capture::CapturePinRequest late{"34", capture::Rect{0, 0, 2, 2}, {}, {}, {}, {}};
    late.rendered = [&]() -> std::expected<image::Image, std::string> {
        (void)capture::finish_capture_on_main(app_capture_system(*app_), std::string("34"),
                                              capture::FinishCancel{});
        return image::Image{2, 2, 8, std::vector<std::uint8_t>(16, 200)};
    };
    auto lost = run_with_main_loop([&] { return pin_capture_impl(*app_, late); });
    ASSERT_FALSE(lost);
    EXPECT_EQ(lost.error(), failed);
    EXPECT_EQ(registry.open_count(), 0u) << "the pin went with the session it came from";
    EXPECT_FALSE(session_open());
}

}  // namespace
}  // namespace quillex::shell

namespace quillex::shell {
namespace {

// The app's shutdown runs on the main thread once the loop has ended:
// a pin open then is closed there, its window leaves the display, no pin
// opens afterwards, and the app can then go from any thread.
TEST_F(PinCaptureTest, APinOpenAtExitIsClosedOnTheMainThreadBeforeTheAppGoes) {
    pins::Pins& pins = started_pins(*app_);
    auto shown_pin = open_shown_pin(pins, 300, 200);
    ASSERT_TRUE(shown_pin) << shown_pin.error();
    const auto& [opened, shown] = *shown_pin;
    ASSERT_TRUE(x_window_exists(shown.native_id));

    app_->shutdown();  // no loop turns here, as after the loop's end
    EXPECT_EQ(pins.registry().open_count(), 0u);
    EXPECT_FALSE(pins.window_state(opened));
    EXPECT_TRUE(spin_main_loop_until([&] { return !x_window_exists(shown.native_id); }, 5s))
        << "the pin's window outlived the exit";

    auto late = run_with_main_loop([&] { return pins.open(pin_request(320, 220)); });
    EXPECT_FALSE(late) << "a pin opened after the shutdown";
    EXPECT_EQ(pins.registry().open_count(), 0u);

    // Nothing of the display is left for the pins' destructor, which may
    // now run on any thread.
    std::thread([&] { app_.reset(); }).join();
}

}  // namespace
}  // namespace quillex::shell

namespace quillex::shell {
namespace {

bool pin_mapped(pins::Pins& pins, std::uint64_t id) {
    auto state = pins.window_state(id);
    return state && state->mapped;
}

// A grab runs off the main thread, through every hider of the app, as a
// capture's does.
auto start_grab(App& app) {
    return std::async(std::launch::async, [&app] {
        return capture::hide_floating_windows(app_capture_system(app).own_windows);
    });
}

// An open pin steps aside for a grab and comes back; with none open a grab
// starts without the main thread, and a pin opened during it stays hidden
// until it ends.
TEST_F(PinCaptureTest, PinsStayOutOfGrabsAndComeBackAfterThem) {
    pins::Pins& pins = started_pins(*app_);
    auto shown_pin = open_shown_pin(pins, 260, 180);
    ASSERT_TRUE(shown_pin) << shown_pin.error();
    const std::uint64_t shown = shown_pin->first;

    auto hiding = start_grab(*app_);
    ASSERT_TRUE(spin_main_loop_until(
        [&] { return hiding.wait_for(0s) == std::future_status::ready; }, 10s));
    auto hidden = hiding.get();
    ASSERT_TRUE(hidden) << hidden.error();
    EXPECT_FALSE(pin_mapped(pins, shown)) << "the pin showed in the grab";
    for (const capture::HiddenWindow& w : *hidden) w.show_again();
    EXPECT_TRUE(spin_main_loop_until([&] { return pin_mapped(pins, shown); }, 10s));

    ASSERT_EQ(run_with_main_loop([&] { return pins.close(std::nullopt, true); }).value(),
              std::optional<std::size_t>(1));
    // No loop turns while this grab starts: it must not need one.
    auto quiet = start_grab(*app_);
    ASSERT_EQ(quiet.wait_for(10s), std::future_status::ready);
    auto quiet_hidden = quiet.get();
    ASSERT_TRUE(quiet_hidden) << quiet_hidden.error();

    auto during = run_with_main_loop([&] { return pins.open(pin_request(280, 200)); });
    ASSERT_TRUE(during) << during.error();
    // Everything queued has run, the new window's events too.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    ASSERT_TRUE(pins.window_state(*during));
    EXPECT_FALSE(pin_mapped(pins, *during)) << "a pin opened during a grab showed in it";
    for (const capture::HiddenWindow& w : *quiet_hidden) w.show_again();
    EXPECT_TRUE(spin_main_loop_until([&] { return pin_mapped(pins, *during); }, 10s))
        << "the pin opened during the grab never showed";
    EXPECT_EQ(run_with_main_loop([&] { return pins.close(std::nullopt, true); }).value(),
              std::optional<std::size_t>(1));
}

}  // namespace
}  // namespace quillex::shell
