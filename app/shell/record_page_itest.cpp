// The main window's Record page in a real web view over the app: a take
// recorded with "Choose location each time" and stopped from the page ends
// with the page's own message and the focus on "Save as", though the back
// end asks the main window for a setup while the stop is finished; that
// message follows a language chosen afterwards; and the camera's problem,
// shown under a switch at the setup pane's bottom edge, is scrolled into
// view in each language.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "app/shell/recording_link.hpp"
#include "app/shell/web_bridge_fixture.hpp"
#include "shared/json/json.hpp"

namespace quillex::shell {
namespace {

using namespace std::chrono_literals;

// Opens the Record page, then hands it to `walk` every tenth of a second;
// `walk` reports what the page shows through a command the test keeps before
// the dispatcher sees it.
constexpr const char* kOnRecordPage = R"JS(
((walk) => {
  let opened = false;
  setInterval(() => {
    if (!opened) {
      const nav = document.querySelector('.app-nav button[data-page="recording"]');
      if (nav) {
        nav.click();
        opened = true;
      }
      return;
    }
    const page = document.querySelector('.recording-page');
    if (page) walk(page, (facts) => window.__QUILLEX__.invoke('test_report', facts));
  }, 100);
})
)JS";

// Walks the page as a user would: Start, a second of recording, Stop; then
// tells the page's state, its message and the focus.
constexpr const char* kStopWalk = R"JS(
(() => {
  let step = 1;
  const press = (button) => {
    button.focus();
    button.click();
  };
  return (page, report) => {
    const busy = page.getAttribute('aria-busy') === 'true';
    if (step === 1) {
      const start = page.querySelector('.rec-start-button');
      if (start && !start.disabled && !busy) {
        press(start);
        step = 2;
      }
      return;
    }
    if (step === 2) {
      const stop = page.querySelector('.rec-stop');
      const clock = page.querySelector('.rec-clock');
      if (stop && !stop.disabled && clock && !/00:00$/.test(clock.textContent.trim())) {
        press(stop);
        step = 3;
      }
      return;
    }
    const active = document.activeElement;
    report({
      state: page.dataset.state || '',
      busy,
      notice: (page.querySelector('.rec-status') || {}).textContent || '',
      focused: active && active !== document.body ? active.textContent.trim() : '',
    });
  };
})()
)JS";

// Scrolls the setup pane to its end, where the camera switch is the last
// control, turns the camera on (this machine has none), then tells where the
// camera's note sits against the pane that shows it.
constexpr const char* kCameraWalk = R"JS(
(() => {
  let clicked = false;
  return (page, report) => {
    const toggle = page.querySelector('.rec-camera input[role="switch"]');
    const pane = toggle && toggle.closest('.rec-setup');
    if (!clicked) {
      if (!toggle || toggle.disabled || page.getAttribute('aria-busy') === 'true') return;
      pane.scrollTop = pane.scrollHeight;
      const box = pane.getBoundingClientRect();
      const at = toggle.closest('.rec-switch').getBoundingClientRect();
      // Only a pane that overflows shows the fault: the window is made short.
      if (pane.scrollHeight <= pane.clientHeight || at.bottom < box.bottom - 40) return;
      toggle.focus();
      toggle.click();
      clicked = true;
      return;
    }
    const note = page.querySelector('.rec-camera .rec-hint.is-error');
    if (!note || !pane) return;
    const box = pane.getBoundingClientRect();
    const at = note.getBoundingClientRect();
    report({
      note: note.textContent,
      inView: at.top >= box.top - 1 && at.bottom <= box.bottom + 1,
      where: `${Math.round(at.top)}..${Math.round(at.bottom)} in ${Math.round(box.top)}..${Math.round(box.bottom)}`,
    });
  };
})()
)JS";

