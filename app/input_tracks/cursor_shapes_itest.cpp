// The input recorder saves the shape of the X server's cursor: a window of
// this test sets a known pixmap cursor, the pointer is moved over it, and
// the recorder writes that cursor's pixels and hot spot as a PNG beside the
// pointer track with a shapeAt line naming it.
#include <gtest/gtest.h>

#include <fstream>

#include "app/input_tracks/cursor_shapes.hpp"
#include "app/input_tracks/input_recorder.hpp"
#include "app/input_tracks/x11_input_source.hpp"
#include "platform/testing/scoped_temp_dir.hpp"
#include "platform/testing/waiting.hpp"
#include "quillex/platform/files.hpp"
#include "shared/image/limits.hpp"
#include "shared/json/json.hpp"
// Last: Xlib's macros clash with the names above.
#include <X11/Xlib.h>

namespace quillex::input_tracks {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::testing::wait_until;

// A 6 x 4 cursor: rows 0-1 green (source bits set), row 2 magenta (source
// clear), row 3 transparent except its first pixel; the hot spot at 2, 1.
class KnownCursorWindow {
  public:
    KnownCursorWindow() : display_(XOpenDisplay(nullptr)) {
        if (display_ == nullptr) return;
        const Window root = DefaultRootWindow(display_);
        window_ = XCreateSimpleWindow(display_, root, 0, 0, 200, 150, 0, 0, 0);
        const unsigned char source[4] = {0x3f, 0x3f, 0x00, 0x00};
        const unsigned char mask[4] = {0x3f, 0x3f, 0x3f, 0x01};
        Pixmap src =
            XCreateBitmapFromData(display_, root, reinterpret_cast<const char*>(source), 6, 4);
        Pixmap msk =
            XCreateBitmapFromData(display_, root, reinterpret_cast<const char*>(mask), 6, 4);
        XColor green{};
        green.green = 0xffff;
        XColor magenta{};
        magenta.red = 0xffff;
        magenta.blue = 0xffff;
        cursor_ = XCreatePixmapCursor(display_, src, msk, &green, &magenta, 2, 1);
        XFreePixmap(display_, src);
        XFreePixmap(display_, msk);
        XDefineCursor(display_, window_, cursor_);
        XMapRaised(display_, window_);
        XSync(display_, False);
    }
    ~KnownCursorWindow() {
        if (display_ == nullptr) return;
        XDestroyWindow(display_, window_);
        XFreeCursor(display_, cursor_);
        XCloseDisplay(display_);
    }
    bool viewable() {
        XWindowAttributes a{};
        return XGetWindowAttributes(display_, window_, &a) && a.map_state == IsViewable;
    }
    void point_inside() {
        XWarpPointer(display_, 0, window_, 0, 0, 0, 0, 50, 40);
        XSync(display_, False);
    }
    Display* display() const { return display_; }

  private:
    Display* display_;
    Window window_ = 0;
    Cursor cursor_ = 0;
};

std::optional<image::Image> read_png(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    auto decoded = image::decode_png_within_limits(bytes);
    if (!decoded) return std::nullopt;
    return std::move(*decoded);
}

TEST(CursorShapesOnX, TheKnownCursorIsSavedWithItsPixelsAndHotSpot) {
    KnownCursorWindow window;
    ASSERT_NE(window.display(), nullptr) << "run under scripts/with-desktop";
    ASSERT_TRUE(wait_until([&] { return window.viewable(); }, 10s));
    platform::testing::ScopedTempDir dir;

    InputRecorderConfig config;
    config.folder = dir.path();
    config.session = "take.mp4";
    config.pointer = PointerRect{0, 0, 640, 480};
    config.save_shapes = true;
    auto handle = pointer_recorder_start(
        config, 0, 0, [] { return std::uint64_t{2'000'000}; }, make_x11_input_source());
    ASSERT_TRUE(handle);
    handle->set_start(platform::system_clock().monotonic_now());

    // The pointer may need a few tries to land in the mapped window.
    std::optional<fs::path> saved;
    ASSERT_TRUE(wait_until(
        [&] {
            window.point_inside();
            std::error_code ec;
            for (auto it = fs::directory_iterator(dir / kShapesFolder, ec);
                 !ec && it != fs::directory_iterator(); it.increment(ec)) {
                // Not the temporary file of a save under way.
                if (!it->path().filename().string().starts_with("cursor-")) continue;
                auto png = read_png(it->path());
                if (png && png->width == 6 && png->height == 4) saved = it->path();
            }
            return saved.has_value();
        },
        20s))
        << "no 6 x 4 cursor image was saved";
    handle.reset();

    const std::optional<image::Image> decoded = read_png(*saved);
    ASSERT_TRUE(decoded) << saved->string();
    const image::Image& png = *decoded;
    const auto rgba = [&](std::uint32_t x, std::uint32_t y) {
        const std::uint8_t* p = png.row(y) + x * 4;
        return std::array<int, 4>{p[0], p[1], p[2], p[3]};
    };
    EXPECT_EQ(rgba(0, 0), (std::array<int, 4>{0, 255, 0, 255}));
    EXPECT_EQ(rgba(5, 1), (std::array<int, 4>{0, 255, 0, 255}));
    EXPECT_EQ(rgba(3, 2), (std::array<int, 4>{255, 0, 255, 255}));
    EXPECT_EQ(rgba(0, 3), (std::array<int, 4>{255, 0, 255, 255}));
    EXPECT_EQ(rgba(4, 3)[3], 0);

    // pointer.jsonl names the image with its hot spot, after a header that
    // gives the editable source's width.
    auto text = platform::read_file(dir / kPointerFile, 1u << 20);
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->starts_with("{\"editableSourceWidth\":640,")) << *text;
    const std::string name = saved->filename().string();
    const std::string id = name.substr(7, 64);
    const std::string want = "{\"hotX\":2.0,\"hotY\":1.0,\"id\":\"" + id + "\",\"png\":\"" + name +
                             "\",\"scale\":1.0}]}";
    EXPECT_NE(text->find(want), std::string::npos) << *text;
    EXPECT_NE(text->find("{\"endMs\":2000}"), std::string::npos) << *text;
}

}  // namespace
}  // namespace quillex::input_tracks
