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

// The overlay on a 320 x 200 test pattern, driven by real pointer and key
// events; the back end's side is played by the answers.
class Overlay : public FrontEnd {
  protected:
    static constexpr int kWidth = 320, kHeight = 200;

    static std::array<std::uint8_t, 3> pixel_of(int x, int y) {
        return {static_cast<std::uint8_t>(x % 256), static_cast<std::uint8_t>(y % 256),
                static_cast<std::uint8_t>((x * 7 + y * 3) % 256)};
    }

    void TearDown() override {
        if (display) XCloseDisplay(display);
        FrontEnd::TearDown();
    }

    // Opens the overlay and waits until it has asked to be shown.
    void open() {
        std::string pattern(kWidth * kHeight * 4, '\0');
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
            Answer::json,
            R"({"id":"cap-1","action":"region","width":320,"height":200,"scaleFactor":1,
        "monitors":[{"x":0,"y":0,"width":320,"height":200}],"windows":[],"activeMonitor":0})"};
        answers["get_capture_frame"] = {Answer::bytes, pattern};
        answers["present_capture"] = {Answer::json, "null"};
        answers["remember_capture_region"] = {Answer::json, "null"};
        answers["export_capture"] = {Answer::json, R"({"saved":"/tmp/capture.png"})"};
        answers["close_capture"] = {Answer::json, "null"};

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
        origin = {bounds->inner.x, bounds->inner.y};
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
    }

    void move(int x, int y) {
        XTestFakeMotionEvent(display, -1, origin.x + x, origin.y + y, 0);
        XFlush(display);
        spin_for(30ms);
    }

    // A press at one point, a drag in ten steps and a release at the other,
    // all below the guide bar, which sits at the top of the monitor.
    void drag(int from_x, int from_y, int to_x, int to_y) {
        move(from_x, from_y);
        XTestFakeButtonEvent(display, 1, True, 0);
        XFlush(display);
        for (int step = 1; step <= 10; ++step)
            move(from_x + (to_x - from_x) * step / 10, from_y + (to_y - from_y) * step / 10);
        XTestFakeButtonEvent(display, 1, False, 0);
        XFlush(display);
    }

    // Draws a 200 x 100 area at (30, 80) or, should that drag come too early,
    // at (100, 90). The overlay takes presses once its answer to
    // present_capture has arrived, which this side cannot see; a drag made
    // before that is ignored, so drag until one is taken (the area is
    // remembered). The two drags start outside each other's area, so a late
    // second one still makes a whole area of its own.
    bool draw_area() {
        bool first = true;
        return spin_until(
            [&] {
                if (remembered() > 0) return true;
                if (first)
                    drag(30, 80, 230, 180);
                else
                    drag(300, 190, 100, 90);
                first = !first;
                return spin_until([&] { return remembered() > 0; }, 2s);
            },
            30s);
    }

    std::size_t remembered() const {
        std::size_t count = 0;
        for (const auto& call : calls) count += call.command == "remember_capture_region" ? 1 : 0;
        return count;
    }

    void press(KeySym key) {
        const KeyCode code = XKeysymToKeycode(display, key);
        XTestFakeKeyEvent(display, code, True, 0);
        XTestFakeKeyEvent(display, code, False, 0);
        XFlush(display);
    }

    std::string seen_calls() const {
        std::string seen;
        for (const auto& call : calls)
            seen += call.command + " " + (call.json ? call.body : std::string("<bytes>")) + "\n";
        return seen;
    }

    // The area and the pixels the overlay exported, checked against the
    // pattern; fails the test when the message is malformed.
    struct Exported {
        int x = -1, y = -1, width = 0, height = 0;
        int wrong_pixels = -1;
        bool with_draft = true;
    };

    Exported exported() const {
        Exported result;
        const platform::BridgeCall* call = call_of("export_capture");
        EXPECT_NE(call, nullptr);
        if (!call) return result;
        EXPECT_FALSE(call->json);
        const std::string& body = call->body;
        EXPECT_GE(body.size(), 4u);
        if (body.size() < 4) return result;
        std::uint32_t json_length = 0;
        for (int i = 3; i >= 0; --i)
            json_length = (json_length << 8) | static_cast<std::uint8_t>(body[i]);
        EXPECT_LE(4u + json_length, body.size());
        if (4u + json_length > body.size()) return result;
        auto meta = json::parse(std::string_view(body).substr(4, json_length));
        EXPECT_TRUE(meta);
        if (!meta) return result;
        EXPECT_EQ(meta->find("action")->as_string(), "save");
        EXPECT_EQ(meta->find("captureId")->as_string(), "cap-1");
        const json::Value* selection = meta->find("draft")->find("selection");
        EXPECT_NE(selection, nullptr);
        if (!selection) return result;
        result.x = static_cast<int>(selection->find("x")->as_i64().value_or(-1));
        result.y = static_cast<int>(selection->find("y")->as_i64().value_or(-1));
        result.width = static_cast<int>(selection->find("width")->as_i64().value_or(0));
        result.height = static_cast<int>(selection->find("height")->as_i64().value_or(0));
        const auto flattened_length = meta->find("flattenedLength")->as_u64();
        EXPECT_TRUE(flattened_length);
        if (!flattened_length) return result;
        EXPECT_EQ(4u + json_length + *flattened_length, body.size());
        const auto* png = reinterpret_cast<const std::uint8_t*>(body.data() + 4 + json_length);
        auto decoded = image::decode_image({png, static_cast<std::size_t>(*flattened_length)},
                                           image::Format::Png);
        EXPECT_TRUE(decoded) << decoded.error().message;
        if (!decoded) return result;
        EXPECT_EQ(decoded->width, static_cast<std::uint32_t>(result.width));
        EXPECT_EQ(decoded->height, static_cast<std::uint32_t>(result.height));
        result.wrong_pixels = 0;
        for (std::uint32_t y = 0; y < decoded->height; ++y)
            for (std::uint32_t x = 0; x < decoded->width; ++x) {
                const auto want =
                    pixel_of(result.x + static_cast<int>(x), result.y + static_cast<int>(y));
                const std::uint8_t* got = decoded->row(y) + x * 4;
                if (got[0] != want[0] || got[1] != want[1] || got[2] != want[2])
                    ++result.wrong_pixels;
            }
        if (const platform::BridgeCall* closed = call_of("close_capture"))
            result.with_draft = !json::parse(closed->body)->find("draft")->is_null();
        return result;
    }

    Display* display = nullptr;
    struct {
        int x = 0, y = 0;
    } origin;
};

