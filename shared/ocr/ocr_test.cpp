#include "shared/ocr/ocr.hpp"

#include <dlfcn.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "quillex/platform/files.hpp"
#include "quillex/platform/program_modules.hpp"
#include "shared/image/image.hpp"
#include "shared/image/limits.hpp"
#include "shared/ocr/engines/engines.hpp"
#include "shared/ocr/testing/render_text.hpp"

namespace quillex::ocr {
namespace {

image::Image blank(std::uint32_t w, std::uint32_t h) {
    return image::Image{w, h, std::size_t{w} * 4,
                        std::vector<std::uint8_t>(std::size_t{w} * h * 4, 255)};
}

void fill(image::Image& img, int x0, int x1, int y0, int y1, std::uint8_t grey) {
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            std::uint8_t* p = img.row(y) + std::size_t(x) * 4;
            p[0] = p[1] = p[2] = grey;
        }
}

// Sees each grey value below 255 as one word "w<value>" whose box is where
// that value lies; values of one ten belong to one line. It records the
// images it was handed.
class FakeEngine : public OcrEngine {
  public:
    explicit FakeEngine(std::uint32_t d) : d_(d) {}
    std::uint32_t max_image_dimension() const override { return d_; }
    std::expected<std::vector<EngineLine>, std::string> recognize(const GrayImage& g) override {
        handed.push_back(g);
        if (fail) return std::unexpected(std::string("engine broke"));
        std::map<int, std::array<int, 4>> boxes;  // value -> l, t, r, b
        for (std::uint32_t y = 0; y < g.height; ++y)
            for (std::uint32_t x = 0; x < g.width; ++x) {
                const int v = g.pixels[y * g.width + x];
                if (v == 255) continue;
                auto [it, fresh] = boxes.try_emplace(
                    v, std::array<int, 4>{int(x), int(y), int(x) + 1, int(y) + 1});
                auto& b = it->second;
                b = {std::min(b[0], int(x)), std::min(b[1], int(y)), std::max(b[2], int(x) + 1),
                     std::max(b[3], int(y) + 1)};
            }
        std::map<int, EngineLine> lines;
        for (const auto& [v, b] : boxes) {
            EngineLine& line = lines[v / 10];
            const std::string word = "w" + std::to_string(v);
            line.text += (line.text.empty() ? "" : " ") + word;
            line.words.push_back(
                {word, float(b[0]), float(b[1]), float(b[2] - b[0]), float(b[3] - b[1])});
        }
        std::vector<EngineLine> out;
        for (auto& [k, line] : lines) out.push_back(std::move(line));
        return out;
    }
    std::unique_ptr<OcrEngine> another() override {
        if (!parallel) return nullptr;
        ++made;
        return std::make_unique<FakeEngine>(d_);
    }
    std::vector<GrayImage> handed;
    bool fail = false;
    bool parallel = false;
    std::atomic<int> made{0};

  private:
    std::uint32_t d_;
};

std::vector<std::string> texts(const std::vector<OcrLine>& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines) out.push_back(l.text);
    return out;
}

TEST(PrepareTile, SmallTilesAreEnlargedAndCentredOnTheirBackground) {
    struct Case {
        std::uint32_t w, h, d;
        double scale;
        std::uint32_t canvas_w, canvas_h, ox, oy;
    };
    const Case cases[] = {
        {1, 1, 10000, 2, 64, 64, 31, 31},   {40, 20, 10000, 2, 112, 72, 16, 16},
        {300, 20, 500, 1, 332, 64, 16, 22}, {490, 10, 500, 1, 500, 64, 5, 27},
        {64, 64, 100, 1, 64, 64, 0, 0},
    };
    for (const auto& c : cases) {
        GrayImage g{std::vector<std::uint8_t>(std::size_t{c.w} * c.h, 200), c.w, c.h};
        const auto p = detail::prepare_tile(g, c.d);
        EXPECT_EQ(p.scale, c.scale) << c.w << "x" << c.h;
        EXPECT_EQ(p.image.width, c.canvas_w) << c.w << "x" << c.h;
        EXPECT_EQ(p.image.height, c.canvas_h) << c.w << "x" << c.h;
        EXPECT_EQ(p.offset_x, c.ox) << c.w << "x" << c.h;
        EXPECT_EQ(p.offset_y, c.oy) << c.w << "x" << c.h;
        // a flat tile stays flat: the canvas is its own grey
        for (auto v : p.image.pixels) ASSERT_EQ(v, 200);
    }
}

TEST(PrepareTile, TheCanvasTakesTheLowerMedianOfTheBorder) {
    // border of 3x3: eight pixels, five of 10 and three of 250 -> 10; the
    // centre pixel (0) is no border pixel.
    GrayImage g{{10, 10, 250, 10, 0, 250, 10, 10, 250}, 3, 3};
    const auto p = detail::prepare_tile(g, 10000);
    EXPECT_EQ(p.image.pixels.front(), 10);
    // Two of each: more than half must lie at or below the value, so 30.
    GrayImage even{{20, 30, 30, 20}, 2, 2};
    EXPECT_EQ(detail::prepare_tile(even, 10000).image.pixels.front(), 30);
}

TEST(EnlargeTwice, KeepsFlatAreasAndInterpolatesEdges) {
    GrayImage step{{0, 0, 255, 255}, 4, 1};
    const GrayImage big = detail::enlarge_twice(step);
    ASSERT_EQ(big.width, 8u);
    ASSERT_EQ(big.height, 2u);
    EXPECT_EQ(big.pixels[0], 0);
    EXPECT_EQ(big.pixels[7], 255);
    EXPECT_LT(big.pixels[3], big.pixels[4]);
    for (std::uint32_t x = 0; x < 8; ++x) EXPECT_EQ(big.pixels[x], big.pixels[8 + x]);
}

