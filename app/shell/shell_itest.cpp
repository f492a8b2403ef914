// The desktop app as a whole: the real program started under the test
// desktop, and commands sent from a real web view to the dispatcher.
#include <arpa/inet.h>
#include <fmt/format.h>
#include <glib.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "app/shell/app.hpp"
#include "app/shell/dispatcher.hpp"
#include "app/shell/web_bridge_fixture.hpp"
#include "platform/testing/processes.hpp"
#include "platform/testing/scoped_temp_dir.hpp"
#include "platform/testing/waiting.hpp"
#include "quillex/platform/files.hpp"
#include "quillex/platform/main_loop.hpp"
#include "quillex/platform/process.hpp"
#include "quillex/platform/webview.hpp"

namespace quillex::shell {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using platform::testing::wait_until;

class ProgramTest : public ::testing::Test {
  protected:
    ProgramTest() { ::chmod(runtime_.path().c_str(), 0700); }

    platform::SpawnOptions start(std::vector<std::string> arguments) const {
        platform::SpawnOptions options;
        options.program = QUILLEX_APP_BINARY;
        options.arguments = std::move(arguments);
        options.environment_mode = platform::EnvironmentMode::add;
        options.environment = {{"XDG_DATA_HOME", data_.path().string()},
                               {"XDG_RUNTIME_DIR", runtime_.path().string()}};
        options.stdout_mode = platform::StdioMode::null;
        options.stderr_mode = platform::StdioMode::null;
        return options;
    }
    fs::path cli_info() const { return data_.path() / "com.tevran.quillex" / "cli-info.json"; }
    fs::path socket() const { return runtime_.path() / "quillex-instance.sock"; }

    platform::testing::ScopedTempDir data_;
    platform::testing::ScopedTempDir runtime_;
};

TEST_F(ProgramTest, StartsOnceForwardsLaterStartsAndQuitsCleanly) {
    // How soon the app is ready is bench/shell_startup.sh's to judge.
    auto first = platform::spawn(start({"--background"}));
    ASSERT_TRUE(first) << first.error().text();
    ASSERT_TRUE(wait_until([&] { return fs::exists(cli_info()); }, 60s))
        << "no cli-info.json within 60 s";

    std::ifstream info(cli_info());
    const std::string text((std::istreambuf_iterator<char>(info)), {});
    EXPECT_EQ(
        text,
        fmt::format(
            "{{\n  \"appPath\": \"{0}\",\n  \"appStoreBuild\": false,\n  \"cliPath\": \"{1}\",\n  "
            "\"version\": \"0.4.3\"\n}}",
            fs::path(QUILLEX_APP_BINARY).string(),
            (fs::path(QUILLEX_APP_BINARY).parent_path() / "quillex-cli").string()));
    const auto written = fs::last_write_time(cli_info());
    EXPECT_TRUE(fs::exists(socket()));

    // A later start hands its arguments over and ends; it never becomes a
    // second app (which would write cli-info.json again).
    for (auto arguments : {std::vector<std::string>{"--background"},
                           std::vector<std::string>{"--background", "x"}}) {
        auto second = platform::run_captured(start(arguments), 60s);
        ASSERT_TRUE(second) << second.error().text();
        EXPECT_EQ(second->exit, (platform::ChildExit{platform::ChildExit::Kind::exited, 0}));
    }
    EXPECT_EQ(fs::last_write_time(cli_info()), written);
    EXPECT_EQ(first->wait_for(0ms)->kind, platform::ChildExit::Kind::timed_out)
        << "the first app ended";

    const std::vector<pid_t> helpers = platform::testing::running_children(first->pid());
    // The app alone is asked to end: its web helpers must end with it, and a
    // helper killed while it starts up would make WebKit abort the app.
    ASSERT_EQ(::kill(first->pid(), SIGTERM), 0);
    auto ended = first->wait_for(60s);
    ASSERT_TRUE(ended);
    EXPECT_EQ(*ended, (platform::ChildExit{platform::ChildExit::Kind::exited, 0}));
    EXPECT_FALSE(fs::exists(socket()));
    EXPECT_TRUE(wait_until(
        [&] {
            return std::none_of(helpers.begin(), helpers.end(),
                                [](pid_t pid) { return platform::testing::process_running(pid); });
        },
        30s))
        << "a helper process of the app outlived it";
}

TEST_F(ProgramTest, WorkerSwitchCountsOnlyInFirstPlace) {
    auto worker = platform::run_captured(start({"--pdf-render-worker", "--background"}), 10s);
    ASSERT_TRUE(worker);
    // It identifies itself and ends at the end of its input.
    EXPECT_EQ(worker->exit, (platform::ChildExit{platform::ChildExit::Kind::exited, 0}));
    EXPECT_EQ(worker->out, "\nQUILLEX-PDF-RENDER-WORKER 1\n");
    EXPECT_FALSE(fs::exists(socket())) << "the worker must not take the app's place";
}

// Whether something takes connections on the loopback port.
bool loopback_listens(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(std::uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

// A port the system just handed out on the loopback address and took back.
int free_loopback_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), length), 0);
    EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ::close(fd);
    return ntohs(address.sin_port);
}

