// quillex-cli edit as a process on small images: what it writes, the result
// it prints, its exit statuses, and that a failure leaves no file behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "cli/front/image_files_itest_support.hpp"
#include "platform/testing/scoped_temp_dir.hpp"
#include "shared/file_names/output_file.hpp"
#include "shared/image/image.hpp"
#include "shared/json/json.hpp"
#include "tests/flow_support/cli_run_itest_support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quillex::cli_testing::decode;
using quillex::cli_testing::Outcome;
using quillex::cli_testing::png_of;
using quillex::cli_testing::read_all;
namespace image = quillex::image;
namespace json = quillex::json;

// The defaulted comparison lets whole pixels be checked with one EXPECT_EQ, alpha included.
struct Rgba {
    std::uint8_t r, g, b, a;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

// Builds a w x h image of one colour with packed rows, so the stride is w * 4 and the pixel index
// can run straight through the buffer.
image::Image solid(std::uint32_t w, std::uint32_t h, Rgba c) {
    image::Image out;
    out.width = w;
    out.height = h;
    out.stride = std::size_t(w) * 4;
    out.pixels.resize(out.stride * h);
    for (std::size_t i = 0; i < out.pixels.size(); i += 4) {
        out.pixels[i] = c.r;
        out.pixels[i + 1] = c.g;
        out.pixels[i + 2] = c.b;
        out.pixels[i + 3] = c.a;
    }
    return out;
}

// Goes through row(), so it follows the image's own stride. Nothing here checks the range: x and y
// must lie inside the image.
Rgba pixel(const image::Image& img, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = img.row(y) + std::size_t(x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

constexpr Rgba grey{200, 200, 200, 255};
constexpr Rgba red{255, 0, 0, 255};

class EditProcess : public ::testing::Test {
  protected:
    // XDG_DATA_HOME is set in the test process before the tool is started, so the settings and the
    // file counter come from the temporary folder. in.png is 100 x 80, the size that the region
    // messages and expected dimensions below build on.
    void SetUp() override {
        ::setenv("XDG_DATA_HOME", (dir / "share").c_str(), 1);
        fs::create_directories(dir / "share");
        fs::create_directories(dir / "out");
        dir.write("in.png", png_of(solid(100, 80, grey)));
    }

    // The tool runs with the temporary folder as its working directory, which is why some cases
    // below can name files such as "bad.json" without a path.
    Outcome run(std::vector<std::string> args, std::string_view input = {}) {
        quillex::platform::SpawnOptions options;
        options.arguments = std::move(args);
        options.working_directory = dir.path();
        return quillex::cli_testing::run_quillex_cli(std::move(options), 60s, input);
    }
    std::string in() const { return (dir / "in.png").string(); }
    std::string out(std::string_view name) const { return (dir / "out" / name).string(); }
    // Returns the whole set of names in the output folder, so that comparing it also catches stray
    // files a test did not think of.
    std::set<std::string> outputs() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir / "out"))
            names.insert(entry.path().filename().string());
        return names;
    }

    quillex::platform::testing::ScopedTempDir dir;
};

