/*
 * Checks how studio projects are read, repaired or refused, written back and saved. The first
 * group passes JSON text through read_text and compares the resulting project, or its error code,
 * with a table or with the exact written text. The StudioProjectFile tests do the same through a
 * real studio.json in a temporary folder, so that they also cover how a save merges with the file
 * already there. The tests share no state; the file tests get a fresh folder for every run.
 */
#include "app/studio/project.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "quillex/platform/files.hpp"

namespace quillex::studio {
namespace {

// The text must be well-formed JSON, because the parsed value goes straight to the sanitizer.
// Malformed text is tested through the file instead, where the reader does the parsing.
std::expected<StudioProject, std::string> read_text(std::string_view text) {
    auto value = json::parse(text);
    EXPECT_TRUE(value.has_value()) << text;
    return studio_sanitize_project(*value);
}

// Pins the exact text, so a changed default, key order or number form fails here. Sizes and
// strengths appear as 1.0 or 2.0, while whole-number members such as padding and fps have no
// decimal point. The cursor, keys, audio and redactions members are absent at their defaults, but
// an empty zoom list is still written.
TEST(StudioProject, EmptyObjectWritesTheDefaultDocument) {
    auto project = read_text("{}");
    ASSERT_TRUE(project);
    EXPECT_EQ(studio_project_text(*project),
              "{\n"
              "  \"clicks\": {\n"
              "    \"color\": \"#ffb000\",\n"
              "    \"show\": false,\n"
              "    \"size\": 1.0\n"
              "  },\n"
              "  \"look\": {\n"
              "    \"balance\": true,\n"
              "    \"border\": false,\n"
              "    \"color\": \"#27324a\",\n"
              "    \"gradient\": 0,\n"
              "    \"image\": null,\n"
              "    \"inset\": 0,\n"
              "    \"kind\": \"none\",\n"
              "    \"padding\": 64,\n"
              "    \"radius\": 12,\n"
              "    \"ratio\": \"free\",\n"
              "    \"shadow\": 32\n"
              "  },\n"
              "  \"output\": {\n"
              "    \"fps\": 0,\n"
              "    \"longEdge\": 1920\n"
              "  },\n"
              "  \"version\": 1,\n"
              "  \"zoom\": [],\n"
              "  \"zoomMotion\": \"normal\",\n"
              "  \"zoomStrength\": 2.0\n"
              "}");
}

TEST(StudioProject, AcceptsOrRefusesDocuments) {
    struct Case {
        const char* json;
        const char* error;  // nullptr: accepted
    };
    // The version is judged before the other members: version 2 with a bad zoom reports the
    // version, not the zoom. An integer too large for 64 bits still counts as newer, but a
    // negative or float version is invalid. Limits are tested from both sides: zooms may touch at
    // 1 but not overlap at 0.9, and a rect with 0.5 + 0.5 = 1 fits while 0.6 + 0.5 = 1.1 does not.
    // Sections may also be arrays in member order, so [1.5,"high",5] is size, smoothing and
    // hideIdleAfter, and a fourth element is refused.
    const Case cases[] = {
        {R"({"version":1})", nullptr},
        {R"({"version":null})", nullptr},
        {R"({"version":2})", "studio_unsupported_version"},
        {R"({"version":2,"zoom":"bad"})", "studio_unsupported_version"},
        {R"({"version":18446744073709551615})", "studio_unsupported_version"},
        {R"({"version":18446744073709551616})", "studio_unsupported_version"},
        {R"({"version":123456789012345678901234567890,"zoom":"bad"})",
         "studio_unsupported_version"},
        {R"({"version":-18446744073709551616})", "studio_invalid_project"},
        {R"({"version":18446744073709551616.0})", "studio_invalid_project"},
        {R"({"version":1.0})", "studio_invalid_project"},
        {R"({"version":-1})", "studio_invalid_project"},
        {R"({"version":"1"})", "studio_invalid_project"},
        {R"([])", "studio_invalid_project"},
        {R"({"look":"bright"})", nullptr},
        {R"({"zoom":[{"start":0,"end":1,"scale":2},{"start":1,"end":2,"scale":2}]})", nullptr},
        {R"({"zoom":[{"start":0,"end":1,"scale":2},{"start":0.9,"end":2,"scale":2}]})",
         "studio_invalid_project"},
        {R"({"zoom":[{"start":0,"end":0.4,"scale":2}]})", "studio_invalid_project"},
        {R"({"zoom":[{"start":0,"end":1,"scale":1.2}]})", "studio_invalid_project"},
        {R"({"zoom":[{"start":0,"end":1,"scale":2,"focus":[0.5]}]})", "studio_invalid_project"},
        {R"({"zoom":[{"start":0,"end":1,"scale":2,"focus":[1.2,0.5]}]})", "studio_invalid_project"},
        {R"({"zoom":[{"start":0,"end":1,"scale":2,"auto":1}]})", "studio_invalid_project"},
        {R"({"zoom":[{"end":1,"scale":2}]})", "studio_invalid_project"},
        {R"({"zoom":{}})", "studio_invalid_project"},
        {R"({"zoomStrength":2})", nullptr},
        {R"({"zoomStrength":1.75})", "studio_invalid_project"},
        {R"({"zoomMotion":"fast"})", "studio_invalid_project"},
        {R"({"clicks":{"color":"red"}})", "studio_invalid_project"},
        {R"({"clicks":{"size":3.5}})", "studio_invalid_project"},
        {R"({"clicks":[]})", "studio_invalid_project"},
        {R"({"output":{"longEdge":1921}})", "studio_invalid_project"},
        {R"({"output":{"longEdge":1920.0}})", "studio_invalid_project"},
        {R"({"output":{"fps":24}})", "studio_invalid_project"},
        {R"({"output":{"fps":60,"longEdge":3840}})", nullptr},
        {R"({"redactions":[{"start":0,"end":1,"rect":[0.5,0.5,0.5,0.5]}]})", nullptr},
        {R"({"redactions":[{"start":0,"end":1,"rect":[0.6,0,0.5,0.5]}]})",
         "studio_invalid_project"},
        {R"({"redactions":[{"start":0,"end":1,"rect":[0,0,0,0.5]}]})", "studio_invalid_project"},
        {R"({"redactions":[{"start":1,"end":1,"rect":[0,0,0.5,0.5]}]})", "studio_invalid_project"},
        {R"({"redactions":[{"start":0,"end":1,"rect":[0,0,0.5,0.5],"mode":"blur"}]})",
         "studio_invalid_project"},
        {R"({"redactions":[[0,1,[0,0,0.5,0.5],"pixelate"]]})", nullptr},
        {R"({"cursor":{"hideIdleAfter":3}})", "studio_invalid_project"},
        {R"({"cursor":{"hideIdleAfter":2.0}})", "studio_invalid_project"},
        {R"({"cursor":{"smoothing":"mid"}})", "studio_invalid_project"},
        {R"({"cursor":[1.5,"high",5]})", nullptr},
        {R"({"cursor":[1.5,"high",5,1]})", "studio_invalid_project"},
        {R"({"cursor":"big"})", "studio_invalid_project"},
        {R"({"keys":{"position":"left"}})", "studio_invalid_project"},
        {R"({"keys":{"show":"yes"}})", "studio_invalid_project"},
        {R"({"audio":{"micGain":12}})", nullptr},
        {R"({"audio":{"micGain":12.5}})", "studio_invalid_project"},
        {R"({"audio":{"systemGain":-30.5}})", "studio_invalid_project"},
        {R"({"audio":[0,0,"on"]})", "studio_invalid_project"},
    };
    for (const Case& c : cases) {
        auto project = read_text(c.json);
        if (c.error) {
            ASSERT_FALSE(project) << c.json;
            EXPECT_EQ(project.error(), c.error) << c.json;
        } else {
            // The streamed message is built just when the check fails, so error() is not called on
            // a project that holds a value.
            EXPECT_TRUE(project) << c.json << ": " << project.error();
        }
    }
}

// A bad look does not refuse the document, unlike the other sections. Each row therefore expects a
// successful read and names the look that should remain.
TEST(StudioProject, LookFallsBackMemberByMember) {
    struct Case {
        const char* look;
        Look want;
    };
    // Starts from the default look and applies the row's changes, so a row spells out just the
    // members that differ from the defaults.
    auto with = [](auto change) {
        Look l;
        change(l);
        return l;
    };
    // Numbers outside the limits are clamped: padding 9999 becomes 512, inset -3 becomes 0 and
    // gradient 7 becomes 5. Values of the wrong type or with an unknown name fall back to the
    // default of that member alone, so a bad color leaves the ratio beside it in force.
    const Case cases[] = {
        {R"({"padding":"wide"})", Look{}},
        {R"({"padding":63.5})", with([](Look& l) { l.padding = 64; })},
        {R"({"padding":9999,"inset":-3})", with([](Look& l) { l.padding = 512; })},
        {R"({"kind":"none","gradient":7})", with([](Look& l) { l.gradient = 5; })},
        {R"({"kind":"image","image":"preset-asset:a.png"})", with([](Look& l) {
             // A usable reference keeps both members. In the rows below with a bad reference, the
             // kind falls back together with the image, so the result is the plain default look.
             l.kind = LookKind::image;
             l.image = "preset-asset:a.png";
         })},
        {R"({"kind":"image","image":"preset-asset:.png"})", Look{}},
        {R"({"kind":"image","image":"preset-asset:a b.png"})", Look{}},
        {R"({"kind":"image","image":"data:image/png;base64,AAAA==="})", Look{}},
        {R"({"kind":"image","image":"data:image/png;base64,AAA"})", with([](Look& l) {
             // Base64 without its padding is accepted as it stands, whereas the row above, with
             // three padding signs after a full group of four, is refused.
             l.kind = LookKind::image;
             l.image = "data:image/png;base64,AAA";
         })},
        {R"({"color":"#ABCDEF"})", with([](Look& l) { l.color = "#ABCDEF"; })},
        {R"({"color":"red","ratio":"og","balance":null,"border":1})",
         with([](Look& l) { l.ratio = Ratio::og; })},
        {R"({"kind":"Gradient","balance":false,"border":true})", with([](Look& l) {
             // Kind names are case-sensitive, so "Gradient" falls back to none while the two
             // booleans still apply.
             l.balance = false;
             l.border = true;
         })},
    };
    for (const Case& c : cases) {
        const std::string doc = std::string(R"({"look":)") + c.look + "}";
        auto project = read_text(doc);
        ASSERT_TRUE(project) << doc;
        // Comparing the written form covers the members that look_to_json writes in one check, and
        // a failure prints both documents.
        EXPECT_EQ(json::write_compact(look_to_json(project->look)),
                  json::write_compact(look_to_json(c.want)))
            << c.look;
    }
}

// The input mixes unknown members at four levels: top level, clicks, look and one zoom segment.
// The checks below show which of them survive a write.
TEST(StudioProject, ClickColourIsLowerCasedAndUnknownMembersAreKeptWhereTheyBelong) {
    auto project = read_text(
        R"({"clicks":{"color":"#ABCDEF","extra":1},"look":{"shade":2},"note":{"a":[1]},)"
        R"("zoom":[{"start":0,"end":1.5,"scale":2.5,"focus":[0.25,1],"auto":true,"tag":"x"},)"
        R"({"start":2,"end":3,"scale":2}],"cursor":{"size":2},"audio":{"denoise":true}})");
    ASSERT_TRUE(project) << project.error();
    // The click color is normalized to lower case, while the look color in the test above keeps
    // its capitals.
    EXPECT_EQ(project->clicks.color, "#abcdef");
    const json::Value written = studio_project_to_json(*project);
    EXPECT_EQ(json::write_compact(*written.find("note")), R"({"a":[1]})");
    // Unknown members inside clicks and look are dropped; those at the top level and inside a zoom
    // segment are kept.
    EXPECT_EQ(written.find("clicks")->find("extra"), nullptr);
    EXPECT_EQ(written.find("look")->find("shade"), nullptr);
    // The tag must stay with the first segment, which relies on zoom_extra having the same order
    // as zoom. The second segment gets auto false and focus null written out, and integers from
    // the input come back as floats, such as 2 as 2.0.
    EXPECT_EQ(json::write_compact(*written.find("zoom")),
              R"([{"auto":true,"end":1.5,"focus":[0.25,1.0],"scale":2.5,"start":0.0,"tag":"x"},)"
              R"({"auto":false,"end":3.0,"focus":null,"scale":2.0,"start":2.0}])");
    // One member that differs from its default brings out the whole section, with the remaining
    // members filled in.
    EXPECT_EQ(json::write_compact(*written.find("cursor")),
              R"({"hideIdleAfter":0,"size":2.0,"smoothing":"off"})");
    EXPECT_EQ(json::write_compact(*written.find("audio")),
              R"({"denoise":true,"micGain":0.0,"systemGain":0.0})");
    // Sections still at their defaults are left out of the document rather than written with
    // default values.
    EXPECT_EQ(written.find("keys"), nullptr);
    EXPECT_EQ(written.find("redactions"), nullptr);
    // Reading the written document again gives the same document.
    auto again = studio_sanitize_project(written);
    ASSERT_TRUE(again);
    EXPECT_EQ(studio_project_text(*again), studio_project_text(*project));
}

// Gives each test its own data folder and direct access to the raw text of studio.json, so that a
// test can plant any old content and see exactly what a save left behind.
class StudioProjectFile : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test name keep tests that run in parallel out of each other's
        // folder. Clearing it first removes what a run that ended early under the same id may have
        // left.
        folder_ = std::filesystem::temp_directory_path() /
                  ("studio-project-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    void put(std::string_view text) {
        ASSERT_TRUE(platform::write_file_atomic(folder_ / "studio.json", text));
    }
    std::string file() const {
        std::ifstream in(folder_ / "studio.json");
        return {std::istreambuf_iterator<char>(in), {}};
    }
    std::filesystem::path folder_;
};

// The result has two layers: the outer one tells success from error, the inner one tells a project
// from no file. A missing file is a success without a project, but an existing empty file is an
// error.
TEST_F(StudioProjectFile, MissingIsNoProjectAndEmptyIsInvalid) {
    auto none = studio_read_project(folder_);
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->has_value());
    put("");
    auto empty = studio_read_project(folder_);
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(), "studio_invalid_project");
}

