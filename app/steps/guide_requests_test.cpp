/*
 * Drives guide requests the way a guide window would: JSON text is parsed, read into a request,
 * handled by `step_guide_request` against a temporary root, and the answer is written back to
 * JSON. One fixture stores a two-step guide on disk and replaces the host's callbacks with
 * recorders; a second one derives from it and adds a dialog and picture hand-over for exports. An
 * export runs begin, one picture per step, then finish, and its token ties those calls together.
 * Tests check the answers, the recorded callbacks and the files left in the guide's folder.
 */
#include "app/steps/guide_requests.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "app/steps/guide_exports.hpp"
#include "app/steps/guide_file.hpp"
#include "app/steps/guide_store.hpp"
#include "app/steps/guide_test_fixture.hpp"
#include "app/steps/steps_cli.hpp"
#include "platform/testing/scoped_temp_dir.hpp"
#include "quillex/platform/diagnostics.hpp"
#include "shared/image/image.hpp"

namespace quillex::steps {
namespace {

namespace fs = std::filesystem;
using platform::testing::ScopedTempDir;

class GuideRequests : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = dir / std::string(testing::guide_id);
        fs::create_directories(folder);
        // The guide starts at revision 5 with an empty title, which is why requests here pass
        // `baseRevision` 5 until an update has been applied.
        guide = testing::make_guide(2);
        // The stored marker gets number 7 although this is the first step. That lets the tests
        // tell the stored marker, which keeps 7, from the drawn stroke, which must carry 1.
        guide.steps[0].marker = click_marker(3, 4, 1.0);
        (*guide.steps[0].marker)["number"] = 7;
        guide.steps[1].annotations = guide.steps[1].id + "-1.json";
        ASSERT_TRUE(write_step_guide(folder, guide));
        // Only the leading arrow can be drawn. The items after it each break one rule: an arrow
        // with nothing but its tool, an unknown tool, an unknown redaction style, a bare number
        // and a bare string. Reading the strokes must skip these and still keep the arrow.
        dir.write(
            std::string(testing::guide_id) + "/" + *guide.steps[1].annotations,
            std::string("[") + arrow +
                R"(,{"tool":"arrow"},{"tool":"laser","points":[{"x":1,"y":2}],"color":"#fff","width":2},)" +
                R"({"tool":"blur","points":[{"x":1,"y":2}],"color":"#fff","width":2,"redactionStyle":"smudge"},3,"x"])");
        context.root = dir.path();
        // The callback reads the member on each call, so a test can start or end a capture session
        // by assigning `capturing` after the context has been built.
        context.capturing = [this] { return capturing; };
        context.selection = [] { return std::optional(std::pair<std::string, bool>("abc", true)); };
        context.open_window =
            [this](const std::optional<std::string>& id) -> std::expected<void, std::string> {
            // An absent id is recorded as "none", so opening the window without a guide still
            // leaves an entry to compare.
            opened.push_back(id.value_or("none"));
            return {};
        };
        context.changed = [this](const std::string& id) { changed.push_back(id); };
        // These two texts come back unchanged as errors, so a test that sees them knows which
        // refusal it met: a running capture, or a window that may not make the request.
        context.still_capturing = "still capturing";
        context.unavailable = "unavailable";
    }

    // The bytes the guide window receives.
    std::expected<std::string, std::string> written(std::string_view text,
                                                    std::string_view window = "step-guide") {
        auto value = json::parse(text);
        EXPECT_TRUE(value);
        auto request = read_guide_request(*value);
        // The prefix separates a request that could not be read from one that was read and then
        // refused by the handler, whose error is returned as it is.
        if (!request) return std::unexpected("read: " + request.error());
        auto answer = step_guide_request(context, window, **request);
        if (!answer) return std::unexpected(answer.error());
        return json::write_compact(json::to_value(*answer));
    }
    // Parses the bytes from `written` again, so tests that look up single keys still go through
    // the serialised answer and not the value in memory.
    std::expected<json::Value, std::string> run(std::string_view text,
                                                std::string_view window = "step-guide") {
        auto bytes = written(text, window);
        if (!bytes) return std::unexpected(bytes.error());
        auto value = json::parse(*bytes);
        if (!value) return std::unexpected("unreadable answer: " + *bytes);
        return std::move(*value);
    }
    std::string id() const { return std::string(testing::guide_id); }

