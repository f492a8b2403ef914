// The HTML export opened in a real WebKit view: every step picture, inlined
// as a data address, decodes (no broken image) at the step's size.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>

#include "app/steps/guide_export.hpp"
#include "platform/testing/main_loop_spin.hpp"
#include "platform/testing/scoped_temp_dir.hpp"
#include "quillex/platform/main_loop.hpp"
#include "quillex/platform/webview.hpp"
#include "shared/image/image.hpp"
#include "shared/json/json.hpp"

namespace quillex::steps {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Writes three generated PNG files, exports them through write_html_export, serves the page from
// memory and compares what the loaded page reports about itself with one exact JSON text.
TEST(StepHtmlExport, EveryPictureShowsInWebKit) {
    ASSERT_TRUE(platform::init_gui());
    platform::testing::ScopedTempDir dir;
    std::vector<fs::path> pictures;
    for (std::uint32_t i = 0; i < 3; ++i) {
        // Widths are 40, 50 and 60, so the reported list shows the order of the pictures as well
        // as their size.
        const std::uint32_t width = 40 + 10 * i, height = 30;
        std::vector<std::uint8_t> pixels(std::size_t{width} * height * 4,
                                         static_cast<std::uint8_t>(50 * i + 20));
        // Pixels take four bytes each, so offsets 3, 7, 11 and so on hold alpha; 255 makes the
        // picture opaque.
        for (std::size_t p = 3; p < pixels.size(); p += 4) pixels[p] = 255;
        auto png = image::encode_png({pixels, width, height, width * 4});
        ASSERT_TRUE(png);
        pictures.push_back(
            dir.write(fmt::format("{}.png", i), std::string(png->begin(), png->end())));
    }
    auto written = write_html_export(pictures, {"Open <the> menu", "", "Save"}, dir / "guide.html",
                                     {"Step {n}", "Guide", "en-US"}, false);
    ASSERT_TRUE(written) << written.error();
    const std::string page = dir.read("guide.html");

    std::optional<json::Value> report;
    platform::WebHostOptions options;
    // Every request gets this same HTML, so a picture that the page loaded from a separate address
    // would receive HTML and fail to decode.
    options.app_pages = [page](platform::SchemeRequest, platform::SchemeResponder responder) {
        responder.respond({.content_type = "text/html; charset=utf-8", .body = page});
    };
    // A body that does not parse becomes a null value, which still fills the report: the wait ends
    // at once and the comparison fails, instead of running into the timeout. The report is
    // declared before the host, so it outlives this handler.
    options.bridge = [&report](platform::BridgeCall call, platform::CallResponder responder) {
        if (call.command == "report") report = json::parse(call.body).value_or(json::Value());
        responder.resolve_json("null");
    };
    auto host = platform::WebHost::create(std::move(options));
    ASSERT_TRUE(host) << host.error().message;
    platform::WindowOptions window;
    window.label = "export";
    window.url = "guide.html";
    window.inner_size = platform::ScreenSize{800, 600};
    // Once everything has loaded, the page says which pictures decoded.
    window.initialization_script = R"(addEventListener('load', () => {
        const images = [...document.images];
        window.__QUILLEX__.invoke('report', {
          count: images.length,
          decoded: images.filter((i) => i.complete && i.naturalWidth > 0).length,
          widths: images.map((i) => i.naturalWidth),
          headings: [...document.querySelectorAll('h2')].map((h) => h.textContent),
        });
      });)";
    ASSERT_TRUE((*host)->create_window(window));
    ASSERT_TRUE(platform::testing::spin_until([&] { return report.has_value(); }, 60s));
    // The script lists widths before headings, but the expected text has the keys in alphabetical
    // order.
    EXPECT_EQ(json::write_compact(*report),
              R"({"count":3,"decoded":3,"headings":["Step 1","Step 2","Step 3"],)"
              R"("widths":[40,50,60]})");
    // Closing is followed by more turns of the main loop, so the windows can go before the host is
    // destroyed.
    for (const auto& label : (*host)->window_labels()) (void)(*host)->close(label);
    platform::testing::spin_until([&] { return (*host)->window_labels().empty(); }, 10s);
}

}  // namespace
}  // namespace quillex::steps
