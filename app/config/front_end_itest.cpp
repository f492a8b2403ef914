// The embedded front end in real web views: the main window renders from the
// asset table, and the capture overlay takes a dragged area and sends the
// area's pixels back. The test plays the back end's commands itself, so it
// checks the pages, not the capture engine. Screenshots of both windows
// are kept under <build>/test-artifacts.
#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/config/assets.hpp"
#include "platform/testing/main_loop_spin.hpp"
#include "quillex/platform/main_loop.hpp"
#include "quillex/platform/screen.hpp"
#include "quillex/platform/webview.hpp"
#include "shared/image/image.hpp"
#include "shared/json/json.hpp"

// X11 last: its macros clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef None
#undef Bool
#undef Status

namespace quillex::config {
namespace {

using namespace std::chrono_literals;

using platform::testing::spin_for;
using platform::testing::spin_until;

std::filesystem::path artifact_folder() {
    std::filesystem::path folder = std::filesystem::path(QUILLEX_BUILD_DIR) / "test-artifacts";
    std::filesystem::create_directories(folder);
    return folder;
}

// Keeps a picture of a window's page area; the distinct colour count shows
// whether anything was drawn.
std::size_t screenshot(platform::WebHost& web, std::string_view label, std::string_view file) {
    auto bounds = web.bounds(label);
    if (!bounds) return 0;
    auto pixels = platform::system_screen().grab(bounds->inner.x, bounds->inner.y,
                                                 bounds->inner.width, bounds->inner.height);
    if (!pixels) return 0;
    auto png = image::encode_png({pixels->rgba, pixels->width, pixels->height, pixels->width * 4u});
    if (png) {
        std::ofstream out(artifact_folder() / file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(png->data()),
                  static_cast<std::streamsize>(png->size()));
    }
    std::set<std::uint32_t> colours;
    for (std::size_t i = 0; i + 3 < pixels->rgba.size(); i += 4)
        colours.insert((pixels->rgba[i] << 16) | (pixels->rgba[i + 1] << 8) | pixels->rgba[i + 2]);
    return colours.size();
}

struct Answer {
    enum Kind { json, bytes, error } kind = json;
    std::string data;
};

class FrontEnd : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        auto ready = platform::init_gui();
        ASSERT_TRUE(ready) << ready.error().message;
    }

    void SetUp() override {
        platform::WebHostOptions options;
        options.app_pages = make_app_pages_handler();
        options.bridge = [this](platform::BridgeCall call, platform::CallResponder responder) {
            calls.push_back(call);
            auto found = answers.find(call.command);
            const Answer answer = found != answers.end()
                                      ? found->second
                                      : Answer{Answer::error, "not available in this build"};
            if (answer.kind == Answer::json)
                responder.resolve_json(answer.data);
            else if (answer.kind == Answer::bytes)
                responder.resolve_bytes(answer.data);
            else
                responder.reject(answer.data);
        };
        auto web = platform::WebHost::create(std::move(options));
        ASSERT_TRUE(web) << web.error().message;
        host = std::move(*web);
    }

    void TearDown() override {
        if (!host) return;
        for (const auto& label : host->window_labels()) (void)host->close(label);
        spin_until([&] { return host->window_labels().empty(); });
        host.reset();
    }

    const platform::BridgeCall* call_of(std::string_view command) const {
        for (const auto& call : calls)
            if (call.command == command) return &call;
        return nullptr;
    }

    std::unique_ptr<platform::WebHost> host;
    std::map<std::string, Answer, std::less<>> answers;
    std::vector<platform::BridgeCall> calls;
};

