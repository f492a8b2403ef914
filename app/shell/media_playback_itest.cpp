// A real web view over the app's media scheme and dispatcher, playing through
// the review's own media player: a short plain MP4 of the history plays (its
// time advances) and seeks, and a GIF exported from the page reports its
// progress on the page's own channel; a long recording written as the app
// writes them plays through a bounded window, seeks far ahead and back, and
// plays on after each seek. The review itself, opened from the gallery of the
// real main page: its player's focus ring shows, its toggles show when they
// are on, each label keeps room between its text and its control, and the
// crop fields never refuse a whole number the view takes.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>

#include "app/config/assets.hpp"
#include "app/encoding/ffmpeg_lookup.hpp"
#include "app/media_review/test_video.hpp"
#include "app/shell/media_scheme.hpp"
#include "app/shell/web_bridge_fixture.hpp"
#include "shared/json/json.hpp"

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
    using testing::WebBridgeTest::report;
    // The built module of the review's media player.
    static std::string player_module() {
        for (const auto& record : config::embedded_assets().records)
            if (record.path.starts_with("/assets/media-player-") && record.path.ends_with(".js"))
                return std::string(record.path);
        return {};
    }
    // The page's script, given the player module, that starts the player on
    // `id` with `limits` (a JS object) and defines `player`, `v` and `tell`.
    static std::string player_page(std::string_view id, std::string_view limits,
                                   std::string_view rest) {
        return fmt::format(R"(<video id="v" muted preload="auto"></video><script type="module">
const q = window.__QUILLEX__;
const tell = (name, data) => q.invoke('test_report', Object.assign({{name}}, data));
const v = document.getElementById('v');
v.addEventListener('error', () => tell('error', {{code: v.error ? v.error.code : -1}}));
const chunk = await import('{}');
const player = Object.values(chunk).find((m) => m && m.playMedia);
if (!player) tell('error', {{module: 'no playMedia'}});
player.playMedia(v, 'quillex-media://localhost/{}', {{
  onError: () => tell('error', {{player: true}}), limits: {}}});
{}
</script>)",
                           player_module(), id, limits, rest);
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

    ASSERT_FALSE(player_module().empty()) << "the front end's build has the media player";
    std::string script = R"JS(let played = false, seeking = false;
v.addEventListener('loadedmetadata', () => v.play().catch((e) => tell('error', {play: String(e)})));
v.addEventListener('timeupdate', () => {
  if (played || v.currentTime < 0.3) return;
  played = true;
  tell('played', {time: v.currentTime, duration: v.duration, width: v.videoWidth});
  v.pause();
  seeking = true;
  v.currentTime = 2.5;
});
v.addEventListener('seeked', async () => {
  if (!seeking) return;
  seeking = false;
  tell('seeked', {time: v.currentTime});
  const heard = [];
  const channel = new q.Channel((m) => heard.push(m));
  try {
    const path = await q.invoke('export_review_gif', {
      id: '%ID%', ask: false, token: 'page', progress: channel,
      edit: {ranges: [{start: 0, end: 1}], crop: null, volume: 1, rate: 1, duration: v.duration,
              dimensions: [v.videoWidth, v.videoHeight]},
      options: {width: 160, height: 120, fps: 10}});
    tell('gif', {path, heard});
  } catch (e) { tell('gif', {error: String(e), heard}); }
  try {
    const path = await q.invoke('export_review_clip', {
      id: '%ID%', ask: false,
      edit: {ranges: [{start: 0.5, end: 2}], crop: null, volume: 1, rate: 1, duration: v.duration,
              dimensions: [v.videoWidth, v.videoHeight]}});
    tell('clip', {path});
  } catch (e) { tell('clip', {error: String(e)}); }
});)JS";
    for (auto at = script.find("%ID%"); at != std::string::npos; at = script.find("%ID%"))
        script.replace(at, 4, *id);
    // A plain MP4 (its moov first, no fragments) is small: read whole.
    page_ = player_page(*id, "undefined", script);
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

