// The real app and quillex-cli with their own data, runtime and home
// folders, over scroll-page: a window that scrolls a known page by wheel
// clicks. `quillex-cli scroll` captures it and the stitched file must equal,
// pixel for pixel, the rows that were scrolled past; a page that does not
// move, a window that closes during the capture and an area too large for
// the display end as they should.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/scrolling/stitch_test_pages.hpp"
#include "platform/testing/scoped_temp_dir.hpp"
#include "platform/testing/waiting.hpp"
#include "quillex/platform/files.hpp"
#include "quillex/platform/process.hpp"
#include "quillex/platform/screen.hpp"
#include "quillex/platform/wheel_input.hpp"
#include "quillex/platform/windows.hpp"
#include "shared/cli_ipc/endpoint.hpp"
#include "shared/image/image.hpp"
#include "shared/json/json.hpp"
#include "tests/flow_support/cli_run_itest_support.hpp"

namespace quillex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using cli_testing::Outcome;
using platform::testing::wait_until;

constexpr std::uint32_t kWidth = 400;
constexpr std::uint32_t kHeight = 300;
constexpr std::uint32_t kRows = 1500;
constexpr std::uint32_t kZoom = 4;

// scroll-page running, with what it printed.
class ScrollPage {
  public:
    explicit ScrollPage(std::vector<std::string> extra,
                        std::vector<std::pair<std::string, std::string>> environment = {}) {
        platform::SpawnOptions options;
        options.program = QUILLEX_PROGRAM_DIR "/scroll-page";
        options.arguments = {"--width", std::to_string(kWidth), "--height", std::to_string(kHeight),
                             "--rows",  std::to_string(kRows)};
        options.arguments.insert(options.arguments.end(), extra.begin(), extra.end());
        if (!environment.empty()) {
            options.environment_mode = platform::EnvironmentMode::add;
            options.environment = std::move(environment);
        }
        options.stdout_mode = platform::StdioMode::pipe;
        options.stdin_mode = platform::StdioMode::pipe;
        auto child = platform::spawn(options);
        EXPECT_TRUE(child.has_value());
        if (!child) return;
        child_.emplace(std::move(*child));
        reader_ = std::thread([this, fd = child_->stdout_pipe().get()] {
            char buffer[256];
            std::string partial;
            for (;;) {
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n <= 0) break;
                partial.append(buffer, std::size_t(n));
                for (auto end = partial.find('\n'); end != std::string::npos;
                     end = partial.find('\n')) {
                    std::lock_guard lock(mutex_);
                    lines_.push_back(partial.substr(0, end));
                    partial.erase(0, end + 1);
                }
            }
        });
    }
    ~ScrollPage() {
        if (child_) (void)child_->kill_group(SIGTERM);
        if (child_) (void)child_->wait_for(10s);
        if (reader_.joinable()) reader_.join();
    }
    // A command line to the page: "show K" or "black".
    bool send(std::string line) {
        line += '\n';
        return child_ && platform::write_all(child_->stdin_pipe().get(), line).has_value();
    }
    bool printed(std::string_view start) {
        std::lock_guard lock(mutex_);
        for (const auto& l : lines_)
            if (l.starts_with(start)) return true;
        return false;
    }
    // The page's last offset before it closed or stopped.
    std::uint32_t last_offset() {
        std::lock_guard lock(mutex_);
        std::uint32_t offset = 0;
        for (const auto& l : lines_)
            if (l.starts_with("offset ")) offset = std::uint32_t(std::stoul(l.substr(7)));
        return offset;
    }
    // "ready <id> <x> <y>"
    bool ready() {
        return wait_until([&] { return printed("ready "); }, 20s) && parse_ready();
    }
    std::uint32_t id = 0;
    int x = 0, y = 0;

  private:
    bool parse_ready() {
        std::lock_guard lock(mutex_);
        for (const auto& l : lines_) {
            if (!l.starts_with("ready ")) continue;
            std::istringstream in(l.substr(6));
            in >> id >> x >> y;
            return bool(in);
        }
        return false;
    }
    std::optional<platform::Child> child_;
    std::thread reader_;
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

