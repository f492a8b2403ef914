// The image editor's round trip in a real web view: the editor window
// fetches the pending request, reads its image once through the
// quillex-editor scheme, reports it opened and posts an export body that
// is saved to the image folder. An image file dropped on the main window
// takes the same way. With the real front end, a script added to the
// editor's page plays touch, pen and mouse pointer events on its canvas as
// WebKit hands them over and reports where the picture went and what was
// drawn; a screenshot of the window is kept under <build>/test-artifacts.
#include <glib.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "app/config/assets.hpp"
#include "app/config/config.hpp"
#include "app/document_review/review_sessions.hpp"
#include "app/shell/app.hpp"
#include "app/shell/dispatcher.hpp"
#include "app/shell/document_review_link.hpp"
#include "app/shell/editor_link.hpp"
#include "app/shell/shell_test_fixture.hpp"
#include "app/shell/window_events.hpp"
#include "platform/testing/scoped_temp_dir.hpp"
#include "quillex/platform/main_loop.hpp"
#include "quillex/platform/screen.hpp"
#include "quillex/platform/webview.hpp"
#include "shared/image/image.hpp"

namespace quillex::shell {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The editor page's part of the contract, as a script.
constexpr const char* kEditorPage = R"(<script>
const q = window.__QUILLEX__;
(async () => {
  try {
    const request = await q.invoke('pending_editor_image', {});
    const first = await fetch(q.convertFileSrc(request.id, 'quillex-editor'));
    const bytes = await first.arrayBuffer();
    const second = await fetch(q.convertFileSrc(request.id, 'quillex-editor'));
    const finished = await q.invoke('finish_editor_request', {id: request.id, outcome: 'opened'});
    const saved = await q.invoke('export_editor_image', new Uint8Array(bytes),
                                 {headers: {'quillex-editor-action': 'save'}});
    await q.invoke('test_report', {label: q.label, request, type: first.headers.get('content-type'),
                                   second: second.status, finished, saved});
  } catch (e) {
    await q.invoke('test_report', {err: String(e && e.message || e)});
  }
})();
</script>)";

// What the scripts added to the editor's page share: `until` waits for a
// test (which may answer a promise) to give a value, and `shownCanvas` for
// the picture on screen.
constexpr const char* kPageHelpers = R"js(<script>
async function until(test, what, limit = 10000) {
  const end = Date.now() + limit;
  for (;;) {
    const value = await test();
    if (value) return value;
    if (Date.now() > end) throw new Error('timed out waiting for ' + what);
    await new Promise((r) => setTimeout(r, 20));
  }
}
const shownCanvas = () => until(() => {
  const c = document.querySelector('.editor-canvas');
  return c && c.getBoundingClientRect().width > 0 && c.parentElement.clientWidth > 0 ? c : null;
}, 'the picture', 60000);
</script>)js";

