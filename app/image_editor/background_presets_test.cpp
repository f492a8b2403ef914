/*
 * Exercises the presets through JSON text and through presets built in code. The reader tests
 * compare error texts, the validity test alters a valid preset once per case, the settings tests
 * look at what survives the lenient reading, and the writer test checks the bytes and reads them
 * back. Two helpers make a preset as a value or as text, so a case shows just the part it is
 * about.
 */
#include "app/image_editor/background_presets.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "shared/json/value_readers_testing.hpp"

namespace quillex::image_editor {
namespace {

using json::testing::parsed;

// Valid as it stands: the default look has kind "none" and no image. The validity cases rely on
// this, since a refusal has to come from their own change.
Preset valid_preset(std::string id = "p1") { return Preset{std::move(id), "Ocean", Look{}}; }

// The look is pasted in as raw JSON, so a caller can pass fields that are readable but fail the
// validity test. Doubled braces are literal ones in fmt.
std::string preset_json(std::string_view id, std::string_view look = "{}") {
    return fmt::format(R"({{"id":"{}","name":"Preset {}","look":{}}})", id, id, look);
}

// The texts keep range apart from type: -1 and 256 are integers outside the field's range and give
// "invalid value", while 1.5 and "yes" have the wrong type.
TEST(PresetReader, MissingKeysAndBadNumbersFail) {
    json::testing::expect_errors(
        deserialize_background_preset,
        {
            {R"({"name":"a","look":{}})", "missing field `id`"},
            {R"({"id":"a","name":"a"})", "missing field `look`"},
            {R"({"id":"a","name":"a","look":{"padding":-1}})",
             "invalid value: integer `-1`, expected u16"},
            {R"({"id":"a","name":"a","look":{"shadow":1.5}})",
             "invalid type: floating point `1.5`, expected u8"},
            {R"({"id":"a","name":"a","look":{"gradient":256}})",
             "invalid value: integer `256`, expected u8"},
            {R"({"id":"a","name":"a","look":{"balance":"yes"}})",
             "invalid type: string \"yes\", expected a boolean"},
            {R"({"id":7,"name":"a","look":{}})", "invalid type: integer `7`, expected a string"},
            {R"([1])", "invalid type: sequence, expected struct Preset"},
        });
}

TEST(PresetReader, EmptyLookIsTheDefaultLook) {
    auto preset =
        deserialize_background_preset(parsed(R"({"id":"a","name":"b","look":{},"extra":1})"));
    ASSERT_TRUE(preset);
    EXPECT_EQ(preset->look, Look{});
    EXPECT_TRUE(background_preset_is_valid(*preset));
}

TEST(PresetValidity, Limits) {
    struct Case {
        const char* what;
        void (*change)(Preset&);
        bool valid;
    };
    // The prefix is 22 characters, so 699,978 letters bring the text to exactly the longest
    // accepted length.
    const std::string data_url_700000 = "data:image/png;base64," + std::string(700000 - 22, 'A');
    // The lambdas below become plain function pointers and so cannot capture; they can use this
    // string only because it is static.
    static std::string big_url;
    big_url = data_url_700000;
    const Case cases[] = {
        {"limits at their maximum",
         [](Preset& p) {
             // Set all at once because the limits are inclusive and independent of each other; the
             // cases after this one go one past each.
             p.look.padding = 512, p.look.inset = 128, p.look.radius = 256, p.look.shadow = 100,
             p.look.gradient = 5;
         },
         true},
        {"padding 513", [](Preset& p) { p.look.padding = 513; }, false},
        {"inset 129", [](Preset& p) { p.look.inset = 129; }, false},
        {"radius 257", [](Preset& p) { p.look.radius = 257; }, false},
        {"shadow 101", [](Preset& p) { p.look.shadow = 101; }, false},
        {"gradient 6", [](Preset& p) { p.look.gradient = 6; }, false},
        {"upper-case colour", [](Preset& p) { p.look.color = "#ABCDEF"; }, true},
        {"colour beyond f", [](Preset& p) { p.look.color = "#abcdeg"; }, false},
        {"colour without #", [](Preset& p) { p.look.color = "1234567"; }, false},
        {"unknown kind", [](Preset& p) { p.look.kind = "photo"; }, false},
        {"unknown ratio", [](Preset& p) { p.look.ratio = "3:2"; }, false},
        {"blank name", [](Preset& p) { p.name = "   "; }, false},
        {"name with a line break", [](Preset& p) { p.name = "a\nb"; }, false},
        {"name with a direction override",
         [](Preset& p) {
             // U+202E in UTF-8, which makes the text after it display from right to left; the name
             // is refused though it is short and not blank.
             p.name =
                 "\xE2\x80\xAE"
                 "tfig";
         },
         false},
        {"name of 60 two-byte characters",
         [](Preset& p) {
             p.name.clear();
             // The letter takes two bytes in UTF-8, so these 120 bytes pass only if the limit of
             // 60 counts characters.
             for (int i = 0; i < 60; ++i) p.name += "ş";
         },
         true},
        {"name of 61 characters", [](Preset& p) { p.name = std::string(61, 'n'); }, false},
        {"id of 64 characters", [](Preset& p) { p.id = std::string(64, 'i'); }, true},
        {"id of 65 characters", [](Preset& p) { p.id = std::string(65, 'i'); }, false},
        {"empty id", [](Preset& p) { p.id.clear(); }, false},
        {"solid with an image",
         [](Preset& p) {
             p.look.kind = "solid";
             p.look.image = "preset-asset:a.png";
         },
         false},
        {"image without image", [](Preset& p) { p.look.kind = "image"; }, false},
        {"image with asset",
         [](Preset& p) {
             p.look.kind = "image";
             p.look.image = "preset-asset:a-b_C9.png";
         },
         true},
        {"asset with a dot",
         [](Preset& p) {
             p.look.kind = "image";
             // Taking off the last ".png" leaves "a.b", and the dot is outside the allowed set.
             p.look.image = "preset-asset:a.b.png";
         },
         false},
        {"data URL of 700000",
         [](Preset& p) {
             p.look.kind = "image";
             p.look.image = big_url;
         },
         true},
        {"data URL of 700001",
         [](Preset& p) {
             p.look.kind = "image";
             // One more valid base64 letter, so only the length can fail.
             p.look.image = big_url + "A";
         },
         false},
        {"bare data URL prefix",
         [](Preset& p) {
             p.look.kind = "image";
             p.look.image = "data:image/png;base64,";
         },
         false},
        {"three padding =",
         [](Preset& p) {
             p.look.kind = "image";
             p.look.image = "data:image/png;base64,QQ===";
         },
         false},
        {"two padding =",
         [](Preset& p) {
             p.look.kind = "image";
             p.look.image = "data:image/png;base64,QQ==";
         },
         true},
        {"only padding",
         [](Preset& p) {
             p.look.kind = "image";
             p.look.image = "data:image/png;base64,==";
         },
         false},
    };
    for (const Case& c : cases) {
        // A fresh preset for each case, so no change carries over to the next.
        Preset p = valid_preset();
        c.change(p);
        EXPECT_EQ(background_preset_is_valid(p), c.valid) << c.what;
    }
}

TEST(PresetsFromSettings, KeepsTwelveUniqueValidPresets) {
    std::string items;
    for (int i = 0; i < 20; ++i) items += (i ? "," : "") + preset_json(fmt::format("p{}", i));
    // Preset p15 is valid but comes after the twelfth kept one, p11, so autoApply names nothing
    // that was kept.
    const json::Value v =
        parsed(fmt::format(R"({{"items":[{}],"autoApply":"p15","revision":7}})", items));
    const BackgroundPresets presets = background_presets_from_settings_value(&v);
    ASSERT_EQ(presets.items.size(), 12u);
    EXPECT_EQ(presets.items.back().id, "p11");
    EXPECT_FALSE(presets.auto_apply) << "names a dropped preset";
    EXPECT_EQ(presets.revision, 7u);
}

TEST(PresetsFromSettings, DropsBadAndRepeatedElements) {
    // The five elements in order: kept; a repeat of "a"; invalid, as a solid look with an image;
    // unreadable without a name; kept. The id "b" is still found although it came fifth, and the
    // negative revision falls back to 0.
    const json::Value v = parsed(fmt::format(
        R"({{"items":[{},{},{},{{"id":"x"}},{}],"autoApply":"b","revision":-1}})", preset_json("a"),
        preset_json("a"), preset_json("B", R"({"kind":"solid","image":"x"})"), preset_json("b")));
    const BackgroundPresets presets = background_presets_from_settings_value(&v);
    ASSERT_EQ(presets.items.size(), 2u);
    EXPECT_EQ(presets.items[0].id, "a");
    EXPECT_EQ(presets.items[1].id, "b");
    EXPECT_EQ(presets.auto_apply, "b");
    EXPECT_EQ(presets.revision, 0u);
}

TEST(PresetsFromSettings, RevisionAndNonObjects) {
    // The first text holds the limit itself, which is already too large; the value one below it,
    // tested after the loop, is the largest kept. An items value that is not an array counts as no
    // list.
    for (const char* text : {R"({"revision":9007199254740991})", R"({"revision":1.5})", R"("x")",
                             "{}", R"({"items":{}})"}) {
        const json::Value v = parsed(text);
        EXPECT_EQ(background_presets_from_settings_value(&v), BackgroundPresets{}) << text;
    }
    const json::Value below = parsed(R"({"revision":9007199254740990})");
    EXPECT_EQ(background_presets_from_settings_value(&below).revision, 9007199254740990u);
    EXPECT_EQ(background_presets_from_settings_value(nullptr), BackgroundPresets{});
}

TEST(PresetsWriter, WritesEveryKeyAndReadsBack) {
    BackgroundPresets presets;
    Preset p = valid_preset("a");
    p.look.kind = "image";
    p.look.image = "preset-asset:abc.png";
    presets.items = {p, valid_preset("b")};
    presets.auto_apply = "a";
    presets.revision = 3;
    json::Writer out;
    write_background_presets(out, presets);
    const std::string text = out.take();
    // The text searched for is the second preset, whose look is the default one; its unset image
    // is written as null, not left out.
    EXPECT_NE(
        text.find(
            R"({"id":"b","name":"Ocean","look":{"kind":"none","gradient":0,"color":"#27324a","image":null,)"
            R"("padding":64,"inset":0,"radius":12,"shadow":32,"ratio":"free","balance":true,"border":false}})"),
        std::string::npos)
        << text;
    const json::Value v = parsed(text);
    // Equality holds because what was written already meets the lenient rules: both presets are
    // valid, "a" is among them and 3 is below the limit.
    EXPECT_EQ(background_presets_from_settings_value(&v), presets);
    // A save answers the same bytes the settings file holds.
    EXPECT_EQ(json::to_text(presets), text);

    json::Writer empty;
    write_background_presets(empty, {});
    EXPECT_EQ(empty.take(), R"({"items":[],"autoApply":null,"revision":0})");
    EXPECT_EQ(json::to_text(BackgroundPresets{}), R"({"items":[],"autoApply":null,"revision":0})");
}

}  // namespace
}  // namespace quillex::image_editor
