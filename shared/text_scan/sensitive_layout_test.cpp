#include "shared/text_scan/sensitive_layout.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "shared/ocr/testing/render_text.hpp"

namespace quillex::text_scan {
namespace {

using C = SensitiveCategory;
using ocr::OcrLine;
using ocr::OcrWord;

image::Image blank(std::uint32_t w, std::uint32_t h) {
    return image::Image{w, h, std::size_t{w} * 4,
                        std::vector<std::uint8_t>(std::size_t{w} * h * 4, 255)};
}

// A line whose words sit left to right from `x` at `y`, each `advance`
// pixels wide per character plus `space` between words.
OcrLine line_of(std::vector<std::string> words, double x, double y, double height = 10,
                double space = 6, double char_width = 6) {
    OcrLine line;
    double pen = x;
    for (auto& w : words) {
        const double width = char_width * double(w.size());
        if (!line.text.empty()) line.text += ' ';
        line.text += w;
        line.words.push_back({w, pen, y, width, height});
        pen += width + space;
    }
    line.x = x;
    line.y = y;
    line.width = pen - space - x;
    line.height = height;
    return line;
}

ScanEngines engines_with(std::vector<OcrLine> lines) {
    ScanEngines e;
    e.recognize = [lines](const image::Image&) {
        return std::expected<std::vector<OcrLine>, std::string>(lines);
    };
    e.open_faces = [] {
        return std::expected<std::unique_ptr<ocr::FaceDetector>, std::string>(
            std::unexpected(std::string("no faces here")));
    };
    return e;
}

const std::vector<C> kText = {C::email, C::phone, C::card, C::ip, C::iban, C::secret};

TEST(PaddedRect, PadsByTheHeightAndClipsToTheImage) {
    EXPECT_EQ(padded_rect(100, 50, 40, 10, 1000, 1000), (Rect{98, 48, 44, 14}));
    EXPECT_EQ(padded_rect(100, 50, 40, 50, 1000, 1000), (Rect{92, 42, 56, 66}));
    EXPECT_EQ(padded_rect(0, 0, 10, 10, 11, 11), (Rect{0, 0, 11, 11}));
    EXPECT_FALSE(padded_rect(5, 5, 0, 10, 100, 100).has_value());
    EXPECT_FALSE(padded_rect(5, 5, std::nan(""), 10, 100, 100).has_value());
    EXPECT_FALSE(padded_rect(200, 5, 10, 10, 100, 100).has_value());
}

TEST(SensitiveScan, ProposesTheBoxOfTheWordsAFindingCovers) {
    const auto lines = std::vector<OcrLine>{line_of({"mail", "ada@example.org", "today"}, 10, 20)};
    auto r = sensitive_scan(blank(400, 100), kText, std::nullopt, engines_with(lines));
    EXPECT_EQ(r.ocr, OcrState::read);
    EXPECT_FALSE(r.faces_available.has_value());
    ASSERT_EQ(r.proposals.size(), 1u);
    EXPECT_EQ(r.proposals[0].category, C::email);
    const auto& w = lines[0].words[1];
    EXPECT_EQ(r.proposals[0].boxes,
              (std::vector<Rect>{*padded_rect(w.x, w.y, w.width, w.height, 400, 100)}));
}

TEST(SensitiveScan, AValueSplitOverTwoLinesOfABlockGetsOneBoxPerLine) {
    // The IBAN breaks after a group of four; the second line continues the
    // block (12 px lower, same column).
    const auto lines = std::vector<OcrLine>{line_of({"DE89", "3704", "0044"}, 10, 20),
                                            line_of({"0532", "0130", "00"}, 10, 32)};
    auto r = sensitive_scan(blank(400, 100), kText, std::nullopt, engines_with(lines));
    ASSERT_EQ(r.proposals.size(), 1u);
    EXPECT_EQ(r.proposals[0].category, C::iban);
    ASSERT_EQ(r.proposals[0].boxes.size(), 2u);
    EXPECT_LT(r.proposals[0].boxes[0].y, r.proposals[0].boxes[1].y);
}

// The recogniser may report one phone number as two lines side by side on
// one baseline; they are searched as one line and the number is covered
// whole, whichever piece came first. Pieces too far apart or on another
// baseline stay apart.
TEST(SensitiveScan, PiecesOfALineSideBySideAreSearchedTogether) {
    const auto covers = [](const std::vector<SensitiveProposal>& proposals, const OcrWord& w) {
        return std::ranges::any_of(proposals, [&](const SensitiveProposal& p) {
            return p.category == C::phone && std::ranges::any_of(p.boxes, [&](const Rect& b) {
                       return b.x <= w.x && w.x + w.width <= b.x + b.width && b.y <= w.y &&
                              w.y + w.height <= b.y + b.height;
                   });
        });
    };
    struct Case {
        const char* what;
        double right_x, right_y;
        bool right_first;
        bool joined;
    };
    // "+1 (555)" ends at x 58 on a 10 px line; 20 px is twice its height.
    for (const Case& c :
         {Case{"beside", 76, 20, false, true}, Case{"listed first", 76, 20, true, true},
          Case{"one baseline, a little lower", 76, 24, false, true},
          Case{"far apart", 100, 20, false, false},
          Case{"another baseline", 76, 30, false, false}}) {
        SCOPED_TRACE(c.what);
        const OcrLine left = line_of({"+1", "(555)"}, 10, 20);
        const OcrLine right = line_of({"123-4567"}, c.right_x, c.right_y);
        const auto lines =
            c.right_first ? std::vector<OcrLine>{right, left} : std::vector<OcrLine>{left, right};
        auto r = sensitive_scan(blank(400, 100), kText, std::nullopt, engines_with(lines));
        EXPECT_EQ(covers(r.proposals, left.words[0]), c.joined);
        EXPECT_EQ(covers(r.proposals, left.words[1]), c.joined);
        if (c.joined) {
            EXPECT_TRUE(covers(r.proposals, right.words[0]));
            ASSERT_EQ(r.proposals.size(), 1u);
        }
    }
}

TEST(SensitiveScan, WordsWithATinyGapAreSearchedAsOneWord) {
    // OCR split one address into two words 0.5 px apart (a tenth of the
    // height allows 1 px); only the joined text is an address.
    OcrLine line = line_of({"ada@exam", "ple.org"}, 10, 20, 10, 0.5);
    auto r = sensitive_scan(blank(400, 100), kText, std::nullopt, engines_with({line}));
    ASSERT_EQ(r.proposals.size(), 1u);
    EXPECT_EQ(r.proposals[0].category, C::email);
    ASSERT_EQ(r.proposals[0].boxes.size(), 1u);
    const Rect b = r.proposals[0].boxes[0];
    EXPECT_LE(b.x, 10u);
    EXPECT_GE(b.x + b.width, std::uint32_t(line.x + line.width));

    // A normal space between them keeps them apart.
    OcrLine spaced = line_of({"ada@exam", "ple.org"}, 10, 20, 10, 6);
    EXPECT_TRUE(sensitive_scan(blank(400, 100), kText, std::nullopt, engines_with({spaced}))
                    .proposals.empty());
}

TEST(SensitiveScan, TheLowerCategoryWinsAnOverlapAndUnrequestedCategoriesStillHide) {
    const auto lines = std::vector<OcrLine>{line_of({"DE89370400440532013000"}, 10, 20)};
    auto all = sensitive_scan(blank(400, 100), kText, std::nullopt, engines_with(lines));
    ASSERT_EQ(all.proposals.size(), 1u);
    EXPECT_EQ(all.proposals[0].category, C::iban);
    // With only phone requested, the IBAN still took the characters.
    const C phone_only[] = {C::phone};
    auto phone = sensitive_scan(blank(400, 100), phone_only, std::nullopt, engines_with(lines));
    EXPECT_TRUE(phone.proposals.empty());
    EXPECT_EQ(phone.ocr, OcrState::read);
}

TEST(SensitiveScan, ALineWhoseWordsDoNotAlignIsCoveredWhole) {
    OcrLine line = line_of({"call", "555", "1234"}, 10, 20);
    line.words[1].text = "556";  // the words no longer match the line's text
    auto r = sensitive_scan(blank(400, 100), kText, std::nullopt, engines_with({line}));
    ASSERT_EQ(r.proposals.size(), 1u);
    EXPECT_EQ(r.proposals[0].boxes,
              (std::vector<Rect>{*padded_rect(line.x, line.y, line.width, line.height, 400, 100)}));
}

TEST(SensitiveScan, ALiteralMatchesAcrossLinesInAnyCaseAndNothingElse) {
    const auto lines =
        std::vector<OcrLine>{line_of({"mail", "ada@example.org", "Quarterly"}, 10, 20),
                             line_of({"REPORT", "draft"}, 10, 32)};
    auto r = sensitive_scan_image(blank(400, 100), "quarterly  report", engines_with(lines));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->ocr, OcrState::read);
    EXPECT_FALSE(r->faces_available.has_value());
    ASSERT_EQ(r->proposals.size(), 1u);
    EXPECT_EQ(r->proposals[0].category, C::literal);
    EXPECT_EQ(r->proposals[0].boxes.size(), 2u);