class ScrollFlow : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display";
        ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    }

    void TearDown() override {
        EXPECT_TRUE(app.stop_app()) << "the app did not end on SIGTERM";
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
    }

    Outcome run_cli(std::vector<std::string> args) { return app.run_cli(std::move(args), 120s); }

    json::Value answer(std::vector<std::string> args) {
        const std::string shown = args.size() > 1 ? args[0] + " " + args[1] : "";
        const Outcome outcome = run_cli(std::move(args));
        EXPECT_EQ(outcome.status, 0) << shown << ": " << outcome.err;
        auto parsed = json::parse(outcome.out);
        EXPECT_TRUE(parsed.has_value()) << shown << ": " << outcome.out;
        return parsed ? *parsed : json::Value();
    }

    std::string region(const ScrollPage& page) const {
        return std::to_string(page.x) + "," + std::to_string(page.y) + "," +
               std::to_string(kWidth) + "," + std::to_string(kHeight);
    }

    static std::optional<image::Image> read_png(const fs::path& path) {
        auto bytes = platform::read_file(path);
        if (!bytes) return std::nullopt;
        auto decoded = image::decode_image(
            std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()),
            image::Format::Png);
        if (!decoded) return std::nullopt;
        return std::move(*decoded);
    }

    // The page's first rows are on screen (this also starts the app).
    bool page_shows(const ScrollPage& page) {
        int attempt = 0;
        const image::Image want = pages_.expected(0, kHeight);
        return wait_until(
            [&] {
                const fs::path shot = dir / "out" / ("shown" + std::to_string(attempt++) + ".png");
                Outcome o =
                    run_cli({"screenshot", "--region", region(page), "--output", shot.string()});
                auto got = o.status == 0 ? read_png(shot) : std::nullopt;
                return got && got->pixels == want.pixels;
            },
            30s, 100ms);
    }

    static bool all_green(std::span<const std::uint8_t> rgba) {
        if (rgba.empty()) return false;
        for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
            if (rgba[i] != 0x4B || rgba[i + 1] != 0xC4 || rgba[i + 2] != 0x76) return false;
        }
        return true;
    }

    // The top-left corner of the outline, 3 pixels above and left of the
    // area, is in the outline's green on the screen itself.
    static bool outline_shows(const ScrollPage& page) {
        auto got = platform::system_screen().grab(page.x - 3, page.y - 3, 3, 3);
        return got && all_green(got->rgba);
    }

    // The same corner in a screenshot the app takes for quillex-cli; empty
    // when the screenshot failed.
    std::optional<bool> outline_in_screenshot(const ScrollPage& page) {
        const fs::path shot = dir / "out" / ("corner" + std::to_string(shots_++) + ".png");
        const std::string corner =
            std::to_string(page.x - 3) + "," + std::to_string(page.y - 3) + ",3,3";
        Outcome o = run_cli({"screenshot", "--region", corner, "--output", shot.string()});
        auto got = o.status == 0 ? read_png(shot) : std::nullopt;
        if (!got) return std::nullopt;
        return all_green(got->pixels);
    }
    int shots_ = 0;

    std::string phase() {
        const json::Value status = answer({"scroll", "status"});
        const json::Value* p = status.find("phase");
        return p ? p->as_string() : "";
    }

    bool wait_phase(std::string_view want) {
        return wait_until([&] { return phase() == want; }, 60s, 100ms);
    }

    std::uint64_t stitched_height() {
        const json::Value status = answer({"scroll", "status"});
        const json::Value* h = status.find("height");
        return h ? h->as_u64().value_or(0) : 0;
    }

    // The app's image editor window is on the screen.
    static bool editor_shows() {
        auto& windows = platform::system_windows();
        auto list = windows.capturable_windows();
        if (!list) return false;
        for (const auto& w : *list) {
            if (!w.mapped) continue;
            auto title = windows.title(w.id);
            if (title && *title == "quillex \u00b7 Image editor") return true;
        }
        return false;
    }

    // The session finished by itself and handed its image to the editor.
    bool finished_into_editor() {
        return wait_until([&] { return editor_shows(); }, 90s, 100ms) &&
               wait_until(
                   [&] {
                       return !answer({"scroll", "status"}).find("active")->as_bool();
                   },
                   30s, 100ms);
    }

    // Stops with --output and checks the file against the page's first
    // rows: `rows` of them, or, when `at_least` is given, as many as the file
    // has and no fewer than that.
    void stop_and_expect(std::uint32_t rows, std::optional<std::uint32_t> at_least = {}) {
        const fs::path out = dir / "out/page.png";
        const json::Value stopped = answer({"scroll", "stop", "--output", out.string()});
        ASSERT_TRUE(stopped.is_object()) << json::write_compact(stopped);
        EXPECT_EQ(stopped.find("kind")->as_string(), "image");
        auto got = read_png(out);
        ASSERT_TRUE(got);
        if (at_least) {
            EXPECT_GE(got->height, *at_least);
            EXPECT_LE(got->height, rows);
            rows = std::min(got->height, rows);
        }
        EXPECT_EQ(stopped.find("height")->as_u64(), rows);
        const image::Image want = pages_.expected(0, rows);
        ASSERT_EQ(got->width, want.width);
        ASSERT_EQ(got->height, want.height);
        for (std::uint32_t y = 0; y < want.height; ++y) {
            ASSERT_EQ(0, std::memcmp(got->row(y), want.row(y), want.stride))
                << "first differing row " << y;
        }
        EXPECT_TRUE(wait_until(
            [&] {
                return !answer({"scroll", "status"}).find("active")->as_bool();
            },
            20s));
    }

    std::uint32_t pages_so_far() {
        const json::Value status = answer({"scroll", "status"});
        const json::Value* p = status.find("pages");
        return p ? std::uint32_t(p->as_u64().value_or(0)) : 0;
    }

    // The PDF's pages rendered at 4 × 96 DPI, four rendered pixels a side
    // for each image pixel (poppler smooths images drawn at smaller zooms);
    // nothing when poppler could not read it.
    std::optional<std::vector<image::Image>> rendered(const fs::path& pdf, std::uint32_t count) {
        const fs::path prefix = dir / "out" / pdf.stem();
        const std::string command = "pdftoppm -r " + std::to_string(96 * kZoom) + " -png '" +
                                    pdf.string() + "' '" + prefix.string() + "'";
        if (std::system(command.c_str()) != 0) return std::nullopt;
        std::vector<image::Image> pages;
        for (std::uint32_t k = 1; k <= count; ++k) {
            const std::string digits = std::to_string(k);
            const std::string width = std::to_string(count);
            const std::string padded = std::string(width.size() - digits.size(), '0') + digits;
            auto page = read_png(prefix.string() + "-" + padded + ".png");
            if (!page) return std::nullopt;
            pages.push_back(std::move(*page));
        }
        return pages;
    }

    static std::string pdfinfo_pages(const fs::path& pdf) {
        const std::string command = "pdfinfo '" + pdf.string() + "'";
        std::FILE* out = ::popen(command.c_str(), "r");
        if (out == nullptr) return "";
        std::string text;
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, out) != nullptr) text += buffer;
        ::pclose(out);
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);)
            if (line.starts_with("Pages:")) return line.substr(line.find_last_of(' ') + 1);
        return "";
    }

    // The rendered page is `want` with each pixel drawn as a 4 x 4 block:
    // the centre of every block has the pixel's colour.
    static void expect_same_picture(const image::Image& got, const image::Image& want) {
        ASSERT_EQ(got.width, want.width * kZoom);
        ASSERT_EQ(got.height, want.height * kZoom);
        for (std::uint32_t y = 0; y < want.height; ++y) {
            for (std::uint32_t x = 0; x < want.width; ++x) {
                const std::uint8_t* g =
                    got.row(y * kZoom + kZoom / 2) + (x * kZoom + kZoom / 2) * 4;
                const std::uint8_t* w = want.row(y) + x * 4;
                ASSERT_TRUE(g[0] == w[0] && g[1] == w[1] && g[2] == w[2])
                    << "first differing pixel " << x << "," << y << ": " << int(g[0]) << ","
                    << int(g[1]) << "," << int(g[2]) << " for " << int(w[0]) << "," << int(w[1])
                    << "," << int(w[2]);
            }
        }
    }

    platform::testing::ScopedTempDir dir;
    cli_testing::AppFolders app{dir.path()};
    scrolling::testing_pages::Page pages_{kWidth, kRows};
};

