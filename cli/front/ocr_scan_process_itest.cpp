// quillex-cli ocr, scan and edit --redact as processes on images of
// rendered text: the text and places they report, the pixels redaction
// paints, their exit statuses, and that a failure leaves no file behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <vector>

#include "cli/front/image_files_itest_support.hpp"
#include "platform/testing/scoped_temp_dir.hpp"
#include "shared/image/image.hpp"
#include "shared/json/json.hpp"
#include "shared/ocr/testing/qr_code.hpp"
#include "shared/ocr/testing/render_text.hpp"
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
using quillex::ocr::testing::InkBox;
using quillex::ocr::testing::render_text;
using quillex::ocr::testing::RenderedText;

// Four bytes per pixel, read as red, green, blue and alpha. The offset is widened to size_t before
// the multiplication, and nothing checks bounds, so x and y must lie inside the image.
std::array<std::uint8_t, 4> pixel(const image::Image& img, int x, int y) {
    const std::uint8_t* p = img.row(static_cast<std::uint32_t>(y)) + std::size_t(x) * 4;
    return {p[0], p[1], p[2], p[3]};
}
// Alpha is part of the comparison: a painted pixel counts as black only when it is also fully
// opaque.
constexpr std::array<std::uint8_t, 4> black{0, 0, 0, 255};

// A missing key and a value that is not a number both give -1, so a malformed box reaches the
// comparisons as a number instead of a null dereference.
double number(const json::Value& object, std::string_view key) {
    const json::Value* v = object.find(key);
    return v != nullptr && v->is_number() ? v->as_double() : -1;
}

// True when `box` ({x, y, width, height}) holds the ink of `ink`.
bool covers(const json::Value& box, const InkBox& ink) {
    // Edges may coincide, and the box may be larger than the ink: ink at x 20 with width 100 needs
    // a left edge at 20 or less and a right edge at 120 or more. How tight the box is has to be
    // checked separately.
    return number(box, "x") <= ink.x && number(box, "y") <= ink.y &&
           number(box, "x") + number(box, "width") >= ink.x + ink.width &&
           number(box, "y") + number(box, "height") >= ink.y + ink.height;
}

// Gives each test its own folder with three freshly rendered images, and keeps the rendered ink
// boxes so that reported places can be compared with where the words really are. Words are
// numbered from 0 across the whole image: in `email` the address is word 1, in `lines` the second
// line starts at word 3 and "Alice" is word 6.
class LocalTextProcess : public ::testing::Test {
  protected:
    // A failed ASSERT here also keeps the test body from running, so the tests can rely on the
    // images and word boxes being filled.
    void SetUp() override {
        fs::create_directories(dir / "share");
        fs::create_directories(dir / "out");
        // Stays empty on purpose: no_language_data() points the engine here to make it fail to
        // start.
        fs::create_directories(dir / "no-tessdata");
        auto mail = render_text(700, 100, {{"Contact alice@example.org today", 20, 50, 26}});
        ASSERT_TRUE(mail.has_value()) << mail.error();
        email = std::move(*mail);
        dir.write("mail.png", png_of(email.image));
        auto two = render_text(
            640, 160, {{"Invoice total 4711", 20, 50, 26}, {"Send report to Alice", 20, 120, 26}});
        ASSERT_TRUE(two.has_value()) << two.error();
        lines = std::move(*two);
        dir.write("lines.png", png_of(lines.image));
        // No text to draw gives a plain page, the input for the cases where recognition finds
        // nothing.
        auto empty = render_text(120, 80, {});
        ASSERT_TRUE(empty.has_value()) << empty.error();
        dir.write("blank.png", png_of(empty->image));
    }

    Outcome run(std::vector<std::string> args,
                std::vector<std::pair<std::string, std::string>> environment = {}) {
        quillex::platform::SpawnOptions options;
        options.arguments = std::move(args);
        // Relative arguments resolve inside the test's folder, which is why the failure cases can
        // pass a bare "lines.png" and expect the same bare name in the message.
        options.working_directory = dir.path();
        options.environment_mode = quillex::platform::EnvironmentMode::add;
        // The language is pinned because the tests compare whole English messages, and the data
        // folder is redirected so that a run does not depend on the user's own.
        options.environment = {
            {"XDG_DATA_HOME", (dir / "share").string()}, {"LANGUAGE", "en"}, {"LC_ALL", "C.UTF-8"}};
        // The caller's variables go after the fixed ones, which are present in every run.
        options.environment.insert(options.environment.end(), environment.begin(),
                                   environment.end());
        return quillex::cli_testing::run_quillex_cli(std::move(options), 120s);
    }
    std::string path(std::string_view name) const { return (dir / name).string(); }
    std::string out(std::string_view name) const { return (dir / "out" / name).string(); }
    // Lists whatever lies directly in "out", not just expected names, so a leftover temporary file
    // would show up as well as a finished image.
    std::set<std::string> outputs() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir / "out"))
            names.insert(entry.path().filename().string());
        return names;
    }
    std::pair<std::string, std::string> no_language_data() const {
        return {"TESSDATA_PREFIX", (dir / "no-tessdata").string()};
    }

    quillex::platform::testing::ScopedTempDir dir;
    RenderedText email;
    RenderedText lines;
};