TEST(RecognizeWithEngine, MapsWordBoxesBackFromAnEnlargedTile) {
    // A 40 x 20 image: enlarged to 80 x 40 at (16, 16) on 112 x 72.
    image::Image img = blank(40, 20);
    fill(img, 0, 40, 5, 15, 10);  // spans the whole width
    FakeEngine engine(10000);
    auto lines = recognize_with_engine(img, engine);
    ASSERT_TRUE(lines.has_value()) << lines.error();
    ASSERT_EQ(engine.handed.size(), 1u);
    EXPECT_EQ(engine.handed[0].width, 112u);
    // The enlargement softens the edges into other greys; the flat inside
    // keeps the value 10.
    const OcrWord* found = nullptr;
    for (const auto& l : *lines)
        for (const auto& w : l.words)
            if (w.text == "w10") found = &w;
    ASSERT_NE(found, nullptr);
    const OcrWord& w = *found;
    EXPECT_NEAR(w.x, 0, 1.0);
    EXPECT_NEAR(w.width, 40, 1.0);
    // Vertically the flat part is the band less the softened rows at its
    // edges; a wrong scale or offset would be off by 16 or more.
    EXPECT_NEAR(w.y, 5, 2.0);
    EXPECT_NEAR(w.height, 10, 3.5);
}

TEST(RecognizeWithEngine, StitchesALineAcrossColumnTilesAndSortsTheLines) {
    // D = 100 over 250 columns: tiles [0,100) keep to 94, [88,188) keep to
    // 182, [176,250). Line 1 (w11..w15) runs across the first border; line 3
    // lies in the last tile above line 1.
    image::Image img = blank(250, 60);
    fill(img, 10, 30, 20, 35, 11);
    fill(img, 50, 75, 20, 35, 12);
    fill(img, 80, 96, 20, 35, 13);   // cut by the second tile's start
    fill(img, 97, 120, 20, 35, 14);  // cut by the first tile's end
    fill(img, 130, 160, 20, 35, 15);
    fill(img, 150, 170, 40, 55, 21);
    fill(img, 200, 230, 5, 15, 31);
    FakeEngine engine(100);
    auto lines = recognize_with_engine(img, engine);
    ASSERT_TRUE(lines.has_value()) << lines.error();
    EXPECT_EQ(engine.handed.size(), 3u);
    EXPECT_EQ(texts(*lines), (std::vector<std::string>{"w31", "w11 w12 w13 w14 w15", "w21"}));
    const OcrLine& line = (*lines)[1];
    ASSERT_EQ(line.words.size(), 5u);
    EXPECT_NEAR(line.words[2].x, 80, 0.01);
    EXPECT_NEAR(line.words[2].width, 16, 0.01);
    EXPECT_NEAR(line.words[3].x, 97, 0.01);
    EXPECT_NEAR(line.words[3].width, 23, 0.01);
    EXPECT_NEAR(line.x, 10, 0.01);
    EXPECT_NEAR(line.width, 150, 0.01);
}

TEST(RecognizeWithEngine, LinesThatShareAVisualLineReadLeftToRightAcrossAndWithinTiles) {
    // D = 100 over 250 columns: tiles [0,100) keep to 94, [88,188) keep to
    // 182, [176,250). Each value is a line of its own. The upper visual line
    // has tops 17 to 22, two of its lines in the first tile; the lower one
    // starts where w21 ends (they only touch), so it stays apart.
    image::Image img = blank(250, 60);
    fill(img, 10, 30, 20, 35, 11);
    fill(img, 50, 80, 17, 32, 61);
    fill(img, 130, 160, 18, 33, 21);
    fill(img, 200, 230, 22, 37, 31);
    fill(img, 10, 30, 40, 55, 41);
    fill(img, 130, 160, 33, 48, 71);
    fill(img, 200, 230, 38, 53, 51);
    for (const bool parallel : {false, true}) {
        FakeEngine engine(100);
        engine.parallel = parallel;
        auto lines = recognize_with_engine(img, engine);
        ASSERT_TRUE(lines.has_value()) << lines.error();
        EXPECT_EQ(texts(*lines),
                  (std::vector<std::string>{"w11", "w61", "w21", "w31", "w41", "w71", "w51"}));
    }
    // Lines of a paragraph, each across the tiles, stay one after another.
    image::Image text = blank(250, 80);
    for (int row = 0; row < 4; ++row) {
        const int top = 5 + row * 18 + (row % 2);
        const auto grey = static_cast<std::uint8_t>(10 * (row + 1) + 1);
        fill(text, 10, 60, top + 2, top + 15, grey);
        fill(text, 120, 160, top, top + 15, grey + 1);
        fill(text, 200, 240, top + 1, top + 15, grey + 2);
    }
    FakeEngine engine(100);
    auto paragraph = recognize_with_engine(text, engine);
    ASSERT_TRUE(paragraph.has_value()) << paragraph.error();
    EXPECT_EQ(texts(*paragraph),
              (std::vector<std::string>{"w11", "w12", "w13", "w21", "w22", "w23", "w31", "w32",
                                        "w33", "w41", "w42", "w43"}));
}

