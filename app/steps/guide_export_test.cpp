/*
 * Checks the guide exports against real files in a temporary folder. The fixture leaves three
 * small PNGs under "render" and an empty "out"; the folder and HTML tests export into "out",
 * compare the text and bytes they find there, and check that failed exports leave nothing extra.
 * The PDF tests stop before a PDF is written: they look at the composed pixels and the text spans
 * of single pages, so they need a sans-serif font on the system but no PDF reader.
 */
#include "app/steps/guide_export.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/testing/scoped_temp_dir.hpp"
#include "platform/testing/scoped_umask.hpp"
#include "platform/testing/size_limited_child.hpp"
#include "quillex/platform/files.hpp"
#include "shared/image/base64.hpp"
#include "shared/image/image.hpp"
#include "shared/text/text.hpp"

namespace quillex::steps {
namespace {

namespace fs = std::filesystem;
using platform::testing::ScopedTempDir;

// `n` counts pieces, not bytes: a two-byte letter repeated 200 times gives 400 bytes.
std::string repeat(std::string_view piece, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
}

// Three small pictures of different colours, as a renderer leaves them.
class StepExportTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (int i = 0; i < 3; ++i) {
            // Fills all four channels of the 5 by 4 picture with one value, 10, 50 or 90, so the
            // files differ and a test can tell when the wrong one was copied.
            std::vector<std::uint8_t> pixels(5 * 4 * 4, static_cast<std::uint8_t>(40 * i + 10));
            auto png = image::encode_png({pixels, 5, 4, 5 * 4});
            const fs::path path = work / fmt::format("render/{}.png", i);
            dir.write(fmt::format("render/{}.png", i), std::string(png->begin(), png->end()));
            pictures.push_back(path);
        }
        fs::create_directories(work / "out");
    }
    // Must stay above `work`, which is initialised from it; members are initialised in the order
    // they are declared.
    ScopedTempDir dir;
    fs::path work = dir.path();
    std::vector<fs::path> pictures;
    ExportLabels labels{"Step {n}", "Kurulum", "en-US"};
};