TEST_F(EditProcess, CropsResizesAnnotatesAndReportsTheFile) {
    // The first mark uses the object form with named fields, the second the positional form with
    // nulls for styles left unset. Both are in pixels of the finished 160 x 120 image: the line's
    // row 119 would not exist in the 100 x 80 input.
    dir.write("marks.json",
              R"([{"kind":"rectangle","rect":[20,20,50,40],"style":{"color":"#FF0000","width":3}},
                  ["line",[0,119],[159,119],{"color":"#00FF00","width":1,"fill":null,"rounded":null,"dashed":null,"arrowheads":null}]])");
    // The crop gives 80 x 60. A height of 0 follows the ratio: 60 * 160 / 80 = 120. The crop
    // happens before the resize, as the uncropped input would give 160 x 128.
    const Outcome o =
        run({"edit", in(), "--crop", "10,10,80,60", "--resize", "160x0", "--annotations",
             (dir / "marks.json").string(), "-o", out("a.png"), "--json"});
    ASSERT_EQ(o.status, 0) << o.err;
    auto result = json::parse(o.out);
    ASSERT_TRUE(result.has_value()) << o.out;
    json::Object expected{{"path", out("a.png")},
                          {"width", 160},
                          {"height", 120},
                          {"format", "png"},
                          {"clipboard", false}};
    EXPECT_EQ(*result, json::Value(expected));
    const image::Image img = decode(read_all(out("a.png")));
    ASSERT_EQ(img.width, 160u);
    ASSERT_EQ(img.height, 120u);
    // The frame lies inside its rectangle: with x 20 and width 3 it covers columns 20 to 22, so
    // column 23 is grey again.
    EXPECT_EQ(pixel(img, 20, 20), red);
    EXPECT_EQ(pixel(img, 22, 40), red);   // inside the 3-pixel frame
    EXPECT_EQ(pixel(img, 23, 40), grey);  // just inside it
    EXPECT_EQ(pixel(img, 45, 40), grey);  // a flat image stays flat when resized
    // A line of width 1 on row 119 colours the last row alone and leaves row 118 untouched.
    EXPECT_EQ(pixel(img, 80, 119), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(pixel(img, 80, 118), grey);

    // Without --json the shown path alone.
    const Outcome plain = run({"edit", in(), "-o", out("b.png")});
    ASSERT_EQ(plain.status, 0) << plain.err;
    // Standard output carries the path and a newline, nothing else, so a script can use it as it
    // is.
    EXPECT_EQ(plain.out, out("b.png") + "\n");
}

TEST_F(EditProcess, WritesJpegAndLosslessWebp) {
    const Outcome jpeg = run({"edit", in(), "--quality", "80", "-o", out("a.jpg"), "--json"});
    ASSERT_EQ(jpeg.status, 0) << jpeg.err;
    EXPECT_NE(jpeg.out.find(R"("format":"jpeg")"), std::string::npos) << jpeg.out;
    const std::string bytes = read_all(out("a.jpg"));
    ASSERT_GT(bytes.size(), 20u);
    // SOI, then the JFIF 1.02 header.
    EXPECT_EQ(bytes.substr(0, 4), "\xFF\xD8\xFF\xE0");
    // Bytes 4 and 5 hold the segment's length and are skipped. The explicit length 7 keeps the NUL
    // after "JFIF" inside the compared string.
    EXPECT_EQ(bytes.substr(6, 7), std::string("JFIF\0\x01\x02", 7));

    image::Image pattern = solid(5, 3, {10, 20, 30, 40});
    // Index 4 is the red value of the second pixel in the first row.
    pattern.pixels[4] = 250;  // a second colour, so that the comparison means something
    dir.write("p.png", png_of(pattern));
    const Outcome webp =
        run({"edit", (dir / "p.png").string(), "--format", "webp", "-o", out("p.webp")});
    ASSERT_EQ(webp.status, 0) << webp.err;
    const std::string w = read_all(out("p.webp"));
    EXPECT_EQ(w.substr(0, 4), "RIFF");
    // A WebP file starts with "RIFF" and a four-byte size, so the form name and the first chunk's
    // name stand at offset 8. "VP8L" is the lossless bitstream.
    EXPECT_EQ(w.substr(8, 8), "WEBPVP8L");
    // The whole buffers must match, including the alpha of 40, so colours under partial
    // transparency have to survive as well.
    EXPECT_EQ(decode(w).pixels, pattern.pixels);
}

// A written PNG's bit depth and colour type, from its header.
std::pair<int, int> png_header(const std::string& png) {
    // The signature takes 8 bytes, the chunk's length and type 8, and width and height 8 more.
    // Depth and colour type are therefore bytes 24 and 25, and 26 bytes are the least that can be
    // read; shorter input gives {-1, -1}.
    if (png.size() < 26) return {-1, -1};
    return {static_cast<unsigned char>(png[24]), static_cast<unsigned char>(png[25])};
}

