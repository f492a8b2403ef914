#include "app/document/page_watch.hpp"

#include <gtest/gtest.h>

#include "shared/image_edit/test_images.hpp"

namespace quillex::document {
namespace {

using namespace std::chrono_literals;
namespace out = page_watch_outcome;

image::Image solid(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g = 0,
                   std::uint8_t b = 0) {
    return image_edit::testing::canvas(w, h, {r, g, b, 255});
}

// A copy of `base` whose first `count` pixels (all sampled at step 1) have
// their red channel raised by `by`.
image::Image with_changed(image::Image base, std::size_t count, int by = 100) {
    for (std::size_t i = 0; i < count; ++i)
        base.pixels[i * 4] = std::uint8_t(base.pixels[i * 4] + by);
    return base;
}

TEST(PageWatch, BlackFrames) {
    struct Case {
        std::string name;
        image::Image image;
        bool black;
    };
    image::Image two_white = solid(100, 100, 0);
    image::Image three_white = solid(100, 100, 0);
    for (int i = 0; i < 3; ++i) {
        std::fill_n(three_white.pixels.begin() + i * 4, 3, 255);
        if (i < 2) std::fill_n(two_white.pixels.begin() + i * 4, 3, 255);
    }
    for (const Case& c : std::vector<Case>{
             {"black", solid(100, 100, 0), true},
             {"two white pixels", two_white, true},
             {"three white pixels", three_white, false},
             {"uniform 8", solid(100, 100, 8, 8, 8), true},
             {"uniform 9", solid(100, 100, 9, 9, 9), false},
             {"empty", solid(0, 0, 0), false},
         })
        EXPECT_EQ(looks_blacked_out(c.image), c.black) << c.name;
}

TEST(PageWatch, SignatureSteps) {
    struct Case {
        std::uint32_t w, h;
        std::uint64_t step;
        std::size_t samples;
    };
    for (const Case& c :
         {Case{1920, 1080, 6, 320 * 180}, Case{3840, 2160, 12, 320 * 180}, Case{256, 256, 1, 65536},
          Case{257, 256, 2, 129 * 128}, Case{0, 5, 1, 0}}) {
        const PageSignature s = page_watch_downsample(solid(c.w, c.h, 1));
        EXPECT_EQ(s.step, c.step) << c.w << "x" << c.h;
        EXPECT_EQ(s.samples.size(), c.samples * 3) << c.w << "x" << c.h;
    }
}

TEST(PageWatch, DifferenceCountsSamplesAtTheThreshold) {
    const image::Image base = solid(100, 100, 50, 50, 50);
    const PageSignature s = page_watch_downsample(base);
    struct Case {
        std::string name;
        image::Image frame;
        double fraction;
    };
    image::Image by15 = base;
    for (auto& v : by15.pixels) v = std::uint8_t(v == 255 ? 255 : 65);
    image::Image one_by16 = base;
    one_by16.pixels[2] = 66;
    for (const Case& c : std::vector<Case>{
             {"same", base, 0.0},
             {"every channel by 15", by15, 0.0},
             {"one channel by 16", one_by16, 1.0 / 10000},
             {"a hundred pixels", with_changed(base, 100), 0.01},
             {"another size", solid(100, 99, 50, 50, 50), 1.0},
         })
        EXPECT_DOUBLE_EQ(page_watch_frame_differs(s, c.frame, 16), c.fraction) << c.name;
    EXPECT_DOUBLE_EQ(page_watch_frame_differs(PageSignature{{}, 1, 100, 100}, base, 16), 0.0);

    // The spare's buffer is reused for a frame of its size.
    std::optional<image::Image> spare = solid(100, 100, 1);
    const std::uint8_t* buffer = spare->pixels.data();
    image::Image copy = page_watch_store_frame(spare, base);
    EXPECT_FALSE(spare);
    EXPECT_EQ(copy.pixels.data(), buffer);
    EXPECT_EQ(copy.pixels, base.pixels);
}

// Feeds frames at given times (ms) and collects the outcomes' kinds.
struct Feed {
    PageWatch watch;
    std::chrono::steady_clock::time_point t0 = std::chrono::steady_clock::now();
    PageWatchOutcome at(int ms, const image::Image& frame,
                        PageSourceState state = PageSourceState::Capturable) {
        return page_watch_observe(watch, frame, t0 + std::chrono::milliseconds(ms), state);
    }
};

template <class T>
bool is(const PageWatchOutcome& o) {
    return std::holds_alternative<T>(o);
}

TEST(PageWatch, APageIsTakenOnceItHasRestedFor300ms) {
    Feed r{page_watch_new(10)};
    const image::Image a = solid(100, 100, 10);
    const image::Image b = solid(100, 100, 200);
    EXPECT_TRUE(is<out::Changing>(r.at(0, a)));
    EXPECT_TRUE(is<out::Settling>(r.at(100, a)));
    // A change of 0.1 % does not restart the wait, one of 1 % does.
    EXPECT_TRUE(is<out::Settling>(r.at(200, with_changed(a, 10))));
    EXPECT_TRUE(is<out::Changing>(r.at(250, with_changed(a, 100))));
    EXPECT_TRUE(is<out::Settling>(r.at(500, with_changed(a, 100))));
    auto taken = r.at(550, with_changed(a, 100));
    ASSERT_TRUE(is<out::Page>(taken));
    EXPECT_FALSE(std::get<out::Page>(taken).blacked_out);
    EXPECT_EQ(r.watch.page_count, 1u);
    // Still the same page, even with 1 % changed: nothing new.
    EXPECT_TRUE(is<out::Unchanged>(r.at(600, a)));
    // A page shown for 250 ms only is never taken.
    EXPECT_TRUE(is<out::Changing>(r.at(700, b)));
    EXPECT_TRUE(is<out::Settling>(r.at(950, b)));
    EXPECT_TRUE(is<out::Unchanged>(r.at(960, a)));
    EXPECT_EQ(r.watch.page_count, 1u);
    // A clock that goes back keeps settling.
    EXPECT_TRUE(is<out::Changing>(r.at(2000, b)));
    EXPECT_TRUE(is<out::Settling>(r.at(1000, b)));
    // An empty frame changes nothing, not even the candidate.
    EXPECT_TRUE(is<out::Unchanged>(r.at(2100, solid(0, 0, 0))));
    EXPECT_TRUE(is<out::Page>(r.at(2300, b)));
    EXPECT_EQ(r.watch.page_count, 2u);
}

TEST(PageWatch, DuplicatesBlackPagesAndTheLimit) {
    Feed r{page_watch_new(3)};
    const image::Image pages[] = {solid(64, 64, 60), solid(64, 64, 120), solid(64, 64, 0)};
    auto show = [&r](int start, const image::Image& frame) {
        r.at(start, frame);
        return r.at(start + 300, frame);
    };
    ASSERT_TRUE(is<out::Page>(show(0, pages[0])));
    ASSERT_TRUE(is<out::Page>(show(1000, pages[1])));
    // Back to the first page: a duplicate, not counted.
    EXPECT_TRUE(is<out::Duplicate>(show(2000, pages[0])));
    EXPECT_EQ(r.watch.page_count, 2u);
    auto black = show(3000, pages[2]);
    ASSERT_TRUE(is<out::Page>(black));
    EXPECT_TRUE(std::get<out::Page>(black).blacked_out);
    EXPECT_TRUE(std::get<out::Page>(black).reached_limit);
    auto after = r.at(4000, pages[1]);
    ASSERT_TRUE(is<out::Stopped>(after));
    EXPECT_EQ(std::get<out::Stopped>(after).reason, PageWatchStopReason::LimitReached);
}

TEST(PageWatch, LimitsAndLostSources) {
    EXPECT_EQ(page_watch_new(0).page_limit, 1u);
    EXPECT_EQ(page_watch_new(5000).page_limit, 2000u);
    Feed one{page_watch_new(0)};
    one.at(0, solid(8, 8, 1));
    auto only = one.at(300, solid(8, 8, 1));
    ASSERT_TRUE(is<out::Page>(only));
    EXPECT_TRUE(std::get<out::Page>(only).reached_limit);

    for (auto [state, reason] :
         {std::pair{PageSourceState::Lost, PageWatchStopReason::SourceLost},
          std::pair{PageSourceState::Protected, PageWatchStopReason::Protected}}) {
        Feed r{page_watch_new(10)};
        r.at(0, solid(8, 8, 1));
        auto stopped = r.at(10, solid(8, 8, 1), state);
        ASSERT_TRUE(is<out::Stopped>(stopped));
        EXPECT_EQ(std::get<out::Stopped>(stopped).reason, reason);
        // For good, even when the next frame is fine.
        EXPECT_TRUE(is<out::Stopped>(r.at(400, solid(8, 8, 1))));
        EXPECT_FALSE(r.watch.candidate);
    }
}

}  // namespace
}  // namespace quillex::document