    for (std::string_view empty : {"", "   "}) {
        auto none = sensitive_scan_image(blank(400, 100), empty, engines_with(lines));
        ASSERT_TRUE(none.has_value());
        EXPECT_TRUE(none->proposals.empty());
        EXPECT_EQ(none->ocr, OcrState::read);
    }
    // Characters special to the pattern syntax match themselves.
    const auto dotted = std::vector<OcrLine>{line_of({"a.b", "axb"}, 10, 20)};
    auto special = sensitive_scan_image(blank(400, 100), "a.b", engines_with(dotted));
    ASSERT_EQ(special->proposals.size(), 1u);
}

TEST(SensitiveScan, RecognitionStatesAndTheSizeLimit) {
    ScanEngines failing = engines_with({});
    failing.recognize = [](const image::Image&) {
        return std::expected<std::vector<OcrLine>, std::string>(std::unexpected(std::string("x")));
    };
    EXPECT_EQ(sensitive_scan(blank(10, 10), kText, std::nullopt, failing).ocr,
              OcrState::unavailable);
    EXPECT_EQ(sensitive_scan(blank(10, 10), kText, std::nullopt, engines_with({})).ocr,
              OcrState::no_text);
    EXPECT_EQ(
        sensitive_scan(blank(10, 10), kText, std::nullopt, engines_with({line_of({" "}, 0, 0)}))
            .ocr,
        OcrState::no_text);
    const C faces_only[] = {C::face};
    auto faces = sensitive_scan(blank(10, 10), faces_only, std::nullopt, engines_with({}));
    EXPECT_FALSE(faces.ocr.has_value());
    EXPECT_EQ(faces.faces_available, false);

    EXPECT_FALSE(sensitive_scan_image(image::Image{0, 5, 0, {}}, std::nullopt, engines_with({}))
                     .has_value());
}

// A block the matcher cannot search to its end leaves the scan unread, never
// clean; the other blocks still give their proposals.
TEST(SensitiveScan, ABlockTheMatcherCannotFinishLeavesTheTextUnread) {
    const std::vector<std::string> ones(300'000, "1");
    const std::vector<OcrLine> lines = {line_of(ones, 0, 0),
                                        line_of({"mail", "ada@example.org"}, 0, 400)};
    const auto result = sensitive_scan(blank(800, 600), kText, std::nullopt, engines_with(lines));
    EXPECT_EQ(result.ocr, OcrState::unavailable);
    ASSERT_EQ(result.proposals.size(), 1u);
    EXPECT_EQ(result.proposals[0].category, C::email);
}

// Reports fixed faces in every tile it is handed, counting the tiles.
class FakeFaces : public ocr::FaceDetector {
  public:
    FakeFaces(std::vector<ocr::FaceBox> faces, int* tiles, bool fail_second = false)
        : faces_(std::move(faces)), tiles_(tiles), fail_second_(fail_second) {}
    std::expected<std::vector<ocr::FaceBox>, std::string> detect(const ocr::GrayImage&) override {
        ++*tiles_;
        if (fail_second_ && *tiles_ == 2) return std::unexpected(std::string("broke"));
        return faces_;
    }

  private:
    std::vector<ocr::FaceBox> faces_;
    int* tiles_;
    bool fail_second_;
};

ScanEngines faces_of(std::vector<ocr::FaceBox> faces, int* tiles, bool fail_second = false) {
    ScanEngines e = engines_with({});
    e.open_faces = [=] {
        return std::expected<std::unique_ptr<ocr::FaceDetector>, std::string>(
            std::make_unique<FakeFaces>(faces, tiles, fail_second));
    };
    return e;
}

TEST(SensitiveScanFaces, FacesCountOnlyForTheTileWhoseKeepRangeHoldsTheirCentre) {
    // 1921 wide: columns [0,1920) keep to 1800 and [1680,1921) from 1800.
    // The fake reports the same two faces in each tile: one centred at 100
    // (tile-relative) and one centred exactly at 120.
    int tiles = 0;
    const C faces_only[] = {C::face};
    auto r = sensitive_scan(blank(1921, 50), faces_only, std::nullopt,
                            faces_of({{90, 10, 20, 20}, {110, 10, 20, 20}}, &tiles));
    EXPECT_EQ(tiles, 2);
    EXPECT_EQ(r.faces_available, true);
    // First tile: centres 100 and 120, both kept. Second tile: centres
    // 1780 and 1800 -> only 1800 (the keep start) counts.
    ASSERT_EQ(r.proposals.size(), 3u);
    EXPECT_EQ(r.proposals[2].boxes[0], *padded_rect(1790, 10, 20, 20, 1921, 50));
    for (const auto& p : r.proposals) EXPECT_EQ(p.category, C::face);
}

TEST(SensitiveScanFaces, AFailingTileDropsEveryFace) {
    int tiles = 0;
    const C faces_only[] = {C::face};
    auto r = sensitive_scan(blank(1921, 50), faces_only, std::nullopt,
                            faces_of({{90, 10, 20, 20}}, &tiles, true));
    EXPECT_EQ(r.faces_available, false);
    EXPECT_TRUE(r.proposals.empty());
}

TEST(SensitiveScanFaces, TheRealCascadeFindsNoFaceInTextAndIsMissedWhenHidden) {
    auto rendered = ocr::testing::render_text(400, 120, {{"Quarterly report", 10, 60, 28}});
    ASSERT_TRUE(rendered.has_value()) << rendered.error();
    const C faces_only[] = {C::face};
    ScanEngines real = system_scan_engines();
    auto r = sensitive_scan(rendered->image, faces_only, std::nullopt, real);
    EXPECT_EQ(r.faces_available, true);
    EXPECT_TRUE(r.proposals.empty());

    ScanEngines hidden = real;
    hidden.open_faces = [] {
        return ocr::open_face_detector(QUILLEX_SOURCE_ROOT "/no-such-cascade.xml");
    };
    auto missing = sensitive_scan(rendered->image, faces_only, std::nullopt, hidden);
    EXPECT_EQ(missing.faces_available, false);
    EXPECT_TRUE(missing.proposals.empty());
}

TEST(SensitiveScanEndToEnd, FindsAnAddressInRenderedText) {
    auto rendered =
        ocr::testing::render_text(700, 100, {{"Contact alice@example.org today", 20, 50, 26}});
    ASSERT_TRUE(rendered.has_value()) << rendered.error();
    auto r = sensitive_scan_image(rendered->image, std::nullopt, system_scan_engines());
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->ocr, OcrState::read);
    EXPECT_EQ(r->faces_available, true);
    ASSERT_EQ(r->proposals.size(), 1u);
    EXPECT_EQ(r->proposals[0].category, C::email);
    ASSERT_EQ(r->proposals[0].boxes.size(), 1u);
    const Rect b = r->proposals[0].boxes[0];
    const auto& ink = rendered->words.at(1);  // alice@example.org
    EXPECT_LE(b.x, std::uint32_t(ink.x));
    EXPECT_GE(b.x + b.width, std::uint32_t(ink.x + ink.width));
    EXPECT_LE(b.y, std::uint32_t(ink.y));
    EXPECT_GE(b.y + b.height, std::uint32_t(ink.y + ink.height));
    // and not the neighbouring words
    EXPECT_GT(b.x, std::uint32_t(rendered->words[0].x + rendered->words[0].width));
    EXPECT_LT(b.x + b.width, std::uint32_t(rendered->words[2].x));
}

// A phone number across the middle of a full-HD screenshot, where the
// engine's tiles used to meet: every digit group must lie under a box.
TEST(SensitiveScanEndToEnd, CoversAWholePhoneNumberAcrossTheMiddleOfAScreen) {
    for (const int x : {842, 864, 882, 900, 930}) {
        auto rendered =
            ocr::testing::render_text(1920, 1080, {{"Call +1 555 123 4567 now", x, 500, 20}});
        ASSERT_TRUE(rendered.has_value()) << rendered.error();
        auto r = sensitive_scan_image(rendered->image, std::nullopt, system_scan_engines());
        ASSERT_TRUE(r.has_value());
        std::vector<Rect> boxes;
        for (const auto& p : r->proposals)
            if (p.category == C::phone) boxes.insert(boxes.end(), p.boxes.begin(), p.boxes.end());
        for (std::size_t i = 1; i <= 4; ++i) {
            const auto& ink = rendered->words.at(i);
            const bool covered = std::ranges::any_of(boxes, [&](const Rect& b) {
                return int(b.x) <= ink.x && ink.x + ink.width <= int(b.x + b.width) &&
                       int(b.y) <= ink.y && ink.y + ink.height <= int(b.y + b.height);
            });
            EXPECT_TRUE(covered) << ink.word << " drawn at " << x;
        }
    }
}

}  // namespace
}  // namespace quillex::text_scan