// 6 x 4 pixels of 16-bit grey: sample (x, y) is 0x1000 * y + 0x0101 * x + 0x0003.
image::DeepImage grey16() {
    image::DeepImage deep;
    deep.width = 6;
    deep.height = 4;
    // One channel of 16 bits makes two bytes a pixel, hence the stride of 6 * 2 = 12.
    deep.layout = {1, 16};
    deep.stride = 12;
    for (std::uint32_t y = 0; y < 4; ++y)
        for (std::uint32_t x = 0; x < 6; ++x) {
            // Each sample is different, so a shifted crop shows. At (2, 1) it is 0x1000 + 0x0202 +
            // 3 = 0x1205, stored high byte first as 12 05. The low byte is never zero, so a detour
            // through 8 bits would be noticed.
            const unsigned v = 0x1000 * y + 0x0101 * x + 3;
            deep.pixels.push_back(std::uint8_t(v >> 8));
            deep.pixels.push_back(std::uint8_t(v));
        }
    return deep;
}

// A failed encoding becomes an empty string. The input file is then empty as well, and the edit
// that reads it fails its status check.
std::string bytes_of(const image::Result<std::vector<std::uint8_t>>& encoded) {
    return encoded ? std::string(encoded->begin(), encoded->end()) : std::string();
}

