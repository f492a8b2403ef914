/*
 * Checks parse_export_message and the JSON answers through their public functions, with no
 * fixtures or shared state. The helpers build a message in two steps: header() makes the JSON text
 * and frame() puts the length prefix before it and the image bytes after it. The parsing tests
 * then compare error texts or the split-out bytes, while the answer tests compare exact JSON text
 * and read some of it back.
 */
#include "app/capture/export_results.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <variant>

namespace quillex::capture {
namespace {

// Writes the header's size low byte first, the order the parser expects: a 258-byte header starts
// with 02 01 00 00. The prefix counts the header alone, not the images.
std::string frame(std::string_view header, std::string_view images = {}) {
    std::string out(4, '\0');
    const auto n = static_cast<std::uint32_t>(header.size());
    for (int i = 0; i < 4; ++i)
        out[static_cast<std::size_t>(i)] = static_cast<char>((n >> (8 * i)) & 0xff);
    out.append(header);
    out.append(images);
    return out;
}

// `extra` lands just before the closing brace, so it must be empty or begin with a comma. The
// default length of 3 fits the image "abc" used by most cases.
std::string header(std::string_view extra, std::uint64_t flattened = 3) {
    return R"({"action":"copy","captureId":"7","draft":{"annotations":[],"cursorOn":false},"flattenedLength":)" +
           std::to_string(flattened) + std::string(extra) + "}";
}

std::string bytes_as_text(const std::vector<std::uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

TEST(ExportMessage, FramingErrors) {
    struct Case {
        std::string body;
        i18n::TextId message;
    };
    std::string zero_length(4, '\0');
    std::string huge(4, '\0');
    const std::uint32_t too_long = kMaxExportHeader + 1;
    std::memcpy(huge.data(), &too_long, 4);  // little-endian machine
    // Each body fails one step further in or at a boundary. The 20-byte cut leaves 16 header
    // bytes, fewer than announced. A source length of 300000000 passes the 280000000 limit and is
    // refused before the image bytes are counted, even with the sameness flag set. In the last
    // case "abcd" leaves one byte after the flattened three, where two are needed.
    const Case cases[] = {
        {"abc", kInvalidBinary},
        {zero_length + "{}", kInvalidBinary},
        {huge + header(""), kInvalidBinary},
        {frame(header("")).substr(0, 20), kInvalidBinary},
        {frame(header(""), "ab"), kInvalidImageData},
        {frame(header("", 0), "abc"), kImageTooLarge},
        {frame(header(R"(,"sourceLength":300000000)")), kImageTooLarge},
        {frame(header(R"(,"sourceSameAsFlattened":true,"sourceLength":300000000)"), "abc"),
         kImageTooLarge},
        {frame(header(R"(,"sourceLength":2)"), "abcd"), kInvalidImageData},
    };
    for (const auto& c : cases) {
        auto parsed = parse_export_message(c.body);
        ASSERT_FALSE(parsed.has_value()) << c.body;
        EXPECT_EQ(parsed.error(), i18n::interface_text(c.message)) << c.body;
    }
}

TEST(ExportMessage, LargestHeaderIsAccepted) {
    std::string padded = header("");
    // Pads to exactly 16777216 bytes, the limit itself, which passes because the parser refuses
    // only larger values.
    padded.resize(kMaxExportHeader, ' ');  // only whitespace may follow the object
    auto parsed = parse_export_message(frame(padded, "abc"));
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    EXPECT_EQ(bytes_as_text(parsed->flattened), "abc");
}

TEST(ExportMessage, HeaderReaderErrors) {
    // Column 17 is the closing brace of the 17-character header, where the reader learns that
    // captureId is absent.
    EXPECT_EQ(parse_export_message(frame(R"({"action":"copy"})", "abc")).error(),
              "missing field `captureId` at line 1 column 17");
    auto repeated = parse_export_message(frame(R"({"action":"copy","action":"save"})", "abc"));
    ASSERT_FALSE(repeated.has_value());
    EXPECT_NE(repeated.error().find("duplicate field `action`"), std::string::npos);
    auto trailing = parse_export_message(frame(header("") + " x", "abc"));
    EXPECT_FALSE(trailing.has_value());
    auto wrong_target = parse_export_message(frame(header(R"(,"target":"desktop")"), "abc"));
    EXPECT_FALSE(wrong_target.has_value());
}

TEST(ExportMessage, ArrayFormOfTheHeader) {
    // The 14 values stand in the order of the record's fields, so moving a field in json_record
    // breaks this test. The flattened length of 2 matches the image bytes "PN".
    auto parsed = parse_export_message(frame(
        R"(["save","9",{"annotations":[],"cursorOn":true},2,0,false,null,[10.5,20],true,"ask",null,null,[1,2,3,4],[5,6]])",
        "PN"));
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    EXPECT_EQ(parsed->meta.action, "save");
    EXPECT_EQ(parsed->meta.capture_id, "9");
    EXPECT_TRUE(parsed->meta.draft.cursor_on);
    EXPECT_EQ(parsed->meta.center, (std::vector<double>{10.5, 20}));
    EXPECT_EQ(parsed->meta.target, SaveTarget::ask);
    EXPECT_EQ(parsed->meta.region, (Rect{1, 2, 3, 4}));
    EXPECT_EQ(parsed->meta.styled, (std::vector<std::uint32_t>{5, 6}));
}

TEST(ExportMessage, EditableDataFollowsTheAnnotations) {
    struct Case {
        std::string extra;
        std::string images;
        std::optional<std::string> source;  // nullopt: no editable data
    };
    // The first case sends a source but no annotations, so nothing editable results. The second
    // takes "XY" from offset 3 and ignores "tail". In the third the flag overrides the length of 2
    // and the source is the whole flattened image. The last has annotations but no source length,
    // which gives an empty source.
    const Case cases[] = {
        {R"(,"sourceLength":2)", "abcXYtail", std::nullopt},
        {R"(,"annotations":[],"sourceLength":2)", "abcXYtail", "XY"},
        {R"(,"annotations":[],"sourceSameAsFlattened":true,"sourceLength":2)", "abc", "abc"},
        {R"(,"annotations":[{"tool":"pen"}])", "abcrest", ""},
    };
    for (const auto& c : cases) {
        auto parsed = parse_export_message(frame(header(c.extra), c.images));
        ASSERT_TRUE(parsed.has_value()) << c.extra << ": " << parsed.error();
        EXPECT_EQ(bytes_as_text(parsed->flattened), "abc");
        // Must be an ASSERT, because the next step dereferences `editable`.
        ASSERT_EQ(parsed->editable.has_value(), c.source.has_value()) << c.extra;
        if (c.source) {
            EXPECT_EQ(bytes_as_text(parsed->editable->source_png), *c.source) << c.extra;
        }
    }
}

// Every form of the overlay's export answer; the editor answers each in the
// same bytes.
TEST(ExportMessage, AnswersAreTheFrontEndsShapes) {
    struct Case {
        ExportResult result;
        std::string text;
    };
    const Case cases[] = {
        {ExportWord::copied, R"("copied")"},
        {ExportWord::pinned, R"("pinned")"},
        {export_saved(std::nullopt), R"({"saved":null})"},
        {export_saved("/tmp/a b.png"), R"({"saved":"/tmp/a b.png"})"},
        {export_saved_pdf(std::nullopt), R"({"savedPdf":null})"},
        {export_saved_pdf(CapturePdfResult{"/out/a.pdf", {}}),
         R"({"savedPdf":{"path":"/out/a.pdf","warnings":[]}})"},
        {export_saved_pdf(CapturePdfResult{"/out/a.pdf", {"headerUnsupported", "ocrFailed"}}),
         R"({"savedPdf":{"path":"/out/a.pdf","warnings":["headerUnsupported","ocrFailed"]}})"},
        // The link first, then the two flags, as the upload command answers.
        {UploadOutcome{"https://share.example/a", false, true},
         R"({"uploaded":{"url":"https://share.example/a","copied":false,"closed":true}})"},
        {UploadOutcome{"https://share.example/b", true, false},
         R"({"uploaded":{"url":"https://share.example/b","copied":true,"closed":false}})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(json::to_text(c.result), c.text);
        // Wrapping an answer for the editor must add no key or nesting to the text.
        EXPECT_EQ(json::to_text(EditorExportResult{c.result}), c.text);
    }
}

// "applied" is the editor's word alone: the overlay's answer has no such form.
TEST(ExportMessage, OnlyTheEditorAnswersApplied) {
    EXPECT_EQ(json::to_text(EditorExportResult{EditorExportWord::applied}), R"("applied")");
    auto editor = json::from_text<EditorExportResult>(R"("applied")");
    ASSERT_TRUE(editor.has_value());
    EXPECT_TRUE(std::holds_alternative<EditorExportWord>(*editor));
    // A word both answers share is read back as the nested ExportResult, so a reader has to unwrap
    // two variants to reach ExportWord.
    auto copied = json::from_text<EditorExportResult>(R"("copied")");
    ASSERT_TRUE(copied.has_value());
    ASSERT_TRUE(std::holds_alternative<ExportResult>(*copied));
    const ExportResult& overlay = std::get<ExportResult>(*copied);
    ASSERT_TRUE(std::holds_alternative<ExportWord>(overlay));
    EXPECT_EQ(std::get<ExportWord>(overlay), ExportWord::copied);
    EXPECT_FALSE(json::from_text<ExportResult>(R"("applied")").has_value());
}

}  // namespace
}  // namespace quillex::capture