TEST_F(LocalTextProcess, OcrReportsTheLinesTheirBoxesAndTheText) {
    const Outcome o = run({"ocr", path("lines.png"), "--json"});
    ASSERT_EQ(o.status, 0) << o.err;
    ASSERT_EQ(o.out.back(), '\n');
    // The first newline being the last character proves there is exactly one line.
    EXPECT_EQ(o.out.find('\n'), o.out.size() - 1) << "one line: " << o.out;
    auto result = json::parse(o.out);
    ASSERT_TRUE(result.has_value()) << o.out;
    // The lines are joined by a newline with none at the end; the plain form checked further down
    // adds the final one.
    EXPECT_EQ(*result->find("text"), json::Value("Invoice total 4711\nSend report to Alice"));
    EXPECT_EQ(*result->find("barcodes"), json::Value(json::Array{}));
    const json::Value* found = result->find("lines");
    ASSERT_TRUE(found != nullptr && found->is_array()) << o.out;
    ASSERT_EQ(found->as_array().size(), 2u) << o.out;
    const json::Value& second = found->as_array()[1];
    EXPECT_EQ(*second.find("text"), json::Value("Send report to Alice"));
    // The line's box is the union of its words, "Send" to "Alice", on the
    // ink within a few pixels.
    const json::Value& box = *second.find("box");
    // The height has to be gathered over words 3 to 6, because letters differ in reach: the "p" in
    // "report" hangs below the baseline while "Send" does not. The horizontal extent needs only
    // the first and the last word.
    int top = lines.words.at(3).y, bottom = 0;
    for (std::size_t i = 3; i < 7; ++i) {
        top = std::min(top, lines.words.at(i).y);
        bottom = std::max(bottom, lines.words.at(i).y + lines.words.at(i).height);
    }
    const InkBox& alice = lines.words.at(6);
    EXPECT_NEAR(number(box, "x"), lines.words.at(3).x, 3) << json::write_compact(box);
    EXPECT_NEAR(number(box, "x") + number(box, "width"), alice.x + alice.width, 3);
    EXPECT_NEAR(number(box, "y"), top, 3);
    EXPECT_NEAR(number(box, "y") + number(box, "height"), bottom, 3);

    // Without --json the text alone; an image without text prints nothing.
    const Outcome plain = run({"ocr", path("lines.png")});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.out, "Invoice total 4711\nSend report to Alice\n");
    const Outcome blank = run({"ocr", path("blank.png")});
    EXPECT_EQ(blank.status, 0) << blank.err;
    EXPECT_EQ(blank.out, "");
    const Outcome blank_json = run({"ocr", path("blank.png"), "--json"});
    ASSERT_EQ(blank_json.status, 0) << blank_json.err;
    // Compared as raw text, so this also fixes the key order, the lack of spaces and that empty
    // lists are written rather than left out.
    EXPECT_EQ(blank_json.out, R"({"barcodes":[],"lines":[],"text":""})"
                              "\n");
}

