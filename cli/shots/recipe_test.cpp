/*
 * Checks the shot recipe code without capturing a screen or writing an image file: the recipe
 * reader, template expansion, output paths, locale slots, window matching, size fitting and the
 * text of results. Input is JSON text or a small image made in memory. Reader tests go through
 * issues_of, which flattens the issues to strings so that a whole list is compared at once, order
 * included. Messages are compared word for word, so a change of wording or of the order of checks
 * in the tested code has to be repeated here.
 */
#include "cli/shots/recipe.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "cli/shots/run.hpp"

namespace {

namespace sh = quillex::shots;
namespace json = quillex::json;

// Text that is not JSON marks the test as failed, yet a default value is returned so that the
// remaining checks still run and an empty result is not dereferenced.
json::Value parse(std::string_view text) {
    auto value = json::parse(text);
    EXPECT_TRUE(value) << text;
    return value ? std::move(*value) : json::Value();
}

// The issues of a recipe as "path: message" lines, with the shot in front.
std::vector<std::string> issues_of(std::string_view text) {
    auto read = sh::read_shot_recipe(parse(text));
    std::vector<std::string> out;
    // A recipe that reads without issues gives an empty list, so a case that expects issues fails
    // on the comparison instead of on a missing error.
    if (read) return out;
    for (const sh::RecipeIssue& issue : read.error())
        out.push_back((issue.shot ? "[" + *issue.shot + "] " : std::string()) + issue.path + ": " +
                      issue.message);
    return out;
}

// Both texts are pasted in as they are. top has to bring its own trailing comma, as
// "locales":["en"], does, and shot may hold several objects joined by commas, which the test for
// duplicate names relies on.
std::string recipe_with_shot(std::string_view shot, std::string_view top = {}) {
    return std::string(R"({"version":1,)") + std::string(top) + R"("shots":[)" + std::string(shot) +
           "]}";
}

// The reader gathers issues instead of stopping at the first, so a case lists everything wrong
// with its recipe. The comparison is of ordered vectors, which pins the order of the checks as
// well.
TEST(RecipeReader, TopLevelIssuesInTheOrderOfTheChecks) {
    struct Case {
        std::string recipe;
        std::vector<std::string> issues;
    };
    // The order follows the checks and not the text. In the recipe with three variables,
    // "page-size" is written before "n", yet the wrong type of n is reported first, then the bad
    // name, then the blank locale. Field names are case sensitive: "Version" is unknown and
    // version is still missing. In the list of locales the index names the repeated entry, so
    // "en","en" is reported at 1.
    const Case cases[] = {
        {"[]", {"$: Expected a JSON object."}},
        {R"({"Version":1,"shots":[]})",
         {"$[\"Version\"]: Unknown field.", "$.version: Required field.",
          "$.shots: Provide at least one shot."}},
        {R"({"version":2,"shots":{}})",
         {"$.version: Supported recipe version is 1.",
          "$.shots: invalid type: map, expected a sequence"}},
        {R"({"version":"1","shots":[]})",
         {"$.version: invalid type: string \"1\", expected u32",
          "$.shots: Provide at least one shot."}},
        {R"({"version":1.0})",
         {"$.version: invalid type: floating point `1.0`, expected u32",
          "$.shots: Required field."}},
        {R"({"version":-1,"variables":{"page-size":"a4","n":5,"locale":" "},"locales":[],"shots":[]})",
         {"$.version: invalid value: integer `-1`, expected u32",
          "$.variables.n: A variable default must be a string.",
          "$.variables[\"page-size\"]: Variable names use letters, digits and underscores and "
          "start "
          "with a letter or underscore.",
          "$.variables.locale: A locale must be a non-empty string without control characters.",
          "$.locales: Provide at least one locale or omit locales.",
          "$.shots: Provide at least one shot."}},
        {R"({"version":1,"locales":["en","en"," ",3],"shots":[]})",
         {"$.locales[1]: Locale values must be unique.",
          "$.locales[2]: A locale must be a non-empty string without control characters.",
          "$.locales[3]: A locale must be a non-empty string without control characters.",
          "$.shots: Provide at least one shot."}},
    };
    // The cases share this one line, so the recipe is printed to tell which of them failed.
    for (const Case& c : cases) EXPECT_EQ(issues_of(c.recipe), c.issues) << c.recipe;
}

// Once a shot has a usable name, its issues carry it in front of the path. The case without a name
// has only the index in the path to go by.
TEST(RecipeReader, ShotIssuesCarryTheShotsName) {
    // Target and output without braces or outer commas, so that a case can put a name before them
    // and further fields after them.
    const std::string win = R"("target":{"kind":"window","appName":"Editor"},"output":"a.png")";
    struct Case {
        std::string shot;
        std::vector<std::string> issues;
    };
    // Values sit just past a limit: 4294967296 is one more than a u32 holds, while x 4294967295
    // still reads as a u32 and is refused as a coordinate. The second crop is refused and the
    // first one still counts, so 640 × 360 is compared with the wanted 1280 × 720. A crop from x
    // 700 that is 200 wide ends at 900, outside an image 800 wide; that issue follows the one of
    // the later edit, which is found while the edit itself is read.
    const Case cases[] = {
        {R"({"name":"a","target":{"kind":"screen"},"output":"a.png","comment":1})",
         {"[a] $.shots[0][\"comment\"]: Unknown field.",
          "[a] $.shots[0].target.kind: Choose monitor, region, or window."}},
        {R"({"target":{"kind":"monitor","id":0},"output":"a.png"})",
         {"$.shots[0].name: Required field."}},
        {R"({"name":"a","target":{"kind":"window"},"output":"a.png"})",
         {"[a] $.shots[0].target: Provide appName, titlePattern, or both."}},
        {R"({"name":"a","target":{"kind":"window","appName":" ","titlePattern":""},"output":"a.png"})",
         {"[a] $.shots[0].target.appName: An app name must be non-empty.",
          "[a] $.shots[0].target.titlePattern: A title pattern must be non-empty."}},
        {R"({"name":"a","target":{"kind":"monitor","id":4294967296},"output":"a.png"})",
         {"[a] $.shots[0].target.id: invalid value: integer `4294967296`, expected u32"}},
        {R"({"name":"a","target":{"kind":"region","rect":{"x":4294967295,"y":0,"width":1,"height":1}},"output":"a.png"})",
         {"[a] $.shots[0].target.rect: Rectangle coordinates are out of range."}},
        {R"({"name":"a","target":{"kind":"region","rect":{"x":0,"y":0,"width":0,"height":1}},"output":"a.png"})",
         {"[a] $.shots[0].target.rect: Images must fit within 32,768 pixels per side and 64 "
          "megapixels."}},
        {R"({"name":"a","target":{"kind":"monitor","id":1},"onSizeMismatch":"scale","size":{"width":8,"height":8},"output":"a.png"})",
         {"[a] $.shots[0].onSizeMismatch: A size mismatch policy requires a window target and an "
          "exact size."}},
        {R"({"name":"a",)" + win + R"(,"onSizeMismatch":"crop"})",
         {"[a] $.shots[0].onSizeMismatch: A size mismatch policy requires a window target and an "
          "exact size."}},
        {R"({"name":"a",)" + win + R"(,"onSizeMismatch":"Crop","size":{"width":8,"height":8}})",
         {"[a] $.shots[0].onSizeMismatch: unknown variant `Crop`, expected one of `fail`, `scale`, "
          "`crop`"}},
        {R"({"name":"a",)" + win + R"(,"delay":181,"cursor":"yes"})",
         {"[a] $.shots[0].delay: Screenshot delay must be between 0 and 180 seconds.",
          "[a] $.shots[0].cursor: invalid type: string \"yes\", expected a boolean"}},
        {R"({"name":"a","target":{"kind":"monitor","id":1},"size":{"width":1280,"height":720},"edits":[{"kind":"crop","rect":{"x":0,"y":0,"width":640,"height":360}},{"kind":"crop","rect":{"x":0,"y":0,"width":6,"height":3}}],"output":"a.png"})",
         {"[a] $.shots[0].edits[1].kind: Only one crop is allowed per shot.",
          "[a] $.shots[0].size: The edits produce 640 × 360 pixels, but the requested output size "
          "is 1280 × 720."}},
        {R"({"name":"a","target":{"kind":"region","rect":{"x":0,"y":0,"width":800,"height":600}},"edits":[{"kind":"crop","rect":{"x":700,"y":0,"width":200,"height":10}},{"kind":"resize","width":0,"height":0}],"output":"a.png"})",
         {"[a] $.shots[0].edits[1]: Specify at least one positive resize dimension.",
          "[a] $.shots[0].edits[0].rect: Region must fit within the 800 × 600 image."}},
        {R"({"name":"a",)" + win + R"(,"edits":[{"kind":"arrow"},5]})",
         {"[a] $.shots[0].edits[0]: missing field `from`",
          "[a] $.shots[0].edits[1]: Expected a JSON object."}},
    };
    for (const Case& c : cases) EXPECT_EQ(issues_of(recipe_with_shot(c.shot)), c.issues) << c.shot;

    // The issue belongs to the later of the two shots, index 1; the first keeps the name.
    EXPECT_EQ(
        issues_of(recipe_with_shot(R"({"name":"h",)" + win + "},{\"name\":\"h\"," + win + "}")),
        (std::vector<std::string>{"[h] $.shots[1].name: Shot names must be unique."}));
}

TEST(RecipeReader, TemplatesAreCheckedOncePerDistinctMessageWithTheFirstLocale) {
    const std::string locales = R"("locales":["en","de","fr"],)";
    // Both templates fail for en, de and fr alike, which would make six issues. Each distinct
    // message is kept once and ends with the locale that met it first.
    EXPECT_EQ(
        issues_of(recipe_with_shot(
            R"({"name":"a","target":{"kind":"window","titlePattern":"(x"},"output":"{missing}.png"})",
            locales)),
        (std::vector<std::string>{
            "[a] $.shots[0].target.titlePattern: Invalid window title pattern: missing closing "
            "parenthesis (locale en)",
            "[a] $.shots[0].output: Unknown recipe variable {missing}. (locale \"en\")"}));
    // With neither locales nor a locale variable, {locale} has no value, and there is no locale to
    // add to the end of the message.
    EXPECT_EQ(
        issues_of(recipe_with_shot(
            R"({"name":"a","target":{"kind":"monitor","id":0},"output":"{locale}.png"})")),
        (std::vector<std::string>{"[a] $.shots[0].output: Unknown recipe variable {locale}."}));
    // The braces of \p{Lu} and {2,5} belong to the pattern and must not be taken for variables,
    // while {v} is one. Its value holds parentheses, which would change the pattern if they went
    // in unescaped. The upper case extension is accepted too.
    auto ok = sh::read_shot_recipe(parse(recipe_with_shot(
        R"({"name":"a","target":{"kind":"window","appName":"Ed","titlePattern":"\\p{Lu}{2,5} {v}"},"delay":0.0005,"output":"shots/{locale}/Home.PNG"})",
        R"j("variables":{"v":"(beta)"},"locales":["en"],)j")));
    ASSERT_TRUE(ok);
    // 0.0005 seconds is half a millisecond and becomes 1, so a tiny delay does not turn into none.
    EXPECT_EQ(ok->shots.at(0).delay_ms, 1u);
}

TEST(RecipeTemplates, ExpansionInBothModes) {
    // theme has a default and a value in the scope, which tells the two apart: the scope's "dark"
    // must win over "light". The scope takes the defaults by address, so this map has to outlive
    // it.
    const std::map<std::string, std::string> defaults{{"app", "(beta)"}, {"theme", "light"}};
    const sh::LocaleScope scope{&defaults, {{"theme", "dark"}}, std::string("de")};
    struct Case {
        const char* text;
        sh::TemplateMode mode;
        std::string result;  // "!" + message on failure
    };
    using M = sh::TemplateMode;
    // In output mode a brace that is not part of a plain {name} is an error, spaces inside
    // included. In title mode other braces stay as pattern text and inserted values are escaped,
    // so (beta) becomes \(beta\). A backslash before the brace keeps it literal, but two
    // backslashes are one escaped backslash, so the {app} after them is expanded and the last
    // brace is left over.
    const Case cases[] = {
        {"shots/{locale}/{theme}.png", M::output, "shots/de/dark.png"},
        {"{ name }.png", M::output, "!Output templates use {name} for recipe variables."},
        {"x}.png", M::output, "!Output templates use {name} for recipe variables."},
        {"{unclosed.png", M::output, "!Output templates use {name} for recipe variables."},
        {"{nope}.png", M::output, "!Unknown recipe variable {nope}."},
        {"Editor {app}", M::title_pattern, "Editor \\(beta\\)"},
        {"a{2,5} \\p{Lu} \\{app}", M::title_pattern, "a{2,5} \\p{Lu} \\{app}"},
        {"\\\\{app}}", M::title_pattern, "\\\\\\(beta\\)}"},
    };
    for (const Case& c : cases) {
        auto out = sh::expand_recipe_template(c.text, scope, c.mode);
        // The exclamation mark lets one string comparison cover success and failure, and keeps an
        // error from passing as an expanded text.
        EXPECT_EQ(out ? *out : "!" + out.error(), c.result) << c.text;
    }
    // The text has no braces, so the length alone is what is refused.
    EXPECT_EQ(sh::expand_recipe_template(std::string(16385, 'x'), scope, M::output).error(),
              "The expanded template is too long.");
}

TEST(RecipeOutputPaths, SafeRelativeImagePathsOnly) {
    // Parts are judged by their names, whatever the system: a parent step, a drive, a trailing
    // space or dot, a reserved device name, an empty part, a leading slash, a question mark and a
    // control character. The message quotes the path as JSON, which writes the tab as an escape.
    for (const char* bad : {"../x.png", "C:/x.png", "a /b.png", "con.png", "a//b.png", "/abs.png",
                            "a./b.png", "q?.png", "tab\t.png"})
        EXPECT_EQ(
            sh::check_recipe_output_path(bad).error(),
            "Output must be a relative file path with safe components: " + json::quote(bad) + ".")
            << bad;
    // A backslash separates parts just as a slash does. The parts keep their spelling, Home.PNG
    // here, though the format is found without regard to case.
    auto ok = sh::check_recipe_output_path("shots\\de/Home.PNG");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->components, (std::vector<std::string>{"shots", "de", "Home.PNG"}));
    EXPECT_EQ(ok->format, quillex::image::ImageFormat::png);
    EXPECT_EQ(sh::check_recipe_output_path("a.JPEG")->format, quillex::image::ImageFormat::jpeg);
    EXPECT_EQ(sh::check_recipe_output_path("a.webp")->format, quillex::image::ImageFormat::webp);
    // These paths have acceptable parts and fail on the format alone. A leading dot does not begin
    // an extension, so .png counts as a name without one.
    for (const char* no_format : {"noext", ".png", "a.gif"})
        EXPECT_EQ(sh::check_recipe_output_path(no_format).error(),
                  "Choose a .png, .jpg, .jpeg, or .webp recipe output file.");
    // This name has no extension either, so the expected message also shows that the length is
    // checked before the format.
    EXPECT_EQ(sh::check_recipe_output_path(std::string(4097, 'a')).error(),
              "The expanded output path is too long.");
}

TEST(RecipeLocales, SlotsFromTheListTheVariableAndTheOverride) {
    sh::ShotRecipe listed;
    // The listed order is the order of the slots. An override joins at the end when it is new, as
    // fr does, and adds nothing when the list already has it, as with de.
    listed.locales = {"en", "de"};
    using Slots = std::vector<std::optional<std::string>>;
    EXPECT_EQ(sh::recipe_locale_slots(listed, {}), (Slots{"en", "de"}));
    EXPECT_EQ(sh::recipe_locale_slots(listed, {{"locale", "fr"}}), (Slots{"en", "de", "fr"}));
    EXPECT_EQ(sh::recipe_locale_slots(listed, {{"locale", "de"}}), (Slots{"en", "de"}));
    sh::ShotRecipe plain;
    // One slot without a locale, not an empty list: the shots are run once for each slot, so an
    // empty list would run none.
    EXPECT_EQ(sh::recipe_locale_slots(plain, {}), (Slots{std::nullopt}));
    plain.variables["locale"] = "pt";
    EXPECT_EQ(sh::recipe_locale_slots(plain, {}), (Slots{"pt"}));
    // Without a list the override takes the place of the variable's default, so pt is gone and a
    // single slot remains.
    EXPECT_EQ(sh::recipe_locale_slots(plain, {{"locale", "it"}}), (Slots{"it"}));
}

TEST(RecipeWindows, MatchingIgnoresCaseOfAppNamesAndSearchesTitles) {
    // 7 and 9 share an app name apart from its case, and 7 and 11 share a word in the title, so
    // each filter gives a different pair and both together leave 7.
    const std::vector<sh::ListedWindow> windows{
        {7, "Editor.EXE", "Notes - draft"}, {9, "editor.exe", "Other"}, {11, "edit", "Notes"}};
    // Comparing ids in sequence also checks that matches keep the order of the listing.
    auto ids = [](const std::vector<sh::ListedWindow>& list) {
        std::vector<std::uint32_t> out;
        for (const auto& w : list) out.push_back(w.id);
        return out;
    };
    auto notes = quillex::text_scan::Regex::compile("Notes");
    ASSERT_TRUE(notes);
    EXPECT_EQ(ids(sh::matching_windows(windows, std::string("editor.exe"), nullptr)),
              (std::vector<std::uint32_t>{7, 9}));
    EXPECT_EQ(ids(sh::matching_windows(windows, std::string("EDITOR.exe"), &*notes)),
              (std::vector<std::uint32_t>{7}));
    EXPECT_EQ(ids(sh::matching_windows(windows, std::nullopt, &*notes)),
              (std::vector<std::uint32_t>{7, 11}));
    // App names are compared whole: "editor" begins two of the names here and matches neither.
    // Titles, in contrast, are searched.
    EXPECT_TRUE(sh::matching_windows(windows, std::string("editor"), nullptr).empty());
    // Lower case by the full mapping: a capital I with a dot above becomes
    // i and a combining dot, two characters.
    EXPECT_EQ(ids(sh::matching_windows({{5, "\u0130zmir", "t"}, {6, "izmir", "t"}},
                                       std::string("i\u0307zmir"), nullptr)),
              (std::vector<std::uint32_t>{5}));

    EXPECT_EQ(sh::candidates_message("No window matches. Visible candidates", {}),
              "No window matches. Visible candidates: (none).");
    // The title of 7 is a t, a backslash, a 1, a tab and a newline. All but the letters and digits
    // come out as escapes, so the message stays on one line. The character 0x01 has no short
    // escape and is written in hex without leading zeros.
    EXPECT_EQ(sh::candidates_message("Multiple windows match. Matching candidates",
                                     {{7, "a\"b", "t\\1\t\n"}, {9, "c", "\x01"}}),
              "Multiple windows match. Matching candidates: 7 \"a\\\"b\" \"t\\\\1\\t\\n\", 9 \"c\" "
              "\"\\u{1}\".");
    // Invisible format characters are written out, so a title cannot turn
    // the list around (a right-to-left override) or hide a mark in it.
    EXPECT_EQ(sh::candidates_message("No window matches. Visible candidates",
                                     {{4, "a\u200Bb", "\u202Eexe.txt\u2028x\u00ADy"}}),
              "No window matches. Visible candidates: 4 \"a\\u{200b}b\" "
              "\"\\u{202e}exe.txt\\u{2028}x\\u{ad}y\".");
    // Printable characters outside ASCII pass unchanged, so titles in other scripts stay readable.
    EXPECT_EQ(
        sh::candidates_message("No window matches. Visible candidates", {{5, "\u00E9", "\u4E2D"}}),
        "No window matches. Visible candidates: 5 \"\u00E9\" \"\u4E2D\".");

    auto listed = sh::read_listed_windows(parse(
        R"({"windows":[{"id":3,"appName":"a","title":"t","rect":[0,0,1,1],"minimized":true}]})"));
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->at(0).id, 3u);
    // rect is broken here as well, but the missing name is reported, as the presence of the
    // members is checked before their values are read.
    EXPECT_EQ(
        sh::read_listed_windows(parse(R"({"windows":[{"id":3,"title":"t","rect":{}}]})")).error(),
        "missing field `appName`");
    EXPECT_EQ(sh::read_listed_windows(parse("{}")).error(), "missing field `windows`");
    // The rectangle is read whole, as an object or as four numbers; a broken
    // one fails the listing like any other broken member.
    struct RectCase {
        const char* rect;
        bool ok;
    };
    for (const RectCase& c :
         {RectCase{R"({"x":1,"y":2,"width":3,"height":4})", true}, RectCase{"[1,2,3,4]", true},
          RectCase{"{}", false}, RectCase{R"({"x":1,"y":2,"width":3})", false},
          RectCase{R"(["a","b","c","d"])", false}, RectCase{"[1,2,3,-4]", false},
          RectCase{"[1,2,3]", false}, RectCase{"7", false}}) {
        // Doubled braces are literal ones to fmt; the single pair takes the rectangle, pasted in
        // as raw JSON.
        const auto read = sh::read_listed_windows(parse(fmt::format(
            R"({{"windows":[{{"id":3,"appName":"a","title":"t","rect":{}}}]}})", c.rect)));
        EXPECT_EQ(read.has_value(), c.ok) << c.rect;
    }
}

