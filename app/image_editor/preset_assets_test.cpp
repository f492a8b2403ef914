/*
 * Runs the preset asset functions against real files in temporary folders, and also covers the
 * checks of a save and the JSON reading of a preset list. Helpers build one-pixel PNGs, wrap them
 * as data URLs and place them in presets. The storing tests then look at both sides of the move:
 * the references left in the presets and the files left in the folder. Table cases carry a name
 * that is printed when they fail.
 */
#include "app/image_editor/preset_assets.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/testing/scoped_temp_dir.hpp"
#include "shared/image/base64.hpp"
#include "shared/image/image.hpp"

namespace quillex::image_editor {
namespace {

namespace fs = std::filesystem;

// One pixel of 4 bytes, so the row stride is 4 too. Equal shades give equal PNG bytes, which the
// test of content-named files relies on.
std::vector<std::uint8_t> tiny_png(std::uint8_t shade) {
    image::Image picture{1, 1, 4, {shade, shade, shade, 255}};
    return *image::encode_png(image::view_of(picture));
}

std::string data_url(std::span<const std::uint8_t> bytes) {
    return "data:image/png;base64," + image::base64_encode(bytes);
}

// The kind has to be set along with the picture, because storing looks only at presets of kind
// "image".
Preset image_preset(std::string id, std::string image) {
    Preset preset{std::move(id), "Look", {}};
    preset.look.kind = "image";
    preset.look.image = std::move(image);
    return preset;
}

// The iterator throws when the folder does not exist, so callers need to know that it does.
std::size_t files_in(const fs::path& folder) {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(folder)) count += entry.is_regular_file();
    return count;
}

// The length limits are met from both sides: 64 + 4 = 68 bytes passes and 65 + 4 = 69 does not,
// while ".png" alone is 4 bytes, one short of the minimum.
TEST(PresetAssetPath, AcceptsOnlyPlainPngNames) {
    const fs::path data = "/data";
    struct Case {
        std::string name;
        bool accepted;
    } cases[] = {
        {"a.png", true},
        {std::string(64, 'x') + ".png", true},
        {std::string(65, 'x') + ".png", false},
        {".png", false},
        {"a.b.png", false},
        {"../a.png", false},
        {"a.PNG", false},
        {"a-_9.png", true},
    };
    for (const Case& c : cases) {
        const auto path = preset_asset_path(data, c.name);
        EXPECT_EQ(path.has_value(), c.accepted) << c.name;
        if (path) {
            EXPECT_EQ(*path, data / "background-presets" / c.name);
        }
    }
}

// Two presets share one picture and the third already holds a reference, so exactly one file may
// appear.
TEST(StorePresetImages, MovesDataUrlsIntoOneFileNamedByContent) {
    platform::testing::ScopedTempDir dir;
    const auto png = tiny_png(90);
    std::vector<Preset> presets = {image_preset("a", data_url(png)),
                                   image_preset("b", data_url(png)),
                                   image_preset("c", "preset-asset:kept.png")};
    // The presets are edited in place. The result has two layers: the expected tells whether the
    // call succeeded, and the bool inside it whether a picture changed.
    auto changed = store_preset_images(dir.path(), presets, StoreMode::strict);
    ASSERT_TRUE(changed) << changed.error();
    EXPECT_TRUE(*changed);
    const std::string& reference = *presets[0].look.image;
    ASSERT_TRUE(reference.starts_with("preset-asset:"));
    // "preset-asset:" is 13 characters long, so the rest is the bare file name.
    const std::string name = reference.substr(13);
    EXPECT_EQ(name.size(), 36u);  // 32 hexadecimal digits and ".png"
    // The first character outside the lowercase digits is the dot at index 32, which proves that
    // indexes 0 to 31 are all hexadecimal.
    EXPECT_EQ(name.find_first_not_of("0123456789abcdef"), 32u);
    EXPECT_EQ(*presets[1].look.image, reference) << "the same picture, the same file";
    // No kept.png exists in the folder, so strict mode accepts a well-formed reference without
    // needing its file.
    EXPECT_EQ(*presets[2].look.image, "preset-asset:kept.png");
    EXPECT_EQ(files_in(dir.path() / "background-presets"), 1u);
    EXPECT_EQ(read_background_preset_asset(dir.path(), name), png);

    // Saving it again finds the file and writes nothing new.
    std::vector<Preset> again = {image_preset("a", data_url(png))};
    ASSERT_TRUE(store_preset_images(dir.path(), again, StoreMode::strict));
    EXPECT_EQ(*again[0].look.image, reference);
    EXPECT_EQ(files_in(dir.path() / "background-presets"), 1u);
}

TEST(StorePresetImages, StrictRefusesWhatTolerantKeeps) {
    platform::testing::ScopedTempDir dir;
    // JPEG bytes inside a URL that claims image/png: the refusal has to come from the content, as
    // the prefix is right.
    const std::vector<std::uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3, 4, 5, 6};
    struct Case {
        const char* name;
        Preset preset;
        std::string strict_error;
    } cases[] = {
        {"not PNG", image_preset("j", data_url(jpeg)), std::string(kInvalidPresetImage)},
        {"bad asset", image_preset("r", "preset-asset:a.b.png"), std::string(kInvalidPresetAsset)},
        {"other text", image_preset("o", "https://example.com/x.png"),
         std::string(kInvalidPresetImage)},
    };
    for (const Case& c : cases) {
        // Each mode gets its own copy, since a call may rewrite the presets it is given.
        std::vector<Preset> strict = {c.preset};
        auto refused = store_preset_images(dir.path(), strict, StoreMode::strict);
        ASSERT_FALSE(refused) << c.name;
        EXPECT_EQ(refused.error(), c.strict_error) << c.name;
        std::vector<Preset> tolerant = {c.preset};
        auto kept = store_preset_images(dir.path(), tolerant, StoreMode::tolerant);
        ASSERT_TRUE(kept) << c.name;
        EXPECT_FALSE(*kept) << c.name;
        // The whole preset is compared, so a tolerant pass may not touch any other field either.
        EXPECT_EQ(tolerant[0], c.preset) << c.name;
    }
    // The folder itself may have been created or not; only a file in it would be wrong. Testing
    // for existence first keeps files_in from throwing.
    EXPECT_FALSE(fs::exists(dir.path() / "background-presets") &&
                 files_in(dir.path() / "background-presets") > 0);
}

