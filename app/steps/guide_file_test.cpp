/*
 * Exercises the writing, reading and checking of guide.json against real temporary folders. The
 * tests start from a guide built by the fixture or from literal JSON, push it through the
 * serializer, writer or reader, and compare text, error message or folder contents. Several of
 * them list the folder afterwards, because a leftover temporary file would show up only there.
 * Each test has its own temporary folder, so their order does not matter.
 */
#include "app/steps/guide_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "app/steps/guide_test_fixture.hpp"
#include "platform/testing/fifo_deadline.hpp"
#include "platform/testing/scoped_temp_dir.hpp"

namespace quillex::steps {
namespace {

namespace fs = std::filesystem;
using platform::testing::ScopedTempDir;
using testing::make_guide;

// Sorted because a directory iterator gives entries in no specified order. Only direct children
// are listed, by name without the path.
std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename());
    std::ranges::sort(out);
    return out;
}

// Replaces guide.json on each call, so one folder can serve a whole table of cases. A successful
// read becomes "ok", which lets one string comparison cover both outcomes.
std::string read_error(const ScopedTempDir& dir, std::string_view text) {
    dir.write("guide.json", text);
    auto r = read_step_guide(dir.path());
    return r ? std::string("ok") : r.error();
}

TEST(GuideFile, WrittenLayout) {
    StepGuide g = make_guide(1);
    // The tab and the quotes must come out escaped, while the non-ASCII letter stays as it is.
    g.title = "Tab\t\"q\" ü";
    // The marker's keys and the two extra keys are given out of alphabetical order on purpose: the
    // expected text has "color" before "tool" and "aa" before "zz".
    g.steps[0].marker = json::Value(json::Object{{"tool", "marker"}, {"color", "#fa5f55"}});
    g.extra["zz"] = json::Array{};
    g.extra["aa"] = json::Object{};
    // Compares the complete text, so key order, two-space indentation and the missing final
    // newline are all fixed. Absent annotations are written as null, a whole scale keeps its
    // decimal as 1.0, and empty containers stay on one line. The extra keys come after "steps".
    EXPECT_EQ(serialize_step_guide(g), R"({
  "version": 1,
  "id": "0123456789abcdef0123456789abcdef",
  "title": "Tab\t\"q\" ü",
  "createdAt": "2026-01-02T03:04:05.000Z",
  "updatedAt": "2026-01-02T03:04:05.000Z",
  "state": "ready",
  "revision": 5,
  "strokeFormat": 1,
  "steps": [
    {
      "id": "000000000000a000",
      "image": "000000000000a000-1.png",
      "annotations": null,
      "width": 4,
      "height": 3,
      "scale": 1.0,
      "capturedAt": "2026-01-02T03:04:05.678Z",
      "delayMs": 0,
      "button": "primary",
      "click": {
        "x": 1,
        "y": 2
      },
      "marker": {
        "color": "#fa5f55",
        "tool": "marker"
      },
      "caption": "c0"
    }
  ],
  "aa": {},
  "zz": []
})");
}

TEST(GuideFile, ReadDefaultsAndKeepsUnknownKeys) {
    ScopedTempDir dir;
    // Leaves out the title and, in the step, the annotations, delay, click, marker and caption, so
    // the checks below see their defaults. The unknown keys stand in reverse alphabetical order at
    // both levels.
    dir.write("guide.json", R"({"version":1,"id":"0123456789abcdef0123456789abcdef",
      "createdAt":"a","updatedAt":"b","state":"capturing","revision":3,"strokeFormat":9,
      "zeta":{"b":1,"a":2.0},"alpha":true,
      "steps":[{"id":"000000000000a000","image":"000000000000a000-3.png","width":1,"height":1,
                "scale":2.5,"capturedAt":"c","button":"secondary","q":1,"b":[1]}]})");
    auto g = read_step_guide(dir.path());
    ASSERT_TRUE(g) << g.error();
    EXPECT_EQ(g->title, "");
    EXPECT_EQ(g->stroke_format, 9u);
    ASSERT_EQ(g->steps.size(), 1u);
    const GuideStep& s = g->steps[0];
    EXPECT_EQ(s.delay_ms, 0u);
    EXPECT_FALSE(s.click);
    EXPECT_FALSE(s.marker);
    EXPECT_FALSE(s.annotations);
    EXPECT_EQ(s.caption, "");
    EXPECT_EQ(s.button, ClickButton::secondary);

    // The guide as read must pass the writer's checks too, which is why the image name starts with
    // the step's own id.
    ASSERT_TRUE(write_step_guide(dir.path(), *g));
    const std::string text = dir.read("guide.json");
    // A step's unknown keys follow its last known key, sorted: "b" precedes "q" although the input
    // had "q" first.
    EXPECT_NE(
        text.find("\"caption\": \"\",\n      \"b\": [\n        1\n      ],\n      \"q\": 1\n"),
        std::string::npos)
        << text;
    // Sorting reaches into nested objects as well, and 2.0 is not shortened to 2.
    EXPECT_NE(
        text.find("  ],\n  \"alpha\": true,\n  \"zeta\": {\n    \"a\": 2.0,\n    \"b\": 1\n  }\n}"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("\"title\": \"\","), std::string::npos);
    auto again = read_step_guide(dir.path());
    ASSERT_TRUE(again);
    // The defaulted comparison includes the extra keys, so a key lost on the way would fail here.
    EXPECT_EQ(*again, *g);
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"guide.json"});
}

