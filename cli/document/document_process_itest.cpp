// quillex-cli document info, render and compose as processes, held against
// poppler-utils and qpdf on PDFs made by our writer and by qpdf: what they
// print and write, their exit statuses, and that a failure writes nothing.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "cli/front/image_files_itest_support.hpp"
#include "platform/testing/scoped_temp_dir.hpp"
#include "platform/testing/waiting.hpp"
#include "quillex/platform/process.hpp"
#include "shared/i18n/i18n.hpp"
#include "shared/image/image.hpp"
#include "shared/json/json.hpp"
#include "shared/pdf/pdf_test_support.hpp"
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
namespace platform = quillex::platform;
namespace pdf = quillex::pdf;

// Gives an opaque RGBA image of one colour, with rows packed without padding. The width is widened
// to size_t before it is multiplied, so the row length is not worked out in 32 bits.
image::Image solid(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g,
                   std::uint8_t b) {
    image::Image out{w, h, std::size_t(w) * 4, {}};
    out.pixels.resize(out.stride * h);
    for (std::size_t i = 0; i < out.pixels.size(); i += 4) {
        out.pixels[i] = r;
        out.pixels[i + 1] = g;
        out.pixels[i + 2] = b;
        out.pixels[i + 3] = 255;
    }
    return out;
}

// A PDF of one page per MediaBox, written by hand and given its cross
// references by qpdf.
std::string hand_pdf(const std::vector<std::string>& boxes) {
    // Objects 1 and 2 are the catalog and the page tree, so the page at index i is object i + 3.
    // Two boxes give the kids "3 0 R 4 0 R ".
    std::string kids, pages;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        kids += fmt::format("{} 0 R ", i + 3);
        pages += fmt::format("{} 0 obj << /Type /Page /Parent 2 0 R /MediaBox [{}] >> endobj\n",
                             i + 3, boxes[i]);
    }
    // There is no cross-reference table or startxref here. qpdf rebuilds them and may end with its
    // warning status, which tool() accepts. Percent signs have no meaning to fmt, so both signs of
    // "%%EOF" reach the file.
    return fmt::format(
        "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
        "2 0 obj << /Type /Pages /Kids [{}] /Count {} >> endobj\n{}trailer << /Root 1 0 R >>\n"
        "%%EOF\n",
        kids, boxes.size(), pages);
}

// Two Letter pages, the second turned a quarter, drawn by hand: strokes,
// fills, a half-transparent fill, curves, text in two fonts and an image with
// a soft mask. At 150 dpi a page is 1,275 pixels wide, so Poppler's RGB rows
// carry padding. Given its cross references by qpdf.
std::string drawn_pdf() {
    // Each graphics step stands between q and Q, so its colour, line width, matrix and opacity do
    // not carry over into the next. The half-transparent green rectangle overlaps the blue one,
    // which makes the blending visible in the pixels.
    const std::string content =
        "q 1 0 0 RG 4 w 20 20 m 500 700 l S Q\n"
        "q 0 0.5 1 rg 100 100 200 150 re f Q\n"
        "q /Half gs 0 1 0 rg 150 150 200 150 re f Q\n"
        "BT /F1 24 Tf 50 750 Td (Hello, antialiased text 0123456789) Tj ET\n"
        "BT /F2 14 Tf 1 0 0 1 60 600 Tm 2 Tr (Outlined and filled) Tj ET\n"
        "q 0.2 0 0 0.2 300 400 cm 1 0 0 rg 0 0 m 300 0 300 300 0 300 c 0 0 l f Q\n"
        "q 200 0 0 100 320 200 cm /Im Do Q\n";
    // The image is 64 by 32 with a different colour in each place, so a swapped channel or a
    // shifted row would show. Red reaches 63 * 4 = 252 and green 31 * 8 = 248. The third channel
    // passes 255 and wraps: (63 + 31) * 3 = 282 becomes 26. The mask goes from transparent at the
    // left to nearly opaque at the right.
    std::string rgb, alpha;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 64; ++x) {
            rgb += static_cast<char>(x * 4);
            rgb += static_cast<char>(y * 8);
            rgb += static_cast<char>((x + y) * 3);
            alpha += static_cast<char>(x * 4);
        }
    }
    // /Length counts the data alone, not the newline put before endstream. The data may hold any
    // byte, zero included, so it travels as a std::string with its own size.
    const auto stream = [](std::string_view dict, const std::string& data) {
        return fmt::format("<< {} /Length {} >>\nstream\n{}\nendstream", dict, data.size(), data);
    };
    const std::string resources =
        "<< /Font << /F1 3 0 R /F2 4 0 R >> /ExtGState << /Half 5 0 R >> "
        "/XObject << /Im 7 0 R >> >>";
    // An object's number is its place in this list plus one, and the references inside the strings
    // are written out by hand. Putting an object in the middle would shift the later ones and
    // break references such as "9 0 R" or "/SMask 6 0 R". Both pages share content stream 8, so
    // they differ only in /Rotate.
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [9 0 R 10 0 R] /Count 2 >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Bold >>",
        "<< /Type /ExtGState /ca 0.5 /CA 0.5 >>",
        stream("/Type /XObject /Subtype /Image /Width 64 /Height 32 /ColorSpace /DeviceGray "
               "/BitsPerComponent 8",
               alpha),
        stream("/Type /XObject /Subtype /Image /Width 64 /Height 32 /ColorSpace /DeviceRGB "
               "/BitsPerComponent 8 /SMask 6 0 R",
               rgb),
        stream("", content),
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources " + resources +
            " /Contents 8 0 R >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate 90 /Resources " + resources +
            " /Contents 8 0 R >>",
    };
    std::string out = "%PDF-1.7\n";
    for (std::size_t i = 0; i < objects.size(); ++i)
        out += fmt::format("{} 0 obj\n{}\nendobj\n", i + 1, objects[i]);
    return out + "trailer << /Root 1 0 R >>\n%%EOF\n";
}

