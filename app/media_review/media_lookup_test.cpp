/*
 * Runs the lookups on a real History object whose data folder is temporary, and the extension, id
 * and header rules on tables of inputs. The fixture loads the history before each test; a test
 * then fills it through put, creates files where the disk matters, and compares the result or the
 * exact error text. Lookups that never touch the disk use made-up paths such as "/x/saved.mp4".
 */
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
    // A failed ASSERT in SetUp keeps the test body from running, so no test works on a history
    // that did not load.
    void SetUp() override {
        history_.load_history();
        ASSERT_TRUE(history_.loaded());
    }
    // Entry order matters to the callers, because a lookup stops at the first save entry with its
    // id. A failed ASSERT here leaves only this helper; the calling test goes on.
    void put(std::vector<settings::HistoryEntry> entries) {
        auto locked = history_.lock();
        ASSERT_TRUE(locked.replace(std::move(entries)).has_value());
    }
    // Only id, kind and location vary, as the lookups read nothing else from an entry; the
    // creation time can stay fixed.
    static settings::HistoryEntry entry(std::string id, std::string kind, std::string location) {
        settings::HistoryEntry e;
        e.id = std::move(id);
        e.created_at = "2026-01-02T03:04:05Z";
        e.kind = std::move(kind);
        e.location = std::move(location);
        return e;
    }
    // Declared before history_, whose data_folder callback reads it: members are destroyed in
    // reverse order, so the folder outlives the history.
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
    // An absent type means the path must be refused. The refused names cover unlisted extensions,
    // no dot, a leading dot, nothing after the dot, and extensions that are not valid UTF-8: 0xFF
    // never occurs in UTF-8, and 0xC3 lacks its second byte.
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
            // Must stop the test, since the next line reads the value, which a failed result does
            // not have.
            ASSERT_TRUE(type) << c.path;
            EXPECT_EQ(*type, *c.type) << c.path;
        } else {
            ASSERT_FALSE(type) << c.path;
            EXPECT_EQ(type.error(), kUnsupportedType) << c.path;
        }
    }
}

TEST_F(MediaLookupTest, HistoryLookupTakesTheFirstSavedEntry) {
    // "a" has a copy entry first, which the lookup has to skip for its kind. "b" has a relative
    // save entry ahead of an absolute one, and "t" is a proper save entry that fails only on its
    // extension.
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
    // The same id gives kNotInHistory from resolve_history_media; the recording lookup replaces
    // that error with its own.
    EXPECT_EQ(studio_recording_for_history(history_, "missing").error(), kNotARecording);
}

TEST_F(MediaLookupTest, MediaSourcePrefersHistoryThenDisk) {
    const fs::path file = temp_.path() / "take.webm";
    std::ofstream(file) << "x";
    fs::create_directory(temp_.path() / "clip.mp4");
    put({entry("take.webm", "save", "/x/history.mp4")});

    // The id looks like a file name, yet the history answers first and gives its own path, with
    // the id kept in the result.
    auto named = resolve_media_source(history_, "take.webm");
    ASSERT_TRUE(named);
    EXPECT_EQ(named->path, "/x/history.mp4");
    EXPECT_EQ(named->history_id, "take.webm");

    // The full path equals no id in the history, so this lookup reaches the disk and leaves
    // history_id absent.
    auto on_disk = resolve_media_source(history_, file.string());
    ASSERT_TRUE(on_disk);
    EXPECT_EQ(on_disk->path, file);
    EXPECT_FALSE(on_disk->history_id);
    EXPECT_EQ(on_disk->kind, MediaKind::video);

    // The folder is called "clip.mp4" to show that a media extension is not enough: the disk check
    // comes first and reports it as not found.
    const std::string folder = (temp_.path() / "clip.mp4").string();
    EXPECT_EQ(resolve_media_source(history_, folder).error(),
              "Media '" + folder + "' was not found in history or on disk.");
    EXPECT_EQ(resolve_media_source(history_, "/nowhere/a.mp4").error(),
              "Media '/nowhere/a.mp4' was not found in history or on disk.");
    const fs::path text = temp_.path() / "notes.txt";
    std::ofstream(text) << "x";
    // This file exists and is regular, so it passes the disk check and fails on its extension.
    EXPECT_EQ(resolve_media_source(history_, text.string()).error(), kUnsupportedType);
}