// A recording far longer than the player's window plays from the start,
// seeks far ahead and back again, and plays on after each seek, while the
// buffer never holds much more than the window. Its fragments count their
// sample data from the file's start, as FFmpeg writes them; one appended out
// of order plays only once rewritten.
TEST_F(ReviewPlaybackTest, ALongRecordingPlaysThroughABoundedWindowAndSeeksForwardsAndBack) {
    auto ffmpeg = encoding::find_ffmpeg();
    ASSERT_TRUE(ffmpeg) << "FFmpeg is part of the build's dependencies";
    const fs::path take = data_.path() / "long.mp4";
    ASSERT_TRUE(media_review::testing::make_test_video(
        *ffmpeg, take, "size=160x120:rate=30:duration=60", true, true));
    auto id = app_->state().history.history_add_entry("save", take.string(), std::nullopt, nullptr);
    ASSERT_TRUE(id);
    ASSERT_FALSE(player_module().empty()) << "the front end's build has the media player";

    // Every step waits for what it looks at; the largest span buffered is
    // sampled throughout.
    page_ = player_page(*id, "{behind: 3, ahead: 6, maxBytes: 64 * 1024 * 1024}", R"JS(
let widest = 0, seeks = 0, seekedAt = -1;
const spans = () => {
  const r = [];
  for (let i = 0; i < v.buffered.length; i++) r.push([v.buffered.start(i), v.buffered.end(i)]);
  return r;
};
const held = () => spans().reduce((n, [a, b]) => n + (b - a), 0);
v.addEventListener('seeked', () => { seeks++; seekedAt = v.currentTime; });
const log = [];
for (const e of ['pause', 'seeking', 'waiting', 'timeupdate', 'seeked', 'playing', 'canplay', 'play'])
  v.addEventListener(e, () => log.push(e + '@' + v.currentTime.toFixed(2) + (v.paused ? 'p' : '')));
const until = (check) => new Promise((resolve) => {
  const look = () => {
    widest = Math.max(widest, held());
    if (!check()) return;
    clearInterval(timer);
    resolve();
  };
  const timer = setInterval(look, 10);
  look();
});
const playFrom = async (from) => {
  await v.play();
  await until(() => v.currentTime >= from + 1);
};
(async () => {
  // WebKit's MediaSource player can reach HAVE_METADATA before it gives the
  // picture's size.
  await until(() => v.readyState >= 1 && v.videoWidth > 0);
  tell('loaded', {duration: v.duration, width: v.videoWidth});
  await playFrom(0);
  tell('played', {time: v.currentTime});
  for (const [step, to] of [['ahead', 45], ['back', 2]]) {
    v.pause();
    log.push('--');
    const before = seeks;
    v.currentTime = to;
    await until(() => seeks > before && !v.seeking);
    tell(step, {time: v.currentTime, seekedAt, paused: v.paused, spans: spans(), log: log.slice(-30)});
    await playFrom(to);
    tell(step + 'Played', {time: v.currentTime});
  }
  v.pause();
  tell('done', {widest});
})().catch((e) => tell('error', {step: String(e)}));
)JS");
    ASSERT_TRUE(app_->web()->create_window(
        {.label = "main", .url = "index.html", .title = "main", .visible = false}));

    const auto failed = [&] {
        auto error = report("error", 0ms);
        return error ? json::write_compact(*error) : std::string("no error reported");
    };
    auto loaded = report("loaded", 60s);
    ASSERT_TRUE(loaded) << failed();
    EXPECT_NEAR(loaded->find("duration")->as_double(), 60.0, 0.2);
    EXPECT_EQ(loaded->find("width")->as_double(), 160);
    ASSERT_TRUE(report("played", 60s)) << failed();
    for (const auto& [step, to] : {std::pair{"ahead", 45.0}, std::pair{"back", 2.0}}) {
        auto seeked = report(step, 60s);
        ASSERT_TRUE(seeked) << step << ": " << failed();
        EXPECT_NEAR(seeked->find("time")->as_double(), to, 0.05)
            << step << json::write_compact(*seeked);
        // What was buffered around the other end is gone.
        for (const auto& span : seeked->find("spans")->as_array()) {
            EXPECT_GE(span.as_array()[1].as_double(), to - 5)
                << step << json::write_compact(*seeked);
            EXPECT_LE(span.as_array()[0].as_double(), to + 9)
                << step << json::write_compact(*seeked);
        }
        auto played_on = report(std::string(step) + "Played", 60s);
        ASSERT_TRUE(played_on) << step << ": " << failed();
        EXPECT_GE(played_on->find("time")->as_double(), to + 1) << step;
    }
    auto done = report("done", 30s);
    ASSERT_TRUE(done) << failed();
    // The window (3 s behind, 6 ahead) and the fragment on each side of it.
    EXPECT_LE(done->find("widest")->as_double(), 12.0);
    EXPECT_FALSE(report("error", 0ms)) << failed();
}