// Presses "Save current setup" of the profiles, tells where the focus went
// and whether the name field shows in its pane; then Escape in the field,
// and where the focus went back to; then saves a profile under the longest
// name allowed, and tells how far each pane got wider than itself.
constexpr const char* kProfileFormWalk = R"JS(
(() => {
  let step = 0;
  const name = 'P'.repeat(80);
  const focused = () => {
    const a = document.activeElement;
    if (!a || a === document.body) return '';
    return a.tagName === 'INPUT' ? `input:${a.closest('label')?.textContent ?? ''}` : a.textContent.trim();
  };
  return (page, report) => {
    const save = page.querySelectorAll('.rec-profiles .rec-row button')[1];
    const field = page.querySelector('.rec-profile-form input');
    const idle = save && !save.disabled && page.getAttribute('aria-busy') !== 'true';
    if (step === 0 || step === 3) {
      if (!idle || field) return;
      save.focus();
      save.click();
      step += 1;
      return;
    }
    if (step === 1) {
      if (!field) return;
      const pane = field.closest('.rec-side').getBoundingClientRect();
      const at = field.getBoundingClientRect();
      const inView = at.top >= pane.top - 1 && at.bottom <= pane.bottom + 1;
      report({ step: 'opened', focused: focused(), inView });
      // The field may take the focus a frame before it is scrolled into view.
      if (document.activeElement === field && inView) {
        field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }));
        step = 2;
      }
      return;
    }
    if (step === 2) {
      const now = focused();
      report({ step: 'escaped', formOpen: !!field, focused: now });
      // Likewise the focus may come back a frame after the form has gone.
      if (!field && now === 'Save current setup') step = 3;
      return;
    }
    if (step === 4) {
      if (!field) return;
      field.value = name;
      field.dispatchEvent(new Event('input', { bubbles: true }));
      step = 5;
      return;
    }
    if (step === 5) {
      field.form.querySelector('button[type="submit"]').click();
      step = 6;
      return;
    }
    const listed = [...page.querySelectorAll('.rec-profiles option')].some((o) => o.value === name);
    const overflow = [...page.querySelectorAll('.rec-setup, .rec-side')].map((pane) => pane.scrollWidth - pane.clientWidth);
    report({ step: 'saved', listed, overflow });
  };
})()
)JS";

// Once the setup is ready, names each control whose focus ring (2 px wide,
// 2 px off its edge) would stick out sideways past a box that clips it.
constexpr const char* kRingRoomWalk = R"JS(
(() => {
  const ring = 4;
  return (page, report) => {
    const start = page.querySelector('.rec-start-button');
    if (!start || start.disabled || page.getAttribute('aria-busy') === 'true') return;
    const cut = [];
    for (const control of page.querySelectorAll('button, select, input')) {
      const at = control.getBoundingClientRect();
      if (at.width === 0) continue;
      for (let box = control.parentElement; box && box !== document.documentElement; box = box.parentElement) {
        if (getComputedStyle(box).overflowX === 'visible') continue;
        const edge = box.getBoundingClientRect();
        const left = edge.left + box.clientLeft;
        if (at.left - ring < left - 0.5 || at.right + ring > left + box.clientWidth + 0.5) {
          cut.push(control.getAttribute('aria-label') || control.textContent.trim() || control.tagName);
          break;
        }
      }
    }
    report({ ready: true, cut });
  };
})()
)JS";

class RecordPageTest : public testing::WebBridgeTest {
  protected:
    void SetUp() override {
        WebBridgeTest::SetUp();
        if (HasFatalFailure()) return;
        app_pages_ = true;
        settings::Settings settings = app_->state().settings.snapshot();
        settings.onboarded = true;
        settings.language = "en";
        settings.recording_directory = out_.path().string();
        settings.recording_countdown = 0;
        settings.recording_destination = upload_profiles::ImageDestination::ask;
        app_->state().settings.replace(settings);
    }

    void TearDown() override {
        if (app_) {
            if (auto status = app_recorder(*app_).status(false); status && status->recording)
                (void)stop_active_recording(*app_);
            (void)app_recorder(*app_).discard(std::nullopt);
        }
        WebBridgeTest::TearDown();
    }

    // Opens the main window on the Record page, walked by `walk`.
    void open_main(const char* walk, int height) {
        platform::WindowOptions main{.label = "main", .url = "index.html", .title = "quillex"};
        main.inner_size = platform::ScreenSize{1100, height};
        main.initialization_script = std::string(kOnRecordPage) + "(" + walk + ");";
        ASSERT_TRUE(app_->web()->create_window(main));
        (void)app_->web()->focus("main");
    }

    // The last report whose `key` holds `wanted`.
    bool reported(const char* key, std::string_view wanted) const {
        if (reports_.empty()) return false;
        auto parsed = json::parse(reports_.back());
        const json::Value* value = parsed ? parsed->find(key) : nullptr;
        return value && value->as_string() == wanted;
    }

    platform::testing::ScopedTempDir out_;
};