TEST_F(StudioProjectFile, SaveKeepsOldExtraKeysAndNeverOverwritesANewerVersion) {
    put(R"({"version":1,"old":true,"both":"old"})");
    // The key "both" is in the old file and in the new project, and "old" is just in the file.
    // After the save the new value wins for the first and the second is carried over.
    auto project = read_text(R"({"both":"new","zoomMotion":"light"})");
    ASSERT_TRUE(project);
    ASSERT_TRUE(studio_write_project(folder_, *project));
    auto back = studio_read_project(folder_);
    ASSERT_TRUE(back && *back);
    EXPECT_EQ(json::write_compact(json::Value((*back)->extra)), R"({"both":"new","old":true})");
    EXPECT_EQ((*back)->zoom_motion, ZoomMotion::light);
    EXPECT_FALSE(file().ends_with("\n"));

    put(R"({"version":7})");
    auto refused = studio_write_project(folder_, *project);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "studio_unsupported_version");
    // The refused save must leave the newer file byte for byte as it was.
    EXPECT_EQ(file(), R"({"version":7})");

    // Text that does not parse offers no version and no extra keys to keep, so the save goes
    // ahead.
    put("not json");
    EXPECT_TRUE(studio_write_project(folder_, *project));
    EXPECT_TRUE(studio_read_project(folder_));
}

