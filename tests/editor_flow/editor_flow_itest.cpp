// The image editor in the real app: quillex-cli annotate opens a picture,
// XTest draws a spotlight, a rectangle, an arrow and a line, Ctrl+Z takes the
// line back, Ctrl+S saves, and the saved file holds the shapes at their pixels.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/testing/waiting.hpp"
#include "shared/image/image.hpp"
#include "shared/json/json.hpp"
#include "tests/flow_support/cli_run_itest_support.hpp"
// Xlib's macros clash with the names above: it comes last.
// clang-format off
#include "tests/desktop_flow/running_app.hpp"
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
// clang-format on

namespace quillex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using cli_testing::Outcome;
using platform::testing::wait_until;
using testing::Rect;

struct Colour {
    std::uint8_t r, g, b;
    bool operator==(const Colour&) const = default;
};
constexpr Colour kPicture{20, 120, 200};
constexpr Colour kInk{0xfa, 0x5f, 0x55};  // the editor's first swatch
constexpr std::uint32_t kWidth = 400, kHeight = 300;
// Outside a spotlight of the default width 4 the picture is under black at
// opacity 0.2 + 4 × 0.055.
constexpr double kDimmedBy = 1 - 0.42;

bool dimmed(Colour c) {
    const auto near = [](std::uint8_t got, std::uint8_t from) {
        return std::abs(int(got) - int(from * kDimmedBy + 0.5)) <= 2;
    };
    return near(c.r, kPicture.r) && near(c.g, kPicture.g) && near(c.b, kPicture.b);
}

Colour pixel(const image::Image& picture, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = picture.row(y) + x * 4;
    return {p[0], p[1], p[2]};
}

std::ostream& operator<<(std::ostream& out, const Colour& c) {
    return out << '(' << int(c.r) << ',' << int(c.g) << ',' << int(c.b) << ')';
}

struct Probe {
    std::uint32_t x, y;
    Colour expected;
    const char* what;
};

void expect_pixels(const image::Image& picture, std::span<const Probe> probes) {
    for (const Probe& probe : probes)
        EXPECT_EQ(pixel(picture, probe.x, probe.y), probe.expected) << probe.what;
}

class EditorFlow : public testing::XTestAppTest {
  protected:
    fs::path write_picture() {
        const fs::path path = dir / "plain.png";
        testing::write_solid_png(path, kWidth, kHeight, kPicture.r, kPicture.g, kPicture.b);
        return path;
    }

    image::Image screen(const std::string& file) {
        const int screen_number = DefaultScreen(display);
        const Rect all{0, 0, DisplayWidth(display, screen_number),
                       DisplayHeight(display, screen_number)};
        return testing::grab_screen(display, all, file).picture;
    }

    // The picture's place on the screen: the box of its colour, once it
    // shows whole.
    std::optional<Rect> find_picture() {
        std::optional<Rect> found;
        wait_until(
            [&] {
                const image::Image shot = screen("editor-open.png");
                int left = INT32_MAX, top = INT32_MAX, right = -1, bottom = -1;
                for (std::uint32_t y = 0; y < shot.height; ++y)
                    for (std::uint32_t x = 0; x < shot.width; ++x)
                        if (pixel(shot, x, y) == kPicture) {
                            left = std::min(left, int(x));
                            top = std::min(top, int(y));
                            right = std::max(right, int(x));
                            bottom = std::max(bottom, int(y));
                        }
                if (right - left + 1 != int(kWidth) || bottom - top + 1 != int(kHeight))
                    return false;
                found = Rect{left, top, int(kWidth), int(kHeight)};
                return true;
            },
            20s);
        return found;
    }

    bool picture_shown() {
        const image::Image shot = screen("editor-closed.png");
        for (std::uint32_t y = 0; y < shot.height; ++y)
            for (std::uint32_t x = 0; x < shot.width; ++x)
                if (pixel(shot, x, y) == kPicture) return true;
        return false;
    }

    // The screen's colour at a point of the picture.
    Colour on_screen(int x, int y) {
        const Rect one{origin.x + x, origin.y + y, 1, 1};
        return pixel(testing::grab_screen(display, one, "editor-point.png").picture, 0, 0);
    }

