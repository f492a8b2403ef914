/*
 * Drives the media review commands for GIFs, clips and stills through `call` and checks the
 * answer, the files on disk and the history together. Two fixtures prepare an app with scripted
 * dialogs and a temporary output folder: one works on a real FFmpeg-made recording, the other
 * posts a small PNG as the request body. An answer takes one of three forms: a JSON string with
 * the saved path, a JSON null for a cancelled export, or an error text. Refusal tests also check
 * that the output folder gained nothing, and some that the single GIF slot can be taken again.
 */
#include "app/shell/media_review_link.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <mutex>
#include <set>

#include "app/encoding/ffmpeg_lookup.hpp"
#include "app/media_review/ffmpeg_runner.hpp"
#include "app/media_review/gif_export.hpp"
#include "app/media_review/test_video.hpp"
#include "app/shell/scripted_dialogs_fixture.hpp"
#include "app/shell/shell_test_fixture.hpp"
#include "app/shell/studio_link.hpp"
#include "app/studio/export_slots.hpp"
#include "shared/image/limits.hpp"

namespace quillex::shell {
namespace {

namespace fs = std::filesystem;
using testing::object;

// Fixture for the GIF and clip exports. SetUp leaves a two-second 320x240 recording and a
// placeholder image in the history, and an empty output folder, so a test can compare the folder's
// whole contents with the names it expects.
class ReviewGifCommandsTest : public testing::ShellTest {
  protected:
    void SetUp() override {
        auto owned = std::make_unique<testing::ScriptedDialogs>();
        // The raw pointer is taken before the move, because the app owns the dialogs from then on.
        // It lets a test script answers and read the requests made, and is valid only while the
        // app keeps this object.
        dialogs_ = owned.get();
        app_->set_dialogs(std::move(owned));
        // Receives the progress of exports started with `gif_args`, which names channel 9.
        // Messages for other ids are declined with false. The text has to be a plain integer,
        // since `std::stoi` throws on anything else.
        app_->set_channel_sink([this](std::string_view, std::uint64_t id, std::string_view text) {
            if (id != 9) return false;
            const int value = std::stoi(std::string(text));
            {
                // The lock ends with this block, before the callback runs. A callback may start
                // another export that reports to the same channel, and holding a non-recursive
                // mutex across that could deadlock.
                std::lock_guard lock(mutex_);
                heard_.push_back(value);
            }
            if (on_progress_) on_progress_(value);
            return true;
        });
        fs::create_directories(out());
        // The snapshot is a copy: nothing changes in the app until the whole object is handed back
        // with `replace`.
        auto settings = app_->state().settings.snapshot();
        settings.recording_directory = out().string();
        // The template fixes the base name, so the clip test can expect exactly "clip.mp4" in
        // `out()`.
        settings.recording_name_template = "clip";
        settings.quick_access_show = settings::QuickAccessShow::never;
        app_->state().settings.replace(settings);

        auto ffmpeg = encoding::find_ffmpeg();
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so no test goes on
        // with an empty `video_id_`.
        ASSERT_TRUE(ffmpeg) << "FFmpeg is part of the build's dependencies";
        const fs::path take = folder_.path() / "take.mp4";
        ASSERT_TRUE(media_review::testing::make_test_video(*ffmpeg, take,
                                                           "size=320x240:rate=30:duration=2"));
        video_id_ = add_history("save", take.string());
        // Three letters are enough here: the tests use this entry only to be refused as something
        // other than a recording.
        folder_.write("shot.png", "png");
        image_id_ = add_history("save", (folder_.path() / "shot.png").string());
    }

    // Adds an entry directly, without an export. The file isn't created here, so a caller writes
    // it first when the command under test needs it. On failure the expectation is recorded and
    // the id becomes an empty string, which lets the test run on.
    std::string add_history(std::string kind, std::string location) {
        auto id = app_->state().history.history_add_entry(std::move(kind), std::move(location),
                                                          std::nullopt, nullptr);
        EXPECT_TRUE(id);
        return id.value_or("");
    }
    fs::path out() const { return folder_.path() / "out"; }
    // Lists the direct entries of `folder`, subfolders included, so a leftover staging folder
    // shows up as well as a stray file. The folder must exist, as the iterator throws otherwise.
    std::set<std::string> names(const fs::path& folder) const {
        std::set<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder))
            found.insert(entry.path().filename());
        return found;
    }
    // Builds a valid GIF request that a test then spoils or adjusts in one place. It keeps the
    // range from 0 to `end` of a two-second edit, so an `end` above 2 is invalid. The options are
    // width, height and frames per second in that order, and the doubled braces are literal ones
    // for `fmt::format`.
    json::Value gif_args(std::string id, bool ask = false, std::string token = "t",
                         double end = 1.0) {
        return object({{"id", std::move(id)},
                       {"edit", *json::parse(fmt::format(
                                    R"({{"ranges":[{{"start":0,"end":{}}}],"volume":1,"rate":1,)"
                                    R"("duration":2,"dimensions":[320,240]}})",
                                    end))},
                       {"options", *json::parse("[160,160,10]")},
                       {"ask", ask},
                       {"token", std::move(token)},
                       {"progress", "__CHANNEL__:9"}});
    }
    // Returns a copy made under the lock, so the caller can walk through it while the sink may
    // still be adding values.
    std::vector<int> heard() {
        std::lock_guard lock(mutex_);
        return heard_;
    }
    // Both the kind and the exact path text must match; an entry of kind "copy" for the same file
    // does not count.
    bool saved_in_history(const std::string& location) {
        for (const auto& entry : app_->state().history.get_history())
            if (entry.kind == "save" && entry.location == location) return true;
        return false;
    }

