/*
 * Follows a library image from its file stamp, through recognition, to an outcome recorded in a
 * text file, the index and the search corpus, and then tests the queue that hands ids to a worker.
 * Recognizers, index and library are small fakes, so no OCR engine runs, while the files are real
 * ones in a temporary directory. Queue tests share state with the host callbacks through a mutex
 * or atomics and wait on conditions, because the callbacks run while the test goes on. The last
 * test joins location, recognition, recording and error reporting for single items.
 */
#include "app/ocr/ocr_queue.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <mutex>

#include "app/ocr/library_text.hpp"
#include "platform/testing/scoped_temp_dir.hpp"
#include "platform/testing/waiting.hpp"

namespace quillex::app_ocr {
namespace {

using platform::testing::ScopedTempDir;
using platform::testing::wait_until;
using namespace std::chrono_literals;

// A flat image with every channel at 200 and rows of w * 4 bytes, so the default 4 by 4 holds 64
// bytes. Widening to size_t first keeps the product out of 32-bit arithmetic.
std::string png_bytes(std::uint32_t w = 4, std::uint32_t h = 4) {
    image::Image img{w, h, std::size_t{w} * 4,
                     std::vector<std::uint8_t>(std::size_t{w} * h * 4, 200)};
    auto png = image::encode_png(image::view_of(img));
    return std::string(png->begin(), png->end());
}

// A small PNG whose header claims another size (CRC fixed up), so the size
// rules can be tried without megapixels of data.
std::string png_claiming(std::uint32_t w, std::uint32_t h) {
    std::string png = png_bytes();
    for (int i = 0; i < 4; ++i) {
        // In a PNG the 8-byte signature, the chunk length and the chunk type come before the width
        // at offset 16 and the height at 20, both big-endian: 8000 is written as 00 00 1F 40.
        png[16 + i] = static_cast<char>((w >> (24 - 8 * i)) & 0xFF);
        png[20 + i] = static_cast<char>((h >> (24 - 8 * i)) & 0xFF);
    }
    // The checksum covers the 4-byte chunk type and its 13 data bytes, hence 17 bytes from offset
    // 12, and is stored right after them at 29. With the old value a decoder could reject the
    // header before looking at the size.
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(png.data() + 12), 17);
    for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<char>((crc >> (24 - 8 * i)) & 0xFF);
    return png;
}

// The text is captured by value because the recognizer outlives this call. It gives one line of a
// single word, whatever the image shows.
Recognizer lines_of(std::string text) {
    return [text](const image::Image&) {
        return std::expected<std::vector<ocr::OcrLine>, std::string>(
            std::vector<ocr::OcrLine>{{text, {{text, 0, 0, 1, 1}}, 0, 0, 1, 1}});
    };
}

TEST(ImageFileStamp, OnlyRegularFilesHaveOne) {
    ScopedTempDir dir;
    const auto file = dir.write("a.png", "12345");
    const auto stamp = image_file_stamp(file);
    ASSERT_TRUE(stamp.has_value());
    EXPECT_EQ(stamp->size, 5u);
    // 123,999,999 ns is just short of 124 ms, so rounding to nearest would give 124 and only
    // truncation gives 123.
    const timespec known[2] = {{1'700'000'000, 123'999'999}, {1'700'000'000, 123'999'999}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), known, 0), 0);
    EXPECT_EQ(image_file_stamp(file)->modified_ms, 1'700'000'000'123u);  // rounded down
    // Five seconds before the epoch has no unsigned form; the stamp is held at 0 and does not wrap
    // to a huge number.
    const timespec before_1970[2] = {{-5, 0}, {-5, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), before_1970, 0), 0);
    EXPECT_EQ(image_file_stamp(file)->modified_ms, 0u);
    // The link points at a regular file and still gets no stamp, so it is the link itself that is
    // judged, not its target.
    std::filesystem::create_symlink(file, dir / "link.png");
    std::filesystem::create_directory(dir / "folder.png");
    EXPECT_FALSE(image_file_stamp(dir / "link.png").has_value());
    EXPECT_FALSE(image_file_stamp(dir / "folder.png").has_value());
    EXPECT_FALSE(image_file_stamp(dir / "missing.png").has_value());
}

