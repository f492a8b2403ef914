/*
 * Covers the path from base64 text to decoded images, the splitting of an export body and the
 * pointer record. Small solid images are encoded by the tests themselves, so decoding can be
 * compared with known sizes and pixels. Expected errors are mostly looked up by text id, which
 * keeps those checks free of any one wording.
 */
#include "app/runtime/image_data.hpp"

#include <gtest/gtest.h>

namespace quillex::runtime {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// Four bytes a pixel, all 200: a 3 by 2 image holds 24 bytes.
image::Image solid(std::uint32_t w, std::uint32_t h) {
    image::Image img{w, h, std::size_t(w) * 4,
                     std::vector<std::uint8_t>(std::size_t(w) * h * 4, 200)};
    return img;
}

std::string png_data_url(const image::Image& img) {
    auto png = image::encode_png(image::view_of(img));
    EXPECT_TRUE(png);
    return std::string(kPngDataUrlPrefix) + base64_encode(*png);
}

// Lengths 0 to 6 go through every padding case twice: none, two signs and one.
TEST(Base64, RoundTripsAndRefusesNonCanonicalText) {
    for (std::string_view text : {"", "f", "fo", "foo", "foob", "fooba", "foobar"}) {
        auto decoded = base64_decode(base64_encode(bytes_of(text)));
        ASSERT_TRUE(decoded) << text;
        EXPECT_EQ(std::string(decoded->begin(), decoded->end()), text);
    }
    EXPECT_EQ(base64_encode(bytes_of("foob")), "Zm9vYg==");
    // In turn: missing padding, twice; padding inside the text; spare bits that are not zero ("h"
    // where "g" encodes the same byte); a sign outside the alphabet; and text after the padding.
    for (std::string_view bad : {"Zm9", "Zm9vYg", "Zm=vYg==", "Zm9vYh==", "Zm9vY-==", "Zg=a"}) {
        EXPECT_FALSE(base64_decode(bad)) << bad;
    }
}

TEST(PngDataUrl, DecodesAValidImage) {
    auto decoded = decode_png_data_url(png_data_url(solid(3, 2)));
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->width, 3u);
    EXPECT_EQ(decoded->height, 2u);
}

