#include "app/cli_server/exec_requests.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/capture/capture_session_test_host.hpp"
#include "platform/testing/scoped_temp_dir.hpp"
#include "quillex/platform/files.hpp"
#include "shared/image/limits.hpp"

namespace quillex::cli_server {
namespace {

namespace fs = std::filesystem;
using cli_ipc::Screenshot;
using cli_ipc::ScreenshotOptions;
using cli_ipc::WindowTarget;

// Two monitors at different heights: A (id 10) at 0,0 of 4 x 2 and B (id 20)
// at 4,1 of 2 x 3, so the 6 x 4 desktop has gaps above B and below A. Each
// grabbed pixel is (x, y, 7, 255) in desktop coordinates.
struct FakeDesktop {
    std::vector<capture::WindowRecord> windows;
    std::vector<image::Image> clipboard;
    std::optional<std::string> clipboard_error;
    std::optional<capture::CaptureError> bounds_error;
    std::vector<std::uint32_t> restored;
    bool busy = false;
    int releases = 0;
    int copies = 0;
    settings::Settings settings;
    // Saving: the image output folder (or its error), the data folder with
    // the file counter, and the saved files' history entries.
    fs::path output;
    std::optional<std::string> output_error;
    fs::path data;
    bool can_save = true;
    std::vector<fs::path> saves;

