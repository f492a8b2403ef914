// A real web view over the app's media scheme and dispatcher: a recording of
// the history plays (its time advances) and seeks, and a GIF exported from
// the page reports its progress on the page's own channel.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>

#include "app/encoding/ffmpeg_lookup.hpp"
#include "app/media_review/test_video.hpp"
#include "app/shell/media_scheme.hpp"
#include "app/shell/web_bridge_fixture.hpp"

namespace quillex::shell {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class ReviewPlaybackTest : public testing::WebBridgeTest {
  protected:
    void SetUp() override {
        WebBridgeTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(
            app_->web()->register_scheme("quillex-media", make_media_scheme_handler(*app_)));
    }
    // The first report named `name`, waited for.
    std::optional<json::Value> report(std::string_view name, std::chrono::milliseconds limit) {
        std::optional<json::Value> found;
        spin_until(
            [&] {
                for (const auto& text : reports_) {
                    auto value = json::parse(text);
                    if (value && value->find("name") && value->find("name")->as_string() == name) {
                        found = *value;
                        return true;
                    }
                }
                return false;
            },
            limit);
        return found;
    }
};

TEST_F(ReviewPlaybackTest, ARecordingPlaysSeeksAndExportsAGifWithProgressAndAClip) {
    auto ffmpeg = encoding::find_ffmpeg();
    ASSERT_TRUE(ffmpeg) << "FFmpeg is part of the build's dependencies";
    const fs::path take = data_.path() / "take.mp4";
    ASSERT_TRUE(media_review::testing::make_test_video(*ffmpeg, take,
                                                       "size=320x240:rate=30:duration=4", true));
    auto id = app_->state().history.history_add_entry("save", take.string(), std::nullopt, nullptr);
    ASSERT_TRUE(id);
    fs::create_directories(data_.path() / "out");
    auto settings = app_->state().settings.snapshot();
    settings.recording_directory = (data_.path() / "out").string();
    settings.quick_access_show = settings::QuickAccessShow::never;
    app_->state().settings.replace(settings);

    page_ = fmt::format(R"(<video id="v" muted preload="auto"></video><script>
const q = window.__QUILLEX__;
const tell = (name, data) => q.invoke('test_report', Object.assign({{name}}, data));
const v = document.getElementById('v');
let played = false, seeking = false;
v.addEventListener('error', () => tell('error', {{code: v.error ? v.error.code : -1}}));
v.addEventListener('timeupdate', () => {{
  if (played || v.currentTime < 0.3) return;
  played = true;
  tell('played', {{time: v.currentTime, duration: v.duration, width: v.videoWidth}});
  v.pause();
  seeking = true;
  v.currentTime = 2.5;
}});
v.addEventListener('seeked', async () => {{
  if (!seeking) return;
  seeking = false;
  tell('seeked', {{time: v.currentTime}});
  const heard = [];
  const channel = new q.Channel((m) => heard.push(m));
  try {{
    const path = await q.invoke('export_review_gif', {{
      id: '{}', ask: false, token: 'page', progress: channel,
      edit: {{ranges: [{{start: 0, end: 1}}], crop: null, volume: 1, rate: 1, duration: v.duration,
              dimensions: [v.videoWidth, v.videoHeight]}},
      options: {{width: 160, height: 120, fps: 10}}}});
    tell('gif', {{path, heard}});
  }} catch (e) {{ tell('gif', {{error: String(e), heard}}); }}
  try {{
    const path = await q.invoke('export_review_clip', {{
      id: '{}', ask: false,
      edit: {{ranges: [{{start: 0.5, end: 2}}], crop: null, volume: 1, rate: 1, duration: v.duration,
              dimensions: [v.videoWidth, v.videoHeight]}}}});
    tell('clip', {{path}});
  }} catch (e) {{ tell('clip', {{error: String(e)}}); }}
}});
// WebKit's player reads no custom scheme: the page reads the file through
// the scheme in ranges, as the review view does, and plays it as a blob.
(async () => {{
  const url = 'quillex-media://localhost/{}';
  const parts = [];
  let at = 0, size = null, type = '';
  while (size === null || at < size) {{
    const answer = await fetch(url, {{headers: {{Range: `bytes=${{at}}-`}}}});
    if (answer.status !== 206 && answer.status !== 200) return tell('error', {{status: answer.status}});
    type = answer.headers.get('content-type') || type;
    const range = answer.headers.get('content-range');
    const bytes = await answer.arrayBuffer();
    size = range ? Number(range.split('/')[1]) : bytes.byteLength;
    parts.push(bytes);
    at += bytes.byteLength;
    if (bytes.byteLength === 0) break;
  }}
  v.src = URL.createObjectURL(new Blob(parts, {{type}}));
  v.play().catch((e) => tell('error', {{play: String(e)}}));
}})();
</script>)",
                        *id, *id, *id);
    ASSERT_TRUE(app_->web()->create_window(
        {.label = "main", .url = "index.html", .title = "main", .visible = false}));

    auto played = report("played", 60s);
    ASSERT_TRUE(played) << "the video did not play; reports: " << fmt::format("{}", reports_.size())
                        << (reports_.empty() ? "" : " first: " + reports_.front());
    EXPECT_GE(played->find("time")->as_double(), 0.3);
    EXPECT_NEAR(played->find("duration")->as_double(), 4.0, 0.1);
    EXPECT_EQ(played->find("width")->as_double(), 320);
    auto seeked = report("seeked", 30s);
    ASSERT_TRUE(seeked);
    EXPECT_NEAR(seeked->find("time")->as_double(), 2.5, 0.05);

    auto gif = report("gif", 60s);
    ASSERT_TRUE(gif);
    ASSERT_TRUE(gif->find("path") && gif->find("path")->is_string()) << json::write_compact(*gif);
    EXPECT_TRUE(fs::is_regular_file(gif->find("path")->as_string()));
    const auto& heard = gif->find("heard")->as_array();
    ASSERT_GE(heard.size(), 2u) << json::write_compact(*gif);
    EXPECT_EQ(heard.front().as_double(), 0);
    EXPECT_EQ(heard.back().as_double(), -1);

    // The trimmed copy the view saves keeps the recording's sound.
    auto clip = report("clip", 60s);
    ASSERT_TRUE(clip);
    ASSERT_TRUE(clip->find("path") && clip->find("path")->is_string())
        << json::write_compact(*clip);
    auto [kinds, duration] =
        media_review::testing::probe_streams(*ffmpeg, clip->find("path")->as_string());
    EXPECT_EQ(kinds, "video+audio");
    EXPECT_NEAR(duration, 1.5, 0.07);
    EXPECT_FALSE(report("error", 0ms)) << reports_.front();
}

}  // namespace
}  // namespace quillex::shell