TEST(GuideFile, ReadErrors) {
    ScopedTempDir dir;
    const std::string head = R"({"version":1,"id":"0123456789abcdef0123456789abcdef",)";
    struct Case {
        const char* name;
        std::string text;
        const char* expected;
    };
    // The first case lacks nearly every key, yet must report the version: that check comes before
    // the complaint about missing fields. The last case is well-formed JSON with every required
    // key and fails only on a guide rule.
    const Case cases[] = {
        {"newer version alone", R"({"version":2})", "Unsupported guide version 2."},
        {"not json", "{", "EOF while parsing an object at line 1 column 1"},
        {"no stroke format",
         head + R"("createdAt":"a","updatedAt":"b","state":"ready","revision":1})",
         "missing field `strokeFormat` at line 1 column 136"},
        {"wrong case state",
         head + R"("createdAt":"a","updatedAt":"b","state":"Ready","revision":1,"strokeFormat":1})",
         "unknown variant `Ready`, expected `capturing` or `ready` at line 1 column 123"},
        {"bad id",
         R"({"version":1,"id":"x","createdAt":"a","updatedAt":"b","state":"ready","revision":1,"strokeFormat":1})",
         "Invalid guide: id."},
    };
    for (const Case& c : cases) {
        std::string error = read_error(dir, c.text);
        // The reader's own wording may differ; the rule and the place are what matter.
        if (std::string_view(c.expected).starts_with("Unsupported") ||
            std::string_view(c.expected).starts_with("Invalid")) {
            EXPECT_EQ(error, c.expected) << c.name;
        } else {
            // Checks that a place is given, not which one, so the columns in the table are not
            // compared. Of the wording only the first 12 characters count, for example "missing
            // fiel" or "unknown vari".
            EXPECT_NE(error.find(" at line 1 column "), std::string::npos)
                << c.name << ": " << error;
            const std::string_view word = std::string_view(c.expected).substr(0, 12);
            EXPECT_NE(error.find(word), std::string::npos) << c.name << ": " << error;
        }
    }
    // A version that is not an unsigned 32-bit number is the reader's error.
    EXPECT_NE(read_error(dir, R"({"version":-1})").find("line 1"), std::string::npos);
}

TEST(GuideFile, SizeLimitIsCheckedBeforeParsing) {
    ScopedTempDir dir;
    const std::string body = serialize_step_guide(make_guide(1));
    // Trailing spaces are legal after a JSON value, so the padded text differs from a good guide
    // in size alone. Exactly the limit is accepted and one byte more is refused.
    std::string exact = body + std::string(max_guide_file_bytes - body.size(), ' ');
    EXPECT_EQ(read_error(dir, exact), "ok");
    EXPECT_EQ(read_error(dir, exact + " "), "The guide index is too large.");
    // Too large even when it is not JSON at all.
    EXPECT_EQ(read_error(dir, std::string(max_guide_file_bytes + 1, 'x')),
              "The guide index is too large.");
}

TEST(GuideFile, FailedWritesKeepTheOldFile) {
    ScopedTempDir dir;
    StepGuide g = make_guide(1);
    ASSERT_TRUE(write_step_guide(dir.path(), g));
    const std::string old = dir.read("guide.json");

    StepGuide big = g;
    // The value alone fills the limit, so the keys and quotes around it push the document over.
    big.extra["pad"] = std::string(max_guide_file_bytes, 'a');
    EXPECT_EQ(write_step_guide(dir.path(), big).error(), "The guide index is too large.");
    StepGuide invalid = g;
    // Zero is the boundary case: the scale must be finite and greater than 0.
    invalid.steps[0].scale.value = 0;
    EXPECT_EQ(write_step_guide(dir.path(), invalid).error(), "Invalid guide: step scale.");
    EXPECT_EQ(dir.read("guide.json"), old);
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"guide.json"});

    // A rename that fails (the index is a non-empty folder) leaves no pending file.
    ScopedTempDir other;
    // A file cannot be renamed over a directory, so the write fails at its last step, after the
    // checks have passed.
    other.write("guide.json/keep", "x");
    EXPECT_FALSE(write_step_guide(other.path(), g));
    EXPECT_EQ(entries(other.path()), std::vector<std::string>{"guide.json"});
}

TEST(GuideFile, LinkedIndexIsRefused) {
    ScopedTempDir dir;
    ScopedTempDir elsewhere;
    ASSERT_TRUE(write_step_guide(elsewhere.path(), make_guide(1)));
    // The link leads to a sound guide, so the refusal can only come from the link itself. On Linux
    // error 40 is ELOOP, which opening a symbolic link with O_NOFOLLOW gives.
    fs::create_symlink(elsewhere / "guide.json", dir / "guide.json");
    auto r = read_step_guide(dir.path());
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("os error 40"), std::string::npos) << r.error();
    EXPECT_FALSE(read_step_guide(dir / "missing"));
}

// A guide folder is the user's: a FIFO as its index is refused at once,
// as a folder is, and never waited on.
TEST(GuideFile, AFifoAsTheIndexIsRefusedWithoutWaiting) {
    ScopedTempDir dir;
    // Nothing opens the FIFO for writing, so an ordinary blocking open for reading would hang
    // here.
    ASSERT_EQ(::mkfifo((dir / "guide.json").c_str(), 0600), 0);
    auto read = platform::testing::call_refusing_fifo(dir / "guide.json",
                                                      [&] { return read_step_guide(dir.path()); });
    ASSERT_TRUE(read) << "the read waits on the FIFO";
    // Two layers are checked: the outer result says whether the call came back, the inner one is
    // the reader's own answer, which must be an error.
    ASSERT_FALSE(*read);
    EXPECT_EQ(read->error(), (dir / "guide.json").string() + " is not a regular file");
}

}  // namespace
}  // namespace quillex::steps