    testing::ScriptedDialogs* dialogs_ = nullptr;
    std::string video_id_;
    std::string image_id_;
    // Guards `heard_` alone. `on_progress_` is set by a test before its export starts and is read
    // without the lock.
    std::mutex mutex_;
    std::vector<int> heard_;
    // Optional hook, called with each progress value after it was stored. It runs inside the
    // export's own reporting, so a test can act while that export still holds the slot.
    std::function<void(int)> on_progress_;
};

TEST_F(ReviewGifCommandsTest, ExportsWithProgressIntoTheHistoryAndCopiesOnlySavedGifs) {
    auto answer = call("export_review_gif", gif_args(video_id_));
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->kind, Answer::Kind::json) << answer->data;
    auto path = json::parse(answer->data);
    ASSERT_TRUE(path && path->is_string()) << answer->data;
    const fs::path saved(path->as_string());
    EXPECT_EQ(saved.parent_path(), out());
    // Exact equality, not mere presence: a temporary file or folder left beside the GIF would fail
    // here.
    EXPECT_EQ(names(out()), std::set<std::string>{saved.filename().string()});
    std::ifstream in(saved, std::ios::binary);
    // Zero-filled, so that a file shorter than six bytes gives a mismatch rather than a comparison
    // of unset memory.
    char magic[6] = {};
    in.read(magic, 6);
    EXPECT_EQ(std::string(magic, 6), "GIF89a");
    EXPECT_TRUE(saved_in_history(saved.string()));

    const std::vector<int> values = heard();
    // The start and end marks are two separate values, so even an export without any step between
    // them must have reported twice.
    ASSERT_GE(values.size(), 2u);
    EXPECT_EQ(values.front(), 0);
    EXPECT_EQ(values.back(), -1);
    // Skips the first and the last value, which are the 0 and the -1 checked above. With exactly
    // two values the body never runs; `i + 1 < size` also avoids subtracting from an unsigned
    // size.
    for (std::size_t i = 1; i + 1 < values.size(); ++i) {
        EXPECT_GE(values[i], 1);
        EXPECT_LE(values[i], 95);
    }

    // Only a saved GIF's absolute path is put on the clipboard (the copy
    // itself is checked on a desktop, in the integration tests).
    folder_.write("other.gifx", "x");
    const std::string loose = (folder_.path() / "other.gifx").string();
    add_history("save", loose);
    const std::string copied_only = (folder_.path() / "copied.gif").string();
    folder_.write("copied.gif", "GIF89a");
    add_history("copy", copied_only);
    // Each location breaks one condition: a saved file with the wrong extension, a GIF recorded as
    // "copy" only, the saved GIF by bare name instead of its full path, and a path with neither
    // file nor entry.
    for (const std::string& location :
         {loose, copied_only, saved.filename().string(), (out() / "missing.gif").string()}) {
        auto refused = call("copy_review_gif", object({{"location", location}}));
        ASSERT_TRUE(refused) << location;
        EXPECT_EQ(refused->data, "gif_failed") << location;
    }
}

