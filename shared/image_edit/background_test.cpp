/*
 * Checks the background grammar, the frame's geometry and colours, and the reading of presets from
 * a settings file. Parser and geometry tests run tables of cases through one call each, while
 * drawing tests build small screenshots in memory and compare single pixels with exact values.
 * Preset tests share a fixture with a temporary folder, where they write settings and picture
 * files before loading. Many expectations are exact numbers or messages, so a change to rounding,
 * layer order or wording shows up here.
 */
#include "shared/image_edit/background.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/testing/scoped_temp_dir.hpp"
#include "shared/image/base64.hpp"
#include "shared/image_edit/test_images.hpp"

namespace quillex::image_edit {
namespace {

using testing::at;
using testing::canvas;
namespace fs = std::filesystem;

TEST(ParseBackgroundSpec, Grammar) {
    struct Case {
        std::string_view text;
        std::string expected;  // "kind index colour" or the message
    };
    const std::string index_form = "Gradient index must be 0 to 5, e.g. gradient:0.";
    const std::string index_range = "Gradient index must be between 0 and 5.";
    const std::string generic =
        "Use --background with none, auto, gradient[:0..5], or #RRGGBB / solid:#RRGGBB.";
    const Case cases[] = {
        {"  GRADIENT:3 ", "1 3 #27324a"},
        {"gradient", "1 0 #27324a"},
        {"gradient:+2", "1 2 #27324a"},
        {"gradient:6", index_range},
        {"gradient:99", index_range},
        {"gradient:", index_form},
        {"gradient:-1", index_form},
        {"gradient:x", index_form},
        {"gradient:99999999999", index_form},
        {"#FFAA00", "2 9 #ffaa00"},
        {"solid:#ffaa00", "2 9 #ffaa00"},
        {"SOLID:#FFAA00", "2 9 #ffaa00"},
        {"#ffaa0", generic},
        {"solid:", generic},
        {"", generic},
        {"auto", "3 9 #27324a"},
        {"none", "0 9 #27324a"},
    };
    for (const Case& c : cases) {
        BackgroundSpec spec;
        // No `--background` text selects `image`, so finding it afterwards shows that the kind was
        // not written. Likewise 9 lies outside the accepted 0 to 5: a 9 in an expected string
        // means the index was left alone, while plain "gradient" must reset it to 0.
        spec.kind = BackgroundKind::image;
        spec.gradient = 9;
        auto parsed = parse_background_spec(c.text, spec);
        // Folds success and failure into one string, so a case that should fail but parses still
        // gives a readable mismatch.
        const std::string got =
            parsed ? fmt::format("{} {} {}", int(spec.kind), spec.gradient, spec.color)
                   : parsed.error();
        EXPECT_EQ(got, c.expected) << c.text;
        if (!parsed) {
            EXPECT_EQ(spec.kind, BackgroundKind::image) << "left as it was";
        }
    }
}

// Canvas size and the position of the screenshot's first pixel in it. All four are zero when
// rendering failed, and the position is 0xFFFFFFFF when the marker was not found.
struct Frame {
    std::uint32_t width, height, x0, y0;
};
// The canvas size and where the screenshot's top-left pixel landed, found by
// painting that pixel a colour the frame never produces.
Frame frame_of(std::uint32_t w, std::uint32_t h, const BackgroundSpec& spec) {
    image::Image image = canvas(w, h, {1, 2, 3, 255});
    testing::put(image, 0, 0, {250, 0, 250, 255});
    auto framed = render_background_frame(std::move(image), spec);
    EXPECT_TRUE(framed.has_value());
    // EXPECT_TRUE lets the function carry on, so this return keeps the failed result from being
    // dereferenced below.
    if (!framed) return {};
    for (std::uint32_t y = 0; y < framed->height; ++y)
        for (std::uint32_t x = 0; x < framed->width; ++x)
            if (at(*framed, x, y) == Colour{250, 0, 250, 255})
                return {framed->width, framed->height, x, y};
    return {framed->width, framed->height, 0xFFFFFFFF, 0xFFFFFFFF};
}

// Uses a solid paint and radius 0, so the opaque marker pixel is copied as it is and can be found
// by exact comparison.
TEST(RenderBackgroundFrame, Geometry) {
    auto spec_of = [](BackgroundRatio ratio, bool balance) {
        BackgroundSpec spec;
        spec.kind = BackgroundKind::solid;
        spec.radius = 0;  // keeps the marked corner pixel whole
        spec.ratio = ratio;
        spec.balance = balance;
        return spec;
    };
    struct Case {
        BackgroundSpec spec;
        Frame expected;
    };
    // With padding 64 the plain canvas is 928 x 728. For 191:100 the multiplier is max(ceil(928 /
    // 191), ceil(728 / 100)) = max(5, 8) = 8, giving 1528 x 800 and offsets 364 and 100. The two
    // 16:9 cases differ only in `balance`: centred, x0 is (1296 - 800) / 2 = 248; otherwise it
    // stays at the margin of 64. Their y0 is 64 both times, as (729 - 600) / 2 = 64.5 is rounded
    // down.
    const Case cases[] = {
        {spec_of(BackgroundRatio::free, true), {928, 728, 64, 64}},
        {spec_of(BackgroundRatio::wide, true), {1296, 729, 248, 64}},
        {spec_of(BackgroundRatio::wide, false), {1296, 729, 64, 64}},
        {spec_of(BackgroundRatio::og, true), {1528, 800, 364, 100}},
        {spec_of(BackgroundRatio::square, true), {928, 928, 64, 164}},
    };
    for (const Case& c : cases) {
        const Frame f = frame_of(800, 600, c.spec);
        EXPECT_EQ(std::tie(f.width, f.height, f.x0, f.y0),
                  std::tie(c.expected.width, c.expected.height, c.expected.x0, c.expected.y0))
            << int(c.spec.ratio) << " " << c.spec.balance;
    }
    // Shadow 100 with a border: a margin of 1 + 48 + 16 even without padding.
    BackgroundSpec strong = spec_of(BackgroundRatio::free, true);
    strong.padding = 0;
    strong.shadow = 100;
    strong.border = true;
    const Frame s = frame_of(10, 10, strong);
    EXPECT_EQ(s.width, 10u + 2 * 65);
    EXPECT_EQ(s.x0, 65u);
}

// Kind stays `none`, so the default padding of 64 and shadow of 32 must not count: the canvas
// grows by one pixel on each side, to 802 x 602.
TEST(RenderBackgroundFrame, BorderOnlyAddsARing) {
    BackgroundSpec spec;
    spec.border = true;
    image::Image image = canvas(800, 600, {10, 20, 30, 128});
    auto framed = render_background_frame(std::move(image), spec);
    ASSERT_TRUE(framed.has_value());
    EXPECT_EQ(framed->width, 802u);
    EXPECT_EQ(framed->height, 602u);
    EXPECT_EQ(at(*framed, 0, 0), (Colour{39, 50, 74, 255}));
    EXPECT_EQ(at(*framed, 801, 300), (Colour{39, 50, 74, 255}));
    // The canvas under the screenshot is transparent, so half-transparent pixels must keep both
    // colour and alpha. (1, 1) and (800, 600) are the screenshot's first and last pixels, right
    // beside the ring.
    EXPECT_EQ(at(*framed, 1, 1), (Colour{10, 20, 30, 128}));
    EXPECT_EQ(at(*framed, 800, 600), (Colour{10, 20, 30, 128}));

    // Neither a background nor a border: the image comes back as it went in. It is passed as a
    // copy here so the original is left for the comparison.
    BackgroundSpec nothing;
    image::Image same = canvas(3, 3, {1, 2, 3, 4});
    auto unchanged = render_background_frame(same, nothing);
    ASSERT_TRUE(unchanged.has_value());
    EXPECT_EQ(unchanged->pixels, same.pixels);
}

TEST(RenderBackgroundFrame, OpaqueCanvasRoundedCornersAndTransparentPixels) {
    BackgroundSpec spec;
    spec.kind = BackgroundKind::solid;
    spec.color = "#ff0000";
    spec.padding = 0;
    spec.shadow = 0;
    spec.radius = 256;  // reduced to half the shorter side, 10
    image::Image image = canvas(100, 20, {0, 0, 255, 255});
    // Fully transparent, yet blue: if its colour were mixed in regardless of alpha, the check at
    // (50, 10) would not find pure red.
    testing::put(image, 50, 10, {0, 0, 255, 0});
    auto framed = render_background_frame(std::move(image), spec);
    ASSERT_TRUE(framed.has_value());
    EXPECT_EQ(framed->width, 100u);
    EXPECT_EQ(at(*framed, 0, 0), (Colour{255, 0, 0, 255}));  // corner shows the background
    EXPECT_EQ(at(*framed, 50, 0), (Colour{0, 0, 255, 255}));
    EXPECT_EQ(at(*framed, 50, 10), (Colour{255, 0, 0, 255}));  // a transparent pixel too
    // Starts at 3 and steps by 4 to visit only alpha bytes. Any kind but `none` starts from an
    // opaque canvas, and drawing the screenshot over it must not lower that. ASSERT stops at the
    // first wrong byte instead of reporting each one.
    for (std::size_t i = 3; i < framed->pixels.size(); i += 4) ASSERT_EQ(framed->pixels[i], 255);
}

// Colours worked out by hand from the frame's rules for a 9 x 6 screenshot
// (200, 100, 50) with one half-transparent blue pixel at (4, 2).
TEST(RenderBackgroundFrame, GradientInsetShadowAndBorderColours) {
    struct Pixel {
        std::uint32_t x, y;
        Colour expected;
    };
    struct Case {
        BackgroundSpec spec;
        std::uint32_t width, height;
        std::vector<Pixel> pixels;
    };
    BackgroundSpec framed;
    framed.kind = BackgroundKind::gradient;
    framed.gradient = 3;
    framed.padding = 5;
    framed.inset = 3;
    framed.radius = 2;
    // The shadow sets the margin here: max(5 + 3, 10 + 3) = 13, so 9 x 6 becomes 35 x 32 and the
    // blue pixel (4, 2) lands at (17, 15).
    framed.shadow = 20;  // blur 10, offset 3
    BackgroundSpec strong;
    strong.kind = BackgroundKind::solid;
    strong.color = "#ff8800";
    strong.padding = 4;
    strong.shadow = 100;  // blur 48, offset 16
    strong.radius = 3;
    // The border adds one pixel to the shadow's reach: 1 + 48 + 16 = 65 on each side, which gives
    // 139 x 136.
    strong.border = true;
    // Pixel (17, 1) can be traced through the gradient alone. Its centre (17.5, 1.5) gives t =
    // (17.5 * 35 + 1.5 * 32) / (35 * 35 + 32 * 32) = 660.5 / 2249, about 0.294. Between (45, 52,
    // 82) and (125, 96, 166) that is (68.5, 64.9, 106.7), rounded to (68, 65, 107). The shadow,
    // 14.5 pixels away there, does not reach it.
    const Case cases[] = {
        {framed,
         35,
         32,
         {
             {0, 0, {46, 53, 83, 255}},       // gradient start, darkened by the shadow's edge
             {34, 31, {124, 95, 165, 255}},   // towards the end colour
             {17, 1, {68, 65, 107, 255}},     // gradient only
             {11, 16, {114, 109, 141, 255}},  // inset band beside the screenshot
             {17, 22, {84, 71, 120, 255}},    // below it, in the shadow
             {17, 28, {98, 81, 137, 255}},    // the shadow fading out
             {13, 13, {147, 106, 108, 255}},  // the rounded corner blends
             {17, 15, {58, 54, 199, 255}},    // half-transparent pixel over the inset band
         }},
        {strong,
         139,
         136,
         {
             {0, 0, {39, 50, 74, 255}},
             {138, 50, {39, 50, 74, 255}},
             {1, 1, {255, 136, 0, 255}},  // beyond the shadow
             {69, 81, {153, 81, 0, 255}},
             {69, 91, {169, 90, 0, 255}},
             {69, 111, {226, 121, 0, 255}},
         }},
    };
    for (const Case& c : cases) {
        image::Image image = canvas(9, 6, {200, 100, 50, 255});
        testing::put(image, 4, 2, {0, 0, 255, 128});
        auto out = render_background_frame(std::move(image), c.spec);
        ASSERT_TRUE(out.has_value());
        EXPECT_EQ(std::tie(out->width, out->height), std::tie(c.width, c.height));
        for (const Pixel& p : c.pixels)
            EXPECT_EQ(at(*out, p.x, p.y), p.expected) << p.x << "," << p.y;
    }
}

// The width would be 32,000 + 2 * 512 = 33,024. The image claims a size but holds no pixels, so
// moving the limit check after any step that reads pixels would break this test.
TEST(RenderBackgroundFrame, RefusesACanvasBeyondTheLimitsBeforeDrawing) {
    image::Image huge;
    huge.width = 32'000;
    huge.height = 2'000;
    huge.stride = 128'000;  // no pixels: the size check comes first
    BackgroundSpec spec;
    spec.kind = BackgroundKind::gradient;
    spec.padding = 512;
    EXPECT_EQ(render_background_frame(std::move(huge), spec).error(),
              "Images must fit within 32,768 pixels per side and 64 megapixels.");
}

TEST(AutoBackgroundColour, MostCommonBinWithTheFirstMetWinningTies) {
    // Two reds share a bin, as do the two blues, so both bins count 2. Blue has the lower bin
    // index, but red was met first and must win, averaged to 205.
    image::Image two = canvas(4, 1, {0, 0, 200, 255});
    testing::put(two, 0, 0, {200, 0, 0, 255});
    testing::put(two, 1, 0, {210, 0, 0, 255});
    EXPECT_EQ(auto_background_colour(two), (std::array<std::uint8_t, 3>{205, 0, 0}));
    // Alpha 127 is just under the cut-off of 128, so no pixel votes and the default colour is
    // returned. The 40-pixel side also takes this case through the downscaling step.
    EXPECT_EQ(auto_background_colour(canvas(40, 40, {9, 9, 9, 127})),
              (std::array<std::uint8_t, 3>{0x27, 0x32, 0x4a}));
}

TEST(RenderBackgroundFrame, BrokenPictureFallsBackToTheColour) {
    BackgroundSpec spec;
    spec.kind = BackgroundKind::image;
    spec.color = "#00ff00";
    spec.padding = 2;
    spec.shadow = 0;
    // The prefix is right and the base64 is valid, but it decodes to three zero bytes, which are
    // no PNG; the frame must still be drawn, in the plain colour.
    spec.image = "data:image/png;base64,AAAA";
    auto framed = render_background_frame(canvas(4, 4), spec);
    ASSERT_TRUE(framed.has_value());
    EXPECT_EQ(at(*framed, 0, 0), (Colour{0, 255, 0, 255}));

    // A 1 x 1 red picture covers the whole canvas.
    auto png = image::encode_png(image::view_of(canvas(1, 1, {255, 0, 0, 255})));
    ASSERT_TRUE(png.has_value());
    spec.image = "data:image/png;base64," + image::base64_encode(*png);
    auto pictured = render_background_frame(canvas(4, 4), spec);
    ASSERT_TRUE(pictured.has_value());
    // Padding 2 around 4 x 4 gives an 8 x 8 canvas, so this is the bottom-left corner.
    EXPECT_EQ(at(*pictured, 0, 7), (Colour{255, 0, 0, 255}));
}

// Gives each test its own temporary folder, since GoogleTest builds a new fixture object per test.
class Presets : public ::testing::Test {
  protected:
    // Writes the settings before each lookup, so a test can go through several settings texts in
    // the same folder.
    std::expected<BackgroundSpec, std::string> load(std::string_view settings,
                                                    std::string_view query) {
        dir.write("settings.json", settings);
        return load_background_preset(dir.path(), query);
    }
    platform::testing::ScopedTempDir dir;
};

TEST_F(Presets, FindsByIdBeforeNameAndNamesWithoutCase) {
    // Starts with a UTF-8 byte order mark and has a bare number among the items; both must be
    // skipped without an error. "second" is the name of the first preset and, with spaces around
    // it, the ID of the next one. Getting the later preset shows that IDs are tried over the whole
    // list before names.
    const std::string settings =
        "\xEF\xBB\xBF"
        R"({"backgroundPresets":{"items":[
        7,
        {"id":"a","name":"second","look":{"kind":"solid","color":"#111111"}},
        {"id":" second ","name":"Dark Blue","look":{"kind":"gradient","gradient":2.5}},
        {"id":5,"name":"five","look":{"kind":"auto"}}]}})";
    EXPECT_EQ(load(settings, "second")->color, "#27324a");  // the ID wins
    // The fractional index 2.5 is rounded to 3.
    EXPECT_EQ(load(settings, "second")->gradient, 3u);
    EXPECT_EQ(load(settings, "  dark blue ")->kind, BackgroundKind::gradient);
    // IDs match exactly, so "A" does not find "a", and the numeric ID 5 is not matched by the text
    // "5". That preset can still be found by its name.
    EXPECT_EQ(load(settings, "A").error(), "Background preset 'A' was not found.");
    EXPECT_EQ(load(settings, "5").error(), "Background preset '5' was not found.");
    EXPECT_EQ(load(settings, "five")->kind, BackgroundKind::auto_);
    EXPECT_EQ(load(settings, " ").error(), "Provide a background preset ID or name.");
}