    ScopedTempDir dir;
    fs::path folder;
    StepGuide guide;
    GuideRequestContext context;
    // Keys are in ascending order with no spaces, the form `write_compact` produces, so the same
    // text serves as file content and as the expected stroke.
    static constexpr const char* arrow =
        R"({"color":"#000","points":[{"x":1,"y":2},{"x":5,"y":6}],"tool":"arrow","width":3})";
    std::optional<std::string> capturing;
    std::vector<std::string> opened;
    std::vector<std::string> changed;
};

TEST_F(GuideRequests, ReadingRefusesMalformedRequests) {
    struct Case {
        const char* text;
        const char* error;
    };
    // A wrong-case kind, a missing key and a negative revision are all refused while reading, so
    // the id "x" is never judged.
    const Case cases[] = {
        {R"({"kind":"get"})", "read: missing field `id`"},
        {R"({"kind":"Get","id":"x"})", "read: unknown variant `Get`"},
        {R"({"id":"x"})", "read: missing field `kind`"},
        {R"({"kind":"update","id":"x"})", "read: missing field `baseRevision`"},
        {R"({"kind":"update","id":"x","baseRevision":-1})", "read: invalid value"},
    };
    for (const Case& c : cases) {
        auto answer = run(c.text);
        ASSERT_FALSE(answer) << c.text;
        // Only the start is compared, because the message can go on, for example with the list of
        // variants that were expected.
        EXPECT_TRUE(answer.error().starts_with(c.error)) << c.text << ": " << answer.error();
    }
}

// The request keys match exactly, case included; any other key is dropped,
// never read as one of the fields.
TEST_F(GuideRequests, KeysMatchExactlyAndOthersAreDropped) {
    // Left open after the id, so each request below appends its remaining keys and the closing
    // brace.
    const std::string update = R"({"kind":"update","id":")" + id() + R"(",)";
    EXPECT_EQ(run(update + R"("base_revision":5,"title":"New"})").error(),
              "read: missing field `baseRevision`");
    // Only dropped keys beside the revision: no change is asked for.
    EXPECT_EQ(run(update + R"("baseRevision":5,"Title":"New","delete_step":"x"})").error(),
              "Invalid guide change.");
    // With both spellings present, the exact key wins: "Lost" is dropped and "Kept" is stored.
    auto applied = run(update + R"("baseRevision":5,"Title":"Lost","title":"Kept"})");
    ASSERT_TRUE(applied) << applied.error();
    EXPECT_EQ(*applied->find("result"), json::Value("ok"));
    EXPECT_EQ(read_step_guide(folder)->title, "Kept");
    // The update above moved the guide to revision 6, hence the 6 here. The request still fails
    // while being read, since `Format` does not count as `format`.
    const std::string begin = R"({"kind":"exportBegin","id":")" + id() +
                              R"(","baseRevision":6,"title":"","Format":"html"})";
    EXPECT_EQ(run(begin).error(), "read: missing field `format`");
}

// The sink lambda captures nothing, so it can only reach a variable with static storage. The test
// clears it before installing the sink.
std::vector<std::string> logged_lines;

TEST_F(GuideRequests, GetLeavesOutAMarkerTheEditorCannotDraw) {
    // This marker has a tool and a number but no points or colour, so no stroke can be made from
    // it.
    guide.steps[1].marker = json::Value(json::Object{{"tool", "marker"}, {"number", 7}});
    ASSERT_TRUE(write_step_guide(folder, guide));
    logged_lines.clear();
    platform::set_diagnostic_sink([](std::string_view line) { logged_lines.emplace_back(line); });
    // A request may also be an array, with the kind first and the id after it.
    auto got = run(R"(["get",")" + id() + R"("])");
    // The sink is removed before the first assertion that can leave the test, so a failure here
    // does not leave it installed for later tests.
    platform::set_diagnostic_sink(nullptr);
    ASSERT_TRUE(got) << got.error();
    // Dropping the marker must not cost the step its other strokes: the arrow from the annotation
    // file is still there, and the log names the step.
    EXPECT_EQ(json::write_compact(got->find("strokes")->as_array()[1]),
              std::string("[") + arrow + "]");
    EXPECT_EQ(logged_lines,
              std::vector<std::string>{
                  fmt::format("Step guide: step {} has an invalid marker.\n", guide.steps[1].id)});
}

