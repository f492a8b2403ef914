// copy_image and save_image against the real clipboard and a real folder.
#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>

#include "app/capture/capture_session_test_host.hpp"
#include "app/shell/capture_delivery.hpp"
#include "app/shell/dispatcher.hpp"
#include "app/shell/shell_test_fixture.hpp"
#include "quillex/platform/clipboard.hpp"
#include "quillex/platform/main_loop.hpp"
#include "shared/image/limits.hpp"

namespace quillex::shell {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string png_data_url(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> rgba(std::size_t{width} * height * 4, 200);
    return std::string(kPngDataUrlPrefix) +
           base64_encode(image::encode_rgba_png(rgba, width, height).value());
}

using testing::run_with_main_loop;

class DeliveryDesktopTest : public testing::ShellTest {
  protected:
    static void SetUpTestSuite() {
        auto ready = platform::init_gui();
        ASSERT_TRUE(ready) << ready.error().message;
    }
    void open_session(std::string id) {
        capture::testing::install(
            app_capture_system(*app_),
            capture::testing::test_session(std::move(id), capture::CaptureAction::region));
    }
    bool session_open() {
        capture::CaptureSystem& system = app_capture_system(*app_);
        std::lock_guard lock(system.state.session_mutex);
        return system.state.session.has_value();
    }
    Call copy_call(std::string id, std::string url) {
        return Call::with_arguments("copy_image",
                                    testing::object({{"captureId", json::Value(std::move(id))},
                                                     {"dataUrl", json::Value(std::move(url))}}),
                                    "capture");
    }
};

TEST_F(DeliveryDesktopTest, CopyPutsThePngOnTheClipboardAndARefusedOneLeavesItAlone) {
    open_session("11");
    const Answer copied = run_with_main_loop(
        [&] { return cmd_copy_image(*app_, copy_call("11", png_data_url(3, 2))); });
    ASSERT_EQ(copied.kind, Answer::Kind::json) << copied.data;
    EXPECT_FALSE(session_open());
    auto png = platform::clipboard_read_png();
    ASSERT_TRUE(png) << png.error().message();
    auto decoded = image::decode_png_within_limits(
        std::span(reinterpret_cast<const std::uint8_t*>(png->data()), png->size()));
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->width, 3u);
    EXPECT_EQ(decoded->height, 2u);

    // Not a PNG data URL: the session stays open and the clipboard keeps its image.
    open_session("12");
    const Answer refused = run_with_main_loop(
        [&] { return cmd_copy_image(*app_, copy_call("12", "data:image/jpeg;base64,AAAA")); });
    ASSERT_EQ(refused.kind, Answer::Kind::error_text);
    EXPECT_EQ(refused.data, "PNG görüntü verisi gerekli");
    EXPECT_TRUE(session_open());
    auto still = platform::clipboard_read_png();
    ASSERT_TRUE(still);
    EXPECT_EQ(*still, *png);
}

TEST_F(DeliveryDesktopTest, SaveWritesOnePngIntoTheChosenFolder) {
    const fs::path out = folder_.path() / "pictures";
    fs::create_directories(out);
    app_->state().settings.update([&](settings::Settings& s) {
        s.save_directory = out.string();
        s.image_destination = settings::ImageDestination::folder;
    });
    open_session("21");
    const Call call =
        Call::with_arguments("save_image",
                             testing::object({{"captureId", json::Value("21")},
                                              {"dataUrl", json::Value(png_data_url(4, 3))}}),
                             "capture");
    const Answer saved = run_with_main_loop([&] { return cmd_save_image(*app_, call); });
    ASSERT_EQ(saved.kind, Answer::Kind::json) << saved.data;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(out)) files.push_back(entry.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].extension(), ".png");
    EXPECT_NE(saved.data.find(files[0].filename().string()), std::string::npos) << saved.data;
    EXPECT_FALSE(session_open());
}

}  // namespace
}  // namespace quillex::shell