// An edit that draws nothing writes the input's own layout and depth back;
// drawing makes it 8-bit RGBA, and JPEG is always 8-bit RGB.
TEST_F(EditProcess, AnEditThatDrawsNothingKeepsTheFilesPixelLayout) {
    dir.write("grey16.png", bytes_of(image::encode_png_deep(grey16())));
    const image::Image picture = solid(6, 4, grey);
    dir.write("grey8.png", bytes_of(image::encode_png_layout(image::view_of(picture), {1, 8})));
    dir.write("rgb8.png", bytes_of(image::encode_png_layout(image::view_of(picture), {3, 8})));
    const struct {
        const char* name;
        std::vector<std::string> args;
        // In a PNG header colour type 0 is grey, 2 is RGB and 6 is RGBA, so {16, 0} means that the
        // input's layout was kept and {8, 6} that the picture was redrawn.
        std::pair<int, int> header;  // depth, colour type
    } cases[] = {
        {"16-bit grey cropped", {"grey16.png", "--crop", "1,1,4,2"}, {16, 0}},
        {"16-bit grey resized", {"grey16.png", "--resize", "12x0"}, {16, 0}},
        {"16-bit grey without a background", {"grey16.png", "--background", "none"}, {16, 0}},
        {"16-bit grey with text", {"grey16.png", "--text", "0,0,Hi"}, {8, 6}},
        {"16-bit grey framed", {"grey16.png", "--background", "gradient:1"}, {8, 6}},
        {"16-bit grey with a border",
         {"grey16.png", "--background", "none", "--bg-border"},
         {8, 6}},
        {"8-bit grey cropped", {"grey8.png", "--crop", "0,0,3,3"}, {8, 0}},
        {"8-bit RGB resized", {"rgb8.png", "--resize", "3x2"}, {8, 2}},
        {"RGBA as before", {"in.png", "--crop", "0,0,5,5"}, {8, 6}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first entry of a case is its input file, which gets the folder put before it; the
        // options after it are passed on unchanged.
        std::vector<std::string> args{"edit", (dir / c.args[0]).string()};
        args.insert(args.end(), c.args.begin() + 1, c.args.end());
        // Outputs are numbered in case order. The check after the loop reads r0.png as the crop,
        // so that case must stay first.
        const std::string output = out("r" + std::to_string(n++) + ".png");
        args.insert(args.end(), {"-o", output});
        const Outcome o = run(args);
        ASSERT_EQ(o.status, 0) << o.err;
        const std::string written = read_all(output);
        EXPECT_EQ(png_header(written), c.header);
        EXPECT_FALSE(decode(written).pixels.empty());
    }
    // The crop keeps every 16-bit sample as it was.
    const std::string cropped = read_all(out("r0.png"));
    auto deep = image::decode_checked_deep(
        {reinterpret_cast<const std::uint8_t*>(cropped.data()), cropped.size()});
    ASSERT_TRUE(deep.has_value()) << deep.error().message;
    ASSERT_EQ(deep->image.width, 4u);
    ASSERT_EQ(deep->image.height, 2u);
    const image::DeepImage source = grey16();
    // The crop starts at (1, 1), so result row y is source row y + 1, starting 2 bytes in for the
    // one skipped sample. Four samples make 8 bytes, up to offset 10.
    for (std::uint32_t y = 0; y < 2; ++y)
        EXPECT_EQ(std::vector<std::uint8_t>(deep->image.row(y), deep->image.row(y) + 8),
                  std::vector<std::uint8_t>(source.row(y + 1) + 2, source.row(y + 1) + 10));
    // JPEG of a 16-bit image: 8-bit, three components.
    const Outcome jpeg = run({"edit", (dir / "grey16.png").string(), "-o", out("g.jpg")});
    ASSERT_EQ(jpeg.status, 0) << jpeg.err;
    EXPECT_EQ(decode(read_all(out("g.jpg"))).width, 6u);
}

TEST_F(EditProcess, DashOutputStreamsOnlyTheImage) {
    // Without a redaction there is no result line beside the image, also
    // with --json (a redaction's line is checked with the recogniser).
    const Outcome o = run({"edit", in(), "--resize", "50x40", "-o", "-", "--json"});
    ASSERT_EQ(o.status, 0) << o.err;
    const image::Image img = decode(o.out);
    EXPECT_EQ(img.width, 50u);
    EXPECT_EQ(img.height, 40u);
    EXPECT_EQ(o.err, "");

    // A dash as the input reads the image from standard input, here with a dash as the output too,
    // so the tool works as a filter.
    const Outcome quiet = run({"edit", "-", "-o", "-"}, png_of(solid(3, 2, red)));
    ASSERT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");
    // (2, 1) is the last pixel of the 3 x 2 image, so the stream was not cut short.
    EXPECT_EQ(pixel(decode(quiet.out), 2, 1), red);
}

TEST_F(EditProcess, AppliesABackgroundAndASavedPreset) {
    // Padding of 10 on each side gives 100 + 20 by 80 + 20. Shadow and radius are 0 so that the
    // corner at (10, 10) is plain input colour, neither rounded off nor blended.
    const Outcome framed = run({"edit", in(), "--background", "#ff0000", "--bg-padding", "10",
                                "--bg-shadow", "0", "--bg-radius", "0", "-o", out("f.png")});
    ASSERT_EQ(framed.status, 0) << framed.err;
    const image::Image f = decode(read_all(out("f.png")));
    EXPECT_EQ(f.width, 120u);
    EXPECT_EQ(f.height, 100u);
    EXPECT_EQ(pixel(f, 0, 0), red);
    EXPECT_EQ(pixel(f, 10, 10), grey);

    // The settings begin with a UTF-8 byte order mark, which the tool has to skip before parsing
    // the JSON.
    dir.write("share/com.tevran.quillex/settings.json",
              "\xEF\xBB\xBF"
              R"({"backgroundPresets":{"items":[
                 {"id":"p1","name":"Flat Blue","look":{"kind":"solid","color":"#0000ff","padding":4,"shadow":0,"radius":0,"border":true}}]}})");
    // The preset is stored as "Flat Blue", so the lookup must ignore case and the spaces around
    // the given name.
    const Outcome preset =
        run({"edit", in(), "--bg-preset", " flat blue ", "-o", out("p.png"), "--json"});
    ASSERT_EQ(preset.status, 0) << preset.err;
    // The width is 100 + 2 * (4 + 1) = 110. From the outside in come one pixel of border, four of
    // padding, then the image.
    const image::Image p = decode(read_all(out("p.png")));
    // Padding 4 plus the border: the image sits at (5, 5).
    EXPECT_EQ(p.width, 110u);
    EXPECT_EQ(pixel(p, 0, 0), (Rgba{39, 50, 74, 255}));  // the border ring
    EXPECT_EQ(pixel(p, 4, 4), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(pixel(p, 5, 5), grey);
}

