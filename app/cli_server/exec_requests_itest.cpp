// The real program under the test desktop, asked over its socket as
// quillex-cli would ask it.
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <future>

#include "app/capture/screen_grab_itest_support.hpp"
#include "platform/testing/processes.hpp"
#include "platform/testing/scoped_temp_dir.hpp"
#include "platform/testing/waiting.hpp"
#include "quillex/platform/clipboard.hpp"
#include "quillex/platform/files.hpp"
#include "quillex/platform/main_loop.hpp"
#include "quillex/platform/process.hpp"
#include "shared/cli_ipc/client.hpp"
#include "shared/cli_ipc/endpoint.hpp"
#include "shared/cli_ipc/protocol.hpp"
#include "shared/image/image.hpp"
#include "shared/image/limits.hpp"
#include "shared/json/json.hpp"

namespace quillex::cli_server {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using capture::itest::matches;
using capture::itest::root_pattern;
using capture::itest::window_pattern;

// Whether a client can connect to the socket at `path`.
bool accepts(const fs::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    const bool connected =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

class RunningApp : public ::testing::Test {
  protected:
    void SetUp() override {
        ::chmod(runtime_.path().c_str(), 0700);
        ASSERT_TRUE(root_.ok()) << "no X display";
        platform::SpawnOptions options;
        options.program = QUILLEX_PROGRAM_DIR "/quillex";
        options.arguments = {"--background"};
        options.environment_mode = platform::EnvironmentMode::add;
        options.environment = {{"HOME", home_.path().string()},
                               {"XDG_DATA_HOME", data_.path().string()},
                               {"XDG_RUNTIME_DIR", runtime_.path().string()}};
        options.stdout_mode = platform::StdioMode::null;
        options.stderr_mode = platform::StdioMode::null;
        auto started = platform::spawn(options);
        ASSERT_TRUE(started) << started.error().text();
        app_.emplace(std::move(*started));
        auto path = cli_ipc::endpoint_path(
            platform::fixed_environment({{"XDG_RUNTIME_DIR", runtime_.path().string()}}),
            ::getuid(), data_folder(), false);
        ASSERT_TRUE(path);
        socket_ = *path;
        // The socket file is there a moment before the app listens on it.
        ASSERT_TRUE(capture::itest::wait_until([&] { return accepts(socket_); }, 10s))
            << "the app never listened";
    }

    void TearDown() override {
        if (!app_) return;
        // Only the app is asked to end, as a session's end asks it; a signal
        // to its whole group would also kill a web process still starting,
        // which WebKit answers by aborting the app.
        platform::testing::end_program(*app_);
        EXPECT_FALSE(fs::exists(socket_)) << "the socket outlived the app";
        (void)app_->kill_group(SIGKILL);  // whatever of the app outlived it
    }

    fs::path data_folder() const { return data_.path() / "com.tevran.quillex"; }

    struct Answer {
        json::Value response;
        std::optional<image::Image> screenshot;
    };
    // A request whose caller stays on the socket: placed here, announced
    // from another thread; the exchange ends when the app answers.
    struct Waiting {
        cli_ipc::RequestFolder folder;
        std::future<cli_ipc::Exchange> exchange;
    };
    std::optional<Waiting> announce(std::string_view request_json, std::chrono::seconds limit) {
        auto folder = cli_ipc::create_request_folder(data_folder(), request_json);
        EXPECT_TRUE(folder) << folder.error().text();
        if (!folder) return std::nullopt;
        auto exchange = std::async(std::launch::async, [this, name = folder->name, limit] {
            return cli_ipc::send_request_name(socket_, name,
                                              std::chrono::steady_clock::now() + limit);
        });
        return Waiting{std::move(*folder), std::move(exchange)};
    }
    // The caller gives up and removes its folder: the request ends within
    // `within`, and a client still on the socket is told `message`.
    void give_up(Waiting& waiting, std::string_view message, std::chrono::seconds within) {
        const auto removed = std::chrono::steady_clock::now();
        fs::remove_all(waiting.folder.path);
        ASSERT_EQ(waiting.exchange.wait_for(within + 5s), std::future_status::ready);
        const cli_ipc::Exchange ended = waiting.exchange.get();
        EXPECT_LT(std::chrono::steady_clock::now() - removed, within);
        EXPECT_EQ(ended.status, cli_ipc::ExchangeStatus::answered) << ended.detail;
        EXPECT_EQ(ended.response,
                  cli_ipc::write_cli_response(std::unexpected(cli_ipc::CliError{
                      std::string(message), cli_ipc::CliErrorCode::app_unavailable})));
        EXPECT_FALSE(fs::exists(waiting.folder.path));
    }

    // Places the request folder, announces it, reads the answer and the
    // returned image, and removes the folder as the tool does.
    Answer ask(std::string_view request_json) {
        auto folder = cli_ipc::create_request_folder(data_folder(), request_json);
        EXPECT_TRUE(folder) << folder.error().text();
        if (!folder) return {};
        auto exchange = cli_ipc::send_request_name(socket_, folder->name,
                                                   std::chrono::steady_clock::now() + 20s);
        EXPECT_EQ(exchange.status, cli_ipc::ExchangeStatus::answered) << exchange.detail;
        Answer answer;
        auto parsed = json::parse(exchange.response);
        EXPECT_TRUE(parsed) << exchange.response;
        if (parsed) answer.response = std::move(*parsed);
        if (fs::exists(folder->path / "screenshot")) {
            auto decoded = image::read_image_input_file(folder->path / "screenshot");
            EXPECT_TRUE(decoded) << decoded.error();
            if (decoded) answer.screenshot = std::move(*decoded);
        }
        fs::remove_all(folder->path);
        return answer;
    }

    static const json::Value& data_of(const Answer& answer) {
        static const json::Value none;
        const json::Value* data = answer.response.find("data");
        EXPECT_NE(data, nullptr);
        const json::Value* status = answer.response.find("status");
        EXPECT_EQ(status != nullptr ? json::write(*status) : "", R"("success")")
            << json::write(answer.response);
        return data != nullptr ? *data : none;
    }

    capture::itest::RootPattern root_;
    platform::testing::ScopedTempDir home_, data_, runtime_;
    std::optional<platform::Child> app_;
    fs::path socket_;
};

TEST_F(RunningApp, AnswersScreenshotsMonitorsAndWindowsWithRealData) {
    capture::itest::TestWindowProcess window({.width = 120, .height = 80});
    ASSERT_TRUE(window.id().has_value());

    const Answer monitors = ask(R"({"command":"monitors"})");
    EXPECT_EQ(json::write(data_of(monitors)),
              R"({"monitors":[{"id":)" +
                  json::write(*data_of(monitors).find("monitors")->as_array().at(0).find("id")) +
                  R"(,"name":"screen","rect":{"height":1080,"width":1920,"x":0,"y":0}}]})");

    const Answer windows = ask(R"({"command":"windows","include_minimized":false})");
    const auto& list = data_of(windows).find("windows")->as_array();
    const json::Value* ours = nullptr;
    for (const json::Value& w : list)
        if (w.find("id")->as_u64() == *window.id()) ours = &w;
    ASSERT_NE(ours, nullptr) << json::write(data_of(windows));
    EXPECT_EQ(ours->find("title")->as_string(), "Quillex test window \xc3\xbc");
    const json::Value& rect = *ours->find("rect");
    EXPECT_GE(rect.find("width")->as_u64(), 120u);
    EXPECT_GE(rect.find("height")->as_u64(), 80u);

    // A region of the root pattern away from the test window.
    const auto [wx, wy] = capture::itest::client_origin(*window.id());
    const int rx = wx > 600 ? 20 : 1500, ry = 700;
    const Answer region = ask(
        fmt::format(R"({{"command":"screenshot","region":{{"x":{},"y":{},"width":64,"height":48}},)"
                    R"("clipboard":false,"save_default":false,"return_image":true}})",
                    rx, ry));
    EXPECT_EQ(data_of(region).find("width")->as_u64(), 64u);
    ASSERT_TRUE(region.screenshot.has_value());
    ASSERT_EQ(region.screenshot->width, 64u);
    ASSERT_EQ(region.screenshot->height, 48u);
    EXPECT_TRUE(matches(*region.screenshot, 0, 0, 64, 48, root_pattern, rx, ry));
    // A region inside one monitor is grabbed alone: the pixels the whole
    // desktop's grab holds there, and the same desktop in the answer.
    const Answer desktop = ask(
        R"({"command":"screenshot","clipboard":false,"save_default":false,"return_image":true})");
    ASSERT_TRUE(desktop.screenshot.has_value());
    ASSERT_EQ(desktop.screenshot->width, 1920u);
    ASSERT_EQ(desktop.screenshot->height, 1080u);
    const image::Image& all = *desktop.screenshot;
    const image::Image& part = *region.screenshot;
    for (std::uint32_t y = 0; y < 48; ++y) {
        const std::uint8_t* from = all.pixels.data() + (ry + y) * all.stride + rx * 4;
        const std::uint8_t* got = part.pixels.data() + y * part.stride;
        ASSERT_TRUE(std::equal(got, got + 64 * 4, from)) << "row " << y;
    }
    EXPECT_EQ(json::write(*data_of(region).find("desktop")),
              json::write(*data_of(desktop).find("desktop")));

    // The window target: the window's own pixels.
    const Answer shot =
        ask(fmt::format(R"({{"command":"screenshot","window":{{"id":{}}},"clipboard":false,)"
                        R"("save_default":false,"return_image":true}})",
                        *window.id()));
    ASSERT_TRUE(shot.screenshot.has_value()) << json::write(shot.response);
    ASSERT_GE(shot.screenshot->width, 120u);
    // The reported rectangle may include the frame around the client area.
    const auto left =
        static_cast<std::uint32_t>(wx - static_cast<int>(rect.find("x")->as_u64().value_or(0)));
    const auto top =
        static_cast<std::uint32_t>(wy - static_cast<int>(rect.find("y")->as_u64().value_or(0)));
    EXPECT_TRUE(matches(*shot.screenshot, left, top, 120, 80, window_pattern, 0, 0));

    // A malformed request gets an error and nothing else happens.
    const Answer bad = ask(R"({"command":"screenshot","clipboard":1})");
    EXPECT_EQ(json::write(*bad.response.find("status")), R"("error")");
    EXPECT_FALSE(bad.screenshot.has_value());
}

// Colour picks of known pixels: a solid test window and the root pattern,
// at a point and under the pointer, and the history they leave.
TEST_F(RunningApp, PicksKnownPixelsAndKeepsThemNewestFirst) {
    const capture::itest::Rgb solid{12, 200, 99};
    capture::itest::TestWindowProcess window({.width = 120, .height = 80, .solid = solid});
    ASSERT_TRUE(window.id().has_value());
    const auto [wx, wy] = capture::itest::client_origin(*window.id());
    const auto hex = [](capture::itest::Rgb c) {
        return fmt::format("#{:02x}{:02x}{:02x}", c.r, c.g, c.b);
    };
    const auto pick = [&](std::string_view fields) {
        return ask(fmt::format(R"({{"command":"color_pick",{}}})", fields));
    };

    // The window shows once the window manager has framed it.
    Answer in_window;
    ASSERT_TRUE(capture::itest::wait_until(
        [&] {
            in_window = pick(fmt::format(R"("at":[{},{}],"format":"hex")", wx + 10, wy + 5));
            const json::Value* data = in_window.response.find("data");
            return data != nullptr && data->find("formatted") != nullptr &&
                   data->find("formatted")->as_string() == hex(solid);
        },
        20s))
        << json::write(in_window.response);
    EXPECT_EQ(json::write(data_of(in_window)),
              fmt::format(R"j({{"clipboard":false,"formatted":"{0}","hex":"{0}",)j"
                          R"j("hsl":"hsl(147.8 88.7% 41.6%)","oklch":"oklch(72.94% 0.1943 151)",)j"
                          R"j("rgb":[12,200,99],"rgbCss":"rgb(12 200 99)","x":{1},"y":{2}}})j",
                          hex(solid), wx + 10, wy + 5));

    // Under the pointer, in another case of the format's name.
    {
        Display* display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, wx + 60, wy + 40);
        XSync(display, False);
        XCloseDisplay(display);
    }
    const Answer cursor = pick(R"("cursor":true,"format":"RGB","clipboard":true)");
    EXPECT_EQ(data_of(cursor).find("formatted")->as_string(), "rgb(12 200 99)");
    EXPECT_EQ(json::write(*data_of(cursor).find("clipboard")), "true");
    // The app owns the clipboard now and hands the text to whoever asks.
    ASSERT_TRUE(platform::init_gui());
    EXPECT_TRUE(capture::itest::wait_until(
        [] { return platform::clipboard_read_text().value_or("") == "rgb(12 200 99)"; }, 10s));
    EXPECT_EQ(data_of(cursor).find("x")->as_u64(), static_cast<std::uint64_t>(wx + 60));
    EXPECT_EQ(data_of(cursor).find("y")->as_u64(), static_cast<std::uint64_t>(wy + 40));

    // The root pattern away from the window; the last pixel is inside.
    const int rx = wx > 600 ? 20 : 1500, ry = 700;
    const Answer root = pick(fmt::format(R"("at":[{},{}])", rx, ry));
    EXPECT_EQ(data_of(root).find("hex")->as_string(), hex(root_pattern(rx, ry)));
    const Answer corner = pick(R"("at":[1919,1079],"format":"oklch")");
    EXPECT_EQ(data_of(corner).find("hex")->as_string(), hex(root_pattern(1919, 1079)));

    struct Refusal {
        std::string fields;
        std::string message;
        cli_ipc::CliErrorCode code;
    };
    const Refusal refusals[] = {
        {R"("at":[1920,0])", "Coordinate (1920, 0) is outside the 1920 × 1080 desktop.",
         cli_ipc::CliErrorCode::invalid_arguments},
        {R"("at":[1,2],"cursor":true)", "Choose either --at or --cursor, not both.",
         cli_ipc::CliErrorCode::invalid_arguments},
        {R"("at":[1,2],"format":"rgba")", "Choose a colour format: hex, rgb, hsl, or oklch.",
         cli_ipc::CliErrorCode::invalid_arguments},
        {R"("at":[1,2],"format":"")", "Choose a colour format: hex, rgb, hsl, or oklch.",
         cli_ipc::CliErrorCode::invalid_arguments},
    };
    for (const Refusal& r : refusals) {
        const Answer refused = pick(r.fields);
        EXPECT_EQ(json::write(refused.response),
                  json::write(*json::parse(cli_ipc::write_cli_response(
                      std::unexpected(cli_ipc::CliError{r.message, r.code})))))
            << r.fields;
    }

    // Newest first, each colour once.
    const Answer history = ask(R"({"command":"color_history"})");
    std::vector<std::string> listed;
    for (const json::Value& c : data_of(history).find("colours")->as_array())
        listed.push_back(c.find("hex")->as_string());
    EXPECT_EQ(listed, (std::vector<std::string>{hex(root_pattern(1919, 1079)),
                                                hex(root_pattern(rx, ry)), hex(solid)}));
}

TEST_F(RunningApp, SavesIntoTheImageFolderAndKeepsItCleanOnErrors) {
    // The default image folder of the test home, made by the first save.
    const Answer saved =
        ask(R"({"command":"screenshot","region":{"x":300,"y":200,"width":40,"height":30},)"
            R"("clipboard":false,"save_default":true,"return_image":false})");
    const json::Value& data = data_of(saved);
    ASSERT_NE(data.find("path"), nullptr);
    ASSERT_TRUE(data.find("path")->is_string()) << json::write(saved.response);
    const fs::path path = data.find("path")->as_string();
    EXPECT_EQ(path.extension(), ".png");
    EXPECT_EQ(path.string().rfind(home_.path().string() + "/", 0), 0u) << path;
    auto file = image::read_image_input_file(path);
    ASSERT_TRUE(file) << file.error();
    ASSERT_EQ(file->width, 40u);
    ASSERT_EQ(file->height, 30u);
    EXPECT_TRUE(matches(*file, 0, 0, 40, 30, root_pattern, 300, 200));
    const fs::path folder = path.parent_path();
    auto names = [&] {
        std::vector<std::string> all;
        for (const auto& e : fs::directory_iterator(folder))
            all.push_back(e.path().filename().string());
        return all;
    };
    EXPECT_EQ(names(), std::vector<std::string>{path.filename().string()});

    struct Case {
        const char* name;
        std::string request;
        std::string response;
    };
    const Case cases[] = {
        {"region outside the desktop",
         R"({"command":"screenshot","region":{"x":1900,"y":0,"width":40,"height":30},"clipboard":false,)"
         R"("save_default":true,"return_image":true})",
         R"({"data":{"code":"invalid_arguments","error":"Region must fit within the 1920 × 1080 image."},)"
         R"("status":"error"})"},
        {"remembered region with the setting off",
         R"({"command":"screenshot","region":null,"format":null,"quality":null,"clipboard":false,)"
         R"("save_default":true,"return_image":false,"options":{"last_region":true}})",
         R"({"data":{"error":"No remembered region. Enable Remember region and select an area in Quillex."},)"
         R"("status":"error"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Answer refused = ask(c.request);
        EXPECT_EQ(json::write(refused.response), c.response);  // keys in byte order once parsed
        EXPECT_FALSE(refused.screenshot.has_value());
        EXPECT_EQ(names(), std::vector<std::string>{path.filename().string()});
    }
}

// The caller's standard output, passed with the name, takes a streamed
// screenshot instead of the request folder, and the app closes it when done;
// an output that fails is the request's error; one that is no pipe, file or
// character device is left alone and the image goes into the folder.
TEST_F(RunningApp, AStreamedScreenshotGoesToTheOutputThatCameWithIt) {
    const std::string request =
        R"({"command":"screenshot","region":{"x":300,"y":200,"width":640,"height":480},)"
        R"("format":"png","quality":null,"clipboard":false,"save_default":false,)"
        R"("return_image":true,"options":{"stream_output":true}})";
    struct Sent {
        cli_ipc::Exchange exchange;
        bool file_left = false;  // a `screenshot` file in the folder
    };
    const auto send = [&](int output) {
        auto folder = cli_ipc::create_request_folder(data_folder(), request);
        EXPECT_TRUE(folder) << folder.error().text();
        if (!folder) return Sent{};
        Sent sent{cli_ipc::send_request_name(socket_, folder->name,
                                             std::chrono::steady_clock::now() + 20s, output),
                  fs::exists(folder->path / "screenshot")};
        fs::remove_all(folder->path);
        return sent;
    };
    const auto status_of = [](const cli_ipc::Exchange& exchange) {
        auto parsed = json::parse(exchange.response);
        EXPECT_TRUE(parsed) << exchange.response;
        const json::Value* status = parsed ? parsed->find("status") : nullptr;
        return status != nullptr && status->is_string() ? status->as_string() : std::string();
    };
    {
        int fds[2];
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        platform::UniqueFd read_end(fds[0]), write_end(fds[1]);
        // Read to the end of the pipe: it ends only once the app closed its copy.
        auto image = std::async(std::launch::async,
                                [fd = read_end.get()] { return platform::read_all(fd, 64 << 20); });
        const Sent sent = send(write_end.get());
        write_end = platform::UniqueFd();
        ASSERT_EQ(sent.exchange.status, cli_ipc::ExchangeStatus::answered) << sent.exchange.detail;
        EXPECT_EQ(status_of(sent.exchange), "success") << sent.exchange.response;
        EXPECT_FALSE(sent.file_left) << "the image also went into the folder";
        ASSERT_EQ(image.wait_for(20s), std::future_status::ready) << "the app kept the pipe open";
        auto bytes = image.get();
        ASSERT_TRUE(bytes) << bytes.error().text();
        auto decoded = image::decode_image(
            std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()),
            image::Format::Png);
        ASSERT_TRUE(decoded) << "the pipe holds no PNG";
        ASSERT_EQ(decoded->width, 640u);
        ASSERT_EQ(decoded->height, 480u);
        EXPECT_TRUE(matches(*decoded, 0, 0, 640, 480, root_pattern, 300, 200));
    }
    {
        // Nobody reads: the write's error, never a success (nor a dead app).
        int fds[2];
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        ::close(fds[0]);
        platform::UniqueFd write_end(fds[1]);
        const Sent sent = send(write_end.get());
        ASSERT_EQ(sent.exchange.status, cli_ipc::ExchangeStatus::answered) << sent.exchange.detail;
        EXPECT_EQ(
            sent.exchange.response,
            cli_ipc::write_cli_response(std::unexpected(cli_ipc::CliError{
                platform::IoError::from_errno(EPIPE).text(), cli_ipc::CliErrorCode::failure})));
        EXPECT_FALSE(sent.file_left);
    }
    {
        // A socket is no place for it: the folder gets the image as before,
        // and nothing reaches the socket.
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        platform::UniqueFd ours(pair[0]), passed(pair[1]);
        const Sent sent = send(passed.get());
        passed = platform::UniqueFd();
        ASSERT_EQ(sent.exchange.status, cli_ipc::ExchangeStatus::answered) << sent.exchange.detail;
        EXPECT_EQ(status_of(sent.exchange), "success") << sent.exchange.response;
        EXPECT_TRUE(sent.file_left);
        char byte = 0;
        EXPECT_EQ(::recv(ours.get(), &byte, 1, 0), 0) << "bytes reached the socket";
    }
}

// A recipe's window size: the window is resized to it before the capture,
// the reply says from what to what, and a window that cannot take the size
// is an error without an image.
TEST_F(RunningApp, ARecipeWindowSizeResizesTheWindowBeforeItIsCaptured) {
    capture::itest::TestWindowProcess window({.width = 300, .height = 180});
    ASSERT_TRUE(window.id().has_value());
    const std::uint32_t id = *window.id();
    auto request = [id](std::uint32_t width, std::uint32_t height) {
        return fmt::format(
            R"({{"command":"screenshot","window":{{"id":{}}},"format":"png","clipboard":false,)"
            R"("save_default":false,"return_image":true,"options":{{"stream_output":true,)"
            R"("recipe":{{"window_size":{{"width":{},"height":{}}}}}}}}})",
            id, width, height);
    };
    const Answer windows = ask(R"({"command":"windows","include_minimized":false})");
    const json::Value* rect = nullptr;
    for (const json::Value& w : data_of(windows).find("windows")->as_array())
        if (w.find("id")->as_u64() == id) rect = w.find("rect");
    ASSERT_NE(rect, nullptr) << json::write(data_of(windows));
    const std::uint64_t old_width = *rect->find("width")->as_u64();
    const std::uint64_t old_height = *rect->find("height")->as_u64();

    const Answer resized = ask(request(400, 250));
    ASSERT_TRUE(resized.screenshot.has_value()) << json::write(resized.response);
    EXPECT_EQ(resized.screenshot->width, 400u);
    EXPECT_EQ(resized.screenshot->height, 250u);
    const json::Value* reported = data_of(resized).find("windowResize");
    ASSERT_NE(reported, nullptr) << json::write(resized.response);
    EXPECT_EQ(json::write(*reported), fmt::format(R"({{"newSize":{{"height":250,"width":400}},)"
                                                  R"("oldSize":{{"height":{},"width":{}}}}})",
                                                  old_height, old_width));

    // Already of the size: captured as it is, nothing to report.
    const Answer again = ask(request(400, 250));
    ASSERT_TRUE(again.screenshot.has_value()) << json::write(again.response);
    EXPECT_EQ(again.screenshot->width, 400u);
    EXPECT_EQ(data_of(again).find("windowResize"), nullptr) << json::write(again.response);

    {
        // Fixed-size hints, as a window that cannot be resized sets them.
        Display* d = XOpenDisplay(nullptr);
        XWindowAttributes a{};
        XGetWindowAttributes(d, id, &a);
        XSizeHints hints{};
        hints.flags = PMinSize | PMaxSize;
        hints.min_width = hints.max_width = a.width;
        hints.min_height = hints.max_height = a.height;
        XSetWMNormalHints(d, id, &hints);
        XSync(d, False);
        XCloseDisplay(d);
    }
    const Answer refused = ask(request(500, 300));
    EXPECT_EQ(json::write(refused.response),
              fmt::format(R"({{"data":{{"error":"Could not resize window {} from 400 × 250 )"
                          R"(to 500 × 300 pixels: the window's size limits rule the size out."}},)"
                          R"("status":"error"}})",
                          id));
    EXPECT_FALSE(refused.screenshot.has_value());
}

