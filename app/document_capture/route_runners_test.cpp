/*
 * Checks the file and visible-area routes without a desktop, by giving them a port whose functions
 * record their calls and answer from plain fields. A test sets the fields, runs a route, and then
 * reads which notices, events and openings were recorded. The helpers for file names and grab
 * rectangles are called directly, with values at their limits.
 */
#include "app/document_capture/route_runners.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace quillex::document_capture {
namespace {

namespace fs = std::filesystem;

TEST(OpenFileRoute, FiltersAndTheSuggestedName) {
    EXPECT_EQ(open_file_filter(OpenFileKind::image, "Image"),
              (FileFilter{"Image", {"png", "jpg", "jpeg", "webp", "bmp"}}));
    EXPECT_EQ(open_file_filter(OpenFileKind::pdf, "Image"), (FileFilter{"PDF", {"pdf"}}));
    // Spaces are trimmed around the hint and again around the name, but the one inside "notes
    // .pdf" stays. "a/.." is refused because its last part names a folder.
    const std::pair<std::optional<std::string_view>, std::optional<std::string>> cases[] = {
        {"C:\\Users\\me\\report.pdf", "report.pdf"},
        {" /home/me/notes .pdf ", "notes .pdf"},
        {"plain.png", "plain.png"},
        {"/home/me/", std::nullopt},
        {"  ", std::nullopt},
        {"a/..", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& [hint, expected] : cases)
        EXPECT_EQ(suggested_file_name(hint), expected) << (hint ? *hint : "none");
    // One byte over the limit, followed by a name exactly at it.
    const std::string long_name(201, 'x');
    EXPECT_FALSE(suggested_file_name(long_name));
    EXPECT_TRUE(suggested_file_name(std::string(200, 'x')));
}

TEST(VisibleGrabRect, TheMonitorWithMostOfTheTargetAndAtLeastOnePixel) {
    const MonitorRect two[] = {{0, 0, 1000, 800}, {1000, 0, 1000, 800}};
    // The target has 100 columns on the first monitor and 200 on the second, so areas of 10,000
    // and 20,000 decide for the second. The result is cut at that monitor's edge, x = 1000.
    EXPECT_EQ(visible_grab_rect(two, {900, 10, 300, 100}),
              (image::DesktopRect{1000, 10, 200, 100}));
    // 200 columns on either side, 20,000 px each.
    EXPECT_EQ(visible_grab_rect(two, {800, 10, 400, 100}), (image::DesktopRect{1000, 10, 200, 100}))
        << "equal parts go to the later monitor";
    // The overlap runs from 998.6 to 1000, 1.4 px each way: the corner rounds up to 999 and the
    // size down to 1.
    EXPECT_EQ(visible_grab_rect(two, {998.6, 798.6, 1.4, 1.4}),
              (image::DesktopRect{999, 799, 1, 1}));
    // Only 0.5 px of the height is above the monitor's lower edge at 800.
    EXPECT_FALSE(visible_grab_rect(two, {10, 799.5, 50, 0.9}));
    // The target ends at x = -100, so its overlap with the first monitor has a negative width.
    EXPECT_FALSE(visible_grab_rect(two, {-500, 10, 400, 100}));
}

// The port's functions hold a pointer to this object, so it has to outlive them. Fields changed
// between two calls take effect in the next one, and records pile up unless a new object is made.
struct FakeDesktop {
    std::vector<std::string> events, notices, opened;
    TargetVisibility visible = TargetVisibility::visible;
    CaptureAffinity affinity = CaptureAffinity::none;
    std::optional<image::DesktopRect> grabbed;
    // Written to every byte of the grabbed image; 0 makes the frame black.
    std::uint8_t shade = 200;
    // Two levels for three outcomes: empty outside is a lost channel, empty inside is a dismissed
    // dialog, and a path is a choice.
    std::optional<std::optional<fs::path>> picked;
    std::optional<FileFilter> filter;
    std::optional<std::string> suggested;

    RoutePort port() {
        RoutePort p;
        // Filled by position, in the order the texts are declared, so a text added in the middle
        // would shift the ones after it.
        p.texts = {"failed", "nothing", "Image", "protected", "drm", "companion", "black"};
        p.emit_refused = [this](std::string_view r) { events.emplace_back(r); };
        p.notify = [this](const std::string& t) { notices.push_back(t); };
        p.affinity = [this](std::uint32_t) { return affinity; };
        p.visibility = [this](std::uint32_t, double, double) { return visible; };
        // A single monitor of 1920 x 1080, the area that targets in the capture tests are cut to.
        p.monitors = [] {
            return std::expected<std::vector<MonitorRect>, std::string>(
                std::vector<MonitorRect>{{0, 0, 1920, 1080}});
        };
        p.grab = [this](const image::DesktopRect& r) -> std::expected<image::Image, std::string> {
            grabbed = r;
            image::Image img;
            img.width = r.width;
            img.height = r.height;
            img.stride = std::size_t(r.width) * 4;
            img.pixels.assign(img.stride * r.height, shade);
            return img;
        };
        p.open_editor = [this](image::Image img) -> std::expected<void, std::string> {
            opened.push_back(fmt::format("editor {}x{}", img.width, img.height));
            return {};
        };
        p.pick_file = [this](const FileFilter& f, std::optional<std::string> s)
            -> std::expected<std::optional<fs::path>, std::string> {
            filter = f;
            suggested = std::move(s);
            if (!picked) return std::unexpected(std::string("channel closed"));
            return *picked;
        };
        p.review_open_file =
            [this](const fs::path& path) -> std::expected<std::string, std::string> {
            opened.push_back("review " + path.string());
            return std::string("session");
        };
        // The function that hides pins stays unset, so the capture runs without a guard.
        return p;
    }
};

TEST(CaptureVisibleArea, RefusalsCoveredTargetsNoticesAndTheEditor) {
    {
        FakeDesktop d;
        EXPECT_EQ(
            capture_visible_area(d.port(), {10, 20, 300, 200}, 7, VisibleOnlyReason::drmReader),
            RouteOutcome::started);
        EXPECT_EQ(d.grabbed, (image::DesktopRect{10, 20, 300, 200}));
        // A shade of 200 doesn't count as blacked out, so the notice for the reason is the only
        // one.
        EXPECT_EQ(d.notices, std::vector<std::string>{"drm"});
        EXPECT_EQ(d.opened, std::vector<std::string>{"editor 300x200"});
    }
    {
        FakeDesktop d;
        d.shade = 0;
        EXPECT_EQ(capture_visible_area(d.port(), {0, 0, 50, 50}, 7, VisibleOnlyReason::fallback),
                  RouteOutcome::started);
        EXPECT_EQ(d.notices, std::vector<std::string>{"black"}) << "a fallback shows no DRM notice";
    }
    {
        FakeDesktop d;
        d.visible = TargetVisibility::unavailable;
        EXPECT_EQ(capture_visible_area(d.port(), {0, 0, 50, 50}, 7, VisibleOnlyReason::fallback),
                  RouteOutcome::unavailable);
        EXPECT_EQ(d.notices, std::vector<std::string>{"failed"});
        // The route ended before the grab, so no rectangle was recorded.
        EXPECT_FALSE(d.grabbed);
    }
    {
        FakeDesktop d;
        d.visible = TargetVisibility::protected_window;
        EXPECT_EQ(capture_visible_area(d.port(), {0, 0, 50, 50}, 7, VisibleOnlyReason::fallback),
                  RouteOutcome::refused);
        // The affinity is none here, so the refusal comes from the visibility answer alone and is
        // reported as excluded from capture.
        EXPECT_EQ(d.events, std::vector<std::string>{"excludedFromCapture"});
        EXPECT_EQ(d.notices, std::vector<std::string>{"protected"});
    }
    {
        FakeDesktop d;
        // The target begins at x = 5000, past the monitor's right edge at 1920. This is an error
        // with a text, not a refused outcome.
        auto outside =
            capture_visible_area(d.port(), {5000, 0, 50, 50}, 7, VisibleOnlyReason::fallback);
        ASSERT_FALSE(outside);
        EXPECT_EQ(outside.error(), "nothing");
    }
}

TEST(OpenDocumentFile, DismissedQuietlyChosenForReviewLostChannelAnError) {
    FakeDesktop d;
    // Sets the outer level and leaves the inner one empty: the user closed the dialog.
    d.picked = std::optional<fs::path>();
    EXPECT_TRUE(open_document_file(d.port(), "/docs/a.pdf", OpenFileKind::pdf));
    EXPECT_EQ(d.suggested, "a.pdf");
    EXPECT_EQ(d.filter, (FileFilter{"PDF", {"pdf"}}));
    EXPECT_TRUE(d.opened.empty());
    d.picked = std::optional<fs::path>("/docs/b.png");
    EXPECT_TRUE(open_document_file(d.port(), std::nullopt, OpenFileKind::image));
    EXPECT_EQ(d.opened, std::vector<std::string>{"review /docs/b.png"});
    // The absent hint reached the dialog and replaced the "a.pdf" recorded by the first call.
    EXPECT_FALSE(d.suggested);
    // Empties the outer level, which makes the dialog itself fail; its message comes back
    // unchanged.
    d.picked.reset();
    EXPECT_EQ(open_document_file(d.port(), std::nullopt, OpenFileKind::pdf).error(),
              "channel closed");
}

}  // namespace
}  // namespace quillex::document_capture