TEST_F(Overlay, DragAndEnterSendTheSelectedPixels) {
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_TRUE(draw_area()) << "no drag was taken";
    screenshot(*host, "capture", "capture-overlay-selected.png");
    press(XK_Return);
    ASSERT_TRUE(spin_until([&] { return call_of("close_capture") != nullptr; }))
        << "the overlay did not finish; calls: " << seen_calls();

    const Exported area = exported();
    EXPECT_TRUE((area.x == 30 && area.y == 80) || (area.x == 100 && area.y == 90))
        << "the area is at " << area.x << ", " << area.y;
    EXPECT_EQ(area.width, 200);
    EXPECT_EQ(area.height, 100);
    EXPECT_EQ(area.wrong_pixels, 0) << "pixels differ from the test pattern";
    // The saved capture closes without a draft.
    EXPECT_FALSE(area.with_draft);
}

TEST_F(Overlay, TypedWidthReplacesTheAreaBeforeTheSave) {
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_TRUE(draw_area()) << "no drag was taken";
    const std::size_t before = remembered();
    // The size form opens on its width field with the text selected; typing
    // replaces it and Enter applies the form, which closes as nothing was
    // adjusted.
    press(XK_d);
    for (KeySym key : {XK_1, XK_2, XK_0}) press(key);
    press(XK_Return);
    ASSERT_TRUE(spin_until([&] { return remembered() > before; }))
        << "the typed size was not applied; calls: " << seen_calls();
    press(XK_Return);
    ASSERT_TRUE(spin_until([&] { return call_of("close_capture") != nullptr; }))
        << "the overlay did not finish; calls: " << seen_calls();

    const Exported area = exported();
    EXPECT_EQ(area.width, 120);
    EXPECT_EQ(area.height, 100);
    EXPECT_EQ(area.wrong_pixels, 0) << "pixels differ from the test pattern";
}

}  // namespace
}  // namespace quillex::config