// Only a regular file is a media source: what would block an open or a
// read is refused as not a regular file before any export starts.
TEST_F(MediaLookupTest, MediaSourceIsARegularFileOnly) {
    const fs::path file = temp_.path() / "take.mp4";
    std::ofstream(file) << "x";
    const fs::path fifo = temp_.path() / "fifo.mp4";
    // Opening a FIFO for reading normally waits for a writer, and none ever comes here. The lookup
    // has to judge it by its status alone, or this test would hang.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink(file, temp_.path() / "link.mp4");
    fs::create_symlink(fifo, temp_.path() / "fifo-link.mp4");
    // "piped" sends the FIFO through the history branch, while its plain path in the table goes
    // through the disk branch; both must refuse it with the same words.
    put({entry("piped", "save", fifo.string()),
         entry("gone", "save", (temp_.path() / "gone.mp4").string())});
    const std::string folder = (temp_.path() / "folder.mp4").string();
    fs::create_directory(folder);
    const struct Case {
        std::string source;
        std::optional<std::string> refusal;  // after "Media '<source>' "
    } cases[] = {
        {file.string(), std::nullopt},
        {(temp_.path() / "link.mp4").string(), std::nullopt},
        {fifo.string(), "is not a regular file."},
        {(temp_.path() / "fifo-link.mp4").string(), "is not a regular file."},
        {"piped", "is not a regular file."},
        {folder, "was not found in history or on disk."},
        // A saved file that is gone is the export's to report.
        {"gone", std::nullopt},
    };
    for (const Case& c : cases) {
        auto source = resolve_media_source(history_, c.source);
        EXPECT_EQ(source.has_value(), !c.refusal) << c.source;
        // EXPECT does not stop the loop, so `!source` is tested again: error() must not be read
        // from a lookup that succeeded.
        if (c.refusal && !source)
            EXPECT_EQ(source.error(), "Media '" + c.source + "' " + *c.refusal);
    }
}

TEST(RecordingDataDirTest, IdRules) {
    const std::expected<fs::path, std::string> data = fs::path("/data");
    // 64 characters is the longest id allowed; the list of bad ids starts with 65.
    EXPECT_EQ(recording_data_dir(data, std::string(64, 'a')).value(),
              fs::path("/data/recording-data") / std::string(64, 'a'));
    EXPECT_EQ(recording_data_dir(data, "Ab-9_z").value(), "/data/recording-data/Ab-9_z");
    for (std::string bad :
         {std::string(65, 'a'), std::string(), std::string("a.b"), std::string("a/b"),
          std::string("a\\b"), std::string("a b"), std::string("..")})
        EXPECT_EQ(recording_data_dir(data, bad).error(), kNotARecording) << bad;
    // "ok" is a valid id, so the folder's own error must come through unchanged.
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
    // The accepted cases show that header names match in any case, that an empty id or one with a
    // tab passes, and that the bare 8-byte signature is body enough. "true" and "01" are accepted
    // but do not ask. A good signature is still refused when the body is not raw, and so are its
    // first 7 bytes alone.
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
    // 8 signature bytes plus kMaxReviewPng - 8 zeros make exactly the limit, which passes; one
    // more byte is refused. The zeros also show that nothing past the signature is examined.
    std::string largest = signature + std::string(kMaxReviewPng - 8, '\0');
    const std::vector<platform::Header> id{{"quillex-review-id", "a"}};
    EXPECT_TRUE(parse_review_request_headers(id, true, largest));
    largest.push_back('\0');
    EXPECT_EQ(parse_review_request_headers(id, true, largest).error(),
              i18n::interface_text(kPngTooLarge));
}

}  // namespace
}  // namespace quillex::media_review