TEST_F(Presets, RefusesMissingLargeAndBrokenSettings) {
    const std::string path = (dir / "settings.json").string();
    EXPECT_EQ(load_background_preset(dir / "nowhere", "x").error(),
              "Could not find saved presets at " + (dir / "nowhere/settings.json").string() +
                  ". Save a background preset in Quillex first.");
    const std::string prefix = R"({"backgroundPresets":{"items":[{"id":"x"}]}})";
    // Pads the JSON with spaces, which are legal after the value, to exactly 4 * 1024 * 1024
    // bytes. That size must load, and one byte more must be refused.
    std::string exact = prefix + std::string(4'194'304 - prefix.size(), ' ');
    EXPECT_TRUE(load(exact, "x").has_value());
    EXPECT_EQ(load(exact + " ", "x").error(),
              "Settings file " + path + " exceeds the 4 MiB limit.");
    // rfind with position 0 tests only whether the message starts this way, leaving the rest of
    // the parser's text free to change.
    EXPECT_EQ(load("{", "x").error().rfind("Could not parse settings.json: EOF while parsing", 0),
              0u);
    // A missing list and an empty list give different messages: nothing saved at all, as against a
    // preset that was not found.
    EXPECT_EQ(load(R"({"backgroundPresets":{}})", "x").error(),
              "No saved background presets found.");
    EXPECT_EQ(load(R"({"backgroundPresets":{"items":[]}})", "x").error(),
              "Background preset 'x' was not found.");
    // The file has to go first, because a directory cannot be created under a name already in use.
    fs::remove(dir / "settings.json");
    fs::create_directory(dir / "settings.json");
    EXPECT_EQ(load_background_preset(dir.path(), "x").error(),
              "Could not read saved presets from " + path + ": not a regular file.");
}