// Each test gets a temporary folder of its own with red.png, tall.png, ours.pdf and an empty
// folder "out". Commands and tools run with that folder as their working directory, which is why
// the tests can use bare file names. When an assertion in SetUp fails, GoogleTest does not run the
// test's body.
class DocumentProcess : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(dir / "out");
        dir.write("red.png", png_of(solid(400, 300, 230, 40, 40)));
        dir.write("tall.png", png_of(solid(200, 1200, 40, 40, 230)));
        // Three pages written by our own writer.
        const Outcome made = run({"document", "compose", "red.png", "tall.png", "-o", "ours.pdf"});
        ASSERT_EQ(made.status, 0) << made.err;
        // The tall image is a strip that the writer cuts into pages.
        ours_pages = std::stoul(pdfinfo_field("ours.pdf", "Pages"));
        // Some tests ask for page 2 or page 3 of ours.pdf, so the strip must have been cut at
        // least once.
        ASSERT_GT(ours_pages, 2u);
    }

    // Runs a program to its end, with input as its standard input, and returns its status and both
    // outputs. By default that is the command line program; tests also pass a system tool or the
    // copy in tool_folder(). A program that does not start records a failure, and the test goes on
    // with an empty Outcome.
    Outcome run(std::vector<std::string> args, std::string_view input = {},
                std::string program = QUILLEX_PROGRAM_DIR "/quillex-cli") {
        platform::SpawnOptions options;
        options.program = std::move(program);
        options.arguments = std::move(args);
        options.working_directory = dir.path();
        auto run = platform::run_captured(options, 120s, input);
        if (!run) {
            ADD_FAILURE() << "did not start: " << run.error().text();
            return {};
        }
        // The status stays -1 when the child ended in another way than by exiting, for example by
        // a signal. That value cannot be mistaken for an exit status a test expects.
        Outcome outcome{-1, std::move(run->out), std::move(run->err)};
        if (run->exit.kind == platform::ChildExit::Kind::exited) outcome.status = run->exit.code;
        return outcome;
    }
    // A folder of its own for the program that runs the PDF worker, so that
    // a test's stand-in worker beside it is the one it starts.
    fs::path tool_folder() {
        const fs::path bin = dir / "bin";
        fs::create_directories(bin);
        // A hard link cannot cross file systems, and the temporary folder may lie on another one
        // than the build. The error code keeps that from throwing, and a full copy is made in its
        // place.
        std::error_code ec;
        fs::create_hard_link(QUILLEX_PROGRAM_DIR "/quillex-cli-images", bin / "quillex-cli-images",
                             ec);
        if (ec)
            fs::copy_file(QUILLEX_PROGRAM_DIR "/quillex-cli-images", bin / "quillex-cli-images");
        return bin;
    }
    // A tool of poppler-utils or qpdf, which must succeed (qpdf's 3 is
    // "succeeded with warnings").
    std::string tool(std::string program, std::vector<std::string> args) {
        const Outcome out = run(std::move(args), {}, "/usr/bin/" + program);
        // This check does not end the test, so a caller still gets whatever the tool printed,
        // which may be nothing.
        EXPECT_TRUE(out.status == 0 || (program == "qpdf" && out.status == 3))
            << program << ": " << out.err;
        return out.out;
    }
    // Reads one value from pdfinfo's "Name:   value" lines. The name must stand at the start of a
    // line, so it is not found inside another field, and the spaces after the colon are dropped. A
    // missing field gives an empty string. The name goes into the pattern as it is, so characters
    // special to a regular expression would need escaping.
    std::string pdfinfo_field(const std::string& file, const std::string& field) {
        const std::string text = tool("pdfinfo", {file});
        std::smatch m;
        const std::regex line("(^|\\n)" + field + ":\\s*([^\\n]*)");
        return std::regex_search(text, m, line) ? m[2].str() : std::string();
    }
    // Lists the names directly in the folder, subfolders included, without looking into them. As a
    // set it can be compared whatever order the directory gives, but it says nothing about the
    // files' contents.
    std::set<std::string> files(const fs::path& folder) const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.insert(entry.path().filename().string());
        return names;
    }
    // Output that is not JSON records a failure with the text and gives a default Value, so the
    // test is not ended here.
    json::Value parsed(const Outcome& out) {
        auto value = json::parse(out.out);
        EXPECT_TRUE(value) << out.out;
        return value ? std::move(*value) : json::Value();
    }

    platform::testing::ScopedTempDir dir;
    // Counted by pdfinfo in SetUp. Expected numbers are worked out from it, so the tests do not
    // depend on how many pages the strip is cut into.
    std::uint64_t ours_pages = 0;
};