// Columns painted by their x, so a cut shows where it was made.
quillex::image::Image columns(std::uint32_t w, std::uint32_t h) {
    quillex::image::Image img{w, h, std::size_t(w) * 4, {}};
    // The pixels need their full size before row hands out pointers into them.
    img.pixels.resize(img.stride * h);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* p = img.row(y) + std::size_t(x) * 4;
            // Red holds x and green holds y, each cut to a byte. The images made here stay below
            // 256 on both sides, so a pixel names its own position.
            p[0] = static_cast<std::uint8_t>(x);
            p[1] = static_cast<std::uint8_t>(y);
            p[2] = 0;
            p[3] = 255;
        }
    return img;
}

TEST(RecipeSizes, AWindowCaptureFollowsItsMismatchPolicy) {
    using P = sh::SizeMismatchPolicy;
    const sh::PixelSize wanted{40, 20};
    auto scaled = sh::fit_window_capture(columns(80, 40), wanted, P::scale);
    ASSERT_TRUE(scaled);
    EXPECT_EQ(scaled->width, 40u);
    EXPECT_EQ(scaled->height, 20u);
    auto cropped = sh::fit_window_capture(columns(80, 40), wanted, P::crop);
    ASSERT_TRUE(cropped);
    EXPECT_EQ(cropped->width, 40u);
    EXPECT_EQ(cropped->height, 20u);
    // The centre: x from 20, y from 10.
    EXPECT_EQ(cropped->row(0)[0], 20);
    // Half of what is cut off lies before the kept part: (80 − 40) / 2 = 20 columns and (40 − 20)
    // / 2 = 10 rows.
    EXPECT_EQ(cropped->row(0)[1], 10);
    // 30 × 40 is tall enough but narrower than the wanted 40, and a crop cannot add columns, so it
    // ends in the same error as the fail policy. auto copies each pair out of the constant list,
    // which makes the copy free to be moved from below.
    for (auto [capture, policy] :
         {std::pair{columns(30, 40), P::crop}, std::pair{columns(80, 40), P::fail}}) {
        // Read before the image is moved away, as the expected message needs them afterwards.
        const std::uint32_t w = capture.width, h = capture.height;
        auto refused = sh::fit_window_capture(std::move(capture), wanted, policy);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message, "Measured " + std::to_string(w) + " × " +
                                               std::to_string(h) +
                                               " pixels. Wanted 40 × 20 pixels.");
    }
    // A capture of the right size passes whatever the policy.
    EXPECT_TRUE(sh::fit_window_capture(columns(40, 20), wanted, P::fail));

    // A policy may also be written as an object whose one key is its name, with null as the value.
    auto policy = sh::read_shot_recipe(parse(recipe_with_shot(
        R"({"name":"a","target":{"kind":"window","appName":"x"},"size":{"width":40,"height":20},"onSizeMismatch":{"crop":null},"output":"a.png"})")));
    ASSERT_TRUE(policy);
    EXPECT_EQ(policy->shots.at(0).size_mismatch, P::crop);
}

TEST(RecipeResults, TextLinesOfPlannedSavedAndFailedShots) {
    // Starts as true, so the check after the call shows that a planned shot clears it.
    bool to_stderr = true;
    EXPECT_EQ(sh::result_text_line(
                  "home [de]",
                  parse(R"({"path":"/o/a.png","status":"planned","size":{"width":8,"height":6}})"),
                  &to_stderr),
              "home [de]: plan /o/a.png (8 × 6)\n");
    EXPECT_FALSE(to_stderr);
    EXPECT_EQ(
        sh::result_text_line(
            "w",
            parse(
                R"({"path":"/o/w.png","status":"saved","size":{"width":8,"height":6},"windowResize":{"oldSize":{"width":10,"height":9},"newSize":{"width":8,"height":6}}})"),
            &to_stderr),
        "w: saved /o/w.png (8 × 6) (window 10 × 9 → 8 × 6)\n");
    // The error text replaces status, path and size in the line. The flag was false after the
    // saved shot, so the last check shows that it is set here.
    EXPECT_EQ(sh::result_text_line("w", parse(R"({"error":"boom","status":"error"})"), &to_stderr),
              "w: boom\n");
    EXPECT_TRUE(to_stderr);
}

}  // namespace
