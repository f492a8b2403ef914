// quillex-cli shots run against the real desktop app under the test
// display: a recipe of two windows and a region, its dry run that reaches
// nothing and writes nothing, the real run that writes every file with its
// size, and the failures of a window that is not there and of outputs that
// exist.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "app/capture/screen_grab_itest_support.hpp"
#include "platform/testing/scoped_temp_dir.hpp"
#include "quillex/platform/environment.hpp"
#include "shared/cli_ipc/endpoint.hpp"
#include "shared/image/image.hpp"
#include "shared/json/json.hpp"
#include "tests/flow_support/cli_run_itest_support.hpp"

namespace {

namespace fs = std::filesystem;
namespace itest = quillex::capture::itest;
namespace image = quillex::image;
namespace json = quillex::json;
namespace platform = quillex::platform;
using namespace std::chrono_literals;
using quillex::cli_testing::Outcome;

// Three shots can succeed and "gone" comes last, so the real run yields results 0 to 2 saved and
// result 3 failed. {kind} becomes "final", which turns the first output into shots/one-final.png.
// The region of 300×200 with a size of 150×100 is scaled to half, so the written size differs from
// the captured one.
constexpr std::string_view recipe = R"({"version":1,"variables":{"kind":"final"},"shots":[
 {"name":"one","target":{"kind":"window","titlePattern":"^Recipe window one$"},
  "output":"shots/one-{kind}.png"},
 {"name":"two","target":{"kind":"window","titlePattern":"window two"},"cursor":false,
  "output":"shots/two.jpg"},
 {"name":"area","target":{"kind":"region","rect":{"x":1500,"y":800,"width":300,"height":200}},
  "size":{"width":150,"height":100},
  "edits":[{"kind":"rectangle","rect":{"x":10,"y":10,"width":50,"height":30}}],
  "output":"shots/area.webp"},
 {"name":"gone","target":{"kind":"window","titlePattern":"No such window"},"output":"gone.png"}]})";

// Reads the whole file into memory and decodes it. A missing or undecodable file records a
// non-fatal failure naming the path and yields a default Image, so the caller goes on to its own
// checks.
image::Image decode_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    auto decoded = image::decode_checked(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    EXPECT_TRUE(decoded) << path;
    return decoded ? std::move(decoded->image) : image::Image{};
}

// Fixture that gives each test its own data, runtime, home and work folders. SetUp works out the
// socket path from the same folders that run() hands to the tool, which is how TearDown can find
// an app that the tool left running.
class ShotsApp : public ::testing::Test {
  protected:
    void SetUp() override {
        QUILLEX_REQUIRE_DISPLAY();
        // The started app is reparented to this process once quillex-cli
        // ends, so it can be ended and waited for here.
        ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        // The folders come first because the chmod and the recipe file below rely on them. The
        // runtime folder gets mode 0700, access for its owner alone, as the XDG base directory
        // rules ask.
        for (const char* folder : {"data", "run", "home", "work"})
            fs::create_directories(dir / folder);
        ::chmod((dir / "run").c_str(), 0700);
        // A fixed environment lets the path be computed for the test's runtime folder without
        // changing this process's own variables. The value must stay the same as the one in run(),
        // or the fixture would look for the app at another socket.
        const auto runtime =
            platform::fixed_environment({{"XDG_RUNTIME_DIR", (dir / "run").string()}});
        auto socket = quillex::cli_ipc::endpoint_path(runtime, ::getuid(),
                                                      dir / "data/com.tevran.quillex", false);
        ASSERT_TRUE(socket.has_value());
        socket_ = *socket;
        dir.write("work/recipe.json", recipe);
    }
    // GoogleTest also calls this after a fatal assertion in the test body, so a failed test still
    // ends its app. When no app serves the socket there is nothing to signal.
    void TearDown() override {
        if (const auto pid = quillex::cli_testing::app_serving(socket_)) {
            ::kill(*pid, SIGTERM);
            // With WNOHANG, waitpid returns 0 while the app still runs and its pid once it has
            // ended, which also reaps it. After 10 s without an end, SIGKILL follows, and the
            // blocking wait then collects the process.
            if (!itest::wait_until([&] { return ::waitpid(*pid, nullptr, WNOHANG) == *pid; },
                                   10s)) {
                ::kill(*pid, SIGKILL);
                ::waitpid(*pid, nullptr, 0);
            }
        }
        // Other processes may have been reparented here too. Each pass reaps one that has ended;
        // the loop stops at 0, when the remaining children still run, or at -1, when there are
        // none.
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
    }
    // The built quillex-cli finds the built app beside itself.
    Outcome run(std::vector<std::string> args) {
        platform::SpawnOptions options;
        options.arguments = std::move(args);
        // The recipe path and its outputs are relative, so they resolve under the work folder, the
        // one that files() lists.
        options.working_directory = dir / "work";
        options.environment_mode = platform::EnvironmentMode::add;
        options.environment = {{"XDG_DATA_HOME", (dir / "data").string()},
                               {"XDG_RUNTIME_DIR", (dir / "run").string()},
                               {"HOME", (dir / "home").string()}};
        return quillex::cli_testing::run_quillex_cli(std::move(options), 120s);
    }
    // Relative paths of everything below the work folder, directories included, so that a newly
    // made empty folder shows up as well. The set makes two snapshots comparable whatever order
    // the iterator visits them in; file contents are not compared.
    std::set<std::string> files() const {
        std::set<std::string> out;
        for (const auto& entry : fs::recursive_directory_iterator(dir / "work"))
            out.insert(fs::relative(entry.path(), dir / "work").string());
        return out;
    }
    // Parses one JSON value per newline-terminated line: "x\ny\n" gives two values, and text after
    // the last newline is ignored. A line that does not parse records a failure and is left out,
    // so the caller's count check notices it too.
    std::vector<json::Value> lines(const std::string& text) {
        std::vector<json::Value> out;
        std::size_t start = 0;
        for (std::size_t end; (end = text.find('\n', start)) != std::string::npos;
             start = end + 1) {
            auto value = json::parse(text.substr(start, end - start));
            EXPECT_TRUE(value) << text;
            if (value) out.push_back(std::move(*value));
        }
        return out;
    }