// Each case changes one thing in a valid request, so the expected error can only come from that
// change. After all of them the channel, the folder and the slot must look as if no export had
// been asked for.
TEST_F(ReviewGifCommandsTest, RefusalsComeBeforeAnyWorkAndLeaveTheSlotFree) {
    struct Case {
        const char* what;
        json::Value arguments;
        std::string error;
    };
    // Both ranges are valid by themselves and do not overlap; only their order is wrong, with 1 to
    // 1.5 placed ahead of 0 to 0.5.
    json::Value backwards = gif_args(video_id_);
    backwards["edit"] = *json::parse(
        R"({"ranges":[{"start":1,"end":1.5},{"start":0,"end":0.5}],"volume":1,"rate":1,)"
        R"("duration":2,"dimensions":[320,240]})");
    // The range ends at 2.5 while the edit states a duration of 2.
    json::Value past_end = gif_args(video_id_, false, "t", 2.5);
    json::Value too_high = gif_args(video_id_);
    // One above the accepted height. This is the case with an error of its own, `gif_limit`,
    // whereas a width of 1281 gives the general `gif_failed`.
    too_high["options"] = *json::parse("[160,4097,10]");
    json::Value too_wide = gif_args(video_id_);
    too_wide["options"] = *json::parse("[1281,100,10]");
    json::Value no_options = gif_args(video_id_);
    no_options["options"] = *json::parse("[160,100]");
    // A bare number in place of the "__CHANNEL__:9" text. It is refused while the arguments are
    // read, so the error names the argument and not the export.
    json::Value no_channel = gif_args(video_id_);
    no_channel["progress"] = json::Value(9.0);
    const Case cases[] = {
        {"ranges out of order", backwards, "gif_failed"},
        {"range past the end", past_end, "gif_failed"},
        {"height past its limit", too_high, "gif_limit"},
        {"width out of range", too_wide, "gif_failed"},
        {"two options", no_options,
         "invalid args `options` for command `export_review_gif`: invalid length 2, expected "
         "struct GifOptions with 3 elements"},
        {"unknown entry", gif_args("no-such-id"), "gif_failed"},
        {"an image", gif_args(image_id_), "gif_failed"},
        {"no channel", no_channel,
         "invalid args `progress` for command `export_review_gif`: invalid value: 9, expected a "
         "string in the format \"__CHANNEL__:ID\""},
    };
    for (const Case& c : cases) {
        auto answer = call("export_review_gif", c.arguments);
        ASSERT_TRUE(answer) << c.what;
        EXPECT_EQ(answer->kind, Answer::Kind::error_text) << c.what;
        EXPECT_EQ(answer->data, c.error) << c.what;
    }
    // A recording whose file became a FIFO is refused at once, not handed to
    // FFmpeg to wait on while it holds the slot.
    const fs::path fifo = folder_.path() / "pipe.mp4";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string piped = add_history("save", fifo.string());
    // Opening a FIFO for reading blocks until a writer appears, so the call runs on its own thread
    // and the test can notice a hang instead of sharing it.
    auto refused =
        std::async(std::launch::async, [&] { return call("export_review_gif", gif_args(piped)); });
    // The limit only bounds a failing run; a refusal that never opens the file is ready long
    // before.
    const bool answered = refused.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    if (!answered) {
        // Let a reader stuck in its open go, so that the test ends.
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) ::close(writer);
    }
    EXPECT_TRUE(answered);
    // `get` waits without a limit, which is why a stuck reader has to be released first.
    auto fifo_answer = refused.get();
    ASSERT_TRUE(fifo_answer);
    EXPECT_EQ(fifo_answer->data, "gif_failed");

    // Not even the starting 0 was reported, so every refusal came before the progress began.
    EXPECT_TRUE(heard().empty());
    EXPECT_TRUE(names(out()).empty());
    // Taking the slot succeeds only if no refused request still holds it. It is given back right
    // after, so the check itself does not occupy it.
    auto free = app_gif_export_slot(*app_).take("free");
    ASSERT_TRUE(free);
    media_review::unregister_gif_export(*free);
}

// Three exports in a row share the dialogs, so the number of recorded requests grows from one to
// three. They cover a closed dialog, a dialog that could not be shown and a chosen file.
TEST_F(ReviewGifCommandsTest, TheSaveDialogChoosesTheFileOrEndsTheExport) {
    // Closed without a choice: null, and the slot is free at once.
    auto closed = call("export_review_gif", gif_args(video_id_, true));
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->data, "null");
    ASSERT_EQ(dialogs_->files.size(), 1u);
    EXPECT_EQ(dialogs_->files[0].title, "Save recording");
    EXPECT_EQ(dialogs_->files[0].filter_name, "GIF");
    EXPECT_EQ(dialogs_->files[0].extensions, std::vector<std::string>{"gif"});
    EXPECT_TRUE(dialogs_->files[0].proposed_name.ends_with(".gif"));

    // A dialog that fails is an error to the caller, unlike one the user closed, which answers
    // null.
    dialogs_->path_answer =
        std::unexpected(DialogError{DialogError::Kind::no_window, "Main window is unavailable."});
    auto lost = call("export_review_gif", gif_args(video_id_, true));
    ASSERT_TRUE(lost);
    EXPECT_EQ(lost->data, "gif_failed");

    // "ask" in the settings shows the dialog without the flag; the chosen
    // file is replaced, as the user confirmed in the dialog.
    auto settings = app_->state().settings.snapshot();
    settings.recording_destination = upload_profiles::ImageDestination::ask;
    app_->state().settings.replace(settings);
    fs::create_directories(folder_.path() / "chosen");
    folder_.write("chosen/mine.gif", "old");
    const fs::path chosen = folder_.path() / "chosen" / "mine.gif";
    dialogs_->path_answer = std::optional<fs::path>(chosen);
    auto saved = call("export_review_gif", gif_args(video_id_));
    ASSERT_TRUE(saved);
    // The answer is the chosen path written as a JSON string, so the comparison goes through the
    // same writer to get equal quoting and escaping.
    EXPECT_EQ(saved->data, json::write_compact(json::Value(chosen.string())));
    EXPECT_EQ(names(chosen.parent_path()), std::set<std::string>{"mine.gif"});
    // The old content was the three bytes of "old"; a larger file shows that the GIF took its
    // place.
    EXPECT_GT(fs::file_size(chosen), 3u);
    EXPECT_EQ(dialogs_->files.size(), 3u);
}

