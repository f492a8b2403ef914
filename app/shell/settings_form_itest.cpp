// The settings page of the real main window in a real web view, saved tab by
// tab as a user saves it: from the defaults, and from values stored off the
// fields' step grids (as the command line may store them). The engine's own
// constraint check never refuses what the page stores nor blocks a save; the
// page's checks judge, with their messages, and a field passed through
// without a change changes nothing.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "app/config/assets.hpp"
#include "app/settings/settings.hpp"
#include "app/shell/page_script_support.hpp"
#include "app/shell/web_bridge_fixture.hpp"
#include "shared/json/json.hpp"

namespace quillex::shell {
namespace {

using namespace std::chrono_literals;

// Drives the page: each tab is changed and saved with a real click of
// "Save changes"; every report says what the engine refused (its `invalid`
// events and the fields it holds invalid) and what the footer says.
constexpr std::string_view kScript = R"JS(
const $ = (s) => document.querySelector(s);
tell('start');
const name = (el) => el.id || el.getAttribute('aria-label') || el.getAttribute('data-setting') || el.tagName;
const refused = [];
document.addEventListener('invalid', (e) => refused.push(name(e.target) + ': ' + e.target.validationMessage), true);
const fields = () => [...document.querySelectorAll('.settings-form input, .settings-form select, .settings-form textarea')];
const invalid = () => fields().filter((el) => !el.validity.valid).map((el) => name(el) + '=' + el.value + ': ' + el.validationMessage);
const status = () => ($('[data-settings-status]') || {}).textContent || '';
const active = () => ($('[data-panel]') || { dataset: {} }).dataset.panel || '';
const dirty = () => !$('[data-save]').disabled;
const type = (el, text) => {
  el.focus();
  el.value = text;
  el.dispatchEvent(new Event('input', { bubbles: true }));
};
// The page renders in a microtask: a task queued after the events runs once
// it drew (a hidden window runs no animation frames).
const drawn = () => new Promise((resolve) => setTimeout(resolve, 0));
const show = async (tab) => {
  $(`[data-tab="${tab}"]`).click();
  await until(() => active() === tab, 'the tab ' + tab);
};
// One press of "Save changes": refused by the engine at once, or answered
// in the footer once the save ran.
const save = async () => {
  refused.length = 0;
  await until(() => dirty(), 'a change to save');
  $('[data-save]').click();
  if (refused.length === 0)
    await until(() => !$('[data-save]').textContent.includes('…') && status() !== 'Unsaved changes', 'the save');
  return { refused: [...refused], status: status(), active: active() };
};
const changes = {
  general: async () => $('#setting-notifications').click(),
  keys: async () => $('[data-remove-shortcut="region:0"]').click(),
  file: async () => $('#pdf-links').click(),
  upload: async () => {
    $('[data-upload-add]').click();
    await until(() => $('#upload-endpoint'), 'a new destination');
    type($('#upload-name'), 'Uploads');
    type($('#upload-endpoint'), 'https://upload.example.com/up');
  },
  ai: async () => $('#setting-allowAgentCapture').click(),
};
try {
  await until(() => $('[data-page="settings"]'), 'the main window');
  $('[data-page="settings"]').click();
  await until(() => $('[data-tab="general"]') && active(), 'the settings page');
  for (const tab of NOTICE ? [] : ['general', 'keys', 'file', 'upload', 'ai']) {
    await show(tab);
    const before = invalid();
    // Passing through every number field changes nothing.
    for (const el of document.querySelectorAll('.settings-form input[type="number"]')) {
      el.focus();
      el.dispatchEvent(new FocusEvent('blur'));
      el.blur();
    }
    await drawn();
    const passed = dirty();
    await changes[tab]();
    const outcome = await save();
    tell('tab', Object.assign({ tab, invalid: before, passedDirty: passed, after: invalid() }, outcome));
  }
  if (MESSAGES) {
    // A saved size of width 0: the page's own message, on the tab that
    // shows the fault.
    await show('general');
    type($('[data-size-row="0"] input[type="number"]'), '0');
    await drawn();
    const sizeInvalid = invalid();
    const size = await save();
    tell('size', Object.assign({ invalid: sizeInvalid }, size));
    $('.settings-footer button.secondary').click();
    // An endpoint without its scheme: the back end's check and its message.
    await show('upload');
    type($('#upload-endpoint'), 'upload.example.com/up');
    const endpointInvalid = invalid();
    const endpoint = await save();
    tell('endpoint', Object.assign({ invalid: endpointInvalid }, endpoint));
  }
  if (NOTICE) {
    // A destination saved with a secret header; its endpoint changed and
    // changed back: the secret still applies, and the notice that it would
    // be removed goes again.
    await show('upload');
    $('[data-upload-add]').click();
    await until(() => $('#upload-endpoint'), 'a new destination');
    type($('#upload-name'), 'Secret');
    type($('#upload-endpoint'), 'https://secret.example.com/up');
    $('[data-add-entry="headers"]').click();
    await until(() => $('[data-entry="headers-0"] input'), 'a new header');
    type($('[data-entry="headers-0"] input'), 'Authorization');
    type($('[data-entry="headers-0"] input[type="password"]'), 'Bearer test-value');
    const saved = await save();
    const endpoint = $('#upload-endpoint');
    type(endpoint, 'https://secret.example.com/upx');
    const shown = await until(() => $('[data-reentry]'), 'the notice').then(() => true, () => false);
    type($('#upload-endpoint'), 'https://secret.example.com/up');
    const gone = await until(() => !$('[data-reentry]'), 'the notice to go').then(() => true, () => false);
    tell('notice', {
      saved: saved.status, shown, gone,
      placeholder: $('[data-entry="headers-0"] input[type="password"]').placeholder,
      dirty: dirty(),
    });
  }
  tell('done');
} catch (error) {
  tell('error', { message: String(error && error.message || error), status: status(), refused });
}
)JS";

// Runs the page script in a web view and checks what it reports. Each test calls store to set the
// starting settings, then run, and only then reads the reports and the saved file. The script
// sends its results with `tell`; the first argument arrives as the report's name and the other
// fields sit beside it in the same JSON object.
class SettingsFormTest : public testing::WebBridgeTest {
  protected:
    // The real main page with the test's script after it.
    enum class Run { tabs, messages, notice };
    // The two flags pick the script's path. tabs sets neither, so just the five tabs are saved;
    // messages adds the size and endpoint checks after them; notice skips the tab loop and runs
    // the secret header check alone.
    static std::string main_page(Run run) {
        std::string page = config::serve_asset(config::embedded_assets(), "/index.html").body;
        // The script is passed as an argument, so its braces are not read as format fields. fmt
        // writes the bools as true and false, which JavaScript reads as they are. The script
        // awaits at top level, which needs a module.
        std::string script = fmt::format(
            "<script type=\"module\">\nconst MESSAGES = {}, NOTICE = {};\n{}{}</script>",
            run == Run::messages, run == Run::notice, testing::kPageScriptHelpers, kScript);
        // Searches from the end, so the same text earlier in the page does not matter. Without the
        // tag the script is appended, because inserting at npos would throw.
        const auto end = page.rfind("</body>");
        page.insert(end == std::string::npos ? page.size() : end, script);
        return page;
    }
    // Stores `patch` over the defaults, as `settings set` would, in English.
    void store(const std::function<void(json::Value&)>& patch) {
        // Works on the JSON form, so a patch can set a value by its stored key. The language is
        // fixed because the script and the tests compare English footer texts.
        auto value = settings::settings_to_value(settings::default_settings());
        ASSERT_TRUE(value);
        (*value)["language"] = "en";
        (*value)["onboarded"] = true;
        // Runs after the language and onboarded values are set, so a patch could override them
        // too.
        patch(*value);
        // Reading the patched value back checks it: one the settings parser refuses fails here,
        // with its error, before a window is opened. A failed ASSERT leaves store but not the test
        // that called it.
        auto settings = settings::settings_from_value(*value);
        ASSERT_TRUE(settings) << settings.error();
        app_->state().settings.replace(*settings);
    }
    // Runs the page to its end; false when it never got there.
    bool run(Run what) {
        // Set before the window is created, so that the page is there when the window loads it.
        page_ = main_page(what);
        if (!app_->web()->create_window(
                {.label = "main", .url = "index.html", .title = "main", .visible = false}))
            return false;
        // The script tells "start" before it touches the page, so the short first wait separates a
        // page that never ran from a slow one. The second wait also ends on "error", which saves
        // waiting out the 240 seconds when the script has already caught an exception; the last
        // term then turns that into false.
        return spin_until([&] { return report("start").has_value(); }, 60s) &&
               spin_until([&] { return report("done") || report("error"); }, 240s) &&
               !report("error");
    }
    // The stored record as the file holds it.
    json::Value stored() const {
        // Text that does not parse comes back as null, so the tests check is_object before they
        // look up keys.
        auto text = data_.read("settings.json");
        auto value = json::parse(text);
        return value ? *value : json::Value(nullptr);
    }
    // Each tab saved with nothing refused and "Settings saved." in the footer.
    void expect_every_tab_saved() {
        // Counted because the loop alone would pass if no tab had reported.
        int tabs = 0;
        for (const auto& text : reports_) {
            auto value = json::parse(text);
            // Skips the other reports, such as "start" and "done", which carry none of the fields
            // read below.
            if (!value || value->find("name")->as_string() != "tab") continue;
            ++tabs;
            const std::string tab = value->find("tab")->as_string();
            // Adds the tab's name to each failure in this pass of the loop.
            SCOPED_TRACE(tab);
            // Three views of the engine's own check: fields it held invalid before the change,
            // fields it held invalid after the save, and `invalid` events fired by the click on
            // Save.
            EXPECT_TRUE(value->find("invalid")->as_array().empty()) << json::write_compact(*value);
            EXPECT_TRUE(value->find("after")->as_array().empty()) << json::write_compact(*value);
            EXPECT_TRUE(value->find("refused")->as_array().empty()) << json::write_compact(*value);
            // Taken after each number field on the tab was focused and blurred but before the real
            // change, so true would mean that passing through alone had enabled Save.
            EXPECT_FALSE(value->find("passedDirty")->as_bool()) << json::write_compact(*value);
            EXPECT_EQ(value->find("status")->as_string(), "Settings saved.")
                << json::write_compact(*value);
        }
        // One report each for general, keys, file, upload and ai.
        EXPECT_EQ(tabs, 5) << all_reports();
    }
};

// Starts from untouched defaults, saves the five tabs, then makes two saves that must be refused:
// a size of width 0 and an endpoint without a scheme. The file is read after both, so it also
// shows that neither refused save got through.
TEST_F(SettingsFormTest, EveryTabSavesFromTheDefaultsAndThePageJudgesWithItsOwnMessages) {
    store([](json::Value&) {});
    ASSERT_TRUE(run(Run::messages)) << all_reports();
    expect_every_tab_saved();
    const json::Value file = stored();
    ASSERT_TRUE(file.is_object()) << all_reports();
    // The script never types into this field, so the default has to survive the saves of all the
    // tabs.
    EXPECT_EQ(file.find("pageWatch")->find("maxPages")->as_double(), 500);
    // Turned off by the file tab's single click on the links box.
    EXPECT_FALSE(file.find("document")->find("pdf")->find("links")->as_bool());
    // The upload tab added this one; the later endpoint check edits it in place and adds no
    // second.
    EXPECT_EQ(file.find("uploadDestinations")->as_array().size(), 1u);

    // Width 0: the page's message, and back on the General tab.
    auto size = report("size");
    ASSERT_TRUE(size) << all_reports();
    // Both lists empty means the engine accepted the typed 0 and let the click through, so the
    // message below can only come from the application's checks.
    EXPECT_TRUE(size->find("invalid")->as_array().empty()) << json::write_compact(*size);
    EXPECT_TRUE(size->find("refused")->as_array().empty()) << json::write_compact(*size);
    EXPECT_EQ(size->find("status")->as_string(),
              "Could not save settings. Enter a name and whole pixel dimensions from 1 to 32768.");
    // The refused save must leave the user on the tab with the faulty field.
    EXPECT_EQ(size->find("active")->as_string(), "general");

    // An endpoint without a scheme: the back end's check, on the Upload tab.
    auto endpoint = report("endpoint");
    ASSERT_TRUE(endpoint) << all_reports();
    // As with the size: the engine raises no objection, so the refusal in the footer is the
    // application's.
    EXPECT_TRUE(endpoint->find("invalid")->as_array().empty()) << json::write_compact(*endpoint);
    EXPECT_TRUE(endpoint->find("refused")->as_array().empty()) << json::write_compact(*endpoint);
    EXPECT_EQ(endpoint->find("status")->as_string(),
              "Could not save settings. Check this field: HTTPS endpoint.");
    EXPECT_EQ(endpoint->find("active")->as_string(), "upload");
    // The file still holds the endpoint from the upload tab's save, not the text typed without its
    // scheme.
    EXPECT_EQ(stored().find("uploadDestinations")->as_array()[0].find("endpoint")->as_string(),
              "https://upload.example.com/up");
}

// Starts from unusual but valid numbers and saves each tab after one unrelated change. A form that
// rounded a number on the way through, say 503 to 500, would show up either as an unexpected
// change or as a different value in the file.
TEST_F(SettingsFormTest, EveryTabSavesFromValuesStoredOffTheFieldsSteps) {
    store([](json::Value& v) {
        v["pageWatch"]["maxPages"] = 503;
        v["autoScroll"]["maxSeconds"] = 125;
        v["autoScroll"]["maxHeight"] = 100001;
        v["document"]["dpi"] = 151;
        // A reference into the value being patched, so the assignments below change the document
        // that gets stored.
        json::Value& pdf = v["document"]["pdf"];
        pdf["marginMm"] = 12.5;
        pdf["jpegQuality"] = 87;
        // A custom page size is an object under the single key `custom`. The inner object is
        // filled first because it is then moved into the outer one.
        json::Object custom;
        custom["widthMm"] = 210.5;
        custom["heightMm"] = 297;
        json::Object size;
        size["custom"] = json::Value(std::move(custom));
        pdf["pageSize"] = json::Value(std::move(size));
        json::Object header;
        header["template"] = "{title}";
        header["align"] = "left";
        header["sizePt"] = 9.5;
        header["color"] = "#555555";
        pdf["header"] = json::Value(std::move(header));
        json::Object watermark;
        watermark["text"] = "Draft";
        watermark["opacity"] = 0.33;
        watermark["sizePt"] = 47.5;
        watermark["color"] = "#000000";
        watermark["angleDeg"] = -33;
        pdf["watermark"] = json::Value(std::move(watermark));
    });
    // The plain run, without the refused saves, so the file afterwards reflects the five tab saves
    // alone.
    ASSERT_TRUE(run(Run::tabs)) << all_reports();
    expect_every_tab_saved();

    // What was stored and only passed through stays as it was.
    const json::Value file = stored();
    ASSERT_TRUE(file.is_object()) << all_reports();
    EXPECT_EQ(file.find("pageWatch")->find("maxPages")->as_double(), 503);
    EXPECT_EQ(file.find("autoScroll")->find("maxSeconds")->as_double(), 125);
    EXPECT_EQ(file.find("autoScroll")->find("maxHeight")->as_double(), 100001);
    // Looked up once, as the remaining checks all read the same branch of the file.
    const json::Value& pdf = *file.find("document")->find("pdf");
    // 12.5, like 210.5, 9.5 and 47.5 below, has an exact binary form, so plain equality is enough.
    EXPECT_EQ(pdf.find("marginMm")->as_double(), 12.5);
    EXPECT_EQ(pdf.find("jpegQuality")->as_double(), 87);
    EXPECT_EQ(pdf.find("pageSize")->find("custom")->find("widthMm")->as_double(), 210.5);
    EXPECT_EQ(pdf.find("header")->find("sizePt")->as_double(), 9.5);
    // 0.33 has no exact binary form, so this comparison allows a few units in the last place.
    EXPECT_DOUBLE_EQ(pdf.find("watermark")->find("opacity")->as_double(), 0.33);
    EXPECT_EQ(pdf.find("watermark")->find("sizePt")->as_double(), 47.5);
    EXPECT_EQ(pdf.find("watermark")->find("angleDeg")->as_double(), -33);
    // The one value here that was changed on purpose. It shows that the file was really rewritten,
    // so the checks above are not just reading the starting values.
    EXPECT_FALSE(pdf.find("links")->as_bool());
}

// The notice that a change removes the saved secrets holds only while the
// change does.
TEST_F(SettingsFormTest, TheSecretNoticeGoesWhenTheChangeIsUndone) {
    // The destination and its secret header are created by the script through the page, so the
    // defaults are enough.
    store([](json::Value&) {});
    ASSERT_TRUE(run(Run::notice)) << all_reports();
    auto notice = report("notice");
    ASSERT_TRUE(notice) << all_reports();
    // Checked first, since the rest depends on the destination and its header having been saved.
    EXPECT_EQ(notice->find("saved")->as_string(), "Settings saved.")
        << json::write_compact(*notice);
    // The script turns a wait that times out into false instead of an error, so a missing notice
    // fails here by name while run still succeeds.
    EXPECT_TRUE(notice->find("shown")->as_bool()) << json::write_compact(*notice);
    EXPECT_TRUE(notice->find("gone")->as_bool()) << json::write_compact(*notice);
    // The password field's placeholder after the endpoint was changed and changed back: the page
    // still counts the secret as stored.
    EXPECT_EQ(notice->find("placeholder")->as_string(), "Saved") << json::write_compact(*notice);
    // With the endpoint back at its saved text nothing differs from the stored settings, so Save
    // must be disabled again.
    EXPECT_FALSE(notice->find("dirty")->as_bool()) << json::write_compact(*notice);
}

}  // namespace
}  // namespace quillex::shell