TEST(RecognizeWithEngine, AWordCutByBothTilesOfAnOverlapIsReadAgainWhole) {
    // D = 100 over 250 columns: tiles [0,100) and [88,188) overlap in
    // [88,100). w13 runs from 80 to 110, so each tile sees only part of it,
    // and w14 lies wholly in the second tile.
    image::Image img = blank(250, 60);
    fill(img, 10, 30, 20, 35, 11);
    fill(img, 80, 110, 20, 35, 13);
    fill(img, 120, 150, 20, 35, 14);
    FakeEngine engine(100);
    auto lines = recognize_with_engine(img, engine);
    ASSERT_TRUE(lines.has_value()) << lines.error();
    ASSERT_EQ(lines->size(), 1u);
    // The second reading is of a small, enlarged area, whose softened edges
    // the fake reads as words of other greys; the drawn words are these.
    std::vector<OcrWord> drawn;
    for (const auto& w : (*lines)[0].words)
        if (w.text == "w11" || w.text == "w13" || w.text == "w14") drawn.push_back(w);
    ASSERT_EQ(drawn.size(), 3u) << (*lines)[0].text;
    EXPECT_EQ(drawn[0].text, "w11");
    EXPECT_EQ(drawn[1].text, "w13");
    EXPECT_EQ(drawn[2].text, "w14");
    EXPECT_NEAR(drawn[1].x, 80, 1.5);
    EXPECT_NEAR(drawn[1].width, 30, 3.5);
    EXPECT_EQ(engine.handed.size(), 4u);  // three tiles and the word

    // The engine failing on that second reading fails the call.
    class FailsAfterTheTiles : public FakeEngine {
      public:
        using FakeEngine::FakeEngine;
        std::expected<std::vector<EngineLine>, std::string> recognize(const GrayImage& g) override {
            if (handed.size() == 3) return std::unexpected(std::string("engine broke"));
            return FakeEngine::recognize(g);
        }
    } failing(100);
    auto failed = recognize_with_engine(img, failing);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), "engine broke");
}

TEST(RecognizeWithEngine, TilesReadOnSeveralThreadsGiveTheSameResult) {
    image::Image img = blank(250, 60);
    fill(img, 10, 30, 20, 35, 11);
    fill(img, 80, 96, 20, 35, 13);
    fill(img, 97, 120, 20, 35, 14);
    fill(img, 200, 230, 5, 15, 31);
    FakeEngine one(100);
    auto sequential = recognize_with_engine(img, one);
    FakeEngine many(100);
    many.parallel = true;
    auto parallel = recognize_with_engine(img, many);
    ASSERT_TRUE(sequential.has_value());
    ASSERT_TRUE(parallel.has_value());
    if (std::thread::hardware_concurrency() > 1) {
        EXPECT_GE(many.made, 1);
    }
    EXPECT_EQ(texts(*parallel), texts(*sequential));
    EXPECT_EQ(texts(*parallel), (std::vector<std::string>{"w31", "w11 w13 w14"}));
}

// A word of grey `grey` over [x0, x1) x [y0, y1) whose rows alternate with
// white, as glyphs have no two rows alike: no band may be cut through it.
void stripe(image::Image& img, int x0, int x1, int y0, int y1, std::uint8_t grey) {
    for (int y = y0; y < y1; y += 2) fill(img, x0, x1, y, y + 1, grey);
}

TEST(RecognizeWithEngine, ReadsLargeImagesInBandsCutBetweenLines) {
    // 400 x 400 at 40,000 pixels a band: four bands, their even cuts at
    // rows 100, 200 and 300 each inside a line, moved to the gaps nearby.
    class Banding : public FakeEngine {
      public:
        using FakeEngine::FakeEngine;
        std::uint64_t band_pixels() const override { return 400 * 100; }
    };
    image::Image img = blank(400, 400);
    stripe(img, 10, 100, 20, 61, 11);
    stripe(img, 150, 390, 20, 61, 12);
    stripe(img, 10, 380, 85, 121, 21);  // across row 100
    stripe(img, 30, 60, 190, 215, 31);  // across row 200
    stripe(img, 200, 260, 180, 235, 32);
    stripe(img, 10, 200, 290, 331, 41);  // across row 300
    stripe(img, 10, 390, 350, 391, 51);
    for (const bool parallel : {false, true}) {
        Banding engine(1000);
        engine.parallel = parallel;
        auto lines = recognize_with_engine(img, engine);
        ASSERT_TRUE(lines.has_value()) << lines.error();
        EXPECT_EQ(texts(*lines),
                  (std::vector<std::string>{"w11 w12", "w21", "w31 w32", "w41", "w51"}));
        // Whole rows, each read once, as many bands as the pixels ask for.
        if (!parallel) {
            ASSERT_EQ(engine.handed.size(), 4u);
            std::uint32_t rows = 0;
            for (const GrayImage& band : engine.handed) {
                EXPECT_EQ(band.width, 400u);
                rows += band.height;
            }
            EXPECT_EQ(rows, 400u);
        }
        const OcrWord& across = (*lines)[1].words.at(0);
        EXPECT_EQ(across.y, 85);
        EXPECT_EQ(across.height, 35);  // rows 85 to 119, the last one inked
    }

    // An image of no more pixels than a band is read whole.
    class Whole : public FakeEngine {
      public:
        using FakeEngine::FakeEngine;
        std::uint64_t band_pixels() const override { return 400 * 400; }
    } whole(1000);
    ASSERT_TRUE(recognize_with_engine(img, whole).has_value());
    EXPECT_EQ(whole.handed.size(), 1u);
}