TEST_F(LocalTextProcess, OcrReadsBarcodesAfterTheLines) {
    auto code = quillex::ocr::testing::qr_code("https://example.com/q?id=7");
    ASSERT_TRUE(code.has_value()) << code.error();
    // A copy, so the code is pasted without changing the fixture's own picture.
    image::Image page = lines.image;
    // The x offset puts the code flush against the right edge of the 640 pixel wide page, in the
    // top corner and away from the start of both lines.
    quillex::ocr::testing::paste(page, *code, 640 - code->width, 0);
    dir.write("coded.png", png_of(page));

    // The text is the lines, then the codes, one a line; the engine may
    // also read a glyph or two into the code's modules, so the lines are
    // taken from the result.
    auto lines_then_codes = [](const json::Value& result) {
        std::string text;
        for (const char* key : {"lines", "barcodes"})
            for (const json::Value& item : result.find(key)->as_array()) {
                if (!text.empty()) text += '\n';
                text += item.find("text")->as_string();
            }
        return text;
    };
    const Outcome o = run({"ocr", path("coded.png"), "--json"});
    ASSERT_EQ(o.status, 0) << o.err;
    auto result = json::parse(o.out);
    ASSERT_TRUE(result.has_value()) << o.out;
    const std::string text = result->find("text")->as_string();
    // These three checks fix the start, a whole line in between and the end, and so leave room for
    // stray glyphs read from the code.
    EXPECT_TRUE(text.starts_with("Invoice total 4711\n")) << o.out;
    EXPECT_NE(text.find("\nSend report to Alice\n"), std::string::npos) << o.out;
    EXPECT_TRUE(text.ends_with("\nhttps://example.com/q?id=7")) << o.out;
    EXPECT_EQ(text, lines_then_codes(*result));
    const json::Array& codes = result->find("barcodes")->as_array();
    ASSERT_EQ(codes.size(), 1u) << o.out;
    EXPECT_EQ(*codes[0].find("text"), json::Value("https://example.com/q?id=7"));
    const json::Value& box = *codes[0].find("box");
    // The box is expected 8 pixels inside the pasted picture on each side. With a picture 100
    // pixels wide, that is x = 640 - 100 + 8 = 548 and width = 100 - 16 = 84, ending at 632.
    EXPECT_NEAR(number(box, "x"), 640 - code->width + 8, 2) << o.out;
    EXPECT_NEAR(number(box, "y"), 8, 2) << o.out;
    EXPECT_NEAR(number(box, "width"), code->width - 16, 3) << o.out;

    // A code alone: the plain output ends with its text.
    dir.write("code.png", png_of(*code));
    const Outcome alone = run({"ocr", path("code.png"), "--json"});
    ASSERT_EQ(alone.status, 0) << alone.err;
    auto alone_result = json::parse(alone.out);
    ASSERT_TRUE(alone_result.has_value()) << alone.out;
    // The list of lines is not required to be empty here, since glyphs may be misread from the
    // modules; only the joining rule and the ending are fixed.
    EXPECT_EQ(alone_result->find("text")->as_string(), lines_then_codes(*alone_result));
    EXPECT_TRUE(alone_result->find("text")->as_string().ends_with("https://example.com/q?id=7"));
}

TEST_F(LocalTextProcess, ScanFindsTheEmailAddressAndTheLiterals) {
    const Outcome o = run({"scan", path("mail.png"), "--json"});
    ASSERT_EQ(o.status, 0) << o.err;
    auto result = json::parse(o.out);
    ASSERT_TRUE(result.has_value()) << o.out;
    EXPECT_EQ(*result->find("ocr"), json::Value("read"));
    // Null says that faces were not looked for, which is different from a true or false answer;
    // the face-only scan in the next test gets true.
    EXPECT_TRUE(result->find("facesAvailable")->is_null()) << o.out;
    const json::Value* proposals = result->find("proposals");
    ASSERT_TRUE(proposals != nullptr && proposals->is_array()) << o.out;
    ASSERT_EQ(proposals->as_array().size(), 1u) << o.out;
    const json::Value& proposal = proposals->as_array()[0];
    EXPECT_EQ(*proposal.find("category"), json::Value("email"));
    const json::Array& boxes = proposal.find("boxes")->as_array();
    ASSERT_EQ(boxes.size(), 1u) << o.out;
    const InkBox& address = email.words.at(1);
    // Covering the ink is only the lower bound; the two checks after it keep the box from reaching
    // "Contact" on the left or "today" on the right.
    EXPECT_TRUE(covers(boxes[0], address)) << json::write_compact(boxes[0]);
    // Only the address: the words beside it stay outside the box.
    EXPECT_GT(number(boxes[0], "x"), email.words.at(0).x + email.words.at(0).width);
    EXPECT_LT(number(boxes[0], "x") + number(boxes[0], "width"), email.words.at(2).x);

    // A literal runs its own pass only: no e-mail proposal; two literals give
    // their proposals in the order given, across letter case.
    const Outcome literal =
        run({"scan", path("lines.png"), "--literal", "ALICE", "--literal", "invoice", "--json"});
    ASSERT_EQ(literal.status, 0) << literal.err;
    auto literal_result = json::parse(literal.out);
    ASSERT_TRUE(literal_result.has_value()) << literal.out;
    const json::Array& found = literal_result->find("proposals")->as_array();
    ASSERT_EQ(found.size(), 2u) << literal.out;
    EXPECT_EQ(*found[0].find("category"), json::Value("literal"));
    // "ALICE" was given first, so its match comes first although the word stands on the second
    // line; "invoice" follows with word 0 of the first line.
    EXPECT_TRUE(covers(found[0].find("boxes")->as_array().at(0), lines.words.at(6))) << literal.out;
    EXPECT_TRUE(covers(found[1].find("boxes")->as_array().at(0), lines.words.at(0))) << literal.out;
    // The page has text but nothing to propose, so "ocr" stays "read" with an empty list. A page
    // without text gives the same empty list but "no_text".
    const Outcome none = run({"scan", path("lines.png"), "--json"});
    ASSERT_EQ(none.status, 0) << none.err;
    EXPECT_EQ(none.out, R"({"facesAvailable":null,"ocr":"read","proposals":[]})"
                        "\n");
}

