// Agent captures through `quillex-cli mcp` against the real app: refused
// until the user allows them in settings.json, then answered with the image
// at the agent's size and a notification that tells the user.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/gui/notifications_itest_service.hpp"
#include "platform/testing/processes.hpp"
#include "shared/image/base64.hpp"
#include "shared/image/image.hpp"
#include "tests/flow_support/cli_flow.hpp"

namespace quillex {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Builds the input of an MCP session, runs it through `quillex-cli mcp` and reads the answers line
// by line. The initialize request takes id 1 and the tool calls count up from 2; in the parsed
// output, entry 0 answers initialize and the calls follow in order. The test makes a call that is
// refused, ends the app, permits captures in settings.json and calls again. The app is ended in
// between because it must read the file anew, and a notification service has to be in place before
// the permitted calls.
std::string mcp_input(const std::vector<std::string>& calls) {
    std::string input =
        R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})"
        "\n"
        R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
        "\n";
    int id = 2;
    for (const std::string& call : calls)
        input += R"({"jsonrpc":"2.0","id":)" + std::to_string(id++) +
                 R"(,"method":"tools/call","params":)" + call + "}\n";
    return input;
}

// Splits at newlines. Text after the last newline is dropped and a line that is not JSON is
// skipped, so callers check the count before they index. The initialized notification has no id
// and gets no reply, so a session with one call gives two entries.
std::vector<json::Value> replies(const std::string& out) {
    std::vector<json::Value> lines;
    for (std::size_t start = 0; start < out.size();) {
        const std::size_t end = out.find('\n', start);
        if (end == std::string::npos) break;
        if (auto parsed = json::parse(out.substr(start, end - start))) lines.push_back(*parsed);
        start = end + 1;
    }
    return lines;
}

class AgentFlow : public testing::CliFlow {
  protected:
    // Ends the app this test started, so that it reads settings.json anew.
    void stop_app() {
        // A failed ASSERT here leaves only this helper; the test itself goes on.
        const auto pid = app_pid();
        ASSERT_TRUE(pid.has_value());
        platform::testing::end_program(*pid);
    }
    void allow_agent_captures() {
        const fs::path file = data_folder() / "settings.json";
        // Starts from the settings the app wrote, so that only the one key changes. The file must
        // already exist, which the test ensures by changing a setting first.
        auto settings = json::parse(dir.read("data/com.tevran.quillex/settings.json"));
        ASSERT_TRUE(settings && settings->is_object());
        (*settings)["allowAgentCapture"] = json::Value(true);
        std::ofstream(file, std::ios::trunc) << json::write_indented(*settings);
    }
};

TEST_F(AgentFlow, McpScreenshotToolsReturnTheImageOnceAllowed) {
    // The first change writes settings.json; agents are still refused.
    answer({"settings", "set", "jpegQuality", "85"});
    const std::string region_call =
        R"({"name":"capture_region","arguments":{"x":0,"y":0,"width":64,"height":48}})";
    const auto refused = replies(run_cli({"mcp"}, mcp_input({region_call})).out);
    ASSERT_EQ(refused.size(), 2u);
    // The refusal arrives inside an ordinary result, with its code under _meta, not as a JSON-RPC
    // error.
    EXPECT_EQ(json::write_compact(*refused[1].find("result")->find("_meta")),
              R"({"quillex/errorCode":"permission_denied"})");
    stop_app();
    allow_agent_captures();

    // The notification must reach the user, so a service has to own the
    // name; another test may hold it for a moment.
    std::unique_ptr<platform::testing::FakeNotificationService> service;
    ASSERT_TRUE(platform::testing::wait_until(
        [&] {
            // Each try replaces the service of the last one; the one that owns the name stays in
            // `service` to be asked later what it showed.
            service = std::make_unique<platform::testing::FakeNotificationService>();
            return service->owns_name();
        },
        60s))
        << "no notification service could be played on the session bus";

    const auto run = run_cli(
        {"mcp"},
        mcp_input({region_call, R"({"name":"capture_screen","arguments":{"max_edge":100}})"}));
    const auto lines = replies(run.out);
    ASSERT_EQ(lines.size(), 3u) << run.out << run.err;
    struct Expected {
        std::uint32_t width, height;
        std::string source;
    };
    // Listed in the order of the two calls, as the loop pairs them by index. The second height
    // comes from 1080 × 100 / 1920 = 56.25, which gives 56.
    const Expected expected[] = {
        {64, 48, R"({"kind":"region","rect":{"height":48,"width":64,"x":0,"y":0}})"},
        {100, 56, R"({"kind":"desktop"})"},  // 1920 × 1080 scaled to an edge of 100
    };
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const json::Value* result = lines[i + 1].find("result");
        ASSERT_NE(result, nullptr) << json::write_compact(lines[i + 1]);
        // A successful result has no isError key at all, not one set to false.
        EXPECT_EQ(result->find("isError"), nullptr) << json::write_compact(*result);
        const auto& content = result->find("content")->as_array();
        ASSERT_EQ(content.size(), 2u) << json::write_compact(*result);
        EXPECT_EQ(content[0].find("type")->as_string(), "image");
        EXPECT_EQ(content[0].find("mimeType")->as_string(), "image/png");
        auto png = image::base64_decode(content[0].find("data")->as_string());
        ASSERT_TRUE(png);
        auto decoded = image::decode_image(*png, image::Format::Png);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->width, expected[i].width);
        EXPECT_EQ(decoded->height, expected[i].height);
        // The second content item is text that itself holds JSON, so it needs a parse of its own.
        const auto data = json::parse(content[1].find("text")->as_string());
        ASSERT_TRUE(data);
        EXPECT_EQ(json::write_compact(*data->find("source")), expected[i].source);
        EXPECT_EQ(data->find("width")->as_u64(), expected[i].width);
    }
    const auto shown = service->shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].summary, "A coding agent captured the screen");
    EXPECT_EQ(shown[0].body, "Capture region · 0, 0 · 64 × 48");
    // Only the region capture has details to show; for the whole screen the body stays empty.
    EXPECT_EQ(shown[1].body, "");
}

}  // namespace
}  // namespace quillex