TEST_F(ScrollFlow, AutoScrollingStitchesTheWholePage) {
    ScrollPage page({});
    ASSERT_TRUE(page.ready());
    ASSERT_TRUE(page_shows(page));
    const json::Value started = answer({"scroll", "start", "--region", region(page), "--auto"});
    ASSERT_TRUE(started.find("active") && started.find("active")->as_bool())
        << json::write_compact(started);
    // At the end of the page the session finishes as on a stop: the image
    // goes to the image editor, and the command line may still save it.
    ASSERT_TRUE(finished_into_editor()) << phase();
    EXPECT_TRUE(page.printed("offset 1200"));
    stop_and_expect(kRows);
    EXPECT_TRUE(wait_until([&] { return !outline_shows(page); }, 20s, 100ms));
}

TEST_F(ScrollFlow, APageScrolledByHandWithTheWheelIsStitched) {
    constexpr std::uint32_t kNotch = 48;
    constexpr std::uint32_t kNotches = 8;
    ScrollPage page({"--step", std::to_string(kNotch)});
    ASSERT_TRUE(page.ready());
    ASSERT_TRUE(page_shows(page));
    answer({"scroll", "start", "--region", region(page)});
    ASSERT_TRUE(wait_until([&] { return stitched_height() == kHeight; }, 30s, 50ms))
        << json::write_compact(answer({"scroll", "status"}));
    // The area's 3-pixel outline lies just outside it while the session
    // runs, and other captures leave it out and show it again afterwards.
    EXPECT_TRUE(wait_until([&] { return outline_shows(page); }, 20s, 50ms));
    EXPECT_EQ(outline_in_screenshot(page), std::optional<bool>(false));
    EXPECT_TRUE(wait_until([&] { return outline_shows(page); }, 20s, 50ms));
    for (std::uint32_t notch = 1; notch <= kNotches; ++notch) {
        SCOPED_TRACE(notch);
        ASSERT_TRUE(
            platform::turn_wheel_at(page.x + int(kWidth / 2), page.y + int(kHeight / 2), -1));
        ASSERT_TRUE(wait_until(
            [&] { return page.printed("offset " + std::to_string(notch * kNotch)); }, 20s));
        ASSERT_TRUE(
            wait_until([&] { return stitched_height() == kHeight + notch * kNotch; }, 30s, 50ms))
            << stitched_height();
    }
    stop_and_expect(kHeight + kNotches * kNotch);
    EXPECT_TRUE(wait_until([&] { return !outline_shows(page); }, 20s, 100ms));
}