// The second export and the cancels are sent from inside the first one's progress callback, the
// moment at which the slot is certain to be held. No sleeping or timing is needed.
TEST_F(ReviewGifCommandsTest, OneExportAtATimeAndACancelByItsTokenEndsItWithNull) {
    std::atomic<bool> once{false};
    std::optional<Answer> second;
    std::vector<std::string> cancels;
    on_progress_ = [&](int value) {
        // Acts on the first 0 only. The value is tested first, so other values do not use up the
        // flag, and the flag stops a nested export that reports 0 from starting yet another one.
        if (value != 0 || once.exchange(true)) return;
        second = call("export_review_gif", gif_args(video_id_, false, "other"));
        // The refused export never held the slot, so its token "other" matches nothing and gives
        // false. "mine" cancels the running export and gives true; the repeat finds it already
        // cancelled and gives false.
        for (const char* token : {"other", "mine", "mine"}) {
            auto cancelled = call("cancel_review_gif", object({{"token", token}}));
            cancels.push_back(cancelled ? cancelled->data : "none");
        }
    };
    auto answer = call("export_review_gif", gif_args(video_id_, false, "mine", 2.0));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->data, "null");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->data, "gif_failed");
    EXPECT_EQ(cancels, (std::vector<std::string>{"false", "true", "false"}));
    EXPECT_TRUE(names(out()).empty());  // no GIF, no staging folder
    const std::vector<int> values = heard();
    // -1 marks a finished GIF, so a cancelled export must not send it. The refused second export
    // used the same channel and is covered by the count as well.
    EXPECT_EQ(std::count(values.begin(), values.end(), -1), 0);
    auto free = app_gif_export_slot(*app_).take("free");
    ASSERT_TRUE(free);
    media_review::unregister_gif_export(*free);
}

// Fixture for saving and copying stills. The image travels in the request body and the history id
// in a header, so the three history files can hold a few letters instead of real media. The
// entries still have to be of the right sort for each command.
class ReviewStillsTest : public testing::ShellTest {
  protected:
    void SetUp() override {
        auto owned = std::make_unique<testing::ScriptedDialogs>();
        dialogs_ = owned.get();
        app_->set_dialogs(std::move(owned));
        fs::create_directories(shots());
        configure([&](settings::Settings& s) {
            s.save_directory = shots().string();
            s.image_name_template = "still";
            s.quick_access_show = settings::QuickAccessShow::never;
        });
        folder_.write("take.mp4", "video");
        folder_.write("shot.png", "png");
        folder_.write("loop.gif", "gif");
        video_id_ = add_history((folder_.path() / "take.mp4").string());
        image_id_ = add_history((folder_.path() / "shot.png").string());
        gif_id_ = add_history((folder_.path() / "loop.gif").string());
        // Six by four pixels with four bytes each, 96 bytes in all, every one set to 200.
        std::vector<std::uint8_t> rgba(6 * 4 * 4, 200);
        auto encoded = image::encode_rgba_png(rgba, 6, 4);
        ASSERT_TRUE(encoded);
        png_.assign(encoded->begin(), encoded->end());
    }