    ExecServices services() {
        ExecServices s;
        s.desktop_bounds =
            [this]() -> std::expected<capture::DesktopBounds, capture::CaptureError> {
            if (bounds_error) return std::unexpected(*bounds_error);
            capture::DesktopBounds b;
            b.monitors = {{10, "A", true, 0, 0, 4, 2}, {20, "B", false, 4, 1, 2, 3}};
            b.width = 6;
            b.height = 4;
            return b;
        };
        s.grab = [](std::int32_t x0, std::int32_t y0, std::int32_t w, std::int32_t h) {
            image::Image img;
            img.width = w;
            img.height = h;
            img.stride = std::size_t(w) * 4;
            img.pixels.resize(img.stride * h);
            for (std::int32_t y = 0; y < h; ++y)
                for (std::int32_t x = 0; x < w; ++x) {
                    std::uint8_t* p = img.row(y) + x * 4;
                    p[0] = std::uint8_t(x0 + x), p[1] = std::uint8_t(y0 + y), p[2] = 7, p[3] = 255;
                }
            return std::expected<image::Image, std::string>(std::move(img));
        };
        s.cursor = [] {
            return std::expected<std::optional<capture::SystemCursor>, std::string>(std::nullopt);
        };
        s.list_windows = [this](bool, bool include_minimized) {
            std::vector<capture::WindowRecord> out;
            for (const auto& w : windows)
                if (include_minimized || !w.minimized) out.push_back(w);
            return std::expected<std::vector<capture::WindowRecord>, capture::CaptureError>(out);
        };
        s.restore_window = [this](std::uint32_t id) {
            restored.push_back(id);
            for (auto& w : windows)
                if (w.id == id) w.minimized = false;
            return std::expected<bool, std::string>(true);
        };
        s.settings = [this] { return settings; };
        s.set_clipboard_image =
            [this](const image::Image& img) -> std::expected<void, std::string> {
            if (clipboard_error) return std::unexpected(*clipboard_error);
            clipboard.push_back(img);
            return {};
        };
        s.record_copy = [this] { ++copies; };
        s.begin_capture = [this]() -> std::optional<CliError> {
            if (busy) return CliError{"A capture is already in progress.", CliErrorCode::failure};
            return std::nullopt;
        };
        s.end_capture = [this] { ++releases; };
        s.sleep = [](std::chrono::milliseconds) {};
        if (can_save) {
            s.output_folder = [this]() -> std::expected<fs::path, std::string> {
                if (output_error) return std::unexpected(*output_error);
                return output;
            };
            s.data_folder = [this] { return std::expected<fs::path, std::string>(data); };
        }
        s.local_now = [] {
            platform::LocalTime t;
            t.year = 2026, t.month = 3, t.day = 7, t.hour = 10, t.minute = 4, t.second = 5,
            t.nanosecond = 12;
            return t;
        };
        s.record_save = [this](const fs::path& saved) { saves.push_back(saved); };
        return s;
    }
};

class ExecTest : public ::testing::Test {
  protected:
    void SetUp() override {
        desktop.output = dir / "out";
        desktop.data = dir / "data";
        fs::create_directories(desktop.output);
    }
    // Every name in a folder, hidden ones included.
    static std::vector<std::string> names_in(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    RequestContext context() const { return {dir.path(), dir.path()}; }
    CliOutcome shoot(const Screenshot& request) {
        return run_screenshot(request, context(), desktop.services());
    }
    image::Image returned() const {
        auto img = image::read_image_input_file(dir / "screenshot");
        EXPECT_TRUE(img.has_value()) << (img ? "" : img.error());
        return img ? *img : image::Image{};
    }
    static std::array<std::uint8_t, 4> pixel(const image::Image& img, std::uint32_t x,
                                             std::uint32_t y) {
        const std::uint8_t* p = img.row(y) + x * 4;
        return {p[0], p[1], p[2], p[3]};
    }

    platform::testing::ScopedTempDir dir;
    FakeDesktop desktop;
};

Screenshot returning() {
    Screenshot s;
    s.return_image = true;
    return s;
}

TEST_F(ExecTest, MonitorsAndWindowsAnswerInDesktopPixels) {
    EXPECT_EQ(json::write(*run_monitors(desktop.services())),
              R"({"monitors":[{"id":10,"name":"A","rect":{"height":2,"width":4,"x":0,"y":0}},)"
              R"({"id":20,"name":"B","rect":{"height":3,"width":2,"x":4,"y":1}}]})");
    desktop.windows = {{1, "Editor", "app", 1, 0, 2, 2, false},
                       {2, "Hidden", "app", 0, 0, 3, 1, true}};
    EXPECT_EQ(
        json::write(*run_windows({.include_minimized = false}, desktop.services())),
        R"({"windows":[{"appName":"app","id":1,"rect":{"height":2,"width":2,"x":1,"y":0},"title":"Editor"}]})");
    const auto with_minimized =
        json::write(*run_windows({.include_minimized = true}, desktop.services()));
    EXPECT_NE(with_minimized.find(R"("id":2,"minimized":true)"), std::string::npos)
        << with_minimized;

    desktop.bounds_error = capture::CaptureError{"Ekran bulunamadı."};
    EXPECT_EQ(run_monitors(desktop.services()).error(),
              (CliError{"Ekran bulunamadı.", CliErrorCode::failure}));
    EXPECT_EQ(run_windows({}, desktop.services()).error().message, "Ekran bulunamadı.");
}

TEST_F(ExecTest, ScreenPermissionRefusalKeepsItsCode) {
    const std::string refusal = "Screen recording permission is required for quillex.";
    desktop.bounds_error = capture::CaptureError{refusal, capture::ErrorKind::permission_denied};
    EXPECT_EQ(run_windows({}, desktop.services()).error(),
              (CliError{refusal, CliErrorCode::permission_denied}));
    EXPECT_EQ(shoot(returning()).error(), (CliError{refusal, CliErrorCode::permission_denied}));
    // Only the window list and the capture name the permission; monitors stay a failure.
    EXPECT_EQ(run_monitors(desktop.services()).error(), (CliError{refusal, CliErrorCode::failure}));
    Screenshot window = returning();
    window.window = WindowTarget{};
    desktop.bounds_error.reset();
    ExecServices services = desktop.services();
    services.list_windows =
        [&](bool,
            bool) -> std::expected<std::vector<capture::WindowRecord>, capture::CaptureError> {
        return std::unexpected(
            capture::CaptureError{refusal, capture::ErrorKind::permission_denied});
    };
    EXPECT_EQ(run_screenshot(window, context(), services).error(),
              (CliError{refusal, CliErrorCode::permission_denied}));
}

TEST_F(ExecTest, DesktopShotClearsTheGapsAndReportsTheLayout) {
    auto data = shoot(returning());
    ASSERT_TRUE(data.has_value()) << data.error().message;
    EXPECT_EQ(
        json::write(*data),
        R"({"clipboard":false,"desktop":{"height":4,"monitors":[{"height":2,"width":4,"x":0,"y":0},)"
        R"({"height":3,"width":2,"x":4,"y":1}],"originX":0,"originY":0,"scale":1,"width":6},)"
        R"("format":"png","height":4,"path":null,"width":6})");
    const image::Image img = returned();
    ASSERT_EQ(img.width, 6u);
    EXPECT_EQ(pixel(img, 2, 1), (std::array<std::uint8_t, 4>{2, 1, 7, 255}));
    EXPECT_EQ(pixel(img, 5, 3), (std::array<std::uint8_t, 4>{5, 3, 7, 255}));
    EXPECT_EQ(pixel(img, 5, 0), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));  // above B
    EXPECT_EQ(pixel(img, 1, 3), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));  // below A
    EXPECT_EQ(desktop.releases, 1);
}

TEST_F(ExecTest, TargetsCropTheirPart) {
    struct Case {
        const char* name;
        Screenshot request;
        std::uint32_t width, height;
        std::array<std::uint8_t, 4> top_left;
    };
    Screenshot monitor = returning();
    monitor.options = ScreenshotOptions{.monitor_id = 20};
    Screenshot region = returning();
    region.region = cli_ipc::Rect{1, 1, 2, 1};
    Screenshot window = returning();
    window.window = WindowTarget{5};
    Screenshot active = returning();
    active.window = WindowTarget{};
    desktop.windows = {{4, "Front", "a", 3, 0, 3, 2, false}, {5, "Back", "b", 0, 1, 2, 1, false}};
    for (const Case& c : {Case{"monitor", monitor, 2, 3, {4, 1, 7, 255}},
                          Case{"region", region, 2, 1, {1, 1, 7, 255}},
                          Case{"window", window, 2, 1, {0, 1, 7, 255}},
                          Case{"active", active, 3, 2, {3, 0, 7, 255}}}) {
        SCOPED_TRACE(c.name);
        fs::remove(dir / "screenshot");
        auto data = shoot(c.request);
        ASSERT_TRUE(data.has_value()) << data.error().message;
        const image::Image img = returned();
        EXPECT_EQ(img.width, c.width);
        EXPECT_EQ(img.height, c.height);
        EXPECT_EQ(pixel(img, 0, 0), c.top_left);
        EXPECT_EQ(data->find("width")->as_u64(), std::uint64_t(c.width));
    }
}

TEST_F(ExecTest, RefusalsNameTheProblemAndWriteNothing) {
    struct Case {
        const char* name;
        Screenshot request;
        CliError expected;
    };
    auto with = [](auto change) {
        Screenshot s = returning();
        change(s);
        return s;
    };
    desktop.windows = {{8, "Mini", "m", 0, 0, 2, 2, true}};
    const CliError unavailable{"not available in this build", CliErrorCode::unsupported};
    const Case cases[] = {
        {"unknown monitor",
         with([](Screenshot& s) { s.options = ScreenshotOptions{.monitor_id = 99}; }),
         {"Monitor 99 is no longer available. Run 'quillex-cli monitors' for current IDs.",
          CliErrorCode::invalid_arguments}},
        {"region past the right edge",
         with([](Screenshot& s) {
             s.region = cli_ipc::Rect{1, 0, 6, 1};
         }),
         {"Region must fit within the 6 × 4 image.", CliErrorCode::invalid_arguments}},
        {"empty region",
         with([](Screenshot& s) {
             s.region = cli_ipc::Rect{0, 0, 0, 1};
         }),
         {"Region must fit within the 6 × 4 image.", CliErrorCode::invalid_arguments}},
        {"unknown window",
         with([](Screenshot& s) { s.window = WindowTarget{3}; }),
         {"Window 3 is no longer available. Run 'quillex-cli windows' for current IDs.",
          CliErrorCode::invalid_arguments}},
        {"minimized window",
         with([](Screenshot& s) { s.window = WindowTarget{8}; }),
         {"Window 8 is minimized. Pass --restore to restore it before capturing.",
          CliErrorCode::invalid_arguments}},
        {"no active window",
         with([](Screenshot& s) { s.window = WindowTarget{}; }),
         {"No capturable window is visible.", CliErrorCode::failure}},
        {"two targets",
         with([](Screenshot& s) {
             s.region = cli_ipc::Rect{0, 0, 1, 1};
             s.options = ScreenshotOptions{.monitor_id = 10};
         }),
         {"Choose one screenshot target.", CliErrorCode::invalid_arguments}},
        {"agent", with([](Screenshot& s) {
             s.options = ScreenshotOptions{.agent = cli_ipc::AgentImageOptions{}};
         }),
         unavailable},
        {"interactive", with([](Screenshot& s) {
             s.return_image = false;
             s.clipboard = true;
             s.options = ScreenshotOptions{.select = true};
         }),
         unavailable},
        {"remembered region, setting on",
         with([](Screenshot& s) { s.options = ScreenshotOptions{.last_region = true}; }),
         unavailable},
        {"badge delay",
         with([](Screenshot& s) { s.options = ScreenshotOptions{.delay_ms = 1000}; }), unavailable},
    };
    desktop.settings.allow_agent_capture = true;
    desktop.settings.remember_region = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto outcome = shoot(c.request);
        ASSERT_FALSE(outcome.has_value());
        EXPECT_EQ(outcome.error(), c.expected);
        EXPECT_FALSE(fs::exists(dir / "screenshot"));
    }
    EXPECT_TRUE(desktop.restored.empty());
}