TEST_F(GuideRequests, GetListAndTheCaller) {
    auto got = run(R"(["get",")" + id() + R"("])");
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got->find("guide")->find("revision"), json::Value(5));
    const auto& strokes = got->find("strokes")->as_array();
    ASSERT_EQ(strokes.size(), 2u);
    // The marker carries the step's number, whatever it held.
    EXPECT_EQ(
        json::write_compact(strokes[0]),
        R"([{"color":"#fa5f55","guideStep":true,"number":1,"points":[{"x":3,"y":4}],"scale":1,"tool":"marker","width":4}])");
    // Only the items the editor can draw: no unknown tool, no item without
    // points, no unknown redaction style, no bare values.
    EXPECT_EQ(json::write_compact(strokes[1]), std::string("[") + arrow + "]");

    // Another window is refused with the context's own text, even though the id is valid and the
    // guide exists.
    EXPECT_EQ(run(R"({"kind":"get","id":")" + id() + R"("})", "main").error(), "unavailable");
    EXPECT_EQ(run(R"({"kind":"get","id":"0123456789ABCDEF0123456789abcdef"})").error(),
              "Invalid guide id.");

    auto list = run(R"({"kind":"list"})");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->find("guides")->as_array().size(), 1u);
    EXPECT_EQ(json::write_compact(*list->find("selected")), R"({"id":"abc","limitReached":true})");
    // With no session running the key is still present and holds null.
    EXPECT_EQ(*list->find("capturing"), json::Value());

    // Any window may open the guide window.
    EXPECT_EQ(*run(R"({"kind":"openWindow"})", "main"), json::Value());
    EXPECT_EQ(opened, std::vector<std::string>{"none"});
    // Only opening the window is open to others; an export call from "main" is refused before the
    // unknown token matters.
    EXPECT_EQ(run(R"({"kind":"exportAbort","token":"t"})", "main").error(), "unavailable");
}

TEST_F(GuideRequests, UpdateAndDelete) {
    // Exactly one change, checked before the id.
    for (const char* text :
         {R"({"kind":"update","id":"bad","baseRevision":5})",
          R"({"kind":"update","id":"bad","baseRevision":5,"title":"a","deleteStep":"b"})",
          R"({"kind":"update","id":"bad","baseRevision":5,"title":null,"order":null})"})
        EXPECT_EQ(run(text).error(), "Invalid guide change.") << text;

    // Ends right after the revision key, so each use below starts with the revision it claims to
    // have seen.
    const std::string update = R"({"kind":"update","id":")" + id() + R"(","baseRevision":)";
    // The stored revision is 5, so a change based on 4 is stale. That is an answer and not an
    // error: it carries only the result, and the title on disk stays empty.
    auto stale = run(update + R"(4,"title":"New"})");
    ASSERT_TRUE(stale);
    EXPECT_EQ(json::write_compact(*stale), R"({"result":"conflict"})");
    EXPECT_EQ(read_step_guide(folder)->title, "");

    auto applied =
        run(update + R"(5,"caption":{"step":")" + guide.steps[1].id + R"(","text":"Hi"}})");
    ASSERT_TRUE(applied) << applied.error();
    EXPECT_EQ(*applied->find("result"), json::Value("ok"));
    EXPECT_EQ(read_step_guide(folder)->steps[1].caption, "Hi");
    // An applied change raises the revision by one, from 5 to 6, so the next request has to name
    // 6.
    EXPECT_EQ(read_step_guide(folder)->revision, 6u);
    // Two entries by now, for the conflict and for the applied caption: a stale request is also
    // reported as a change. The refused requests with the id "bad" left none.
    EXPECT_EQ(changed, (std::vector<std::string>{id(), id()}));

    // Deleting a step also removes the annotation file it named, so nothing unreferenced stays
    // behind in the folder.
    auto deleted = run(update + R"(6,"deleteStep":")" + guide.steps[1].id + R"("})");
    ASSERT_TRUE(deleted);
    EXPECT_FALSE(fs::exists(folder / *guide.steps[1].annotations));

    // The id of the running session now equals this guide's, so deletion must be refused and leave
    // the folder in place until the session ends.
    capturing = id();
    EXPECT_EQ(run(R"({"kind":"delete","id":")" + id() + R"("})").error(), "still capturing");
    EXPECT_TRUE(fs::exists(folder));
    capturing.reset();
    EXPECT_EQ(json::write_compact(*run(R"({"kind":"delete","id":")" + id() + R"("})")),
              R"({"result":"ok"})");
    EXPECT_FALSE(fs::exists(folder));
    // Already gone: still ok.
    EXPECT_TRUE(run(R"({"kind":"delete","id":")" + id() + R"("})"));
}

