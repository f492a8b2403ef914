// The settings window's Upload tab in the real app: "Test upload" of a
// destination whose server refuses the connection shows its result where
// the user looks, read back from the screen by the app's own OCR.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <utility>

#include "app/settings/settings.hpp"
#include "shared/image/image.hpp"
#include "shared/ocr/ocr.hpp"
#include "tests/desktop_flow/running_app.hpp"
#include "tests/desktop_flow/screen_words.hpp"
#include "tests/desktop_flow/stored_settings.hpp"

namespace quillex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::testing::wait_until;
using quillex::testing::find_words;
using quillex::testing::grab_screen;
using quillex::testing::RunningApp;

// A loopback port nothing listens on: bound once, then let go.
int closed_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

class UploadTab : public quillex::testing::DisplayTest {};

TEST_F(UploadTab, ATestUploadToAClosedPortShowsItsResult) {
    const int port = closed_port();
    ASSERT_GT(port, 0);
    RunningApp app({}, {}, [&](const fs::path& root) {
        settings::Settings values = settings::default_settings();
        values.onboarded = true;
        upload_profiles::UploadDestination closed;
        closed.id = "5d0c1a2b-3c4d-4e5f-8a9b-0c1d2e3f4a5b";
        closed.name = "Closed";
        closed.endpoint = "https://127.0.0.1:" + std::to_string(port) + "/up";
        upload_profiles::CustomHttp http;
        http.file_field = "image";
        closed.kind = http;
        values.upload.destinations = {closed};
        values.upload.default_destination = closed.id;
        ASSERT_TRUE(quillex::testing::store_settings(root, values));
    });
    ASSERT_GT(app.pid(), 0);
    const auto main = quillex::testing::wait_for_main_window(display, app);
    ASSERT_TRUE(main) << "the main window never showed";
    ASSERT_EQ(quillex::testing::run_cli_of(app, {"settings", "open", "--tab", "upload"}).status, 0);

    // The button is the panel's last row: the panel is scrolled to its end
    // (where the result line, added below, starts out of view), then the
    // button is clicked.
    const auto read_window = [&](const char* file) {
        return quillex::testing::read_words(display, main->rect, file);
    };
    const int middle_x = main->rect.x + main->rect.width * 2 / 3;
    const int middle_y = main->rect.y + main->rect.height * 2 / 3;
    std::optional<std::pair<int, int>> seen;
    ASSERT_TRUE(wait_until(
        [&] {
            XTestFakeMotionEvent(display, -1, middle_x, middle_y, 0);
            for (int i = 0; i < 30; ++i) {
                XTestFakeButtonEvent(display, 5, True, 0);
                XTestFakeButtonEvent(display, 5, False, 0);
            }
            XSync(display, False);
            // The panel scrolls smoothly: the button is clicked once two
            // reads find it at the same place.
            const auto button = find_words(read_window("upload-tab.png"), "Test", "upload");
            const bool settled = button && seen == button;
            seen = button;
            if (settled)
                quillex::testing::click_at(display, main->rect.x + button->first,
                                           main->rect.y + button->second);
            return settled;
        },
        90s))
        << "no \"Test upload\" button (see test-artifacts/upload-tab.png)";

    EXPECT_TRUE(wait_until(
        [&] {
            return find_words(read_window("upload-tab-result.png"), "Could", "not").has_value();
        },
        60s))
        << "the test's result is not in view (see test-artifacts/upload-tab-result.png)";
    EXPECT_TRUE(app.running());
}

}  // namespace
}  // namespace quillex
