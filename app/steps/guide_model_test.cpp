/*
 * Checks the guide rules by changing one thing in a valid guide from the fixture and comparing the
 * exact message or outcome. Validation and changes are table driven: a row holds the input and the
 * expected text, and a helper flattens the result to a string so that success and failure fit one
 * column. The fixture's guide is at revision 5, which the change tests rely on: base 5 is current,
 * 4 is stale, and an applied change gives 6.
 */
#include "app/steps/guide_model.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "app/steps/guide_test_fixture.hpp"

namespace quillex::steps {
namespace {

using testing::make_guide;
using testing::make_step;

std::string repeat(std::string_view piece, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
}

std::string validation_error(const StepGuide& g) {
    auto r = validate_step_guide(g);
    return r ? std::string("ok") : r.error();
}

TEST(StepGuideValidation, RulesInOrder) {
    // The edit is a plain function pointer, so the lambdas below cannot capture and must take what
    // they need from the guide they are handed.
    struct Case {
        const char* name;
        void (*edit)(StepGuide&);
        const char* expected;
    };
    // The title limit is pinned from both sides. The passing title is 200 two-byte letters, 400
    // bytes in UTF-8, so a limit counted in bytes would fail that row.
    const Case cases[] = {
        {"valid", [](StepGuide&) {}, "ok"},
        {"version", [](StepGuide& g) { g.version = 2; }, "Invalid guide: version."},
        {"upper id", [](StepGuide& g) { g.id[3] = 'A'; }, "Invalid guide: id."},
        {"short id", [](StepGuide& g) { g.id.pop_back(); }, "Invalid guide: id."},
        {"title 200 multibyte", [](StepGuide& g) { g.title = repeat("ğ", 200); }, "ok"},
        {"title 201", [](StepGuide& g) { g.title = repeat("a", 201); },
         "Invalid guide: title too long."},
        {"300 steps",
         [](StepGuide& g) {
             // The index printed as 16 hex digits gives ids that are well formed and distinct, up
             // to 000000000000012b for 299, so only the number of steps is under test.
             g.steps.clear();
             for (int i = 0; i < 300; ++i) g.steps.push_back(make_step(fmt::format("{:016x}", i)));
         },
         "ok"},
        {"301 steps",
         [](StepGuide& g) {
             g.steps.clear();
             for (int i = 0; i < 301; ++i) g.steps.push_back(make_step(fmt::format("{:016x}", i)));
         },
         "Invalid guide: too many steps."},
        {"duplicate step id", [](StepGuide& g) { g.steps[1] = make_step(g.steps[0].id); },
         "Invalid guide: step id."},
        {"upper step id", [](StepGuide& g) { g.steps[0].id = "000000000000A000"; },
         "Invalid guide: step id."},
        {"image leading zero", [](StepGuide& g) { g.steps[0].image = g.steps[0].id + "-01.png"; },
         "Invalid guide: step image."},
        {"image zero", [](StepGuide& g) { g.steps[0].image = g.steps[0].id + "-0.png"; },
         "Invalid guide: step image."},
        {"image ten digits",
         [](StepGuide& g) { g.steps[0].image = g.steps[0].id + "-1234567890.png"; },
         "Invalid guide: step image."},
        {"image upper ext", [](StepGuide& g) { g.steps[0].image = g.steps[0].id + "-1.PNG"; },
         "Invalid guide: step image."},
        {"image of other step", [](StepGuide& g) { g.steps[0].image = g.steps[1].image; },
         "Invalid guide: step image."},
        {"image json", [](StepGuide& g) { g.steps[0].image = g.steps[0].id + "-1.json"; },
         "Invalid guide: step image."},
        {"numbers 2 and 7",
         [](StepGuide& g) {
             // The two numbers are independent: 2 and 7 may stand together as long as both names
             // carry the step's own id and the right extension.
             g.steps[0].image = g.steps[0].id + "-2.png";
             g.steps[0].annotations = g.steps[0].id + "-7.json";
         },
         "ok"},
        {"annotations png", [](StepGuide& g) { g.steps[0].annotations = g.steps[0].id + "-7.png"; },
         "Invalid guide: step annotations."},
        {"caption 4001", [](StepGuide& g) { g.steps[1].caption = repeat("a", 4001); },
         "Invalid guide: caption too long."},
        {"scale 0", [](StepGuide& g) { g.steps[0].scale.value = 0; }, "Invalid guide: step scale."},
        {"scale negative", [](StepGuide& g) { g.steps[0].scale.value = -1; },
         "Invalid guide: step scale."},
        {"scale nan",
         [](StepGuide& g) { g.steps[0].scale.value = std::numeric_limits<double>::quiet_NaN(); },
         "Invalid guide: step scale."},
        {"scale inf",
         [](StepGuide& g) { g.steps[0].scale.value = std::numeric_limits<double>::infinity(); },
         "Invalid guide: step scale."},
        // The first broken step is reported, whatever a later one breaks.
        {"first step first",
         [](StepGuide& g) {
             // Step 0 breaks the scale rule and step 1 the id rule. Getting the scale message
             // shows that a step is checked in full before the next one; a first pass over the ids
             // alone would report the step id.
             g.steps[0].scale.value = 0;
             g.steps[1].id = "bad";
         },
         "Invalid guide: step scale."},
    };
    for (const Case& c : cases) {
        StepGuide g = make_guide();
        c.edit(g);
        EXPECT_EQ(validation_error(g), c.expected) << c.name;
    }
}

TEST(StepFileNames, ParseAndGuideFolder) {
    EXPECT_EQ(parse_step_file_name("0123456789abcdef-1.png"),
              (StepFileName{"0123456789abcdef", 1, StepFileKind::png}));
    // Nine digits still parse, while the ten digits of 1234567890 are refused in the validation
    // table above.
    EXPECT_EQ(parse_step_file_name("0123456789abcdef-999999999.json"),
              (StepFileName{"0123456789abcdef", 999999999, StepFileKind::json}));
    // The whole name has to match. The last one starts with a valid name, so a parser that stopped
    // after the extension would wrongly accept it.
    for (const char* bad :
         {"0123456789abcdef-1.jpg", "0123456789abcdef-.png", "0123456789abcde-1.png",
          "0123456789abcdef-1a.png", "0123456789ABCDEF-1.png", "0123456789abcdef1.png",
          "guide.json", "0123456789abcdef--1.png", "0123456789abcdef-1.png.tmp"}) {
        EXPECT_FALSE(parse_step_file_name(bad)) << bad;
    }
    EXPECT_EQ(guide_dir_for_id("/r", testing::guide_id),
              std::filesystem::path("/r") / testing::guide_id);
    // An id that is not 32 lower case hex digits gives no path, which keeps one starting with ../
    // from naming a folder outside the root.
    EXPECT_FALSE(guide_dir_for_id("/r", "0123456789ABCDEF0123456789abcdef"));
    EXPECT_FALSE(guide_dir_for_id("/r", "../0123456789abcdef0123456789ab"));
}

TEST(StepIds, FromRandomBytes) {
    std::array<std::uint8_t, 16> bytes{};
    // With all bits set a plain hex dump would be all f, so the 4 expected at index 12 of the step
    // id has to be put there by the function.
    bytes.fill(0xff);
    const std::string guide = guide_id_from_random(bytes);
    EXPECT_EQ(guide.size(), 32u);
    EXPECT_TRUE(is_lower_hex(guide, 32));
    const std::string step = step_id_from_random(bytes);
    EXPECT_TRUE(is_lower_hex(step, 16));
    EXPECT_EQ(step[12], '4');
    using namespace std::chrono;
    // 678 ms plus 999 us is 678.999 ms; the stamp must cut this to .678 and not round it up to
    // .679.
    EXPECT_EQ(guide_time_stamp(
                  platform::SystemTime(sys_days(2026y / 1 / 2) + 3h + 4min + 5s + 678ms + 999us)),
              "2026-01-02T03:04:05.678Z");
}

// A refusal is shown by its own message. It has to come last, as std::get throws if the outcome
// holds another alternative.
std::string outcome_text(const ChangeOutcome& o) {
    if (std::holds_alternative<ChangeApplied>(o)) return "applied";
    if (std::holds_alternative<ChangeConflict>(o)) return "conflict";
    if (std::holds_alternative<ChangeNotReady>(o)) return "not ready";
    return std::get<ChangeRefused>(o).message;
}

TEST(GuideChange, Outcomes) {
    const StepGuide base = make_guide(3);
    const std::string a = base.steps[0].id, b = base.steps[1].id, c = base.steps[2].id;
    struct Case {
        const char* name;
        std::uint64_t base;
        GuideState state;
        GuideChange change;
        const char* expected;
    };
    const Case cases[] = {
        {"old base", 4, GuideState::ready, TitleChange{"x"}, "conflict"},
        // A conflict is reported before the capturing state.
        {"old base capturing", 4, GuideState::capturing, TitleChange{"x"}, "conflict"},
        {"capturing", 5, GuideState::capturing, TitleChange{"x"}, "not ready"},
        {"title", 5, GuideState::ready, TitleChange{" spaced "}, "applied"},
        {"title long", 5, GuideState::ready, TitleChange{repeat("é", 201)},
         "The title is too long."},
        {"caption 4000", 5, GuideState::ready, CaptionEdit{b, repeat("a", 4000)}, "applied"},
        {"caption 4001", 5, GuideState::ready, CaptionEdit{b, repeat("a", 4001)},
         "The caption is too long."},
        {"caption unknown", 5, GuideState::ready, CaptionEdit{"ffffffffffffffff", ""},
         "Unknown step."},
        {"order same", 5, GuideState::ready, OrderChange{{a, b, c}}, "applied"},
        {"order dup", 5, GuideState::ready, OrderChange{{a, a, c}},
         "The new order does not match the steps."},
        {"order short", 5, GuideState::ready, OrderChange{{a, b}},
         "The new order does not match the steps."},
        {"delete unknown", 5, GuideState::ready, DeleteChange{"ffffffffffffffff"}, "Unknown step."},
    };
    for (const Case& cs : cases) {
        StepGuide g = base;
        g.state = cs.state;
        // Taken after the state is set, so a change that is turned down must leave the whole guide
        // equal to this copy, revision and time included.
        const StepGuide before = g;
        const ChangeOutcome o = apply_guide_change(g, cs.base, cs.change, "NOW");
        EXPECT_EQ(outcome_text(o), cs.expected) << cs.name;
        if (std::holds_alternative<ChangeApplied>(o)) {
            // An applied change counts even if it alters nothing: "order same" keeps the steps in
            // place and still takes 5 to 6.
            EXPECT_EQ(g.revision, 6u) << cs.name;
            EXPECT_EQ(g.updated_at, "NOW") << cs.name;
        } else {
            EXPECT_EQ(g, before) << cs.name;
        }
    }
}

TEST(GuideChange, ReorderDeleteAndStaleBase) {
    StepGuide g = make_guide(3);
    const std::string a = g.steps[0].id, b = g.steps[1].id, c = g.steps[2].id;
    ASSERT_TRUE(std::holds_alternative<ChangeApplied>(
        apply_guide_change(g, 5, OrderChange{{c, a, b}}, "T1")));
    ASSERT_EQ(g.steps.size(), 3u);
    EXPECT_EQ(g.steps[0].id, c);
    EXPECT_EQ(g.steps[0].caption, "c2");  // records move whole
    EXPECT_EQ(g.steps[2].id, b);
    // The editor that still holds revision 5 is told to reload.
    EXPECT_TRUE(std::holds_alternative<ChangeConflict>(
        apply_guide_change(g, 5, TitleChange{"late"}, "T2")));

    StepGuide one = make_guide(1);
    // A copy, because the deletion takes the element out of the vector and the comparison below
    // needs its content.
    const GuideStep only = one.steps[0];
    const ChangeOutcome o = apply_guide_change(one, 5, DeleteChange{only.id}, "T3");
    ASSERT_TRUE(std::holds_alternative<ChangeApplied>(o));
    // The removed step comes back whole; step_guide_request uses it to delete the step's files
    // once the guide is written.
    EXPECT_EQ(std::get<ChangeApplied>(o).removed, only);
    EXPECT_TRUE(one.steps.empty());
    // A guide may lose its last step: an empty list of steps is still valid.
    EXPECT_TRUE(validate_step_guide(one));
}

}  // namespace
}  // namespace quillex::steps
