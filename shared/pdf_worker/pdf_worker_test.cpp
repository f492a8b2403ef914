#include "shared/pdf_worker/pdf_worker.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace quillex::pdf {
namespace {

TEST(FitRenderSize, RequestedResolutionWithinThePageCaps) {
    struct Case {
        PdfPageBox box;
        double dpi;
        std::uint32_t width, height;
        double effective;
    };
    const Case cases[] = {
        {{0, 0, 612, 792, 0}, 150, 1275, 1650, 150},
        {{0, 0, 612, 792, 0}, 1000, 5100, 6600, 600},
        {{0, 0, 612, 792, 90}, 72, 792, 612, 72},
        {{0, 0, 612, 792, 0}, std::nan(""), 1275, 1650, 150},
        {{0, 0, 612, 792, 0}, INFINITY, 1275, 1650, 150},
        {{0, 0, 612, 792, 0}, 0, 9, 11, 1},
        {{0, 0, 612, 792, 0}, -4, 9, 11, 1},
        {{0, 0, 14400, 720, 0}, 600, 32768, 1638, 163.84},
        {{0, 0, 8000.5, 7999.5, 0}, 72, 8000, 8000, 72},
    };
    for (const Case& c : cases) {
        const auto size = fit_render_size(c.box, c.dpi);
        ASSERT_TRUE(size.has_value());
        EXPECT_EQ(size->width, c.width) << c.box.width << " at " << c.dpi;
        EXPECT_EQ(size->height, c.height) << c.box.width << " at " << c.dpi;
        EXPECT_DOUBLE_EQ(size->dpi, c.effective);
    }
    const auto square = fit_render_size({0, 0, 10000, 10000, 0}, 600);
    ASSERT_TRUE(square.has_value());
    EXPECT_EQ(square->width, 8000u);
    EXPECT_EQ(square->height, 8000u);
    EXPECT_NEAR(square->dpi, 57.6, 1e-9);
    for (const PdfPageBox& bad : {PdfPageBox{0, 0, 0, 10, 0}, PdfPageBox{0, 0, 10, -1, 0},
                                  PdfPageBox{0, 0, std::nan(""), 10, 0}})
        EXPECT_EQ(fit_render_size(bad, 72).error().kind, PdfFailure::Kind::corrupt);
}

TEST(PrescanLimits, HeaderAndKeywordCounts) {
    const auto verdict = [](const std::string& bytes) -> std::string {
        const auto r = pdf_prescan_limits(bytes);
        if (r) return "ok";
        return r.error().kind == PdfFailure::Kind::tooLarge ? "tooLarge" : "corrupt";
    };
    EXPECT_EQ(verdict("%PDF"), "corrupt");
    EXPECT_EQ(verdict(std::string(1019, ' ') + "%PDF-1.7"), "ok");
    EXPECT_EQ(verdict(std::string(1020, ' ') + "%PDF-1.7"), "corrupt");
    std::string streams = "%PDF-1.7\n";
    for (int i = 0; i < 5000; ++i) streams += "/ObjStm ";
    EXPECT_EQ(verdict(streams), "ok");
    EXPECT_EQ(verdict(streams + "/ObjStm "), "tooLarge");
    // "12 0 obj" is an object header; "12obj", "endstream" and a leading
    // "obj" are not counted.
    std::string objects = "%PDF-1.7\n";
    objects.reserve(12'000'000);
    for (int i = 0; i < 1'000'000; ++i) objects += "1 obj ";
    EXPECT_EQ(verdict(objects), "ok");
    EXPECT_EQ(verdict(objects + "12 0 obj\n"), "tooLarge");
    EXPECT_EQ(verdict(objects + "12obj 12obj endstream endstream"), "ok");
    std::string many_streams = "%PDF-1.7\n";
    for (int i = 0; i < 250'000; ++i) many_streams += "stream\nendstream\n";
    EXPECT_EQ(verdict(many_streams), "ok");
    EXPECT_EQ(verdict(many_streams + " stream "), "tooLarge");
}

}  // namespace
}  // namespace quillex::pdf