// Runs in the editor page once its picture shows. Boxes are the canvas's
// client rectangle {x, y, width, height}; `ink` tells whether the canvas
// pixel under a client point differs from the plain picture.
constexpr const char* kTouchScript = R"js(<script>
(async () => {
  const q = window.__QUILLEX__;
  const report = (r) => q.invoke('test_report', r);
  try {
    const canvas = await shownCanvas();
    const box = () => {
      const r = canvas.getBoundingClientRect();
      return { x: r.left, y: r.top, width: r.width, height: r.height };
    };
    const same = (a, b) => a.x === b.x && a.y === b.y && a.width === b.width && a.height === b.height;
    // each event is a task of its own, as the user's are, so the page renders between them
    const send = async (type, pointerType, pointerId, x, y, button = 0) => {
      canvas.dispatchEvent(new PointerEvent(type, {
        bubbles: true, cancelable: true, composed: true, pointerId, pointerType,
        isPrimary: pointerId === 1 || pointerId === 11, clientX: x, clientY: y,
        button: type === 'pointermove' ? -1 : button,
        buttons: type === 'pointerup' ? 0 : button === 1 ? 4 : 1,
      }));
      await new Promise((r) => setTimeout(r, 0));
    };
    const settled = async (before, what) => {
      await until(() => !same(box(), before), what).catch(() => null);
      return box();
    };
    const ink = (x, y) => {
      const b = box();
      const ctx = canvas.getContext('2d');
      const px = ctx.getImageData(Math.floor((x - b.x) * canvas.width / b.width),
                                  Math.floor((y - b.y) * canvas.height / b.height), 1, 1).data;
      return Math.abs(px[0] - 20) + Math.abs(px[1] - 120) + Math.abs(px[2] - 200) > 60;
    };
    const rectangle = document.querySelector('[data-tool="rectangle"]');
    rectangle.click();
    await until(() => rectangle.getAttribute('aria-pressed') === 'true', 'the rectangle tool');
    const undo = [...document.querySelectorAll('.editor-tools button')].find((b) => b.textContent === 'Undo');
    // the tool's options may wrap over the stage's top: the picture, which
    // filled the height, is fitted anew into the height below them
    const stage = canvas.parentElement;
    const options = document.querySelector('.editor-options-slot > .editor-options');
    const fitted = await until(() => {
      const b = box(), s = stage.getBoundingClientRect();
      const top = Math.max(s.top, options ? options.getBoundingClientRect().bottom : s.top);
      const centred = Math.abs(b.x + b.width / 2 - (s.left + s.width / 2)) < 1 &&
                      Math.abs(b.y + b.height / 2 - (top + s.bottom) / 2) < 1;
      return centred && b.y >= top - 1 && b.width <= s.width + 1 && b.y + b.height <= s.bottom + 1 ? b : null;
    }, 'the picture fitted');
    const result = { fitted, zoomBefore: document.querySelector('.editor-zoom-value').textContent };

    // two fingers 100 px apart about the middle; the right one goes 300 px on
    const f = result.fitted;
    const c = { x: f.x + f.width / 2, y: f.y + f.height / 2 };
    await send('pointerdown', 'touch', 11, c.x - 50, c.y);
    await send('pointerdown', 'touch', 12, c.x + 50, c.y);
    await send('pointermove', 'touch', 12, c.x + 350, c.y);
    await send('pointerup', 'touch', 12, c.x + 350, c.y);
    await send('pointerup', 'touch', 11, c.x - 50, c.y);
    result.pinched = await settled(f, 'the pinch');
    result.zoomAfter = document.querySelector('.editor-zoom-value').textContent;
    result.middle = c;

    // one finger drags the picture
    await send('pointerdown', 'touch', 13, c.x, c.y);
    await send('pointermove', 'touch', 13, c.x - 30, c.y - 20);
    await send('pointermove', 'touch', 13, c.x - 60, c.y - 40);
    await send('pointerup', 'touch', 13, c.x - 60, c.y - 40);
    result.dragged = await settled(result.pinched, 'the drag');
    result.drawnByFingers = !undo.disabled;

    // the middle button pans over every move of its drag
    await send('pointerdown', 'mouse', 1, c.x, c.y, 1);
    await send('pointermove', 'mouse', 1, c.x + 30, c.y + 20);
    await send('pointermove', 'mouse', 1, c.x + 60, c.y + 40);
    await send('pointerup', 'mouse', 1, c.x + 60, c.y + 40, 1);
    await until(() => {
      const b = box();
      return b.x - result.dragged.x >= 59 && b.y - result.dragged.y >= 39;
    }, 'the middle-button pan').catch(() => null);
    result.panned = box();
    // a pen draws a rectangle; a finger landing and lifting halfway neither
    // moves the picture nor ends the stroke
    const p = { x: c.x - 100, y: c.y - 80 };
    await send('pointerdown', 'pen', 1, p.x, p.y);
    await send('pointermove', 'pen', 1, p.x + 60, p.y + 40);
    await send('pointerdown', 'touch', 14, c.x + 200, c.y + 100);
    await send('pointermove', 'touch', 14, c.x + 260, c.y + 140);
    await send('pointerup', 'touch', 14, c.x + 260, c.y + 140);
    await send('pointermove', 'pen', 1, p.x + 160, p.y + 100);
    await send('pointerup', 'pen', 1, p.x + 160, p.y + 100);
    await until(() => !undo.disabled, 'the pen stroke').catch(() => null);
    result.drawnByPen = !undo.disabled;
    result.afterPen = box();
    // the rectangle's right side, and where it would be had the stroke
    // ended with the finger
    result.inkAtEnd = await until(() => ink(p.x + 160, p.y + 50), 'the ink').catch(() => false);
    result.inkHalfway = ink(p.x + 60, p.y + 20);

    // once the stroke is done a finger pans again
    await send('pointerdown', 'touch', 15, c.x, c.y);
    await send('pointermove', 'touch', 15, c.x + 50, c.y + 30);
    await send('pointerup', 'touch', 15, c.x + 50, c.y + 30);
    result.afterStroke = await settled(result.afterPen, 'the drag after the stroke');

    await report(result);
  } catch (e) {
    await report({ err: String((e && e.message) || e) });
  }
})();
</script>)js";

// Runs in the editor page once its picture shows: reports, presses Escape,
// and after each question the test answers reports whether the picture
// stayed, then presses Escape again.
constexpr const char* kEscapeScript = R"js(<script>
(async () => {
  const q = window.__QUILLEX__;
  try {
    const canvas = await shownCanvas();
    const escape = () => {
      canvas.focus();
      canvas.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', code: 'Escape', bubbles: true, cancelable: true }));
    };
    await q.invoke('test_report', { shown: true });
    escape();
    // the question's answer reaches the page before this count does
    await until(async () => (await q.invoke('test_questions', {})) >= 1, 'the question', 20000);
    await q.invoke('test_report', { keptAfterDecline: document.querySelector('.editor-canvas') === canvas && canvas.isConnected });
    escape();
  } catch (e) {
    await q.invoke('test_report', { err: String((e && e.message) || e) });
  }
})();
</script>)js";

