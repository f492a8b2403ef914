// quillex-cli shots as a process without the desktop app: recipe files that
// are no regular file, not JSON or invalid; dry runs that plan, refuse what
// the run could not write and create nothing; command errors before any
// shot.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/testing/scoped_temp_dir.hpp"
#include "tests/flow_support/cli_run_itest_support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quillex::cli_testing::Outcome;
namespace platform = quillex::platform;

// Two shots in two locales give four results. {theme} has the default "light", which a --var can
// replace, and {locale} keeps the files of each locale apart. Only "area" has a size, so only its
// plan lines show one.
constexpr std::string_view recipe = R"({"version":1,"variables":{"theme":"light"},
 "locales":["en","de"],
 "shots":[
  {"name":"home","target":{"kind":"window","titlePattern":"Notes"},"output":"shots/{locale}/home-{theme}.png"},
  {"name":"area","target":{"kind":"region","rect":{"x":0,"y":0,"width":200,"height":100}},
   "size":{"width":100,"height":50},"output":"shots/{locale}/area.jpg"}]})";

// Fixture that runs the tool inside a fresh temporary folder holding the recipe. Tests take a
// tree() snapshot before their runs and compare it afterwards to prove that nothing was created.
class ShotsFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        dir.write("recipe.json", recipe);
        // No app may be reached: the tool is pointed at a missing one.
        ::setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
        // This folder lies inside the root that tree() lists, so it has to exist before a test
        // takes its first snapshot.
        fs::create_directories(dir / "run");
    }
    Outcome run(std::vector<std::string> args) {
        platform::SpawnOptions options;
        // The option goes in front of the subcommand and of a --json that a test passes. The
        // arguments are taken by value, so the caller's list stays as it was.
        args.insert(args.begin(), "--app=/nonexistent/quillex");
        options.arguments = std::move(args);
        options.working_directory = dir.path();
        return quillex::cli_testing::run_quillex_cli(std::move(options), 60s);
    }
    // Relative paths of all entries, directories included, so even an empty folder left by a run
    // changes the set. Only names are compared: a file overwritten in place would not show here.
    std::set<std::string> tree() const {
        std::set<std::string> out;
        for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
            out.insert(fs::relative(entry.path(), dir.path()).string());
        return out;
    }
    platform::testing::ScopedTempDir dir;
};

TEST_F(ShotsFiles, ValidateAndADryRunPlanEveryShotAndCreateNothing) {
    // The count is that of the recipe's shots, 2, not multiplied by its two locales.
    EXPECT_EQ(run({"shots", "validate", "recipe.json"}).out, "Valid recipe (2 shots).\n");
    EXPECT_EQ(run({"--json", "shots", "validate", "recipe.json"}).out,
              "{\"shots\":2,\"valid\":true}\n");
    const auto before = tree();
    // The --var replaces the recipe's "light", so home-{theme}.png becomes home-dark.png. The
    // relative --out is resolved against the working directory.
    const Outcome dry = run({"shots", "run", "recipe.json", "--dry-run", "--var", "theme=dark",
                             "--out", "missing/root"});
    EXPECT_EQ(dry.status, 0) << dry.err;
    // canonical would throw here, because the dry run does not make the root; the plain joined
    // path is compared instead.
    const std::string root = (dir / "missing/root").string();
    // Locales form the outer loop and shots the inner one: both shots for en, then both for de.
    EXPECT_EQ(dry.out, "home [en]: plan " + root + "/shots/en/home-dark.png\n" +
                           "area [en]: plan " + root + "/shots/en/area.jpg (100 × 50)\n" +
                           "home [de]: plan " + root + "/shots/de/home-dark.png\n" +
                           "area [de]: plan " + root + "/shots/de/area.jpg (100 × 50)\n");
    // The root exists now: its planned subfolders are still not made.
    const Outcome json = run({"--json", "shots", "run", "recipe.json", "--dry-run", "--only",
                              "area", "--var", "locale=fr"});
    EXPECT_EQ(json.status, 0) << json.err;
    const std::string here = fs::canonical(dir.path()).string();
    // Assigning locale adds to the recipe's list and does not replace it: en and de come first,
    // then fr. With --only area that makes three lines, one JSON object each.
    EXPECT_EQ(json.out,
              "{\"locale\":\"en\",\"path\":\"" + here +
                  "/shots/en/area.jpg\",\"shot\":\"area\",\"size\":{\"height\":50,\"width\":100},"
                  "\"status\":\"planned\"}\n"
                  "{\"locale\":\"de\",\"path\":\"" +
                  here +
                  "/shots/de/area.jpg\",\"shot\":\"area\",\"size\":{\"height\":50,\"width\":100},"
                  "\"status\":\"planned\"}\n"
                  "{\"locale\":\"fr\",\"path\":\"" +
                  here +
                  "/shots/fr/area.jpg\",\"shot\":\"area\",\"size\":{\"height\":50,\"width\":100},"
                  "\"status\":\"planned\"}\n");
    // One snapshot covers both dry runs, so neither the missing root nor a locale folder may have
    // appeared.
    EXPECT_EQ(tree(), before);
}

