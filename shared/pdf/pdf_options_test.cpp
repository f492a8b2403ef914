/*
 * Pins down the lenient reading of PDF options and document settings and the exact text they are
 * written as. Many cases are tables of JSON input and expected fields, with the input printed on
 * failure so the failing row can be found. Round trips write options, parse the text and read it
 * again, which holds the reader and writer to the same keys and names.
 */
#include "shared/pdf/pdf_options.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quillex::pdf {
namespace {

// Uses EXPECT because ASSERT needs a function returning void. Text that does not parse marks the
// test failed, and the test goes on with a default value instead of dereferencing an empty result.
json::Value parsed(std::string_view text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v.has_value()) << text;
    return v ? *v : json::Value();
}

std::string written(const PdfOptions& options) {
    json::Writer out;
    write_pdf_options(out, options);
    return out.take();
}

TEST(PdfOptionsReader, NonObjectsGiveTheDefaults) {
    // All four are valid JSON, so what is tested is the type check and not the parser. "a4" shows
    // that a bare size name is not taken for a set of options.
    for (const char* text : {"[]", "\"a4\"", "null", "3"}) {
        EXPECT_EQ(deserialize_pdf_options(parsed(text)), PdfOptions{}) << text;
    }
    const PdfOptions defaults;
    EXPECT_EQ(defaults.background, "#ffffff");
    EXPECT_TRUE(defaults.links);
    EXPECT_FALSE(defaults.header || defaults.footer || defaults.watermark || defaults.jpeg_quality);
}

TEST(PdfOptionsReader, PageSizes) {
    struct Case {
        const char* json;
        PdfPageSizeKind kind;
        double width, height;
    };
    // Names match by exact case and "custom" needs its object. Inside that object, 5 and 9000 are
    // clamped to 20 and 2000, while the string "100" falls back to 210. Every rejected form ends
    // as auto with the default measures.
    const Case cases[] = {
        {R"({"pageSize":"a4"})", PdfPageSizeKind::a4, 210, 297},
        {R"({"pageSize":"A4"})", PdfPageSizeKind::auto_size, 210, 297},
        {R"({"pageSize":"custom"})", PdfPageSizeKind::auto_size, 210, 297},
        {R"({"pageSize":{"custom":{}}})", PdfPageSizeKind::custom, 210, 297},
        {R"({"pageSize":{"custom":{"widthMm":5,"heightMm":9000}}})", PdfPageSizeKind::custom, 20,
         2000},
        {R"({"pageSize":{"custom":{"widthMm":"100"}}})", PdfPageSizeKind::custom, 210, 297},
        {R"({"pageSize":{"custom":3}})", PdfPageSizeKind::auto_size, 210, 297},
        {R"({"pageSize":{"a4":null}})", PdfPageSizeKind::auto_size, 210, 297},
        {R"({"pageSize":7})", PdfPageSizeKind::auto_size, 210, 297},
    };
    for (const Case& c : cases) {
        const PdfPageSize size = deserialize_pdf_options(parsed(c.json)).page_size;
        EXPECT_EQ(size.kind, c.kind) << c.json;
        EXPECT_EQ(size.width_mm, c.width) << c.json;
        EXPECT_EQ(size.height_mm, c.height) << c.json;
    }
}

TEST(PdfOptionsWriter, PageSizeIsANameOrACustomObject) {
    struct Case {
        PdfPageSize size;
        const char* form;
    };
    // The first row carries a size of 100 by 100 to show that a named kind is written without its
    // measures.
    const Case cases[] = {
        {{PdfPageSizeKind::auto_size, 100, 100}, R"("auto")"},
        {{PdfPageSizeKind::fit_width}, R"("fitWidth")"},
        {{PdfPageSizeKind::a3}, R"("a3")"},
        {{PdfPageSizeKind::letter}, R"("letter")"},
        {{PdfPageSizeKind::legal}, R"("legal")"},
        {{PdfPageSizeKind::custom, 100.5, 297}, R"({"custom":{"widthMm":100.5,"heightMm":297}})"},
    };
    for (const Case& c : cases) {
        PdfOptions options;
        options.page_size = c.size;
        const std::string text = written(options);
        // Including the next key in the prefix proves that pageSize comes first and that nothing
        // follows its value.
        EXPECT_TRUE(text.starts_with(std::string(R"({"pageSize":)") + c.form + R"(,"orientation")"))
            << text;
        // The value tree is a second way out of the same record and has to agree with the streamed
        // text.
        const json::Value value = json::to_value(options);
        // Keys sorted, numbers in the same text.
        EXPECT_EQ(json::write_compact(*value.find("pageSize")),
                  json::write_compact(parsed(c.form)));
        // Only the kind is compared, since the 100 by 100 of the first row is not written and
        // cannot come back.
        EXPECT_EQ(deserialize_pdf_options(parsed(text)).page_size.kind, c.size.kind) << text;
    }
    PdfOptions custom;
    custom.page_size = {PdfPageSizeKind::custom, 210, 297};
    const json::Value value = json::to_value(custom);
    // The text shows 297 without a fraction, yet in the value tree the number keeps its
    // floating-point type.
    EXPECT_TRUE(value.find("pageSize")->find("custom")->find("heightMm")->is_float());
}

