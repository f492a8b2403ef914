/*
 * Runs the step requests against a real guide in a temporary folder and checks both the answers
 * and what is left on disk. The fixture stands in for the app: it supplies the id of the capturing
 * guide and records each id passed to the changed callback. Refusals are compared by message and
 * mostly by error code too. The click ring is tested separately on blank pictures, where single
 * pixels can be worked out by hand.
 */
#include "app/steps/steps_cli.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <future>

#include "app/steps/guide_file.hpp"
#include "app/steps/guide_store.hpp"
#include "app/steps/guide_test_fixture.hpp"
#include "platform/testing/scoped_temp_dir.hpp"

namespace quillex::steps {
namespace {

namespace fs = std::filesystem;
using cli_ipc::CliErrorCode;
using platform::testing::ScopedTempDir;

// Fills all four channels with the grey and then sets each fourth byte to 255, so the picture is
// opaque. The same arguments are expected to give the same bytes, which the export test uses to
// recognise an unchanged copy.
std::string png_of(std::uint32_t w, std::uint32_t h, std::uint8_t grey) {
    std::vector<std::uint8_t> pixels(std::size_t{w} * h * 4, grey);
    for (std::size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
    auto png = image::encode_png({pixels, w, h, std::size_t{w} * 4});
    return std::string(png->begin(), png->end());
}

class StepCliTest : public ::testing::Test {
  protected:
    void SetUp() override {
        context.root = dir / "step-guides";
        // Reads the fixture's member on each call, so a test starts or ends a capture just by
        // setting or resetting it.
        context.capturing = [this] { return capturing; };
        context.changed = [this](const std::string& id) {
            changed.push_back(id);
            // The window's reload must not find the guide still locked.
            const bool free = std::async(std::launch::async, [] {
                                  // The attempt is made on another thread because the thread that
                                  // holds a lock can't test it: for a std::mutex that is
                                  // undefined, and a recursive one would simply let it in.
                                  const bool taken = guide_lock().try_lock();
                                  if (taken) guide_lock().unlock();
                                  return taken;
                              }).get();
            EXPECT_TRUE(free) << "told while the guide lock was held";
        };
        context.still_capturing = "This guide is still capturing. Stop step capture first.";
        guide = testing::make_guide(2);
        guide.title = "Setup";
        // The size recorded for the first step matches the 64 by 64 picture written for it below.
        guide.steps[0].width = guide.steps[0].height = 64;
        // The second step has no click, so the fixture covers both ways of rendering: the first
        // step gets a ring, the second is copied.
        guide.steps[1].click.reset();
        folder = context.root / guide.id;
        fs::create_directories(folder);
        ASSERT_TRUE(write_step_guide(folder, guide));
        for (const auto& step : guide.steps)
            dir.write(fmt::format("step-guides/{}/{}", guide.id, step.image), png_of(64, 64, 200));
        fs::create_directories(dir / "out");
    }

    // Turns an outcome into text that can be compared. On success it returns "ok" and leaves the
    // code untouched, so an unexpected success shows up as a wrong message.
    std::string error_of(const cli_ipc::CliOutcome& o, CliErrorCode* code = nullptr) {
        if (o) return "ok";
        if (code) *code = o.error().code;
        return o.error().message;
    }

    ScopedTempDir dir;
    StepCliContext context;
    std::optional<std::string> capturing;
    std::vector<std::string> changed;  // ids the guide window was told of
    StepGuide guide;
    fs::path folder;
};

TEST_F(StepCliTest, ListAndGet) {
    // The upper-case folder name is no guide id, so this one must be missing from the list. The
    // next folder has a proper name, but its index carries another id, so it is listed as
    // unreadable.
    dir.write("step-guides/ABCDEF0123456789abcdef0123456789/guide.json", "{}");
    dir.write("step-guides/ffffffffffffffffffffffffffffffff/guide.json",
              R"({"version":1,"id":"00000000000000000000000000000000"})");
    auto list = cli_step_list(context);
    ASSERT_TRUE(list);
    EXPECT_EQ(
        json::write_compact(*list),
        fmt::format(
            R"({{"capturing":null,"guides":[{{"count":2,"createdAt":"2026-01-02T03:04:05.000Z","id":"{}","readable":true,"state":"ready","title":"Setup","updatedAt":"2026-01-02T03:04:05.000Z"}},{{"count":0,"createdAt":"","id":"ffffffffffffffffffffffffffffffff","readable":false,"state":null,"title":"","updatedAt":""}}],"supported":true}})",
            guide.id));
    auto got = cli_step_get(context, {guide.id});
    ASSERT_TRUE(got);
    EXPECT_EQ(*got->find("guide")->find("revision"), json::Value(5));
    EXPECT_EQ(*got->find("guide")->find("steps")->as_array()[1].find("click"), json::Value());

    CliErrorCode code{};
    // The id has the right length, but its capital letters make it invalid, which is a different
    // error from a well-formed id that has no guide.
    EXPECT_EQ(error_of(cli_step_get(context, {"0123456789ABCDEF0123456789abcdef"}), &code),
              "Invalid guide id.");
    EXPECT_EQ(code, CliErrorCode::invalid_arguments);
    const std::string absent(32, 'e');
    EXPECT_EQ(error_of(cli_step_get(context, {absent}), &code),
              fmt::format("Step guide '{}' was not found.", absent));
    // An index that is a folder is no guide, not a read error.
    fs::create_directories(context.root / absent / "guide.json");
    EXPECT_EQ(error_of(cli_step_get(context, {absent}), &code),
              fmt::format("Step guide '{}' was not found.", absent));
    EXPECT_EQ(code, CliErrorCode::invalid_arguments);
    // A guide folder that is a link to a guide elsewhere is not followed.
    const std::string linked(32, 'd');
    fs::create_directory_symlink(folder, context.root / linked);
    EXPECT_EQ(error_of(cli_step_get(context, {linked}), &code),
              fmt::format("Step guide '{}' was not found.", linked));
    EXPECT_EQ(error_of(cli_step_update(context, {linked, {}, "T", {}, {}, {}})),
              fmt::format("Step guide '{}' was not found.", linked));
    // The link is taken away before counting, so the three entries expected below are the
    // fixture's guide, the folder of f's and the folder of e's whose index is a directory.
    fs::remove(context.root / linked);
    // Still listed, as unreadable, so the user can see and delete it.
    EXPECT_EQ(cli_step_list(context)->find("guides")->as_array().size(), 3u);
}

TEST_F(StepCliTest, UpdateCases) {
    const std::string a = guide.steps[0].id;
    struct Case {
        const char* name;
        cli_ipc::StepUpdate request;
        const char* expected;
        CliErrorCode code;
    };
    // The request fields after the id are the base revision, title, caption step, caption text and
    // the step to delete. The stale case names revision 4 while the guide is at 5.
    const Case cases[] = {
        {"caption text alone",
         {guide.id, {}, {}, {}, "x", {}},
         "Invalid guide change.",
         CliErrorCode::invalid_arguments},
        {"two edits",
         {guide.id, {}, "T", {}, {}, a},
         "Invalid guide change.",
         CliErrorCode::invalid_arguments},
        {"stale",
         {guide.id, 4, "T", {}, {}, {}},
         "Guide revision conflict.",
         CliErrorCode::invalid_arguments},
        {"unknown step",
         {guide.id, {}, {}, {}, {}, "ffffffffffffffff"},
         "Unknown step.",
         CliErrorCode::invalid_arguments},
        {"bad id",
         {"x", {}, "T", {}, {}, {}},
         "Invalid guide id.",
         CliErrorCode::invalid_arguments},
    };
    for (const Case& c : cases) {
        CliErrorCode code{};
        EXPECT_EQ(error_of(cli_step_update(context, c.request), &code), c.expected) << c.name;
        EXPECT_EQ(code, c.code) << c.name;
    }
    // None of the refused edits may leave a trace: the stored revision is still 5 and the window
    // was told nothing.
    EXPECT_EQ(read_step_guide(folder)->revision, 5u);
    EXPECT_TRUE(changed.empty());

    // A caption step alone clears that caption.
    auto cleared = cli_step_update(context, {guide.id, 5, {}, a, {}, {}});
    ASSERT_TRUE(cleared) << cleared.error().message;
    EXPECT_EQ(*cleared->find("guide")->find("revision"), json::Value(6));
    EXPECT_EQ(read_step_guide(folder)->steps[0].caption, "");

    // Names no base revision, so it applies to whatever is stored, although the guide has changed
    // since the fixture wrote it.
    auto deleted = cli_step_update(context, {guide.id, {}, {}, {}, {}, a});
    ASSERT_TRUE(deleted);
    EXPECT_FALSE(fs::exists(folder / guide.steps[0].image));
    EXPECT_EQ(read_step_guide(folder)->steps.size(), 1u);
    EXPECT_EQ(changed, (std::vector<std::string>{guide.id, guide.id}));

    // Only the stored state says capturing here, while the fixture reports no session. The refusal
    // therefore has to come from the guide's own state.
    StepGuide open = *read_step_guide(folder);
    open.state = GuideState::capturing;
    ASSERT_TRUE(write_step_guide(folder, open));
    CliErrorCode code{};
    EXPECT_EQ(error_of(cli_step_update(context, {guide.id, {}, "T", {}, {}, {}}), &code),
              context.still_capturing);
    EXPECT_EQ(code, CliErrorCode::failure);
    // Still the two notices from the caption and the deletion, so the refused title change sent
    // none.
    EXPECT_EQ(changed.size(), 2u);
}

TEST_F(StepCliTest, Delete) {
    // While the session names this guide, delete must refuse and leave the index in place. Once
    // the member is reset, the same request goes through.
    capturing = guide.id;
    EXPECT_EQ(error_of(cli_step_delete(context, {guide.id})), context.still_capturing);
    EXPECT_TRUE(fs::exists(folder / "guide.json"));
    EXPECT_TRUE(changed.empty());
    capturing.reset();
    auto gone = cli_step_delete(context, {guide.id});
    ASSERT_TRUE(gone);
    EXPECT_EQ(changed, std::vector<std::string>{guide.id});
    EXPECT_EQ(json::write_compact(*gone), fmt::format(R"({{"deleted":"{}"}})", guide.id));
    EXPECT_FALSE(fs::exists(folder));
    // A second delete finds no folder. It is reported as not found and sends no further notice.
    EXPECT_EQ(error_of(cli_step_delete(context, {guide.id})),
              fmt::format("Step guide '{}' was not found.", guide.id));
    EXPECT_EQ(changed.size(), 1u);
}

TEST_F(StepCliTest, ExportFormatsAndRefusals) {
    const fs::path out = dir / "out";
    auto md = cli_step_export(context, {guide.id, "MD", out, {}, {}});
    ASSERT_TRUE(md) << md.error().message;
    EXPECT_EQ(*md->find("format"), json::Value("MD"));
    // Markdown goes into a folder and file named after the guide's title, inside the output folder
    // that was passed in.
    EXPECT_EQ(*md->find("path"), json::Value((out / "Setup/Setup.md").string()));
    // The step without a click is copied byte for byte; the other carries the ring.
    EXPECT_EQ(dir.read("out/Setup/images/step-002.png"), png_of(64, 64, 200));
    EXPECT_NE(dir.read("out/Setup/images/step-001.png"), png_of(64, 64, 200));

    // The last field is the language. "tr-TR" is written to the page as it stands and also
    // switches the step headings to Turkish.
    auto html = cli_step_export(context, {guide.id, "html", out / "g.html", {}, "tr-TR"});
    ASSERT_TRUE(html) << html.error().message;
    const std::string page = dir.read("out/g.html");
    EXPECT_NE(page.find("<html lang=\"tr-TR\">"), std::string::npos);
    EXPECT_NE(page.find("<h2>Adım 1</h2>"), std::string::npos);

    struct Case {
        cli_ipc::StepExport request;
        std::string expected;
    };
    // The PDF case passes an existing folder as its output: for a format that writes one file,
    // anything already at that path is in the way. The last case fails on the underscore in the
    // language tag.
    const Case cases[] = {
        {{guide.id, "docx", out / "x", {}, {}},
         "Choose step export format: markdown, html, images, or pdf."},
        {{guide.id, "html", out / "g.html", {}, {}},
         fmt::format("{} already exists. Choose a new file.", (out / "g.html").string())},
        {{guide.id, "pdf", out, {}, {}},
         fmt::format("{} already exists. Choose a new file.", out.string())},
        {{guide.id, "images", out / "none", {}, {}},
         fmt::format("Output folder {} does not exist.", (out / "none").string())},
        {{guide.id, "html", out / "h.html", {}, "pt_BR"}, "Invalid export labels."},
    };
    for (const Case& c : cases) {
        CliErrorCode code{};
        EXPECT_EQ(error_of(cli_step_export(context, c.request), &code), c.expected);
        EXPECT_EQ(code, CliErrorCode::invalid_arguments) << c.expected;
    }
    // The refusal is expected before any output is made, so the PDF must not exist afterwards.
    StepGuide open = guide;
    open.state = GuideState::capturing;
    ASSERT_TRUE(write_step_guide(folder, open));
    EXPECT_EQ(error_of(cli_step_export(context, {guide.id, "pdf", out / "a.pdf", {}, {}})),
              "Finish capturing this step guide before exporting.");
    EXPECT_FALSE(fs::exists(out / "a.pdf"));
}

// Measures the ring along the row through its centre, one pixel either side of both edges, and
// then checks the blended colour on white.
TEST(ClickRing, ScaleClampAndEdges) {
    struct Case {
        double scale;
        std::int64_t outer;
        std::int64_t thickness;
    };
    // Scale 0.5 is raised to 1 and 20 is lowered to 8, which gives 8 * 18 = 144 and 8 * 4 = 32.
    // NaN is treated as scale 1.
    for (const Case c : {Case{0.5, 18, 4}, Case{1.0, 18, 4}, Case{2.0, 36, 8}, Case{20.0, 144, 32},
                         Case{std::numeric_limits<double>::quiet_NaN(), 18, 4}}) {
        image::Image img{400, 400, 400 * 4, std::vector<std::uint8_t>(400 * 400 * 4, 0)};
        draw_click_ring(img, 200, 200, c.scale);
        const auto alpha = [&](int x, int y) { return img.pixels[(y * 400 + x) * 4 + 3]; };
        // Both edges belong to the ring: at scale 1 the pixels 14 to 18 from the centre are
        // painted, while 13 and 19 stay clear. On a transparent picture the result has the ring's
        // own alpha, 235.
        EXPECT_EQ(alpha(200 + c.outer, 200), 235) << c.scale;
        EXPECT_EQ(alpha(200 + c.outer + 1, 200), 0) << c.scale;
        EXPECT_EQ(alpha(200 + c.outer - c.thickness, 200), 235) << c.scale;
        EXPECT_EQ(alpha(200 + c.outer - c.thickness - 1, 200), 0) << c.scale;
        EXPECT_EQ(alpha(200, 200), 0) << c.scale;
    }
    // Over an opaque pixel the colour follows source-over on straight alpha.
    image::Image white{50, 50, 50 * 4, std::vector<std::uint8_t>(50 * 50 * 4, 255)};
    draw_click_ring(white, 0, 0, 1.0);  // a corner: only the inside quarter
    // The pixel at x 18, y 0 lies exactly on the outer edge for a click at the corner.
    const std::uint8_t* px = &white.pixels[(0 * 50 + 18) * 4];
    EXPECT_EQ(px[3], 255);
    // Red works out as 250 * 235 / 255 + 20 = 250.39 and is cut to 250. Green below is 95 * 235 /
    // 255 + 20 = 107.55, cut to 107, so a change from truncating to rounding would show up there.
    EXPECT_EQ(px[0], static_cast<std::uint8_t>((250.0 / 255 * 235 / 255 + 20.0 / 255) /
                                               (255.0 / 255) * 255));
    EXPECT_EQ(px[1], static_cast<std::uint8_t>((95.0 / 255 * 235 / 255 + 20.0 / 255) * 255));
}

}  // namespace
}  // namespace quillex::steps
