#include "app/pins/pins.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace quillex::pins {
namespace {

class QuietHost final : public PinHost {
  public:
    std::string native_text(i18n::TextId) override { return "failed"; }
    void spawn(std::function<void()> task) override { task(); }
    void show_error(std::string) override {}
    std::expected<void, std::string> copy_image(const PinImage&) override { return {}; }
    std::expected<std::optional<std::filesystem::path>, std::string> save_image(const PinImage&,
                                                                                bool) override {
        return std::optional<std::filesystem::path>();
    }
    std::expected<PinImage, std::string> clipboard_image() override {
        return std::unexpected(std::string("no image"));
    }
    void pins_changed() override {}
};

// No main loop runs in this process: work given to the main thread would
// wait out the grab's 5 s and fail, and what was posted stays queued.
TEST(PinsGrab, WithNoPinAGrabNeverGoesToTheMainThread) {
    QuietHost host;
    Pins pins(host);
    ASSERT_FALSE(g_main_context_pending(nullptr));
    {
        // Grabs may overlap; each starts and ends on its own.
        std::vector<CaptureGuard> guards;
        for (int i = 0; i < 3; ++i) {
            auto guard = pins.begin_capture();
            ASSERT_TRUE(guard) << guard.error();
            guards.push_back(std::move(*guard));
        }
        EXPECT_FALSE(g_main_context_pending(nullptr)) << "a grab's start asked the main thread";
    }
    EXPECT_FALSE(g_main_context_pending(nullptr)) << "a grab's end posted to the main thread";

    // Closed for the exit, the pins let grabs pass the same way.
    pins.shut_down();
    auto after = pins.begin_capture();
    ASSERT_TRUE(after) << after.error();
    after = std::unexpected(std::string());
    EXPECT_FALSE(g_main_context_pending(nullptr));
}

}  // namespace
}  // namespace quillex::pins
