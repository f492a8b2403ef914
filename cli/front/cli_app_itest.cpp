// The built quillex-cli against the real desktop app under the test display:
// the first command starts the app, later ones reuse it over its socket, and
// the pixels that come back are the pattern painted on the root window.
// Each test has its own data, runtime and home folders and ends the app it
// started; nothing of it may be left behind.
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/capture/screen_grab_itest_support.hpp"
#include "app/settings/settings.hpp"
#include "app/uploads/loopback_server_testing.hpp"
#include "platform/testing/scoped_temp_dir.hpp"
#include "quillex/platform/environment.hpp"
#include "quillex/platform/files.hpp"
#include "quillex/platform/process.hpp"
#include "shared/cli_ipc/endpoint.hpp"
#include "shared/image/image.hpp"
#include "shared/json/json.hpp"
#include "tests/flow_support/cli_run_itest_support.hpp"

namespace quillex::cli_front {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using capture::itest::matches;
using capture::itest::root_pattern;
using capture::itest::window_pattern;

constexpr std::string_view png_signature("\x89PNG\r\n\x1a\n", 8);

using cli_testing::Outcome;

std::optional<image::Image> decode_png(std::string_view bytes) {
    if (!bytes.starts_with(png_signature)) return std::nullopt;
    auto decoded = image::decode_image(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
        image::Format::Png);
    if (!decoded) return std::nullopt;
    return std::move(*decoded);
}

json::Value parse_json(std::string_view text) {
    auto parsed = json::parse(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    return parsed ? std::move(*parsed) : json::Value();
}

class CliApp : public ::testing::Test {
  protected:
    void SetUp() override {
        QUILLEX_REQUIRE_DISPLAY();
        // The started app is reparented to this process once quillex-cli
        // ends, so its exit can be waited for and checked here.
        ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        for (const char* folder : {"data", "run", "home", "out"})
            fs::create_directories(dir / folder);
        ::chmod((dir / "run").c_str(), 0700);
        const auto runtime =
            platform::fixed_environment({{"XDG_RUNTIME_DIR", (dir / "run").string()}});
        auto socket = cli_ipc::endpoint_path(runtime, ::getuid(), data_folder(), false);
        ASSERT_TRUE(socket.has_value());
        socket_ = *socket;
    }

    void TearDown() override {
        if (const auto pid = app_pid()) {
            ASSERT_EQ(::kill(*pid, SIGTERM), 0);
            int status = -1;
            const bool ended = capture::itest::wait_until(
                [&] { return ::waitpid(*pid, &status, WNOHANG) == *pid; }, 10s);
            if (!ended) {
                ::kill(*pid, SIGKILL);
                ::waitpid(*pid, &status, 0);
            }
            EXPECT_TRUE(ended) << "the app did not end on SIGTERM";
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "app status " << status;
        }
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(dir / "run", ec))
            EXPECT_FALSE(entry.is_socket()) << entry.path() << " outlived the app";
        if (fs::exists(mailbox())) {
            EXPECT_TRUE(fs::is_empty(mailbox())) << "a request folder was left in the mailbox";
        }
        reap_orphans();
    }

    fs::path data_folder() const { return dir / "data/com.tevran.quillex"; }
    fs::path mailbox() const { return data_folder() / "cli"; }
    std::string out_path(std::string_view name) const {
        return (fs::canonical(dir / "out") / name).string();
    }

    // Runs the built quillex-cli with this test's folders. It finds the built
    // app beside itself, as an installed copy does, so no --app is given.
    Outcome run_cli(std::vector<std::string> args, std::string_view input = {},
                    std::vector<std::pair<std::string, std::string>> extra_environment = {}) {
        platform::SpawnOptions options;
        options.arguments = std::move(args);
        options.environment_mode = platform::EnvironmentMode::add;
        options.environment = {{"XDG_DATA_HOME", (dir / "data").string()},
                               {"XDG_RUNTIME_DIR", (dir / "run").string()},
                               {"HOME", (dir / "home").string()}};
        for (auto& pair : extra_environment) {
            auto same = std::find_if(options.environment.begin(), options.environment.end(),
                                     [&](const auto& set) { return set.first == pair.first; });
            if (same != options.environment.end())
                same->second = std::move(pair.second);
            else
                options.environment.push_back(std::move(pair));
        }
        return cli_testing::run_quillex_cli(std::move(options), 60s, input);
    }

    // Runs the built quillex-cli as run_cli does, with `output` as its
    // standard output; `out` stays empty.
    Outcome run_cli_into(std::vector<std::string> args, int output) {
        platform::SpawnOptions options;
        options.program = QUILLEX_PROGRAM_DIR "/quillex-cli";
        options.arguments = std::move(args);
        options.environment_mode = platform::EnvironmentMode::add;
        options.environment = {{"XDG_DATA_HOME", (dir / "data").string()},
                               {"XDG_RUNTIME_DIR", (dir / "run").string()},
                               {"HOME", (dir / "home").string()}};
        options.stdin_mode = platform::StdioMode::null;
        options.stdout_mode = platform::StdioMode::descriptor;
        options.descriptors[1] = output;
        options.stderr_mode = platform::StdioMode::pipe;
        auto child = platform::spawn(options);
        if (!child) {
            ADD_FAILURE() << "quillex-cli did not start: " << child.error().text();
            return {};
        }
        Outcome outcome;
        auto err = platform::read_all(child->stderr_pipe().get(), 1 << 20);
        if (err) outcome.err = std::move(*err);
        auto exit = child->wait_for(60s);
        if (exit && exit->kind == platform::ChildExit::Kind::exited) outcome.status = exit->code;
        return outcome;
    }

    // The process serving the app's socket, read from the connection's peer.
    std::optional<pid_t> app_pid() const { return cli_testing::app_serving(socket_); }

    // Started apps that ended on their own (the failed starts) are reaped
    // here; quillex-cli's own processes are gone by now.
    static void reap_orphans() {
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
    }

    capture::itest::RootPattern root_;
    platform::testing::ScopedTempDir dir;
    fs::path socket_;
};

TEST_F(CliApp, ScreenshotStartsTheAppOnceAndReturnsThePattern) {
    ASSERT_TRUE(root_.ok());
    // An output that exists is refused before the app is even started.
    const std::string taken = out_path("taken.png");
    dir.write("out/taken.png", "keep");
    const Outcome refused = run_cli({"--json", "screenshot", "--output", taken});
    EXPECT_EQ(refused.status, 6);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "{\"code\":\"invalid_arguments\",\"error\":\"" + taken +
                               " already exists. Choose a new file.\"}\n");
    EXPECT_EQ(dir.read("out/taken.png"), "keep");
    EXPECT_FALSE(app_pid().has_value()) << "an app was started for a refused output";

