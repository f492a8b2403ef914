// Pins opened by quillex-cli in the real app: the pin shows its picture on
// the screen, stays out of the app's own screenshots and comes back at its
// place, is listed and closed from the command line, and reacts to the
// wheel, a drag, its close button and Escape.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/testing/waiting.hpp"
#include "shared/image/image.hpp"
#include "shared/json/json.hpp"
#include "tests/flow_support/cli_run_itest_support.hpp"
// Xlib's macros clash with the names above: it comes last.
// clang-format off
#include "tests/desktop_flow/running_app.hpp"
#include <X11/extensions/XTest.h>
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
};
constexpr Colour kPinColour{250, 20, 200};

bool has_colour(const image::Image& picture, Colour c, std::size_t* count = nullptr) {
    std::size_t found = 0;
    for (std::uint32_t y = 0; y < picture.height; ++y)
        for (std::uint32_t x = 0; x < picture.width; ++x) {
            const std::uint8_t* p = picture.row(y) + x * 4;
            if (p[0] == c.r && p[1] == c.g && p[2] == c.b) ++found;
        }
    if (count) *count = found;
    return found > 0;
}

class PinFlow : public testing::XTestAppTest {
  protected:
    // The command's JSON answer in its compact form.
    std::string answer(std::vector<std::string> args) {
        return json::write_compact(CliAppTest::answer(std::move(args)));
    }

    fs::path write_picture(const std::string& name, std::uint32_t width, std::uint32_t height) {
        const fs::path path = dir / name;
        testing::write_solid_png(path, width, height, kPinColour.r, kPinColour.g, kPinColour.b);
        return path;
    }

    // The app's shown windows: only pins show in a background start.
    std::vector<testing::ShownWindow> pins_shown() {
        const auto pid = app_pid();
        if (!pid) return {};
        return testing::shown_client_windows_of(display, *pid);
    }

    // Waits until exactly one pin shows and `fits` holds for its place.
    std::optional<Rect> wait_for_pin(const std::function<bool(const Rect&)>& fits,
                                     std::chrono::milliseconds deadline = 10s) {
        std::optional<Rect> seen;
        wait_until(
            [&] {
                const auto shown = pins_shown();
                last_seen.clear();
                for (const auto& s : shown)
                    last_seen += std::to_string(s.rect.x) + "," + std::to_string(s.rect.y) + " " +
                                 std::to_string(s.rect.width) + "x" +
                                 std::to_string(s.rect.height) + "; ";
                if (shown.size() != 1 || !fits(shown[0].rect)) return false;
                seen = shown[0].rect;
                return true;
            },
            deadline);
        return seen;
    }

    // The windows the last wait saw, for a failure's message.
    std::string last_seen;

    void pointer_to(int x, int y) {
        XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
        XFlush(display);
    }
    void click(unsigned button, bool down) {
        XTestFakeButtonEvent(display, button, down ? True : False, CurrentTime);
        XFlush(display);
    }
};