TEST(RecognizeLibraryImage, OutcomesByFileAndSize) {
    ScopedTempDir dir;
    struct Case {
        std::string name;  // the file's name decides the format
        std::string content;
        std::optional<OcrOutcome::Kind> expected;
    };
    // The extension is matched in any letter case, and PNG data under a .jpg or .bmp name fails.
    // 8000 x 6000 is 48,000,000 pixels and is skipped, a side of 16385 fails, and 16384 x 2000, or
    // 32,768,000 pixels, gets past both size rules.
    const Case cases[] = {
        {"shot.PNG", png_bytes(), OcrOutcome::Kind::done},
        {"shot.png", "this is no image", OcrOutcome::Kind::failed},
        {"shot.bmp", png_bytes(), OcrOutcome::Kind::failed},
        {"wrong.jpg", png_bytes(), OcrOutcome::Kind::failed},
        {"big.png", png_claiming(8000, 6000), OcrOutcome::Kind::skipped},
        {"wide.png", png_claiming(16385, 10), OcrOutcome::Kind::failed},
        // within the side limit, so the header passes and the data fails
        {"broken.png", png_claiming(16384, 2000), OcrOutcome::Kind::failed},
    };
    for (const auto& c : cases) {
        const auto path = dir.write(c.name, c.content);
        // The stamp is taken after the write, so it matches the file and an outcome must come
        // back, even for unreadable images.
        auto outcome = recognize_library_image(path, *image_file_stamp(path), lines_of("hello"));
        ASSERT_TRUE(outcome.has_value()) << c.name;
        EXPECT_EQ(outcome->kind, *c.expected) << c.name;
        if (outcome->kind == OcrOutcome::Kind::done) {
            EXPECT_EQ(outcome->text, "hello");
        }
    }
}

TEST(RecognizeLibraryImage, AChangedFileGivesNoOutcomeAndErrorsGiveFailed) {
    ScopedTempDir dir;
    const auto path = dir.write("a.png", png_bytes());
    FileStamp old = *image_file_stamp(path);
    // One byte of difference in size is enough to count as another file. No outcome means there is
    // nothing to record, unlike a failed outcome.
    old.size += 1;
    EXPECT_FALSE(recognize_library_image(path, old, lines_of("x")).has_value());
    EXPECT_FALSE(recognize_library_image(dir / "gone.png", old, lines_of("x")).has_value());

    // An engine error on an unchanged file is a real outcome of kind failed, not a missing one.
    const Recognizer broken = [](const image::Image&) {
        return std::expected<std::vector<ocr::OcrLine>, std::string>(
            std::unexpected(std::string("engine")));
    };
    auto failed = recognize_library_image(path, *image_file_stamp(path), broken);
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(failed->kind, OcrOutcome::Kind::failed);
}