TEST(GuideWindowUrl, NamesOnlyAGuideId) {
    const std::string id = std::string(testing::guide_id);
    // Without a usable id the limit flag is dropped too, as it only says something about a named
    // guide. The upper-case id in the last check is treated like no id at all.
    EXPECT_EQ(guide_window_url(std::nullopt, true), "index.html?stepGuide=1");
    EXPECT_EQ(guide_window_url(id, false), "index.html?stepGuide=1&id=" + id);
    EXPECT_EQ(guide_window_url(id, true), "index.html?stepGuide=1&id=" + id + "&limitReached=1");
    EXPECT_EQ(guide_window_url("0123456789ABCDEF0123456789abcdef", true), "index.html?stepGuide=1");
}

TEST(GuideWindowEvents, PayloadsKeepTheirKeys) {
    EXPECT_EQ(json::to_text(GuideChanged{"g1"}), R"({"id":"g1"})");
    EXPECT_EQ(json::to_text(GuideSelection{"g1", true}), R"({"id":"g1","limitReached":true})");
    EXPECT_EQ(json::write_compact(json::to_value(GuideSelection{"g2", false})),
              R"({"id":"g2","limitReached":false})");
}

// The export calls: a stand-in dialog answers, pictures are handed over as
// the guide window's command does (staged_image_path, then the file).
class GuideExportCalls : public GuideRequests {
  protected:
    void SetUp() override {
        // The base set-up has to run first: it creates the guide and fills the context that the
        // dialog callback is added to.
        GuideRequests::SetUp();
        fs::create_directories(dir.path() / "out");
        // An empty `choice` stands for a dismissed dialog. HTML gets a file path inside `out`,
        // while the other formats get the folder itself, so there the text of `choice` has no
        // effect.
        context.choose_export_target = [this](ExportFormat format, const std::string& proposed)
            -> std::expected<std::optional<fs::path>, std::string> {
            asked.push_back(proposed);
            if (!choice) return std::nullopt;
            return format == ExportFormat::html ? dir.path() / "out" / *choice : dir.path() / "out";
        };
    }
    // Ends exports a test left open while the temporary folder still exists.
    void TearDown() override { context.exports->cancel_all(); }

    // Folds the outcomes into one string: the token when the export opened, the result word such
    // as "busy" or "conflict" when it did not, or "error: " and the message. On success it also
    // checks that the count equals the steps in `guide`, so a test that changes the stored guide
    // must change `guide` with it.
    std::string begin(std::string_view format, int revision = 5) {
        auto answer = run(fmt::format(
            R"({{"kind":"exportBegin","id":"{}","baseRevision":{},"format":"{}","title":"A/B"}})",
            id(), revision, format));
        if (!answer) return "error: " + answer.error();
        if (const json::Value* token = answer->find("token")) {
            EXPECT_EQ(*answer->find("count"), json::Value(guide.steps.size()));
            return token->as_string();
        }
        return answer->find("result")->as_string();
    }
    // `index` counts from zero, so the picture for step 2 is handed over as index 1.
    void hand_over(const std::string& token, std::uint64_t index) {
        auto target = context.exports->staged_image_path(token, index);
        ASSERT_TRUE(target) << target.error();
        std::ofstream(*target, std::ios::binary) << png_bytes();
    }
    static std::string png_bytes() {
        // Four by three pixels of four bytes each, with a row length of 16 bytes. The size matches
        // the width and height the guide records for its steps.
        const std::uint8_t pixels[4 * 3 * 4] = {};
        auto png = image::encode_png({pixels, 4, 3, 4 * 4});
        return std::string(png->begin(), png->end());
    }
    // The labels are passed as a format argument, so the "{n}" inside them is copied as text and
    // not taken for a placeholder.
    std::expected<json::Value, std::string> finish(
        const std::string& token, std::string_view labels = R"(["Step {n}","Guide","en"])") {
        return run(
            fmt::format(R"({{"kind":"exportFinish","token":"{}","labels":{}}})", token, labels));
    }
    // An open export keeps its files in an entry of the guide's folder whose name starts with
    // "export-". The folder has to exist, because the iterator throws when it cannot open it.
    bool staging_left() const {
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().filename().string().starts_with("export-")) return true;
        return false;
    }

    std::optional<std::string> choice = "guide.html";
    std::vector<std::string> asked;
};

