// Window titles after a change of language, on real windows under the
// test's display: each open window the app words takes the new title at
// once, while it stays open.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "app/shell/tray_menu.hpp"
#include "app/shell/tray_menu_test_support.hpp"
#include "app/shell/web_bridge_fixture.hpp"
#include "app/steps/guide_requests.hpp"

// X11 last: its macros clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace quillex::shell {
namespace {

using namespace std::chrono_literals;

class WindowTitles : public testing::WebBridgeTest {
  protected:
    // The window's title as the window manager reads it.
    std::string shown_title(std::string_view label) {
        auto id = app_->web()->native_id(label);
        if (!id || *id == 0) return {};
        Display* x = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::string title;
        if (XGetWindowProperty(x, static_cast<::Window>(*id), XInternAtom(x, "_NET_WM_NAME", False),
                               0, 256, False, XInternAtom(x, "UTF8_STRING", False), &type, &format,
                               &count, &after, &data) == Success &&
            data != nullptr) {
            title.assign(reinterpret_cast<char*>(data), count);
            XFree(data);
        }
        return title;
    }
    testing::FakeActions fake;
    testing::FakeNotifier notes;
};

TEST_F(WindowTitles, OpenWindowsTakeTheNewLanguagesTitleAtOnce) {
    page_ = "<p>window</p>";
    struct Case {
        std::string_view label;
        const char* english;
        const char* german;
    };
    const Case cases[] = {
        {steps::guide_window_label, "Step guides", "Schrittanleitungen"},
        {"image-editor", "quillex · Image editor", "quillex · Bildeditor"},
    };
    for (const Case& c : cases) {
        platform::WindowOptions window;
        window.label = std::string(c.label);
        window.url = "index.html";
        window.title = c.english;
        ASSERT_TRUE(app_->web()->create_window(window)) << c.label;
    }
    for (const Case& c : cases)
        ASSERT_TRUE(spin_until([&] { return shown_title(c.label) == c.english; }, 10s))
            << c.label << ": " << shown_title(c.label);

    TrayMenu menu{*app_, fake.actions, notes.notifier(), [] { return platform::ShiftKeys{}; }};
    auto rebuilt = menu.rebuild("de-DE");
    ASSERT_TRUE(rebuilt) << rebuilt.error();
    for (const Case& c : cases)
        EXPECT_TRUE(spin_until([&] { return shown_title(c.label) == c.german; }, 10s))
            << c.label << ": " << shown_title(c.label);
}

}  // namespace
}  // namespace quillex::shell