TEST(RecognizeLibraryImage, LongTextIsCutOnACharacterBoundary) {
    ScopedTempDir dir;
    const auto path = dir.write("a.png", png_bytes());
    // 35,000 characters of two bytes make 70,000 bytes, over the limit of 65,536. That limit falls
    // between two characters here; with a leading "a" it falls inside one, so the cut moves back
    // to 1 + 2 * 32,767 = 65,535.
    std::string two_byte;
    for (int i = 0; i < 35'000; ++i) two_byte += "\xC3\xA9";
    auto even = recognize_library_image(path, *image_file_stamp(path), lines_of(two_byte));
    EXPECT_EQ(even->text.size(), 65'536u);
    auto odd = recognize_library_image(path, *image_file_stamp(path), lines_of("a" + two_byte));
    EXPECT_EQ(odd->text.size(), 65'535u);
}

// Stands in for the library index and keeps what was saved. The view's callback holds a pointer to
// this object, so the object must outlive the view and must not move; `fail` is read at each save,
// not when the view is made.
struct FakeIndex {
    std::vector<std::pair<TextState, FileStamp>> saved;
    bool fail = false;
    LibraryRecordView view() {
        LibraryRecordView v;
        // Both flags start in the state that lets a save through, so a test changes only the
        // condition it is about.
        v.history_has_saved_entry = true;
        v.store_loaded = true;
        v.save_entry = [this](TextState s, const FileStamp& f) -> std::expected<void, std::string> {
            if (fail) return std::unexpected(std::string("disk full"));
            saved.emplace_back(s, f);
            return {};
        };
        return v;
    }
};

TEST(RecordOcrOutcome, WritesTextIndexAndCorpusOrNothing) {
    ScopedTempDir dir;
    LibraryTextCache corpus;
    const FileStamp stamp{10, 20};
    const OcrOutcome done{OcrOutcome::Kind::done, "Invoice Total"};

    FakeIndex index;
    auto view = index.view();
    // Equal first and second stamps mean the file did not change while it was being read.
    ASSERT_TRUE(record_ocr_outcome(done, dir.path(), "ab12", stamp, stamp, true, view, corpus));
    EXPECT_EQ(dir.read("library/text/ab12.txt"), "Invoice Total");
    ASSERT_EQ(index.saved.size(), 1u);
    EXPECT_EQ(index.saved[0].first, TextState::done);
    EXPECT_EQ(index.saved[0].second, stamp);
    // The query is lower case and the text is not; they meet because both are folded before
    // comparing.
    EXPECT_EQ(library_text_search(corpus, "invoice"), std::vector<std::string>{"ab12"});

    // A failed index save must leave no trace: there is no text file for cd34, and the search
    // still finds only ab12 although both texts are the same.
    FakeIndex failing;
    failing.fail = true;
    auto failing_view = failing.view();
    auto failed =
        record_ocr_outcome(done, dir.path(), "cd34", stamp, stamp, true, failing_view, corpus);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), "disk full");
    EXPECT_FALSE(std::filesystem::exists(dir / "library/text/cd34.txt"));
    EXPECT_TRUE(library_text_search(corpus, "invoice") == std::vector<std::string>{"ab12"});

    // A skipped image still gets its state into the index, but has no text to write.
    FakeIndex skipped;
    auto skipped_view = skipped.view();
    ASSERT_TRUE(record_ocr_outcome({OcrOutcome::Kind::skipped, {}}, dir.path(), "ef56", stamp,
                                   stamp, true, skipped_view, corpus));
    ASSERT_EQ(skipped.saved.size(), 1u);
    EXPECT_EQ(skipped.saved[0].first, TextState::skipped);
    EXPECT_FALSE(std::filesystem::exists(dir / "library/text/ef56.txt"));

    // Nothing at all when the file changed, the entry went stale or indexing is off.
    struct Case {
        std::string name;
        std::optional<FileStamp> stamp2;
        bool stale, index_text;
    };
    // Each case changes one condition of the successful call above. The call still returns
    // success, since having nothing to record is not an error.
    for (const Case& c : {Case{"changed", FileStamp{11, 20}, false, true},
                          Case{"vanished", std::nullopt, false, true},
                          Case{"stale", stamp, true, true}, Case{"off", stamp, false, false}}) {
        FakeIndex idx;
        auto v = idx.view();
        v.entry_stale = c.stale;
        EXPECT_TRUE(
            record_ocr_outcome(done, dir.path(), "aa11", stamp, c.stamp2, c.index_text, v, corpus))
            << c.name;
        EXPECT_TRUE(idx.saved.empty()) << c.name;
        EXPECT_FALSE(std::filesystem::exists(dir / "library/text/aa11.txt")) << c.name;
    }
}

// Records what the worker processed, in order.
struct Processed {
    // Guards `ids`, which the host callback fills while the test polls it.
    std::mutex mutex;
    std::vector<std::string> ids;
    void add(const std::string& id) {
        std::lock_guard lock(mutex);
        ids.push_back(id);
    }
    // Returns a copy made under the lock, so the caller can compare it while more ids arrive.
    std::vector<std::string> get() {
        std::lock_guard lock(mutex);
        return ids;
    }
};

TEST(OcrQueue, ProcessesItemsInOrderAfterTheirDelay) {
    Processed processed;
    OcrQueue::Host host;
    // The callback refers to `processed`, which is declared before the queue and so is destroyed
    // after it.
    host.process = [&](const std::string& id, const std::function<bool()>&) { processed.add(id); };
    OcrQueue queue(host, {200ms, 1s});
    // Taken before the first submit, so the measured time cannot come out shorter than the delay.
    // Only a lower bound is checked, as a busy machine may take longer.
    const auto start = std::chrono::steady_clock::now();
    ocr_queue_submit(queue, "a1");
    ocr_queue_submit(queue, "b2");
    ocr_queue_submit(queue, "c3");
    ASSERT_TRUE(wait_until([&] { return processed.get().size() == 3; }));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
    EXPECT_EQ(processed.get(), (std::vector<std::string>{"a1", "b2", "c3"}));
}

TEST(OcrQueue, NotifyAbandonsQueuedAndRunningWork) {
    Processed processed;
    std::atomic<bool> release{false};
    std::atomic<bool> running{false};
    std::atomic<int> abandoned{0};
    OcrQueue::Host host;
    host.process = [&](const std::string& id, const std::function<bool()>& current) {
        if (id == "slow") {
            running = true;
            // Holds the worker inside "slow" so that "dropped" is still queued when the notify
            // comes.
            wait_until([&] { return release.load(); });
            if (!current()) ++abandoned;
            return;
        }
        processed.add(id);
    };
    OcrQueue queue(host, {10ms, 1s});
    ocr_queue_submit(queue, "slow");
    ocr_queue_submit(queue, "dropped");
    // Without this wait the notify could arrive before "slow" had started; it would then be
    // dropped from the queue and `abandoned` would stay 0.
    ASSERT_TRUE(wait_until([&] { return running.load(); }));
    ocr_queue_notify(queue);
    // Released only after the notify, so `current` is asked when the item is already out of date.
    release = true;
    ocr_queue_submit(queue, "after");
    ASSERT_TRUE(wait_until([&] { return !processed.get().empty(); }));
    // Items run in order, so "dropped" would have shown up before "after" if the notify had left
    // it queued. "after" was submitted later and belongs to the new generation.
    EXPECT_EQ(processed.get(), std::vector<std::string>{"after"});
    EXPECT_EQ(abandoned.load(), 1);
    EXPECT_EQ(queue.generation(), 1u);
}

TEST(OcrQueue, WaitsWhileARecordingRuns) {
    Processed processed;
    std::atomic<bool> recording{true};
    std::atomic<int> checks{0};
    OcrQueue::Host host;
    host.recording_running = [&] {
        ++checks;
        return recording.load();
    };
    host.process = [&](const std::string& id, const std::function<bool()>&) { processed.add(id); };
    OcrQueue queue(host, {10ms, 50ms});
    ocr_queue_submit(queue, "a1");
    // Three checks show that the queue asks again while the recording lasts and keeps the item
    // waiting meanwhile.
    ASSERT_TRUE(wait_until([&] { return checks.load() >= 3; }));
    EXPECT_TRUE(processed.get().empty());
    // The item submitted earlier now runs without a second submit.
    recording = false;
    ASSERT_TRUE(wait_until([&] { return processed.get().size() == 1; }));
}

class FakeLibrary : public OcrLibraryAccess {
  public:
    std::filesystem::path folder;
    std::optional<std::filesystem::path> location;
    std::vector<std::string> errors;
    int records = 0;
    std::optional<std::filesystem::path> data_folder() override { return folder; }
    // Gives the same location for any id; an empty one stands for an id without a saved file.
    std::optional<std::filesystem::path> saved_location(std::string_view) override {
        return location;
    }
    std::expected<void, std::string> record(const OcrOutcome& outcome, const std::filesystem::path&,
                                            std::string_view, const FileStamp&,
                                            const std::optional<FileStamp>&) override {
        // Counted before the possible failure, so a refused record counts too. The recognized text
        // serves as the switch: "fail" makes the write fail.
        ++records;
        if (outcome.text == "fail") return std::unexpected(std::string("index write failed"));
        return {};
    }
    void report_error(const std::string& message) override { errors.push_back(message); }
};

TEST(ProcessOcrItem, RecordsAndReportsOnlyForCurrentItemsWithAFile) {
    ScopedTempDir dir;
    FakeLibrary library;
    library.folder = dir.path();
    library.location = dir.write("shot.png", png_bytes());
    process_ocr_item(
        "ab12", [] { return true; }, library, lines_of("fail"));
    EXPECT_EQ(library.records, 1);
    EXPECT_EQ(library.errors, std::vector<std::string>{"index write failed"});

    // Three items that must stop before recording: one no longer current, one whose file is
    // missing and one without a location. The count stays at 1 from the first call.
    process_ocr_item(
        "ab12", [] { return false; }, library, lines_of("ok"));
    library.location = dir / "missing.png";
    process_ocr_item(
        "ab12", [] { return true; }, library, lines_of("ok"));
    library.location.reset();
    process_ocr_item(
        "ab12", [] { return true; }, library, lines_of("ok"));
    EXPECT_EQ(library.records, 1);
}

}  // namespace
}  // namespace quillex::app_ocr