TEST(RecognizeWithEngine, ReadsTallImagesInBandsOfBoundedRows) {
    // A scrolling capture: 120 wide, 900 tall, of few pixels but more rows
    // than the engine takes, a line every 60 rows; bands of about 100 rows.
    class Tall : public FakeEngine {
      public:
        using FakeEngine::FakeEngine;
        std::uint64_t band_pixels() const override { return 120 * 900; }
        std::uint32_t band_rows() const override { return 100; }
    };
    image::Image img = blank(120, 900);
    std::vector<std::string> expected;
    for (int i = 0; i < 15; ++i) {
        const auto grey = static_cast<std::uint8_t>(11 + 10 * i);  // one line each
        stripe(img, 10, 110, 20 + 60 * i, 41 + 60 * i, grey);
        expected.push_back(fmt::format("w{}", grey));
    }
    for (const bool parallel : {false, true}) {
        SCOPED_TRACE(parallel);
        Tall engine(300);
        engine.parallel = parallel;
        auto lines = recognize_with_engine(img, engine);
        ASSERT_TRUE(lines.has_value()) << lines.error();
        EXPECT_EQ(texts(*lines), expected);
        if (!parallel) {
            // Whole rows, each read once, no band much taller than asked.
            ASSERT_GE(engine.handed.size(), 9u);
            std::uint32_t rows = 0;
            for (const GrayImage& band : engine.handed) {
                EXPECT_EQ(band.width, 120u);
                EXPECT_LE(band.height, 150u);
                rows += band.height;
            }
            EXPECT_EQ(rows, 900u);
        }
    }
    // Where no row is quiet, the image is read in tiles the engine takes.
    image::Image busy = blank(120, 900);
    for (int y = 0; y < 900; y += 2) fill(busy, 0, 120, y, y + 1, 40);
    Tall tiles(300);
    ASSERT_TRUE(recognize_with_engine(busy, tiles).has_value());
    ASSERT_FALSE(tiles.handed.empty());
    for (const GrayImage& tile : tiles.handed) EXPECT_LE(tile.height, 300u);
}

// Holds every image it is handed until released, saying how many it holds.
class HoldingEngine : public OcrEngine {
  public:
    std::uint32_t max_image_dimension() const override { return 100; }
    std::expected<std::vector<EngineLine>, std::string> recognize(const GrayImage&) override {
        std::unique_lock lock(mutex);
        ++held;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
        return std::vector<EngineLine>{};
    }
    std::mutex mutex;
    std::condition_variable changed;
    int held = 0;
    bool released = false;
};

TEST(RecognizeWithEngine, ImagesReadAtOnceAddNoHelpersBeyondTheProcessors) {
    const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
    if (processors < 2) GTEST_SKIP() << "one processor";
    // Every processor but one is busy reading an image of one tile.
    HoldingEngine holding;
    std::vector<std::thread> busy;
    for (unsigned i = 0; i + 1 < processors; ++i)
        busy.emplace_back([&] { (void)recognize_with_engine(blank(50, 50), holding); });
    {
        std::unique_lock lock(holding.mutex);
        ASSERT_TRUE(holding.changed.wait_for(lock, std::chrono::seconds(30),
                                             [&] { return holding.held == int(processors) - 1; }));
    }
    // An image of several tiles is then read on the calling thread alone.
    FakeEngine many(100);
    many.parallel = true;
    image::Image img = blank(300, 80);
    fill(img, 10, 30, 10, 30, 11);
    auto lines = recognize_with_engine(img, many);
    {
        std::lock_guard lock(holding.mutex);
        holding.released = true;
    }
    holding.changed.notify_all();
    for (auto& t : busy) t.join();
    ASSERT_TRUE(lines.has_value());
    EXPECT_EQ(many.made, 0);
    EXPECT_EQ(texts(*lines), (std::vector<std::string>{"w11"}));
}

TEST(RecognizeWithEngine, RefusesImagesOutsideTheLimitAndFailsWithTheEngine) {
    FakeEngine engine(100);
    for (auto [w, h] : {std::pair<std::uint32_t, std::uint32_t>{0, 10}, {10, 0}, {32769, 1}}) {
        image::Image img{w, h, std::size_t{w} * 4, {}};
        auto r = recognize_with_engine(img, engine);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), image::limit_message);
    }
    EXPECT_TRUE(engine.handed.empty());

    image::Image img = blank(250, 60);
    engine.fail = true;
    auto r = recognize_with_engine(img, engine);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "engine broke");

    FakeEngine zero(0);
    auto z = recognize_with_engine(img, zero);
    ASSERT_FALSE(z.has_value());
    EXPECT_EQ(z.error(), "The OCR engine reported an invalid image size limit.");
}