// One opaque colour fills the pictures of the touch and closing tests. kTouchScript repeats these
// numbers as literals: its `ink` sums the channel differences from 20, 120 and 200 and calls a
// pixel drawn above 60. Change both together, or plain picture reads as ink.
constexpr std::uint8_t kPicture[3] = {20, 120, 200};

// Builds an App on temporary folders with a real web host, whose pages and bridge are partly the
// test's own. A test makes the blocking open call on a second thread while its own thread spins
// the main loop, which serves the page. The bridge callback fills report_ and questions_, and the
// spinning predicates watch them.
class EditorRoundTrip : public ::testing::Test {
  protected:
    // Static and inherited, so googletest runs it again for the EditorTouch and EditorClosing
    // suites. init_gui therefore has to succeed more than once in a process.
    static void SetUpTestSuite() { ASSERT_TRUE(platform::init_gui()); }

    // Runs after the subclass constructors, so real_pages_ and page_script_ are already chosen. A
    // failed assertion in here leaves app_ without a web host.
    void SetUp() override {
        AppEnvironment environment{
            [this]() -> std::expected<fs::path, std::string> { return data_.path(); },
            []() -> platform::IoResult<fs::path> { return fs::path("/opt/quillex/quillex"); },
        };
        app_ = std::make_unique<App>(std::move(environment), std::vector<std::string>{"quillex"});
        // The change is made on a snapshot that is then put back whole, so the other settings keep
        // their values. Exports land in out_, which the first test checks through the saved file's
        // parent folder.
        settings::Settings settings = app_->state().settings.snapshot();
        settings.save_directory = out_.path().string();
        app_->state().settings.replace(settings);
        app_->state().history.load_history();

        platform::WebHostOptions options;
        // The tests match English wording: kTouchScript finds its button by the text "Undo", and
        // the closing test compares the question's full sentence. A machine's own language must
        // not decide these.
        options.preferred_languages = {"en-US"};
        // The contract's script, or the real pages with the touch script
        // added to the editor's, which the policy lets in.
        options.app_pages = [this](platform::SchemeRequest request,
                                   platform::SchemeResponder responder) {
            // The path is not looked at here: with real_pages_ false, each page request gets the
            // contract script. The flag is read per request, not once at set-up.
            if (!real_pages_)
                return responder.respond({200, "text/html; charset=utf-8", {}, kEditorPage});
            platform::SchemeResponse response =
                config::serve_asset(config::embedded_assets(), request.path);
            // Scripts, styles and pictures pass through with the headers serve_asset gave them.
            // HTML alone gets the added scripts and the changed policy.
            if (response.content_type.starts_with("text/html")) {
                // Searches from the end, so an earlier mention of the tag inside the page does not
                // attract the scripts. Without a closing tag they go at the very end. The helpers
                // come first because page_script_ calls `until` and `shownCanvas`, and inline
                // scripts run in document order.
                const std::size_t end = response.body.rfind("</body>");
                response.body.insert(end == std::string::npos ? response.body.size() : end,
                                     std::string(kPageHelpers) + page_script_);
                // This assignment replaces the asset's headers instead of adding to them. Within
                // one policy the first script-src counts and later ones are ignored, so the
                // addition works only while the application's policy has no script-src of its own.
                // Without 'unsafe-inline' the inserted scripts would not run.
                response.headers = {
                    {"Content-Security-Policy",
                     std::string(config::application_config().content_security_policy) +
                         "; script-src 'self' 'unsafe-inline'"}};
            }
            responder.respond(std::move(response));
        };
        // The app's real command handler. The bridge below answers three commands itself and
        // passes the rest on, so fetching, finishing and exporting go through the app's own code.
        auto dispatch = make_bridge_handler(*app_);
        options.bridge = [this, dispatch](platform::BridgeCall call,
                                          platform::CallResponder responder) {
            if (call.command == "test_report") {
                // The raw JSON text is kept and parsed by the tests. A new report overwrites the
                // previous one, so a test that expects two has to clear report_ in between.
                report_ = call.body;
                responder.resolve_json("null");
                return;
            }
            // The question the page asks before it lets an image go, and
            // the user's answers in turn (no answer left: declined).
            if (call.command == "confirm_question") {
                // The question is recorded before it is answered, so a count of one means the page
                // has really asked. Answers are used up from the front: with {false, true} the
                // first question is declined, the second confirmed, and a third would be declined
                // because the list is empty.
                questions_.push_back(call.body);
                const bool yes = !answers_.empty() && answers_.front();
                if (!answers_.empty()) answers_.erase(answers_.begin());
                responder.resolve_json(yes ? "true" : "false");
                return;
            }
            if (call.command == "test_questions") {
                // The reply is a bare JSON number that kEscapeScript polls. It waits for at least
                // 1 before it looks whether the canvas survived the declined question.
                responder.resolve_json(std::to_string(questions_.size()));
                return;
            }
            dispatch(std::move(call), std::move(responder));
        };
        auto web = platform::WebHost::create(std::move(options));
        ASSERT_TRUE(web) << web.error().message;
        // The scheme is registered before the app receives the host, so the editor cannot be
        // opened through the app at a moment when its image address is still unknown.
        ASSERT_TRUE((*web)->register_scheme("quillex-editor", editor_scheme_handler(*app_)));
        app_->set_web(std::move(*web));
    }
    // The host's callbacks hold `this` and use report_ and questions_. Members are destroyed in
    // reverse order, so report_ would go before app_; dropping the host here ends the callbacks
    // while everything they touch still exists. It also runs when SetUp stopped early.
    void TearDown() override { app_->set_web(nullptr); }