// True while a mapped top-level window covers the whole screen: the
// capture overlay (this display has no other such window).
bool overlay_shown() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return false;
    const int screen = DefaultScreen(display);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    bool found = false;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) != 0) {
        for (unsigned i = 0; i < count && !found; ++i) {
            XWindowAttributes a{};
            found = XGetWindowAttributes(display, children[i], &a) != 0 &&
                    a.map_state == IsViewable && a.width >= DisplayWidth(display, screen) &&
                    a.height >= DisplayHeight(display, screen);
        }
        if (children != nullptr) XFree(children);
    }
    XCloseDisplay(display);
    return found;
}

TEST_F(RunningApp, DrawnAreaWaitsForTheUserAndEndsWithItsRequest) {
    constexpr std::string_view kSelect =
        R"({"command":"screenshot","clipboard":false,"save_default":false,)"
        R"("return_image":true,"options":{"select":true}})";
    // An overlay the app gave up on (it opened later than the app allows, as
    // a loaded machine can make it) ends its request: that one is sent again.
    std::optional<Waiting> first;
    for (int attempt = 0; attempt < 3; ++attempt) {
        first = announce(kSelect, 20s);
        ASSERT_TRUE(first);
        if (platform::testing::wait_until(
                [&] {
                    return overlay_shown() ||
                           first->exchange.wait_for(0s) == std::future_status::ready;
                },
                15s) &&
            first->exchange.wait_for(0s) == std::future_status::timeout)
            break;
        if (first->exchange.wait_for(0s) != std::future_status::ready) break;
        const cli_ipc::Exchange ended = first->exchange.get();
        ASSERT_NE(ended.response.find("The selection overlay did not open."), std::string::npos)
            << ended.response;
        first.reset();
    }
    ASSERT_TRUE(first) << "the overlay never opened in time";
    // While the overlay waits for the user, a second drawn area is refused.
    ASSERT_TRUE(platform::testing::wait_until(overlay_shown, 15s)) << "the overlay never showed";
    ASSERT_EQ(first->exchange.wait_for(0s), std::future_status::timeout)
        << first->exchange.get().response;
    const Answer second = ask(kSelect);
    EXPECT_EQ(json::write(second.response),
              R"({"data":{"error":"A CLI selection is already in progress."},"status":"error"})");

    // The caller gives up: the overlay closes and the request ends at once.
    // Its folder is gone, so the answer reaches only a client still on the
    // socket, which is told that the request expired.
    give_up(*first, "The selection request expired.", 10s);
    const Answer monitors = ask(R"({"command":"monitors"})");
    EXPECT_NE(data_of(monitors).find("monitors"), nullptr);
}