TEST(OcrWordSeparator, NoSpaceOnlyBetweenScriptsWrittenWithoutSpaces) {
    struct Case {
        std::string_view before, after, expected;
    };
    const Case cases[] = {
        {"北京", "大学", ""}, {"北京", "abc", " "}, {"", "大学", " "},    {"abc", "", " "},
        {"한국", "어", " "},  {"ภาษา", "ไทย", ""},  {"カタ", "カナ", ""}, {"a", "b", " "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ocr_word_separator(c.before, c.after), c.expected) << c.before << "|" << c.after;
}

OcrLine line_at(std::string text, double x, double y, double w, double h) {
    return OcrLine{std::move(text), {OcrWord{"x", x, y, w, h}}, x, y, w, h};
}

TEST(OcrResultToText, JoinsParagraphsOnlyForCloseOverlappingLines) {
    struct Case {
        std::vector<OcrLine> lines;
        std::string lines_text, paragraph_text;
    };
    const Case cases[] = {
        {{}, "", ""},
        {{line_at("one", 0, 0, 100, 10), line_at("two", 0, 12, 100, 10)}, "one\ntwo", "one two"},
        {{line_at("one", 0, 0, 100, 10), line_at("two", 0, 20, 100, 10)}, "one\ntwo", "one\n\ntwo"},
        {{line_at("left", 0, 0, 100, 10), line_at("right", 200, 0, 100, 10)},
         "left\nright",
         "left\n\nright"},
        {{line_at("東京", 0, 0, 100, 10), line_at("大学", 0, 12, 100, 10)},
         "東京\n大学",
         "東京大学"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ocr_result_to_text(c.lines, false), c.lines_text);
        EXPECT_EQ(ocr_result_to_text(c.lines, true), c.paragraph_text);
    }
}

TEST(OcrConfig, AddsTheUsersLanguageOnlyWhenItsPackIsInstalled) {
    auto german = default_ocr_config(platform::fixed_environment(
        {{"LANG", "de_DE.UTF-8"}, {"TESSDATA_PREFIX", QUILLEX_SOURCE_ROOT "/no-such-folder"}}));
    EXPECT_EQ(german.languages, (std::vector<std::string>{"eng"}));
    EXPECT_EQ(german.tessdata, QUILLEX_SOURCE_ROOT "/no-such-folder");
}

TEST(TesseractEngine, AMissingLanguagePackGivesTheEngineMessage) {
    OcrConfig config{QUILLEX_SOURCE_ROOT "/no-such-folder", {"eng"}};
    image::Image img = blank(100, 40);
    auto r = ocr_recognize(img, config);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(
        r.error().starts_with("Could not start the OCR engine (Tesseract). Check its language "
                              "data: install Debian's tesseract-ocr-eng package, or set "
                              "TESSDATA_PREFIX to the folder of the language files ("))
        << r.error();
    EXPECT_NE(r.error().find("eng.traineddata"), std::string::npos) << r.error();
    EXPECT_TRUE(r.error().ends_with(").")) << r.error();
}

// Reads text the test draws itself with the system font and checks the words
// and where they lie.
TEST(TesseractEngine, ReadsRenderedWordsWithTheirBoxes) {
    auto rendered = testing::render_text(
        640, 160, {{"Invoice total 4711", 20, 50, 26}, {"Send report to Alice", 20, 120, 26}});
    ASSERT_TRUE(rendered.has_value()) << rendered.error();
    auto lines = ocr_recognize(rendered->image);
    ASSERT_TRUE(lines.has_value()) << lines.error();
    EXPECT_EQ(ocr_result_to_text(*lines, false), "Invoice total 4711\nSend report to Alice");

    std::vector<OcrWord> words;
    for (const auto& l : *lines)
        for (const auto& w : l.words) words.push_back(w);
    ASSERT_EQ(words.size(), rendered->words.size());
    for (std::size_t i = 0; i < words.size(); ++i) {
        const auto& ink = rendered->words[i];
        EXPECT_EQ(words[i].text, ink.word);
        EXPECT_NEAR(words[i].x, ink.x, 3) << ink.word;
        EXPECT_NEAR(words[i].y, ink.y, 3) << ink.word;
        EXPECT_NEAR(words[i].width, ink.width, 4) << ink.word;
        EXPECT_NEAR(words[i].height, ink.height, 4) << ink.word;
    }
}

TEST(TesseractEngine, ALineAcrossATileBorderIsReadOnce) {
    // 4,600 wide: tiles [0, 4096) and [3840, 4600), keep ranges meeting at
    // 3,968; each line crosses both tile edges and the keep border, the
    // address longer than the overlap, so that neither tile sees it whole.
    struct Case {
        const char* text;
        int x;
        std::size_t words;
    };
    const Case cases[] = {
        {"alpha beta gamma delta epsilon", 3748, 5},
        {"Contact alice.longname@example-company.com today", 3648, 3},
        {"Contact alice.longname@example-company.com today", 3698, 3},
    };
    for (const auto& c : cases) {
        auto rendered = testing::render_text(4600, 120, {{c.text, c.x, 60, 28}});
        ASSERT_TRUE(rendered.has_value()) << rendered.error();
        auto lines = ocr_recognize(rendered->image);
        ASSERT_TRUE(lines.has_value()) << lines.error();
        ASSERT_EQ(lines->size(), 1u) << ocr_result_to_text(*lines, false);
        EXPECT_EQ((*lines)[0].text, c.text);
        EXPECT_EQ((*lines)[0].words.size(), c.words);
    }
}

// A wide line of word groups spread over three tiles, each group's top a
// few pixels off its neighbours': the words read left to right, as drawn.
TEST(TesseractEngine, AWideLineOfWordGroupsReadsLeftToRight) {
    const char* const names[] = {"alpha", "bravo",  "charlie", "delta",  "echo",   "foxtrot",
                                 "golf",  "hotel",  "india",   "juliet", "kilo",   "lima",
                                 "mike",  "oscar",  "papa",    "quebec", "romeo",  "sierra",
                                 "tango", "victor", "whiskey", "xray",   "yankee", "zulu"};
    // Three tiles, and one.
    for (const int width : {9000, 4000}) {
        SCOPED_TRACE(width);
        std::vector<testing::TextItem> items;
        for (int group = 0; group * 370 + 330 < width; ++group) {
            std::string words;
            for (int k = 0; k < 2; ++k) {
                if (!words.empty()) words += ' ';
                words += names[(group * 2 + k) % std::size(names)];
            }
            const int shift[] = {0, 4, -3, 2, -5, 5};
            items.push_back({words, 20 + group * 370, 110 + shift[group % 6], 28});
        }
        auto rendered = testing::render_text(static_cast<std::uint32_t>(width), 200, items);
        ASSERT_TRUE(rendered.has_value()) << rendered.error();
        auto lines = ocr_recognize(rendered->image);
        ASSERT_TRUE(lines.has_value()) << lines.error();
        std::string read, drawn;
        for (const auto& line : *lines)
            for (const auto& word : line.words) read += (read.empty() ? "" : " ") + word.text;
        for (const auto& ink : rendered->words) drawn += (drawn.empty() ? "" : " ") + ink.word;
        EXPECT_EQ(read, drawn);
    }
}

// Screens as users capture them: each drawn line must come back as one line,
// every word once.
TEST(TesseractEngine, ReadsTheTextOfScreensWithMixedGrounds) {
    using testing::Panel;
    using testing::TextItem;
    struct Case {
        const char* name;
        std::uint32_t width, height;
        std::uint8_t background;
        std::vector<Panel> panels;
        std::vector<TextItem> items;
    };
    const Case cases[] = {
        {"a light panel with a margin inside a darker surround",
         643,
         157,
         60,
         {{40, 40, 563, 77, 255}},
         {{"Contact alice@example.com today", 60, 90, 30, 0}}},
        {"light text of a dark theme",
         760,
         110,
         30,
         {},
         {{"Build finished with two warnings", 20, 45, 22, 204},
          {"tests passed and none failed", 20, 90, 22, 204}}},
        {"a light window on a dark desktop, a line across the middle",
         1920,
         1080,
         46,
         {{300, 120, 1300, 780, 255}, {300, 120, 1300, 36, 229}},
         {{"Documents", 40, 60, 13, 236},
          {"Quarterly report", 330, 145, 15, 34},
          {"Contact alice@example.com or call today", 720, 450, 30, 17},
          {"Notifications are paused", 340, 960, 16, 216}}},
    };
    for (const auto& c : cases) {
        auto rendered = testing::render_text(c.width, c.height, c.items, c.background, c.panels);
        ASSERT_TRUE(rendered.has_value()) << rendered.error();
        auto lines = ocr_recognize(rendered->image);
        ASSERT_TRUE(lines.has_value()) << lines.error();
        const std::string text = ocr_result_to_text(*lines, false);
        std::multiset<std::string> drawn, read;
        for (const auto& ink : rendered->words) drawn.insert(ink.word);
        for (const auto& line : *lines)
            for (const auto& word : line.words) read.insert(word.text);
        EXPECT_EQ(read, drawn) << c.name << ":\n" << text;
        for (const auto& item : c.items)
            EXPECT_TRUE(
                std::ranges::any_of(*lines, [&](const OcrLine& l) { return l.text == item.text; }))
                << c.name << ": " << item.text << " in\n"
                << text;
    }
}

// Grounds come out white whatever their grey, and text on them dark. A grey
// desktop and a darker terminal on it are one dark region whose most common
// grey is the terminal's; the desktop is ground all the same (left at its
// distance from the terminal's grey it was a grey frame around the windows,
// which the engine took for one shape holding them all).
TEST(LightGround, EveryFlatGroundTurnsWhiteAndTextOnItDark) {
    auto prepare = platform::program_module_symbol(
        kOcrEngineModule, "_ZN7quillex3ocr7engines15on_light_groundERKNS0_9GrayImageE");
    ASSERT_TRUE(prepare.has_value()) << prepare.error();
    const auto on_light_ground = reinterpret_cast<GrayImage (*)(const GrayImage&)>(*prepare);

    struct Rect {
        std::uint32_t x, y, w, h;
        std::uint8_t grey;
    };
    struct Case {
        const char* name;
        std::uint8_t desktop;
        std::vector<Rect> grounds;  // drawn in order, each 40 pixels or more a side
        std::vector<Rect> text;     // strokes of text, 2 pixels wide
    };
    const Case cases[] = {
        {"a grey desktop beside a larger dark terminal",
         102,
         {{20, 20, 60, 80, 255}, {100, 10, 200, 110, 31}},
         {{30, 40, 2, 12, 34}, {120, 40, 2, 12, 200}, {140, 40, 2, 12, 60}}},
        {"a dark desktop beside a light window",
         40,
         {{20, 20, 200, 90, 240}},
         {{30, 40, 2, 12, 20}, {250, 40, 2, 12, 220}}},
        {"light panels of two greys on one light desktop",
         230,
         {{20, 20, 100, 90, 255}, {140, 20, 100, 90, 210}},
         {{30, 40, 2, 12, 30}, {150, 40, 2, 12, 30}, {260, 40, 2, 12, 30}}},
    };
    for (const auto& c : cases) {
        GrayImage image{std::vector<std::uint8_t>(320u * 130u, c.desktop), 320, 130};
        const auto fill = [&](const Rect& r) {
            for (std::uint32_t y = r.y; y < r.y + r.h; ++y)
                std::fill_n(image.pixels.begin() + y * image.width + r.x, r.w, r.grey);
        };
        for (const auto& r : c.grounds) fill(r);
        for (const auto& r : c.text) fill(r);
        const GrayImage out = on_light_ground(image);
        ASSERT_EQ(out.pixels.size(), image.pixels.size()) << c.name;
        const auto at = [&](std::uint32_t x, std::uint32_t y) {
            return out.pixels[y * out.width + x];
        };
        EXPECT_EQ(at(5, 5), 255) << c.name << ": the desktop";
        EXPECT_EQ(at(315, 125), 255) << c.name << ": the desktop";
        for (const auto& r : c.grounds)
            EXPECT_EQ(at(r.x + r.w - 5, r.y + r.h - 5), 255) << c.name << ": a ground";
        for (const auto& r : c.text)
            EXPECT_LE(at(r.x, r.y + r.h / 2), 230) << c.name << ": text at " << r.x;
    }
}

// The engine's image library reports odd boxes on standard error (a glyph
// cut at an image edge gives "Error in boxClipToRectangle"); the programs'
// standard error is for their own messages.
TEST(TesseractEngine, LeavesStandardErrorAlone) {
    for (const int x : {-142, -130, -120, -100, -90}) {
        auto rendered = testing::render_text(
            708, 200, {{"Contact alice.longname@example-company.com today", x, 100, 30}});
        ASSERT_TRUE(rendered.has_value()) << rendered.error();
        ::testing::internal::CaptureStderr();
        auto lines = ocr_recognize(rendered->image);
        const std::string written = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(lines.has_value()) << lines.error();
        EXPECT_EQ(written, "") << x;
    }
}

TEST(TesseractEngine, AnImageWithoutTextGivesNoLines) {
    auto lines = ocr_recognize(blank(1, 1));
    ASSERT_TRUE(lines.has_value()) << lines.error();
    EXPECT_TRUE(lines->empty());
    auto flat = ocr_recognize(blank(300, 200));
    ASSERT_TRUE(flat.has_value()) << flat.error();
    EXPECT_TRUE(flat->empty());
}

}  // namespace
}  // namespace quillex::ocr