    const Outcome first = run_cli({"screenshot", "--output", out_path("shot.png")});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, out_path("shot.png") + "\n");
    EXPECT_EQ(first.err, "");
    const auto started = app_pid();
    ASSERT_TRUE(started.has_value()) << "no app serves the socket after the first screenshot";
    const auto shot = decode_png(dir.read("out/shot.png"));
    ASSERT_TRUE(shot.has_value());
    ASSERT_EQ(shot->width, 1920u);
    ASSERT_EQ(shot->height, 1080u);
    EXPECT_TRUE(matches(*shot, 0, 0, 1920, 1080, root_pattern, 0, 0));

    // Later commands reach the same app; none starts another.
    const Outcome json = run_cli(
        {"--json", "screenshot", "--region", "300,200,64,48", "--output", out_path("r.png")});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(json.err, "");
    const json::Value result = parse_json(json.out);
    EXPECT_EQ(json.out.find('\n'), json.out.size() - 1) << "one line of compact JSON";
    ASSERT_TRUE(result.is_object()) << json.out;
    EXPECT_EQ(result.find("path")->as_string(), out_path("r.png"));
    EXPECT_EQ(result.find("format")->as_string(), "png");
    EXPECT_EQ(result.find("width")->as_u64(), 64u);
    EXPECT_EQ(result.find("height")->as_u64(), 48u);
    const auto region = decode_png(dir.read("out/r.png"));
    ASSERT_TRUE(region.has_value());
    ASSERT_EQ(region->width, 64u);
    ASSERT_EQ(region->height, 48u);
    EXPECT_TRUE(matches(*region, 0, 0, 64, 48, root_pattern, 300, 200));
    EXPECT_EQ(app_pid(), started);

    // Streamed to standard output: the PNG bytes and nothing else, with or
    // without --json.
    for (const bool with_json : {false, true}) {
        std::vector<std::string> args = {"screenshot", "--region", "1500,900,40,30", "--output",
                                         "-"};
        if (with_json) args.insert(args.begin(), "--json");
        const Outcome streamed = run_cli(args);
        ASSERT_EQ(streamed.status, 0) << streamed.err;
        EXPECT_EQ(streamed.err, "");
        const auto image = decode_png(streamed.out);
        ASSERT_TRUE(image.has_value()) << "standard output is not exactly one PNG";
        ASSERT_EQ(image->width, 40u);
        EXPECT_TRUE(matches(*image, 0, 0, 40, 30, root_pattern, 1500, 900));
    }
    EXPECT_EQ(app_pid(), started);
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(dir / "out"))
        files.push_back(entry.path().filename());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"r.png", "shot.png", "taken.png"}))
        << "no stray or temporary files";
}