    // Runs the main loop on the calling thread until `done` holds or `limit` passes, and tells
    // which by its result. Waiting this way matters: a plain sleep or join here would leave the
    // page's requests unserved.
    bool spin_until(const std::function<bool()>& done, std::chrono::seconds limit) {
        return testing::spin_main_loop_until(done, limit);
    }

    // The file the page's export saved holds `picture`'s pixels.
    static void expect_saved(const json::Value& report, const image::Image& picture) {
        // The outer "saved" is the export command's reply and the inner one the file path within
        // it. The outer key is followed without a check, so callers first make sure that the
        // report carries no "err". An assertion that fails in here ends only this helper, not the
        // calling test.
        const json::Value* saved = report.find("saved")->find("saved");
        ASSERT_NE(saved, nullptr) << json::write_compact(report);
        const fs::path file = saved->as_string();
        std::ifstream in(file, std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
        auto decoded = image::decode_checked(bytes);
        ASSERT_TRUE(decoded) << file;
        ASSERT_EQ(decoded->image.width, picture.width);
        ASSERT_EQ(decoded->image.height, picture.height);
        // Rows are compared one at a time over width times 4 bytes, so the two images may differ
        // in row stride. A mismatch names its row.
        for (std::uint32_t y = 0; y < picture.height; ++y)
            EXPECT_TRUE(std::equal(picture.row(y), picture.row(y) + picture.width * 4,
                                   decoded->image.row(y)))
                << y;
    }

    // The picture is an aid for a person reading the results, so each step that fails just returns
    // and never fails the test. It is grabbed from the screen, not from the page, and shows
    // whatever covers that area.
    void screenshot(const std::string& file) {
        auto bounds = app_->web()->bounds("image-editor");
        if (!bounds) return;
        auto pixels = platform::system_screen().grab(bounds->inner.x, bounds->inner.y,
                                                     bounds->inner.width, bounds->inner.height);
        if (!pixels) return;
        // The last value is the row stride: grabbed pixels are passed on as tightly packed RGBA,
        // so a grab 800 pixels wide gives 3200 bytes a row.
        auto png =
            image::encode_png({pixels->rgba, pixels->width, pixels->height, pixels->width * 4u});
        if (!png) return;
        const fs::path folder = fs::path(QUILLEX_BUILD_DIR) / "test-artifacts";
        fs::create_directories(folder);
        std::ofstream(folder / file, std::ios::binary)
            .write(reinterpret_cast<const char*>(png->data()),
                   static_cast<std::streamsize>(png->size()));
    }

    // False serves the contract script, true the embedded front end with page_script_ added. Set
    // it before a page is requested.
    bool real_pages_ = false;
    // Used only with the real pages, always behind kPageHelpers.
    std::string page_script_ = kTouchScript;
    std::vector<std::string> questions_;
    // Has to be filled before the editor opens, because kEscapeScript presses Escape as soon as
    // its first report is answered.
    std::vector<bool> answers_;
    // Both folders are declared ahead of app_ and so are destroyed after it: the app never
    // outlives the directories it reads and writes.
    platform::testing::ScopedTempDir data_;
    platform::testing::ScopedTempDir out_;
    std::unique_ptr<App> app_;
    // Empty until the page reports. The waiting predicates take a value here as the sign that the
    // script got that far or failed.
    std::optional<std::string> report_;
};

TEST_F(EditorRoundTrip, ThePageGetsTheImageOnceAndItsExportIsSaved) {
    // 3 x 2 with a colour per pixel, so a saved file shows its own pixels.
    image::Image picture{3, 2, 12, {}};
    // Pixel i is (40i, 200 - 30i, 7, 255), so the first is (0, 200, 7, 255) and the last, i = 5,
    // is (200, 50, 7, 255). All values fit a byte, and a swapped row, column or channel would show
    // in the comparison.
    for (std::uint8_t i = 0; i < 6; ++i)
        for (std::uint8_t c :
             {std::uint8_t(40 * i), std::uint8_t(200 - 30 * i), std::uint8_t(7), std::uint8_t(255)})
            picture.pixels.push_back(c);
    const auto png = *image::encode_png(image::view_of(picture));

    std::optional<std::expected<bool, std::string>> opened;
    // The call blocks until the page answers, and the page is served by the main loop on the
    // test's thread, so the two cannot share one thread. The locals captured by reference stay
    // alive because the thread is joined in this scope.
    std::thread opener([&] {
        opened = open_app_image_editor(*app_, [&] {
            return std::expected<image_editor::LoadedEditorImage, image_editor::EditorImageError>(
                image_editor::LoadedEditorImage{png, "image/png", {json::Value("arrow")}});
        });
    });
    // Two separate ends are awaited. The page's 'opened' answer is what the open call waits for,
    // while the report is sent only after the export that follows it.
    const bool answered =
        spin_until([&] { return report_.has_value() && opened.has_value(); }, 60s);
    // Joined before the first assertion: a failing ASSERT returns from the test, and destroying a
    // thread that is still joinable terminates the whole program.
    opener.join();
    ASSERT_TRUE(answered) << report_.value_or("no report");
    ASSERT_TRUE(*opened) << opened->error();
    EXPECT_TRUE(**opened);

    const auto report = json::parse(*report_);
    ASSERT_TRUE(report) << *report_;
    // The page's catch block sends an object with only "err". Checking it first gives the page's
    // own message and keeps the lookups below from following absent keys.
    ASSERT_EQ(report->find("err"), nullptr) << *report_;
    EXPECT_EQ(report->find("label")->as_string(), "image-editor");
    // The request id counts the editor's requests in this process, which
    // other tests of the program open too.
    const json::Value& request = *report->find("request");
    const std::string request_id = request.find("id")->as_string();
    EXPECT_FALSE(request_id.empty());
    // The whole object is compared as text, so an added, missing or renamed field fails the test
    // as well as a wrong value. The "arrow" entry is the loader's annotation, carried through
    // unchanged. Only the id is taken from the report.
    EXPECT_EQ(json::write_compact(request),
              R"({"allowText":true,"annotations":["arrow"],"document":false,"id":")" + request_id +
                  R"(","unsaved":false})");
    EXPECT_EQ(report->find("type")->as_string(), "image/png");
    // The page fetches the same id twice: the first answer carries the bytes, the second must be
    // 404.
    EXPECT_EQ(report->find("second")->as_i64(), std::optional<std::int64_t>(404)) << "served once";
    EXPECT_TRUE(report->find("finished")->as_bool());

    const json::Value* saved = report->find("saved")->find("saved");
    ASSERT_NE(saved, nullptr) << *report_;
    const fs::path file = saved->as_string();
    EXPECT_EQ(file.parent_path(), out_.path());
    std::ifstream in(file, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    auto decoded = image::decode_checked(bytes);
    ASSERT_TRUE(decoded) << file;
    ASSERT_EQ(decoded->image.width, 3u);
    ASSERT_EQ(decoded->image.height, 2u);
    // Twelve bytes are one row of three RGBA pixels.
    for (std::uint32_t y = 0; y < 2; ++y)
        EXPECT_TRUE(std::equal(picture.row(y), picture.row(y) + 12, decoded->image.row(y))) << y;
}