namespace quillex::ocr {
namespace {

// Every line and word, with its box, of a busy desktop (an editor, a dark
// terminal, panels, small text), as the engine has always read it: how the
// engine walks its results must not change them.
std::string words_of(const std::vector<OcrLine>& lines) {
    std::string out;
    for (const OcrLine& line : lines) {
        out += line.text + "\n";
        for (const OcrWord& w : line.words)
            out += fmt::format("  {} {:.0f} {:.0f} {:.0f} {:.0f}\n", w.text, w.x, w.y, w.width,
                               w.height);
    }
    return out;
}

TEST(TesseractEngine, ABusyDesktopGivesTheSameLinesAndWords) {
    const std::string root = QUILLEX_SOURCE_ROOT;
    auto bytes = platform::read_file(root + "/bench/data/busy-desktop.png", 16 << 20);
    ASSERT_TRUE(bytes.has_value());
    auto decoded = image::decode_checked(
        {reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()});
    ASSERT_TRUE(decoded.has_value());
    auto lines = ocr_recognize(decoded->image);
    ASSERT_TRUE(lines.has_value()) << lines.error();
    auto expected =
        platform::read_file(root + "/shared/ocr/testdata/busy-desktop-words.txt", 1 << 20);
    ASSERT_TRUE(expected.has_value());
    EXPECT_EQ(words_of(*lines), *expected);
}

// The program's end stops a long read under way instead of leaving its
// engine alive past the exit, refuses later reads, and the engines close
// only once every one of them has ended.
TEST(TesseractEngine, ClosingTheEnginesStopsAReadUnderWayAndRefusesNewOnes) {
    std::vector<testing::TextItem> page;
    for (int line = 0; line < 120; ++line)
        page.push_back({fmt::format("Line {} of a long page that takes the engine a while", line),
                        20, 40 + line * 32, 22});
    auto rendered = testing::render_text(1400, 40 + 120 * 32, page);
    ASSERT_TRUE(rendered.has_value()) << rendered.error();
    struct Reopen {
        ~Reopen() { open_ocr_engines(); }
    } reopen;
    ASSERT_EQ(live_ocr_engines(), 0u);
    std::expected<std::vector<OcrLine>, std::string> read;
    std::thread reader([&] { read = ocr_recognize(rendered->image); });
    const auto started = [] {
        for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
             std::chrono::steady_clock::now() < end;
             std::this_thread::sleep_for(std::chrono::milliseconds(1)))
            if (live_ocr_engines() > 0) return true;
        return false;
    }();
    EXPECT_TRUE(started) << "the read never started an engine";
    const bool closed = close_ocr_engines(std::chrono::seconds(60));
    reader.join();
    EXPECT_TRUE(closed) << "an engine was still alive when the engines closed";
    EXPECT_EQ(live_ocr_engines(), 0u);
    ASSERT_FALSE(read.has_value()) << "the long read ran to its end";
    EXPECT_EQ(read.error(), "Text recognition was stopped.");