TEST_F(ExecTest, RememberedRegionIsRefusedWhileTheSettingIsOff) {
    Screenshot s = returning();
    s.options = ScreenshotOptions{.last_region = true};
    desktop.settings.remember_region = false;
    EXPECT_EQ(
        shoot(s).error(),
        (CliError{"No remembered region. Enable Remember region and select an area in Quillex.",
                  CliErrorCode::failure}));
    EXPECT_FALSE(fs::exists(dir / "screenshot"));
    EXPECT_EQ(desktop.releases, 0);  // refused before the capture slot is taken
}

Screenshot saving() {
    Screenshot s;
    s.save_default = true;
    return s;
}

TEST_F(ExecTest, TheAppSideComesFromTheCaptureServices) {
    capture::testing::TestHost host;
    host.current.image_name_template = "cli-{width}x{height}";
    ExecServices services = capture_exec_services(host);
    const ExecServices fake = desktop.services();
    // Only the screen is the test's own.
    services.desktop_bounds = fake.desktop_bounds;
    services.grab = fake.grab;
    services.cursor = fake.cursor;
    services.list_windows = fake.list_windows;
    Screenshot request = saving();
    request.clipboard = true;
    request.region = cli_ipc::Rect{0, 0, 3, 2};
    auto data = run_screenshot(request, context(), services);
    ASSERT_TRUE(data.has_value()) << data.error().message;
    const fs::path saved = host.temp / "out" / "cli-3x2.png";
    EXPECT_EQ(data->find("path")->as_string(), saved.string());
    EXPECT_TRUE(fs::exists(saved));
    ASSERT_EQ(host.clipboard.size(), 1u);
    EXPECT_EQ(host.clipboard[0].width, 3u);
    EXPECT_EQ(host.recorded,
              (std::vector<std::pair<std::string, std::string>>{{"save", saved.string()}}));

    // A copy alone records a copy.
    request.save_default = false;
    ASSERT_TRUE(run_screenshot(request, context(), services).has_value());
    EXPECT_EQ(host.recorded.back(), (std::pair<std::string, std::string>{"copy", ""}));
}