TEST_F(DocumentProcess, InfoAgreesWithPdfinfoOnOursAndQpdfsForms) {
    // After --encrypt, qpdf takes the user password, the owner password and the key length. With
    // an empty user password the file opens for anyone but its permissions still hold; with "user"
    // it is locked.pdf, which cannot be opened without that word.
    tool("qpdf", {"--linearize", "ours.pdf", "linear.pdf"});
    tool("qpdf", {"--encrypt", "", "owner", "256", "--extract=n", "--", "ours.pdf", "nocopy.pdf"});
    tool("qpdf",
         {"--encrypt", "", "owner", "256", "--print=none", "--", "ours.pdf", "noprint.pdf"});
    tool("qpdf", {"--encrypt", "user", "owner", "256", "--", "ours.pdf", "locked.pdf"});
    struct Case {
        const char* file;
        const char* json;
    };
    // PAGES is a placeholder that the loop replaces with the real count before comparing. A ban on
    // copying gives the policy noText, and a ban on printing gives visibleOnly. The locked file
    // has no page count, since its pages cannot be read without the password.
    const Case cases[] = {
        {"ours.pdf",
         R"({"canCopy":true,"canPrint":true,"encrypted":false,"needsPassword":false,"pageCount":PAGES,"policy":"full","title":null})"},
        {"linear.pdf",
         R"({"canCopy":true,"canPrint":true,"encrypted":false,"needsPassword":false,"pageCount":PAGES,"policy":"full","title":null})"},
        {"nocopy.pdf",
         R"({"canCopy":false,"canPrint":true,"encrypted":true,"needsPassword":false,"pageCount":PAGES,"policy":"noText","title":null})"},
        {"noprint.pdf",
         R"({"canCopy":true,"canPrint":false,"encrypted":true,"needsPassword":false,"pageCount":PAGES,"policy":"visibleOnly","title":null})"},
        // What a locked file allows is read from its encryption entry.
        {"locked.pdf",
         R"({"canCopy":true,"canPrint":true,"encrypted":true,"needsPassword":true,"pageCount":null,"policy":"full","title":null})"},
    };
    for (const Case& c : cases) {
        const Outcome out = run({"--json", "document", "info", c.file});
        EXPECT_EQ(out.status, 0) << c.file << ": " << out.err;
        EXPECT_EQ(
            out.out,
            std::regex_replace(c.json, std::regex("PAGES"), std::to_string(ours_pages)) + "\n")
            << c.file;
        // pdfinfo is given no password and so cannot open locked.pdf. Its pageCount is also null,
        // which leaves no number to read below.
        if (std::string(c.file) != "locked.pdf") {
            const json::Value info = parsed(out);
            EXPECT_EQ(std::to_string(*info.find("pageCount")->as_u64()),
                      pdfinfo_field(c.file, "Pages"));
            // For an encrypted file pdfinfo adds details after "yes", so only the start of the
            // value is compared.
            EXPECT_EQ(info.find("encrypted")->as_bool(),
                      pdfinfo_field(c.file, "Encrypted").starts_with("yes"));
        }
    }
    const Outcome text = run({"document", "info", "ours.pdf"});
    EXPECT_EQ(text.out, fmt::format("pages: {}\nencrypted: no\nneeds password: no\ncan print: "
                                    "yes\ncan copy: yes\n",
                                    ours_pages));
    // Standard input serves as well as a file.
    EXPECT_EQ(run({"document", "info", "-"}, read_all(dir / "ours.pdf")).out, text.out);
}

TEST_F(DocumentProcess, RenderMatchesPdftoppmAndNeverReplacesAFile) {
    // The ranges are out of order and name page 2 twice. The files and the JSON list must still be
    // pages 1, 2, 3, each once and in ascending order.
    const Outcome out =
        run({"--json", "document", "render", "ours.pdf", "--out", "out", "--pages", "3,1-2,2"});
    ASSERT_EQ(out.status, 0) << out.err;
    EXPECT_EQ(files(dir / "out"),
              (std::set<std::string>{"ours-001.png", "ours-002.png", "ours-003.png"}));
    const json::Value result = parsed(out);
    EXPECT_EQ(result.find("pageCount")->as_u64(), ours_pages);
    EXPECT_EQ(result.find("format")->as_string(), "png");
    const json::Array& pages = result.find("pages")->as_array();
    ASSERT_EQ(pages.size(), 3u);
    for (std::uint32_t n = 1; n <= 3; ++n) {
        const json::Value& item = pages[n - 1];
        EXPECT_EQ(item.find("page")->as_u64(), n);
        // The result gives the full path although --out was the relative "out".
        EXPECT_EQ(item.find("path")->as_string(),
                  (dir / "out" / fmt::format("ours-00{}.png", n)).string());
        const std::string prefix = (dir / fmt::format("ref{}", n)).string();
        // -singlefile makes pdftoppm write to the prefix plus ".png" without a page number. The
        // command above passes no --dpi, so equal sizes at -r 150 also pin its default resolution.
        tool("pdftoppm", {"-r", "150", "-f", std::to_string(n), "-l", std::to_string(n), "-png",
                          "-singlefile", "ours.pdf", prefix});
        const image::Image ours = decode(read_all(dir / "out" / fmt::format("ours-00{}.png", n)));
        const image::Image theirs = decode(read_all(prefix + ".png"));
        EXPECT_EQ(ours.width, theirs.width);
        EXPECT_EQ(ours.height, theirs.height);
        EXPECT_EQ(item.find("width")->as_u64(), ours.width);
        EXPECT_EQ(item.find("height")->as_u64(), ours.height);
        // Both renderings of the flat colour page agree in their centre.
        if (ours.width == theirs.width && ours.height == theirs.height) {
            // One pixel is compared, half way down and half way across, at four bytes a pixel.
            // Each colour may differ by 2. The sizes are tested again in the condition because the
            // checks above do not stop the test, and unequal images could be read out of bounds.
            const std::uint8_t* a = ours.row(ours.height / 2) + std::size_t(ours.width / 2) * 4;
            const std::uint8_t* b = theirs.row(ours.height / 2) + std::size_t(ours.width / 2) * 4;
            for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(a[ch], b[ch], 2);
        }
    }
    const std::string before = read_all(dir / "out" / "ours-002.png");
    // Both asked pages exist already. The message names the first of them, and page 2 is read
    // again to show that it kept its bytes.
    const Outcome again = run({"document", "render", "ours.pdf", "--out", "out", "--pages", "1-2"});
    EXPECT_EQ(again.status, 6);
    EXPECT_EQ(again.err, fmt::format("quillex-cli: {} already exists. Choose another folder.\n",
                                     (dir / "out" / "ours-001.png").string()));
    EXPECT_EQ(read_all(dir / "out" / "ours-002.png"), before);

    // One page to standard output: the image bytes alone, even with --json.
    const Outcome streamed = run(
        {"--json", "document", "render", "ours.pdf", "--out", "-", "--pages", "2", "--to", "jpeg"});
    EXPECT_EQ(streamed.status, 0) << streamed.err;
    // Text printed ahead of the image would make decoding fail. The bytes in "before" are the PNG
    // of the same page 2, so the JPEG must have the same width.
    EXPECT_EQ(decode(streamed.out).width, decode(before).width);

    // A PDF whose name fills the 255-byte limit: its page names are cut
    // between characters to fit it.
    std::string stem;
    while (stem.size() + 2 <= 251) stem += "\xC3\xA9";  // é, two bytes each
    // The loop ends at 250 bytes, 125 letters. The "x" makes 251, and ".pdf" brings the file's
    // name to exactly 255.
    stem += "x";
    fs::copy_file(dir / "ours.pdf", dir / (stem + ".pdf"));
    fs::create_directories(dir / "long");
    const Outcome long_name =
        run({"document", "render", stem + ".pdf", "--out", "long", "--pages", "1"});
    ASSERT_EQ(long_name.status, 0) << long_name.err;
    std::vector<std::string> written;
    for (const auto& file : fs::directory_iterator(dir / "long"))
        written.push_back(file.path().filename().string());
    ASSERT_EQ(written.size(), 1u);
    EXPECT_LE(written[0].size(), 255u);
    EXPECT_TRUE(written[0].ends_with("-001.png")) << written[0];
    // "-001.png" takes eight bytes and leaves room for 247 of the stem. Byte 247 falls inside a
    // letter, so a cut between characters keeps fewer. Comparing 240 bytes leaves the exact place
    // of the cut open.
    EXPECT_TRUE(written[0].starts_with(stem.substr(0, 240))) << written[0];
}