    auto small = testing::render_text(200, 60, {{"hello", 10, 40, 20}});
    ASSERT_TRUE(small.has_value()) << small.error();
    auto refused = ocr_recognize(small->image);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), ocr_engine_failure("the program is ending"));
    open_ocr_engines();
    auto again = ocr_recognize(small->image);
    ASSERT_TRUE(again.has_value()) << again.error();
    EXPECT_EQ(ocr_result_to_text(*again, false), "hello");
}

// Each engine starts without the character ambiguity table, which only the
// older classifier reads, and reads without grouping its lines into
// paragraphs, whose walk grows with the cube of a busy screen's text blocks:
// the engine module's own replacements must be the ones its libraries bind,
// or every start pays for parsing the table again and every read for the
// grouping.
TEST(TesseractEngine, BindsTheModulesOwnReplacements) {
    auto rendered = testing::render_text(200, 60, {{"hello", 10, 40, 20}});
    ASSERT_TRUE(rendered.has_value()) << rendered.error();
    ASSERT_TRUE(ocr_recognize(rendered->image).has_value());
    const struct {
        const char* what;
        const char* symbol;
    } replacements[] = {
        {"ambiguity loader", "_ZN9tesseract13UnicharAmbigs13LoadUniversalERKNS_10UNICHARSETEPS1_"},
        {"paragraph grouping", "_ZN9tesseract11TessBaseAPI16DetectParagraphsEb"},
    };
    for (const auto& r : replacements) {
        SCOPED_TRACE(r.what);
        auto bound = platform::program_module_symbol(kOcrEngineModule, r.symbol);
        ASSERT_TRUE(bound.has_value()) << bound.error();
        Dl_info info{};
        ASSERT_NE(::dladdr(*bound, &info), 0);
        ASSERT_NE(info.dli_fname, nullptr);
        EXPECT_EQ(std::filesystem::path(info.dli_fname).filename().string(),
                  std::string(kOcrEngineModule));
    }
}