TEST(PngDataUrl, Failures) {
    EXPECT_EQ(decode_png_data_url("data:image/jpeg;base64,AAAA").error(),
              i18n::interface_text(kPngDataRequired));
    // The right type alone is not enough: the prefix includes ";base64,".
    EXPECT_EQ(decode_png_data_url("data:image/png").error(),
              i18n::interface_text(kPngDataRequired));
    // The bare prefix passes its check; the empty payload fails in the decoder.
    auto empty = decode_png_data_url(kPngDataUrlPrefix);
    ASSERT_FALSE(empty);
    // Any message will do, as long as it shows that the prefix check was passed.
    EXPECT_NE(empty.error(), i18n::interface_text(kPngDataRequired));
    EXPECT_FALSE(empty.error().empty());
    std::string oversized(kPngDataUrlPrefix);
    oversized.append(kMaxDataUrlPayload + 1, '!');  // not even base64: the size check comes first
    EXPECT_EQ(decode_png_data_url(oversized).error(), i18n::interface_text(kImageTooLarge));
    // One row of 32,769 pixels is about 131 kB raw, far below the payload limit, so it is the
    // decoder that refuses the width.
    auto wide = decode_png_data_url(png_data_url(solid(32'769, 1)));
    ASSERT_FALSE(wide);
    EXPECT_EQ(wide.error(), "Image size exceeds limit");
}

// An editable source or an inline copy is only a PNG data URL within the
// payload limit; anything else is none at all.
TEST(PngDataUrl, SourceBytesOnlyFromAPngDataUrlWithinItsLimit) {
    EXPECT_EQ(png_data_url_bytes(std::string(kPngDataUrlPrefix) + "Zm9vYg=="), bytes_of("foob"));
    EXPECT_FALSE(png_data_url_bytes("data:image/jpeg;base64,Zm9vYg=="));
    // The same payload without its padding, so the prefix passes and base64 fails.
    EXPECT_FALSE(png_data_url_bytes(std::string(kPngDataUrlPrefix) + "Zm9vYg"));
    // Valid base64 one group past the limit: refused before anything is decoded.
    std::string over(kPngDataUrlPrefix);
    over.append(kMaxInlineCopyPayload + 4, 'A');
    EXPECT_FALSE(png_data_url_bytes(over));
}

TEST(ExportBody, LengthChecks) {
    // Seven bytes: a flattened length of 8 runs past the end, and 4 + 4 leaves only 3 bytes for
    // the source.
    const auto body = bytes_of("flatsrc");
    struct Case {
        ExportBodyMeta meta;
        i18n::TextId error;
    } cases[] = {
        {{0, 0, false, std::nullopt}, kImageTooLarge},
        {{kMaxExportImageBytes + 1, 0, false, std::nullopt}, kImageTooLarge},
        {{4, kMaxExportImageBytes + 1, false, std::nullopt}, kImageTooLarge},
        {{8, 0, false, std::nullopt}, kInvalidImageData},
        {{4, 4, false, std::vector<json::Value>{}}, kInvalidImageData},
        // The source must be there even when it is then dropped.
        {{4, 4, false, std::nullopt}, kInvalidImageData},
    };
    for (const Case& c : cases) {
        auto split = split_binary_export_body(body, c.meta);
        ASSERT_FALSE(split) << c.meta.flattened_length << "/" << c.meta.source_length;
        EXPECT_EQ(split.error(), i18n::interface_text(c.error));
    }
    // A length exactly at the limit passes the limit check and fails only because the body is
    // shorter, which the other error shows.
    EXPECT_EQ(
        split_binary_export_body(body, {kMaxExportImageBytes, 0, false, std::nullopt}).error(),
        i18n::interface_text(kInvalidImageData));
}

TEST(ExportBody, SourceKeptOnlyBesideAnnotations) {
    // Sixteen bytes, of which 4 + 3 are used; the rest must not cause a failure.
    const auto body = bytes_of("flatsrc+trailing");
    const std::vector<json::Value> notes{json::Object{{"k", 1}}};
    auto annotated = split_binary_export_body(body, {4, 3, false, notes});
    ASSERT_TRUE(annotated);
    EXPECT_EQ(annotated->flattened, bytes_of("flat"));
    EXPECT_EQ(annotated->source, bytes_of("src"));
    EXPECT_EQ(annotated->annotations, notes);

    // The same lengths without annotations: the source is checked, then left out.
    auto plain = split_binary_export_body(body, {4, 3, false, std::nullopt});
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->source);
    EXPECT_FALSE(plain->annotations);

    // Same-as-flattened ignores sourceLength (within its limit).
    auto same = split_binary_export_body(body, {4, 200, true, notes});
    ASSERT_TRUE(same);
    EXPECT_EQ(same->source, bytes_of("flat"));
}

// The placement must come through with or without an image, and negative coordinates are kept as
// they are.
TEST(OverlayCursor, EmptyImageHasNoDataUrlAndOthersCarryAPng) {
    const CursorPlacement where{10, -4, 1.5, 2.5};
    auto none = build_overlay_cursor(image::Image{}, where);
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->data_url);
    EXPECT_EQ(none->x, 10);
    EXPECT_EQ(none->y, -4);
    EXPECT_EQ(none->scale, 1.0);

    auto shown = build_overlay_cursor(solid(4, 5), where);
    ASSERT_TRUE(shown);
    ASSERT_TRUE(shown->data_url);
    EXPECT_EQ(shown->hot_x, 1.5);
    // Decoding the record's own data URL shows that prefix, base64 and PNG fit together.
    auto back = decode_png_data_url(*shown->data_url);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->width, 4u);
    EXPECT_EQ(back->height, 5u);
    // PNG is lossless, so every byte comes back, including the fourth of each pixel.
    EXPECT_EQ(back->pixels, solid(4, 5).pixels);
}

}  // namespace
}  // namespace quillex::runtime