TEST_F(ExecTest, SaveDefaultPlacesTheImageUnderTheTemplateName) {
    desktop.settings.image_name_template = "{type}-{width}x{height}-{counter}";
    Screenshot region = saving();
    region.region = cli_ipc::Rect{1, 1, 2, 1};
    auto data = shoot(region);
    ASSERT_TRUE(data.has_value()) << data.error().message;
    const fs::path first = desktop.output / "region-2x1-1.png";
    EXPECT_EQ(data->find("path")->as_string(), first.string());
    EXPECT_EQ(names_in(desktop.output), std::vector<std::string>{"region-2x1-1.png"});
    auto img = image::read_image_input_file(first);
    ASSERT_TRUE(img.has_value()) << img.error();
    ASSERT_EQ(img->width, 2u);
    EXPECT_EQ(pixel(*img, 0, 0), (std::array<std::uint8_t, 4>{1, 1, 7, 255}));
    EXPECT_EQ(pixel(*img, 1, 0), (std::array<std::uint8_t, 4>{2, 1, 7, 255}));
    EXPECT_EQ(desktop.saves, std::vector<fs::path>{first});
    EXPECT_FALSE(fs::exists(dir / "screenshot"));

    // A monitor is not a region; quality alone saves a JPEG as ".jpg". A
    // saved copy to the clipboard adds no copy entry of its own.
    Screenshot monitor = saving();
    monitor.quality = 80;
    monitor.clipboard = true;
    monitor.return_image = true;
    monitor.options = ScreenshotOptions{.monitor_id = 20};
    data = shoot(monitor);
    ASSERT_TRUE(data.has_value()) << data.error().message;
    EXPECT_EQ(data->find("format")->as_string(), "jpeg");
    EXPECT_EQ(data->find("path")->as_string(), (desktop.output / "fullscreen-2x3-2.jpg").string());
    EXPECT_EQ(dir.read("out/fullscreen-2x3-2.jpg"), dir.read("screenshot"));
    EXPECT_EQ(desktop.clipboard.size(), 1u);
    EXPECT_EQ(desktop.copies, 0);
    EXPECT_EQ(desktop.saves.size(), 2u);

    // Without a usable template the timestamp names the file; a taken name
    // is never replaced.
    desktop.settings.image_name_template = "";
    dir.write("out/Quillex-20260307-100405-000000012.png", "keep");
    data = shoot(saving());
    ASSERT_TRUE(data.has_value()) << data.error().message;
    EXPECT_EQ(data->find("path")->as_string(),
              (desktop.output / "Quillex-20260307-100405-000000012-1.png").string());
    EXPECT_EQ(dir.read("out/Quillex-20260307-100405-000000012.png"), "keep");
}