// Only a file of a newer version keeps a save from writing over it; a file
// that is bad in any other way is replaced.
TEST_F(StudioProjectFile, OnlyANewerVersionRefusesTheSave) {
    auto project = read_text(R"({"zoomMotion":"light"})");
    ASSERT_TRUE(project);
    const std::string saved = studio_project_text(*project);
    struct Case {
        const char* old;
        bool refused;
    };
    // Version 7 with a bad zoom is still refused, as the version counts first. The two rows
    // holding the error code as plain data make sure that the decision does not come from finding
    // that text in the file.
    const Case cases[] = {
        {R"({"version":2})", true},
        {R"({"version":7,"zoom":5})", true},  // newer, and bad for this version
        {R"({"version":1,"zoom":5})", false},
        {R"({"version":-1})", false},
        {R"({"version":"2"})", false},
        {R"(["studio_unsupported_version"])", false},
        {R"("studio_unsupported_version")", false},
        {"{", false},
    };
    for (const Case& c : cases) {
        put(c.old);
        auto written = studio_write_project(folder_, *project);
        if (c.refused) {
            ASSERT_FALSE(written) << c.old;
            EXPECT_EQ(written.error(), kUnsupportedVersion) << c.old;
            EXPECT_EQ(file(), c.old);
        } else {
            EXPECT_TRUE(written) << c.old << ": " << written.error();
            // None of the replaced files has an unknown member to carry over, so the result equals
            // the project's own text.
            EXPECT_EQ(file(), saved) << c.old;
        }
    }
}

}  // namespace
}  // namespace quillex::studio