// Every pixel as pdftoppm renders it, written as an RGB PNG as pdftoppm
// writes it: the page is opaque. (At resolutions where a side in pixels is a
// whole number, so that both render at the same scale.)
TEST_F(DocumentProcess, RenderedPagesEqualPdftoppmsPixelForPixel) {
    // The hand-written text has no cross references, so it is stored under another name and qpdf
    // makes the PDF that both renderers read.
    dir.write("drawn.txt", drawn_pdf());
    tool("qpdf", {"drawn.txt", "drawn.pdf"});
    // A Letter page is 8.5 by 11 inches: 1275 by 1650 pixels at 150 dpi and 306 by 396 at 36 dpi,
    // whole numbers both times.
    for (const char* dpi : {"150", "36"}) {
        // Each resolution gets its own folder because the file names are the same for both, and
        // render refuses to replace an existing file.
        const fs::path folder = dir / fmt::format("at{}", dpi);
        fs::create_directories(folder);
        const Outcome out =
            run({"document", "render", "drawn.pdf", "--dpi", dpi, "--out", folder.string()});
        ASSERT_EQ(out.status, 0) << out.err;
        for (int n = 1; n <= 2; ++n) {
            const std::string prefix = (folder / fmt::format("ref{}", n)).string();
            tool("pdftoppm", {"-r", dpi, "-f", std::to_string(n), "-l", std::to_string(n), "-png",
                              "-singlefile", "drawn.pdf", prefix});
            const std::string bytes = read_all(folder / fmt::format("drawn-{:03}.png", n));
            // The colour type is byte 25 of a PNG: 8 bytes of signature, 4 of chunk length, 4 of
            // chunk type, 4 of width, 4 of height and 1 of bit depth come before it. The length is
            // asserted first so that the index is in range. Type 2 is RGB without alpha.
            ASSERT_GT(bytes.size(), 25u);
            EXPECT_EQ(static_cast<int>(bytes[25]), 2) << "PNG colour type, page " << n;
            const image::Image ours = decode(bytes);
            const image::Image theirs = decode(read_all(prefix + ".png"));
            ASSERT_EQ(ours.width, theirs.width) << dpi << " dpi, page " << n;
            ASSERT_EQ(ours.height, theirs.height) << dpi << " dpi, page " << n;
            // Counts pixels and not channels: one that differs in red and blue adds 1. All four
            // bytes take part, so a page that is not opaque would be noticed too. The sizes are
            // asserted before this because one index walks both images.
            std::size_t differing = 0;
            for (std::size_t i = 0; i < ours.pixels.size(); i += 4)
                differing += !std::equal(&ours.pixels[i], &ours.pixels[i] + 4, &theirs.pixels[i]);
            EXPECT_EQ(differing, 0u) << dpi << " dpi, page " << n;
        }
    }
}

TEST_F(DocumentProcess, PasswordsAndPermissionsEndWithTheirCodes) {
    tool("qpdf", {"--encrypt", "user", "owner", "256", "--", "ours.pdf", "locked.pdf"});
    tool("qpdf",
         {"--encrypt", "", "owner", "256", "--print=none", "--", "ours.pdf", "noprint.pdf"});
    // The file has a Windows line end and a second line; only "user" may be taken as the password.
    // The successful run at the end of the test proves it.
    dir.write("right", "user\r\nnext line\n");
    dir.write("wrong", "nope\n");
    struct Case {
        std::vector<std::string> args;
        std::string input;
        int status;
        std::string err;
    };
    // The exit status tells the causes apart: 6 for arguments that cannot be used, 7 for a PDF
    // that forbids printing, 8 for a missing password and 9 for a wrong one. Compose puts the
    // file's name before the message because it can have many inputs; render has one and leaves it
    // out. The input "x" is neither a password nor a PDF, and the reported error is still the
    // double use of standard input.
    const Case cases[] = {
        {{"render", "locked.pdf", "--out", "out"},
         "",
         8,
         "This PDF needs a password. Put it in a file and pass --password-file FILE."},
        {{"render", "locked.pdf", "--out", "out", "--password-file", "wrong"},
         "",
         9,
         "The password from --password-file does not open this PDF."},
        {{"render", "noprint.pdf", "--out", "out"},
         "",
         7,
         "This PDF's permissions forbid printing, so quillex does not render its pages."},
        {{"compose", "locked.pdf", "-o", "c.pdf"},
         "",
         8,
         "locked.pdf: This PDF needs a password. Put it in a file and pass --password-file FILE."},
        {{"compose", "noprint.pdf", "-o", "c.pdf"},
         "",
         7,
         "noprint.pdf: This PDF's permissions forbid printing, so quillex does not render its "
         "pages."},
        {{"render", "-", "--out", "out", "--password-file", "-"},
         "x",
         6,
         "Only one input or the password file can be read from stdin."},
        {{"render", "ours.pdf", "--out", "out", "--quality", "50"},
         "",
         6,
         "--quality applies to JPEG. Use --to jpeg."},
        {{"render", "ours.pdf", "--out", "missing"},
         "",
         6,
         "Output folder missing does not exist."},
        {{"render", "ours.pdf", "--out", "-"},
         "",
         6,
         "--out - writes one image. Choose one page with --pages N."},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"document"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Outcome out = run(args, c.input);
        EXPECT_EQ(out.status, c.status) << c.args[1];
        EXPECT_EQ(out.err, "quillex-cli: " + c.err + "\n");
    }
    // One look after the loop covers every row, since nothing in it clears the folder and a file
    // left by any failed run would still be there.
    EXPECT_TRUE(files(dir / "out").empty());
    EXPECT_FALSE(fs::exists(dir / "c.pdf"));

    const Outcome opened = run({"document", "render", "locked.pdf", "--out", "out", "--pages", "2",
                                "--password-file", "right"});
    EXPECT_EQ(opened.status, 0) << opened.err;
    EXPECT_EQ(files(dir / "out"), (std::set<std::string>{"locked-002.png"}));
}