// Each refused case breaks a single rule, so a failure points at the rule: no placeholder, an
// underscore in the language, an empty language, and a title, step or language of 201 characters.
// The 200 two-byte letters that pass show that the limit counts characters and not bytes.
TEST(ExportLabelsCheck, Rules) {
    struct Case {
        ExportLabels labels;
        bool ok;
    };
    const Case cases[] = {
        {{"Step", "T", "en"}, false},
        {{"{n}. Adım", "Kurulum", "tr"}, true},
        {{"{n}", "T", "pt_BR"}, false},
        {{"{n}", "T", ""}, false},
        {{"{n}", repeat("a", 201), "en"}, false},
        {{"{n}", repeat("ş", 200), "en"}, true},
        {{"{n}" + repeat("a", 198), "T", "en"}, false},
        {{"{n}", "T", repeat("a", 201)}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(validate_export_labels(c.labels).has_value(), c.ok)
            << c.labels.step << "|" << c.labels.lang;
    // Covers a placeholder used twice, one that is never closed and so stays as text, and a number
    // above three digits.
    EXPECT_EQ(step_export_label("{n}/{n}", 3), "3/3");
    EXPECT_EQ(step_export_label("Step {n", 3), "Step {n");
    EXPECT_EQ(step_export_label("{n}", 1000), "1000");
}

TEST_F(StepExportTest, MarkdownTakesTheNextFreeName) {
    // The plain name and the first numbered one are taken, so the search has to go on to
    // "Kurulum-2".
    fs::create_directories(work / "out/Kurulum");
    fs::create_directories(work / "out/Kurulum-1");
    // The empty second caption must leave no paragraph behind, and the asterisks in the third must
    // arrive unescaped.
    auto md = step_export_output_path(false, pictures, {"First", "", "a *b*"}, work / "out", "t1",
                                      labels);
    ASSERT_TRUE(md) << md.error();
    // Only the folder takes the number; the Markdown file inside keeps the plain title.
    EXPECT_EQ(*md, work / "out/Kurulum-2/Kurulum.md");
    EXPECT_EQ(dir.read("out/Kurulum-2/Kurulum.md"),
              "# Kurulum\n"
              "\n## Step 1\n\n![Step 1](images/step-001.png)\n\nFirst\n"
              "\n## Step 2\n\n![Step 2](images/step-002.png)\n"
              "\n## Step 3\n\n![Step 3](images/step-003.png)\n\na *b*\n");
    // Ties the numbering together: step 3 in the export is the file rendered as "2.png", byte for
    // byte.
    EXPECT_EQ(dir.read("out/Kurulum-2/images/step-003.png"), dir.read("render/2.png"));
    // Nothing of the working folder stays behind.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(work / "out")) names.push_back(e.path().filename());
    std::ranges::sort(names);
    EXPECT_EQ(names, (std::vector<std::string>{"Kurulum", "Kurulum-1", "Kurulum-2"}));
}

TEST_F(StepExportTest, PictureFolderAndFallbackName) {
    ExportLabels bad_title = labels;
    // Made only of characters that are not kept in file names, so nothing of the title is left and
    // the fixed name "step-guide" takes over.
    bad_title.title = "<>:\"/\\|?*";
    auto folder =
        step_export_output_path(true, pictures, {"", "", ""}, work / "out", "t2", bad_title);
    ASSERT_TRUE(folder) << folder.error();
    EXPECT_EQ(*folder, work / "out/step-guide");
    EXPECT_TRUE(fs::is_regular_file(work / "out/step-guide/step-001.png"));
    EXPECT_TRUE(fs::is_regular_file(work / "out/step-guide/step-003.png"));
    // The pictures lie directly in the folder; the "images" level belongs to the Markdown form.
    EXPECT_FALSE(fs::exists(work / "out/step-guide/images"));
}

// The folders and files of an export are the user's: their modes are what
// the umask leaves, whichever form the export takes.
TEST_F(StepExportTest, FoldersAndFilesFollowTheUmask) {
    using platform::testing::file_mode;
    // A mask of 002 has to give 0775 folders and 0664 files, and 077 has to give 0700 and 0600.
    // Two masks are needed, as a fixed mode in the code could match one of them by chance.
    for (const mode_t mask : {mode_t(002), mode_t(077)}) {
        for (const bool pictures_only : {false, true}) {
            SCOPED_TRACE(fmt::format("umask {:o}, {}", mask, pictures_only ? "pictures" : "md"));
            const platform::testing::ScopedUmask umask(mask);
            const std::string tag = fmt::format("m{:o}{}", mask, pictures_only);
            auto out = step_export_output_path(pictures_only, pictures, {"", "", ""}, work / "out",
                                               tag, labels);
            ASSERT_TRUE(out) << out.error();
            // Taken from the returned path and not from the title: earlier rounds leave their
            // folders in "out", so later ones get a numbered name.
            const fs::path folder = pictures_only ? *out : out->parent_path();
            const fs::path picture_folder = pictures_only ? folder : folder / "images";
            EXPECT_EQ(file_mode(folder.c_str()), 0777u & ~mask);
            EXPECT_EQ(file_mode(picture_folder.c_str()), 0777u & ~mask);
            EXPECT_EQ(file_mode((picture_folder / "step-001.png").c_str()), 0666u & ~mask);
            if (!pictures_only) {
                EXPECT_EQ(file_mode(out->c_str()), 0666u & ~mask);
            }
        }
    }
}

// A long title in a script of two-byte letters makes names that are cut to
// the system's name limit between letters; the title inside stays whole.
TEST_F(StepExportTest, LongMultiByteTitlesFitTheNameLimit) {
    ExportLabels long_title = labels;
    // 107 letters take 214 bytes. With the 32-byte tag the working name needs 42 bytes besides the
    // title, which leaves 213 of 255: room for 106 letters and one odd byte, where a cut by bytes
    // would split a letter.
    long_title.title = repeat("\u015f", 107);
    const std::string tag(32, 'f');
    for (const bool pictures_only : {false, true}) {
        SCOPED_TRACE(pictures_only ? "pictures" : "markdown");
        // The second run finds the first one's name taken, so the name with a number added is held
        // to the limit as well.
        for (int run = 0; run < 2; ++run) {
            auto out = step_export_output_path(pictures_only, pictures, {"a", "", ""}, work / "out",
                                               tag, long_title);
            ASSERT_TRUE(out) << out.error();
            const fs::path folder = pictures_only ? *out : out->parent_path();
            const std::string name = folder.filename();
            EXPECT_LE(name.size(), 255u);
            EXPECT_TRUE(text::is_valid_utf8(name));
            // Compares the part before the number, which has to be an unchanged beginning of the
            // title. A name without a hyphen is compared whole, since substr takes npos as the
            // full length.
            EXPECT_TRUE(long_title.title.starts_with(name.substr(0, name.find('-')))) << name;
            if (!pictures_only) {
                EXPECT_LE(out->filename().string().size(), 255u);
                const std::string md = dir.read(fs::relative(*out, work).string());
                EXPECT_TRUE(md.starts_with("# " + long_title.title + "\n")) << md.substr(0, 40);
            }
        }
    }
}

// A picture that does not fit on the disk ends the export with the
// system's reason (here the file size limit, EFBIG; ENOSPC on a full disk),
// never the I/O error of a short copy, and nothing of the export stays.
TEST_F(StepExportTest, APictureThatDoesNotFitReportsTheSystemsError) {
    // 65536 bytes are well over the limit of 10,000 set below. The content is no PNG, which does
    // not matter here because the folder export copies pictures without decoding them.
    std::string big;
    for (int i = 0; i < 65536; ++i) big.push_back(static_cast<char>(i * 31 % 253));
    // Placed second, so that the first picture has already been copied when the failure comes and
    // there is something to clean up.
    pictures[1] = dir.write("render/big.png", big);
    for (const bool pictures_only : {false, true}) {
        SCOPED_TRACE(pictures_only ? "pictures" : "markdown");
        // The outcome comes back as text: either the error or "written", which the comparison
        // below would then report as a mismatch.
        const std::string error = platform::testing::in_size_limited_child(10'000, [&] {
            auto out = step_export_output_path(pictures_only, pictures, {"", "", ""}, work / "out",
                                               "t5", labels);
            return out ? std::string("written") : out.error();
        });
        EXPECT_EQ(error, platform::IoError::from_errno(EFBIG).text());
        EXPECT_TRUE(fs::is_empty(work / "out"));
    }
}

TEST_F(StepExportTest, FailedFolderExportRemovesItsWork) {
    std::vector<fs::path> missing = pictures;
    // The gap is in the middle, so the working folder already holds a picture when the copy fails.
    missing[1] = work / "render/gone.png";
    auto r = step_export_output_path(false, missing, {"", "", ""}, work / "out", "t3", labels);
    ASSERT_FALSE(r);
    EXPECT_TRUE(fs::is_empty(work / "out"));
    // The target itself does not exist. The export makes its own folder with a single mkdir and
    // does not create missing parents, so this has to fail.
    EXPECT_FALSE(
        step_export_output_path(false, pictures, {"", "", ""}, work / "nowhere", "t4", labels));
}

TEST_F(StepExportTest, HtmlPage) {
    const fs::path page = work / "out/guide.html";
    // Template and title both hold characters with a meaning in HTML, to show that the heading,
    // the alt text and the page title are escaped.
    ExportLabels l{"Step <{n}>", "A & B", "tr"};
    // The first caption has a carriage return and line feed pair that must become one break. The
    // second is two line feeds, that is three empty lines, and so gives two breaks.
    auto written = write_html_export(pictures, {"a < b\r\nc", "\n\n"}, page, l, false);
    ASSERT_TRUE(written) << written.error();
    const std::string html = dir.read("out/guide.html");
    EXPECT_TRUE(
        html.starts_with("<!doctype html>\n<html lang=\"tr\">\n<head>\n<meta charset=\"utf-8\">\n"))
        << html.substr(0, 200);
    EXPECT_NE(html.find("<title>A &amp; B</title>\n<style>body{margin:0;"), std::string::npos);
    EXPECT_NE(
        html.find(
            "</style>\n</head>\n<body>\n<main>\n<h1>A &amp; B</h1>\n<section>\n"
            "<h2>Step &lt;1&gt;</h2>\n<img alt=\"Step &lt;1&gt;\" src=\"data:image/png;base64," +
            image::base64_encode(
                std::span(reinterpret_cast<const std::uint8_t*>(dir.read("render/0.png").data()),
                          dir.read("render/0.png").size())) +
            "\">\n<p>a &lt; b<br>c</p>\n</section>\n"),
        std::string::npos);
    EXPECT_NE(html.find("<p><br><br></p>\n</section>\n</main>\n</body>\n</html>\n"),
              std::string::npos);
    // Two captions for three pictures: two sections.
    std::size_t sections = 0;
    for (std::size_t at = html.find("<section>"); at != std::string::npos;
         at = html.find("<section>", at + 1))
        ++sections;
    // The shorter list decides; the third picture has no caption entry, not even an empty one, and
    // is left out.
    EXPECT_EQ(sections, 2u);

    // Never over an existing file; the failed export leaves only the old page.
    dir.write("out/old.html", "mine");
    EXPECT_FALSE(write_html_export(pictures, {"", "", ""}, work / "out/old.html", l, false));
    EXPECT_EQ(dir.read("out/old.html"), "mine");
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(work / "out")) ++entries;
    // The page from above and the old one. A temporary file left by the refused export would make
    // it three.
    EXPECT_EQ(entries, 2u);
    // A path with a trailing slash has no file name, which is refused before a temporary file is
    // made.
    EXPECT_EQ(write_html_export(pictures, {""}, work / "out/", l, false).error(),
              "Invalid export path.");
}

