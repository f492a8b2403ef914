#include "app/steps/guide_requests.hpp"

#include <gtest/gtest.h>

#include "app/steps/guide_file.hpp"
#include "app/steps/guide_test_fixture.hpp"
#include "platform/testing/scoped_temp_dir.hpp"

namespace quillex::steps {
namespace {

namespace fs = std::filesystem;
using platform::testing::ScopedTempDir;

class GuideRequests : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = dir / std::string(testing::guide_id);
        fs::create_directories(folder);
        guide = testing::make_guide(2);
        guide.steps[0].marker = json::Value(json::Object{{"tool", "marker"}, {"number", 7}});
        guide.steps[1].annotations = guide.steps[1].id + "-1.json";
        ASSERT_TRUE(write_step_guide(folder, guide));
        dir.write(std::string(testing::guide_id) + "/" + *guide.steps[1].annotations,
                  R"([{"tool":"arrow"},3,"x"])");
        context.root = dir.path();
        context.capturing = [this] { return capturing; };
        context.selection = [] { return std::optional(std::pair<std::string, bool>("abc", true)); };
        context.open_window =
            [this](const std::optional<std::string>& id) -> std::expected<void, std::string> {
            opened.push_back(id.value_or("none"));
            return {};
        };
        context.changed = [this](const std::string& id) { changed.push_back(id); };
        context.still_capturing = "still capturing";
        context.unavailable = "unavailable";
    }

    std::expected<json::Value, std::string> run(std::string_view text,
                                                std::string_view window = "step-guide") {
        auto value = json::parse(text);
        EXPECT_TRUE(value);
        auto request = read_guide_request(*value);
        if (!request) return std::unexpected("read: " + request.error());
        return step_guide_request(context, window, **request);
    }
    std::string id() const { return std::string(testing::guide_id); }

    ScopedTempDir dir;
    fs::path folder;
    StepGuide guide;
    GuideRequestContext context;
    std::optional<std::string> capturing;
    std::vector<std::string> opened;
    std::vector<std::string> changed;
};

TEST_F(GuideRequests, ReadingRefusesMalformedRequests) {
    struct Case {
        const char* text;
        const char* error;
    };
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
        EXPECT_TRUE(answer.error().starts_with(c.error)) << c.text << ": " << answer.error();
    }
}

TEST_F(GuideRequests, GetListAndTheCaller) {
    auto got = run(R"(["get",")" + id() + R"("])");
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got->find("guide")->find("revision"), json::Value(5));
    const auto& strokes = got->find("strokes")->as_array();
    ASSERT_EQ(strokes.size(), 2u);
    // The marker carries the step's number, whatever it held.
    EXPECT_EQ(json::write_compact(strokes[0]),
              R"([{"guideStep":true,"number":1,"tool":"marker"}])");
    EXPECT_EQ(json::write_compact(strokes[1]), R"([{"tool":"arrow"}])");

    EXPECT_EQ(run(R"({"kind":"get","id":")" + id() + R"("})", "main").error(), "unavailable");
    EXPECT_EQ(run(R"({"kind":"get","id":"0123456789ABCDEF0123456789abcdef"})").error(),
              "Invalid guide id.");

    auto list = run(R"({"kind":"list"})");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->find("guides")->as_array().size(), 1u);
    EXPECT_EQ(json::write_compact(*list->find("selected")), R"({"id":"abc","limitReached":true})");
    EXPECT_EQ(*list->find("capturing"), json::Value());

    // Any window may open the guide window.
    EXPECT_EQ(*run(R"({"kind":"openWindow"})", "main"), json::Value());
    EXPECT_EQ(opened, std::vector<std::string>{"none"});
    EXPECT_EQ(run(R"({"kind":"exportAbort","token":"t"})").error(), "not available in this build");
}

TEST_F(GuideRequests, UpdateAndDelete) {
    // Exactly one change, checked before the id.
    for (const char* text :
         {R"({"kind":"update","id":"bad","baseRevision":5})",
          R"({"kind":"update","id":"bad","baseRevision":5,"title":"a","deleteStep":"b"})",
          R"({"kind":"update","id":"bad","baseRevision":5,"title":null,"order":null})"})
        EXPECT_EQ(run(text).error(), "Invalid guide change.") << text;

    const std::string update = R"({"kind":"update","id":")" + id() + R"(","baseRevision":)";
    auto stale = run(update + R"(4,"title":"New"})");
    ASSERT_TRUE(stale);
    EXPECT_EQ(json::write_compact(*stale), R"({"result":"conflict"})");
    EXPECT_EQ(read_step_guide(folder)->title, "");

    auto applied =
        run(update + R"(5,"caption":{"step":")" + guide.steps[1].id + R"(","text":"Hi"}})");
    ASSERT_TRUE(applied) << applied.error();
    EXPECT_EQ(*applied->find("result"), json::Value("ok"));
    EXPECT_EQ(read_step_guide(folder)->steps[1].caption, "Hi");
    EXPECT_EQ(read_step_guide(folder)->revision, 6u);
    EXPECT_EQ(changed, (std::vector<std::string>{id(), id()}));

    auto deleted = run(update + R"(6,"deleteStep":")" + guide.steps[1].id + R"("})");
    ASSERT_TRUE(deleted);
    EXPECT_FALSE(fs::exists(folder / *guide.steps[1].annotations));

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
    EXPECT_EQ(guide_window_url(std::nullopt, true), "index.html?stepGuide=1");
    EXPECT_EQ(guide_window_url(id, false), "index.html?stepGuide=1&id=" + id);
    EXPECT_EQ(guide_window_url(id, true), "index.html?stepGuide=1&id=" + id + "&limitReached=1");
    EXPECT_EQ(guide_window_url("0123456789ABCDEF0123456789abcdef", true), "index.html?stepGuide=1");
}

}  // namespace
}  // namespace quillex::steps