// A JPEG stored 40 x 30, red on its left half and blue on its right, with
// the EXIF orientation 6 (shown turned a quarter clockwise).
std::string turned_jpeg() {
    // The whole image starts red; the loop turns columns 20 to 39 blue by changing the red and
    // blue values, as green is already 0 and alpha 255.
    image::Image stored = solid(40, 30, red);
    for (std::uint32_t y = 0; y < 30; ++y)
        for (std::uint32_t x = 20; x < 40; ++x) {
            std::uint8_t* p = stored.row(y) + std::size_t(x) * 4;
            p[0] = 0;
            p[2] = 255;
        }
    auto jpeg = image::encode_jpeg(image::view_of(stored), {95});
    EXPECT_TRUE(jpeg.has_value());
    if (!jpeg) return {};
    // TIFF header, one IFD entry: Orientation (0x0112), SHORT, 1, value 6.
    const std::string tiff("II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0\x06\0\0\0\0\0\0\0", 26);
    // The payload is 6 + 26 = 32 bytes, and the segment's length field counts its own two bytes as
    // well, giving 34. It is written high byte first, unlike the little-endian TIFF data inside.
    const std::string payload = std::string("Exif\0\0", 6) + tiff;
    const std::size_t length = payload.size() + 2;
    const std::string app1 =
        std::string("\xFF\xE1", 2) + char(length >> 8) + char(length & 0xFF) + payload;
    const std::string bytes(jpeg->begin(), jpeg->end());
    // The segment goes directly after the two-byte start marker, ahead of the other segments,
    // where EXIF data belongs.
    return bytes.substr(0, 2) + app1 + bytes.substr(2);
}

// The stored picture is just 30 pixels high, so a crop 40 high can succeed only when the size is
// taken after turning. Had the orientation been ignored, the region would have been refused.
TEST_F(EditProcess, EditsTheImageUprightAsItsOrientationShowsIt) {
    dir.write("photo.jpg", turned_jpeg());
    // The crop is in shown pixels: 30 wide, 40 high.
    const Outcome o = run({"edit", (dir / "photo.jpg").string(), "--crop", "0,0,30,40", "-o",
                           out("up.png"), "--json"});
    ASSERT_EQ(o.status, 0) << o.err;
    const image::Image img = decode(read_all(out("up.png")));
    ASSERT_EQ(img.width, 30u);
    ASSERT_EQ(img.height, 40u);
    // The stored left half is now on top.
    const Rgba top = pixel(img, 15, 5);
    const Rgba bottom = pixel(img, 15, 35);
    // JPEG is lossy, so the colours are checked against wide bounds and well away from the edge
    // between the halves.
    EXPECT_GT(top.r, 200);
    EXPECT_LT(top.b, 60);
    EXPECT_LT(bottom.r, 60);
    EXPECT_GT(bottom.b, 200);
}