TEST_F(GuideExportCalls, BeginRefusesBeforeAnyDialog) {
    struct Case {
        std::string request;
        std::string answer;
    };
    const std::string upper = "0123456789ABCDEF0123456789abcdef";
    const Case cases[] = {
        // PDF is refused before the id is looked at.
        {R"({"kind":"exportBegin","id":"x","baseRevision":5,"format":"pdf","title":""})",
         "error: This export format is not available."},
        {R"({"kind":"exportBegin","id":")" + upper +
             R"(","baseRevision":5,"format":"html","title":""})",
         "error: Invalid guide id."},
        {R"({"kind":"exportBegin","id":")" + id() +
             R"(","baseRevision":4,"format":"html","title":""})",
         "conflict"},
        {R"({"kind":"exportBegin","id":")" + id() +
             R"(","baseRevision":5,"format":"HTML","title":""})",
         "error: read: unknown variant `HTML`, expected one of `markdown`, `html`, `images`, "
         "`pdf`"},
    };
    for (const Case& c : cases) {
        auto answer = run(c.request);
        const std::string got =
            answer ? answer->find("result")->as_string() : "error: " + answer.error();
        EXPECT_EQ(got, c.answer) << c.request;
    }
    // The state stored in the guide is enough to refuse the export; the `capturing` callback still
    // reports no session here.
    guide.state = GuideState::capturing;
    ASSERT_TRUE(write_step_guide(folder, guide));
    EXPECT_EQ(begin("html"), "error: still capturing");
    // None of the refusals, the conflict included, may have opened the dialog or created staging
    // files.
    EXPECT_TRUE(asked.empty());
    EXPECT_FALSE(staging_left());
}

TEST_F(GuideExportCalls, MarkdownThroughHandOverAndFinish) {
    const std::string token = begin("markdown");
    ASSERT_EQ(token.size(), 32u) << token;
    // The slash in the title "A/B" cannot be part of a file name, so the proposal leaves it out.
    // The proposed name ends in .html for Markdown as well.
    EXPECT_EQ(asked, std::vector<std::string>{"AB.html"});
    // One export per guide at a time, refused without a dialog.
    EXPECT_EQ(begin("images"), "busy");
    EXPECT_EQ(asked.size(), 1u);
    // The guide has two steps, so the valid indexes are 0 and 1. An index past the end gets the
    // same error as an unknown token.
    EXPECT_EQ(context.exports->staged_image_path(token, 2).error(), "Unknown export.");

    // Only index 0 is handed over, so finishing names the missing one by its step number, 2. The
    // failure also ends the export: its staging is gone and the token no longer works.
    hand_over(token, 0);
    auto partial = finish(token);
    ASSERT_FALSE(partial);
    EXPECT_EQ(partial.error(), "Step 2 was not rendered.");
    EXPECT_FALSE(staging_left());
    EXPECT_EQ(finish(token).error(), "Unknown export.");

    // The guide can be exported again at once, because the failed finish released its place.
    const std::string again = begin("markdown");
    hand_over(again, 0);
    hand_over(again, 1);
    // Labels may also come as an object, where the unknown key `x` is ignored.
    auto done = finish(again, R"({"step":"Step {n}","title":"Guide","lang":"en","x":1})");
    ASSERT_TRUE(done) << done.error();
    const fs::path md = done->find("path")->as_string();
    // The folder and the file are named after the title in the labels, not the one given at the
    // beginning. Pictures go into `images` beside the file, numbered from one with three digits.
    EXPECT_EQ(md, dir.path() / "out" / "Guide" / "Guide.md");
    EXPECT_TRUE(fs::is_regular_file(md.parent_path() / "images" / "step-002.png"));
    EXPECT_FALSE(staging_left());
}

