// The review copies on a desktop clipboard: a reviewed image as pixels and a
// saved GIF as a file list, each recorded as a copy in the history.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/shell/media_review_link.hpp"
#include "app/shell/shell_test_fixture.hpp"
#include "quillex/platform/clipboard.hpp"
#include "quillex/platform/main_loop.hpp"
#include "shared/image/image.hpp"
#include "shared/image/limits.hpp"

namespace quillex::shell {
namespace {

namespace fs = std::filesystem;
using testing::object;

class ReviewClipboardTest : public testing::ShellTest {
  protected:
    static void SetUpTestSuite() {
        auto ready = platform::init_gui();
        ASSERT_TRUE(ready) << ready.error().message;
    }
    std::string add_history(std::string kind, std::string location) {
        auto id = app_->state().history.history_add_entry(std::move(kind), std::move(location),
                                                          std::nullopt, nullptr);
        EXPECT_TRUE(id);
        return id.value_or("");
    }
    // Adds 0 or 1 for each entry. A copy is told by its empty location, so the "save" entries that
    // add_history puts in do not count.
    std::size_t copies() {
        std::size_t n = 0;
        for (const auto& entry : app_->state().history.get_history())
            n += entry.kind == "copy" && entry.location.empty();
        return n;
    }
};

TEST_F(ReviewClipboardTest, CopiesTheReviewedImageAndTheSavedGif) {
    // The copy command reads this setting to decide on a card, so it has to be replaced before the
    // first call.
    auto settings = app_->state().settings.snapshot();
    settings.quick_access_show = settings::QuickAccessShow::never;
    app_->state().settings.replace(settings);
    // Three bytes of text are enough here: the pixels to copy travel in the request body, and this
    // file backs the history entry.
    folder_.write("shot.png", "png");
    const std::string image_id = add_history("save", (folder_.path() / "shot.png").string());
    // 5 × 3 pixels of four bytes make 60 bytes. The sides differ, so a swapped width and height
    // would fail the checks below.
    std::vector<std::uint8_t> rgba(5 * 3 * 4, 90);
    auto png = image::encode_rgba_png(rgba, 5, 3);
    ASSERT_TRUE(png);

    Call c;
    c.command = "copy_review_image";
    c.window_label = "main";
    c.headers.push_back({"quillex-review-id", image_id});
    c.body.assign(png->begin(), png->end());
    auto copied = testing::run_with_main_loop([&] { return call(c); });
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->data, "null");
    auto pasted = testing::run_with_main_loop([] { return platform::clipboard_read_png(); });
    ASSERT_TRUE(pasted);
    // The command decodes the PNG and hands over pixels, so the clipboard's PNG need not match
    // byte for byte; its size is compared instead.
    auto decoded = image::check_image_within_limits(
        {reinterpret_cast<const std::uint8_t*>(pasted->data()), pasted->size()});
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->width, 5u);
    EXPECT_EQ(decoded->height, 3u);
    EXPECT_EQ(copies(), 1u);

    // The upper-case extension checks that the command's "gif" test ignores case. Six bytes do as
    // content, since the file goes out as a path and is not decoded.
    folder_.write("Loop.GIF", "GIF89a");
    const fs::path gif = folder_.path() / "Loop.GIF";
    add_history("save", gif.string());
    auto gif_copied = testing::run_with_main_loop([&] {
        return call("copy_review_gif", object({{"location", gif.string()}}));
    });
    ASSERT_TRUE(gif_copied);
    EXPECT_EQ(gif_copied->data, "null");
    auto formats = testing::run_with_main_loop([] { return platform::clipboard_formats(); });
    ASSERT_TRUE(formats);
    EXPECT_NE(std::find(formats->begin(), formats->end(), "text/uri-list"), formats->end());
    // One copy from the image and one from the GIF; the two "save" entries stay out of the count.
    EXPECT_EQ(copies(), 2u);
}

}  // namespace
}  // namespace quillex::shell