TEST_F(DocumentProcess, BrokenPdfsFailCleanly) {
    const std::string ours = read_all(dir / "ours.pdf");
    // A PDF reader starts from the end of the file, where the cross references are found, and the
    // first third has lost it.
    dir.write("truncated.pdf", ours.substr(0, ours.size() / 3));
    // This box has a height but no width. It goes through qpdf first, so the file is well formed
    // apart from the size of its page.
    dir.write("zero.txt", hand_pdf({"0 0 0 792"}));
    dir.write("notes.txt", "plain words, no signature\n");
    tool("qpdf", {"zero.txt", "zero.pdf"});
    // The list starts with one "1" and the loop adds 2000 more, which makes 2001 pages, one above
    // the limit of 2000. qpdf repeats the single page of tiny.pdf that many times, and pdfinfo
    // confirms the count before the test relies on it.
    std::string many = "1";
    for (int i = 1; i < 2001; ++i) many += ",1";
    dir.write("tiny.txt", hand_pdf({"0 0 36 36"}));
    tool("qpdf", {"tiny.txt", "tiny.pdf"});
    tool("qpdf", {"--empty", "--pages", "tiny.pdf", many, "--", "many.pdf"});
    ASSERT_EQ(pdfinfo_field("many.pdf", "Pages"), "2001");
    const auto jpeg = image::encode_jpeg(image::view_of(solid(300, 200, 30, 90, 200)));
    ASSERT_TRUE(jpeg.has_value());
    // Half of a JPEG still begins like one. It is therefore taken as a JPEG and fails as
    // truncated, whereas notes.txt fails because no format is recognised.
    dir.write("cut.jpg", std::string(jpeg->begin(), jpeg->begin() + jpeg->size() / 2));
    // Boxes that give no page size, which Poppler would read as US letter.
    dir.write("flat.pdf", pdf::testing::one_page_pdf("[0 0 0 0]", "0 g"));
    dir.write("turned.pdf", pdf::testing::one_page_pdf("[0 0 -612 -792]", "0 g"));
    // The value 1e400 lies beyond the range of a double, which ends near 1.8e308, and PDF numbers
    // have no exponent form either.
    dir.write("endless.pdf", pdf::testing::one_page_pdf("[0 0 1e400 792]", "0 g"));
    dir.write("words.pdf", pdf::testing::one_page_pdf("[0 0 abc 792]", "0 g"));
    // A page tree that lists itself: a count, and no page.
    dir.write("looped.pdf", pdf::testing::hand_pdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                                    "<< /Type /Pages /Kids [2 0 R] /Count 1 >>"}));
    // A FIFO without a writer would hold any reader that waits for one.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    // Status 1 stands for contents that cannot be read, 6 for an argument that is refused and 11
    // for too many pages. A folder, a device and a FIFO are all refused as "not a file". This
    // matters most for /dev/zero, which never ends, and for the FIFO, where a read would wait
    // until the time limit of run().
    const Case cases[] = {
        {{"info", "truncated.pdf"}, 1, "This file is not a readable PDF."},
        {{"render", "truncated.pdf", "--out", "out"}, 1, "This file is not a readable PDF."},
        {{"render", "zero.pdf", "--out", "out"}, 1, "This file is not a readable PDF."},
        {{"compose", "red.png", "zero.pdf", "-o", "c.pdf"},
         1,
         "zero.pdf: This file is not a readable PDF."},
        {{"render", "flat.pdf", "--out", "out"}, 1, "This file is not a readable PDF."},
        {{"render", "turned.pdf", "--out", "out"}, 1, "This file is not a readable PDF."},
        {{"render", "endless.pdf", "--out", "out"}, 1, "This file is not a readable PDF."},
        {{"compose", "words.pdf", "-o", "c.pdf"}, 1, "words.pdf: This file is not a readable PDF."},
        {{"compose", "red.png", "endless.pdf", "-o", "c.pdf"},
         1,
         "endless.pdf: This file is not a readable PDF."},
        {{"info", "looped.pdf"}, 1, "This file is not a readable PDF."},
        {{"render", "looped.pdf", "--out", "out"}, 1, "This file is not a readable PDF."},
        {{"compose", "looped.pdf", "-o", "c.pdf"},
         1,
         "looped.pdf: This file is not a readable PDF."},
        {{"compose", "many.pdf", "-o", "c.pdf"},
         11,
         "A composed PDF takes at most 2000 input pages."},
        {{"compose", "red.png", "missing.png", "-o", "c.pdf"},
         1,
         "missing.png: No such file or directory (os error 2)"},
        {{"compose", "notes.txt", "-o", "c.pdf"},
         1,
         "notes.txt: not a PNG, JPEG, WebP or PDF file (The image format could not be "
         "determined)."},
        {{"compose", "red.png", "cut.jpg", "-o", "c.pdf"},
         1,
         "cut.jpg: not a PNG, JPEG, WebP or PDF file (JPEG data is truncated)."},
        {{"compose", "out", "-o", "c.pdf"}, 6, "out is not a file."},
        {{"compose", "red.png", "-o", "ours.pdf"},
         6,
         "ours.pdf already exists. Choose a new file."},
        // open checks the file before it would reach the (missing) app.
        {{"open", "missing.pdf"}, 6, "File missing.pdf was not found."},
        {{"open", "pipe"}, 6, "Not a regular file."},
        {{"info", "pipe"}, 6, "pipe is not a file."},
        {{"info", "/dev/zero"}, 6, "/dev/zero is not a file."},
        {{"render", "pipe", "--out", "out"}, 6, "pipe is not a file."},
        {{"render", "ours.pdf", "--password-file", "pipe", "--out", "out"},
         6,
         "pipe is not a file."},
        {{"compose", "red.png", "pipe", "-o", "c.pdf"}, 6, "pipe is not a file."},
    };
    for (const Case& c : cases) {
        // The app path leads nowhere, so no row can reach an app. For the open rows this means
        // that the expected message can only come from the check of the file.
        std::vector<std::string> args{"--app=/nonexistent/quillex", "document"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Outcome out = run(args);
        EXPECT_EQ(out.status, c.status) << c.args[1];
        EXPECT_EQ(out.err, "quillex-cli: " + c.err + "\n");
    }
    EXPECT_TRUE(files(dir / "out").empty());
    EXPECT_FALSE(fs::exists(dir / "c.pdf"));
    // One row names ours.pdf as the output of a compose. Its bytes were read at the start of the
    // test and must not have changed.
    EXPECT_EQ(read_all(dir / "ours.pdf"), ours);
    // No temporary file is left beside the outputs.
    for (const std::string& name : files(dir.path()))
        EXPECT_FALSE(name.starts_with(".quillex-")) << name;
}