TEST_F(FrontEnd, MainWindowRendersAndReadsItsSettings) {
    answers["get_settings"] = {Answer::json,
                               R"({"language":"en","appearance":"light","onboarded":true})"};
    answers["next_capture_delay"] = {Answer::json, "null"};
    answers["get_picked_colours"] = {Answer::json, "[]"};
    ASSERT_TRUE(host->create_window({.label = "main",
                                     .url = "index.html",
                                     .title = "quillex",
                                     .inner_size = platform::ScreenSize{980, 680},
                                     .position = platform::ScreenPoint{0, 0}}));
    // The page asks for its settings, then the native status (which this
    // back end does not have, so the page shows that error).
    ASSERT_TRUE(spin_until([&] { return call_of("get_native_status") != nullptr; }));
    ASSERT_NE(call_of("get_settings"), nullptr);
    EXPECT_EQ(call_of("get_settings")->window_label, "main");
    // The page paints some time after its reads; a busy machine may take long.
    EXPECT_TRUE(spin_until([&] {
        spin_for(100ms);
        return screenshot(*host, "main", "main-window.png") > 8u;
    })) << "the main window looks blank";
}

TEST_F(FrontEnd, OverlayDragAndEnterSendTheSelectedPixels) {
    constexpr int kWidth = 320, kHeight = 200;
    std::string pattern(kWidth * kHeight * 4, '\0');
    const auto pixel_of = [](int x, int y) {
        return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(x % 256),
                                           static_cast<std::uint8_t>(y % 256),
                                           static_cast<std::uint8_t>((x * 7 + y * 3) % 256)};
    };
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const auto c = pixel_of(x, y);
            std::memcpy(&pattern[(y * kWidth + x) * 4], c.data(), 3);
            pattern[(y * kWidth + x) * 4 + 3] = static_cast<char>(255);
        }
    answers["get_settings"] = {
        Answer::json,
        R"({"language":"en","showLoupe":false,"snapSelectionEdges":false,"imageDestination":"folder"})"};
    answers["get_capture"] = {
        Answer::json, R"({"id":"cap-1","action":"region","width":320,"height":200,"scaleFactor":1,
        "monitors":[{"x":0,"y":0,"width":320,"height":200}],"windows":[],"activeMonitor":0})"};
    answers["get_capture_frame"] = {Answer::bytes, pattern};
    answers["present_capture"] = {Answer::json, "null"};
    answers["remember_capture_region"] = {Answer::json, "null"};
    answers["export_capture"] = {Answer::json, R"({"saved":"/tmp/capture.png"})"};
    answers["close_capture"] = {Answer::json, "null"};
    answers["editor_double_click_interval"] = {Answer::json, "400"};

    ASSERT_TRUE(host->create_window({.label = "capture",
                                     .url = "index.html?capture=1",
                                     .title = "capture",
                                     .inner_size = platform::ScreenSize{kWidth, kHeight},
                                     .position = platform::ScreenPoint{200, 150},
                                     .decorations = false,
                                     .resizable = false}));
    ASSERT_TRUE(spin_until([&] { return call_of("present_capture") != nullptr; }))
        << "the overlay never opened";
    const platform::BridgeCall* frame = call_of("get_capture_frame");
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(json::parse(frame->body)->find("captureId")->as_string(), "cap-1");
    screenshot(*host, "capture", "capture-overlay.png");

    auto bounds = host->bounds("capture");
    ASSERT_TRUE(bounds);

    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const int x0 = bounds->inner.x, y0 = bounds->inner.y;
    const auto move = [&](int x, int y) {
        XTestFakeMotionEvent(display, -1, x0 + x, y0 + y, 0);
        XFlush(display);
        spin_for(30ms);
    };
    // A press at one point, a drag in ten steps and a release at the other,
    // all below the guide bar, which sits at the top of the monitor.
    const auto drag = [&](int from_x, int from_y, int to_x, int to_y) {
        move(from_x, from_y);
        XTestFakeButtonEvent(display, 1, True, 0);
        XFlush(display);
        for (int step = 1; step <= 10; ++step)
            move(from_x + (to_x - from_x) * step / 10, from_y + (to_y - from_y) * step / 10);
        XTestFakeButtonEvent(display, 1, False, 0);
        XFlush(display);
    };
    // The overlay takes presses once its answer to present_capture has
    // arrived, which this side cannot see; a drag made before that is
    // ignored, so drag until one is taken (the area is remembered). The two
    // drags start outside each other's area, so a late second one still
    // makes a whole area of its own.
    bool first = true;
    ASSERT_TRUE(spin_until(
        [&] {
            if (call_of("remember_capture_region") != nullptr) return true;
            if (first)
                drag(30, 80, 230, 180);
            else
                drag(300, 190, 100, 90);
            first = !first;
            return spin_until([&] { return call_of("remember_capture_region") != nullptr; }, 2s);
        },
        30s))
        << "no drag was taken";
    screenshot(*host, "capture", "capture-overlay-selected.png");
    const KeyCode enter = XKeysymToKeycode(display, XK_Return);
    XTestFakeKeyEvent(display, enter, True, 0);
    XTestFakeKeyEvent(display, enter, False, 0);
    XFlush(display);

    ASSERT_TRUE(spin_until([&] { return call_of("close_capture") != nullptr; }))
        << "the overlay did not finish; calls: " << [&] {
               std::string seen;
               for (const auto& call : calls)
                   seen +=
                       call.command + " " + (call.json ? call.body : std::string("<bytes>")) + "\n";
               return seen;
           }();
    XCloseDisplay(display);

    const platform::BridgeCall* exported = call_of("export_capture");
    ASSERT_NE(exported, nullptr);
    ASSERT_FALSE(exported->json);
    const std::string& body = exported->body;
    ASSERT_GE(body.size(), 4u);
    std::uint32_t json_length = 0;
    for (int i = 3; i >= 0; --i)
        json_length = (json_length << 8) | static_cast<std::uint8_t>(body[i]);
    ASSERT_LE(4u + json_length, body.size());
    auto meta = json::parse(std::string_view(body).substr(4, json_length));
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->find("action")->as_string(), "save");
    EXPECT_EQ(meta->find("captureId")->as_string(), "cap-1");
    const json::Value* selection = meta->find("draft")->find("selection");
    ASSERT_NE(selection, nullptr);
    const int left = static_cast<int>(selection->find("x")->as_i64().value_or(-1));
    const int top = static_cast<int>(selection->find("y")->as_i64().value_or(-1));
    EXPECT_TRUE((left == 30 && top == 80) || (left == 100 && top == 90))
        << "the area is at " << left << ", " << top;
    EXPECT_EQ(selection->find("width")->as_i64(), 200);
    EXPECT_EQ(selection->find("height")->as_i64(), 100);
    const auto flattened_length = meta->find("flattenedLength")->as_u64();
    ASSERT_TRUE(flattened_length);
    ASSERT_EQ(4u + json_length + *flattened_length, body.size());

    const auto* png = reinterpret_cast<const std::uint8_t*>(body.data() + 4 + json_length);
    auto decoded =
        image::decode_image({png, static_cast<std::size_t>(*flattened_length)}, image::Format::Png);
    ASSERT_TRUE(decoded) << decoded.error().message;
    ASSERT_EQ(decoded->width, 200u);
    ASSERT_EQ(decoded->height, 100u);
    int wrong = 0;
    for (std::uint32_t y = 0; y < decoded->height; ++y)
        for (std::uint32_t x = 0; x < decoded->width; ++x) {
            const auto want = pixel_of(left + static_cast<int>(x), top + static_cast<int>(y));
            const std::uint8_t* got = decoded->row(y) + x * 4;
            if (got[0] != want[0] || got[1] != want[1] || got[2] != want[2]) ++wrong;
        }
    EXPECT_EQ(wrong, 0) << "pixels differ from the test pattern";

    // The saved capture closes without a draft; the region was remembered first.
    auto closed = json::parse(call_of("close_capture")->body);
    ASSERT_TRUE(closed);
    EXPECT_TRUE(closed->find("draft")->is_null());
    EXPECT_NE(call_of("remember_capture_region"), nullptr);
}

}  // namespace
}  // namespace quillex::config