TEST_F(ExecTest, FailedSaveLeavesNothingBehind) {
    struct Case {
        const char* name;
        std::function<void(FakeDesktop&)> arrange;
        std::string message;
    };
    const Case cases[] = {
        {"folder error",
         [](FakeDesktop& d) { d.output_error = "Output folder must be an absolute path."; },
         "Output folder must be an absolute path."},
        {"folder missing", [](FakeDesktop& d) { d.output = d.output / "gone"; },
         platform::IoError::from_errno(ENOENT).text()},
        // The counter lock cannot be made: the staged file goes again.
        {"no counter", [](FakeDesktop& d) { d.data = d.output.parent_path() / "data-file"; },
         platform::IoError::from_errno(ENOTDIR).text()},
    };
    dir.write("data-file", "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDesktop& d = desktop;
        const fs::path output = d.output;
        const fs::path data = d.data;
        c.arrange(d);
        Screenshot s = saving();
        s.return_image = true;
        auto outcome = shoot(s);
        ASSERT_FALSE(outcome.has_value());
        EXPECT_EQ(outcome.error(), (CliError{c.message, CliErrorCode::failure}));
        EXPECT_TRUE(names_in(output).empty());
        EXPECT_FALSE(fs::exists(dir / "screenshot"));
        EXPECT_TRUE(desktop.saves.empty());
        d.output = output;
        d.data = data;
        d.output_error.reset();
    }

    // Without the folders from the app saving is not offered at all.
    desktop.can_save = false;
    EXPECT_EQ(shoot(saving()).error(),
              (CliError{"not available in this build", CliErrorCode::unsupported}));
}