// `--output -` as users see it whichever way the image travels: written by
// the app that the tool started for it (it never gets the tool's output), by
// the running app straight into the tool's output, or copied by the tool
// from the request folder when its output is a socket; a reader that has
// gone is the write's error and nothing else.
TEST_F(CliApp, StreamedScreenshotsReachEveryKindOfOutput) {
    ASSERT_TRUE(root_.ok());
    const std::vector<std::string> args = {"screenshot", "--region", "100,50,320,200", "--output",
                                           "-"};
    const auto check_png = [&](std::string_view bytes, std::string_view how) {
        SCOPED_TRACE(how);
        const auto image = decode_png(bytes);
        ASSERT_TRUE(image.has_value()) << "the output is not exactly one PNG";
        ASSERT_EQ(image->width, 320u);
        ASSERT_EQ(image->height, 200u);
        EXPECT_TRUE(matches(*image, 0, 0, 320, 200, root_pattern, 100, 50));
    };
    const Outcome started = run_cli(args);
    ASSERT_EQ(started.status, 0) << started.err;
    EXPECT_EQ(started.err, "");
    check_png(started.out, "an app started for the request");
    ASSERT_TRUE(app_pid().has_value());

    const Outcome piped = run_cli(args);
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.err, "");
    check_png(piped.out, "a pipe, written by the running app");

    {
        int fds[2];
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        ::close(fds[0]);
        platform::UniqueFd write_end(fds[1]);
        const Outcome closed = run_cli_into(args, write_end.get());
        EXPECT_EQ(closed.status, 1);
        EXPECT_EQ(closed.err, "quillex-cli: " + platform::IoError::from_errno(EPIPE).text() + "\n");
    }
    {
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        platform::UniqueFd ours(pair[0]), theirs(pair[1]);
        auto bytes = std::async(std::launch::async,
                                [fd = ours.get()] { return platform::read_all(fd, 64 << 20); });
        const Outcome socket = run_cli_into(args, theirs.get());
        theirs = platform::UniqueFd();
        EXPECT_EQ(socket.status, 0) << socket.err;
        EXPECT_EQ(socket.err, "");
        ASSERT_EQ(bytes.wait_for(20s), std::future_status::ready);
        auto read = bytes.get();
        ASSERT_TRUE(read) << read.error().text();
        check_png(*read, "a socket, copied by the tool");
    }
    EXPECT_TRUE(fs::is_empty(mailbox()));
}