TEST_F(LocalTextProcess, ScanStatesWhatDidNotRun) {
    const Outcome blank = run({"scan", path("blank.png"), "--json"});
    ASSERT_EQ(blank.status, 0) << blank.err;
    EXPECT_EQ(blank.out, R"({"facesAvailable":null,"ocr":"no_text","proposals":[]})"
                         "\n");
    // Faces alone read no text.
    const Outcome faces = run({"scan", path("blank.png"), "--categories", "face", "--json"});
    ASSERT_EQ(faces.status, 0) << faces.err;
    // Here "ocr" is null because no reading was asked for, which must not be confused with
    // "no_text", the result of a reading that found nothing.
    EXPECT_EQ(faces.out, R"({"facesAvailable":true,"ocr":null,"proposals":[]})"
                         "\n");
}

TEST_F(LocalTextProcess, RedactBlacksOutTheFoundAddress) {
    const Outcome o =
        run({"edit", path("mail.png"), "--redact", "auto", "-o", out("r.png"), "--json"});
    ASSERT_EQ(o.status, 0) << o.err;
    // With --json and a file as output, the report travels in the result on standard output, so
    // standard error has to stay empty.
    EXPECT_EQ(o.err, "");
    auto result = json::parse(o.out);
    ASSERT_TRUE(result.has_value()) << o.out;
    // The counts in the categories' own order, not sorted by name.
    const std::string report =
        R"({"counts":{"secret":0,"email":1,"iban":0,"ip":0,"card":0,"phone":0},)"
        R"("ocr":"read","review_required":false})";
    // Compares values after parsing, which cannot see key order; the search for the raw string
    // below covers that.
    EXPECT_EQ(*result->find("redaction"), *json::parse(report));
    // As written, not as read back (a read value sorts its keys).
    EXPECT_NE(o.out.find(report), std::string::npos) << o.out;
    const image::Image img = decode(read_all(out("r.png")));
    ASSERT_EQ(img.width, email.image.width);
    const InkBox& address = email.words.at(1);
    // The first and last ink pixel and the middle. The -1 is needed because x + width is one past
    // the ink: x 100 with width 50 ends at pixel 149.
    for (auto [x, y] : {std::pair{address.x, address.y},
                        {address.x + address.width - 1, address.y + address.height - 1},
                        {address.x + address.width / 2, address.y + address.height / 2}})
        EXPECT_EQ(pixel(img, x, y), black) << x << "," << y;
    // The words beside it and the margin keep their pixels.
    const InkBox& before = email.words.at(0);
    // Compared with the source picture rather than a fixed colour, as the point may fall on ink or
    // on paper.
    EXPECT_EQ(pixel(img, before.x + 1, before.y + before.height / 2),
              pixel(email.image, before.x + 1, before.y + before.height / 2));
    EXPECT_EQ(pixel(img, 2, 2), pixel(email.image, 2, 2));
    // Guards the right side: a bar running on to the end of the line would paint this point.
    EXPECT_NE(pixel(img, email.words.at(2).x + email.words.at(2).width - 1, address.y), black);

    // Streamed with --json: the image on standard output, the result as one
    // line on standard error.
    const Outcome streamed =
        run({"edit", path("mail.png"), "--redact", "auto", "-o", "-", "--json"});
    ASSERT_EQ(streamed.status, 0) << streamed.err;
    // Decoding the whole stream shows that the image alone is on standard output; the path or the
    // report mixed in would not belong to it.
    EXPECT_EQ(decode(streamed.out).width, email.image.width);
    // Has to come before the one-line check: for an empty string both find() and size() - 1 give
    // the largest size_t, and the comparison would hold.
    ASSERT_FALSE(streamed.err.empty());
    EXPECT_EQ(streamed.err.find('\n'), streamed.err.size() - 1) << streamed.err;
    EXPECT_NE(streamed.err.find(R"("path":null)"), std::string::npos) << streamed.err;
    EXPECT_NE(streamed.err.find(report), std::string::npos) << streamed.err;

    // Without --json the path, and the summary on standard error.
    const Outcome plain = run({"edit", path("mail.png"), "--redact", "auto", "-o", out("p.png")});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.out, out("p.png") + "\n");
    // The advice to review is printed even with a match found, where the JSON form of the same run
    // says "review_required":false.
    EXPECT_EQ(plain.err, "Matches found: 1.\nReview the image before sharing.\n");

    // Nothing read: nothing painted, and the image needs a look.
    const Outcome blank = run({"edit", path("blank.png"), "--redact", "auto", "--redact-categories",
                               "email", "-o", out("b.png")});
    ASSERT_EQ(blank.status, 0) << blank.err;
    EXPECT_EQ(blank.err,
              "No text was recognized in the image.\nReview the image before sharing.\n");
    const Outcome blank_json = run({"edit", path("blank.png"), "--redact", "auto",
                                    "--redact-categories", "email", "-o", out("c.png"), "--json"});
    ASSERT_EQ(blank_json.status, 0) << blank_json.err;
    auto blank_result = json::parse(blank_json.out);
    ASSERT_TRUE(blank_result.has_value()) << blank_json.out;
    // Only the requested category is counted, unlike the six of a run without --redact-categories.
    // A count of 0 together with "no_text" sets review_required.
    EXPECT_EQ(json::write_compact(*blank_result->find("redaction")),
              R"({"counts":{"email":0},"ocr":"no_text","review_required":true})");
}