    platform::testing::ScopedTempDir dir;
    fs::path socket_;
};

// The stages build on each other: the dry run must come first, while no app runs and no output
// exists, and the overwrite checks need the files that the real run wrote.
TEST_F(ShotsApp, TwoWindowsAndARegionAreWrittenWithTheirSizesAfterADryRunThatWritesNothing) {
    itest::RootPattern root;
    itest::TestWindowProcess one({.width = 160,
                                  .height = 120,
                                  .title = "Recipe window one",
                                  .solid = itest::Rgb{220, 30, 30}});
    // The windows differ in colour, so a capture of the wrong one is caught by its middle pixel.
    itest::TestWindowProcess two({.width = 200,
                                  .height = 90,
                                  .title = "Recipe window two",
                                  .solid = itest::Rgb{30, 30, 220}});
    ASSERT_TRUE(one.id() && two.id());
    // Results print resolved paths, so the expected prefix is made canonical; a symbolic link in
    // the temporary path would otherwise break the comparisons.
    const std::string work = fs::canonical(dir / "work").string();

    // The dry run plans every shot, reaches no app and writes nothing.
    const auto before = files();
    // The names are given as one, area, two, yet the results follow the recipe's order: "area" is
    // expected at index 2.
    const Outcome dry = run({"--json", "shots", "run", "recipe.json", "--dry-run", "--only", "one",
                             "--only", "area", "--only", "two"});
    ASSERT_EQ(dry.status, 0) << dry.err;
    const auto planned = lines(dry.out);
    ASSERT_EQ(planned.size(), 3u) << dry.out;
    // Keys are written in alphabetical order. The locale is null because the recipe lists none,
    // and a window shot without a size of its own has no size entry in the plan.
    EXPECT_EQ(json::write_compact(planned[0]),
              "{\"locale\":null,\"path\":\"" + work +
                  "/shots/one-final.png\",\"shot\":\"one\",\"status\":\"planned\"}");
    EXPECT_EQ(planned[2].find("shot")->as_string(), "area");
    EXPECT_EQ(json::write_compact(*planned[2].find("size")), R"({"height":100,"width":150})");
    EXPECT_EQ(files(), before);
    EXPECT_FALSE(quillex::cli_testing::app_serving(socket_).has_value());

    // The real run writes the three files; the missing window fails alone.
    const Outcome ran = run({"--json", "shots", "run", "recipe.json"});
    // One failed shot is enough for status 1, even though the other three are saved.
    EXPECT_EQ(ran.status, 1) << ran.err;
    const auto results = lines(ran.out);
    ASSERT_EQ(results.size(), 4u) << ran.out << ran.err;
    const struct {
        const char* shot;
        const char* file;
    } written[] = {
        {"one", "shots/one-final.png"}, {"two", "shots/two.jpg"}, {"area", "shots/area.webp"}};
    // The table is in recipe order, so index i pairs a result with its file. The reported size is
    // checked against the decoded file and not against a constant, since a window capture may be
    // larger than the client area.
    for (std::size_t i = 0; i < 3; ++i) {
        const json::Value& r = results[i];
        EXPECT_EQ(r.find("shot")->as_string(), written[i].shot);
        // Fatal on purpose: the lines below dereference the path and size entries, which a failed
        // result need not have.
        ASSERT_EQ(r.find("status")->as_string(), "saved") << json::write_compact(r);
        EXPECT_EQ(r.find("path")->as_string(), work + "/" + written[i].file);
        const image::Image saved = decode_file(dir / "work" / written[i].file);
        EXPECT_EQ(r.find("size")->find("width")->as_u64(), saved.width) << written[i].file;
        EXPECT_EQ(r.find("size")->find("height")->as_u64(), saved.height) << written[i].file;
    }
    EXPECT_EQ(decode_file(dir / "work/shots/area.webp").width, 150u);
    EXPECT_EQ(decode_file(dir / "work/shots/area.webp").height, 100u);
    // Each window shot shows its window: at least the client area, in its colour.
    const image::Image red = decode_file(dir / "work/shots/one-final.png");
    EXPECT_GE(red.width, 160u);
    EXPECT_GE(red.height, 120u);
    // Four bytes make a pixel, with red first. In a 160 pixel wide image the middle column is 80,
    // so the pointer moves 320 bytes into the middle row. PNG is lossless, hence the exact
    // comparison.
    const std::uint8_t* middle = red.row(red.height / 2) + std::size_t(red.width / 2) * 4;
    EXPECT_EQ((itest::Rgb{middle[0], middle[1], middle[2]}), (itest::Rgb{220, 30, 30}));
    const image::Image blue = decode_file(dir / "work/shots/two.jpg");
    EXPECT_GE(blue.width, 200u);
    const std::uint8_t* centre = blue.row(blue.height / 2) + std::size_t(blue.width / 2) * 4;
    // JPEG is lossy, so each channel may be off by 8: blue passes from 212 to 228 and red from 22
    // to 38.
    EXPECT_NEAR(centre[2], 220, 8);
    EXPECT_NEAR(centre[0], 30, 8);

    const json::Value& gone = results[3];
    EXPECT_EQ(gone.find("status")->as_string(), "error");
    EXPECT_EQ(gone.find("code")->as_string(), "failure");
    const std::string message = gone.find("error")->as_string();
    EXPECT_TRUE(message.starts_with("No window matches. Visible candidates: ")) << message;
    // The candidate list names windows as id, app name and title, so the id is looked for with the
    // space that follows it.
    EXPECT_NE(message.find(fmt::format("{} ", *one.id())), std::string::npos) << message;
    EXPECT_NE(message.find("\"Recipe window two\""), std::string::npos) << message;
    EXPECT_FALSE(fs::exists(dir / "work/gone.png"));

    // The outputs exist now: without --overwrite every shot is refused and
    // the files stay as they were; with it they are replaced.
    const auto first = fs::last_write_time(dir / "work/shots/two.jpg");
    // Without --json a failed shot's line goes to standard error, which leaves standard output
    // empty. Both refusals are reported because the first one does not stop the run.
    const Outcome again = run({"shots", "run", "recipe.json", "--only", "two", "--only", "area"});
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.out, "");
    EXPECT_EQ(again.err,
              "two: " + work +
                  "/shots/two.jpg: The output already exists. Use --overwrite to "
                  "replace it.\narea: " +
                  work +
                  "/shots/area.webp: The output already exists. Use --overwrite to replace it.\n");
    // An unchanged write time shows that the refused shot did not rewrite the file with equal
    // content.
    EXPECT_EQ(fs::last_write_time(dir / "work/shots/two.jpg"), first);
    const Outcome replaced = run({"shots", "run", "recipe.json", "--only", "area", "--overwrite"});
    EXPECT_EQ(replaced.status, 0) << replaced.err;
    EXPECT_EQ(replaced.out, "area: saved " + work + "/shots/area.webp (150 × 100)\n");
    // No temporary file and no request folder is left behind.
    for (const std::string& name : files()) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
    const fs::path mailbox = dir / "data/com.tevran.quillex/cli";
    // is_empty throws for a path that does not exist, so existence is tested first.
    if (fs::exists(mailbox)) {
        EXPECT_TRUE(fs::is_empty(mailbox));
    }
}

}  // namespace