TEST_F(CliApp, WindowsAndMonitorsComeFromTheDesktop) {
    capture::itest::TestWindowProcess window({.width = 120, .height = 80});
    ASSERT_TRUE(window.id().has_value());

    const Outcome monitors = run_cli({"--json", "monitors"});
    ASSERT_EQ(monitors.status, 0) << monitors.err;
    const json::Value listed = parse_json(monitors.out);
    ASSERT_TRUE(listed.is_object()) << monitors.out;
    const auto& screens = listed.find("monitors")->as_array();
    ASSERT_EQ(screens.size(), 1u) << monitors.out;
    EXPECT_EQ(json::write(*screens[0].find("rect")), R"({"height":1080,"width":1920,"x":0,"y":0})");

    // Without --json a result with no path is printed indented.
    const Outcome plain = run_cli({"windows"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_TRUE(plain.out.starts_with("{\n  \"windows\": [")) << plain.out;
    const json::Value windows = parse_json(plain.out);
    const json::Value* ours = nullptr;
    for (const json::Value& w : windows.find("windows")->as_array())
        if (w.find("id")->as_u64() == *window.id()) ours = &w;
    ASSERT_NE(ours, nullptr) << plain.out;
    EXPECT_EQ(ours->find("title")->as_string(), "Quillex test window \xc3\xbc");

    // The listed window captured by its id shows its own pixels.
    const Outcome shot =
        run_cli({"screenshot", "--window", std::to_string(*window.id()), "--output", "-"});
    ASSERT_EQ(shot.status, 0) << shot.err;
    const auto image = decode_png(shot.out);
    ASSERT_TRUE(image.has_value());
    const json::Value& rect = *ours->find("rect");
    const auto [wx, wy] = capture::itest::client_origin(*window.id());
    const auto left =
        static_cast<std::uint32_t>(wx - static_cast<int>(rect.find("x")->as_u64().value_or(0)));
    const auto top =
        static_cast<std::uint32_t>(wy - static_cast<int>(rect.find("y")->as_u64().value_or(0)));
    ASSERT_GE(image->width, left + 120);
    ASSERT_GE(image->height, top + 80);
    EXPECT_TRUE(matches(*image, left, top, 120, 80, window_pattern, 0, 0));
}

TEST_F(CliApp, ColourPicksOfTheDesktopAndTheirHistory) {
    const capture::itest::Rgb solid{200, 30, 150};
    capture::itest::TestWindowProcess window({.width = 120, .height = 80, .solid = solid});
    ASSERT_TRUE(window.id().has_value());
    const auto [wx, wy] = capture::itest::client_origin(*window.id());
    const std::string at = fmt::format("{},{}", wx + 30, wy + 20);

    // The window shows once the window manager has framed it.
    Outcome picked;
    ASSERT_TRUE(platform::testing::wait_until(
        [&] {
            picked = run_cli({"color", "pick", "--at", at, "--format", "hex"});
            return picked.status == 0 && picked.out == "#c81e96\n";
        },
        30s))
        << picked.status << " " << picked.out << picked.err;

    const Outcome outside = run_cli({"colour", "pick", "--at", "1920,0"});
    EXPECT_EQ(outside.status, 6);
    EXPECT_EQ(outside.err,
              "quillex-cli: Coordinate (1920, 0) is outside the 1920 × 1080 desktop.\n");

    const Outcome history = run_cli({"--json", "color", "history"});
    ASSERT_EQ(history.status, 0) << history.err;
    const json::Value listed = parse_json(history.out);
    ASSERT_TRUE(listed.is_object()) << history.out;
    const auto& colours = listed.find("colours")->as_array();
    ASSERT_FALSE(colours.empty()) << history.out;
    EXPECT_EQ(
        json::write(colours[0]),
        R"j({"hex":"#c81e96","hsl":"hsl(317.6 73.9% 45.1%)",)j"
        R"j("oklch":"oklch(56.63% 0.2258 344)","rgb":[200,30,150],"rgbCss":"rgb(200 30 150)"})j");
}

TEST_F(CliApp, ExitStatusesFollowTheAppsAnswers) {
    // 10 (an operation this build does not have) is checked against the
    // stand-in app of cli_process_itest: the real app has none left.

    // 6: a monitor the app does not know; no file is written.
    const Outcome monitor =
        run_cli({"screenshot", "--monitor", "99999", "--output", out_path("m.png")});
    EXPECT_EQ(monitor.status, 6);
    ASSERT_TRUE(app_pid().has_value());
    EXPECT_EQ(monitor.err,
              "quillex-cli: Monitor 99999 is no longer available. Run 'quillex-cli monitors' for "
              "current IDs.\n");
    EXPECT_FALSE(fs::exists(dir / "out/m.png"));

    // 11: an image over the input cap (sparse, so nothing big is written);
    // the request folder made for it is gone again.
    {
        const fs::path big = dir / "out/big.png";
        std::ofstream(big).put('x');
        fs::resize_file(big, 280'000'001);
    }
    const Outcome large = run_cli({"--json", "annotate", (dir / "out/big.png").string()});
    EXPECT_EQ(large.status, 11);
    EXPECT_EQ(large.err,
              "{\"code\":\"too_large\",\"error\":\"The image file must be at most 280 MB and 64 "
              "megapixels.\"}\n");
    EXPECT_TRUE(fs::is_empty(mailbox()));
    fs::remove(dir / "out/big.png");

    // The app answered all of these and still runs.
    const Outcome ok = run_cli({"monitors"});
    EXPECT_EQ(ok.status, 0) << ok.err;
}

TEST_F(CliApp, AnAppThatCannotStartIsReportedAtOnce) {
    // Given a display that does not exist, the started app ends with status
    // 1; the tool reports that instead of waiting out its time-out.
    const auto began = std::chrono::steady_clock::now();
    const Outcome run = run_cli({"--timeout", "20", "monitors"}, {}, {{"DISPLAY", ":65000"}});
    EXPECT_LT(std::chrono::steady_clock::now() - began, 10s);
    EXPECT_EQ(run.status, 5);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "quillex-cli: Quillex could not start (exit code: 1). Open the desktop app and try "
              "again.\n");
    EXPECT_FALSE(app_pid().has_value());
}

// A tool whose environment puts the socket elsewhere (a cleaned environment
// without XDG_RUNTIME_DIR, say) reaches the app that already uses the data
// folder; no second app runs beside it to overwrite its history.
TEST_F(CliApp, ASecondSocketFolderStillFindsTheAppOfTheDataFolder) {
    const Outcome first = run_cli({"--json", "monitors"});
    ASSERT_EQ(first.status, 0) << first.err;
    const auto app = app_pid();
    ASSERT_TRUE(app.has_value());
    const fs::path other_run = dir / "other-run";
    fs::create_directories(other_run);
    ::chmod(other_run.c_str(), 0700);
    const Outcome run =
        run_cli({"--json", "monitors"}, {}, {{"XDG_RUNTIME_DIR", other_run.string()}});
    // A second app would listen in the other folder; end it if it does.
    const auto runtime = platform::fixed_environment({{"XDG_RUNTIME_DIR", other_run.string()}});
    auto other_socket = cli_ipc::endpoint_path(runtime, ::getuid(), data_folder(), false);
    ASSERT_TRUE(other_socket.has_value());
    if (const auto second = cli_testing::app_serving(*other_socket)) {
        ::kill(*second, SIGTERM);
        capture::itest::wait_until([&] { return ::waitpid(*second, nullptr, WNOHANG) == *second; },
                                   10s);
        ADD_FAILURE() << "a second app served the same data folder";
    }
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, first.out);
    EXPECT_TRUE(fs::is_empty(other_run));
    EXPECT_EQ(app_pid(), app);
}