TEST_F(ScrollFlow, AJumpPastTheLastFrameWaitsUntilTheViewComesBack) {
    ScrollPage page({});
    ASSERT_TRUE(page.ready());
    ASSERT_TRUE(page_shows(page));
    answer({"scroll", "start", "--region", region(page)});
    ASSERT_TRUE(wait_until([&] { return stitched_height() == kHeight; }, 30s, 50ms));
    // Two pages further on nothing of the first frame is in view, so the
    // view cannot be joined to it: nothing is added until the view comes
    // back within reach, and then the capture goes on from there.
    ASSERT_TRUE(page.send("show 2"));
    ASSERT_TRUE(wait_phase("unmatched")) << phase();
    EXPECT_EQ(stitched_height(), kHeight);
    // Four clicks back up (100 rows each) bring 100 of its rows back.
    ASSERT_TRUE(platform::turn_wheel_at(page.x + int(kWidth / 2), page.y + int(kHeight / 2), 4));
    ASSERT_TRUE(wait_until([&] { return stitched_height() == kHeight + 200; }, 30s, 50ms))
        << phase();
    stop_and_expect(kHeight + 200);
}

TEST_F(ScrollFlow, AutoScrollingSetsTheScrollPositionOfAnAccessiblePane) {
    // The pane ignores the wheel: it moves only when the app sets its
    // scroll bar's value through the accessibility tree.
    ScrollPage page({"--accessible"});
    ASSERT_TRUE(page.ready());
    ASSERT_TRUE(page_shows(page));
    answer({"scroll", "start", "--region", region(page), "--auto"});
    ASSERT_TRUE(finished_into_editor()) << phase();
    EXPECT_EQ(page.last_offset(), kRows - kHeight);
    stop_and_expect(kRows);
}

TEST_F(ScrollFlow, AWindowOffTheAccessibilityBusIsScrolledByTheWheel) {
    // GTK leaves the accessibility bus alone under NO_AT_BRIDGE.
    ScrollPage page({}, {{"NO_AT_BRIDGE", "1"}});
    ASSERT_TRUE(page.ready());
    ASSERT_TRUE(page_shows(page));
    answer({"scroll", "start", "--region", region(page), "--auto"});
    ASSERT_TRUE(finished_into_editor()) << phase();
    EXPECT_EQ(page.last_offset(), kRows - kHeight);
    stop_and_expect(kRows);
}

TEST_F(ScrollFlow, APageThatDoesNotMoveKeepsItsFirstFrame) {
    ScrollPage page({"--frozen"});
    ASSERT_TRUE(page.ready());
    ASSERT_TRUE(page_shows(page));
    answer({"scroll", "start", "--region", region(page), "--auto"});
    // Auto-scrolling starts, finds that nothing moves and gives up; the
    // capture goes on by hand with what it has.
    auto automatic = [&] { return answer({"scroll", "status"}).find("auto")->as_bool(); };
    ASSERT_TRUE(wait_until(automatic, 30s, 50ms));
    ASSERT_TRUE(wait_until([&] { return !automatic(); }, 30s, 50ms));
    EXPECT_FALSE(page.printed("offset"));
    stop_and_expect(kHeight);
}