TEST(PdfOptionsReader, ClampsAndFallsBack) {
    struct Case {
        const char* json;
        double margin;
        std::optional<std::uint8_t> jpeg;
        bool links;
        PdfOrientation orientation;
    };
    // Numbers out of range are clamped and wrong types fall back: quality 0 gives 1, 99.5 and
    // 100.4 both give 100, and true gives none. An orientation may also be a one-key object
    // holding null, but "Landscape" is not a known name.
    const Case cases[] = {
        {R"({"marginMm":80})", 50, std::nullopt, true, PdfOrientation::portrait},
        {R"({"marginMm":-3,"jpegQuality":0})", 0, 1, true, PdfOrientation::portrait},
        {R"({"marginMm":"12","jpegQuality":100.4})", 0, 100, true, PdfOrientation::portrait},
        {R"({"jpegQuality":99.5,"links":"false"})", 0, 100, true, PdfOrientation::portrait},
        {R"({"jpegQuality":true,"links":false,"orientation":{"landscape":null}})", 0, std::nullopt,
         false, PdfOrientation::landscape},
        {R"({"marginMm":12.5,"orientation":"Landscape"})", 12.5, std::nullopt, true,
         PdfOrientation::portrait},
    };
    for (const Case& c : cases) {
        const PdfOptions o = deserialize_pdf_options(parsed(c.json));
        EXPECT_EQ(o.margin_mm, c.margin) << c.json;
        EXPECT_EQ(o.jpeg_quality, c.jpeg) << c.json;
        EXPECT_EQ(o.links, c.links) << c.json;
        EXPECT_EQ(o.orientation, c.orientation) << c.json;
    }
}

TEST(PdfOptionsReader, Watermark) {
    // Blank text and text that is not a string both drop the whole watermark.
    EXPECT_FALSE(deserialize_pdf_options(parsed(R"({"watermark":{"text":"   "}})")).watermark);
    EXPECT_FALSE(deserialize_pdf_options(parsed(R"({"watermark":{"text":5}})")).watermark);

    const std::string long_text(300, 'w');
    // The two leading spaces are trimmed before the cut, so 256 letters remain, not 254. The angle
    // 270 stops at 180, the opacity 2 at 1, and the missing sizePt takes 48.
    const auto mark =
        deserialize_pdf_options(parsed(R"({"watermark":{"text":"  )" + long_text +
                                       R"(  ","color":"#ABCDEF","angleDeg":270,"opacity":2}})"))
            .watermark;
    ASSERT_TRUE(mark);
    EXPECT_EQ(mark->text, std::string(256, 'w'));
    EXPECT_EQ(mark->color, "#abcdef");
    EXPECT_EQ(mark->angle_deg, 180);
    EXPECT_EQ(mark->opacity, 1);
    EXPECT_EQ(mark->size_pt, 48);

    // Cut where the text has white space, the watermark stays trimmed, and
    // reading the options again keeps them as they are.
    const std::string spaced = std::string(255, 'w') + " \\t" + std::string(10, 'w');
    // The first 256 characters are 255 letters and the space, so the second trim leaves 255. The
    // doubled backslash in C++ leaves an escaped \t for the JSON parser, as a raw tab is not
    // allowed inside a JSON string.
    const PdfOptions cut =
        deserialize_pdf_options(parsed(R"({"watermark":{"text":")" + spaced + R"("}})"));
    ASSERT_TRUE(cut.watermark);
    EXPECT_EQ(cut.watermark->text, std::string(255, 'w'));
    json::Writer out;
    write_pdf_options(out, cut);
    EXPECT_EQ(deserialize_pdf_options(parsed(out.take())), cut);

    // The three-digit short form is refused and replaced by the default, not expanded.
    const auto short_colour =
        deserialize_pdf_options(parsed(R"({"watermark":{"text":"x","color":"#abc"}})")).watermark;
    ASSERT_TRUE(short_colour);
    EXPECT_EQ(short_colour->color, "#000000");
}

TEST(PdfOptionsReader, StampsCountCharactersNotBytes) {
    std::string template_text;
    // The letter takes two bytes in UTF-8, so the template has 600 characters in 1200 bytes. A cut
    // at 512 bytes would leave 256 letters; the expected 1024 bytes prove that characters are
    // counted.
    for (int i = 0; i < 600; ++i) template_text += "ğ";
    const auto header =
        deserialize_pdf_options(parsed(R"({"header":{"template":")" + template_text +
                                       R"(","sizePt":100,"align":"left"}})"))
            .header;
    ASSERT_TRUE(header);
    EXPECT_EQ(header->template_text.size(), 512u * 2);
    EXPECT_EQ(header->size_pt, 72);
    EXPECT_EQ(header->align, StampAlign::left);
    EXPECT_EQ(header->color, "#555555");
    // A stamp without a template does not exist, even when its other fields are valid.
    EXPECT_FALSE(deserialize_pdf_options(parsed(R"({"footer":{"align":"left"}})")).footer);
}