    void pointer_to(int x, int y) {
        XTestFakeMotionEvent(display, -1, origin.x + x, origin.y + y, CurrentTime);
        XFlush(display);
    }
    void button(bool down) {
        XTestFakeButtonEvent(display, 1, down ? True : False, CurrentTime);
        XFlush(display);
    }
    void drag(int x0, int y0, int x1, int y1) {
        pointer_to(x0, y0);
        button(true);
        for (int step = 1; step <= 8; ++step)
            pointer_to(x0 + (x1 - x0) * step / 8, y0 + (y1 - y0) * step / 8);
        button(false);
    }
    void key(KeySym symbol, bool control = false) {
        const KeyCode ctrl = XKeysymToKeycode(display, XK_Control_L);
        const KeyCode code = XKeysymToKeycode(display, symbol);
        if (control) XTestFakeKeyEvent(display, ctrl, True, CurrentTime);
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        if (control) XTestFakeKeyEvent(display, ctrl, False, CurrentTime);
        XFlush(display);
    }

    // The window above the picture, where the tool bar is.
    std::vector<std::uint8_t> above_picture() {
        const int screen_number = DefaultScreen(display);
        const Rect band{0, 0, DisplayWidth(display, screen_number), origin.y};
        return testing::grab_screen(display, band, "editor-tools.png").picture.pixels;
    }

    // A tool key; the tool bar shows the new tool as pressed. The key is
    // pressed again while the bar stays as it was: on a busy machine the
    // first one can arrive before the window manager has handed the window
    // the keyboard, and choosing the same tool twice changes nothing.
    void choose_tool(KeySym symbol) {
        const auto before = above_picture();
        bool changed = false;
        for (int attempt = 0; attempt < 5 && !changed; ++attempt) {
            key(symbol);
            changed = wait_until([&] { return above_picture() != before; }, 3s);
        }
        EXPECT_TRUE(changed) << "the tool bar did not change";
    }

    std::vector<fs::path> saved_pictures() {
        std::vector<fs::path> found;
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(dir / "home", error);
             !error && it != fs::recursive_directory_iterator(); it.increment(error))
            if (it->is_regular_file() && it->path().extension() == ".png")
                found.push_back(it->path());
        return found;
    }

    // Waits for the one saved file to be complete and decodes it.
    std::optional<image::Image> saved_picture(const std::string& artifact) {
        std::vector<fs::path> saved;
        if (!wait_until(
                [&] {
                    saved = saved_pictures();
                    return !saved.empty();
                },
                20s)) {
            ADD_FAILURE() << "nothing was saved";
            return std::nullopt;
        }
        EXPECT_EQ(saved.size(), 1u);
        std::optional<image::Image> decoded;
        // The file is complete once it decodes.
        const bool complete = wait_until(
            [&] {
                std::ifstream in(saved[0], std::ios::binary);
                const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
                auto image = image::decode_checked(bytes);
                if (image) decoded = std::move(image->image);
                return decoded.has_value();
            },
            10s);
        EXPECT_TRUE(complete) << "the saved file never decoded";
        if (complete)
            fs::copy_file(saved[0], testing::artifact_folder() / artifact,
                          fs::copy_options::overwrite_existing);
        return decoded;
    }

    void open_picture() {
        const fs::path picture = write_picture();
        const Outcome opened = run_cli({"annotate", picture.string()});
        ASSERT_EQ(opened.status, 0) << opened.err << opened.out;
        auto placed = find_picture();
        ASSERT_TRUE(placed.has_value()) << "the picture never showed whole at its own size";
        origin = *placed;
        // A save's quick access card shows the saved picture, which would
        // keep its colour on the screen once the editor has closed.
        const Outcome no_cards = run_cli({"settings", "set", "quickAccessShow", "never"});
        ASSERT_EQ(no_cards.status, 0) << no_cards.err << no_cards.out;
        // A click gives the window the keyboard; it is too small to draw.
        pointer_to(200, 150);
        button(true);
        button(false);
    }

    void shift_tab() {
        const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
        XTestFakeKeyEvent(display, shift, True, CurrentTime);
        key(XK_Tab);
        XTestFakeKeyEvent(display, shift, False, CurrentTime);
        XFlush(display);
    }

    Rect origin;
};