TEST_F(ShotsFiles, BadRecipeFilesAndArgumentsEndBeforeAnyShot) {
    // The text is 14 characters long and ends after the comma, which is why the expected parse
    // error points to column 14.
    dir.write("broken.json", "{\"version\": 1,");
    dir.write(
        "unknown.json",
        R"({"version":1,"extra":true,"shots":[{"name":"a","target":{"kind":"monitor","id":0},"output":"../a.png","zoom":2}]})");
    // 1 MiB is 1,048,576 bytes, so this file is a single byte over the limit. It is refused for
    // its size, before its blanks could be reported as bad JSON.
    dir.write("big.json", std::string(1'048'577, ' '));
    // The link points to a valid recipe, so its refusal can only come from its being a link.
    fs::create_symlink(dir / "recipe.json", dir / "link.json");
    fs::create_directories(dir / "folder.json");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    // Status 6 stands for a recipe or argument that is wrong in content, status 1 for a file that
    // cannot be taken as a recipe. The issues of unknown.json are all reported in one go: a line
    // each in text form, one object with an issues array under --json. A locale of a single space
    // counts as empty.
    const Case cases[] = {
        {{"shots", "validate", "broken.json"},
         6,
         "quillex-cli: $: EOF while parsing a value at line 1 column 14\n"},
        {{"shots", "validate", "unknown.json"},
         6,
         "quillex-cli: $[\"extra\"]: Unknown field.\n"
         "quillex-cli: shot \"a\" $.shots[0][\"zoom\"]: Unknown field.\n"
         "quillex-cli: shot \"a\" $.shots[0].output: Output must be a relative file path with safe "
         "components: \"../a.png\".\n"},
        {{"--json", "shots", "run", "unknown.json"},
         6,
         R"({"code":"invalid_arguments","error":"The recipe is invalid.","issues":[)"
         R"({"error":"Unknown field.","path":"$[\"extra\"]","shot":null},)"
         R"({"error":"Unknown field.","path":"$.shots[0][\"zoom\"]","shot":"a"},)"
         R"({"error":"Output must be a relative file path with safe components: \"../a.png\".","path":"$.shots[0].output","shot":"a"}]})"
         "\n"},
        {{"shots", "run", "link.json", "--dry-run"},
         1,
         "quillex-cli: link.json: The recipe must be a regular JSON file.\n"},
        {{"shots", "run", "folder.json", "--dry-run"},
         1,
         "quillex-cli: folder.json: The recipe must be a regular JSON file.\n"},
        {{"shots", "validate", "big.json"},
         1,
         "quillex-cli: The recipe must be a regular JSON file of at most 1 MiB.\n"},
        {{"shots", "run", "recipe.json", "--dry-run", "--var", "theme"},
         6,
         "quillex-cli: --var expects a name=value assignment.\n"},
        {{"shots", "run", "recipe.json", "--dry-run", "--var", "size=2"},
         6,
         "quillex-cli: Unknown recipe variable \"size\".\n"},
        {{"shots", "run", "recipe.json", "--dry-run", "--var", "theme=a", "--var", "theme=b"},
         6,
         "quillex-cli: Recipe variable \"theme\" was assigned more than once.\n"},
        {{"shots", "run", "recipe.json", "--dry-run", "--var", "locale= "},
         6,
         "quillex-cli: --var locale requires a non-empty value without control characters.\n"},
        {{"shots", "run", "recipe.json", "--dry-run", "--only", "nope"},
         6,
         "quillex-cli: No recipe shot named \"nope\".\n"},
    };
    // Taken after the broken files, the link and the folder were made, so only what the runs
    // themselves add would differ.
    const auto before = tree();
    for (const Case& c : cases) {
        const Outcome out = run(c.args);
        // The third argument labels a failure: the recipe file's name, or "run" in the case that
        // starts with --json. Every case therefore needs at least three arguments.
        EXPECT_EQ(out.status, c.status) << c.args[2];
        EXPECT_EQ(out.err, c.err) << c.args[2];
        // Errors go to standard error in JSON form too, so standard output stays empty for each
        // case.
        EXPECT_EQ(out.out, "");
    }
    EXPECT_EQ(tree(), before);
}