TEST_F(EditProcess, RefusalsLeaveNoFileBehind) {
    dir.write("out/exists.png", "x");
    dir.write("bad.json", R"([{"kind":"rectangle"}])");
    // Spaces between brackets keep this valid JSON, an empty list, so its size of 1,000,002 bytes
    // is the reason left to refuse it.
    dir.write("big.json", "[" + std::string(1'000'000, ' ') + "]");
    dir.write("third.json",
              R"([["rectangle",[0,0,5,5]],["rectangle",[0,0,5,5]],["rectangle",[90,0,20,5]]])");
    // Sixty bytes keep the PNG signature and header but cut the file off before its end.
    dir.write("cut.png", png_of(solid(40, 40, red)).substr(0, 60));
    // At 32,700 pixels the input is itself below the limit of 32,768; it is the background's
    // padding that takes it over.
    dir.write("wide.png", png_of(solid(32'700, 4, red)));
    fs::create_directory(dir / "folder");
    // Opening a FIFO for reading can block until somebody writes to it. The tool must refuse it at
    // once, or the run would hit its timeout and give status -1.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    // The same text is expected with status 6 when --crop is out of range and with status 1 when
    // an annotation is. In third.json the third rectangle spans x 90 to 110, past the width of
    // 100, so the two good ones before it must not be drawn and saved either.
    const std::string region = "Region must fit within the 100 \u00D7 80 image.";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    // Most cases share this output name. That works because no case may create it, which the check
    // of outputs() confirms after each run.
    const std::string o = out("new.png");
    const Case cases[] = {
        {{"edit", in(), "--crop", "0,0,101,10", "-o", o}, 6, region},
        {{"edit", in(), "--crop", "100,0,1,1", "-o", o}, 6, region},
        {{"edit", in(), "-o", out("exists.png")},
         6,
         out("exists.png") + " already exists. Choose a new file."},
        {{"edit", in(), "-o", (dir / "missing/x.png").string()},
         6,
         "Output folder " + (dir / "missing").string() + " does not exist."},
        {{"edit", in(), "-o", out("x.gif")},
         6,
         "Choose a .png, .jpg, .jpeg, or .webp output file."},
        {{"edit", in(), "--crop", "0,0,50,50", "-o", out("\xff\xfe.png")},
         1,
         "path contains invalid UTF-8 characters"},
        {{"edit", in(), "--annotations", "bad.json", "-o", o},
         1,
         "bad.json: missing field `rect` at line 1 column 21"},
        {{"edit", in(), "--annotations", "big.json", "-o", o},
         1,
         "CLI data is not a regular file or is too large."},
        {{"edit", in(), "--annotations", "third.json", "-o", o}, 1, region},
        {{"edit", in(), "--font", "any.ttf", "-o", o},
         6,
         "--font requires a text or marker annotation."},
        {{"edit", in(), "--text", "1,1,Hi", "--font", "folder", "-o", o},
         1,
         "folder: CLI data is not a regular file or is too large."},
        {{"edit", in(), "--text", "100,1,Hi", "-o", o}, 1, region},
        {{"edit", "-"}, 6, "Choose --output or --clipboard when reading stdin."},
        {{"edit", "cut.png", "-o", o}, 1, ""},
        {{"edit", "fifo", "-o", o},
         1,
         "The image input must be a regular PNG, JPEG, or WebP file under 280 MB."},
        {{"edit", "folder", "-o", o},
         1,
         "The image input must be a regular PNG, JPEG, or WebP file under 280 MB."},
        {{"edit", "nothing.png", "-o", o},
         1,
         "nothing.png: No such file or directory (os error 2)"},
        {{"edit", in(), "--bg-padding", "10", "-o", o},
         6,
         "Use --background or --bg-preset when setting --bg-padding, --bg-radius, --bg-shadow, "
         "--bg-inset, or --bg-ratio."},
        {{"edit", in(), "--background", "gradient:6", "-o", o},
         6,
         "Gradient index must be between 0 and 5."},
        {{"edit", in(), "--bg-preset", "x", "-o", o},
         6,
         "Could not find saved presets at " +
             (dir / "share/com.tevran.quillex/settings.json").string() +
             ". Save a background preset in Quillex first."},
        {{"edit", "wide.png", "--background", "auto", "-o", o},
         1,
         "Images must fit within 32,768 pixels per side and 64 megapixels."},
    };
    for (const Case& c : cases) {
        const Outcome r = run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args[1] << " " << r.err;
        // An empty message, as for cut.png, leaves the wording open; the status, the single line
        // and the absence of output are still checked.
        if (!c.message.empty()) {
            EXPECT_EQ(r.err, "quillex-cli: " + c.message + "\n") << c.args[1];
        }
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
        EXPECT_EQ(r.out, "");
        // exists.png was there before and must remain the sole entry, so a leftover temporary file
        // in the folder would fail this too.
        EXPECT_EQ(outputs(), std::set<std::string>{"exists.png"}) << c.args[1] << " " << r.err;
    }
}

// The result names the written file, so a name that is not UTF-8 is
// refused before anything is written, whether given or beside the input.
TEST_F(EditProcess, ANameThatIsNotUtf8IsRefusedWithJsonBeforeAnythingIsWritten) {
    // The byte 0xFF never occurs in valid UTF-8, while a Linux file name may contain it.
    fs::create_directories(dir / "pics\xff");
    dir.write("pics\xff/in.png", png_of(solid(100, 80, grey)));
    // The first case gives the bad name with --output; the second gives no output, so the name
    // would be formed in the input's own folder, whose name is bad.
    const std::vector<std::string> cases[] = {
        {"--json", "edit", "in.png", "--crop", "0,0,50,50", "--output", "out/\xff\xfe.png"},
        {"--json", "edit", "pics\xff/in.png", "--crop", "0,0,50,50"},
    };
    for (const auto& args : cases) {
        const Outcome r = run(args);
        EXPECT_EQ(r.status, 1) << args[2];
        EXPECT_EQ(r.out, "") << args[2];
        // With --json the failure is a JSON object on standard error, and standard output stays
        // empty.
        auto error = json::parse(r.err);
        ASSERT_TRUE(error) << r.err;
        EXPECT_EQ(error->find("error")->as_string(), "path contains invalid UTF-8 characters");
        EXPECT_EQ(error->find("code")->as_string(), "failure");
        EXPECT_TRUE(outputs().empty());
        // The second case would write beside its input, outside the folder that outputs() lists,
        // so this folder is checked separately.
        std::set<std::string> beside;
        for (const auto& entry : fs::directory_iterator(dir / "pics\xff"))
            beside.insert(entry.path().filename().string());
        EXPECT_EQ(beside, std::set<std::string>{"in.png"}) << args[2];
    }
}

TEST_F(EditProcess, SavesBesideTheInputUnderTheAppsNameTemplate) {
    const fs::path data = dir / "share/com.tevran.quillex";
    fs::create_directories(data);
    fs::create_directories(dir / "pics");
    dir.write("pics/photo.png", png_of(solid(10, 8, red)));
    // This file's name is nothing but an extension, which leaves no ordinary stem to build the new
    // name from.
    dir.write("pics/.png", png_of(solid(10, 8, red)));
    const std::string photo = (dir / "pics/photo.png").string();
    auto beside = [&](std::string_view name) { return (dir / "pics" / name).string(); };
    auto settings = [&](std::string_view content) {
        dir.write("share/com.tevran.quillex/settings.json", content);
    };
    struct Case {
        std::string settings;  // empty: no settings.json
        std::string input;
        std::vector<std::string> extra;
        std::string saved;
    };
    // The cases run in order in one folder and depend on each other: the first save makes the
    // second take "-1", and the fourth then takes "-2". A template that cleans up to nothing, is
    // given twice or is not a string falls back to the default name. "con" is a reserved device
    // name on Windows and gets an underscore.
    const std::vector<Case> cases = {
        {"", photo, {}, "photo.edited.png"},
        {"", photo, {}, "photo.edited-1.png"},  // never replaces
        {R"({"imageNameTemplate":"{type}-{counter:4}"})",
         photo,
         {"--format", "jpeg"},
         "edit-0042.jpg"},
        {R"({"imageNameTemplate":":::.."})", photo, {}, "photo.edited-2.png"},
        {R"({"imageNameTemplate":"a","imageNameTemplate":"b"})",
         photo,
         {"--format", "webp"},
         "photo.edited.webp"},
        {R"({"imageNameTemplate":7})", beside(".png"), {}, "png.edited.png"},
        {R"({"imageNameTemplate":"con"})", photo, {}, "_con.png"},
    };
    for (const Case& c : cases) {
        // Removing a file that is not there is no error, so the first case may run before any
        // settings exist.
        if (c.settings.empty())
            fs::remove(data / "settings.json");
        else
            settings(c.settings);
        // Writing 41 makes the next name use 42, padded to four digits by {counter:4}. Once that
        // is taken, read_file_counter below gives 43.
        if (c.saved == "edit-0042.jpg") {
            ASSERT_TRUE(quillex::file_names::write_file_counter(data, 41));
        }
        std::vector<std::string> args = {"edit", c.input, "--json"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const Outcome o = run(args);
        ASSERT_EQ(o.status, 0) << c.saved << " " << o.err;
        auto result = json::parse(o.out);
        ASSERT_TRUE(result.has_value()) << o.out;
        EXPECT_EQ(*result->find("path"), json::Value(beside(c.saved))) << o.out;
        EXPECT_TRUE(fs::is_regular_file(beside(c.saved))) << c.saved;
        if (c.saved == "edit-0042.jpg") {
            EXPECT_EQ(quillex::file_names::read_file_counter(data).value_or(0), 43u);
        }
    }
    const image::Image first = decode(read_all(beside("photo.edited.png")));
    EXPECT_EQ(pixel(first, 3, 3), red);
    // No staging file is left in the folder.
    for (const auto& entry : fs::directory_iterator(dir / "pics"))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".quillex-export-"))
            << entry.path();

    // A folder whose name is not UTF-8 cannot stand in the result, which
    // would name another file: nothing is written there.
    fs::create_directories(dir / "p\xFFics");
    // The folder is valid on disk and the image in it is good, so the name is the one thing to
    // refuse. With the settings removed, the default photo.edited.png is the name to look for.
    dir.write("p\xFFics/photo.png", png_of(solid(10, 8, red)));
    fs::remove(data / "settings.json");
    const Outcome odd = run({"edit", (dir / "p\xFFics/photo.png").string(), "--json"});
    EXPECT_EQ(odd.status, 1) << odd.err;
    EXPECT_EQ(odd.out, "");
    auto refused = json::parse(odd.err);
    ASSERT_TRUE(refused) << odd.err;
    EXPECT_EQ(refused->find("error")->as_string(), "path contains invalid UTF-8 characters");
    EXPECT_FALSE(fs::exists(dir / "p\xFFics/photo.edited.png"));

    // A settings file that cannot be read saves nothing and gives the counter back.
    fs::remove(data / "settings.json");
    // A directory in place of the file makes reading fail whatever the user's rights, which
    // permission bits would not do for root. It is also different from a missing file, which the
    // cases above accept.
    fs::create_directories(data / "settings.json");
    const auto before = quillex::file_names::read_file_counter(data).value_or(0);
    // Counting the entries is enough here, as a save never replaces a file and would add one.
    const std::size_t files = std::distance(fs::directory_iterator(dir / "pics"), {});
    const Outcome unreadable = run({"edit", photo});
    EXPECT_EQ(unreadable.status, 1) << unreadable.err;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "pics"), {}), static_cast<long>(files));
    // An unchanged counter means the failed run used up no number, so the next save leaves no gap.
    EXPECT_EQ(quillex::file_names::read_file_counter(data).value_or(0), before);
}