// With the data folder's disk almost full, every screenshot is answered:
// saved and in the history, saved with a warning that its history entry
// failed, or refused with the disk's own error; never "stopped before
// answering" from an app that still runs.
TEST_F(CliApp, ADataFolderDiskThatFillsUpNeverLeavesASaveUntold) {
    const fs::path data = dir / "data";
    if (::mount("tmpfs", data.c_str(), "tmpfs", 0, "size=2m,mode=0700") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror(errno);
    // The app goes before its disk does: it has ended once it is reaped (its
    // socket stops answering before it has removed the socket file).
    const auto unmount = [this, data] {
        if (const auto pid = app_pid()) {
            ::kill(*pid, SIGTERM);
            capture::itest::wait_until([&] { return ::waitpid(*pid, nullptr, WNOHANG) == *pid; },
                                       30s);
        }
        ::umount2(data.c_str(), MNT_DETACH);
    };
    const std::unique_ptr<const void, std::function<void(const void*)>> unmounted(
        this, [&](const void*) { unmount(); });
    // A history just short of one 4 KiB page: a rewrite then needs two
    // pages while the old file still holds one.
    fs::create_directories(data_folder());
    std::ofstream(data_folder() / "history.json")
        << R"({"version":1,"entries":[{"id":"0f8fad5b-d9cb-469f-a165-70867728950e",)"
        << R"("createdAt":"2026-03-01T00:00:00+00:00","kind":"save","location":"/p/)"
        << std::string(3800, 'a') << R"(.png"}]})";
    const Outcome first = run_cli({"--json", "monitors"});
    ASSERT_EQ(first.status, 0) << first.err;
    const fs::path filler = data / "filler";
    for (const std::uint64_t left : {24u << 10, 16u << 10, 12u << 10, 8u << 10, 4u << 10, 0u}) {
        SCOPED_TRACE(left);
        // Leave `left` bytes free on the data folder's disk.
        fs::remove(filler);
        struct statvfs disk {};
        ASSERT_EQ(::statvfs(data.c_str(), &disk), 0);
        const std::uint64_t free_bytes = std::uint64_t(disk.f_bavail) * disk.f_frsize;
        if (free_bytes > left) {
            std::ofstream out(filler, std::ios::binary);
            const std::string block(4096, 'x');
            for (std::uint64_t n = 0; n + 4096 <= free_bytes - left; n += 4096) out << block;
        }
        const Outcome shot = run_cli({"--json", "screenshot"});
        ASSERT_TRUE(app_pid().has_value()) << "the app ended";
        EXPECT_EQ(shot.err.find("stopped before answering"), std::string::npos) << shot.err;
        if (shot.status != 0) {
            EXPECT_NE(shot.err.find("No space left on device"), std::string::npos) << shot.err;
            continue;
        }
        const json::Value result = parse_json(shot.out);
        const json::Value* path = result.find("path");
        ASSERT_TRUE(path != nullptr && path->is_string()) << shot.out;
        EXPECT_TRUE(fs::exists(path->as_string()));
        const bool warned = result.find("warnings") != nullptr;
        std::ifstream history(data_folder() / "history.json");
        const std::string entries((std::istreambuf_iterator<char>(history)), {});
        const bool listed = entries.find(path->as_string()) != std::string::npos;
        EXPECT_TRUE(listed || warned) << "saved, not in the history, and nobody told";
    }
}

TEST_F(CliApp, AnotherDataFolderThanTheRunningAppsIsNamed) {
    const Outcome first = run_cli({"monitors"});
    ASSERT_EQ(first.status, 0) << first.err;
    ASSERT_TRUE(app_pid().has_value());
    const std::string app_folder = data_folder().string();
    // The same socket name (letter case does not count in it), and another
    // name: the app never sees either folder, and the tool says why at once.
    for (const std::string base : {"Data", "data2"}) {
        const fs::path tool_folder = dir / base / "com.tevran.quillex";
        const auto began = std::chrono::steady_clock::now();
        const Outcome run = run_cli({"--timeout", "30", "monitors"}, {},
                                    {{"XDG_DATA_HOME", (dir / base).string()}});
        EXPECT_LT(std::chrono::steady_clock::now() - began, 10s) << base;
        EXPECT_EQ(run.status, 5) << base;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "quillex-cli: The running Quillex app serves another data folder (" +
                               app_folder + "), not " + tool_folder.string() +
                               ". Run quillex-cli with the app's XDG_DATA_HOME, or quit Quillex "
                               "and try again.\n");
        EXPECT_TRUE(fs::is_empty(tool_folder / "cli")) << base;
    }
    // The app still serves its own folder.
    const Outcome again = run_cli({"monitors"});
    EXPECT_EQ(again.status, 0) << again.err;
}