TEST_F(RecordPageTest, AStopThatLeavesAFileToSaveKeepsThePagesMessageAndFocus) {
    open_main(kStopWalk, 800);
    if (HasFatalFailure()) return;

    // The page settles once the stop is done and the take waits.
    std::optional<json::Value> last;
    const bool settled = spin_until(
        [&] {
            if (reports_.empty()) return false;
            auto parsed = json::parse(reports_.back());
            if (!parsed) return false;
            last = std::move(*parsed);
            const json::Value* state = last->find("state");
            const json::Value* focused = last->find("focused");
            return state && state->as_string() == "pending" && focused &&
                   focused->as_string() == "Save as";
        },
        90s);
    ASSERT_TRUE(last.has_value()) << "the page never reached the recording's end";
    EXPECT_TRUE(settled) << "the focus did not reach Save as: " << json::write(*last);
    EXPECT_EQ(last->find("notice")->as_string(), "Recording ready. Choose where to save it.")
        << json::write(*last);

    // The message is the page's own: it reads on in each language chosen next.
    for (const auto& [language, text] :
         {std::pair{"de-DE", "Aufnahme fertig. Wählen Sie, wo sie gespeichert werden soll."},
          std::pair{"ru", "Запись готова. Выберите, куда её сохранить."},
          std::pair{"en", "Recording ready. Choose where to save it."}}) {
        save_language(language);
        EXPECT_TRUE(spin_until([&] { return reported("notice", text); }, 30s))
            << language << ": " << (reports_.empty() ? "" : reports_.back());
    }
}

TEST_F(RecordPageTest, TheCameraProblemUnderASwitchAtThePanesEdgeIsScrolledIntoView) {
    struct Case {
        const char* language;
        const char* note;
    };
    // German's note is the longest and wraps onto more lines.
    for (const Case& c : {Case{"en", "No camera found. Connect a camera and try again."},
                          Case{"de-DE",
                               "Keine Kamera gefunden. Schließen Sie eine Kamera an und versuchen "
                               "Sie es erneut."}}) {
        SCOPED_TRACE(c.language);
        save_language(c.language);
        reports_.clear();
        open_main(kCameraWalk, 500);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(spin_until([&] { return reported("note", c.note); }, 60s))
            << "the camera note never came: " << (reports_.empty() ? "" : reports_.back());
        const bool shown = spin_until(
            [&] {
                auto parsed = json::parse(reports_.back());
                const json::Value* in_view = parsed ? parsed->find("inView") : nullptr;
                return in_view && in_view->as_bool();
            },
            10s);
        EXPECT_TRUE(shown) << "the note stays out of view: " << reports_.back();
        app_->web()->close("main");
        spin_until([&] { return !app_->web()->has_window("main"); }, 10s);
    }
}

TEST_F(RecordPageTest,
       TheProfileNameFormTakesTheFocusInViewEscapeLeavesItAndTheLongestNameFitsThePane) {
    open_main(kProfileFormWalk, 560);
    if (HasFatalFailure()) return;
    const auto last = [&] { return reports_.empty() ? std::string() : reports_.back(); };
    // The latest report of a step: the walk goes on to the next one at once.
    const auto at = [&](std::string_view step) -> std::optional<json::Value> {
        for (auto it = reports_.rbegin(); it != reports_.rend(); ++it) {
            auto parsed = json::parse(*it);
            const json::Value* value = parsed ? parsed->find("step") : nullptr;
            if (value && value->as_string() == step) return std::move(*parsed);
        }
        return std::nullopt;
    };
    ASSERT_TRUE(spin_until([&] { return at("opened").has_value(); }, 60s)) << last();
    const bool opened = spin_until(
        [&] {
            auto report = at("opened");
            return report && report->find("focused")->as_string() == "input:Profile name" &&
                   report->find("inView")->as_bool();
        },
        10s);
    EXPECT_TRUE(opened) << "the name field has no focus in view: " << last();
    if (!opened) return;
    EXPECT_TRUE(spin_until(
        [&] {
            auto report = at("escaped");
            return report && !report->find("formOpen")->as_bool() &&
                   report->find("focused")->as_string() == "Save current setup";
        },
        10s))
        << "Escape left the form open or the focus lost: " << last();

    // A profile under the longest name is listed, and its pane keeps its width.
    ASSERT_TRUE(spin_until(
        [&] {
            auto report = at("saved");
            return report && report->find("listed")->as_bool();
        },
        60s))
        << "the profile was never listed: " << last();
    EXPECT_EQ(json::write(*at("saved")->find("overflow")), "[0,0]")
        << "a pane scrolls sideways: " << last();
}

TEST_F(RecordPageTest, EveryControlHasRoomForItsFocusRingInsideThePanesThatClipIt) {
    open_main(kRingRoomWalk, 800);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(spin_until([&] { return !reports_.empty(); }, 60s)) << "the setup never got ready";
    auto report = json::parse(reports_.back());
    ASSERT_TRUE(report) << reports_.back();
    EXPECT_EQ(json::write(*report->find("cut")), "[]") << "rings cut at a pane's edge";
}

}  // namespace
}  // namespace quillex::shell
