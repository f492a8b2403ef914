/*
 * Checks the load answer against real files written to a temporary folder, one folder per test.
 * The fixture writes side files, loads the pointer data from them, and turns the answer into text
 * that is compared either member by member after parsing or as exact bytes. Other cases cover
 * missing files, the caching of pointer data, and the error of a video that cannot be probed.
 */
#include "app/studio/load.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/input_tracks/track_files.hpp"
#include "shared/image/base64.hpp"
#include "shared/json/json.hpp"

namespace quillex::studio {
namespace {

namespace fs = std::filesystem;
namespace pt = input_tracks::pointer_track;

// Passes no project, so every text made here starts with "project":null.
std::string load_text(const PointerRenderData* pointer, const encoding::SourceFacts& facts,
                      const fs::path& folder) {
    return json::to_text(studio_load_answer(std::nullopt, pointer, facts, folder));
}

// Four bytes per pixel with no row padding, each byte set to shade: a 2 by 3 picture has a stride
// of 8 and 24 bytes.
image::Image solid(std::uint32_t w, std::uint32_t h, std::uint8_t shade) {
    image::Image picture{w, h, std::size_t(w) * 4, std::vector<std::uint8_t>(w * h * 4, shade)};
    return picture;
}

class StudioLoadText : public testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test name keep test processes that run at the same time out of
        // each other's folders.
        folder_ = fs::temp_directory_path() /
                  ("quillex-studio-load-" + std::to_string(::getpid()) + "-" +
                   testing::UnitTest::GetInstance()->current_test_info()->name());
        // Leftovers of an earlier run with the same process id would otherwise count as side
        // files.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }
    void write(const std::string& name, const std::string& text) {
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the next read. Binary mode keeps PNG bytes unchanged.
        std::ofstream(folder_ / name, std::ios::binary) << text;
    }
    // Goes through the text and back, so lookups see what a reader of the JSON sees. A failed
    // parse is reported and gives a default value.
    json::Value load() {
        auto pointer = load_pointer_render_data(folder_);
        auto value = json::parse(load_text(pointer.get(), facts_, folder_));
        EXPECT_TRUE(value);
        return value ? *value : json::Value();
    }
    fs::path folder_;
    // Frame rate 30 and duration 10 come first here, then width and height; the answer lists width
    // and height first.
    encoding::SourceFacts facts_{30, 10, 1280, 720, false};
};

TEST_F(StudioLoadText, PointerLayerKeepsPressedClicksAndSortsCursorPictures) {
    const std::string a(64, 'a'), b(64, 'b');
    // b is written before a, and also comes first in the track below, so the sorted order expected
    // later cannot come from the input order.
    for (const auto& [id, shade] :
         {std::pair{b, std::uint8_t(40)}, std::pair{a, std::uint8_t(200)}}) {
        // The view points into a temporary picture that lives until the end of this statement,
        // long enough for the encoder.
        auto png = image::encode_png(image::view_of(solid(2, 3, shade)));
        ASSERT_TRUE(png);
        write("cursor-" + id + ".png", std::string(png->begin(), png->end()));
    }
    pt::Track track;
    track.duration_ms = 10000;
    track.width = 1280;
    track.height = 720;
    track.cursor_in_video = false;
    track.moves = {{0, 0.25, 0.5}};
    // Times are in milliseconds and the last number is the pressed flag: 1500 becomes 1.5 in the
    // answer, and the entry at 1600 is a release that must disappear.
    track.clicks = {{1500, 0.5, 0.25, 1, 1}, {1600, 0.5, 0.25, 1, 0}, {2000, 0.1, 0.2, 2, 1}};
    // After the file name come the hot spot and the scale, so b has hot spot 1, 2 and scale 2.
    track.shapes = {{b, "cursor-" + b + ".png", 1, 2, 2}, {a, "cursor-" + a + ".png", 0, 0, 1}};
    track.shape_at = {{0, b}, {700, a}};
    write("pointer.json", pt::write_pointer_track(track));
    write("keys.json", input_tracks::key_track::write_keys({{1200, "Ctrl+S"}}));

    const json::Value v = load();
    const json::Value* pointer = v.find("pointer");
    // An assertion rather than an expectation, because the lines below dereference the pointer.
    ASSERT_TRUE(pointer && pointer->is_object());
    EXPECT_EQ(json::write_compact(*pointer->find("clicks")), "[[1.5,0.5,0.25,1],[2,0.1,0.2,2]]");
    EXPECT_EQ(*pointer->find("hasMoves"), json::Value(true));
    const json::Value& cursor = *pointer->find("cursor");
    // Key and shape times stay in milliseconds, unlike the click times, which are in seconds.
    EXPECT_EQ(json::write_compact(*cursor.find("at")), "[[0,\"" + b + "\"],[700,\"" + a + "\"]]");
    // The built-in arrow under "" first, then the shapes by id.
    std::vector<std::string> ids;
    for (const auto& [id, asset] : cursor.find("assets")->as_object()) ids.push_back(id);
    EXPECT_EQ(ids, (std::vector<std::string>{"", a, b}));
    const json::Value& shape = *cursor.find("assets")->find(b);
    EXPECT_EQ(json::write_compact(*shape.find("hotspot")), "[1.0,2.0]");
    EXPECT_EQ(*shape.find("scale"), json::Value(2));
    const std::string url = shape.find("png")->as_string();
    const std::string prefix = "data:image/png;base64,";
    ASSERT_TRUE(url.starts_with(prefix));
    auto bytes = image::base64_decode(url.substr(prefix.size()));
    ASSERT_TRUE(bytes);
    auto back = image::decode_image(*bytes, image::Format::Png);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width, 2u);
    EXPECT_EQ(back->height, 3u);
    // Shade 40 belongs to b and 200 to a, so this proves that the picture was stored under the
    // right id.
    EXPECT_EQ(back->pixels[0], 40);