// Whether a WebKit web process runs below `pid` (it may sit in a sandbox
// launcher, so the whole tree is searched).
bool runs_web_process(int pid) {
    for (pid_t child : platform::testing::running_children(pid)) {
        auto stat = platform::testing::proc_stat(child);
        if ((stat && stat->name == "WebKitWebProces") || runs_web_process(child)) return true;
    }
    return false;
}

// WebKit opens the inspector port that either variable names while it sets
// up its web processes, before the first one starts. Pages listed there can
// call every command of the app, so only development builds keep it.
TEST_F(ProgramTest, WebInspectorPortOpensOnlyInDevelopmentBuilds) {
    for (const char* variable : {"WEBKIT_INSPECTOR_HTTP_SERVER", "WEBKIT_INSPECTOR_SERVER"}) {
        SCOPED_TRACE(variable);
        const int port = free_loopback_port();
        auto options = start({});
        options.environment.emplace_back(variable, fmt::format("127.0.0.1:{}", port));
        auto app = platform::spawn(options);
        ASSERT_TRUE(app) << app.error().text();
        EXPECT_TRUE(wait_until([&] { return runs_web_process(app->pid()); }, 30s))
            << "no web process started";
#ifdef NDEBUG
        EXPECT_FALSE(loopback_listens(port)) << "a release build serves the inspector";
#else
        EXPECT_TRUE(wait_until([&] { return loopback_listens(port); }, 10s))
            << "a development build keeps the inspector";
#endif
        // The app alone is asked to end: a signal to its group would kill
        // a web process still starting, which WebKit answers with an abort.
        platform::testing::end_program(*app);
        (void)app->kill_group(SIGKILL);  // whatever of the app outlived it
    }
}

// A real web view calling commands: the page reports each answer through a
// test-only command that the bridge keeps before the dispatcher sees it.
class BridgeTest : public testing::WebBridgeTest {
  protected:
    bool spin_until_reports(std::size_t count) {
        return spin_until([&] { return reports_.size() >= count; }, 15s);
    }
};

TEST_F(BridgeTest, CommandsFromAWindowReachTheirHandlersAndAnswerBack) {
    page_ = R"(<script>
const q = window.__QUILLEX__;
const tell = (name, promise) => promise.then(
    v => q.invoke('test_report', {name, ok: v, label: q.label}),
    e => q.invoke('test_report', {name, err: e, label: q.label}));
(async () => {
  await tell('sync', q.invoke('setup_status', {}));
  await tell('argument', q.invoke('open_settings_tab', {}));
  await tell('async', q.invoke('get_history', {}));
  await tell('missing', q.invoke('open_print_screen_settings', {}));
  await tell('unknown', q.invoke('Setup_status', {}));
})();
</script>)";
    ASSERT_TRUE(app_->web()->create_window(
        {.label = "main", .url = "index.html", .title = "main", .visible = false}));
    ASSERT_TRUE(spin_until_reports(5)) << reports_.size() << " answers came back";
    std::map<std::string, json::Value> by_name;
    for (const auto& text : reports_) {
        auto value = json::parse(text);
        ASSERT_TRUE(value) << text;
        by_name[value->find("name")->as_string()] = *value;
        EXPECT_EQ(value->find("label")->as_string(), "main");
    }
    EXPECT_EQ(json::write(*by_name["sync"].find("ok")),
              R"({"printScreenOpensSnipping":false,"screenAccess":null,"shortcutError":null})");
    EXPECT_EQ(by_name["argument"].find("err")->as_string(),
              "invalid args `tab` for command `open_settings_tab`: command open_settings_tab "
              "missing required key tab");
    EXPECT_EQ(json::write(*by_name["async"].find("ok")), "[]");
    EXPECT_EQ(by_name["missing"].find("err")->as_string(), "not available in this build");
    EXPECT_EQ(by_name["unknown"].find("err")->as_string(), "Command Setup_status not found");
}

}  // namespace
}  // namespace quillex::shell
