/*
 * Checks how a binary scan body is split, how a result is written as JSON and how whole scans
 * answer. Bodies are put together by a helper that can declare a false header length, and the
 * engines are fakes that return fixed lines and no face detector. The expected JSON is compared as
 * exact text, so key order and nulls count too.
 */
#include "app/ocr/scan_commands.hpp"

#include <gtest/gtest.h>

namespace quillex::app_ocr {
namespace {

// Writes the length prefix low byte first, as the parser reads it. `declared` replaces the true
// header length, so a case can claim 40 bytes for a header of 2.
std::string body_of(std::string_view header, std::string_view image_bytes = "IMG",
                    std::optional<std::uint32_t> declared = std::nullopt) {
    const std::uint32_t n = declared.value_or(static_cast<std::uint32_t>(header.size()));
    std::string body;
    for (int i = 0; i < 4; ++i) body.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
    body.append(header);
    body.append(image_bytes);
    return body;
}

TEST(ParseBinaryScanBody, SplitsTheHeaderAndTheImage) {
    struct Case {
        std::string name;
        std::string body;
        bool accepted;
        std::optional<std::string> literal;
    };
    // One literal exactly at the limit of 2048 bytes and one a single byte over it.
    const std::string long_literal = "{\"literal\":\"" + std::string(2048, 'a') + "\"}";
    const std::string too_long = "{\"literal\":\"" + std::string(2049, 'a') + "\"}";
    // Accepted cases keep the default image "IMG", so a split at the wrong place would show in the
    // image bytes. For length 0 the header text sits in the image part, which leaves the length
    // itself as the reason for refusal; 16,777,217 is one above the header limit.
    const Case cases[] = {
        {"three bytes", "\x01\x00\x00", false, {}},
        {"empty object", body_of("{}"), true, std::nullopt},
        {"null literal", body_of(R"({"literal":null})"), true, std::nullopt},
        {"other keys ignored", body_of(R"({"x":1,"literal":"pay"})"), true, "pay"},
        {"array form", body_of(R"(["pay me"])"), true, "pay me"},
        {"white space around", body_of(" \n{\"literal\":\"a\"} "), true, "a"},
        {"empty array", body_of("[]"), false, {}},
        {"two elements", body_of(R"(["a","b"])"), false, {}},
        {"key twice", body_of(R"({"literal":"a","literal":"b"})"), false, {}},
        {"text after", body_of("{} x"), false, {}},
        {"not a string", body_of(R"({"literal":7})"), false, {}},
        {"header length 0", body_of("", "{}IMG", 0), false, {}},
        {"header length too big", body_of("{}", "IMG", 16'777'217), false, {}},
        {"header longer than the body", body_of("{}", "", 40), false, {}},
        {"no image byte", body_of("{}", ""), false, {}},
        {"literal of 2048 bytes", body_of(long_literal), true, std::string(2048, 'a')},
        {"literal of 2049 bytes", body_of(too_long), false, {}},
    };
    for (const auto& c : cases) {
        auto parsed = parse_binary_scan_body(c.body);
        // Has to stop the test on a mismatch, since the lines below read the parsed value.
        ASSERT_EQ(parsed.has_value(), c.accepted) << c.name;
        if (!parsed) continue;
        EXPECT_EQ(parsed->literal, c.literal) << c.name;
        EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(parsed->image.data()),
                                   parsed->image.size()),
                  "IMG")
            << c.name;
    }
}

