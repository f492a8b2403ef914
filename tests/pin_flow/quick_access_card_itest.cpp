// A quick access card in the real app, driven with XTest: the card a
// saved command-line screenshot brings is titled as the app's other windows
// are while assistive tools read its file name, and a left click on its "…"
// button opens its menu without choosing from it.
#include <gtest/gtest.h>

#include <filesystem>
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

using namespace std::chrono_literals;
using platform::testing::wait_until;
using testing::Rect;
using testing::ShownWindow;

bool same_pixels(const image::Image& a, const image::Image& b) {
    return a.width == b.width && a.height == b.height && a.pixels == b.pixels;
}

class QuickAccessCard : public testing::XTestAppTest {
  protected:
    std::vector<ShownWindow> shown() {
        const auto pid = app_pid();
        if (!pid) return {};
        return testing::shown_client_windows_of(display, *pid);
    }
    // The card: the app's one window of a card's size (224 x 132 at scale 1).
    std::optional<ShownWindow> card() {
        for (const ShownWindow& w : shown())
            if (w.rect.width == 224 && w.rect.height == 132) return w;
        return std::nullopt;
    }
    // Any other window of the app that shows: the card's menu.
    std::optional<ShownWindow> menu(Window card_id) {
        for (const ShownWindow& w : shown())
            if (w.id != card_id && w.rect.width > 40 && w.rect.height > 40) return w;
        return std::nullopt;
    }
    void pointer_to(int x, int y) {
        XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
        XSync(display, False);
    }
    // `held_for` delays the event at the server, as a hand holding the
    // button that long.
    void button(unsigned number, bool down, unsigned long held_for = CurrentTime) {
        XTestFakeButtonEvent(display, number, down ? True : False, held_for);
        XSync(display, False);
    }
};

TEST_F(QuickAccessCard, ALeftClickOnMoreOpensTheMenuAndLeavesTheCard) {
    // Cards for every result, never dismissed by time, stacked in the
    // bottom-right corner, where a menu opened at the pointer grows up and
    // to the left with its last row ("Close") under the pointer.
    answer({"settings", "set", "quickAccessShow", "always"});
    answer({"settings", "set", "quickAccessTimeout", "0"});
    answer({"settings", "set", "quickAccessCorner", "bottomRight"});
    // Saved in the picture folder, the capture gets its card.
    const json::Value shot = answer({"screenshot", "--region", "0,0,320,200"});
    const json::Value* saved = shot.find("path");
    ASSERT_TRUE(saved && saved->is_string());
    const std::string file_name = std::filesystem::path(saved->as_string()).filename().string();

    std::optional<ShownWindow> found;
    ASSERT_TRUE(wait_until([&] { return (found = card()).has_value(); }, 30s))
        << "no quick access card showed" << [&] {
               std::string all;
               for (const ShownWindow& w : shown())
                   all += std::to_string(w.rect.x) + "," + std::to_string(w.rect.y) + " " +
                          std::to_string(w.rect.width) + "x" + std::to_string(w.rect.height) + "; ";
               return all;
           }();
    const Rect area = found->rect;
    // Window lists name the app; assistive tools read the card's file name.
    EXPECT_EQ(testing::window_title(display, found->id), "quillex");
    const long pid = *app_pid();
    EXPECT_TRUE(
        wait_until([&] { return testing::accessible_window_name(pid, area) == file_name; }, 30s))
        << "assistive tools read \"" << testing::accessible_window_name(pid, area) << "\", not "
        << file_name;

    // The "…" icon shows while the card is hovered, second from the right
    // in the icon row along the card's top edge.
    const int more_x = area.x + area.width - 6 - 36;
    const int more_y = area.y + 6 + 12;
    const Rect icons{area.x + area.width - 6 - 48, area.y + 6, 48, 24};
    const auto plain = testing::grab_screen(display, icons, "card-icons.png").picture;
    ASSERT_TRUE(wait_until(
        [&] {
            pointer_to(more_x - 1, more_y);
            pointer_to(more_x, more_y);
            return !same_pixels(testing::grab_screen(display, icons, "card-hovered.png").picture,
                                plain);
        },
        20s))
        << "the card shows no hover icons (see test-artifacts/card-hovered.png)";

    // The press opens the menu; the hand moves a few pixels, into the
    // menu's last row, and lets go of the same click a moment later, as a
    // slow click does.
    button(1, true);
    std::optional<ShownWindow> opened;
    const bool menu_shown = wait_until([&] { return (opened = menu(found->id)).has_value(); }, 20s);
    for (int step = 1; step <= 4; ++step) pointer_to(more_x - 3 * step, more_y - step);
    button(1, false, 700);
    ASSERT_TRUE(menu_shown) << "the press opened no menu";

    // A row the pointer moves to lights up: the menu took the release and is
    // still open, and the card with it.
    const Rect rows = opened->rect;
    const auto before = testing::grab_screen(display, rows, "card-menu.png").picture;
    EXPECT_TRUE(wait_until(
        [&] {
            pointer_to(rows.x + rows.width / 2, rows.y + rows.height / 3);
            const auto still = menu(found->id);
            return still && card() &&
                   !same_pixels(testing::grab_screen(display, rows, "card-menu-row.png").picture,
                                before);
        },
        20s))
        << "the click's release closed the menu (see test-artifacts/card-menu-row.png)";
    EXPECT_TRUE(card().has_value()) << "the click's release closed the card";

    // Escape closes the menu without a choice; the card stays.
    testing::press_key(display, XK_Escape);
    EXPECT_TRUE(wait_until([&] { return !menu(found->id); }, 20s)) << "the menu stayed open";
    EXPECT_TRUE(card().has_value());
}

}  // namespace
}  // namespace quillex