// Opens the review from the gallery, focuses the player, turns the toggles
// on and reports how they look, the room before each label's control, and
// the crop fields' values with what the engine says of each, before and
// after an odd X.
constexpr std::string_view kReviewScript = R"JS(
const $ = (s) => document.querySelector(s);
const $$ = (s) => [...document.querySelectorAll(s)];
tell('start');
const button = (text) => $$('.media-review button').find((b) => b.textContent.trim() === text);
const look = (el) => {
  const s = getComputedStyle(el);
  return [s.backgroundColor, s.borderTopColor, s.fontWeight].join(' | ');
};
// Pixels between the end of a label's own text and the start of its control.
const room = (label) => {
  const text = [...label.childNodes].find((n) => n.nodeType === 3 && n.textContent.trim());
  const control = label.querySelector('input, select');
  if (!text || !control) return null;
  const range = document.createRange();
  range.selectNodeContents(text);
  return Math.round(control.getBoundingClientRect().left - range.getBoundingClientRect().right);
};
const type = (el, text) => {
  el.value = text;
  el.dispatchEvent(new Event('input', { bubbles: true }));
  el.dispatchEvent(new Event('change', { bubbles: true }));
};
const drawn = () => new Promise((resolve) => setTimeout(resolve, 0));
try {
  await until(() => $('[data-page="history"]'), 'the main window');
  $('[data-page="history"]').click();
  const card = await until(() => $('.gallery-preview') && $('.gallery-preview').closest('button'), 'the card');
  card.click();
  await until(() => $('.media-review .review-work') && !$('.media-review .review-work').disabled, 'the loaded review', 90000);
  // The player's focus ring, and whether the stage around it clips it.
  const player = $('.review-player');
  player.focus();
  await drawn();
  const ringStyle = getComputedStyle(player);
  const ring = {
    focused: document.activeElement === player,
    reach: parseFloat(ringStyle.outlineOffset) + parseFloat(ringStyle.outlineWidth),
    clip: getComputedStyle(player.parentElement).overflow,
    style: ringStyle.outlineStyle,
  };
  const style = await until(() => { const b = button('Style'); return b && !b.disabled && b; }, 'the studio', 90000);
  const toggles = { crop: button('Crop area'), mute: button('Mute audio'), gif: button('Export GIF'), style };
  const off = {};
  for (const [key, el] of Object.entries(toggles)) off[key] = look(el);
  for (const el of Object.values(toggles)) el.click();
  await until(() => $('.review-crop') && $('.review-gif') && toggles.mute.getAttribute('aria-pressed') === 'true', 'the toggles on');
  await drawn();
  const on = {};
  for (const [key, el] of Object.entries(toggles)) on[key] = look(el);
  const rooms = $$('.review-tools label, .review-crop label, .review-gif label')
    .map((label) => ({ label: label.textContent.trim(), room: room(label) }))
    .filter((r) => r.room !== null);

  // Crop fields: a value the crop cannot take gives way to the crop kept;
  // a whole number typed off the arrows' steps is taken, made even.
  const fields = $$('.review-crop input[type="number"]');
  const judged = () => fields.map((el) => el.value + (el.validity.valid ? '' : ': ' + el.validationMessage));
  const shown = judged();
  type(fields[0], '3');
  await drawn();
  const typedX = judged();
  type(fields[2], '301');
  await until(() => fields[2].value === '300', 'the width taken');
  type(fields[0], '3');
  await until(() => fields[0].value === '4', 'the crop taken');
  const taken = judged();
  tell('review', { off, on, rooms, shown, typedX, taken, ring });
  tell('done');
} catch (error) {
  tell('error', {
    message: String((error && error.message) || error),
    fields: $$('.review-crop input').map((el) => el.value + ' ' + el.validity.valid),
  });
}
)JS";

