// The PDF of a guide read back by independent readers: qpdf checks its
// structure, pdfimages finds one picture per step, and Poppler's text tools
// find the captions and the font that carries them.
#include <fcntl.h>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "app/steps/guide_export.hpp"
#include "platform/testing/scoped_temp_dir.hpp"
#include "platform/testing/tool_output.hpp"

namespace quillex::steps {
namespace {

namespace fs = std::filesystem;
using platform::testing::run_tool;
using ::testing::HasSubstr;

TEST(StepPdfExport, OnePagePicturePerStep) {
    platform::testing::ScopedTempDir dir;
    std::vector<GuideStep> steps(3);
    steps[0].caption = "Open the menu";
    steps[2].caption = "Kaydet d\xC3\xBC\xC4\x9Fmesine t\xC4\xB1klay\xC4\xB1n";
    for (std::size_t i = 0; i < steps.size(); ++i) {
        std::vector<std::uint8_t> pixels(40 * 30 * 4);
        for (std::size_t p = 0; p < pixels.size(); ++p)
            pixels[p] = static_cast<std::uint8_t>(p % 4 == 3 ? 255 : 60 * i + p % 7);
        auto png = image::encode_png({pixels, 40, 30, 40 * 4});
        ASSERT_TRUE(png);
        dir.write(fmt::format("{}.png", i), std::string(png->begin(), png->end()));
    }
    const fs::path out = dir / "guide.pdf";
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    auto written = write_step_pages_pdf({}, pdf_page_list(steps, dir.path()), fd, "Guide",
                                        pdf::PdfDateTime{1767214798, 0, 0});
    ::close(fd);
    ASSERT_TRUE(written) << written.error().text();
    EXPECT_THAT(run_tool("qpdf", {"--check", out}),
                HasSubstr("No syntax or stream encoding errors"));
    const std::string list = run_tool("pdfimages", {"-list", out});
    // Two heading lines, then one line per image.
    std::size_t lines = 0;
    for (char c : list) lines += c == '\n';
    EXPECT_EQ(lines, 2 + steps.size()) << list;
    const std::string text = run_tool("pdftotext", {out, "-"});
    EXPECT_THAT(text, HasSubstr("Open the menu"));
    EXPECT_THAT(text, HasSubstr(steps[2].caption));
    EXPECT_THAT(run_tool("pdffonts", {out}), HasSubstr("GlyphLessFont"));
}

}  // namespace
}  // namespace quillex::steps