TEST_F(ExecTest, ClipboardFailureAfterASaveNamesTheKeptFile) {
    desktop.settings.image_name_template = "shot";
    desktop.clipboard_error =
        "The native clipboard is not accessible due to being held by another party.";
    Screenshot s = saving();
    s.clipboard = true;
    auto outcome = shoot(s);
    ASSERT_FALSE(outcome.has_value());
    const fs::path kept = desktop.output / "shot.png";
    EXPECT_EQ(outcome.error().message,
              "Saved " + kept.string() + ". Clipboard write failed: " + *desktop.clipboard_error);
    EXPECT_TRUE(fs::is_regular_file(kept));
    EXPECT_EQ(desktop.saves, std::vector<fs::path>{kept});
    EXPECT_EQ(desktop.copies, 0);
}

TEST_F(ExecTest, DrawnAreaIsCapturedAsARegion) {
    std::expected<cli_ipc::Rect, CliError> answer = cli_ipc::Rect{4, 1, 2, 2};
    std::vector<fs::path> asked;
    auto services = desktop.services();
    services.select_area = [&](const RequestContext& asked_for) {
        asked.push_back(asked_for.request_folder);
        return answer;
    };
    desktop.settings.image_name_template = "{type}-{width}x{height}";
    Screenshot s = saving();
    s.return_image = true;
    s.options = ScreenshotOptions{.select = true};
    auto data = run_screenshot(s, context(), services);
    ASSERT_TRUE(data.has_value()) << data.error().message;
    EXPECT_EQ(asked, std::vector<fs::path>{dir.path()});
    EXPECT_EQ(data->find("path")->as_string(), (desktop.output / "region-2x2.png").string());
    const image::Image img = returned();
    ASSERT_EQ(img.width, 2u);
    EXPECT_EQ(pixel(img, 1, 1), (std::array<std::uint8_t, 4>{5, 2, 7, 255}));

    // The selection's own error and code reach the caller; nothing is written.
    fs::remove(dir / "screenshot");
    answer = std::unexpected(CliError{"Selection cancelled.", CliErrorCode::cancelled});
    EXPECT_EQ(run_screenshot(s, context(), services).error(), answer.error());
    EXPECT_FALSE(fs::exists(dir / "screenshot"));
    EXPECT_EQ(names_in(desktop.output), std::vector<std::string>{"region-2x2.png"});
    EXPECT_EQ(desktop.releases, 1);  // the slot is taken only once an area is drawn
}

TEST_F(ExecTest, MinimizedWindowIsRestoredWhenAsked) {
    desktop.windows = {{8, "Mini", "m", 0, 0, 2, 2, true}};
    Screenshot s = returning();
    s.window = WindowTarget{8};
    s.options = ScreenshotOptions{.restore = true};
    auto data = shoot(s);
    ASSERT_TRUE(data.has_value()) << data.error().message;
    EXPECT_EQ(desktop.restored, std::vector<std::uint32_t>{8});
    EXPECT_TRUE(data->find("restored")->as_bool());
}