// Each shot's result names its file under the root: a root that is not
// UTF-8 is refused before a folder is made or a shot is planned.
TEST_F(ShotsFiles, ARootThatIsNotUtf8IsRefusedBeforeAnyShot) {
    // The byte 0xff never occurs in UTF-8, but a Linux file name may hold it, so the folder can
    // really exist.
    fs::create_directories(dir / "bad\xff");
    // The roots cover an existing folder, a new folder inside it and a new name that is itself
    // invalid, with and without --dry-run. Each is run in text and JSON form, which makes eight
    // runs.
    const std::vector<std::string> cases[] = {
        {"shots", "run", "recipe.json", "--dry-run", "--out", "bad\xff"},
        {"shots", "run", "recipe.json", "--dry-run", "--out", "bad\xff/new"},
        {"shots", "run", "recipe.json", "--out", "bad\xff/new"},
        {"shots", "run", "recipe.json", "--out", "new\xfe"},
    };
    const auto before = tree();
    for (const auto& args : cases) {
        for (const bool as_json : {false, true}) {
            // A copy, because the same arguments are used again for the JSON form with --json in
            // front.
            std::vector<std::string> line = args;
            if (as_json) line.insert(line.begin(), "--json");
            const Outcome out = run(line);
            EXPECT_EQ(out.status, 1) << args.back();
            EXPECT_EQ(out.out, "") << args.back();
            EXPECT_EQ(out.err, as_json ? "{\"code\":\"failure\",\"error\":\"path contains invalid "
                                         "UTF-8 characters\"}\n"
                                       : "quillex-cli: path contains invalid UTF-8 characters\n")
                << args.back();
            // Checked after each run and not once at the end, so that a folder left behind is
            // traced to the root that caused it.
            EXPECT_EQ(tree(), before) << args.back();
        }
    }
}

// Each shot of the recipe stands for one outcome. Shot b's output reads out\same.png once the JSON
// is unescaped; the backslash counts as a separator, so it names the same path as shot a.
TEST_F(ShotsFiles, ADryRunRefusesWhatTheRunCouldNotWrite) {
    // The recipe is named like an image, so that a shot can name it.
    dir.write("dup.png",
              R"({"version":1,"shots":[
  {"name":"a","target":{"kind":"monitor","id":0},"output":"out/same.png"},
  {"name":"b","target":{"kind":"monitor","id":0},"output":"out\\same.png"},
  {"name":"c","target":{"kind":"monitor","id":0},"output":"linked/x.png"},
  {"name":"d","target":{"kind":"monitor","id":0},"output":"dup.png"},
  {"name":"e","target":{"kind":"monitor","id":0},"output":"taken.png"}]})");
    fs::create_directories(dir / "elsewhere");
    // The link leads to an existing directory, so shot c is refused because of the link and not
    // because a folder is missing.
    fs::create_directory_symlink(dir / "elsewhere", dir / "linked");
    dir.write("taken.png", "old");
    const std::string here = fs::canonical(dir.path()).string();
    const Outcome dry = run({"shots", "run", "dup.png", "--dry-run"});
    EXPECT_EQ(dry.status, 1);
    // Only shot a can be planned. The four refusals go to standard error in recipe order, and each
    // leaves the next shot to be checked.
    EXPECT_EQ(dry.out, "a: plan " + here + "/out/same.png\n");
    EXPECT_EQ(dry.err,
              "b: Another shot already plans to write this path. Use --overwrite to replace it.\n"
              "c: " +
                  here +
                  "/linked/x.png: Output directories must be regular directories.\n"
                  "d: " +
                  here +
                  "/dup.png: The output would replace the recipe itself.\n"
                  "e: " +
                  here + "/taken.png: The output already exists. Use --overwrite to replace it.\n");
    // --overwrite allows the same path twice and an existing file, never the
    // recipe; --fail-fast stops at the first failure.
    const Outcome over =
        run({"shots", "run", "dup.png", "--dry-run", "--overwrite", "--fail-fast"});
    EXPECT_EQ(over.status, 1);
    // With --overwrite, b may share a's path, so both are planned. Shot c then fails and
    // --fail-fast ends the run, which is why no line for d or e follows.
    EXPECT_EQ(over.out, "a: plan " + here + "/out/same.png\nb: plan " + here + "/out/same.png\n");
    EXPECT_EQ(over.err,
              "c: " + here + "/linked/x.png: Output directories must be regular directories.\n");
    // Planning a path under out must not create that folder, and nothing may have been written
    // through the link into its target.
    EXPECT_FALSE(fs::exists(dir / "out"));
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
    // The content is read back because the file's mere presence would not show that it had been
    // replaced.
    EXPECT_EQ(dir.read("taken.png"), "old");
}

}  // namespace