TEST_F(LocalTextProcess, FailuresExitWithTheirCodeAndLeaveNoFile) {
    // Ends at the opening parenthesis because the rest of the message is left open; the checks
    // below compare only the start.
    const std::string language =
        "Could not start the OCR engine (Tesseract). Check its language data: install Debian's "
        "tesseract-ocr-eng package, or set TESSDATA_PREFIX to the folder of the language files (";
    struct Case {
        std::vector<std::string> args;
        bool without_language_data;
        int status;
        std::string message;  // the start of the message
    };
    // The first three cases use valid images, so the missing language data is what fails. The next
    // two name a file that was never written, and the last passes a folder, which exists but is
    // not a regular file.
    const Case cases[] = {
        {{"ocr", "lines.png"}, true, 1, language},
        {{"scan", "mail.png"}, true, 1, "Text recognition is unavailable."},
        {{"edit", "mail.png", "--redact", "auto", "-o", out("x.png")},
         true,
         1,
         "Text recognition is unavailable."},
        {{"ocr", "nothing.png"}, false, 1, "nothing.png: No such file or directory (os error 2)"},
        {{"scan", "nothing.png"}, false, 1, "nothing.png: No such file or directory (os error 2)"},
        {{"scan", "out"},
         false,
         1,
         "The image input must be a regular PNG, JPEG, or WebP file under 280 MB."},
    };
    for (const Case& c : cases) {
        // The variable is set only for the cases that need it, so the others fail on their input
        // and not on the engine.
        const Outcome r = c.without_language_data ? run(c.args, {no_language_data()}) : run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args[0] << " " << c.args[1] << " " << r.err;
        EXPECT_TRUE(r.err.starts_with("quillex-cli: " + c.message)) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
        EXPECT_EQ(r.out, "");
        // All cases share the one "out" folder, which must be empty after each. The edit case is
        // the one that names a target there, and a file it left would also fail the cases after
        // it.
        EXPECT_EQ(outputs(), std::set<std::string>{}) << c.args[0] << " " << r.err;
    }
    // The JSON form names the code.
    const Outcome json_form = run({"--json", "ocr", "lines.png"}, {no_language_data()});
    EXPECT_EQ(json_form.status, 1);
    // The plain message can be reused inside the JSON string because it contains no character that
    // JSON must escape.
    EXPECT_TRUE(json_form.err.starts_with(R"({"code":"failure","error":")" + language))
        << json_form.err;
}

}  // namespace
