/*
 * Sends the step commands through the shell fixture and compares whole answers, error texts
 * included. An export runs over several calls tied together by a token: exportBegin gives it, the
 * pictures carry it in a header, and exportFinish ends it. The guide must therefore be on disk and
 * the test dialogs set before an export begins. Window events are fed in directly to see what they
 * do to open exports.
 */
#include "app/shell/step_capture_link.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "app/shell/shell_test_fixture.hpp"
#include "app/shell/steps_link.hpp"
#include "app/shell/window_events.hpp"
#include "app/steps/guide_exports.hpp"
#include "app/steps/guide_file.hpp"
#include "app/steps/guide_test_fixture.hpp"

namespace quillex::shell {
namespace {

using testing::ShellTest;

TEST_F(ShellTest, StepCaptureChecksTheWindowAndTheAction) {
    // Sent without naming a window, so the fixture's default label is used, which the command
    // accepts.
    auto status = call("step_capture", json::Value(json::Object{{"action", "status"}}));
    ASSERT_TRUE(status);
    // With no session started, status is still a success, with zero counts and no guide.
    EXPECT_EQ(
        status->data,
        R"({"active":false,"guideId":null,"paused":false,"saved":0,"skipped":0,"excluded":false})");
    struct Case {
        const char* action;
        const char* window;
        std::string error;
    };
    // The first case has a valid action, so only its window can be the reason for the refusal. The
    // other two show that the action is compared exactly: neither the capital letter nor the
    // trailing space is forgiven.
    const Case cases[] = {
        {"status", "image-editor", app_->native_text(150)},
        {"Start", "main", "Unknown step capture action."},
        {"status ", "step-capture-hud", "Unknown step capture action."},
    };
    for (const Case& c : cases) {
        auto answer =
            call("step_capture", json::Value(json::Object{{"action", c.action}}), c.window);
        // A refusal is an answer too, so this passes for it; the kind below is what tells it from
        // a success.
        ASSERT_TRUE(answer) << c.action;
        EXPECT_EQ(answer->kind, Answer::Kind::error_text) << c.action;
        EXPECT_EQ(answer->data, c.error) << c.action;
    }
}

TEST_F(ShellTest, StepGuideRequestsFromTheGuideWindow) {
    auto list =
        call("step_guide", json::parse(R"({"request":{"kind":"list"}})").value(), "step-guide");
    ASSERT_TRUE(list);
    // A fresh fixture has no running session, no saved guide and no selection yet.
    EXPECT_EQ(list->data, R"({"capturing":null,"guides":[],"selected":null})");
    // The array form is read as a valid request, or the answer would be an "invalid args" text.
    // The refusal therefore comes from the window being main.
    auto other = call("step_guide", json::parse(R"({"request":["get","x"]})").value(), "main");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->data, app_->native_text(150));
    // Here the window is right and the request is not: the reader's own message arrives behind the
    // command's prefix.
    auto malformed =
        call("step_guide", json::parse(R"({"request":{"id":"x"}})").value(), "step-guide");
    ASSERT_TRUE(malformed);
    EXPECT_EQ(malformed->kind, Answer::Kind::error_text);
    EXPECT_EQ(malformed->data,
              "invalid args `request` for command `step_guide`: missing field `kind`");
}

// A key given twice anywhere in a guide request refuses the request, as the
// front end sends it (the arguments' text), though the value read from the
// text keeps only the last occurrence.
TEST_F(ShellTest, StepGuideRequestsRefuseARepeatedKey) {
    // Sends the arguments as text, because a parsed json::Value would already have lost the
    // repeated key.
    const auto sent = [&](const std::string& text) {
        return call_with_text("step_guide", text, "step-guide");
    };
    const std::string prefix = "invalid args `request` for command `step_guide`: ";
    struct Case {
        std::string text, error;
    };
    // The column is that of the closing quote of the second key. In the first text the inner
    // object opens at column 12, the first "id" takes columns 26 to 29 and the second 35 to 38,
    // hence 38. The cases cover a repeat in the request, in an object nested in it, and of
    // "request" itself.
    for (const Case& c : {
             Case{R"({"request":{"kind":"get","id":"a","id":"b"}})",
                  "duplicate field `id` at line 1 column 38"},
             Case{R"({"request":{"kind":"update","id":"a","baseRevision":1,)"
                  R"("caption":{"step":"s","text":"x","text":"y"}}})",
                  "duplicate field `text` at line 1 column 93"},
             Case{R"({"request":{"kind":"list","kind":"list"}})",
                  "duplicate field `kind` at line 1 column 32"},
             Case{R"({"request":{"kind":"list"},"request":{"kind":"get"}})",
                  "duplicate field `request` at line 1 column 36"},
         }) {
        auto answer = sent(c.text);
        ASSERT_TRUE(answer) << c.text;
        EXPECT_EQ(answer->kind, Answer::Kind::error_text) << c.text;
        EXPECT_EQ(answer->data, prefix + c.error) << c.text;
    }
    // The same text route without a repeat succeeds, so the refusals above are due to the repeated
    // keys.
    auto list = sent(R"({"request":{"kind":"list"}})");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->data, R"({"capturing":null,"guides":[],"selected":null})");
}