TEST_F(DocumentProcess, ComposeOfImagesAndPdfPagesPassesQpdfWithItsTextLayer) {
    dir.write("words.txt", "");
    // Large dark letters on white, for the text layer of --ocr.
    const Outcome made = run({"-size", "900x300", "xc:white", "-fill", "black", "-pointsize", "90",
                              "-annotate", "+40+190", "Quillex Notes", "words.png"},
                             {}, "/usr/bin/convert");
    ASSERT_EQ(made.status, 0) << made.err;
    // This copy may be printed but not copied from. Its pages can therefore go into the new PDF,
    // but without their text.
    tool("qpdf", {"--encrypt", "", "owner", "256", "--extract=n", "--", "ours.pdf", "nocopy.pdf"});
    // Four inputs of different kinds are joined: an image with words, a PDF, a PDF that withholds
    // its text, and red.png through standard input in the place of "-".
    const Outcome out =
        run({"--json", "document", "compose", "words.png", "ours.pdf", "nocopy.pdf", "-", "-o",
             "all.pdf", "--ocr", "--page-size", "a4", "--title", "Notes"},
            read_all(dir / "red.png"));
    ASSERT_EQ(out.status, 0) << out.err;
    const json::Value result = parsed(out);
    // Each of the two images counts as one page and each of the two PDFs as ours_pages. If
    // ours.pdf has 3 pages, the sum is 8.
    EXPECT_EQ(result.find("inputPages")->as_u64(), 2 * ours_pages + 2);
    // Only the pages of nocopy.pdf count as withheld; those of ours.pdf keep their text.
    EXPECT_EQ(result.find("textWithheldPages")->as_u64(), ours_pages);
    EXPECT_EQ(result.find("path")->as_string(), (dir / "all.pdf").string());
    EXPECT_EQ(result.find("bytes")->as_u64(), fs::file_size(dir / "all.pdf"));
    // The number of pages written is not worked out here, as it may differ from the number of
    // input pages. It is taken from the result and held against pdfinfo and, below, against the
    // number of images.
    const std::uint64_t pages = result.find("pages")->as_u64().value_or(0);
    EXPECT_EQ(pdfinfo_field("all.pdf", "Pages"), std::to_string(pages));
    EXPECT_EQ(pdfinfo_field("all.pdf", "Title"), "Notes");
    // This uses run() and not tool(), which would accept qpdf's status 3. Here a mere warning is a
    // failure as well.
    EXPECT_EQ(run({"--check", "all.pdf"}, {}, "/usr/bin/qpdf").status, 0);
    // A new file in a user folder: the mode the umask leaves, not a private one.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // With a mask of 022 this is 0666 & ~022 = 0644. The mask can only be read by setting it, so
    // the lines above set 0 and put the old value back at once. It belongs to the whole process,
    // and no file should be created between the two calls.
    EXPECT_EQ(static_cast<unsigned>(fs::status(dir / "all.pdf").permissions()) & 0777u,
              0666u & ~static_cast<unsigned>(mask));
    // The recognised words stand on the first page, before the PDF's pages.
    const std::string first = tool("pdftotext", {"-f", "1", "-l", "1", "all.pdf", "-"});
    EXPECT_NE(first.find("Quillex"), std::string::npos) << first;
    // One image per page.
    const std::string listed = tool("pdfimages", {"-list", "all.pdf"});
    // Counts the lines of the listing. Moving "at" past each newline is needed, or find would
    // return the same one for ever. The first two lines are the table's heading, hence the 2 taken
    // off before the comparison.
    std::size_t images = 0;
    for (std::size_t at = 0; (at = listed.find("\n", at)) != std::string::npos; ++at) ++images;
    EXPECT_EQ(images - 2, pages) << listed;
}