TEST_F(GuideExportCalls, HtmlNeverReplacesAndBadLabelsEndTheExport) {
    // The file exists before the export begins, yet the clash is reported only by finish, which
    // must leave its content untouched.
    const fs::path existing = dir.write("out/guide.html", "mine");
    const std::string token = begin("html");
    hand_over(token, 0);
    hand_over(token, 1);
    auto refused = finish(token);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), existing.string() + " already exists. Choose a new file.");
    EXPECT_EQ(dir.read("out/guide.html"), "mine");

    choice = "new.html";
    const std::string second = begin("html");
    // The step label needs the "{n}" placeholder. No picture was handed over either, so the error
    // also shows that labels are checked before pictures.
    EXPECT_EQ(finish(second, R"(["Step","Guide","en"])").error(), "Invalid export labels.");
    EXPECT_FALSE(staging_left());

    const std::string third = begin("html");
    hand_over(third, 0);
    hand_over(third, 1);
    auto page = finish(third);
    ASSERT_TRUE(page) << page.error();
    EXPECT_EQ(page->find("path")->as_string(), (dir.path() / "out" / "new.html").string());
}

TEST_F(GuideExportCalls, CancelAbortDeleteAndClosingEndExports) {
    choice.reset();
    EXPECT_EQ(begin("images"), "cancelled");
    EXPECT_FALSE(staging_left());
    // Any value will do, since the images format gets the `out` folder whatever `choice` holds.
    choice = "x";
    const std::string aborted = begin("images");
    ASSERT_EQ(aborted.size(), 32u);
    EXPECT_EQ(run(R"({"kind":"exportAbort","token":")" + aborted + R"("})").value(), json::Value());
    // Aborting a token nobody holds succeeds with null, so the window may abort without knowing
    // whether the export is still open.
    EXPECT_EQ(run(R"({"kind":"exportAbort","token":"nothing"})").value(), json::Value());
    EXPECT_FALSE(staging_left());

    // Deleting the guide ends its export.
    const std::string deleted = begin("images");
    ASSERT_TRUE(run(R"({"kind":"delete","id":")" + id() + R"("})"));
    EXPECT_EQ(context.exports->staged_image_path(deleted, 0).error(), "Unknown export.");
    EXPECT_EQ(finish(deleted).error(), "Unknown export.");

    // Closing the guide window ends every export, of any guide.
    fs::create_directories(folder);
    // The deletion removed the guide, so it is written anew from `guide`, still at revision 5,
    // which is what `begin` sends.
    ASSERT_TRUE(write_step_guide(folder, guide));
    const std::string open = begin("images");
    ASSERT_EQ(open.size(), 32u);
    // Called directly here, in place of the window being closed.
    context.exports->cancel_all();
    EXPECT_FALSE(staging_left());
    EXPECT_EQ(finish(open).error(), "Unknown export.");
}

TEST_F(GuideExportCalls, AnExportIsKnownOnlyToTheTableThatOpenedIt) {
    const std::string token = begin("images");
    ASSERT_EQ(token.size(), 32u);
    GuideRequestContext other = context;
    // The copied context would otherwise share the export table with the first one. With its own
    // table it sees neither the token nor the staging, and its abort leaves the real export open.
    other.exports = std::make_shared<GuideExports>();
    EXPECT_EQ(other.exports->staged_image_path(token, 0).error(), "Unknown export.");
    auto value = json::parse(R"({"kind":"exportAbort","token":")" + token + R"("})");
    ASSERT_TRUE(step_guide_request(other, "step-guide", **read_guide_request(*value)));
    EXPECT_TRUE(context.exports->staged_image_path(token, 0)) << "another table's abort";
    EXPECT_TRUE(staging_left());

    // The command line's deletion over the same table ends the export.
    StepCliContext cli;
    cli.root = dir.path();
    // Sharing the table is what lets a deletion from the command line end an export that the
    // window began.
    cli.exports = context.exports;
    ASSERT_TRUE(cli_step_delete(cli, {id()}));
    EXPECT_EQ(context.exports->staged_image_path(token, 0).error(), "Unknown export.");
    EXPECT_EQ(finish(token).error(), "Unknown export.");
}