TEST_F(EditorFlow, DrawsUndoesAndSavesTheAnnotatedPicture) {
    ASSERT_NO_FATAL_FAILURE(open_picture());

    // Keys and pointer events reach the page by separate roads: each step
    // waits for the last one to show before the next. The spotlight comes
    // first, so the shapes drawn after it stay undimmed.
    choose_tool(XK_f);
    drag(20, 20, 380, 280);
    // The dimming shows with the drag's first move, its clear area with the
    // last one: both are waited for.
    ASSERT_TRUE(wait_until([&] { return dimmed(on_screen(5, 5)); }, 10s))
        << "the spotlight did not dim outside its area: " << on_screen(5, 5);
    EXPECT_TRUE(wait_until([&] { return on_screen(300, 150) == kPicture; }, 10s))
        << "the spotlight's area stays clear: " << on_screen(300, 150);
    choose_tool(XK_a);
    drag(50, 200, 300, 200);
    ASSERT_TRUE(wait_until([&] { return on_screen(175, 200) == kInk; }, 10s))
        << "the arrow did not show";
    choose_tool(XK_r);
    drag(50, 50, 150, 120);
    ASSERT_TRUE(wait_until([&] { return on_screen(50, 85) == kInk; }, 10s))
        << "the rectangle did not show";
    choose_tool(XK_l);
    drag(50, 260, 350, 260);
    ASSERT_TRUE(wait_until([&] { return on_screen(200, 260) == kInk; }, 10s))
        << "the line did not show: " << on_screen(200, 260);
    EXPECT_EQ(on_screen(100, 85), kPicture) << "the rectangle is an outline";
    screen("editor-drawn.png");
    key(XK_z, true);
    EXPECT_TRUE(wait_until([&] { return on_screen(200, 260) == kPicture; }, 10s))
        << "Ctrl+Z left the line: " << on_screen(200, 260);

    key(XK_s, true);
    std::optional<image::Image> decoded = saved_picture("editor-saved.png");
    ASSERT_TRUE(decoded.has_value());
    ASSERT_EQ(decoded->width, kWidth);
    ASSERT_EQ(decoded->height, kHeight);

    const Probe probes[] = {
        {50, 85, kInk, "rectangle, left side"},       {150, 85, kInk, "rectangle, right side"},
        {100, 50, kInk, "rectangle, top side"},       {100, 120, kInk, "rectangle, bottom side"},
        {100, 85, kPicture, "inside the rectangle"},  {175, 200, kInk, "arrow shaft"},
        {292, 196, kInk, "arrow head, upper line"},   {292, 203, kInk, "arrow head, lower line"},
        {175, 210, kPicture, "beside the arrow"},     {200, 260, kPicture, "the undone line"},
        {300, 150, kPicture, "inside the spotlight"},
    };
    expect_pixels(*decoded, probes);
    for (const auto& [x, y] : {std::pair{5u, 5u}, {395u, 150u}, {200u, 295u}})
        EXPECT_TRUE(dimmed(pixel(*decoded, x, y)))
            << "outside the spotlight at " << x << "," << y << ": " << pixel(*decoded, x, y);

    // The editor closes after a save.
    EXPECT_TRUE(wait_until([&] { return !picture_shown(); }, 10s));
}