    EXPECT_EQ(json::write_compact(*v.find("keys")), R"([[1200,"Ctrl+S"]])");
    // The parsed value writes its members alphabetically, so this cannot check the record's order;
    // the comparison of the raw text below does.
    EXPECT_EQ(json::write_compact(*v.find("source")),
              R"({"duration":10,"fps":30,"height":720,"width":1280})");

    // The whole answer's bytes, members in the window's order.
    const CursorImage arrow = default_arrow();
    // Doubled braces are literal ones in a fmt format string; the single pairs take the arguments.
    const auto asset = [](const image::Image& picture, std::string_view hotspot,
                          std::string_view scale) {
        return fmt::format(R"({{"png":"{}","hotspot":{},"scale":{}}})", *png_data_url(picture),
                           hotspot, scale);
    };
    // Taken from default_arrow instead of fixed numbers, so a change to the built-in arrow does
    // not break this test.
    const std::string arrow_hotspot = json::write_compact(json::Value(json::Array{
        json::Value::float_literal(arrow.hot_x), json::Value::float_literal(arrow.hot_y)}));
    auto pointer_data = load_pointer_render_data(folder_);
    EXPECT_EQ(
        load_text(pointer_data.get(), facts_, folder_),
        fmt::format(R"({{"project":null,"pointer":{{"clicks":[[1.5,0.5,0.25,1],[2,0.1,0.2,2]],)"
                    R"("hasMoves":true,"cursor":{{"at":[[0,"{}"],[700,"{}"]],"assets":{{)"
                    R"("":{},"{}":{},"{}":{}}}}}}},)"
                    R"("source":{{"width":1280,"height":720,"duration":10,"fps":30}},)"
                    R"("keys":[[1200,"Ctrl+S"]],"audio":{{"mic":false,"system":false}}}})",
                    b, a, asset(arrow.pixels, arrow_hotspot, json::write_compact(arrow.scale)), a,
                    asset(solid(2, 3, 200), "[0.0,0.0]", "1"), b,
                    asset(solid(2, 3, 40), "[1.0,2.0]", "2")));
}

TEST_F(StudioLoadText, MembersComeInTheirOrderAndMissingFilesGiveEmptyParts) {
    // audio-sources.json naming both while mic.wav is missing: neither counts.
    write("audio-sources.json", R"({"mic":true,"system":true})");
    // Four bytes are enough: the same content in mic.wav below makes both sounds count, so the
    // test needs the files to be present, not playable.
    write("system.wav", "RIFF");
    auto pointer = load_pointer_render_data(folder_);
    EXPECT_EQ(pointer, nullptr);
    EXPECT_EQ(load_text(nullptr, facts_, folder_),
              R"({"project":null,"pointer":null,"source":{"width":1280,"height":720,)"
              R"("duration":10,"fps":30},"keys":[],"audio":{"mic":false,"system":false}})");
    write("mic.wav", "RIFF");
    pt::Track track;
    track.duration_ms = 1000;
    track.width = 1280;
    track.height = 720;
    write("pointer.json", pt::write_pointer_track(track));
    // Adding mic.wav turns system true as well, although system.wav was there from the start.
    const json::Value v = load();
    EXPECT_EQ(json::write_compact(*v.find("audio")), R"({"mic":true,"system":true})");
    // The cursor was recorded into the video: no cursor member at all.
    EXPECT_EQ(json::write_compact(*v.find("pointer")), R"({"clicks":[],"hasMoves":false})");
}

// What a link points at can change while its own size and time stay: the
// data read through one is never served again from the cache.
TEST_F(StudioLoadText, PointerDataReadThroughALinkIsNotCached) {
    pt::Track track;
    track.duration_ms = 1000;
    track.width = 1280;
    track.height = 720;
    track.cursor_in_video = false;
    const fs::path real = folder_ / "real";
    const fs::path linked = folder_ / "linked";
    fs::create_directories(real);
    fs::create_directories(linked);
    std::ofstream(real / "pointer.json", std::ios::binary) << pt::write_pointer_track(track);
    // A relative link target would be resolved from the link's own folder, so the target is built
    // on folder_.
    fs::create_symlink(real / "pointer.json", linked / "pointer.json");
    struct Case {
        const fs::path* folder;
        bool cached;
    };
    for (const Case& c : {Case{&real, true}, Case{&linked, false}}) {
        // `first` is still held while `again` loads, so equal pointers mean one shared object and
        // not a reused address.
        auto first = load_pointer_render_data(*c.folder);
        auto again = load_pointer_render_data(*c.folder);
        ASSERT_NE(first, nullptr) << *c.folder;
        ASSERT_NE(again, nullptr) << *c.folder;
        // Equality compares addresses, not contents: the real folder must give the same object
        // twice, the linked one two separate objects.
        EXPECT_EQ(first == again, c.cached) << *c.folder;
    }
}

TEST_F(StudioLoadText, TheWholeLoadStopsAtTheFirstError) {
    write("rec.mp4", "not a video");
    auto refused = studio_load_recording(folder_ / "rec.mp4", folder_);
    // Reading error() from a result that holds a value is undefined, so the test has to stop here
    // if the load succeeds.
    ASSERT_FALSE(refused);
    // The folder has no project or pointer file either, yet the error is the probe's own text,
    // passed on unchanged.
    EXPECT_EQ(refused.error(), "studio_unsupported_source");
}

}  // namespace
}  // namespace quillex::studio