    // Changes a copy of the current settings and puts it back whole, so values set by SetUp or an
    // earlier call stay as they were unless `change` touches them.
    template <class F>
    void configure(F change) {
        auto s = app_->state().settings.snapshot();
        change(s);
        app_->state().settings.replace(s);
    }
    std::string add_history(std::string location) {
        auto id = app_->state().history.history_add_entry("save", std::move(location), std::nullopt,
                                                          nullptr);
        EXPECT_TRUE(id);
        return id.value_or("");
    }
    // Sends a still the way the review window does, with `png_` as it is at that moment; a test
    // can replace `png_` to send a bad body. Without `ask` the header is left out entirely rather
    // than sent with an empty value.
    std::optional<Answer> send(std::string command, const std::string& id,
                               std::optional<std::string> ask = std::nullopt) {
        Call c;
        c.command = std::move(command);
        c.window_label = "media-review";
        c.headers.push_back({"quillex-review-id", id});
        if (ask) c.headers.push_back({"quillex-review-ask", *ask});
        c.body = png_;
        return call(std::move(c));
    }
    // Gives no path for a missing answer, for an error text and for the null of a cancelled dialog
    // alike. A test that must tell these apart looks at the answer itself.
    static std::optional<fs::path> saved_path(const std::optional<Answer>& answer) {
        if (!answer || answer->kind != Answer::Kind::json) return std::nullopt;
        auto value = json::parse(answer->data);
        if (!value || !value->is_string()) return std::nullopt;
        return fs::path(value->as_string());
    }
    // Reads in binary mode so the bytes compare exactly. A file that cannot be opened reads as an
    // empty string, not as an error.
    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    std::set<std::string> names(const fs::path& folder) const {
        std::set<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder))
            found.insert(entry.path().filename());
        return found;
    }
    fs::path shots() const { return folder_.path() / "shots"; }

    testing::ScriptedDialogs* dialogs_ = nullptr;
    std::string video_id_, image_id_, gif_id_;
    std::string png_;
};

TEST_F(ReviewStillsTest, AFrameIsSavedAsReceivedUnderTheTemplateAndRecorded) {
    auto answer = send("save_review_frame", video_id_, "1");
    auto saved = saved_path(answer);
    ASSERT_TRUE(saved) << (answer ? answer->data : "no answer");
    EXPECT_EQ(saved->parent_path(), shots());
    EXPECT_EQ(saved->filename(), "still.png");
    EXPECT_EQ(read(*saved), png_);         // PNG output keeps the bytes
    EXPECT_TRUE(dialogs_->files.empty());  // the ask header means nothing for frames
    // The history may hold several entries, three of them from SetUp, so the flag gathers whether
    // any one matches both the kind and the saved path.
    bool recorded = false;
    for (const auto& entry : app_->state().history.get_history())
        recorded |= entry.kind == "save" && entry.location == saved->string();
    EXPECT_TRUE(recorded);
    // A second save never replaces the first.
    auto again = saved_path(send("save_review_frame", video_id_));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->filename(), "still-1.png");
    EXPECT_EQ(names(shots()), (std::set<std::string>{"still.png", "still-1.png"}));
}

TEST_F(ReviewStillsTest, JpegOutputIsEncodedAndNamedJpg) {
    // The setting is spelled "jpeg" while the file gets the extension ".jpg". The request body is
    // still a PNG, so the leading bytes checked below prove a conversion and not just a new name.
    configure([](settings::Settings& s) { s.format = "jpeg"; });
    auto saved = saved_path(send("save_review_image", image_id_));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->extension(), ".jpg");
    EXPECT_TRUE(read(*saved).starts_with("\xFF\xD8\xFF"));
}

TEST_F(ReviewStillsTest, WrongEntriesAndBodiesAreRefusedWithTheirTexts) {
    struct Case {
        const char* command;
        std::string id;
        std::string error;
    };
    // The body is a valid PNG in all of these, so only the entry can be the cause. A GIF is
    // refused by both sides: it is no recording to take a frame from and no still image either.
    const Case cases[] = {
        {"save_review_frame", image_id_, "review_export_failed"},
        {"save_review_frame", gif_id_, "review_export_failed"},
        {"save_review_image", video_id_, "This history item is not an image."},
        {"copy_review_image", gif_id_, "This history item is not an image."},
        {"save_review_image", "gone", "Media is no longer in Quillex's history."},
    };
    for (const Case& c : cases) {
        auto answer = send(c.command, c.id);
        ASSERT_TRUE(answer) << c.command;
        EXPECT_EQ(answer->kind, Answer::Kind::error_text) << c.command;
        EXPECT_EQ(answer->data, c.error) << c.command << " " << c.id;
    }
    // Now the entry is right and only the body is wrong, which gives an error about the body.
    png_ = "not a png";
    auto refused = send("save_review_frame", video_id_);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->data, "PNG image data is required");
    EXPECT_TRUE(names(shots()).empty());
}

