// The front end's own windows in real web views: each opened in English
// follows a language saved elsewhere, as the command line saves one.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>

#include "app/capture/capture_session.hpp"
#include "app/config/assets.hpp"
#include "app/scrolling/scroll_session.hpp"
#include "app/shell/command_windows.hpp"
#include "app/shell/region_picker_link.hpp"
#include "app/shell/web_bridge_fixture.hpp"
#include "app/steps/step_session.hpp"
#include "shared/json/json.hpp"

namespace quillex::shell {
namespace {

using namespace std::chrono_literals;

// Each page reports the text it shows whenever that text changes.
constexpr std::string_view kReporter = R"(<script>
let shown = null;
setInterval(() => {
  const app = document.getElementById('app');
  const text = app ? app.textContent : '';
  if (text === shown) return;
  shown = text;
  window.__QUILLEX__.invoke('test_report', {label: window.__QUILLEX__.label, text});
}, 100);
</script>)";

// Reads the windows' text back from the collected reports. The pages run on their own time, so a
// test polls all_show until it holds.
class WindowLanguageTest : public testing::WebBridgeTest {
  protected:
    // The text each window reported last.
    std::map<std::string, std::string> shown() const {
        std::map<std::string, std::string> last;
        for (const std::string& report : reports_) {
            auto value = json::parse(report);
            // Reports that do not parse or lack either key are passed over.
            if (!value || !value->find("label") || !value->find("text")) continue;
            last[value->find("label")->as_string()] = value->find("text")->as_string();
        }
        return last;
    }
    // True once each case's window shows its text in the wanted language and no longer the one in
    // the other, so a page with both texts does not pass. A window that has not reported yet
    // counts as not ready.
    bool all_show(const auto& cases, bool german) {
        const auto texts = shown();
        for (const auto& c : cases) {
            const auto it = texts.find(std::string(c.label));
            if (it == texts.end()) return false;
            const std::string_view wanted = german ? c.german : c.english;
            const std::string_view gone = german ? c.english : c.german;
            if (it->second.find(wanted) == std::string::npos ||
                it->second.find(gone) != std::string::npos)
                return false;
        }
        return true;
    }
};

// The first entry that fits gives the page: one with label_prefix set matches the beginning of the
// label, the others the whole label. Empty when none fits.
std::string_view page_of(std::string_view label) {
    for (const WebWindow& window : web_windows())
        if (window.label_prefix ? label.starts_with(window.label) : label == window.label)
            return window.page;
    return {};
}

TEST_F(WindowLanguageTest, EachWindowOpenInOneLanguageShowsTheNextOneSaved) {
    const auto index = config::serve_asset(config::embedded_assets(), "/index.html");
    ASSERT_EQ(index.status, 200);
    page_ = index.body + std::string(kReporter);
    // Saved before a window exists, so that each one starts in English.
    save_language("en");

    struct Case {
        std::string label;
        std::string_view english;
        std::string_view german;
    };
    const Case cases[] = {
        {std::string(scrolling::scroll_window_prefix) + "1", "Cancel", "Abbrechen"},
        {std::string(steps::step_hud_label), "Finish", "Fertig"},
        {std::string(kRegionPickerLabel), "Choose a recording area", "Aufnahmebereich wählen"},
        // The guide, written while no capture is there, beside its drawn controls.
        {std::string(capture::kCaptureWindow), "Waiting for the capture shortcut",
         "Warten auf das Aufnahme-Tastenkürzel"},
    };
    for (const Case& c : cases) {
        const std::string_view page = page_of(c.label);
        ASSERT_FALSE(page.empty()) << c.label;
        // The windows stay hidden; the test knows their text through the reports alone.
        ASSERT_TRUE(app_->web()->create_window(
            {.label = c.label, .url = std::string(page), .title = c.label, .visible = false}))
            << c.label;
    }
    // Called only when an assertion fails, so it lists the texts as they stand after the wait ran
    // out.
    const auto seen = [&] {
        std::string all;
        for (const auto& [label, text] : shown()) all += label + ": " + text + "\n";
        return all;
    };
    // An ASSERT, since a window that never showed English could not prove a change. One check has
    // to find all the windows right together.
    ASSERT_TRUE(spin_until([&] { return all_show(cases, false); }, 60s)) << seen();

    // No window is opened again after this, so the German text has to appear in the pages already
    // running.
    save_language("de-DE");
    EXPECT_TRUE(spin_until([&] { return all_show(cases, true); }, 60s)) << seen();
}

}  // namespace
}  // namespace quillex::shell