TEST(DocumentSettingsReader, DpiAndMissingPdf) {
    struct Case {
        const char* json;
        std::uint32_t dpi;
    };
    // The row with 71.4 is rounded to 71 and then raised to 72, and 300.5 rounds up to 301. The
    // last row is not an object at all, so every setting is a default.
    for (const Case& c :
         {Case{R"({"dpi":1000})", 600}, Case{R"({"dpi":71.4})", 72}, Case{R"({"dpi":"300"})", 150},
          Case{R"({"dpi":300.5})", 301}, Case{R"("x")", 150}}) {
        const json::Value v = parsed(c.json);
        const DocumentSettings d = document_settings_from_value(&v);
        EXPECT_EQ(d.dpi, c.dpi) << c.json;
        EXPECT_EQ(d.pdf, PdfOptions{}) << c.json;
    }
    // A null pointer stands for a missing settings key and must give the same result as a
    // non-object.
    EXPECT_EQ(document_settings_from_value(nullptr), DocumentSettings{});
}

TEST(PdfOptionsWriter, WritesEveryKeyInOrderAndReadsBack) {
    // Compares the whole text, so a renamed, moved or added key fails here. Absent optionals
    // appear as null and are not left out.
    EXPECT_EQ(
        written(PdfOptions{}),
        R"({"pageSize":"auto","orientation":"portrait","marginMm":0,"background":"#ffffff","split":"smart",)"
        R"("textLayer":"auto","links":true,"jpegQuality":null,"header":null,"footer":null,"watermark":null})");

    // The values lie within the limits and the colours are lower-case, so reading changes nothing
    // and the full comparison below can hold.
    PdfOptions o;
    o.page_size = {PdfPageSizeKind::custom, 100.5, 200};
    o.margin_mm = 10.5;
    o.jpeg_quality = 80;
    o.header = PdfStamp{"{page}", StampAlign::right, 11, "#123456"};
    o.watermark = PdfWatermark{"Draft", 0.25, 40, "#ff0000", -45};
    const std::string text = written(o);
    EXPECT_NE(text.find(R"("pageSize":{"custom":{"widthMm":100.5,"heightMm":200}})"),
              std::string::npos)
        << text;
    EXPECT_NE(
        text.find(
            R"("header":{"template":"{page}","align":"right","sizePt":11,"color":"#123456"})"),
        std::string::npos)
        << text;
    EXPECT_NE(
        text.find(
            R"("watermark":{"text":"Draft","opacity":0.25,"sizePt":40,"color":"#ff0000","angleDeg":-45})"),
        std::string::npos)
        << text;
    // The footer is absent here, so this also shows that a written null reads back as no stamp.
    EXPECT_EQ(deserialize_pdf_options(parsed(text)), o);

    // Checked in the text because -0.0 == 0.0 holds: comparing the options after reading them back
    // would not reveal a lost or kept sign.
    o.watermark->angle_deg = -0.0;
    o.margin_mm = -0.0;
    const std::string zeros = written(o);
    EXPECT_NE(zeros.find(R"("angleDeg":0})"), std::string::npos) << zeros;
    EXPECT_NE(zeros.find(R"("marginMm":0,)"), std::string::npos) << zeros;
}

}  // namespace
}  // namespace quillex::pdf