// Every dialog answers with one folder.
class FolderDialogs final : public NativeDialogs {
  public:
    // The folder is fixed when the object is made; what the caller proposes is ignored.
    explicit FolderDialogs(std::filesystem::path folder) : folder_(std::move(folder)) {}
    DialogResult<std::optional<std::filesystem::path>> choose_file(
        const platform::FileChoice&) override {
        return std::optional(folder_ / "guide.html");
    }
    DialogResult<std::optional<std::filesystem::path>> choose_folder(
        std::string_view, const std::filesystem::path&) override {
        // The image exports in these tests come through here; the file choice above would serve a
        // single-file export.
        return std::optional(folder_);
    }
    DialogResult<bool> ask(std::string_view, std::string_view, std::string_view,
                           std::string_view) override {
        // Any question is answered with no.
        return false;
    }

  private:
    std::filesystem::path folder_;
};

// Adds the two kinds of call an export needs: JSON requests and raw pictures with headers.
class StepGuideExportTest : public ShellTest {
  protected:
    // Builds the call by hand because the picture is a raw body. The arguments stay unset, as the
    // command refuses a picture call that has any.
    std::optional<Answer> hand_over(std::vector<platform::Header> headers, std::string body,
                                    std::string label = "step-guide") {
        Call c;
        c.command = "step_guide_export_image";
        c.window_label = std::move(label);
        c.body = std::move(body);
        c.headers = std::move(headers);
        return call(std::move(c));
    }
    // Wraps the text as the "request" argument and sends it from the guide window.
    std::optional<Answer> request(const std::string& text) {
        return call("step_guide", json::parse(R"({"request":)" + text + "}").value(), "step-guide");
    }
    void TearDown() override {
        // A failed assertion can leave an export open, so all of them are ended while the app
        // still exists.
        app_guide_exports(*app_)->cancel_all();
        ShellTest::TearDown();
    }
};

TEST_F(StepGuideExportTest, PicturesHandedOverBecomeThePictureFolder) {
    auto root = step_guides_dir(*app_);
    ASSERT_TRUE(root) << root.error();
    const std::string id(steps::testing::guide_id);
    std::filesystem::create_directories(*root / id);
    // The export names the guide by id, so its file has to be there first. It has two steps, which
    // makes 0 and 1 the valid picture indexes and 2 the first one refused.
    ASSERT_TRUE(steps::write_step_guide(*root / id, steps::testing::make_guide(2)));
    const std::filesystem::path out = *root / "out";
    std::filesystem::create_directories(out);
    // Set before the export begins, so that no real dialog is opened for the target folder.
    app_->set_dialogs(std::make_unique<FolderDialogs>(out));

    auto begun = request(R"({"kind":"exportBegin","id":")" + id +
                         R"(","baseRevision":5,"format":"images","title":"t"})");
    ASSERT_TRUE(begun && begun->ok()) << (begun ? begun->data : "none");
    // Goes into the headers of the picture calls and into the finishing request.
    const std::string token = json::parse(begun->data)->find("token")->as_string();
    // The eight-byte PNG signature and some filler. That is enough to be accepted although no
    // decoder could read it; the case that cuts it to seven bytes is refused.
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";

    struct Case {
        std::vector<platform::Header> headers;
        std::string body;
        std::string window;
        std::string error;  // empty: stored
    };
    const std::string unavailable = app_->native_text(150);
    // The cases run in order against one open export, so they also show that a refused picture
    // does not end it. A token with a control byte fails the header check, while an empty one gets
    // as far as the export lookup. The indexes "+0" and "000" both mean step 0, so those two cases
    // store the same step twice.
    const Case cases[] = {
        {{{"quillex-guide-token", token}, {"quillex-guide-index", "0"}}, png, "main", unavailable},
        {{}, png, "step-guide", "Missing export token."},
        {{{"quillex-guide-token", token + "\x01"}, {"quillex-guide-index", "0"}},
         png,
         "step-guide",
         "Missing export token."},
        {{{"quillex-guide-token", token}, {"quillex-guide-index", "-1"}},
         png,
         "step-guide",
         "Missing step index."},
        {{{"quillex-guide-token", token}, {"quillex-guide-index", "+"}},
         png,
         "step-guide",
         "Missing step index."},
        {{{"quillex-guide-token", token}, {"quillex-guide-index", "1 "}},
         png,
         "step-guide",
         "Missing step index."},
        {{{"quillex-guide-token", token}, {"quillex-guide-index", ""}},
         png,
         "step-guide",
         "Missing step index."},
        {{{"quillex-guide-token", token}, {"quillex-guide-index", "0"}},
         png.substr(0, 7),
         "step-guide",
         "Invalid step image."},
        {{{"quillex-guide-token", token}, {"quillex-guide-index", "2"}},
         png,
         "step-guide",
         "Unknown export."},
        {{{"quillex-guide-token", ""}, {"quillex-guide-index", "0"}},
         png,
         "step-guide",
         "Unknown export."},
        {{{"quillex-guide-token", token}, {"quillex-guide-index", "+0"}},
         "\x89PNG\r\n\x1a\nold",
         "step-guide",
         ""},
        // The second picture of one step is the one kept.
        {{{"quillex-guide-token", token}, {"quillex-guide-index", "000"}}, png, "step-guide", ""},
        {{{"quillex-guide-token", token}, {"quillex-guide-index", "1"}}, png, "step-guide", ""},
    };
    for (const Case& c : cases) {
        auto answer = hand_over(c.headers, c.body, c.window);
        ASSERT_TRUE(answer);
        if (c.error.empty()) {
            // A stored picture has nothing to report, which goes out as JSON null.
            EXPECT_EQ(answer->data, "null");
        } else {
            EXPECT_EQ(answer->kind, Answer::Kind::error_text) << c.error;
            EXPECT_EQ(answer->data, c.error);
        }
    }

    auto finished = request(R"({"kind":"exportFinish","token":")" + token +
                            R"(","labels":["Step {n}","Guide","en"]})");
    ASSERT_TRUE(finished && finished->ok()) << (finished ? finished->data : "none");
    EXPECT_EQ(finished->data, json::write_compact(json::Value(json::Object{
                                  {"result", "ok"}, {"path", (out / "Guide").string()}})));
    // File numbers start at 1, so the picture with index 0 is step-001 and the one with index 1 is
    // step-002.
    std::ifstream first(out / "Guide" / "step-001.png", std::ios::binary);
    // Matches the picture sent with "000" and not the earlier body ending in "old": the later one
    // replaced it.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(first), {}), png);
    EXPECT_TRUE(std::filesystem::exists(out / "Guide" / "step-002.png"));
    // Same token and index as were accepted before; only the finish lies between, so it is the
    // finish that ended the token.
    auto late = hand_over({{"quillex-guide-token", token}, {"quillex-guide-index", "0"}}, png);
    ASSERT_TRUE(late);
    EXPECT_EQ(late->data, "Unknown export.");
}

