// `quillex-cli step list|get|update|delete|export` against the real app,
// over a guide stored in its data folder; the exported HTML and PDF are
// read back by independent tools.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/steps/guide_file.hpp"
#include "platform/testing/tool_output.hpp"
#include "shared/image/image.hpp"
#include "tests/flow_support/cli_flow.hpp"

namespace quillex {
namespace {

namespace fs = std::filesystem;
using platform::testing::run_tool;

// Stores a two-step guide straight into the app's data folder, then walks one sequence of commands
// over it: list, get, update, exports and delete. The order matters: the caption and revision set
// by the update are what the stale update and the HTML and PDF checks rely on, and the delete has
// to come last. The id names the guide's folder and has 32 lower-case hex digits; the same digits
// with some in upper case are refused.
constexpr std::string_view guide_id = "0123456789abcdef0123456789abcdef";

class StepCliFlow : public testing::CliFlow {
  protected:
    // A ready guide of two steps, each picture a flat colour.
    void SetUp() override {
        testing::CliFlow::SetUp();
        // The base SetUp can mark the test as skipped, but that ends only its own function, so
        // this one has to stop by itself.
        if (IsSkipped()) return;
        folder = data_folder() / "step-guides" / std::string(guide_id);
        fs::create_directories(folder);
        steps::StepGuide guide;
        guide.id = std::string(guide_id);
        guide.title = "Setup";
        guide.created_at = guide.updated_at = "2026-01-02T03:04:05.000Z";
        guide.state = steps::GuideState::ready;
        // The update in the test passes this number as --revision, and its success raises the
        // stored one to 4.
        guide.revision = 3;
        for (int i = 0; i < 2; ++i) {
            steps::GuideStep step;
            // Gives 16 hex digits with leading zeros: the first step is 00000000000000a0 and its
            // picture 00000000000000a0-1.png.
            step.id = fmt::format("{:016x}", 0xa0 + i);
            step.image = step.id + "-1.png";
            step.width = 80;
            step.height = 60;
            step.scale = json::FloatForm{1.0};
            step.captured_at = guide.created_at;
            step.click = steps::StepClick{40, 30};
            step.caption = fmt::format("Click button {}", i + 1);
            // Fills the buffer with 60 for the first step and 160 for the second; the loop below
            // then sets each fourth byte, the alpha, to 255 so that the picture is opaque.
            std::vector<std::uint8_t> pixels(80 * 60 * 4, static_cast<std::uint8_t>(60 + 100 * i));
            for (std::size_t p = 3; p < pixels.size(); p += 4) pixels[p] = 255;
            auto png = image::encode_png({pixels, 80, 60, 80 * 4});
            ASSERT_TRUE(png);
            dir.write((fs::relative(folder, dir.path()) / step.image).string(),
                      std::string(png->begin(), png->end()));
            guide.steps.push_back(std::move(step));
        }
        ASSERT_TRUE(steps::write_step_guide(folder, guide));
        fs::create_directories(dir / "out");
    }
    fs::path folder;
};

TEST_F(StepCliFlow, ListGetUpdateExportDelete) {
    const json::Value list = answer({"step", "list"});
    ASSERT_TRUE(list.is_object()) << json::write_compact(list);
    EXPECT_EQ(*list.find("capturing"), json::Value());
    ASSERT_EQ(list.find("guides")->as_array().size(), 1u);
    EXPECT_EQ(*list.find("guides")->as_array()[0].find("count"), json::Value(2));

    const json::Value got = answer({"step", "get", std::string(guide_id)});
    ASSERT_TRUE(got.is_object());
    const std::string first =
        got.find("guide")->find("steps")->as_array()[0].find("id")->as_string();

    const json::Value updated = answer({"step", "update", std::string(guide_id), "--revision", "3",
                                        "--caption-step", first, "--caption-text", "Open <menu>"});
    ASSERT_TRUE(updated.is_object());
    EXPECT_EQ(*updated.find("guide")->find("revision"), json::Value(4));

    // A stale revision is refused with the invalid-arguments status.
    const auto stale =
        run_cli({"step", "update", std::string(guide_id), "--revision", "3", "--title", "Late"});
    EXPECT_EQ(stale.status, 6) << stale.out << stale.err;
    EXPECT_NE((stale.out + stale.err).find("Guide revision conflict."), std::string::npos);

    const fs::path html = dir / "out/guide.html";
    const json::Value page = answer(
        {"step", "export", std::string(guide_id), "--format", "html", "--out", html.string()});
    EXPECT_EQ(*page.find("path"), json::Value(html.string()));
    const std::string text = dir.read("out/guide.html");
    // The caption went in with raw angle brackets, so the page must carry them escaped, while the
    // PDF text further down must give them back as typed.
    EXPECT_NE(text.find("<p>Open &lt;menu&gt;</p>"), std::string::npos);
    // The same path a second time: an existing file is not replaced, and the refusal has the same
    // status as the stale revision.
    EXPECT_EQ(run_cli({"step", "export", std::string(guide_id), "--format", "html", "--out",
                       html.string()})
                  .status,
              6);

    const fs::path pdf = dir / "out/guide.pdf";
    answer({"step", "export", std::string(guide_id), "--format", "pdf", "--out", pdf.string()});
    EXPECT_NE(
        run_tool("qpdf", {"--check", pdf.string()}).find("No syntax or stream encoding errors"),
        std::string::npos);
    const std::string images = run_tool("pdfimages", {"-list", pdf.string()});
    std::size_t lines = 0;
    for (char c : images) lines += c == '\n';
    // pdfimages -list prints two header lines before its rows, so two pictures make four lines.
    EXPECT_EQ(lines, 2u + 2u) << images;
    EXPECT_NE(run_tool("pdftotext", {pdf.string(), "-"}).find("Open <menu>"), std::string::npos)
        << "the caption is not in the PDF's text";

    const json::Value md = answer({"step", "export", std::string(guide_id), "--format", "markdown",
                                   "--out", (dir / "out").string()});
    // For Markdown, --out names a folder, and the export makes Setup/Setup.md inside it. The title
    // is still "Setup" because the update that would have made it "Late" was refused.
    EXPECT_EQ(*md.find("path"), json::Value((dir / "out/Setup/Setup.md").string()));
    EXPECT_TRUE(fs::is_regular_file(dir / "out/Setup/images/step-002.png"));

    const auto bad_id = run_cli({"step", "get", "0123456789ABCDEF0123456789abcdef"});
    EXPECT_EQ(bad_id.status, 6);
    EXPECT_NE((bad_id.out + bad_id.err).find("Invalid guide id."), std::string::npos);

    const json::Value deleted = answer({"step", "delete", std::string(guide_id)});
    EXPECT_EQ(*deleted.find("deleted"), json::Value(std::string(guide_id)));
    EXPECT_FALSE(fs::exists(folder));
    // Deleting a guide that is already gone is an error, not a quiet success.
    const auto again = run_cli({"step", "delete", std::string(guide_id)});
    EXPECT_EQ(again.status, 6);
}

}  // namespace
}  // namespace quillex