// Tesseract keeps each line image it reads in memory as bytes
// (ImageData::SetPixInternal) and reads it back (GetPixInternal); the engine
// module keeps grey ones raw. What comes back must be the very image a PNG
// round trip gave, to the padding bits, for every kind of image, and bytes of
// a PNG file must still read.
TEST(TesseractEngine, LineImagesKeptByTheModuleReadBackAsTheirPngRoundTrip) {
    using Keep = void (*)(PIX*, std::vector<char>*);
    using Read = PIX* (*)(const std::vector<char>&);
    auto keep = platform::program_module_symbol(
        kOcrEngineModule, "_ZN9tesseract9ImageData14SetPixInternalENS_5ImageEPSt6vectorIcSaIcEE");
    auto read = platform::program_module_symbol(
        kOcrEngineModule, "_ZN9tesseract9ImageData14GetPixInternalERKSt6vectorIcSaIcEE");
    ASSERT_TRUE(keep.has_value()) << keep.error();
    ASSERT_TRUE(read.has_value()) << read.error();
    const auto keep_line = reinterpret_cast<Keep>(*keep);
    const auto read_line = reinterpret_cast<Read>(*read);
    struct Case {
        const char* name;
        int width, height, depth;
        bool colormap;
        bool raw;  // kept as its rows, not as a PNG file
    };
    const Case cases[] = {
        {"grey, odd width", 13, 5, 8, false, true}, {"grey, whole words", 16, 3, 8, false, true},
        {"grey, one pixel", 1, 1, 8, false, true},  {"binary", 37, 4, 1, false, false},
        {"colour", 9, 4, 32, false, false},         {"colour-mapped", 7, 3, 8, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PIX* pix = pixCreate(c.width, c.height, c.depth);
        ASSERT_NE(pix, nullptr);
        std::uint32_t noise = 0x9e3779b9u;
        // Every word written whole, padding bits too: a copy kept raw must
        // not carry them back.
        l_uint32* data = pixGetData(pix);
        for (int i = 0; i < pixGetWpl(pix) * c.height; ++i) {
            noise = noise * 1664525u + 1013904223u;
            data[i] = noise;
        }
        if (c.depth == 32) pixSetSpp(pix, 3);
        if (c.colormap) {
            PIXCMAP* map = pixcmapCreateLinear(8, 256);
            ASSERT_NE(map, nullptr);
            pixSetColormap(pix, map);
        }
        pixSetResolution(pix, 96, 96);
        l_uint8* png = nullptr;
        size_t png_size = 0;
        ASSERT_EQ(pixWriteMem(&png, &png_size, pix, IFF_PNG), 0);
        PIX* expected = pixReadMem(png, png_size);
        ASSERT_NE(expected, nullptr);

        std::vector<char> kept;
        keep_line(pixClone(pix), &kept);
        ASSERT_FALSE(kept.empty());
        const bool as_png = kept.size() >= 8 && std::memcmp(kept.data(), "\x89PNG", 4) == 0;
        EXPECT_EQ(as_png, !c.raw);
        std::vector<PIX*> read_back = {read_line(kept)};
        read_back.push_back(read_line(std::vector<char>(png, png + png_size)));
        for (PIX* got : read_back) {
            ASSERT_NE(got, nullptr);
            EXPECT_EQ(pixGetWidth(got), pixGetWidth(expected));
            EXPECT_EQ(pixGetHeight(got), pixGetHeight(expected));
            EXPECT_EQ(pixGetDepth(got), pixGetDepth(expected));
            EXPECT_EQ(pixGetSpp(got), pixGetSpp(expected));
            EXPECT_EQ(pixGetXRes(got), pixGetXRes(expected));
            EXPECT_EQ(pixGetYRes(got), pixGetYRes(expected));
            EXPECT_EQ(pixGetColormap(got) != nullptr, pixGetColormap(expected) != nullptr);
            ASSERT_EQ(pixGetWpl(got), pixGetWpl(expected));
            EXPECT_EQ(std::memcmp(pixGetData(got), pixGetData(expected),
                                  std::size_t(pixGetWpl(got)) * 4 * pixGetHeight(got)),
                      0);
            pixDestroy(&got);
        }
        lept_free(png);
        pixDestroy(&expected);
        pixDestroy(&pix);
    }
    EXPECT_EQ(read_line(std::vector<char>()), nullptr);
}

}  // namespace
}  // namespace quillex::ocr