// The clipboard as another program reads it.
std::string clipboard_content(const std::string& format) {
    // A probe that does not start or exits with an error gives an empty string, the same as a
    // clipboard without this format.
    quillex::platform::SpawnOptions options;
    options.program = QUILLEX_GUI_PROBE;
    options.arguments = {"clipboard-read", format};
    options.stdout_mode = quillex::platform::StdioMode::pipe;
    options.stderr_mode = quillex::platform::StdioMode::pipe;
    auto run = quillex::platform::run_captured(std::move(options), 30s);
    return run && run->exit.success() ? run->out : std::string();
}

TEST_F(EditProcess, PutsThePngOnTheClipboardAndKeepsItThere) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs the test desktop";
    const Outcome o = run({"edit", in(), "--crop", "0,0,20,10", "--clipboard", "--json"});
    ASSERT_EQ(o.status, 0) << o.err;
    auto result = json::parse(o.out);
    ASSERT_TRUE(result.has_value()) << o.out;
    EXPECT_EQ(*result->find("clipboard"), json::Value(true));
    // Without an output file the path is null in the result, not missing.
    EXPECT_TRUE(result->find("path")->is_null());
    EXPECT_EQ(outputs(), std::set<std::string>{});
    // The tool has exited; the clipboard still serves the image.
    const image::Image pasted = decode(clipboard_content("image/png"));
    ASSERT_EQ(pasted.width, 20u);
    EXPECT_EQ(pixel(pasted, 5, 5), grey);

    // A file and the clipboard: the file first; a newer copy replaces the older.
    const Outcome both =
        run({"edit", in(), "--crop", "0,0,7,3", "-o", out("c.jpg"), "--clipboard"});
    ASSERT_EQ(both.status, 0) << both.err;
    EXPECT_EQ(both.out, out("c.jpg") + "\n");
    // The file is a JPEG, yet the clipboard still offers PNG. A width of 7 instead of 20 shows
    // that the second run took over from the holder of the first.
    EXPECT_EQ(decode(clipboard_content("image/png")).width, 7u);

    // Without a display the clipboard's own text, and the saved file named.
    quillex::platform::SpawnOptions headless;
    headless.arguments = {"edit", in(), "-o", out("d.png"), "--clipboard"};
    headless.working_directory = dir.path();
    headless.environment_mode = quillex::platform::EnvironmentMode::add;
    // No display is expected at this number, and the add mode leaves the other variables, such as
    // XDG_DATA_HOME, in place.
    headless.environment = {{"DISPLAY", ":9999"}};
    const Outcome failed = quillex::cli_testing::run_quillex_cli(std::move(headless), 60s);
    // The status is 1 although d.png was written, so the message has to name the file for the user
    // to find it.
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.err, "quillex-cli: Saved " + out("d.png") +
                              ". Clipboard write failed: The selected clipboard is not supported "
                              "with the current system configuration.\n");
}

}  // namespace