TEST_F(Presets, LooksAreReadLenientlyWithLimits) {
    const auto look = [&](std::string_view text) {
        auto value = json::parse(text);
        EXPECT_TRUE(value.has_value());
        return background_spec_from_look(*value, dir.path());
    };
    // Covers each kind of leniency: 600.4 is cut to the limit 512, -3 is raised to 0, 2.5 and 7.5
    // round up to 3 and 8, and a string for `shadow` gives the default 32. The colour keeps its
    // capitals, whereas parse_background_spec would lowercase it.
    const BackgroundSpec s = look(
        R"({"kind":"solid","padding":600.4,"radius":-3,"gradient":2.5,"shadow":"x","inset":7.5,
            "ratio":"9:16","color":"#ABCDEF","balance":false,"border":true})");
    EXPECT_EQ(s.padding, 512u);
    EXPECT_EQ(s.radius, 0u);
    EXPECT_EQ(s.gradient, 3u);
    EXPECT_EQ(s.shadow, 32u);
    EXPECT_EQ(s.inset, 8u);
    EXPECT_EQ(s.ratio, BackgroundRatio::tall);
    EXPECT_EQ(s.color, "#ABCDEF");
    EXPECT_FALSE(s.balance);
    EXPECT_TRUE(s.border);
    EXPECT_EQ(look(R"({"kind":"solid","color":"blue"})").color, "#27324a");
    EXPECT_EQ(look("null"), default_background_spec());

    // Just the four bytes 89 50 4E 47, which encode to iVBORw==. They are no complete PNG, so the
    // test also shows that a look is read without decoding its picture.
    dir.write("background-presets/good_1.png", "\x89PNG");
    const BackgroundSpec pictured = look(R"({"kind":"image","image":"preset-asset:good_1.png"})");
    EXPECT_EQ(pictured.kind, BackgroundKind::image);
    EXPECT_EQ(pictured.image, "data:image/png;base64,iVBORw==");
    dir.write("background-presets/empty.png", "");
    // This file exists one level above the presets folder, so "../x.png" has to be refused for its
    // form and not because nothing is there.
    dir.write("x.png", "\x89PNG");
    for (const char* reference : {"preset-asset:../x.png", "preset-asset:.png",
                                  "preset-asset:empty.png", "preset-asset:missing.png"}) {
        const BackgroundSpec none =
            look(fmt::format(R"({{"kind":"image","image":"{}"}})", reference));
        // A look whose picture cannot be had falls back to no background at all, unlike a broken
        // data URL at drawing time, which leaves the plain colour.
        EXPECT_EQ(none.kind, BackgroundKind::none) << reference;
        EXPECT_FALSE(none.image.has_value()) << reference;
    }
}

}  // namespace
}  // namespace quillex::image_edit