TEST_F(CliApp, AnAppThatStopsBeforeAnsweringIsReportedAtOnce) {
    const Outcome first = run_cli({"monitors"});
    ASSERT_EQ(first.status, 0) << first.err;
    const auto app = app_pid();
    ASSERT_TRUE(app.has_value());
    // A selection keeps the request open; the app dies while it waits.
    std::optional<Outcome> select;
    std::thread tool([&] {
        select = run_cli(
            {"--timeout", "60", "screenshot", "--select", "--output", out_path("selected.png")});
    });
    const bool taken = capture::itest::wait_until(
        [&] {
            std::error_code ec;
            for (const auto& entry : fs::directory_iterator(mailbox(), ec))
                if (fs::exists(entry.path() / "processing")) return true;
            return false;
        },
        20s);
    EXPECT_TRUE(taken) << "the app never took the selection request";
    ASSERT_EQ(::kill(*app, SIGKILL), 0);
    const auto killed = std::chrono::steady_clock::now();
    tool.join();
    ASSERT_TRUE(select.has_value());
    EXPECT_LT(std::chrono::steady_clock::now() - killed, 10s) << "waited out the time-out";
    EXPECT_EQ(select->status, 5);
    EXPECT_EQ(select->err,
              "quillex-cli: Quillex stopped before answering. Open the desktop app and try "
              "again.\n");
    EXPECT_FALSE(fs::exists(dir / "out/selected.png"));
    int status = 0;
    EXPECT_EQ(::waitpid(*app, &status, 0), *app);
    // The killed app could not remove its sockets.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir / "run", ec))
        if (entry.is_socket()) fs::remove(entry.path());
}

// One MCP session, answered line by line in order; tool failures are tool
// results, and the session goes on after them.
TEST_F(CliApp, McpSessionAgainstTheApp) {
    const std::string input =
        R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})"
        "\n"
        R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
        "\n"
        R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})"
        "\n"
        R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"list_monitors"}})"
        "\n"
        R"({"jsonrpc":"2.0","id":"four","method":"tools/call","params":{"name":"capture_region",)"
        R"("arguments":{"x":10,"y":20,"width":30,"height":40}}})"
        "\n"
        R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"capture_region",)"
        R"("arguments":{"x":10,"y":20,"width":30,"height":40,"z":1}}})"
        "\n"
        R"({"jsonrpc":"2.0","id":6,"method":"tools/call","params":{"name":"capture_everything"}})"
        "\n"
        "{not json\n"
        R"({"jsonrpc":"2.0","id":7,"method":"ping"})"
        "\n";
    const Outcome run = run_cli({"mcp"}, input);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");

    std::vector<std::string> lines;
    for (std::size_t start = 0; start < run.out.size();) {
        const std::size_t end = run.out.find('\n', start);
        ASSERT_NE(end, std::string::npos) << "every reply ends with a newline";
        lines.push_back(run.out.substr(start, end - start));
        start = end + 1;
    }
    ASSERT_EQ(lines.size(), 8u) << run.out;

    EXPECT_EQ(
        lines[0],
        R"({"id":1,"jsonrpc":"2.0","result":{"capabilities":{"tools":{}},)"
        R"("protocolVersion":"2025-06-18","serverInfo":{"name":"quillex","version":"0.4.3"}}})");

    const json::Value tools = parse_json(lines[1]);
    std::vector<std::string> names;
    for (const json::Value& tool : tools.find("result")->find("tools")->as_array())
        names.push_back(tool.find("name")->as_string());
    EXPECT_EQ(names,
              (std::vector<std::string>{"list_monitors", "list_windows", "capture_screen",
                                        "capture_region", "capture_window", "get_latest_annotation",
                                        "get_annotation", "list_annotations", "get_status"}));

    // The monitors come from the app, as one text item.
    const json::Value monitors = parse_json(lines[2]);
    EXPECT_EQ(monitors.find("id")->as_u64(), 3u);
    const auto& content = monitors.find("result")->find("content")->as_array();
    ASSERT_EQ(content.size(), 1u) << lines[2];
    EXPECT_EQ(content[0].find("type")->as_string(), "text");
    const json::Value data = parse_json(content[0].find("text")->as_string());
    EXPECT_EQ(json::write(*data.find("monitors")->as_array().at(0).find("rect")),
              R"({"height":1080,"width":1920,"x":0,"y":0})");
    EXPECT_EQ(monitors.find("result")->find("isError"), nullptr);
    ASSERT_TRUE(app_pid().has_value());

    // Agent captures are off in a new data folder: the app refuses them, and
    // the refusal is a tool result with its code.
    const json::Value refused = parse_json(lines[3]);
    EXPECT_EQ(refused.find("id")->as_string(), "four");
    const json::Value* refusal = refused.find("result");
    ASSERT_NE(refusal, nullptr) << lines[3];
    EXPECT_TRUE(refusal->find("isError")->as_bool());
    EXPECT_EQ(json::write(*refusal->find("_meta")), R"({"quillex/errorCode":"permission_denied"})");
    EXPECT_EQ(json::write(*refusal->find("content")),
              R"([{"text":"Enable “Allow coding agents to capture the screen” in Settings → )"
              R"(Capture behavior.","type":"text"}])");

    // A bad argument is the tool's own error; the app is not asked.
    const json::Value bad = parse_json(lines[4]);
    EXPECT_TRUE(bad.find("result")->find("isError")->as_bool()) << lines[4];
    EXPECT_EQ(json::write(*bad.find("result")->find("_meta")),
              R"({"quillex/errorCode":"invalid_arguments"})");

    EXPECT_EQ(
        lines[5],
        R"({"error":{"code":-32602,"message":"Unknown or missing tool name"},"id":6,"jsonrpc":"2.0"})");
    EXPECT_EQ(lines[6],
              R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})");
    EXPECT_EQ(lines[7], R"({"id":7,"jsonrpc":"2.0","result":{}})");
    EXPECT_TRUE(fs::is_empty(mailbox())) << "every tool call's folder is removed";
}