TEST_F(ScrollFlow, AWindowThatClosesKeepsWhatWasCaptured) {
    ScrollPage page({"--close-past", "600"});
    ASSERT_TRUE(page.ready());
    ASSERT_TRUE(page_shows(page));
    const json::Value started =
        answer({"scroll", "start", "--window", std::to_string(page.id), "--auto"});
    ASSERT_TRUE(started.is_object()) << json::write_compact(started);
    ASSERT_TRUE(wait_until([&] { return page.printed("closing"); }, 60s));
    ASSERT_TRUE(wait_phase("autoStopped")) << phase();
    // A step of several clicks may close the window half-way, so the last
    // view may not have been stitched; what was stitched is the page's top.
    const std::uint32_t last = page.last_offset();
    EXPECT_GT(last, 0u);
    stop_and_expect(last + kHeight, kHeight + 100);
}

TEST_F(ScrollFlow, PageModeCollectsEachNewPageOnceIntoAPdf) {
    ScrollPage page({});
    ASSERT_TRUE(page.ready());
    ASSERT_TRUE(page_shows(page));
    const json::Value started = answer({"scroll", "start", "--region", region(page), "--pages"});
    ASSERT_TRUE(started.find("mode")) << json::write_compact(started);
    EXPECT_EQ(started.find("mode")->as_string(), "pages");
    ASSERT_TRUE(wait_until([&] { return pages_so_far() == 1; }, 60s, 100ms));
    ASSERT_TRUE(page.send("show 1"));
    ASSERT_TRUE(wait_until([&] { return pages_so_far() == 2; }, 60s, 100ms));
    // Turning back to the first page adds nothing.
    ASSERT_TRUE(page.send("show 0"));
    ASSERT_TRUE(wait_phase("pageDuplicate")) << phase();
    ASSERT_TRUE(page.send("show 2"));
    ASSERT_TRUE(wait_until([&] { return pages_so_far() == 3; }, 60s, 100ms));
    EXPECT_EQ(pages_so_far(), 3u);

    const fs::path out = dir / "out/pages.pdf";
    const json::Value stopped = answer({"scroll", "stop", "--output", out.string()});
    ASSERT_TRUE(stopped.is_object()) << json::write_compact(stopped);
    EXPECT_EQ(stopped.find("kind")->as_string(), "document");
    EXPECT_EQ(stopped.find("pages")->as_u64(), 3u);
    EXPECT_EQ(pdfinfo_pages(out), "3");
    auto pages = rendered(out, 3);
    ASSERT_TRUE(pages);
    for (std::uint32_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        expect_same_picture((*pages)[k], pages_.expected(k * kHeight, kHeight));
    }
    EXPECT_TRUE(wait_until(
        [&] {
            return !answer({"scroll", "status"}).find("active")->as_bool();
        },
        20s));
}

TEST_F(ScrollFlow, AStitchedPageStoppedIntoAPdf) {
    ScrollPage page({});
    ASSERT_TRUE(page.ready());
    ASSERT_TRUE(page_shows(page));
    answer({"scroll", "start", "--region", region(page), "--auto"});
    ASSERT_TRUE(finished_into_editor()) << phase();
    const fs::path out = dir / "out/long.pdf";
    const json::Value stopped = answer({"scroll", "stop", "--output", out.string()});
    ASSERT_TRUE(stopped.is_object()) << json::write_compact(stopped);
    EXPECT_EQ(json::write_compact(stopped),
              R"({"kind":"document","pages":1,"path":")" + out.string() + R"("})");
    EXPECT_EQ(pdfinfo_pages(out), "1");
    auto pages = rendered(out, 1);
    ASSERT_TRUE(pages);
    expect_same_picture(pages->front(), pages_.expected(0, kRows));
}

TEST_F(ScrollFlow, AnAreaLargerThanTheDisplayIsRefused) {
    struct Case {
        std::string region;
        int status;
        std::string message;
    };
    for (const Case& c : {Case{"0,0,1921,100", 6, "Region must fit within the 1920 \u00d7 1080"},
                          Case{"0,0,300,10", 1, "Select a larger area within one display."}}) {
        SCOPED_TRACE(c.region);
        const Outcome o = run_cli({"scroll", "start", "--region", c.region});
        EXPECT_EQ(o.status, c.status) << o.err;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    }
    EXPECT_FALSE(answer({"scroll", "status"}).find("active")->as_bool());
}

}  // namespace
}  // namespace quillex