TEST_F(GuideExportCalls, EmptyGuideWritesTitleOnly) {
    // With no steps there are no pictures to hand over, so finish may follow begin directly and
    // writes a page with a heading and no sections.
    guide.steps.clear();
    ASSERT_TRUE(write_step_guide(folder, guide));
    const std::string token = begin("html");
    auto page = finish(token);
    ASSERT_TRUE(page) << page.error();
    const std::string html = dir.read("out/guide.html");
    EXPECT_NE(html.find("<h1>Guide</h1>"), std::string::npos);
    EXPECT_EQ(html.find("<section"), std::string::npos);
}

// Every form of the answer, byte for byte: keys ascending, nulls written,
// the guide with the keys it keeps that are not its own.
TEST_F(GuideExportCalls, EveryAnswerKeepsItsBytes) {
    // Keys the program does not know must survive being read and written. They appear in sorted
    // place: `later` between `id` and `revision`, `kept` between `image` and `marker`.
    guide.extra["later"] = json::Value(json::Array{json::Value(1)});
    guide.steps[0].extra["kept"] = "yes";
    guide.steps[1].click.reset();
    // A step's scale is written with its fraction, as 1.0 and 2.0, while the scale inside a marker
    // is written as 1.
    guide.steps[1].scale.value = 2.0;
    ASSERT_TRUE(write_step_guide(folder, guide));
    const std::string at = R"("capturedAt":"2026-01-02T03:04:05.678Z",)";
    // The guide shows the marker as stored, with number 7, while `strokes` holds the drawn form
    // with number 1 and `guideStep`.
    const std::string view =
        R"({"guide":{"createdAt":"2026-01-02T03:04:05.000Z","id":")" + id() +
        R"(","later":[1],"revision":5,"state":"ready","steps":[)"
        R"({"annotations":null,"button":"primary","caption":"c0",)" +
        at +
        R"("click":{"x":1,"y":2},"delayMs":0,"height":3,"id":"000000000000a000",)"
        R"("image":"000000000000a000-1.png","kept":"yes","marker":{"color":"#fa5f55",)"
        R"("number":7,"points":[{"x":3,"y":4}],"scale":1,"tool":"marker","width":4},)"
        R"("scale":1.0,"width":4},{"annotations":"000000000000a001-1.json","button":"primary",)"
        R"("caption":"c1",)" +
        at +
        R"("click":null,"delayMs":0,)"
        R"("height":3,"id":"000000000000a001","image":"000000000000a001-1.png","marker":null,)"
        R"("scale":2.0,"width":4}],"strokeFormat":1,"title":"","updatedAt":"2026-01-02T03:04:05.000Z",)"
        R"("version":1},"strokes":[[{"color":"#fa5f55","guideStep":true,"number":1,)"
        R"("points":[{"x":3,"y":4}],"scale":1,"tool":"marker","width":4}],[)" +
        std::string(arrow) + "]]}";
    // Stops after the comma so the `selected` part can be appended.
    const std::string listed =
        R"({"capturing":null,"guides":[{"count":2,"createdAt":"2026-01-02T03:04:05.000Z","id":")" +
        id() +
        R"(","readable":true,"state":"ready","title":"","updatedAt":"2026-01-02T03:04:05.000Z"}],)";
    struct Case {
        std::string request;
        std::string bytes;
    };
    // None of these requests changes the stored guide, since both revisions of 4 end in a
    // conflict. `view` therefore still describes revision 5 when the update further down builds on
    // it.
    const Case cases[] = {
        {R"({"kind":"openWindow","id":")" + id() + R"("})", "null"},
        {R"({"kind":"exportAbort","token":"none"})", "null"},
        {R"({"kind":"list"})", listed + R"("selected":{"id":"abc","limitReached":true}})"},
        {R"({"kind":"get","id":")" + id() + R"("})", view},
        {R"({"kind":"update","id":")" + id() + R"(","baseRevision":4,"title":"T"})",
         R"({"result":"conflict"})"},
        {R"({"kind":"exportBegin","id":")" + id() +
             R"(","baseRevision":4,"format":"html","title":""})",
         R"({"result":"conflict"})"},
    };
    for (const Case& c : cases) {
        auto got = written(c.request);
        ASSERT_TRUE(got) << c.request << ": " << got.error();
        EXPECT_EQ(*got, c.bytes) << c.request;
    }

    // No selection, a running session, and a folder that is no guide.
    context.selection = nullptr;
    capturing = "c1";
    // The name is a valid guide id but the index is cut off after its first brace. The list must
    // still show the folder, as unreadable, with a count of 0, a null state and empty texts.
    fs::create_directories(dir.path() / "fedcba9876543210fedcba9876543210");
    dir.write("fedcba9876543210fedcba9876543210/guide.json", "{");
    EXPECT_EQ(written(R"({"kind":"list"})").value_or(""),
              R"({"capturing":"c1","guides":[{"count":2,"createdAt":"2026-01-02T03:04:05.000Z",)"
              R"("id":")" +
                  id() +
                  R"(","readable":true,"state":"ready","title":"","updatedAt":)"
                  R"("2026-01-02T03:04:05.000Z"},{"count":0,"createdAt":"",)"
                  R"("id":"fedcba9876543210fedcba9876543210","readable":false,"state":null,)"
                  R"("title":"","updatedAt":""}],"selected":null})");
    capturing.reset();

    // An applied change answers the new view and "ok".
    auto applied =
        written(R"({"kind":"update","id":")" + id() + R"(","baseRevision":5,"title":"T"})");
    ASSERT_TRUE(applied) << applied.error();
    // The time of the change is not known in advance, so it is read back from disk for the
    // expected bytes.
    auto now = read_step_guide(folder);
    ASSERT_TRUE(now);
    std::string changed_view = view;
    // Replaces the first match only, so each searched text has to be unique in the view. The title
    // is searched together with `updatedAt` for that reason.
    const auto replace = [&](std::string_view from, std::string_view to) {
        const auto at = changed_view.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        changed_view.replace(at, from.size(), to);
    };
    replace(R"("revision":5)", R"("revision":6)");
    replace(R"("title":"","updatedAt":"2026-01-02T03:04:05.000Z")",
            R"("title":"T","updatedAt":")" + now->updated_at + "\"");
    // Keys ascend, so `result` belongs between `guide` and `strokes`.
    changed_view.insert(changed_view.find(R"(,"strokes":)"), R"(,"result":"ok")");
    EXPECT_EQ(*applied, changed_view);

    // The export's three answers.
    choice = "guide.html";
    auto begun = written(R"({"kind":"exportBegin","id":")" + id() +
                         R"(","baseRevision":6,"format":"html","title":""})");
    ASSERT_TRUE(begun) << begun.error();
    // The token is taken from the answer and then put into the expected bytes around it.
    const std::string token = json::parse(*begun)->find("token")->as_string();
    EXPECT_EQ(*begun, R"({"count":2,"result":"ok","token":")" + token + R"("})");
    EXPECT_EQ(written(R"({"kind":"exportBegin","id":")" + id() +
                      R"(","baseRevision":6,"format":"html","title":""})")
                  .value_or(""),
              R"({"result":"busy"})");
    hand_over(token, 0);
    hand_over(token, 1);
    auto finished = written(R"({"kind":"exportFinish","token":")" + token +
                            R"(","labels":["Step {n}","Guide","en"]})");
    ASSERT_TRUE(finished) << finished.error();
    EXPECT_EQ(*finished, R"({"path":")" + (dir.path() / "out" / "guide.html").string() +
                             R"(","result":"ok"})");
    // The finished export released the guide, so this begin reaches the dialog again and gets
    // "cancelled" instead of "busy".
    choice.reset();
    EXPECT_EQ(written(R"({"kind":"exportBegin","id":")" + id() +
                      R"(","baseRevision":6,"format":"html","title":""})")
                  .value_or(""),
              R"({"result":"cancelled"})");
    EXPECT_EQ(written(R"({"kind":"delete","id":")" + id() + R"("})").value_or(""),
              R"({"result":"ok"})");
}

TEST(StepImageBody, OnlyThePngSignatureCounts) {
    // The full eight bytes are required: the signature alone passes, its first seven bytes do not,
    // and neither does the start of a JPEG or a JSON text.
    const std::string signature = "\x89PNG\r\n\x1a\n";
    EXPECT_TRUE(is_step_image_body(signature));
    EXPECT_FALSE(is_step_image_body(signature.substr(0, 7)));
    EXPECT_FALSE(is_step_image_body("\xff\xd8\xff\xe0\0\x10JFIF"));
    EXPECT_FALSE(is_step_image_body(R"({"png":1})"));
}

}  // namespace
}  // namespace quillex::steps