// A provider that speaks the OpenAI format on the loopback, trusted through
// the test CA, configured as the custom endpoint before the app starts.
class CliAi : public CliApp {
  protected:
    void SetUp() override {
        CliApp::SetUp();
        provider_.make_folder("quillex-cli-ai");
        ASSERT_TRUE(provider_.start({"/usr/bin/python3",
                                     QUILLEX_SOURCE_ROOT "/app/ai/testdata/ai_provider_server.py",
                                     provider_.folder.string()}));
        settings::Settings values = settings::default_settings();
        values.ai_provider = "custom";
        values.ai_custom_endpoint = provider_.base() + "/custom";
        values.ai_model = "vision-1";
        fs::create_directories(data_folder());
        dir.write("data/com.tevran.quillex/settings.json", settings::settings_file_text(values));
        dir.write("out/shot.png",
                  std::string(png_signature) + std::string("\0\0\0\rIHDR\0\0\0\1\0\0\0\1", 16));
    }
    void TearDown() override {
        // Leave no key behind in the session's keyring.
        run_ai({"ai", "set-key", "custom", "--clear"});
        CliApp::TearDown();
        provider_.stop();
    }
    Outcome run_ai(std::vector<std::string> args, std::string_view input = {}) {
        return run_cli(std::move(args), input,
                       {{"SSL_CERT_FILE", (provider_.folder / "ca.pem").string()}});
    }
    // The headers of the provider's latest request.
    json::Value last_headers() {
        int n = 0;
        while (fs::exists(provider_.folder / fmt::format("request-{}.json", n + 1))) ++n;
        std::ifstream in(provider_.folder / fmt::format("request-{}.json", n));
        std::stringstream text;
        text << in.rdbuf();
        return *parse_json(text.str()).find("headers");
    }
    uploads::testing::LoopbackServer provider_;
};

TEST_F(CliAi, AskSetKeyAndStatusEndToEnd) {
    const Outcome stored = run_ai({"--json", "ai", "set-key", "custom", "--key-file", "-"},
                                  "  sk-e2e-1  \nsecond line\n");
    ASSERT_EQ(stored.status, 0) << stored.err;
    EXPECT_EQ(stored.out, "{\"configured\":true,\"provider\":\"custom\"}\n");
    EXPECT_EQ(stored.err.find("sk-e2e-1"), std::string::npos);

    const Outcome status = run_ai({"--json", "ai", "status"});
    ASSERT_EQ(status.status, 0) << status.err;
    EXPECT_EQ(status.out.find("sk-e2e-1"), std::string::npos);
    const json::Value report = parse_json(status.out);
    EXPECT_EQ(report.find("provider")->as_string(), "custom");
    EXPECT_EQ(report.find("model")->as_string(), "vision-1");
    EXPECT_EQ(json::write(*report.find("keys")),
              R"({"anthropic":false,"custom":true,"gemini":false,"openai":false,"quillex":false})");
    const json::Value* mcp = report.find("mcp");
    ASSERT_NE(mcp, nullptr) << status.out;
    EXPECT_EQ(mcp->find("cliPath")->as_string(), QUILLEX_PROGRAM_DIR "/quillex-cli");
    EXPECT_TRUE(mcp->find("cliExists")->as_bool());
    EXPECT_EQ(mcp->find("inboxCount")->as_u64(), 0u);

    const Outcome asked =
        run_ai({"--json", "ai", "ask", out_path("shot.png"), "-p", "What is it?"});
    ASSERT_EQ(asked.status, 0) << asked.err;
    EXPECT_EQ(
        json::write(parse_json(asked.out)),
        R"({"model":"vision-1","provider":"custom","reply":"heard 'What is it?' about image/png"})");
    EXPECT_EQ(last_headers().find("Authorization")->as_string(), "Bearer sk-e2e-1");

    // The image from standard input, the plain output, and the provider named
    // on the command line.
    const Outcome piped = run_ai({"ai", "ask", "-", "-p", "Piped?"}, dir.read("out/shot.png"));
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_NE(piped.out.find("heard 'Piped?' about image/png"), std::string::npos) << piped.out;
    const Outcome mcp_ask =
        run_ai({"--json", "ai", "ask", out_path("shot.png"), "--provider", "mcp"});
    EXPECT_EQ(mcp_ask.status, 1);
    EXPECT_EQ(mcp_ask.err,
              "{\"code\":\"failure\",\"error\":\"Use a connected MCP client to ask about images "
              "with the MCP provider.\"}\n");

    const Outcome cleared = run_ai({"--json", "ai", "set-key", "custom", "--clear"});
    ASSERT_EQ(cleared.status, 0) << cleared.err;
    EXPECT_EQ(cleared.out, "{\"configured\":false,\"provider\":\"custom\"}\n");
    const Outcome after = run_ai({"--json", "ai", "status"});
    EXPECT_FALSE(parse_json(after.out).find("keys")->find("custom")->as_bool());
    // Without a key the custom provider is asked without one.
    const Outcome keyless = run_ai({"--json", "ai", "ask", out_path("shot.png"), "-p", "Q"});
    ASSERT_EQ(keyless.status, 0) << keyless.err;
    EXPECT_EQ(last_headers().find("Authorization"), nullptr);
}

