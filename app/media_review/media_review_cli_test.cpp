/*
 * Runs the command line's GIF, clip and frame handlers against a fake host that adds to one
 * counter for each probe, clipboard copy or file write. Its probe fails every time, so a handler
 * that gets that far stops there and no encoder is needed. The tests read the counter to learn how
 * far a request went: zero for a refused source, one when only the probe was reached.
 */
#include "app/media_review/media_review_cli.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "platform/testing/scoped_temp_dir.hpp"

namespace quillex::media_review {
namespace {

namespace fs = std::filesystem;

// Counts what the handlers ask of the app: a refused request reaches none
// of the work (no probe, no clipboard, no file in the request's folder).
class FakeHost final : public MediaReviewHost {
  public:
    // Loading waits for the constructor's body, when every member, including the folder path that
    // the history's callback reads, has been built.
    explicit FakeHost(const fs::path& data) : data_(data) { history_.load_history(); }
    settings::History& history() override { return history_; }
    settings::Settings settings() override { return {}; }
    runtime::TaskPool& blocking() override { return pool_; }
    GifExportSlot& gif_exports() override { return slot_; }
    // The hook runs before the error is returned, so a test can look at the host while the handler
    // is still in the middle of its request.
    std::expected<MediaProbe, std::string> probe_video(const fs::path&) override {
        ++work;
        if (on_probe) on_probe(*this);
        return std::unexpected(std::string("no probe"));
    }
    std::expected<void, std::string> copy_file(const fs::path&) override {
        ++work;
        return {};
    }
    std::expected<void, std::string> copy_image(const image::Image&) override {
        ++work;
        return {};
    }
    std::expected<void, std::string> write_request_file(const fs::path&, std::string_view,
                                                        std::string_view) override {
        ++work;
        return {};
    }
    // Access to the history, settings, pool and slot is not counted, since a handler may need
    // those just to refuse.
    int work = 0;
    std::function<void(FakeHost&)> on_probe;

  private:
    // Must stay declared before history_, whose callback reads it through this. That captured
    // pointer also means the host must not be moved once built.
    fs::path data_;
    settings::History history_{settings::HistoryServices{
        .data_folder = [this]() -> std::expected<fs::path, std::string> { return data_; },
    }};
    runtime::TaskPool pool_{"review-cli-test", 1};
    GifExportSlot slot_;
};

// Each source is refused with its own message, as an invalid argument, before the host is asked
// for anything that counts as work.
TEST(MediaReviewCliTest, SourcesOfTheWrongKindAreRefusedBeforeAnyWork) {
    platform::testing::ScopedTempDir temp;
    const fs::path audio = temp.path() / "voice.m4a";
    const fs::path picture = temp.path() / "shot.png";
    // Both files hold the same single byte, so only their names can tell audio from a picture.
    for (const fs::path& file : {audio, picture}) std::ofstream(file) << "x";
    // Never created, and the history is empty, so both places a source is looked up in come back
    // with nothing.
    const fs::path missing = temp.path() / "gone.mp4";
    const fs::path output = temp.path() / "out.gif";
    const std::string not_found =
        "Media '" + missing.string() + "' was not found in history or on disk.";

    const auto gif = [&](const fs::path& source) {
        cli_ipc::MediaGif r;
        r.source = source.string();
        r.fps = 10;
        r.output = output;
        // The request is copied into the closure because the local one is gone by the time the
        // case runs.
        return [r](MediaReviewHost& host) { return cli_media_gif(host, r); };
    };
    const auto clip = [&](const fs::path& source, bool crop) {
        cli_ipc::MediaClip r;
        r.source = source.string();
        r.output = temp.path() / "out.mp4";
        if (crop) r.crop = cli_ipc::Rect{0, 0, 10, 10};
        return [r](MediaReviewHost& host) { return cli_media_clip(host, r); };
    };
    const auto frame = [&](const fs::path& source) {
        cli_ipc::MediaFrame r;
        r.source = source.string();
        r.at = 1;
        // Asks for the clipboard as well, so a frame that got as far as being copied would show up
        // in the count.
        r.clipboard = true;
        r.return_image = true;
        return [r, folder = temp.path()](MediaReviewHost& host) {
            return cli_media_frame(host, r, folder);
        };
    };
    struct Case {
        std::string name;
        std::function<CliAnswer(MediaReviewHost&)> run;
        std::string message;
    };
    const Case cases[] = {
        {"gif of audio", gif(audio), "GIF export requires a video file or recording."},
        {"gif of nothing", gif(missing), not_found},
        {"clip of a picture", clip(picture, false), "Choose a video or audio recording."},
        {"cropped audio clip", clip(audio, true), "Crop cannot be used with audio-only exports."},
        {"frame of audio", frame(audio), "Frame extraction requires a video file or recording."},
        {"frame of nothing", frame(missing), not_found},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new host for each case starts the count at zero.
        FakeHost host(temp.path());
        const CliAnswer answer = c.run(host);
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), (CliFailure{c.message, CliCode::invalid_arguments}));
        EXPECT_EQ(host.work, 0);
    }
}

// The clip export of a video asks the app's probe (the recording's own
// boxes, no FFmpeg run), as the GIF export does.
TEST(MediaReviewCliTest, AVideoClipIsTimedByTheAppsProbe) {
    platform::testing::ScopedTempDir temp;
    const fs::path video = temp.path() / "clip.mp4";
    std::ofstream(video) << "x";
    cli_ipc::MediaClip r;
    r.source = video.string();
    r.output = temp.path() / "out.mp4";
    FakeHost host(temp.path());
    EXPECT_FALSE(cli_media_clip(host, r));
    // One call is the probe alone; its error ends the export before anything is copied or written.
    EXPECT_EQ(host.work, 1);
    EXPECT_FALSE(fs::exists(r.output));
}

// A page's cancel names a token; the tool's own export must not answer to
// any it could guess.
TEST(MediaReviewCliTest, TheToolsGifExportAnswersNoGuessedToken) {
    platform::testing::ScopedTempDir temp;
    const fs::path video = temp.path() / "clip.mp4";
    std::ofstream(video) << "x";
    cli_ipc::MediaGif r;
    r.source = video.string();
    r.fps = 10;
    r.output = temp.path() / "out.gif";
    FakeHost host(temp.path());
    bool busy = false;
    std::vector<std::string> cancelled;
    // Runs inside the handler's probe, the moment when the export already holds the slot but has
    // not finished.
    host.on_probe = [&](FakeHost& h) {
        busy = !h.gif_exports().take("probe").has_value();
        // Tries 2002 tokens, from "cli-gif-0" and "0" up to "cli-gif-1000" and "1000".
        for (int n = 0; n <= 1000; ++n)
            for (const std::string& token : {"cli-gif-" + std::to_string(n), std::to_string(n)})
                if (h.gif_exports().cancel(token)) cancelled.push_back(token);
    };
    EXPECT_FALSE(cli_media_gif(host, r));
    EXPECT_EQ(host.work, 1);
    // Without this the empty list below would prove little, as no token can match when no export
    // is registered.
    EXPECT_TRUE(busy);
    EXPECT_EQ(cancelled, std::vector<std::string>{});
}

}  // namespace
}  // namespace quillex::media_review
