#include "app/media_review/media_lookup.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "platform/testing/scoped_temp_dir.hpp"

namespace quillex::media_review {
namespace {

namespace fs = std::filesystem;

class MediaLookupTest : public ::testing::Test {
  protected:
    void SetUp() override {
        history_.load_history();
        ASSERT_TRUE(history_.loaded());
    }
    void put(std::vector<settings::HistoryEntry> entries) {
        auto locked = history_.lock();
        ASSERT_TRUE(locked.replace(std::move(entries)).has_value());
    }
    static settings::HistoryEntry entry(std::string id, std::string kind, std::string location) {
        settings::HistoryEntry e;
        e.id = std::move(id);
        e.created_at = "2026-01-02T03:04:05Z";
        e.kind = std::move(kind);
        e.location = std::move(location);
        return e;
    }
    platform::testing::ScopedTempDir temp_;
    settings::History history_{settings::HistoryServices{
        .data_folder = [this]() -> std::expected<fs::path, std::string> { return temp_.path(); },
    }};
};

TEST(MediaMimeTest, ExtensionTable) {
    struct Case {
        const char* path;
        std::optional<MediaType> type;
    };
    const Case cases[] = {
        {"/r/CLIP.MP4", MediaType{MediaKind::video, "video/mp4"}},
        {"/r/clip.m4a", MediaType{MediaKind::audio, "audio/mp4"}},
        {"/r/a.b.Gif", MediaType{MediaKind::gif, "image/gif"}},
        {"/r/x.jpeg", MediaType{MediaKind::image, "image/jpeg"}},
        {"/r/x.MOV", MediaType{MediaKind::video, "video/quicktime"}},
        {"/r/x.wav", MediaType{MediaKind::audio, "audio/wav"}},
        {"/r/clip.bmp", std::nullopt},
        {"/r/clip.tiff", std::nullopt},
        {"/r/clip", std::nullopt},
        {"/r/.mp4", std::nullopt},
        {"/r/clip.", std::nullopt},
        {"/r/..", std::nullopt},
        {"/r/clip.m\xffp4", std::nullopt},
        {"/r/clip.\xc3", std::nullopt},
    };
    for (const Case& c : cases) {
        auto type = media_mime_for_path(c.path);
        if (c.type) {
            ASSERT_TRUE(type) << c.path;
            EXPECT_EQ(*type, *c.type) << c.path;
        } else {
            ASSERT_FALSE(type) << c.path;
            EXPECT_EQ(type.error(), kUnsupportedType) << c.path;
        }
    }
}

TEST_F(MediaLookupTest, HistoryLookupTakesTheFirstSavedEntry) {
    put({entry("a", "copy", "/x/copied.png"), entry("a", "save", "/x/saved.mp4"),
         entry("b", "save", "relative.mp4"), entry("b", "save", "/x/second.mp4"),
         entry("g", "save", "/x/anim.gif"), entry("t", "save", "/x/notes.txt")});
    auto a = resolve_history_media(history_, "a");
    ASSERT_TRUE(a) << a.error();
    EXPECT_EQ(a->path, "/x/saved.mp4");  // the file need not exist
    EXPECT_EQ(a->kind, MediaKind::video);
    EXPECT_EQ(a->mime, "video/mp4");
    // Only the first save entry counts, even when its location is relative.
    EXPECT_EQ(resolve_history_media(history_, "b").error(), kNotInHistory);
    EXPECT_EQ(resolve_history_media(history_, "missing").error(), kNotInHistory);
    EXPECT_EQ(resolve_history_media(history_, "t").error(), kUnsupportedType);
    EXPECT_EQ(require_history_image(history_, "g").error(), kNotAnImage);
    EXPECT_EQ(studio_recording_for_history(history_, "a").value(), "/x/saved.mp4");
    EXPECT_EQ(studio_recording_for_history(history_, "g").error(), kNotARecording);
    EXPECT_EQ(studio_recording_for_history(history_, "missing").error(), kNotARecording);
}

TEST_F(MediaLookupTest, MediaSourcePrefersHistoryThenDisk) {
    const fs::path file = temp_.path() / "take.webm";
    std::ofstream(file) << "x";
    fs::create_directory(temp_.path() / "clip.mp4");
    put({entry("take.webm", "save", "/x/history.mp4")});

    auto named = resolve_media_source(history_, "take.webm");
    ASSERT_TRUE(named);
    EXPECT_EQ(named->path, "/x/history.mp4");
    EXPECT_EQ(named->history_id, "take.webm");

    auto on_disk = resolve_media_source(history_, file.string());
    ASSERT_TRUE(on_disk);
    EXPECT_EQ(on_disk->path, file);
    EXPECT_FALSE(on_disk->history_id);
    EXPECT_EQ(on_disk->kind, MediaKind::video);

    const std::string folder = (temp_.path() / "clip.mp4").string();
    EXPECT_EQ(resolve_media_source(history_, folder).error(),
              "Media '" + folder + "' was not found in history or on disk.");
    EXPECT_EQ(resolve_media_source(history_, "/nowhere/a.mp4").error(),
              "Media '/nowhere/a.mp4' was not found in history or on disk.");
    const fs::path text = temp_.path() / "notes.txt";
    std::ofstream(text) << "x";
    EXPECT_EQ(resolve_media_source(history_, text.string()).error(), kUnsupportedType);
}

// Only a regular file is a media source: what would block an open or a
// read is refused as not found before any export starts.
TEST_F(MediaLookupTest, MediaSourceIsARegularFileOnly) {
    const fs::path file = temp_.path() / "take.mp4";
    std::ofstream(file) << "x";
    const fs::path fifo = temp_.path() / "fifo.mp4";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink(file, temp_.path() / "link.mp4");
    fs::create_symlink(fifo, temp_.path() / "fifo-link.mp4");
    put({entry("piped", "save", fifo.string()),
         entry("gone", "save", (temp_.path() / "gone.mp4").string())});
    const struct Case {
        std::string source;
        bool found;
    } cases[] = {
        {file.string(), true},
        {(temp_.path() / "link.mp4").string(), true},
        {fifo.string(), false},
        {(temp_.path() / "fifo-link.mp4").string(), false},
        {"piped", false},
        // A saved file that is gone is the export's to report.
        {"gone", true},
    };
    for (const Case& c : cases) {
        auto source = resolve_media_source(history_, c.source);
        EXPECT_EQ(source.has_value(), c.found) << c.source;
        if (!c.found && !source) {
            EXPECT_EQ(source.error(),
                      "Media '" + c.source + "' was not found in history or on disk.");
        }
    }
}

TEST(RecordingDataDirTest, IdRules) {
    const std::expected<fs::path, std::string> data = fs::path("/data");
    EXPECT_EQ(recording_data_dir(data, std::string(64, 'a')).value(),
              fs::path("/data/recording-data") / std::string(64, 'a'));
    EXPECT_EQ(recording_data_dir(data, "Ab-9_z").value(), "/data/recording-data/Ab-9_z");
    for (std::string bad :
         {std::string(65, 'a'), std::string(), std::string("a.b"), std::string("a/b"),
          std::string("a\\b"), std::string("a b"), std::string("..")})
        EXPECT_EQ(recording_data_dir(data, bad).error(), kNotARecording) << bad;
    const std::expected<fs::path, std::string> broken = std::unexpected("no data folder");
    EXPECT_EQ(recording_data_dir(broken, "ok").error(), "no data folder");
}

TEST(ReviewHeadersTest, IdAskAndBody) {
    const std::string signature("\x89PNG\r\n\x1a\n", 8);
    struct Case {
        std::vector<platform::Header> headers;
        bool raw;
        std::string body;
        std::string error;  // empty: accepted
        bool ask = false;
    };
    const std::vector<Case> cases = {
        {{{"Quillex-Review-Id", "abc"}, {"quillex-review-ask", "1"}}, true, signature, "", true},
        {{{"quillex-review-id", ""}, {"quillex-review-ask", "true"}}, true, signature + "x", ""},
        {{{"quillex-review-id", "a\tb"}, {"quillex-review-ask", "01"}}, true, signature, ""},
        {{{"quillex-review-ask", "1"}}, true, signature, std::string(kNotInHistory)},
        {{{"quillex-review-id", "caf\xc3\xa9"}}, true, signature, std::string(kNotInHistory)},
        {{{"quillex-review-id", "a"}}, false, signature, i18n::interface_text(kPngRequired)},
        {{{"quillex-review-id", "a"}},
         true,
         signature.substr(0, 7),
         i18n::interface_text(kPngRequired)},
        {{{"quillex-review-id", "a"}}, true, "GIF89a\0\0", i18n::interface_text(kPngRequired)},
    };
    for (const Case& c : cases) {
        auto parsed = parse_review_request_headers(c.headers, c.raw, c.body);
        if (c.error.empty()) {
            ASSERT_TRUE(parsed) << parsed.error();
            EXPECT_EQ(parsed->ask, c.ask);
            EXPECT_EQ(parsed->png, c.body);
        } else {
            ASSERT_FALSE(parsed);
            EXPECT_EQ(parsed.error(), c.error);
        }
    }
    std::string largest = signature + std::string(kMaxReviewPng - 8, '\0');
    const std::vector<platform::Header> id{{"quillex-review-id", "a"}};
    EXPECT_TRUE(parse_review_request_headers(id, true, largest));
    largest.push_back('\0');
    EXPECT_EQ(parse_review_request_headers(id, true, largest).error(),
              i18n::interface_text(kPngTooLarge));
}

// MP4 boxes written by hand, so each shape of the walk is its own file.
std::string be32(std::uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
std::string box(std::string_view type, const std::string& payload) {
    return be32(static_cast<std::uint32_t>(8 + payload.size())) + std::string(type) + payload;
}
std::string tkhd(int version, std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d,
                 std::uint32_t width, std::uint32_t height) {
    std::string payload(1, char(version));
    payload.resize(version == 0 ? 40 : 52, '\0');
    for (std::int32_t m : {a, b, 0, c, d, 0, 0, 0, 0x40000000}) payload += be32(std::uint32_t(m));
    payload += be32(width << 16) + be32(height << 16);
    return box("tkhd", payload);
}
constexpr std::int32_t kOne = 0x10000;

TEST(Mp4DisplaySizeTest, BoxWalks) {
    platform::testing::ScopedTempDir temp;
    const std::string audio = box("trak", tkhd(0, kOne, 0, 0, kOne, 0, 0));
    const std::string video = box("trak", tkhd(0, kOne, 0, 0, kOne, 1920, 1080));
    // A 64-bit size: size field 1, then the real size after the type.
    std::string wide_payload = box("trak", tkhd(1, kOne, 0, 0, kOne, 640, 480));
    std::string wide =
        be32(1) + "moov" + be32(0) + be32(std::uint32_t(16 + wide_payload.size())) + wide_payload;
    // A child that claims to reach past its moov.
    std::string overlong_child = be32(1000) + "trak";
    struct Case {
        const char* name;
        std::string bytes;
        DisplaySize size;
    };
    const Case cases[] = {
        {"audio-then-video", box("ftyp", "isom") + box("moov", audio + video), {1920, 1080}},
        {"rotated", box("moov", box("trak", tkhd(0, 0, kOne, -kOne, 0, 1920, 1080))), {1080, 1920}},
        {"wide", wide, {640, 480}},
        {"overlong-only", box("moov", overlong_child), {0, 0}},
        {"overlong-then-good", box("moov", overlong_child) + box("moov", video), {1920, 1080}},
        {"short-tkhd", box("moov", box("trak", box("tkhd", std::string(60, '\0')))), {0, 0}},
        {"empty", "", {0, 0}},
    };
    for (const Case& c : cases) {
        const fs::path file = temp.path() / (std::string(c.name) + ".mp4");
        std::ofstream(file, std::ios::binary) << c.bytes;
        EXPECT_EQ(mp4_display_size(file), c.size) << c.name;
    }
    EXPECT_EQ(mp4_display_size(temp.path() / "missing.mp4"), DisplaySize{});
}

}  // namespace
}  // namespace quillex::media_review