TEST_F(CliAi, ProviderFailuresReachTheUser) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    const Case cases[] = {
        {{"--provider", "openai"}, "Configure an API key for openai in AI settings."},
        {{"--provider", "OpenAI"}, "Unknown AI provider."},
        {{"--provider", "quillex"}, "Quillex AI server URL is not configured yet."},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--json", "ai", "ask", out_path("shot.png"), "-p", "Q"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Outcome run = run_ai(args);
        EXPECT_EQ(run.status, 1) << c.error;
        EXPECT_EQ(run.err, "{\"code\":\"failure\",\"error\":\"" + c.error + "\"}\n");
    }
    // A key for a provider without keys is refused by the app.
    const Outcome refused = run_ai({"--json", "ai", "set-key", "mcp", "--key-file", "-"}, "k\n");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err,
              "{\"code\":\"failure\",\"error\":\"This AI provider does not support API keys.\"}\n");
}

// An inbox item as the app stores a hand-off from the editor.
std::string write_inbox_item(platform::testing::ScopedTempDir& dir, const std::string& png) {
    const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    const std::string id = fmt::format("{:020}-{}", now, "Ab3dEf6hIj9lMn0p");
    const std::string summary =
        R"({"id":")" + id +
        R"(","sentAt":"2026-01-02T03:04:05Z","capturedAt":null,)"
        R"("source":{"kind":"image"},"crop":{"x":0,"y":0,"width":3,"height":2},)"
        R"("width":3,"height":2)";
    const std::string folder = "data/com.tevran.quillex/agent-inbox/" + id + "/";
    dir.write(folder + "image.png", png);
    dir.write(folder + "summary.json", summary + "}");
    dir.write(
        folder + "annotation.json",
        summary +
            R"(,"imagePlacement":[0,0,3,2],"annotations":[{"kind":"text","text":"fix me"}]})");
    return id;
}

TEST_F(CliApp, InboxItemsReachTheToolAndTheMcpServer) {
    image::Image img;
    img.width = 3;
    img.height = 2;
    img.stride = 12;
    img.pixels.assign(24, 200);
    const auto encoded = image::encode_png(image::view_of(img));
    ASSERT_TRUE(encoded.has_value());
    const std::string png(encoded->begin(), encoded->end());
    const std::string id = write_inbox_item(dir, png);

    const Outcome listed = run_cli({"--json", "ai", "inbox", "list"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    const json::Value list = parse_json(listed.out);
    ASSERT_EQ(list.find("annotations")->as_array().size(), 1u) << listed.out;
    EXPECT_EQ(list.find("annotations")->as_array()[0].find("id")->as_string(), id);

    const Outcome latest =
        run_cli({"--json", "ai", "inbox", "latest", "-o", out_path("latest.png")});
    ASSERT_EQ(latest.status, 0) << latest.err;
    const json::Value meta = parse_json(latest.out);
    EXPECT_EQ(meta.find("width")->as_u64(), 3u);
    EXPECT_EQ(meta.find("annotation")->find("annotations")->as_array()[0].find("text")->as_string(),
              "fix me");
    EXPECT_EQ(dir.read("out/latest.png"), png);

    const Outcome got = run_cli({"--json", "ai", "inbox", "get", id});
    ASSERT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(parse_json(got.out).find("annotation")->find("id")->as_string(), id);

    const std::string input =
        R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})"
        "\n"
        R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
        "\n"
        R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"get_latest_annotation"}})"
        "\n";
    const Outcome mcp = run_cli({"mcp"}, input);
    ASSERT_EQ(mcp.status, 0) << mcp.err;
    const std::string second = mcp.out.substr(mcp.out.find('\n') + 1);
    const json::Value reply = parse_json(second.substr(0, second.find('\n')));
    ASSERT_NE(reply.find("result"), nullptr) << mcp.out;
    const auto& content = reply.find("result")->find("content")->as_array();
    ASSERT_EQ(content.size(), 2u) << second;
    EXPECT_EQ(content[0].find("type")->as_string(), "image");
    EXPECT_EQ(content[0].find("mimeType")->as_string(), "image/png");
    EXPECT_NE(content[1].find("text")->as_string().find("fix me"), std::string::npos);

    const Outcome cleared = run_cli({"--json", "ai", "inbox", "clear"});
    ASSERT_EQ(cleared.status, 0) << cleared.err;
    EXPECT_EQ(cleared.out, "{\"cleared\":1}\n");
    const Outcome empty = run_cli({"--json", "ai", "inbox", "latest"});
    ASSERT_EQ(empty.status, 0) << empty.err;
    EXPECT_EQ(empty.out, "null\n");
}

}  // namespace
}  // namespace quillex::cli_front