// Our own windows are out of the picture of a window capture only: hidden
// before the grab and given back after it.
TEST_F(ExecTest, OwnWindowsAreHiddenForWindowCapturesOnly) {
    const std::vector<capture::HiddenWindow> main_hidden = {{"main", {10, 20, 300, 200}, true}};
    struct Case {
        const char* name;
        bool window_target;
        std::vector<std::string> steps;
    };
    const Case cases[] = {
        {"window target", true, {"hide", "grab", "restore main"}},
        {"monitor target", false, {"grab"}},
    };
    desktop.windows = {{5, "Back", "b", 0, 1, 2, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> steps;
        ExecServices services = desktop.services();
        const auto grab = services.grab;
        services.grab = [&](std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
            steps.push_back("grab");
            return grab(x, y, w, h);
        };
        services.hide_own_windows = [&] {
            steps.push_back("hide");
            return std::expected<std::vector<capture::HiddenWindow>, std::string>(main_hidden);
        };
        services.restore_own_windows = [&](const std::vector<capture::HiddenWindow>& hidden)
            -> std::expected<void, std::string> {
            for (const auto& w : hidden) steps.push_back("restore " + w.label);
            return {};
        };
        Screenshot request = returning();
        if (c.window_target)
            request.window = WindowTarget{5};
        else
            request.options = ScreenshotOptions{.monitor_id = 20};
        fs::remove(dir / "screenshot");
        auto data = run_screenshot(request, context(), services);
        ASSERT_TRUE(data.has_value()) << data.error().message;
        EXPECT_EQ(steps, c.steps);
    }

    // A window that cannot be hidden, or shown again, fails the request with its text.
    struct Failure {
        const char* name;
        std::optional<std::string> hide_error, restore_error;
    };
    for (const Failure& f : {Failure{"hide", "no hiding", std::nullopt},
                             Failure{"restore", std::nullopt, "the window is gone"}}) {
        SCOPED_TRACE(f.name);
        bool grabbed = false;
        ExecServices services = desktop.services();
        const auto grab = services.grab;
        services.grab = [&](std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
            grabbed = true;
            return grab(x, y, w, h);
        };
        services.hide_own_windows =
            [&]() -> std::expected<std::vector<capture::HiddenWindow>, std::string> {
            if (f.hide_error) return std::unexpected(*f.hide_error);
            return main_hidden;
        };
        services.restore_own_windows =
            [&](const std::vector<capture::HiddenWindow>&) -> std::expected<void, std::string> {
            if (f.restore_error) return std::unexpected(*f.restore_error);
            return {};
        };
        Screenshot request = returning();
        request.window = WindowTarget{5};
        fs::remove(dir / "screenshot");
        auto data = run_screenshot(request, context(), services);
        ASSERT_FALSE(data.has_value());
        EXPECT_EQ(data.error().message, f.hide_error.value_or(f.restore_error.value_or("")));
        EXPECT_EQ(data.error().code, CliErrorCode::failure);
        EXPECT_EQ(grabbed, !f.hide_error.has_value());
        EXPECT_FALSE(fs::exists(dir / "screenshot"));
    }
}

TEST_F(ExecTest, SlotAndExpiryAreChecked) {
    desktop.busy = true;
    EXPECT_EQ(shoot(returning()).error().message, "A capture is already in progress.");
    desktop.busy = false;
    const RequestContext gone{dir / "gone", dir.path()};
    EXPECT_EQ(run_screenshot(returning(), gone, desktop.services()).error(),
              (CliError{"The screenshot request expired.", CliErrorCode::app_unavailable}));
    // Without a delay the slot is taken only for the capture itself, and
    // only the request that took it gives it back.
    EXPECT_EQ(desktop.releases, 0);
    ASSERT_TRUE(shoot(returning()).has_value());
    EXPECT_EQ(desktop.releases, 1);
    Screenshot delayed = returning();
    delayed.options = ScreenshotOptions{.delay_ms = 500};
    EXPECT_EQ(run_screenshot(delayed, gone, desktop.services()).error().message,
              "The screenshot request expired.");
    EXPECT_EQ(desktop.releases, 2);  // a delay holds the slot from its start

    // A countdown the user cancelled during the delay takes no picture; an
    // expired request still answers as expired.
    fs::remove(dir / "screenshot");
    ExecServices services = desktop.services();
    services.capture_cancelled = [] { return true; };
    EXPECT_EQ(run_screenshot(delayed, context(), services).error(),
              (CliError{"Screenshot cancelled.", CliErrorCode::cancelled}));
    EXPECT_FALSE(fs::exists(dir / "screenshot"));
    EXPECT_EQ(desktop.releases, 3);
    EXPECT_EQ(run_screenshot(delayed, gone, services).error().code, CliErrorCode::app_unavailable);
    ASSERT_TRUE(
        run_screenshot(returning(), context(), services).has_value());  // no delay, no countdown
}

TEST_F(ExecTest, ACaptureSelectionOpenedDuringTheDelayIsRefusedBeforeTheGrab) {
    const CliError open{"Finish the open capture selection before taking a CLI screenshot.",
                        CliErrorCode::failure};
    bool selection_open = false;
    ExecServices services = desktop.services();
    services.open_capture_refusal = [&]() -> std::optional<CliError> {
        if (selection_open) return open;
        return std::nullopt;
    };
    // The user opens the overlay while the countdown runs.
    services.sleep = [&](std::chrono::milliseconds) { selection_open = true; };
    Screenshot delayed = returning();
    delayed.options = ScreenshotOptions{.delay_ms = 300};
    EXPECT_EQ(run_screenshot(delayed, context(), services).error(), open);
    EXPECT_FALSE(fs::exists(dir / "screenshot"));
    EXPECT_EQ(desktop.releases, 1);  // the countdown slot is given back

    selection_open = false;
    services.sleep = [](std::chrono::milliseconds) {};
    EXPECT_TRUE(run_screenshot(delayed, context(), services).has_value());
}

TEST_F(ExecTest, OutputsFollowTheChoices) {
    // Quality alone means JPEG; the format setting decides otherwise.
    Screenshot jpeg = returning();
    jpeg.quality = 80;
    EXPECT_EQ(shoot(jpeg)->find("format")->as_string(), "jpeg");
    EXPECT_EQ(image::detect_format(std::span<const std::uint8_t>(
                  reinterpret_cast<const std::uint8_t*>(dir.read("screenshot").data()), 4)),
              image::Format::Jpeg);

    // An existing screenshot file is never replaced.
    dir.write("screenshot", "keep");
    desktop.settings.format = "webp";
    auto clash = shoot(returning());
    ASSERT_FALSE(clash.has_value());
    EXPECT_NE(clash.error().message.find("screenshot: "), std::string::npos)
        << clash.error().message;
    EXPECT_EQ(dir.read("screenshot"), "keep");

    Screenshot copy;
    copy.clipboard = true;
    copy.region = cli_ipc::Rect{0, 0, 2, 2};
    auto copied = shoot(copy);
    ASSERT_TRUE(copied.has_value());
    EXPECT_TRUE(copied->find("clipboard")->as_bool());
    ASSERT_EQ(desktop.clipboard.size(), 1u);
    EXPECT_EQ(desktop.clipboard[0].width, 2u);
    EXPECT_EQ(desktop.copies, 1);

    desktop.clipboard_error =
        "The native clipboard is not accessible due to being held by another party.";
    EXPECT_EQ(shoot(copy).error(), (CliError{*desktop.clipboard_error, CliErrorCode::failure}));
    EXPECT_EQ(desktop.copies, 1);
}

TEST_F(ExecTest, CopyImageTakesOnlyARegularImageFile) {
    const auto services = desktop.services();
    EXPECT_EQ(run_copy_image(context(), services).error().message,
              platform::IoError::from_errno(ENOENT).text());

    ::mkdir((dir / "clipboard.png").c_str(), 0700);
    EXPECT_EQ(run_copy_image(context(), services).error().message,
              "Clipboard payload is not a regular file.");
    ::rmdir((dir / "clipboard.png").c_str());

    const std::vector<std::uint8_t> rgba = {1, 2, 3, 255, 4, 5, 6, 255};
    auto png = image::encode_rgba_png(rgba, 2, 1);
    ASSERT_TRUE(png.has_value());
    dir.write("real.png", std::string(png->begin(), png->end()));
    ASSERT_EQ(::symlink((dir / "real.png").c_str(), (dir / "clipboard.png").c_str()), 0);
    EXPECT_EQ(run_copy_image(context(), services).error().message,
              "Clipboard payload is not a regular file.");
    EXPECT_TRUE(desktop.clipboard.empty());

    fs::remove(dir / "clipboard.png");
    fs::rename(dir / "real.png", dir / "clipboard.png");
    auto data = run_copy_image(context(), services);
    ASSERT_TRUE(data.has_value()) << data.error().message;
    EXPECT_EQ(json::write(*data), R"({"clipboard":true})");
    ASSERT_EQ(desktop.clipboard.size(), 1u);
    EXPECT_EQ(desktop.clipboard[0].pixels, rgba);
}

}  // namespace
}  // namespace quillex::cli_server