// Crop mode from the "More actions" menu by keyboard: a new area drawn on
// the picture is what the save writes, with the strokes moved into it.
TEST_F(EditorFlow, SavesOnlyTheCroppedArea) {
    ASSERT_NO_FATAL_FAILURE(open_picture());
    // The editor opens with the select tool: with nothing selected no options
    // show, so from the canvas the focus goes back over Cancel to the menu
    // button.
    const auto before = screen("editor-menu-closed.png").pixels;
    shift_tab();
    shift_tab();
    key(XK_Return);
    ASSERT_TRUE(wait_until([&] { return screen("editor-menu-open.png").pixels != before; }, 10s))
        << "the menu did not open";
    // Choose file location, Save as PDF, Share with a link, Pin to screen, Crop area
    for (int i = 0; i < 4; ++i) key(XK_Down);
    const Rect shown{origin.x, origin.y, int(kWidth), int(kHeight)};
    const auto plain = testing::grab_screen(display, shown, "editor-plain.png").picture.pixels;
    key(XK_Return);
    // The whole picture is the area at first: its frame and handles show on it.
    ASSERT_TRUE(wait_until(
        [&] {
            return testing::grab_screen(display, shown, "editor-framed.png").picture.pixels !=
                   plain;
        },
        10s))
        << "crop mode did not frame the area";
    drag(100, 60, 300, 200);
    ASSERT_TRUE(wait_until([&] { return on_screen(30, 250).b < kPicture.b - 40; }, 10s))
        << "the picture outside the new area is not dimmed: " << on_screen(30, 250);
    // A drawing tool ends crop mode; the area stays for the save.
    choose_tool(XK_r);
    // Its options fill their row, and crop mode's dimming is gone; the
    // picture stays where it was, so a press lands where it was aimed.
    const auto placed = find_picture();
    ASSERT_TRUE(placed.has_value()) << "crop mode did not end with the rectangle tool";
    EXPECT_EQ(placed->x, origin.x);
    EXPECT_EQ(placed->y, origin.y) << "the options moved the picture";
    drag(150, 100, 250, 160);
    ASSERT_TRUE(wait_until([&] { return on_screen(150, 130) == kInk; }, 10s))
        << "the rectangle did not show";

    key(XK_s, true);
    std::optional<image::Image> decoded = saved_picture("editor-cropped.png");
    ASSERT_TRUE(decoded.has_value());
    ASSERT_EQ(decoded->width, 200u);
    ASSERT_EQ(decoded->height, 140u);
    // The area starts at (100, 60) of the picture.
    const Probe probes[] = {
        {0, 0, kPicture, "the area's corner"},       {199, 139, kPicture, "the far corner"},
        {50, 70, kInk, "rectangle, left side"},      {150, 70, kInk, "rectangle, right side"},
        {100, 40, kInk, "rectangle, top side"},      {100, 100, kInk, "rectangle, bottom side"},
        {100, 70, kPicture, "inside the rectangle"},
    };
    expect_pixels(*decoded, probes);
    EXPECT_TRUE(wait_until([&] { return !picture_shown(); }, 10s));
}

// While the unsaved-changes question is open the editor is in use: another
// image waits its turn instead of asking a second question over the first.
TEST_F(EditorFlow, AnotherImageIsRefusedWhileTheUnsavedQuestionIsOpen) {
    ASSERT_NO_FATAL_FAILURE(open_picture());
    choose_tool(XK_r);
    drag(50, 50, 150, 120);
    ASSERT_TRUE(wait_until([&] { return on_screen(50, 85) == kInk; }, 10s))
        << "the rectangle did not show";
    key(XK_Escape);
    // The question comes up over the middle of the picture.
    ASSERT_TRUE(wait_until([&] { return on_screen(kWidth / 2, kHeight / 2) != kPicture; }, 20s))
        << "Escape after drawing did not ask about the unsaved changes";
    screen("editor-question.png");

    const Outcome second = run_cli({"annotate", write_picture().string(), "--timeout", "20"});
    EXPECT_NE(second.status, 0) << second.out;
    EXPECT_NE(second.err.find("busy"), std::string::npos) << second.err << second.out;

    // Declining the one question keeps the drawing and the picture it is on.
    key(XK_Escape);
    EXPECT_TRUE(wait_until([&] { return on_screen(kWidth / 2, kHeight / 2) == kPicture; }, 10s))
        << "a question stayed open: " << on_screen(kWidth / 2, kHeight / 2);
    EXPECT_EQ(on_screen(50, 85), kInk) << "declining lost the rectangle";
}

}  // namespace
}  // namespace quillex