// A pick without a point waits for the user in the overlay; a second one is
// refused while a direct pick still runs, and the caller giving up closes
// the overlay.
TEST_F(RunningApp, AnInteractivePickWaitsForTheUserAndEndsWithItsRequest) {
    auto first = announce(R"({"command":"color_pick","format":"hex"})", 20s);
    ASSERT_TRUE(first);
    ASSERT_TRUE(platform::testing::wait_until(overlay_shown, 15s)) << "the overlay never showed";
    ASSERT_EQ(first->exchange.wait_for(0s), std::future_status::timeout)
        << first->exchange.get().response;
    const Answer second = ask(R"({"command":"color_pick"})");
    EXPECT_EQ(json::write(second.response),
              R"({"data":{"error":"A CLI colour pick is already in progress."},"status":"error"})");
    const Answer direct = ask(R"({"command":"color_pick","at":[5,6]})");
    EXPECT_NE(data_of(direct).find("formatted"), nullptr);

    give_up(*first, "The colour picker request expired.", 10s);
    EXPECT_TRUE(platform::testing::wait_until([] { return !overlay_shown(); }, 15s))
        << "the overlay stayed open";
}

// A delayed screenshot whose caller gives up mid-delay (its folder removed)
// is told at once that it expired, not after the delay without a word.
TEST_F(RunningApp, ADelayedScreenshotWhoseFolderGoesExpiresAtOnce) {
    auto delayed = announce(R"({"command":"screenshot","clipboard":false,"save_default":false,)"
                            R"("return_image":true,"options":{"delay_ms":20000}})",
                            30s);
    ASSERT_TRUE(delayed);
    ASSERT_TRUE(platform::testing::wait_until(
        [&] { return fs::exists(delayed->folder.path / cli_ipc::processing_file_name); }, 15s));
    give_up(*delayed, "The screenshot request expired.", 5s);
    // The countdown is over: another capture may start.
    const Answer monitors = ask(R"({"command":"monitors"})");
    EXPECT_NE(data_of(monitors).find("monitors"), nullptr);
}

}  // namespace
}  // namespace quillex::cli_server