// The result names each written file, so a path that is not UTF-8 is refused
// before anything is written, with and without --json; an error that names
// such a file still comes out as valid JSON, in the readable form.
TEST_F(DocumentProcess, APathThatIsNotUtf8IsRefusedBeforeAnythingIsWritten) {
    // Linux takes almost any byte in a file name, so this folder can exist although its name is
    // not UTF-8.
    fs::create_directories(dir / "bad\xff");
    struct Case {
        std::vector<std::string> args;
        std::string err;  // the error's text
        fs::path folder;  // stays as it was
    };
    const std::string refused = "path contains invalid UTF-8 characters";
    // Each row names the folder in which a file would appear if the command went too far. In the
    // last row the bad byte is in an input that does not exist. The error is then the missing
    // file, and U+FFFD stands for the byte that cannot be shown.
    const Case cases[] = {
        {{"document", "compose", "red.png", "-o", "bad\xff.pdf"}, refused, dir.path()},
        {{"document", "compose", "red.png", "-o", "bad\xff/a.pdf"}, refused, dir / "bad\xff"},
        {{"document", "render", "ours.pdf", "--out", "bad\xff"}, refused, dir / "bad\xff"},
        {{"document", "compose", "gone\xfe.png", "-o", "a.pdf"},
         "gone\uFFFD.png: No such file or directory (os error 2)",
         dir.path()},
    };
    for (const Case& c : cases) {
        const std::set<std::string> before = files(c.folder);
        // The whole command is run in both modes, so the refusal cannot depend on whether a result
        // would be printed. The option goes in front because it stands before the word "document".
        for (const bool as_json : {false, true}) {
            std::vector<std::string> args = c.args;
            if (as_json) args.insert(args.begin(), "--json");
            const Outcome out = run(args);
            EXPECT_EQ(out.status, 1) << c.args[3];
            EXPECT_EQ(out.out, "") << c.args[3];
            // With --json the error is an object on standard error, and standard output stays
            // empty in both modes. In plain mode only the refusal has its text compared here.
            if (as_json) {
                auto error = json::parse(out.err);
                ASSERT_TRUE(error) << out.err;
                EXPECT_EQ(error->find("error")->as_string(), c.err);
                EXPECT_EQ(error->find("code")->as_string(), "failure");
            } else if (c.err == refused) {
                EXPECT_EQ(out.err, "quillex-cli: " + refused + "\n");
            }
            // Compared after each run and not once at the end, so a failure points at the row that
            // left a file.
            EXPECT_EQ(files(c.folder), before) << c.args[3];
        }
    }
    // Text beyond ASCII is a path like any other.
    const Outcome out = run({"--json", "document", "compose", "red.png", "-o", "na\u00efve.pdf"});
    ASSERT_EQ(out.status, 0) << out.err;
    EXPECT_EQ(parsed(out).find("path")->as_string(), (dir / "na\u00efve.pdf").string());
}

// A worker that dies or answers junk ends the command with the client's
// message; nothing is written. The tool runs from a folder of its own whose
// worker program is a script.
// An A4 scan is a row or two taller than its page after rounding; it stays
// one page instead of being followed by a sliver.
TEST_F(DocumentProcess, ComposeGivesEachA4ScanOnePage) {
    // A4 is 297 / 210 = 1.41429 times as high as wide, but 1754 / 1240 and 3508 / 2480 are both
    // 1.41452. Fitted to the page's width, such a scan is a little too high. The third one, with
    // 1755 rows, goes one row further.
    dir.write("scan-150.png", png_of(solid(1240, 1754, 250, 250, 250)));
    dir.write("scan-300.png", png_of(solid(2480, 3508, 250, 250, 250)));
    dir.write("scan-tall.png", png_of(solid(1240, 1755, 250, 250, 250)));
    const Outcome out = run({"--json", "document", "compose", "scan-150.png", "scan-300.png",
                             "scan-tall.png", "-o", "scans.pdf"});
    ASSERT_EQ(out.status, 0) << out.err;
    EXPECT_EQ(parsed(out).find("pages")->as_u64(), 3u);
    EXPECT_EQ(pdfinfo_field("scans.pdf", "Pages"), "3");
    // A header or a footer takes room on the page, not a second page.
    for (const std::vector<std::string>& stamp :
         {std::vector<std::string>{"--footer", "{page}/{pages}"},
          std::vector<std::string>{"--header", "Title"}}) {
        std::vector<std::string> args = {"--json", "document", "compose", "scan-150.png"};
        args.insert(args.end(), stamp.begin(), stamp.end());
        // The option becomes part of the name, as in "stamped--footer.pdf". The second compose
        // would otherwise be refused because its output exists already.
        const std::string name = "stamped" + stamp[0] + ".pdf";
        args.insert(args.end(), {"-o", name});
        const Outcome stamped = run(args);
        ASSERT_EQ(stamped.status, 0) << stamped.err;
        EXPECT_EQ(parsed(stamped).find("pages")->as_u64(), 1u) << stamp[0];
        EXPECT_EQ(pdfinfo_field(name, "Pages"), "1") << stamp[0];
    }
}

// The worker's bound ends a page that would take the machine's memory,
// and the command says the PDF needs more memory than allowed; a long
// document renders and composes under it.
TEST_F(DocumentProcess, AWorkerThatMeetsItsMemoryBoundSaysSo) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's reserved address space leaves the worker unbounded there";
#endif
    // Each q saves the graphics state and no Q gives it back, so what the renderer has to keep
    // grows with every one of the five million. The content is only 10 MB of text, so it is the
    // rendering and not the file that needs so much memory.
    std::string saves;
    for (int i = 0; i < 5'000'000; ++i) saves += "q\n";
    dir.write("saves.pdf", pdf::testing::one_page_pdf("[0 0 612 792]", saves));
    const Outcome render = run({"document", "render", "saves.pdf", "--out", "out"});
    EXPECT_EQ(render.status, 1);
    // The expected text comes from the label itself, so rewording the label does not break this
    // test.
    EXPECT_EQ(render.err,
              fmt::format("quillex-cli: {}\n",
                          quillex::i18n::localized_label(quillex::i18n::kPdfNeedsMoreMemory)));
    EXPECT_TRUE(files(dir / "out").empty());
    // The good image comes first, so the compose has had an input it could use before it meets the
    // failing one. Its output must still not exist.
    const Outcome compose = run({"document", "compose", "red.png", "saves.pdf", "-o", "c.pdf"});
    EXPECT_EQ(compose.status, 1);
    EXPECT_EQ(compose.err,
              fmt::format("quillex-cli: saves.pdf: {}\n",
                          quillex::i18n::localized_label(quillex::i18n::kPdfNeedsMoreMemory)));
    EXPECT_FALSE(fs::exists(dir / "c.pdf"));
}