// The first part leaves the scripted answer unset, which acts as a closed dialog. The later parts
// choose paths, and the last one checks that an image goes to the folder without a new request.
TEST_F(ReviewStillsTest, TheDialogFollowsTheDestinationAndTheAskHeader) {
    // "1" asks for images even with the folder destination; a cancel writes nothing.
    auto cancelled = send("save_review_image", image_id_, "1");
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(cancelled->data, "null");
    ASSERT_EQ(dialogs_->files.size(), 1u);
    EXPECT_EQ(dialogs_->files[0].title, "Save screenshot");
    EXPECT_EQ(dialogs_->files[0].proposed_name, "still.png");
    EXPECT_EQ(dialogs_->files[0].filter_name, "PNG");
    EXPECT_TRUE(names(shots()).empty());

    // The clipboard destination asks for frames only.
    configure([](settings::Settings& s) {
        s.image_destination = upload_profiles::ImageDestination::clipboard;
    });
    fs::create_directories(folder_.path() / "picked");
    folder_.write("picked/mine.png", "old");
    struct Case {
        const char* command;
        std::string id;
        fs::path chosen;
        std::string expected_name;
    };
    const fs::path picked = folder_.path() / "picked";
    // The order matters, as the files of earlier cases stay. The first writes "still.png"; the
    // second resolves "still" to that same name, finds it taken and gets "still-1.png". "mine.png"
    // exists from the start, so the third becomes "mine-1.png".
    const Case cases[] = {
        // The kept proposal, with or without its extension, takes the template.
        {"save_review_frame", video_id_, picked / "still.png", "still.png"},
        {"save_review_frame", video_id_, picked / "still", "still-1.png"},
        // An existing file is never replaced.
        {"save_review_frame", video_id_, picked / "mine.png", "mine-1.png"},
    };
    for (const Case& c : cases) {
        dialogs_->path_answer = std::optional<fs::path>(c.chosen);
        auto saved = saved_path(send(c.command, c.id));
        ASSERT_TRUE(saved) << c.chosen;
        EXPECT_EQ(*saved, picked / c.expected_name) << c.chosen;
    }
    EXPECT_EQ(read(picked / "mine.png"), "old");
    // Counted before the last save, so that equality afterwards proves no dialog was shown for it.
    const std::size_t asked = dialogs_->files.size();
    auto image = saved_path(send("save_review_image", image_id_));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->parent_path(), shots());
    EXPECT_EQ(dialogs_->files.size(), asked);
}

// The review's clip: the recording cut with its own sound, placed in the
// recordings folder under the template and recorded in the history.
TEST_F(ReviewGifCommandsTest, AClipKeepsTheRecordingsSoundAndNoKeptTimeWritesNothing) {
    auto ffmpeg = encoding::find_ffmpeg();
    ASSERT_TRUE(ffmpeg);
    // A recording of its own, because the one from SetUp has no sound and could not show that
    // sound is kept.
    const fs::path take = folder_.path() / "talk.mp4";
    ASSERT_TRUE(media_review::testing::make_test_video(*ffmpeg, take,
                                                       "size=320x240:rate=30:duration=2", true));
    const std::string id = add_history("save", take.string());
    // Clip requests carry neither a token nor a progress channel. `ranges` is pasted in as JSON
    // text, which lets a case pass an empty list.
    const auto clip_args = [&](std::string who, std::string ranges) {
        return object({{"id", std::move(who)},
                       {"edit", *json::parse(R"({"ranges":)" + ranges +
                                             R"(,"volume":1,"rate":1,"duration":2,)"
                                             R"("dimensions":[320,240]})")},
                       {"ask", false}});
    };
    auto answer = call("export_review_clip",
                       clip_args(id, R"([{"start":0.2,"end":0.9},{"start":1.2,"end":1.9}])"));
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->kind, Answer::Kind::json) << answer->data;
    auto path = json::parse(answer->data);
    ASSERT_TRUE(path && path->is_string()) << answer->data;
    const fs::path saved(path->as_string());
    EXPECT_EQ(saved, out() / "clip.mp4");
    EXPECT_TRUE(saved_in_history(saved.string()));
    auto [kinds, duration] = media_review::testing::probe_streams(*ffmpeg, saved);
    EXPECT_EQ(kinds, "video+audio");
    // The two ranges keep 0.7 seconds each, 1.4 together. The tolerance of 0.07 is about two
    // frames at 30 per second.
    EXPECT_NEAR(duration, 1.4, 0.07);

    struct Case {
        const char* what;
        json::Value arguments;
        std::string error;
    } cases[] = {
        {"no kept range", clip_args(id, "[]"), "review_invalid_edit"},
        {"past the end", clip_args(id, R"([{"start":1,"end":2.5}])"), "review_invalid_edit"},
        {"an image", clip_args(image_id_, R"([{"start":0,"end":1}])"),
         "Choose a video or audio recording."},
    };
    for (const Case& c : cases) {
        auto refused = call("export_review_clip", c.arguments);
        ASSERT_TRUE(refused) << c.what;
        EXPECT_EQ(refused->kind, Answer::Kind::error_text) << c.what;
        EXPECT_EQ(refused->data, c.error) << c.what;
    }
    // The one clip from the successful export is still all there is, so none of the refused
    // requests left a file or folder.
    EXPECT_EQ(names(out()), std::set<std::string>{"clip.mp4"});
}

