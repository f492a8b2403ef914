/*
 * Checks the cursor-shape functions against fixed ids, pixels and JSON lines, then drives a
 * sampler that saves PNGs into a temporary folder. In the sampler tests time moves only through
 * at(), so the step passed there decides how long after the previous reading the next one comes.
 * at() gives the written line, or nothing when none was due, and id_of() reduces that line to an
 * id or the word null.
 */
#include "app/input_tracks/cursor_shapes.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/testing/fake_clock.hpp"
#include "platform/testing/scoped_temp_dir.hpp"
#include "shared/image/limits.hpp"
#include "shared/json/json.hpp"

namespace quillex::input_tracks {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// No pixel inverts and all are opaque: a 2 x 2 image gets 16 colour bytes and 4 zero mask bytes.
// The hot spot is the same for every size, so two images differ only in handle, size and red.
CursorImage solid(std::uint64_t handle, std::uint32_t width, std::uint32_t height,
                  std::uint8_t red) {
    CursorImage c;
    c.handle = handle;
    c.width = width;
    c.height = height;
    for (std::uint32_t i = 0; i < width * height; ++i)
        c.rgba.insert(c.rgba.end(), {red, 0, 0, 255});
    c.invert_mask.assign(std::size_t{width} * height, 0);
    c.hot_x = 1;
    c.hot_y = 2;
    return c;
}

// A folder that can't be opened sets ec, which skips the loop and gives 0 instead of throwing.
std::size_t files_in(const fs::path& folder) {
    std::error_code ec;
    std::size_t n = 0;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
         it.increment(ec))
        ++n;
    return n;
}

TEST(CursorShapeId, HashesOutlinedPixelsSizeHotSpotAndScaleLittleEndian) {
    struct Case {
        std::vector<std::uint8_t> pixels;
        std::uint32_t width;
        double hot_x;
        const char* id;
    };
    const Case cases[] = {
        {{10, 20, 30, 255},
         1,
         0,
         "cdcc128d59af2426533658c787eea1ebee5d5f105f11265fbc064a6b4aa5f6d5"},
        {{255, 0, 0, 255, 0, 0, 255, 255},
         2,
         1,
         "5d96ef1e62b916ca3121154ecb79a043b95044871127fb848f44c99f15c94291"},
    };
    for (const Case& c : cases) {
        // The pixels are a separate argument, so cursor.rgba stays empty here; cursor supplies the
        // size and the hot spot.
        CursorImage cursor;
        cursor.width = c.width;
        cursor.height = 1;
        cursor.hot_x = c.hot_x;
        EXPECT_EQ(cursor_shape_id(c.pixels, cursor), c.id);
    }
}