TEST_F(ReviewPlaybackTest,
       TheReviewFromTheGalleryShowsItsFocusAndTogglesKeepsLabelRoomAndTakesWholeCropNumbers) {
    auto ffmpeg = encoding::find_ffmpeg();
    ASSERT_TRUE(ffmpeg) << "FFmpeg is part of the build's dependencies";
    const fs::path take = data_.path() / "take.mp4";
    ASSERT_TRUE(media_review::testing::make_test_video(*ffmpeg, take,
                                                       "size=320x240:rate=30:duration=2", true));
    ASSERT_TRUE(
        app_->state().history.history_add_entry("save", take.string(), std::nullopt, nullptr));
    auto settings = app_->state().settings.snapshot();
    settings.language = "en";
    settings.onboarded = true;
    settings.quick_access_show = settings::QuickAccessShow::never;
    app_->state().settings.replace(settings);

    page_ = main_page_with(kReviewScript);
    // Shown, so that the window has the focus a ring is drawn for.
    ASSERT_TRUE(app_->web()->create_window(
        {.label = "main", .url = "index.html", .title = "main", .visible = true}));
    ASSERT_TRUE(spin_until([&] { return report("start").has_value(); }, 60s)) << all_reports();
    ASSERT_TRUE(spin_until([&] { return report("done") || report("error"); }, 240s))
        << all_reports();
    auto review = report("review");
    ASSERT_TRUE(review) << all_reports();
    const std::string text = json::write_compact(*review);

    // Each toggle looks other than it did once it is on.
    for (const char* key : {"crop", "mute", "gif", "style"}) {
        SCOPED_TRACE(key);
        EXPECT_NE(review->find("off")->find(key)->as_string(),
                  review->find("on")->find(key)->as_string())
            << text;
    }
    // Every label of the tool, crop and GIF rows keeps room before its control.
    const auto& rooms = review->find("rooms")->as_array();
    EXPECT_GE(rooms.size(), 6u) << text;
    for (const auto& r : rooms) {
        SCOPED_TRACE(r.find("label")->as_string());
        EXPECT_GE(r.find("room")->as_double(), 4) << text;
    }
    // The player's focus ring shows: the stage clips everything outside it.
    const json::Value& ring = *review->find("ring");
    EXPECT_TRUE(ring.find("focused")->as_bool()) << text;
    EXPECT_NE(ring.find("style")->as_string(), "none") << text;
    if (ring.find("clip")->as_string() == "hidden")
        EXPECT_LE(ring.find("reach")->as_double(), 0) << text;
    // The frame's own size, an odd X typed, then the crop the view made of it:
    // no field is refused by its own check.
    EXPECT_EQ(json::write_compact(*review->find("shown")), R"(["0","0","320","240"])") << text;
    EXPECT_EQ(json::write_compact(*review->find("typedX")), R"(["0","0","320","240"])") << text;
    EXPECT_EQ(json::write_compact(*review->find("taken")), R"(["4","0","298","240"])") << text;
}

}  // namespace
}  // namespace quillex::shell