// The review view sends its crop inside the edit: a clip and a GIF are cut
// to it. A crop outside the edit's dimensions is refused before any work; one
// inside claimed dimensions larger than the recording's makes the cut itself
// fail. Either way nothing is written.
TEST_F(ReviewGifCommandsTest, ClipsAndGifsAreCutToTheViewsCrop) {
    auto ffmpeg = encoding::find_ffmpeg();
    ASSERT_TRUE(ffmpeg);
    const auto edit = [](std::string crop, std::string dimensions = "[320,240]") {
        return *json::parse(R"({"ranges":[{"start":0,"end":1}],"volume":1,"rate":1,"duration":2,)"
                            R"("crop":)" +
                            crop + R"(,"dimensions":)" + dimensions + "}");
    };
    // Lies fully inside 320x240, reaching 200 across and 60 down, with even offsets and sizes. The
    // clip must come out at exactly 160x40.
    const std::string wide = R"({"x":40,"y":20,"width":160,"height":40})";
    auto clip = call("export_review_clip",
                     object({{"id", video_id_}, {"edit", edit(wide)}, {"ask", false}}));
    ASSERT_TRUE(clip);
    ASSERT_EQ(clip->kind, Answer::Kind::json) << clip->data;
    const fs::path clip_path(json::parse(clip->data)->as_string());
    auto probed = encoding::probe_media_with(*ffmpeg, clip_path, encoding::MediaKind::video);
    ASSERT_TRUE(probed) << probed.error();
    EXPECT_EQ(probed->width, 160u);
    EXPECT_EQ(probed->height, 40u);

    json::Value gif_request = gif_args(video_id_);
    gif_request["edit"] = edit(wide);
    // The options are given by name here, while `gif_args` uses a list; both forms are accepted.
    // 80x20 halves the crop in each direction and so keeps its shape.
    gif_request["options"] = *json::parse(R"({"width":80,"height":20,"fps":10})");
    auto gif = call("export_review_gif", gif_request);
    ASSERT_TRUE(gif);
    ASSERT_EQ(gif->kind, Answer::Kind::json) << gif->data;
    std::ifstream in(json::parse(gif->data)->as_string(), std::ios::binary);
    // Ten bytes cover the six of the signature and two each for width and height. They are
    // unsigned so that a value of 128 or more does not turn negative when the two halves are
    // joined.
    unsigned char header[10] = {};
    in.read(reinterpret_cast<char*>(header), 10);
    // The logical screen size, little-endian, after "GIF89a".
    EXPECT_EQ(header[6] | header[7] << 8, 80);
    EXPECT_EQ(header[8] | header[9] << 8, 20);

    // The clip and the GIF made above are already in the folder, so the refusals are measured
    // against this list and not against an empty one.
    const std::set<std::string> before = names(out());
    // The first crop ends at 300 + 100 = 400, beyond the width of 320. The second fits but starts
    // at an odd x. The third fits the 640x480 the edit claims, so it passes the check of the edit
    // and fails only once the 320x240 recording is cut.
    struct Case {
        const char* what;
        json::Value edit;
        std::string clip_error;
    } cases[] = {
        {"past the right edge", edit(R"({"x":300,"y":0,"width":100,"height":100})"),
         "review_invalid_edit"},
        {"odd offsets", edit(R"({"x":1,"y":0,"width":100,"height":100})"), "review_invalid_edit"},
        {"inside claimed dimensions only",
         edit(R"({"x":0,"y":0,"width":640,"height":480})", "[640,480]"), "review_export_failed"},
    };
    for (const Case& c : cases) {
        auto refused_clip = call("export_review_clip",
                                 object({{"id", video_id_}, {"edit", c.edit}, {"ask", false}}));
        ASSERT_TRUE(refused_clip) << c.what;
        EXPECT_EQ(refused_clip->kind, Answer::Kind::error_text) << c.what;
        EXPECT_EQ(refused_clip->data, c.clip_error) << c.what;
        json::Value refused_gif_request = gif_args(video_id_);
        refused_gif_request["edit"] = c.edit;
        auto refused_gif = call("export_review_gif", refused_gif_request);
        ASSERT_TRUE(refused_gif) << c.what;
        // For GIFs only the kind of answer is checked; `clip_error` holds the texts of the clip
        // command.
        EXPECT_EQ(refused_gif->kind, Answer::Kind::error_text) << c.what;
    }
    EXPECT_EQ(names(out()), before);
}