TEST_F(EditorRoundTrip, AHistoryItemOpensItsSavedImageAndOthersAreRefused) {
    image::Image picture{
        2, 2, 8, {10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255, 1, 2, 3, 255}};
    const auto png = *image::encode_png(image::view_of(picture));
    // Writes the bytes under the given name in the save folder and adds a history entry for that
    // path, giving the entry's id. The lambda returns a value, so a fatal ASSERT cannot be used; a
    // failure is noted and the id comes back empty.
    auto saved_item = [&](const char* name, std::span<const std::uint8_t> bytes) {
        const fs::path file = out_.path() / name;
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        auto id =
            app_->state().history.history_add_entry("save", file.string(), std::nullopt, nullptr);
        EXPECT_TRUE(id) << (id ? "" : id.error());
        return id.value_or("");
    };
    const std::string image_id = saved_item("shot.png", png);
    // The bytes are the same valid PNG as in shot.png, so only the name's extension can make the
    // editor refuse this item.
    const std::string gif_id = saved_item("anim.gif", png);
    const std::string gone_id = saved_item("gone.png", png);
    // Removed after the entry was made: the history still knows the item while its file is gone.
    fs::remove(out_.path() / "gone.png");
    const std::vector<std::string> tools{"arrow"};

    // These calls run on the test's own thread with no loop spinning, so a refusal has to come
    // back without waiting for the page. An unknown id, an unaccepted extension and a vanished
    // file share one message.
    for (const std::string& id : {std::string("no-such-item"), gif_id, gone_id}) {
        const auto refused = open_gallery_in_editor(*app_, id, tools, std::nullopt);
        ASSERT_FALSE(refused) << id;
        EXPECT_EQ(refused.error(), "Could not read the image file.") << id;
    }

    std::optional<std::expected<bool, std::string>> opened;
    std::thread opener(
        [&] { opened = open_gallery_in_editor(*app_, image_id, tools, std::nullopt); });
    const bool answered =
        spin_until([&] { return report_.has_value() && opened.has_value(); }, 60s);
    opener.join();
    ASSERT_TRUE(answered) << report_.value_or("no report");
    ASSERT_TRUE(*opened) << opened->error();
    EXPECT_TRUE(**opened);
    const auto report = json::parse(*report_);
    ASSERT_TRUE(report) << *report_;
    ASSERT_EQ(report->find("err"), nullptr) << *report_;
    // Although "arrow" is among the tools passed in, the list is empty: this item was saved as a
    // plain image and brings no marks to edit.
    EXPECT_EQ(json::write_compact(*report->find("request")->find("annotations")), "[]");
    EXPECT_EQ(report->find("type")->as_string(), "image/png");
    expect_saved(*report, picture);
}