TEST(ReadPresetAsset, RefusesEmptyLargeLinkedAndFolderEntries) {
    platform::testing::ScopedTempDir dir;
    const fs::path folder = dir.path() / "background-presets";
    fs::create_directories(folder);
    // Writes straight into the folder rather than through storing, so that sizes and kinds can be
    // chosen freely.
    auto write = [&](const char* name, std::size_t size) {
        std::ofstream(folder / name, std::ios::binary) << std::string(size, 'p');
    };
    write("empty.png", 0);
    write("largest.png", kMaxPresetAssetBytes);
    write("large.png", kMaxPresetAssetBytes + 1);
    // The link's target is itself readable, so a refusal can only be due to the link.
    fs::create_symlink(folder / "largest.png", folder / "link.png");
    // The folder's name passes the name check, which leaves the decision to the check of the
    // entry's kind.
    fs::create_directory(folder / "dir.png");
    EXPECT_FALSE(read_background_preset_asset(dir.path(), "empty.png"));
    EXPECT_EQ(read_background_preset_asset(dir.path(), "largest.png")->size(),
              kMaxPresetAssetBytes);
    EXPECT_FALSE(read_background_preset_asset(dir.path(), "large.png"));
    EXPECT_FALSE(read_background_preset_asset(dir.path(), "link.png"));
    EXPECT_FALSE(read_background_preset_asset(dir.path(), "dir.png"));
    EXPECT_FALSE(read_background_preset_asset(dir.path(), "missing.png"));
}

TEST(BackgroundPresetsAcceptable, ChecksCallerCountIdsAndAutoApply) {
    auto preset = [](std::string id) { return Preset{std::move(id), "Look", {}}; };
    BackgroundPresets twelve;
    // Ids run from p0 to p11; adding p12 below makes the count the only thing wrong with the
    // longer list.
    for (int i = 0; i < 12; ++i) twelve.items.push_back(preset("p" + std::to_string(i)));
    BackgroundPresets thirteen = twelve;
    thirteen.items.push_back(preset("p12"));
    // Ids differ by case alone, and autoApply names the second: both comparisons must be
    // case-sensitive.
    BackgroundPresets cased{{preset("a"), preset("A")}, std::string("A"), 0};
    BackgroundPresets repeated{{preset("a"), preset("a")}, std::nullopt, 0};
    BackgroundPresets dangling{{}, std::string("a"), 0};
    BackgroundPresets empty;
    BackgroundPresets invalid{{Preset{"x", "   ", {}}}, std::nullopt, 0};
    struct Case {
        const char* name;
        // A reference, so the lists above have to outlive the table.
        const BackgroundPresets& presets;
        const char* window;
        bool accepted;
    } cases[] = {
        {"twelve", twelve, "image-editor", true},
        {"thirteen", thirteen, "capture", false},
        {"ids by case", cased, "capture", true},
        {"repeated id", repeated, "capture", false},
        {"autoApply of none", dangling, "capture", false},
        {"empty", empty, "capture", true},
        {"blank name", invalid, "capture", false},
        {"main window", twelve, "main", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(background_presets_acceptable(c.presets, c.window), c.accepted) << c.name;
}

TEST(DeserializeBackgroundPresets, TakesDefaultsAndRefusesMalformedPresets) {
    auto read = [](const char* text) { return deserialize_background_presets(*json::parse(text)); };
    const auto empty = read("{}");
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, BackgroundPresets{});
    const auto full = read(R"({"items":[{"id":"a","name":"A","look":{}}],"autoApply":"a",
                              "revision":4})");
    ASSERT_TRUE(full) << full.error();
    EXPECT_EQ(full->revision, 4u);
    EXPECT_EQ(full->auto_apply, "a");
    EXPECT_EQ(full->items.at(0).look, Look{});
    // A look may be empty, as above, but it may not be left out.
    EXPECT_FALSE(read(R"({"items":[{"id":"a","name":"A"}]})"));
    EXPECT_FALSE(read(R"({"revision":-1})"));
    // An explicit null is not the same as an absent key: "{}" gives an empty list, while this is
    // an error.
    const auto null_items = read(R"({"items":null})");
    ASSERT_FALSE(null_items);
    EXPECT_EQ(null_items.error(), "invalid type: null, expected a sequence");
    // Padding with a fraction is refused, not rounded.
    EXPECT_FALSE(read(R"({"items":[{"id":"a","name":"A","look":{"padding":1.5}}]})"));
}

}  // namespace
}  // namespace quillex::image_editor