// A recording whose sound lies in a microphone sidecar gets that sound mixed
// into its clip, although the video itself is silent.
TEST_F(ReviewGifCommandsTest, AClipOfARecordingWithASidecarCarriesTheMix) {
    auto ffmpeg = encoding::find_ffmpeg();
    ASSERT_TRUE(ffmpeg);
    auto data = app_->data_folder();
    ASSERT_TRUE(data);
    // Sidecars are found by the history id of the recording, not by its file name, so the folder
    // must carry `video_id_`.
    const fs::path folder = *data / "recording-data" / video_id_;
    fs::create_directories(folder);
    { std::ofstream(folder / "audio-sources.json") << R"({"mic":true,"system":false})"; }
    // Makes a two-second mono tone as the microphone track, as long as the recording itself. The
    // file is written straight into the sidecar folder, and the run is limited to a minute.
    auto made = media_review::run_review_ffmpeg(
        {.program = *ffmpeg,
         .arguments = {"-hide_banner", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                       "sine=frequency=330:duration=2:sample_rate=44100", "-ac", "1", "-c:a",
                       "pcm_s16le", (folder / "mic.wav").string()},
         .stdin_mode = platform::StdioMode::null},
        std::chrono::seconds(60));
    // Two checks in one: the process could be run at all, and it ended with status 0. Without the
    // tone the clip would be silent for a reason unrelated to mixing.
    ASSERT_TRUE(made && made->status == 0);
    auto answer =
        call("export_review_clip",
             object({{"id", video_id_},
                     {"edit", *json::parse(R"({"ranges":[{"start":0.5,"end":1.5}],"volume":1,)"
                                           R"("rate":1,"duration":2,"dimensions":[320,240]})")},
                     {"ask", false}}));
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->kind, Answer::Kind::json) << answer->data;
    auto path = json::parse(answer->data);
    ASSERT_TRUE(path && path->is_string()) << answer->data;
    auto [kinds, duration] = media_review::testing::probe_streams(*ffmpeg, path->as_string());
    EXPECT_EQ(kinds, "video+audio");
    // The kept range runs from 0.5 to 1.5, so the mixed sound must be cut along with the picture
    // and not add its full two seconds.
    EXPECT_NEAR(duration, 1.0, 0.07);
    EXPECT_EQ(names(out()), std::set<std::string>{fs::path(path->as_string()).filename()});
}

// A clip of a recording with redactions is rendered by the studio, which
// hides them; a plain cut would show what was redacted. While a studio
// export of the same recording runs, such a clip is refused as busy, and
// a clip without redactions is cut at once.
TEST_F(ReviewGifCommandsTest, AClipOfARedactedRecordingGoesThroughTheStudio) {
    auto data = app_->data_folder();
    ASSERT_TRUE(data);
    const fs::path folder = *data / "recording-data" / video_id_;
    fs::create_directories(folder);
    const json::Value edit =
        *json::parse(R"({"ranges":[{"start":0,"end":1}],"volume":1,"rate":1,"duration":2,)"
                     R"("dimensions":[320,240]})");
    auto slot = app_studio_exports(*app_).busy_guard(video_id_);
    ASSERT_TRUE(slot) << slot.error();
    // Lives until the end of the test, so the slot is held during both cases. Released earlier,
    // the redacted clip would no longer be refused as busy.
    const studio::ExportSlotGuard running(std::move(*slot));

    struct Case {
        const char* what;
        const char* project;
        // Whether the clip is expected to go to the studio, and so to be refused while the slot is
        // held.
        bool studio;
    } cases[] = {
        {"redacted", R"({"redactions":[{"start":0,"end":2,"rect":[0,0,0.5,0.5]}]})", true},
        {"nothing redacted", R"({"redactions":[]})", false},
    };
    // Each pass overwrites the project file of the same recording. The stream is a temporary that
    // closes at the end of its statement, so the content is on disk before the command reads it.
    for (const Case& c : cases) {
        { std::ofstream(folder / studio::kProjectFileName) << c.project; }
        auto clip =
            call("export_review_clip", object({{"id", video_id_}, {"edit", edit}, {"ask", false}}));
        ASSERT_TRUE(clip) << c.what;
        if (c.studio) {
            EXPECT_EQ(clip->kind, Answer::Kind::error_text) << c.what;
            EXPECT_EQ(clip->data, studio::kExportBusy) << c.what;
        } else {
            EXPECT_EQ(clip->kind, Answer::Kind::json) << c.what << ": " << clip->data;
        }
    }
}

}  // namespace
}  // namespace quillex::shell