// The drop as the web host hands it over once GTK has read the dragged
// text/uri-list (a drag from another X client is out of a test's reach).
TEST_F(EditorRoundTrip, AnImageDroppedOnTheMainWindowOpensInTheEditor) {
    image::Image picture{2, 1, 8, {200, 10, 30, 255, 5, 90, 160, 255}};
    const auto png = *image::encode_png(image::view_of(picture));
    const fs::path dropped = data_.path() / "dropped.png";
    std::ofstream(dropped, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));

    // The drop names two paths, the image and the folder that holds it. The folder must not keep
    // the image from opening.
    platform::WindowEvent drop{
        "main", platform::WindowEventKind::file_drop, {dropped, data_.path()}};
    // Called on the thread that runs the loop, so it has to return before the page can load. There
    // is no result to wait for; the page's report is the sign that the open went through.
    handle_window_event(*app_, drop);
    ASSERT_TRUE(spin_until([&] { return report_.has_value(); }, 60s)) << "the editor never opened";
    EXPECT_FALSE(drop.prevent_close);

    const auto report = json::parse(*report_);
    ASSERT_TRUE(report) << *report_;
    ASSERT_EQ(report->find("err"), nullptr) << *report_;
    EXPECT_EQ(report->find("label")->as_string(), "image-editor");
    EXPECT_EQ(report->find("type")->as_string(), "image/png");
    expect_saved(*report, picture);
}

TEST_F(EditorRoundTrip, APdfDroppedOnTheMainWindowOpensInTheDocumentReview) {
    // The upper-case extension checks that letter case does not matter, and "Report" without it is
    // the title looked for below. One header line is enough content for the review session to be
    // created.
    const fs::path dropped = data_.path() / "Report.PDF";
    std::ofstream(dropped, std::ios::binary) << "%PDF-1.4\n";
    platform::WindowEvent drop{"main", platform::WindowEventKind::file_drop, {dropped}};
    handle_window_event(*app_, drop);
    // Asked again on each turn of the wait. The sessions lock is held only while the list is
    // scanned and is released before the loop runs on.
    const auto reviewed = [&] {
        document_review::ReviewState& state = review_app(*app_).review_state();
        std::lock_guard hold(state.sessions_lock);
        return std::any_of(state.sessions.begin(), state.sessions.end(), [](const auto& s) {
            return s.second.title == std::optional<std::string>("Report");
        });
    };
    ASSERT_TRUE(spin_until(
        [&] { return reviewed() && app_->web()->has_window(document_review::review_window_label); },
        60s))
        << "the dropped PDF did not reach the document review";
    // Looked at only after the review window exists, when the drop has been routed; earlier the
    // check would pass without proving anything.
    EXPECT_FALSE(app_->web()->has_window("image-editor"));
}

struct Box {
    double x = 0, y = 0, width = 0, height = 0;
};

// A missing object, a missing key and a value that is not a number give -1e9, far outside any real
// coordinate. An absent "fitted" thus fails the width check instead of crashing on a null pointer.
double number(const json::Value* v, std::string_view key) {
    const json::Value* n = v != nullptr ? v->find(key) : nullptr;
    return n != nullptr && n->is_number() ? n->as_double() : -1e9;
}
Box box_of(const json::Value& report, std::string_view key) {
    const json::Value* b = report.find(key);
    return {number(b, "x"), number(b, "y"), number(b, "width"), number(b, "height")};
}
// A flag of the report; missing reads as `otherwise`.
bool flag(const json::Value& report, std::string_view key, bool otherwise) {
    // Callers pass the value that would fail their check, so a missing flag cannot pass: true
    // under EXPECT_FALSE, false under EXPECT_TRUE.
    const json::Value* v = report.find(key);
    return v != nullptr && v->is_bool() ? v->as_bool() : otherwise;
}
std::string string_of(const json::Value& report, std::string_view key) {
    const json::Value* v = report.find(key);
    return v != nullptr && v->is_string() ? v->as_string() : std::string();
}