TEST_F(PinFlow, PinShowsOnScreenButNotInScreenshotsAndClosesFromTheCli) {
    const fs::path picture = write_picture("pin.png", 120, 90);
    EXPECT_EQ(answer({"pin", picture.string()}), R"({"pinId":1,"pinned":true})");
    const auto placed =
        wait_for_pin([](const Rect& r) { return r.width == 120 && r.height == 90; });
    ASSERT_TRUE(placed.has_value());

    // On the screen the pin's pixels show ...
    const Rect area = *placed;
    ASSERT_TRUE(wait_until(
        [&] {
            return has_colour(testing::grab_screen(display, area, "pin-on-screen.png").picture,
                              kPinColour);
        },
        10s));

    // ... but the app's own screenshot of that area holds none of them.
    const fs::path shot = dir / "out/shot.png";
    const std::string region = std::to_string(area.x) + "," + std::to_string(area.y) + "," +
                               std::to_string(area.width) + "," + std::to_string(area.height);
    const Outcome taken = run_cli({"screenshot", "--region", region, "--output", shot.string()});
    ASSERT_EQ(taken.status, 0) << taken.err << taken.out;
    std::ifstream in(shot, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    auto decoded = image::decode_checked(bytes);
    ASSERT_TRUE(decoded.has_value());
    ASSERT_EQ(decoded->image.width, 120u);
    std::size_t count = 0;
    EXPECT_FALSE(has_colour(decoded->image, kPinColour, &count)) << count << " pin pixels";

    // The pin is mapped again exactly where it was.
    const auto back = wait_for_pin([&](const Rect& r) {
        return r.x == area.x && r.y == area.y && r.width == 120 && r.height == 90;
    });
    EXPECT_TRUE(back.has_value());

    EXPECT_EQ(answer({"pin", "--list"}),
              R"({"pins":[{"clickThrough":false,"height":90,"id":1,"width":120}]})");
    EXPECT_EQ(answer({"pin", "--close", "1"}), R"({"closed":1})");
    EXPECT_TRUE(wait_until([&] { return pins_shown().empty(); }, 10s));
    EXPECT_EQ(answer({"pin", "--list"}), R"({"pins":[]})");

    const Outcome again = run_cli({"pin", "--close", "1"});
    EXPECT_NE(again.status, 0);
    EXPECT_NE((again.out + again.err).find("Pin 1 was not found."), std::string::npos)
        << again.out << again.err;
    EXPECT_EQ(answer({"pin", "--close-all"}), R"({"closed":0})");
}

TEST_F(PinFlow, BadFilesOpenNoPin) {
    const fs::path text = dir / "notes.png";
    std::ofstream(text) << "not a picture";
    const fs::path full = write_picture("full.png", 64, 48);
    const fs::path cut = dir / "cut.png";
    {
        std::ifstream in(full, std::ios::binary);
        std::string bytes{std::istreambuf_iterator<char>(in), {}};
        std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    }
    for (const fs::path& bad : {text, cut}) {
        const Outcome outcome = run_cli({"pin", bad.string()});
        EXPECT_NE(outcome.status, 0) << bad;
        EXPECT_NE((outcome.out + outcome.err)
                      .find("Could not open the image. Check the file and its access permissions."),
                  std::string::npos)
            << bad << ": " << outcome.out << outcome.err;
    }
    EXPECT_EQ(answer({"pin", "--list"}), R"({"pins":[]})");
}

TEST_F(PinFlow, WheelZoomsDragMovesAndTheCloseButtonAndEscapeClose) {
    const fs::path picture = write_picture("pin.png", 200, 100);
    // A pin opens by the pointer; one opened at a screen edge is kept on the
    // screen as it grows, which moves its corner, so it opens with room.
    pointer_to(100, 100);
    EXPECT_EQ(answer({"pin", picture.string()}), R"({"pinId":1,"pinned":true})");
    auto start = wait_for_pin([](const Rect& r) { return r.width == 200 && r.height == 100; });
    ASSERT_TRUE(start.has_value());

    // A notch up zooms about the pin's top-left corner: 1.12 times the size
    // a notch, the corner stays put. A notch the loaded machine delivered
    // late can land beside the one sent again, so the pin may grow by more
    // than one step; each step keeps the picture's 2:1 shape.
    // On a busy machine the first event can reach the pin before it takes
    // pointer events, and other tests on the display move the pointer too:
    // the pointer is put back and a notch sent again only while the size is
    // unchanged.
    // The notch zooms about where the pin last saw the pointer: first wait
    // until it shows that it is hovered (its close button), so the wheel
    // cannot arrive before the pointer's move.
    const auto hovered = [&](const Rect& r) {
        pointer_to(r.x, r.y);
        return testing::grab_screen(display, {r.x + r.width - 24, r.y, 24, 24}, "hover.png")
                   .colours > 1;
    };
    ASSERT_TRUE(wait_until([&] { return hovered(*start); }, 10s)) << "the pin shows no hover";
    std::optional<Rect> zoomed;
    for (int attempt = 0; attempt < 6 && !zoomed; ++attempt) {
        pointer_to(start->x, start->y);
        click(4, true);
        click(4, false);
        auto changed = wait_for_pin([&](const Rect& r) { return r.width != 200; }, 5s);
        if (changed)
            zoomed = wait_for_pin([&](const Rect& r) {
                return r.width >= 224 && std::abs(r.width - 2 * r.height) <= 1 && r.x == start->x &&
                       r.y == start->y;
            });
        if (changed && !zoomed) break;
    }
    ASSERT_TRUE(zoomed.has_value())
        << "no zoom from " << start->x << "," << start->y << "; last seen: " << last_seen;

    // A drag by (60, 40) moves it by as much.
    // A drag that the loaded machine delivered only in part is made again
    // from where the pin is.
    std::optional<Rect> dragged;
    Rect from = *zoomed;
    for (int attempt = 0; attempt < 3 && !dragged; ++attempt) {
        pointer_to(from.x + 50, from.y + 50);
        click(1, true);
        pointer_to(from.x + 80, from.y + 70);
        pointer_to(from.x + 110, from.y + 90);
        click(1, false);
        dragged = wait_for_pin(
            [&](const Rect& r) {
                return r.x == from.x + 60 && r.y == from.y + 40 && r.width == zoomed->width;
            },
            3s);
        if (!dragged)
            if (auto now =
                    wait_for_pin([&](const Rect& r) { return r.width == zoomed->width; }, 1s))
                from = *now;
    }
    ASSERT_TRUE(dragged.has_value()) << "no drag";

    // The close button sits in the top-right corner of a hovered pin.
    pointer_to(dragged->x + dragged->width - 12, dragged->y + 12);
    ASSERT_TRUE(wait_until(
        [&] {
            pointer_to(dragged->x + dragged->width - 12, dragged->y + 12);
            const auto grab = testing::grab_screen(
                display, {dragged->x + dragged->width - 24, dragged->y, 24, 24}, "close.png");
            return grab.colours > 1;  // the button's grey and white over the picture
        },
        10s));
    click(1, true);
    click(1, false);
    EXPECT_TRUE(wait_until([&] { return pins_shown().empty(); }, 10s)) << "close button";
    EXPECT_EQ(answer({"pin", "--list"}), R"({"pins":[]})");

    // Escape over a hovered pin closes it.
    EXPECT_EQ(answer({"pin", picture.string()}), R"({"pinId":2,"pinned":true})");
    auto second = wait_for_pin([](const Rect& r) { return r.width == 200; });
    ASSERT_TRUE(second.has_value());
    pointer_to(second->x + 100, second->y + 60);
    pointer_to(second->x + 101, second->y + 61);
    const KeyCode escape = XKeysymToKeycode(display, XK_Escape);
    ASSERT_TRUE(wait_until(
        [&] {
            XTestFakeKeyEvent(display, escape, True, CurrentTime);
            XFlush(display);
            const bool gone = wait_until([&] { return pins_shown().empty(); }, 300ms);
            XTestFakeKeyEvent(display, escape, False, CurrentTime);
            XFlush(display);
            return gone;
        },
        10s))
        << "Escape";
}

// The menu opens on the right button's press; letting go of that same
// click, however slowly, chooses nothing from it.
TEST_F(PinFlow, TheReleaseOfTheClickThatOpenedTheMenuChoosesNothing) {
    const fs::path picture = write_picture("pin.png", 120, 90);
    pointer_to(300, 300);
    EXPECT_EQ(answer({"pin", picture.string()}), R"({"pinId":1,"pinned":true})");
    const auto placed =
        wait_for_pin([](const Rect& r) { return r.width == 120 && r.height == 90; });
    ASSERT_TRUE(placed.has_value());
    // The menu: the app's other window of a menu's size once the pin shows.
    auto menu = [&]() -> std::optional<testing::ShownWindow> {
        for (const auto& w : pins_shown())
            if ((w.rect.width != 120 || w.rect.height != 90) && w.rect.width > 40 &&
                w.rect.height > 40)
                return w;
        return std::nullopt;
    };
    const int x = placed->x + 60, y = placed->y + 45;
    std::optional<testing::ShownWindow> opened;
    ASSERT_TRUE(wait_until(
        [&] {
            pointer_to(x, y);
            click(3, true);
            if (wait_until([&] { return (opened = menu()).has_value(); }, 3s)) return true;
            click(3, false);
            return false;
        },
        30s))
        << "no menu opened";
    // The hand drifts into the first row and lets go a moment later.
    for (int step = 1; step <= 4; ++step) pointer_to(x + 3 * step, y + step);
    XTestFakeButtonEvent(display, 3, False, 700);
    XSync(display, False);

    // A row the pointer moves to lights up: the menu is still open.
    const Rect rows = opened->rect;
    const auto before = testing::grab_screen(display, rows, "pin-menu.png").picture;
    EXPECT_TRUE(wait_until(
        [&] {
            pointer_to(rows.x + rows.width / 2, rows.y + rows.height * 2 / 3);
            const auto now = testing::grab_screen(display, rows, "pin-menu-row.png").picture;
            return menu().has_value() && now.pixels != before.pixels;
        },
        20s))
        << "the click's release closed the menu (see test-artifacts/pin-menu-row.png)";
    testing::press_key(display, XK_Escape);
    EXPECT_TRUE(wait_until([&] { return !menu(); }, 20s)) << "the menu stayed open";
    EXPECT_EQ(answer({"pin", "--list"}),
              R"({"pins":[{"clickThrough":false,"height":90,"id":1,"width":120}]})");
}

TEST_F(PinFlow, SaveAsFromTheMenuWritesTheChosenFile) {
    const fs::path picture = write_picture("pin.png", 120, 90);
    // In the app's home: the path is typed from there (see below).
    const fs::path folder = dir.path() / "home" / "chosen";
    fs::create_directories(folder);
    EXPECT_EQ(answer({"pin", picture.string()}), R"({"pinId":1,"pinned":true})");
    const auto placed =
        wait_for_pin([](const Rect& r) { return r.width == 120 && r.height == 90; });
    ASSERT_TRUE(placed.has_value());

    // The save chooser: the one big window of the app beside the pin.
    auto chooser = [&]() -> std::optional<testing::ShownWindow> {
        for (const auto& w : pins_shown())
            if (w.rect.width > 200 && w.rect.height > 200) return w;
        return std::nullopt;
    };
    // A right click opens the pin's menu, whose third item is Save as. A
    // click or key that the loaded machine lost is given again.
    std::optional<testing::ShownWindow> shown;
    ASSERT_TRUE(wait_until(
        [&] {
            if ((shown = chooser())) return true;
            pointer_to(placed->x + 60, placed->y + 45);
            click(3, true);
            click(3, false);
            wait_until([&] { return pins_shown().size() > 1; }, 2s);
            for (int i = 0; i < 3; ++i) testing::press_key(display, XK_Down);
            testing::press_key(display, XK_Return);
            return wait_until([&] { return (shown = chooser()).has_value(); }, 5s);
        },
        40s))
        << "the save chooser never opened";

    // The name field has the focus: a path there chooses the folder too.
    // Typed from the home folder: the chooser's completion lists each folder
    // of a typed path, and GTK leaks the names of files deleted in a folder
    // while it lists it — the shared /tmp under a loaded test run.
    testing::focus_window(display, shown->id);
    testing::press_key(display, XK_a, {XK_Control_L});
    testing::type_text(display, "~/chosen/Diagram");
    testing::press_key(display, XK_Return);
    const fs::path saved = folder / "Diagram.png";
    ASSERT_TRUE(wait_until([&] { return fs::exists(saved) && !chooser(); }, 20s))
        << "nothing saved at " << saved;

    std::ifstream in(saved, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    auto decoded = image::decode_checked(bytes);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->image.width, 120u);
    EXPECT_EQ(decoded->image.height, 90u);
    std::size_t count = 0;
    has_colour(decoded->image, kPinColour, &count);
    EXPECT_EQ(count, 120u * 90u);
    // Only the file itself is left in the folder, no temporary beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    // The pin stays open after saving.
    EXPECT_EQ(answer({"pin", "--list"}),
              R"({"pins":[{"clickThrough":false,"height":90,"id":1,"width":120}]})");
}

}  // namespace
}  // namespace quillex