TEST_F(StepExportTest, LargePictureStreamsWhole) {
    // Bigger than one read, and not a multiple of three bytes.
    std::string bytes;
    // 24578 bytes. Reads of 8192 leave 2, 1 and 0 bytes to carry, and the last 2 bytes need
    // padding, so all the remainders occur. A mistake in the carrying would change the text
    // compared below.
    for (int i = 0; i < 8192 * 3 + 2; ++i) bytes.push_back(static_cast<char>(i * 31));
    const fs::path big = dir.write("render/big.png", bytes);
    ASSERT_TRUE(write_html_export({big}, {""}, work / "out/big.html", labels, false));
    const std::string html = dir.read("out/big.html");
    const std::string expected = image::base64_encode(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    EXPECT_NE(html.find("base64," + expected + "\">"), std::string::npos);
}

// Dark pixels in rows [from, to) of an RGBA buffer `width` pixels wide.
std::size_t ink_in_rows(const pdf::RgbaPixels& px, std::uint32_t from, std::uint32_t to) {
    // Looks at the red channel alone: the caption ink has 29 there and the white ground 255, so
    // 128 separates them, and pixels softened at the edges count once they are dark enough. Rows
    // are taken to follow each other without gaps.
    std::size_t ink = 0;
    for (std::uint32_t y = from; y < to; ++y)
        for (std::uint32_t x = 0; x < px.width; ++x)
            ink += px.pixels[(std::size_t(y) * px.width + x) * 4] < 128;
    return ink;
}

// A caption goes under its picture on a band of its own, drawn and in the
// text layer line by line; its words all arrive, wrapped to the page.
TEST(StepPdfPages, CaptionIsDrawnUnderThePictureAndInTheTextLayer) {
    ScopedTempDir dir;
    const auto font = caption_font();
    ASSERT_TRUE(font) << "no sans-serif font";
    // The pictures are plain white, so a dark pixel within their rows can come only from a caption
    // drawn in the wrong place.
    std::vector<std::uint8_t> white(600 * 80 * 4, 255);
    auto png = image::encode_png({white, 600, 80, 600 * 4});
    ASSERT_TRUE(png);
    const fs::path wide = dir.write("0.png", std::string(png->begin(), png->end()));
    std::vector<std::uint8_t> small(40 * 30 * 4, 255);
    png = image::encode_png({small, 40, 30, 40 * 4});
    const fs::path narrow = dir.write("1.png", std::string(png->begin(), png->end()));

    // Exercises the wrapping in one caption: multi-byte letters, many short words, a line break of
    // its own, and 300 letters without a space. A 600-pixel page has text size and padding 14,
    // which leaves 572 pixels for a line, so a run wider than that must be broken between
    // characters.
    const std::string long_caption = "Kaydet d\xC3\xBC\xC4\x9Fmesine t\xC4\xB1klay\xC4\xB1n " +
                                     repeat("and wait ", 30) + "\r\nthen " + repeat("x", 300);
    struct Case {
        fs::path picture;
        std::string caption;
        std::uint32_t width, picture_height;
        std::size_t min_lines;
    };
    // The narrow picture is 40 pixels wide, so its page has to grow to caption_min_width, while
    // the 600-pixel ones keep their width.
    for (const Case& c :
         {Case{wide, "Open the menu", 600, 80, 1}, Case{wide, long_caption, 600, 80, 4},
          Case{narrow, "Press OK", caption_min_width, 30, 1}}) {
        SCOPED_TRACE(c.caption.substr(0, 20));
        auto input = step_pdf_page_input({c.picture, c.caption, 1}, &*font, 0);
        ASSERT_TRUE(input) << input.error().text();
        const auto* px = std::get_if<pdf::RgbaPixels>(&input->image);
        ASSERT_NE(px, nullptr);
        EXPECT_EQ(px->width, c.width);
        ASSERT_GT(px->height, c.picture_height);
        EXPECT_EQ(ink_in_rows(*px, 0, c.picture_height), 0u) << "the picture is left as it was";
        EXPECT_GT(ink_in_rows(*px, c.picture_height, px->height), 0u) << "nothing drawn";
        ASSERT_TRUE(input->layer);
        const auto& spans = input->layer->text;
        // A lower bound and not an exact count, because the number of lines depends on the font
        // the system provides.
        ASSERT_GE(spans.size(), c.min_lines);
        std::string words, expected;
        for (const auto& span : spans) {
            // The spans have to lie in the band: below the picture and inside the page's right and
            // lower edges.
            EXPECT_GE(span.y, c.picture_height) << span.text;
            EXPECT_LE(span.x + span.w, px->width) << span.text;
            EXPECT_LE(span.y + span.h, px->height) << span.text;
            words += span.text;
        }
        for (char ch : c.caption)
            if (ch != ' ' && ch != '\r' && ch != '\n') expected += ch;
        // Wrapping drops the spaces at line ends and the caption's own breaks, so both sides are
        // compared without them. What remains has to match in full and in order, which shows that
        // no letter was lost or doubled when the long run was broken.
        std::erase(words, ' ');
        EXPECT_EQ(words, expected);
        EXPECT_EQ(input->title, c.caption);
    }

    // Without a caption the picture goes as it is; without a font the
    // caption still reaches the text layer.
    auto plain = step_pdf_page_input({wide, "", 1}, &*font, 0);
    ASSERT_TRUE(plain);
    // Holding a path and not pixels means that the picture was passed on without being decoded and
    // composed.
    EXPECT_NE(std::get_if<fs::path>(&plain->image), nullptr);
    EXPECT_FALSE(plain->layer);
    auto no_font = step_pdf_page_input({wide, "Open the menu", 1}, nullptr, 0);
    ASSERT_TRUE(no_font);
    ASSERT_TRUE(no_font->layer);
    // One span with the whole caption, in contrast to the span per line that a font gives.
    ASSERT_EQ(no_font->layer->text.size(), 1u);
    EXPECT_EQ(no_font->layer->text[0].text, "Open the menu");

    // A picture that cannot be read fails its page.
    auto broken = step_pdf_page_input({dir.write("2.png", "not a png"), "x", 3}, &*font, 2);
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().kind, pdf::PdfWriteError::Kind::BadPage);
    // The error carries the index passed as the last argument, 2, and not the step number 3 stored
    // in the page.
    EXPECT_EQ(broken.error().page_index, 2u);
}

TEST(StepPdfPages, OnePerStep) {
    std::vector<GuideStep> steps(2);
    steps[1].caption = "second";
    // The folder need not exist, as the list only builds paths and opens nothing.
    const auto pages = pdf_page_list(steps, "/w");
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[1].image, fs::path("/w/1.png"));
    EXPECT_EQ(pages[1].caption, "second");
    EXPECT_EQ(pages[1].number, 2u);
}

}  // namespace
}  // namespace quillex::steps