TEST_F(StepGuideExportTest, ClosingTheGuideWindowEndsTheExportsOfEveryGuide) {
    auto root = step_guides_dir(*app_);
    ASSERT_TRUE(root) << root.error();
    const std::filesystem::path out = *root / "out";
    std::filesystem::create_directories(out);
    app_->set_dialogs(std::make_unique<FolderDialogs>(out));
    std::vector<std::string> tokens;
    // Two guides with an export open on each, since closing the window has to end both. The second
    // id is 32 times the letter b, so it gets a folder of its own.
    for (const std::string& id : {std::string(steps::testing::guide_id), std::string(32, 'b')}) {
        std::filesystem::create_directories(*root / id);
        auto guide = steps::testing::make_guide(1);
        guide.id = id;
        ASSERT_TRUE(steps::write_step_guide(*root / id, guide));
        auto begun = request(R"({"kind":"exportBegin","id":")" + id +
                             R"(","baseRevision":5,"format":"images","title":"t"})");
        ASSERT_TRUE(begun && begun->ok()) << (begun ? begun->data : "none");
        tokens.push_back(json::parse(begun->data)->find("token")->as_string());
        // Each open export keeps its files in a folder inside its guide, named after the token.
        // Seeing it here gives the search at the end its meaning.
        ASSERT_TRUE(std::filesystem::is_directory(*root / id / ("export-" + tokens.back())));
    }
    // Other events of the window leave the exports alone.
    platform::WindowEvent close{"step-guide", platform::WindowEventKind::close_requested, {}};
    // A request to close is not yet the end of the window; the destroyed event that follows is.
    handle_window_event(*app_, close);
    platform::WindowEvent gone{"step-guide", platform::WindowEventKind::destroyed, {}};
    handle_window_event(*app_, gone);
    // Neither token can be finished any more, whichever guide it belonged to.
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        auto finished = request(R"({"kind":"exportFinish","token":")" + tokens[i] +
                                R"(","labels":["Step {n}","Guide","en"]})");
        ASSERT_TRUE(finished);
        EXPECT_EQ(finished->data, "Unknown export.");
    }
    // Searches the whole guides folder, both guides included, for a leftover export folder: ending
    // an export has to remove its files as well as its token.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(*root))
        EXPECT_FALSE(entry.path().filename().string().starts_with("export-")) << entry.path();
}

}  // namespace
}  // namespace quillex::shell