TEST_F(DocumentProcess, ATwentyPageDocumentRendersAndComposes) {
    std::vector<pdf::PdfPageInput> pages;
    // The pages are 200 to 219 pixels high, so no two have the same size. The last argument
    // reaches 10 * 19 = 190 and stays within a byte.
    for (std::uint32_t i = 0; i < 20; ++i) {
        pdf::PdfPageInput page = pdf::testing::rgba_page(300, 200 + i, std::uint8_t(10 * i));
        // At 72 dpi a pixel is one point, so the largest page is 300 by 219 points.
        page.dpi = 72;
        pages.push_back(std::move(page));
    }
    ASSERT_TRUE(
        pdf::testing::write_document({}, {}, std::move(pages), (dir / "twenty.pdf").string())
            .result.has_value());
    const Outcome render = run({"document", "render", "twenty.pdf", "--out", "out"});
    ASSERT_EQ(render.status, 0) << render.err;
    EXPECT_EQ(files(dir / "out").size(), 20u);
    const Outcome compose =
        run({"--json", "document", "compose", "twenty.pdf", "red.png", "-o", "c.pdf"});
    ASSERT_EQ(compose.status, 0) << compose.err;
    // Twenty PDF pages and one image. The output has 21 pages as well, so no input was split or
    // lost.
    EXPECT_EQ(parsed(compose).find("inputPages")->as_u64(), 21u);
    EXPECT_EQ(pdfinfo_field("c.pdf", "Pages"), "21");
}

TEST_F(DocumentProcess, AWorkerThatDiesOrAnswersJunkFailsTheCommand) {
    const fs::path bin = tool_folder();
    // The backslashes are doubled so that they reach the shell script, where printf turns "\n"
    // into a line feed.
    const std::string identity = "\\nQUILLEX-PDF-RENDER-WORKER 1\\n";
    struct Case {
        std::string script;
        std::string err;
    };
    // The rows fail at three stages. The first script exits before any greeting. The second
    // greets, waits for four bytes of a request and then leaves. The third greets and sends bytes
    // that are no valid reply; its cat keeps reading so that the script stays alive, and the
    // failure is the reply and not an ended worker.
    const Case cases[] = {
        {"exit 3", "The PDF worker did not start (unexpected end of file)."},
        {"printf '" + identity + "'; head -c 4 >/dev/null; exit 0", "The PDF worker stopped."},
        {"printf '" + identity + "\\005\\000\\000\\000junk!'; cat >/dev/null",
         "The PDF worker sent an invalid reply."},
    };
    for (const Case& c : cases) {
        // Each row overwrites the script of the row before. The permissions are set after writing
        // because the file must be executable to be started as the worker.
        dir.write("bin/quillex-pdf-render-worker", "#!/bin/sh\n" + c.script + "\n");
        fs::permissions(bin / "quillex-pdf-render-worker", fs::perms::owner_all);
        const Outcome info =
            run({"document", "info", "ours.pdf"}, {}, (bin / "quillex-cli-images").string());
        EXPECT_EQ(info.status, 1) << c.script;
        EXPECT_EQ(info.err, "quillex-cli: " + c.err + "\n") << c.script;
        // Compose reports the same failure with the name of the PDF in front, although red.png
        // before it needs no PDF worker.
        const Outcome composed = run({"document", "compose", "red.png", "ours.pdf", "-o", "c.pdf"},
                                     {}, (bin / "quillex-cli-images").string());
        EXPECT_EQ(composed.status, 1);
        EXPECT_EQ(composed.err, "quillex-cli: ours.pdf: " + c.err + "\n");
        EXPECT_FALSE(fs::exists(dir / "c.pdf"));
    }
}

// A compose killed while it works leaves nothing beside its output: the
// PDF in the making has no name until it is whole. The worker answers its
// greeting and then never replies, so the kill comes mid-compose.
TEST_F(DocumentProcess, AKilledComposeLeavesNoFileBehind) {
    const fs::path bin = tool_folder();
    // After its greeting the script creates a file named after itself with ".asked" added, which
    // tells the test that the compose has started its worker. The cat that follows takes in all
    // requests and answers none, so the compose stays waiting for as long as the test needs.
    dir.write("bin/quillex-pdf-render-worker",
              "#!/bin/sh\nprintf '\\nQUILLEX-PDF-RENDER-WORKER 1\\n'\n: > \"$0.asked\"\n"
              "exec cat >/dev/null\n");
    fs::permissions(bin / "quillex-pdf-render-worker", fs::perms::owner_all);
    const std::set<std::string> before = files(dir / "out");

    // run() returns only when the program has ended, but here the test must act while it works, so
    // it is spawned directly. The three standard streams go to null, as nobody would read them.
    platform::SpawnOptions options;
    options.program = (bin / "quillex-cli-images").string();
    options.arguments = {"document", "compose", "red.png", "ours.pdf", "-o", "out/c.pdf"};
    options.working_directory = dir.path();
    options.stdin_mode = platform::StdioMode::null;
    options.stdout_mode = platform::StdioMode::null;
    options.stderr_mode = platform::StdioMode::null;
    auto compose = platform::spawn(options);
    ASSERT_TRUE(compose) << compose.error().text();
    // The answer is kept and asserted only after the kill and the wait. Asserting it here would
    // leave the compose and its worker running when the time runs out.
    const bool asked = platform::testing::wait_until(
        [&] { return fs::exists(bin / "quillex-pdf-render-worker.asked"); }, 60s);
    // SIGKILL cannot be caught, so the command has no chance to tidy up. A partial file with a
    // name would therefore still be in the folder. The signal goes to the group and not just to
    // the one process, because the worker would otherwise be left behind.
    ASSERT_TRUE(compose->kill_group(SIGKILL));
    // Waiting first makes sure that the process is gone before the folder is read.
    ASSERT_TRUE(compose->wait());
    ASSERT_TRUE(asked) << "the compose never reached its PDF input";
    EXPECT_EQ(files(dir / "out"), before);
}

}  // namespace