TEST(WriteScanResult, KeysInOrderAndNullsForAbsentStates) {
    text_scan::SensitiveScanResult result;
    // Two boxes in one proposal show that the numbers are in the order x, y, width, height. The
    // face state is left unset and must come out as null.
    result.proposals.push_back({text_scan::SensitiveCategory::iban, {{1, 2, 3, 4}, {5, 6, 7, 8}}});
    result.ocr = text_scan::OcrState::no_text;
    EXPECT_EQ(write_scan_result(result),
              R"({"proposals":[{"category":"iban","boxes":[{"x":1,"y":2,"width":3,"height":4},)"
              R"({"x":5,"y":6,"width":7,"height":8}]}],"ocr":"no_text","faces_available":null})");
    text_scan::SensitiveScanResult empty;
    // False is a state of its own: it is written as false, while the unset `ocr` beside it becomes
    // null.
    empty.faces_available = false;
    EXPECT_EQ(write_scan_result(empty), R"({"proposals":[],"ocr":null,"faces_available":false})");
}

// The lines are captured by value, so the engines do not depend on the argument. Opening the face
// detector always fails, which a scan that asks for it reports as `faces_available` false.
text_scan::ScanEngines fake_engines(std::vector<ocr::OcrLine> lines) {
    text_scan::ScanEngines e;
    e.recognize = [lines](const image::Image&) {
        return std::expected<std::vector<ocr::OcrLine>, std::string>(lines);
    };
    e.open_faces = [] {
        return std::expected<std::unique_ptr<ocr::FaceDetector>, std::string>(
            std::unexpected(std::string("none")));
    };
    return e;
}

// The line and its only word share one box at 10,10 of 60 by 10.
ocr::OcrLine one_word(std::string text) { return {text, {{text, 10, 10, 60, 10}}, 10, 10, 60, 10}; }

TEST(ScanCropBinary, DecodesAnyKnownFormatAndRefusesBrokenImages) {
    // Each row is 80 * 4 = 320 bytes. The picture is plain white because the fake recognizer
    // ignores it; it only has to decode.
    image::Image img{80, 40, 320, std::vector<std::uint8_t>(80 * 40 * 4, 255)};
    auto jpeg = image::encode_jpeg(image::view_of(img));
    ASSERT_TRUE(jpeg.has_value());
    const std::string jpeg_bytes(jpeg->begin(), jpeg->end());
    const auto engines = fake_engines({one_word("ada@example.org")});

    auto answer = scan_crop_binary(body_of("{}", jpeg_bytes), engines);
    ASSERT_TRUE(answer.has_value());
    // The proposed box is the word's box grown by 2 on each side: 10 - 2 = 8 for x and y, 60 + 4 =
    // 64 wide and 10 + 4 = 14 high. It stays within the 80 by 40 image, so no edge cuts it.
    EXPECT_EQ(
        write_scan_result(*answer),
        R"({"proposals":[{"category":"email","boxes":[{"x":8,"y":8,"width":64,"height":14}]}],)"
        R"("ocr":"read","faces_available":false})");

    // With a literal only that text is looked for: the address in the same line is not proposed,
    // and the face state is null instead of false.
    auto literal = scan_crop_binary(body_of(R"(["nothing"])", jpeg_bytes), engines);
    ASSERT_TRUE(literal.has_value());
    EXPECT_EQ(write_scan_result(*literal),
              R"({"proposals":[],"ocr":"read","faces_available":null})");

    // Both a body that is no image and a JPEG cut to its first third are refused, so a partly
    // readable picture is not scanned as if it were complete.
    EXPECT_FALSE(scan_crop_binary(body_of("{}", "not an image"), engines).has_value());
    EXPECT_FALSE(
        scan_crop_binary(body_of("{}", jpeg_bytes.substr(0, jpeg_bytes.size() / 3)), engines)
            .has_value());
}

TEST(ScanCropImage, RefusesALiteralOverTheLimit) {
    image::Image img{8, 8, 32, std::vector<std::uint8_t>(8 * 8 * 4, 255)};
    const auto engines = fake_engines({});
    // The temporary string lives to the end of the full expression, long enough for the view
    // passed to the call.
    EXPECT_TRUE(scan_crop_image(img, std::string(2048, 'a'), engines).has_value());
    EXPECT_FALSE(scan_crop_image(img, std::string(2049, 'a'), engines).has_value());
}

}  // namespace
}  // namespace quillex::app_ocr