// Keeps the fixture's default page script, kTouchScript, and only switches to the real front end.
class EditorTouch : public EditorRoundTrip {
  protected:
    EditorTouch() { real_pages_ = true; }
};

TEST_F(EditorTouch, FingersPanAndPinchWhilePenAndMouseKeepTheirWays) {
    // Square and larger than the window, so it opens scaled down to its
    // height and fills the window both ways once pinched up.
    constexpr std::uint32_t side = 1600;
    // 1600 x 1600 pixels of 4 bytes make 10,240,000 bytes, reserved at once so that the loop does
    // not keep reallocating.
    image::Image picture{side, side, side * 4, {}};
    picture.pixels.reserve(std::size_t(side) * side * 4);
    for (std::uint32_t i = 0; i < side * side; ++i)
        picture.pixels.insert(picture.pixels.end(), {kPicture[0], kPicture[1], kPicture[2], 255});
    const auto png = *image::encode_png(image::view_of(picture));

    std::optional<std::expected<bool, std::string>> opened;
    std::thread opener([&] {
        opened = open_app_image_editor(*app_, [&] {
            return std::expected<image_editor::LoadedEditorImage, image_editor::EditorImageError>(
                image_editor::LoadedEditorImage{png, "image/png", {}});
        });
    });
    // Twice the time of the contract test, because the script alone may wait up to 60 seconds for
    // the picture before it plays its first event.
    const bool answered =
        spin_until([&] { return report_.has_value() && opened.has_value(); }, 120s);
    opener.join();
    // Taken before the assertions, so a run that fails or times out leaves its picture too.
    screenshot("editor-touch.png");
    ASSERT_TRUE(answered) << report_.value_or("no report");
    ASSERT_TRUE(*opened) << opened->error();

    const auto report = json::parse(*report_);
    ASSERT_TRUE(report) << *report_;
    ASSERT_EQ(report->find("err"), nullptr) << *report_;
    // Adds the page's full report to each failure message from here to the end of the test.
    SCOPED_TRACE(*report_);
    const Box fitted = box_of(*report, "fitted"), pinched = box_of(*report, "pinched"),
              dragged = box_of(*report, "dragged"), after_pen = box_of(*report, "afterPen"),
              panned = box_of(*report, "panned");
    const double mx = number(report->find("middle"), "x");

    // Spread from 100 to 400 px: four times the zoom; the picture's point
    // under the fingers' midpoint follows it 150 px to the right.
    ASSERT_GT(fitted.width, 0);
    EXPECT_NEAR(pinched.width / fitted.width, 4.0, 0.02);
    EXPECT_NEAR(pinched.height / fitted.height, 4.0, 0.02);
    // The fingers start at c - 50 and c + 50 and end at c - 50 and c + 350, so their midpoint goes
    // from c to c + 150. With fitted x = 100 and width 600, mx is 400 and the fraction 0.5; at
    // width 2400 the left edge must then be -650, since -650 + 1200 = 550.
    const double fraction = (mx - fitted.x) / fitted.width;
    EXPECT_NEAR(pinched.x + fraction * pinched.width, mx + 150, 1.5);
    EXPECT_NE(string_of(*report, "zoomAfter"), string_of(*report, "zoomBefore"));

    // One finger moved 60 px left and 40 up; the picture went with it.
    EXPECT_NEAR(dragged.x - pinched.x, -60, 1);
    EXPECT_NEAR(dragged.y - pinched.y, -40, 1);
    // Compared exactly, unlike the positions: a one-finger drag may shift the picture but must not
    // scale it at all.
    EXPECT_EQ(dragged.width, pinched.width);
    // The script reads this from the Undo button, which is enabled once there is something to
    // undo. Here pinch and drag have run with the rectangle tool chosen.
    EXPECT_FALSE(flag(*report, "drawnByFingers", true)) << "a finger drew with the rectangle tool";

    // The pen's rectangle runs to where the pen let go, past the finger's lift.
    EXPECT_TRUE(flag(*report, "drawnByPen", false));
    // Relative to its start the pen ends at (160, 100), so (160, 50) lies on the finished
    // rectangle's right side. The finger lands when the pen is at (60, 40); (60, 20) would be on
    // the right side of a rectangle cut off there, but is clear inside the full one.
    EXPECT_TRUE(flag(*report, "inkAtEnd", false)) << "no ink on the far side";
    EXPECT_FALSE(flag(*report, "inkHalfway", true)) << "the stroke ended at the finger's lift";
    // `panned` was measured just before the pen went down and `afterPen` after it lifted, while a
    // finger moved 60 by 40 px in between. Exact equality means that this movement was ignored
    // completely.
    EXPECT_EQ(after_pen.x, panned.x) << "a finger panned during the pen stroke";
    EXPECT_EQ(after_pen.y, panned.y);
    const Box after_stroke = box_of(*report, "afterStroke");
    // The same kind of one-finger drag as before the stroke, now 50 right and 30 down, shows that
    // the pen's hold on the fingers ends with the stroke.
    EXPECT_NEAR(after_stroke.x - after_pen.x, 50, 1) << "fingers stay still after a stroke";
    EXPECT_NEAR(after_stroke.y - after_pen.y, 30, 1);
}