TEST(CursorOutline, InvertingPixelsTurnWhiteAndTheirTransparentNeighboursDark) {
    // 3 x 2: the middle top pixel inverts; its left neighbour is clear, its
    // right neighbour opaque blue, the pixel below clear, the corners clear.
    CursorImage c;
    c.width = 3;
    c.height = 2;
    c.rgba = {0, 0, 0, 0, 9, 9, 9, 0, 0, 0, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    c.invert_mask = {0, 1, 0, 0, 0, 0};
    // The inverting pixel loses its own 9, 9, 9 and becomes white. The clear pixels to its left
    // and below turn to opaque 25, the blue one keeps its colour, and the two lower corners stay
    // clear because they touch it only diagonally.
    const std::vector<std::uint8_t> want = {25, 25, 25, 255, 255, 255, 255, 255, 0, 0, 255, 255,
                                            0,  0,  0,  0,   25,  25,  25,  255, 0, 0, 0,   0};
    EXPECT_EQ(outline_cursor_pixels(c), want);
}

TEST(CursorShapeLine, WritesTheShapeOrNullWithSortedKeysAndFloatNumbers) {
    CursorShape shape{"ab", "cursor-ab.png", 12, 0.5, 1};
    // The whole values 12 and 1 must print as 12.0 and 1.0, while the time 40 stays an integer.
    EXPECT_EQ(shape_line(40, shape),
              "{\"shapeAt\":[40,{\"hotX\":12.0,\"hotY\":0.5,\"id\":\"ab\",\"png\":\"cursor-ab."
              "png\",\"scale\":1.0}]}\n");
    EXPECT_EQ(shape_line(7, std::nullopt), "{\"shapeAt\":[7,null]}\n");
}

class ShapeSamplerTest : public ::testing::Test {
  protected:
    platform::testing::ScopedTempDir dir;
    platform::testing::FakeClock clock;
    fs::path folder() const { return dir / "pointer-shapes"; }
    // Must stay below dir: members are built in declaration order, and this initializer reads dir.
    CursorShapeSampler sampler{dir / "pointer-shapes"};

    std::optional<std::string> at(std::chrono::milliseconds step, const CursorReading& r) {
        clock.advance(step);
        return sampler.sample(0, clock.monotonic_now(), r);
    }
    static std::optional<std::string> id_of(const std::optional<std::string>& line) {
        if (!line) return std::nullopt;
        auto v = json::parse(*line);
        const json::Value& shape = (*v)["shapeAt"].as_array()[1];
        if (shape.is_null()) return "null";
        return shape.find("id")->as_string();
    }
};

TEST_F(ShapeSamplerTest, NewShapesAreSavedOnceAndChangesWriteLines) {
    const CursorImage arrow = solid(1, 2, 2, 200);
    const CursorImage beam = solid(2, 1, 3, 90);

    const auto first = id_of(at(0ms, arrow));
    ASSERT_TRUE(first);
    ASSERT_EQ(first->size(), 64u);
    const fs::path png = folder() / ("cursor-" + *first + ".png");
    ASSERT_TRUE(fs::is_regular_file(png));
    std::ifstream in(png, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    auto decoded = image::decode_png_within_limits(bytes);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->width, 2u);
    // Row 1 is the lower row; bytes 0 and 3 are the red and alpha of its first pixel.
    EXPECT_EQ(decoded->row(1)[0], 200);
    EXPECT_EQ(decoded->row(1)[3], 255);

    EXPECT_FALSE(at(64ms, arrow)) << "the same shape writes nothing";
    EXPECT_FALSE(at(600ms, arrow)) << "nor once the cache entry is old";
    const auto second = id_of(at(64ms, beam));
    ASSERT_TRUE(second);
    EXPECT_NE(*second, *first);
    // An unchanged write time shows that going back to the arrow reuses its PNG rather than
    // writing it again.
    const auto before = fs::last_write_time(png);
    EXPECT_EQ(id_of(at(64ms, arrow)), first) << "back to a known shape: its id again";
    EXPECT_EQ(fs::last_write_time(png), before);
    EXPECT_EQ(files_in(folder()), 2u);
}

TEST_F(ShapeSamplerTest, HiddenOrUnusableCursorsWriteOneNullLine) {
    struct Case {
        const char* what;
        CursorReading reading;
    };
    const Case cases[] = {
        {"hidden", CursorHidden{}},
        {"unreadable", CursorUnreadable{}},
        {"513 pixels wide", solid(5, 513, 1, 1)},
        {"empty", solid(6, 0, 0, 1)},
    };
    for (const Case& c : cases) {
        // A new sampler has no last shape, so the good cursor writes a line in each round and the
        // null after it counts as a change. The folder is kept between rounds, and the same good
        // shape maps to the same file, hence one file at the end.
        CursorShapeSampler fresh(folder());
        sampler = std::move(fresh);
        ASSERT_TRUE(at(0ms, solid(9, 1, 1, 50))) << c.what;
        EXPECT_EQ(id_of(at(64ms, c.reading)), "null") << c.what;
        EXPECT_FALSE(at(64ms, c.reading)) << c.what << ": said once";
        EXPECT_FALSE(at(2s, c.reading)) << c.what << ": however long it lasts";
    }
    EXPECT_EQ(files_in(folder()), 1u) << "nothing saved but the one good shape";
}

TEST_F(ShapeSamplerTest, AFullFolderSavesNoNewShape) {
    fs::create_directories(folder());
    // The names don't look like shape files, yet they fill the folder: its limit counts them too.
    for (int i = 0; i < 128; ++i) std::ofstream(folder() / ("other-" + std::to_string(i)));
    EXPECT_EQ(id_of(at(0ms, solid(1, 1, 1, 3))), "null");
    EXPECT_EQ(files_in(folder()), 128u);
    fs::remove(folder() / "other-0");
    EXPECT_NE(id_of(at(600ms, solid(1, 1, 1, 3))), "null") << "with room again it is saved";
}

}  // namespace
}  // namespace quillex::input_tracks