class EditorClosing : public EditorRoundTrip {
  protected:
    EditorClosing() {
        real_pages_ = true;
        page_script_ = kEscapeScript;
    }
    // A window that cannot be queried counts as not visible, so the waits below accept a hidden
    // editor as well as one that is gone.
    bool editor_visible() { return app_->web()->is_visible("image-editor").value_or(false); }
    // A 64 x 48 picture in one colour.
    static image::Image plain_picture() {
        image::Image picture{64, 48, 64 * 4, {}};
        for (std::uint32_t i = 0; i < 64 * 48; ++i)
            picture.pixels.insert(picture.pixels.end(),
                                  {kPicture[0], kPicture[1], kPicture[2], 255});
        return picture;
    }
    // Opens the editor by `open` (a blocking call) and waits until it took
    // the image and the page shows it.
    void open_with(const std::function<std::expected<bool, std::string>()>& open) {
        // The report awaited here is the script's first, {shown: true}. The assertions return only
        // from this helper, so callers check HasFatalFailure before going on.
        std::optional<std::expected<bool, std::string>> opened;
        std::thread opener([&] { opened = open(); });
        const bool answered =
            spin_until([&] { return opened.has_value() && report_.has_value(); }, 120s);
        opener.join();
        ASSERT_TRUE(answered) << report_.value_or("no report");
        ASSERT_TRUE(*opened) << opened->error();
        ASSERT_TRUE(**opened);
    }
};

// A capture handed straight to the editor (a scrolling result) exists
// nowhere else: Escape asks before it goes, declining keeps it, and the
// same question asked again and confirmed lets the editor close.
TEST_F(EditorClosing, ACaptureNothingElseHoldsIsNotLostToEscape) {
    const image::Image picture = plain_picture();
    // The order is the test's plot: the first Escape is declined, the second confirmed.
    answers_ = {false, true};
    open_with([&] { return open_capture_in_editor(*app_, picture); });
    if (HasFatalFailure()) return;

    // Clears the {shown: true} report, or the next wait would end at once on the old value. The
    // script sends its second report only after a question has been counted.
    report_.reset();
    ASSERT_TRUE(spin_until([&] { return report_.has_value(); }, 60s)) << "Escape asked nothing";
    // Exactly one, since the script presses Escape again only after this second report has been
    // answered.
    ASSERT_EQ(questions_.size(), 1u);
    const auto question = json::parse(questions_.front());
    ASSERT_TRUE(question) << questions_.front();
    EXPECT_EQ(question->find("message")->as_string(), "Discard the unsaved changes to this image?");
    const auto kept = json::parse(*report_);
    ASSERT_TRUE(kept) << *report_;
    ASSERT_EQ(kept->find("err"), nullptr) << *report_;
    EXPECT_TRUE(flag(*kept, "keptAfterDecline", false)) << *report_;
    // The script has confirmed that the canvas element is still the same one; this checks the
    // window itself from the app's side.
    EXPECT_TRUE(editor_visible()) << "declining the question closed the editor";

    // Asked again, confirmed: the editor goes.
    ASSERT_TRUE(spin_until([&] { return !editor_visible(); }, 60s)) << "the editor stayed";
    // The second Escape must ask anew: a remembered answer would leave the count at one.
    EXPECT_EQ(questions_.size(), 2u);
}

// An image a file holds (the command line's `annotate`) closes at once.
TEST_F(EditorClosing, AnImageFromAFileClosesWithoutAsking) {
    const auto png = *image::encode_png(image::view_of(plain_picture()));
    // The name has no extension, so opening it also shows that this loader does not depend on one,
    // unlike the history items above.
    const fs::path file = data_.path() / "annotation-image";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    open_with([&] {
        return open_app_image_editor(*app_,
                                     [&] { return image_editor::read_dropped_image_file(file); });
    });
    if (HasFatalFailure()) return;
    // The script still polls for a question after its Escape, and whatever it reports later is not
    // read here. The closed window is the result that counts.
    ASSERT_TRUE(spin_until([&] { return !editor_visible(); }, 60s))
        << "Escape left the editor open";
    // The streamed part is evaluated only when the expectation fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(questions_.empty()) << questions_.front();
}

}  // namespace
}  // namespace quillex::shell
