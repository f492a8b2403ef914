// A scripted MCP session, checked reply by reply.
#include "cli/front/mcp.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "cli/front/front_testing.hpp"

namespace quillex::cli_front {
namespace {

using testing::FakeApp;

// One line fed to the session and the exact compact JSON expected back.
struct Exchange {
    std::string line;
    std::string reply;  // empty: no reply
};

// Feeds the lines in order to the one session, so the state reached by one line decides the reply
// to the next, and a script cannot be reordered freely. No reply is compared as an empty string,
// which a written JSON value can never equal.
void play(FakeApp& app, McpSession& session, const std::vector<Exchange>& script) {
    const cli_ipc::SendRequest send = app.context().send;
    for (const Exchange& e : script) {
        std::optional<json::Value> reply = mcp_handle_line(session, e.line, send);
        EXPECT_EQ(reply ? json::write_compact(*reply) : std::string(), e.reply) << e.line;
    }
}

// The keys stand in alphabetical order, as the writer puts them out, and not in the order of
// mcp.cpp. The version is the one the script asks for, echoed.
constexpr std::string_view initialize_reply =
    R"({"id":1,"jsonrpc":"2.0","result":{"capabilities":{"tools":{}},"protocolVersion":"2025-06-18","serverInfo":{"name":"quillex","version":"0.4.3"}}})";

// Takes a session from fresh over initialized to ready and probes each state with messages it must
// refuse, along with malformed envelopes and ids.
TEST(McpSession, StatesAndErrors) {
    FakeApp app;
    McpSession session;
    // The order carries the meaning. The first initialized notification comes too early and has no
    // effect, so tools/list is still refused after it. The initialize with version 5 fails and
    // leaves the session fresh, so the next one succeeds; that line ends in a carriage return,
    // which JSON takes as white space, so CRLF input works too. Ids 6 and 7 show that a missing
    // version is reported ahead of the state. With an id, notifications/initialized is a request,
    // and there is no such method.
    play(
        app, session,
        {
            {R"({"jsonrpc":"2.0","id":"a","method":"ping"})",
             R"({"id":"a","jsonrpc":"2.0","result":{}})"},
            {"", R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})"},
            {"[1,2]",
             R"({"error":{"code":-32600,"message":"Invalid Request"},"id":null,"jsonrpc":"2.0"})"},
            {R"({"jsonrpc":"2.0","id":1.5,"method":"ping"})",
             R"({"error":{"code":-32600,"message":"Invalid Request"},"id":null,"jsonrpc":"2.0"})"},
            // -0 is a whole number too, echoed as it came.
            {R"({"jsonrpc":"2.0","id":-0,"method":"ping"})",
             R"({"id":-0,"jsonrpc":"2.0","result":{}})"},
            // Written with a fraction or an exponent, zero is no whole number.
            {R"({"jsonrpc":"2.0","id":-0.0,"method":"ping"})",
             R"({"error":{"code":-32600,"message":"Invalid Request"},"id":null,"jsonrpc":"2.0"})"},
            {R"({"jsonrpc":"2.0","id":-0e0,"method":"ping"})",
             R"({"error":{"code":-32600,"message":"Invalid Request"},"id":null,"jsonrpc":"2.0"})"},
            {R"({"jsonrpc":"2.0","id":0.5,"method":"ping"})",
             R"({"error":{"code":-32600,"message":"Invalid Request"},"id":null,"jsonrpc":"2.0"})"},
            {R"({"jsonrpc":"2.0","id":true,"method":"ping"})",
             R"({"error":{"code":-32600,"message":"Invalid Request"},"id":null,"jsonrpc":"2.0"})"},
            {R"({"jsonrpc":"1.0","id":4,"method":"ping"})",
             R"({"error":{"code":-32600,"message":"Invalid Request"},"id":4,"jsonrpc":"2.0"})"},
            {R"({"jsonrpc":"2.0","id":5,"result":{}})",
             R"({"error":{"code":-32600,"message":"Invalid Request"},"id":5,"jsonrpc":"2.0"})"},
            {R"({"jsonrpc":"2.0","method":7})",
             R"({"error":{"code":-32600,"message":"Invalid Request"},"id":null,"jsonrpc":"2.0"})"},
            {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", ""},
            {R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})",
             R"({"error":{"code":-32002,"message":"The MCP session is not initialized"},"id":2,"jsonrpc":"2.0"})"},
            {R"({"jsonrpc":"2.0","id":3,"method":"initialize","params":{"protocolVersion":5}})",
             R"({"error":{"code":-32602,"message":"A protocolVersion string is required"},"id":3,"jsonrpc":"2.0"})"},
            {"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"initialize\",\"params\":{"
             "\"protocolVersion\":\"2025-06-18\"}}\r",
             std::string(initialize_reply)},
            {R"({"jsonrpc":"2.0","id":6,"method":"initialize","params":{}})",
             R"({"error":{"code":-32602,"message":"A protocolVersion string is required"},"id":6,"jsonrpc":"2.0"})"},
            {R"({"jsonrpc":"2.0","id":7,"method":"initialize","params":{"protocolVersion":"x"}})",
             R"({"error":{"code":-32600,"message":"The MCP session is already initialized"},"id":7,"jsonrpc":"2.0"})"},
            {R"({"jsonrpc":"2.0","id":8,"method":"tools/call","params":{"name":"get_status"}})",
             R"({"error":{"code":-32002,"message":"The MCP session is not initialized"},"id":8,"jsonrpc":"2.0"})"},
            {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", ""},
            {R"({"jsonrpc":"2.0","id":9,"method":"notifications/initialized"})",
             R"({"error":{"code":-32601,"message":"Method not found"},"id":9,"jsonrpc":"2.0"})"},
            {R"({"jsonrpc":"2.0","id":10,"method":"tools/call","params":{"name":"capture_everything"}})",
             R"({"error":{"code":-32602,"message":"Unknown or missing tool name"},"id":10,"jsonrpc":"2.0"})"},
        });
    // Pings, the handshake and protocol errors are answered by the session itself, so no request
    // may have gone out.
    EXPECT_TRUE(app.sent.empty());
}

// Valid JSON is never a parse error: a number beyond a double's range or 64
// bits is read, an id beyond 64 bits is no id (the message is invalid), and a
// tool argument that needs a number refuses it as a bad argument.
TEST(McpSession, NumbersBeyondTheirRangeAreReadNotParseErrors) {
    FakeApp app;
    McpSession session;
    // 310 sevens are about 7.8e309, beyond the largest double of about 1.8e308. The error for
    // max_edge below repeats all the digits, which works only because the session keeps the
    // number's text.
    const std::string digits310(310, '7');
    const std::string huge_id = "-" + digits310;
    // The handshake comes late on purpose of the check: the same tools/call with a name of 1e400
    // is refused for the state before it (-32002) and for the name after it (-32602). In the last
    // two calls 1e400 has an exponent and so the wrong type for u32, while the 310 digits are a
    // whole number and so a bad value for i64.
    play(
        app, session,
        {
            {R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"x":1e400,"y":-1e-400}})",
             R"({"id":1,"jsonrpc":"2.0","result":{}})"},
            // The ends of 64 bits are ids; one step beyond either is not.
            {R"({"jsonrpc":"2.0","id":18446744073709551615,"method":"ping"})",
             R"({"id":18446744073709551615,"jsonrpc":"2.0","result":{}})"},
            {R"({"jsonrpc":"2.0","id":-9223372036854775808,"method":"ping"})",
             R"({"id":-9223372036854775808,"jsonrpc":"2.0","result":{}})"},
            {R"({"jsonrpc":"2.0","id":18446744073709551616,"method":"ping"})",
             R"({"error":{"code":-32600,"message":"Invalid Request"},"id":null,"jsonrpc":"2.0"})"},
            {R"({"jsonrpc":"2.0","id":-9223372036854775809,"method":"ping"})",
             R"({"error":{"code":-32600,"message":"Invalid Request"},"id":null,"jsonrpc":"2.0"})"},
            {R"({"jsonrpc":"2.0","id":)" + digits310 + R"(,"method":"ping"})",
             R"({"error":{"code":-32600,"message":"Invalid Request"},"id":null,"jsonrpc":"2.0"})"},
            {R"({"jsonrpc":"2.0","id":)" + huge_id + R"(,"method":"ping"})",
             R"({"error":{"code":-32600,"message":"Invalid Request"},"id":null,"jsonrpc":"2.0"})"},
            // A notification is still no notification with such an id.
            {R"({"jsonrpc":"2.0","id":18446744073709551616,"method":"notifications/initialized"})",
             R"({"error":{"code":-32600,"message":"Invalid Request"},"id":null,"jsonrpc":"2.0"})"},
            // Not a whole number: the id has a wrong type.
            {R"({"jsonrpc":"2.0","id":1e400,"method":"ping"})",
             R"({"error":{"code":-32600,"message":"Invalid Request"},"id":null,"jsonrpc":"2.0"})"},
            {R"({"jsonrpc":"2.0","id":2,"method":"initialize","params":{"protocolVersion":1e400}})",
             R"({"error":{"code":-32602,"message":"A protocolVersion string is required"},"id":2,"jsonrpc":"2.0"})"},
            {R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":1e400}})",
             R"({"error":{"code":-32002,"message":"The MCP session is not initialized"},"id":3,"jsonrpc":"2.0"})"},
            // Text that is not JSON still is.
            {R"({"jsonrpc":"2.0","id":4,"method":"ping","params":{"x":1e}})",
             R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})"},
            {R"({"jsonrpc":"2.0","id":5,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})",
             R"({"id":5,"jsonrpc":"2.0","result":{"capabilities":{"tools":{}},"protocolVersion":"2025-06-18","serverInfo":{"name":"quillex","version":"0.4.3"}}})"},
            {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", ""},
            {R"({"jsonrpc":"2.0","id":6,"method":"tools/call","params":{"name":1e400}})",
             R"({"error":{"code":-32602,"message":"Unknown or missing tool name"},"id":6,"jsonrpc":"2.0"})"},
            {R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"capture_region","arguments":{"x":1e400,"y":0,"width":1,"height":1}}})",
             R"({"id":7,"jsonrpc":"2.0","result":{"_meta":{"quillex/errorCode":"invalid_arguments"},"content":[{"text":"invalid type: floating point `1e400`, expected u32","type":"text"}],"isError":true}})"},
            {R"({"jsonrpc":"2.0","id":8,"method":"tools/call","params":{"name":"capture_screen","arguments":{"max_edge":)" +
                 digits310 + "}}}",
             R"({"id":8,"jsonrpc":"2.0","result":{"_meta":{"quillex/errorCode":"invalid_arguments"},"content":[{"text":"invalid value: integer `)" +
                 digits310 + R"(`, expected i64","type":"text"}],"isError":true}})"},
        });
    // The two calls that reached a known tool failed on their arguments, before anything was sent.
    EXPECT_TRUE(app.sent.empty());
}

// A version that is not on the server's list does not fail the handshake: the reply is a success
// that names the newest one, for the agent to judge.
TEST(McpSession, OtherVersionsGetTheNewest) {
    FakeApp app;
    McpSession session;
    play(
        app, session,
        {{R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2024-11-05"}})",
          R"({"id":1,"jsonrpc":"2.0","result":{"capabilities":{"tools":{}},"protocolVersion":"2025-11-25","serverInfo":{"name":"quillex","version":"0.4.3"}}})"}});
}

// Uses one ready session for the list and for calls that succeed, return a bad format, find no
// annotation or fail. Each answer or failure is set up just before the call that consumes it.
TEST(McpSession, ToolsListAndCalls) {
    FakeApp app;
    McpSession session;
    const cli_ipc::SendRequest send = app.context().send;
    // The replies are dropped: these two lines only bring the session to ready, without which each
    // call below would get -32002.
    mcp_handle_line(
        session,
        R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25"}})",
        send);
    mcp_handle_line(session, R"({"jsonrpc":"2.0","method":"notifications/initialized"})", send);

    auto list = mcp_handle_line(session, R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})", send);
    ASSERT_TRUE(list);
    const json::Array& tools = list->find("result")->find("tools")->as_array();
    ASSERT_EQ(tools.size(), 9u);
    // Index 3 is capture_region, its place in tool_names too. `required` is an array and keeps the
    // order it was written in, while the keys of the objects come out sorted.
    EXPECT_EQ(
        json::write_compact(tools[3]),
        R"({"description":"Capture a rectangle in composite desktop pixels, measured from the upper-left corner.","inputSchema":{"additionalProperties":false,"properties":{"height":{"maximum":4294967295,"minimum":1,"type":"integer"},"max_edge":{"default":1568,"description":"Longest edge in pixels, clamped to 64–2048.","type":"integer"},"ocr":{"default":false,"description":"Include recognized text on platforms with OCR.","type":"boolean"},"width":{"maximum":4294967295,"minimum":1,"type":"integer"},"x":{"maximum":4294967295,"minimum":0,"type":"integer"},"y":{"maximum":4294967295,"minimum":0,"type":"integer"}},"required":["x","y","width","height"],"type":"object"},"name":"capture_region"})");
    // A tool without arguments still gets a full schema, with empty `properties` and `required`,
    // not missing ones.
    EXPECT_EQ(json::write_compact(*tools[0].find("inputSchema")),
              R"({"additionalProperties":false,"properties":{},"required":[],"type":"object"})");

    // The data of the reply and the files of its folder. The image must be called "screenshot",
    // the name tool_content looks for.
    app.answer(json::Object{{"format", "png"}, {"width", 2}}, {{"screenshot", "PNG"}});
    // A width of 0 fits u32 and a max_edge of -5 fits i64, so both pass the readers and must reach
    // the app unchanged.
    auto shot = mcp_handle_line(
        session,
        R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"capture_region","arguments":{"x":0,"y":0,"width":0,"height":10,"max_edge":-5}}})",
        send);
    ASSERT_TRUE(shot);
    // The request is compared as text, so the order of its fields counts too. It asks only for the
    // image to be returned: clipboard and save_default stay false.
    EXPECT_EQ(
        app.last_request(),
        R"({"command":"screenshot","region":{"x":0,"y":0,"width":0,"height":10},"format":null,"quality":null,"clipboard":false,"save_default":false,"return_image":true,"options":{"agent":{"max_edge":-5,"ocr":false}}})");
    // The three bytes of "PNG" fill one base64 group, giving UE5H without padding. The text item
    // is JSON inside a JSON string, hence the escaped quotes.
    EXPECT_EQ(
        json::write_compact(*shot),
        R"({"id":3,"jsonrpc":"2.0","result":{"content":[{"data":"UE5H","mimeType":"image/png","type":"image"},{"text":"{\"format\":\"png\",\"width\":2}","type":"text"}]}})");
    // The reply's folder is gone once the call has returned, so the image has to be read into the
    // result before that.
    EXPECT_FALSE(fs::exists(app.folders.back()));

    // "webp" has no MIME type in tool_content, so this call fails only after the app has answered.
    app.answer(json::Object{{"format", "webp"}}, {{"screenshot", "W"}});
    auto webp = mcp_handle_line(
        session,
        R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"capture_window","arguments":{"window_id":9,"restore":true}}})",
        send);
    // `restore` is among the options here and not in the region request above, because only the
    // window case sets it. The max_edge that was left out is sent as null.
    EXPECT_EQ(
        app.last_request(),
        R"({"command":"screenshot","region":null,"window":{"id":9},"format":null,"quality":null,"clipboard":false,"save_default":false,"return_image":true,"options":{"agent":{"max_edge":null,"ocr":false},"restore":true}})");
    // The code is "failure" and not "invalid_arguments": the arguments were good, the app's answer
    // was not.
    EXPECT_EQ(
        json::write_compact(*webp),
        R"({"id":4,"jsonrpc":"2.0","result":{"_meta":{"quillex/errorCode":"failure"},"content":[{"text":"Invalid Quillex image format.","type":"text"}],"isError":true}})");

    // Null data stands for having no annotation. No files are given, since the folder must not be
    // read in this case.
    app.answer(nullptr);
    auto latest = mcp_handle_line(
        session,
        R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"get_latest_annotation"}})",
        send);
    EXPECT_EQ(app.last_request(), R"({"command":"get_latest_annotation","max_edge":null})");
    // A single text item and no isError, so the agent can tell an empty inbox from a failed call.
    EXPECT_EQ(
        json::write_compact(*latest),
        R"({"id":5,"jsonrpc":"2.0","result":{"content":[{"text":"{\"annotation\":null}","type":"text"}]}})");

    // Here the sending itself fails. The code and message must reach the agent unchanged, in a
    // result with isError and not in a JSON-RPC error.
    app.fail(cli_ipc::cli_error(cli_ipc::CliErrorCode::app_unavailable,
                                "Quillex did not respond in time."));
    auto down = mcp_handle_line(
        session,
        R"({"jsonrpc":"2.0","id":6,"method":"tools/call","params":{"name":"list_monitors","arguments":{}}})",
        send);
    EXPECT_EQ(
        json::write_compact(*down),
        R"({"id":6,"jsonrpc":"2.0","result":{"_meta":{"quillex/errorCode":"app_unavailable"},"content":[{"text":"Quillex did not respond in time.","type":"text"}],"isError":true}})");

    // A failure that names a file whose name is not UTF-8 still answers in
    // valid JSON, the name in its readable form.
    app.fail(
        cli_ipc::cli_error(cli_ipc::CliErrorCode::failure, "/tmp/bad\xFF.png: Permission denied"));
    auto named = mcp_handle_line(
        session,
        R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"list_monitors"}})",
        send);
    ASSERT_TRUE(named);
    EXPECT_EQ(
        json::write_compact(*named),
        R"({"id":7,"jsonrpc":"2.0","result":{"_meta":{"quillex/errorCode":"failure"},"content":[{"text":"/tmp/bad)"
        "\uFFFD"
        R"(.png: Permission denied","type":"text"}],"isError":true}})");
}

// Calls mcp_call_tool directly, without a session, so that errors come back as a code and a
// message and not as reply text.
TEST(McpTools, ArgumentsAreCheckedBeforeAnythingIsSent) {
    struct Case {
        McpTool tool;
        std::string arguments;
        std::string message;
    };
    // Some messages depend on the order of the checks. For {"b":1,"a":2} the error names a,
    // because the object is sorted by key. With height and width alone it names x, the first gap
    // in the order x, y, width, height. 4294967296 is 2^32, one above the u32 limit, so it is a
    // bad value and not a wrong type.
    const std::vector<Case> cases = {
        {McpTool::list_monitors, "[]", "Tool arguments must be an object."},
        {McpTool::list_monitors, R"({"max_edge":5})", "Unknown argument: max_edge"},
        {McpTool::list_windows, R"({"include_minimized":1})",
         "invalid type: integer `1`, expected a boolean"},
        {McpTool::capture_screen, R"({"max_edge":1.5})",
         "invalid type: floating point `1.5`, expected i64"},
        {McpTool::capture_screen, R"({"max_edge":"100"})",
         "invalid type: string \"100\", expected i64"},
        {McpTool::capture_screen, R"({"monitor_id":4294967296})",
         "invalid value: integer `4294967296`, expected u32"},
        {McpTool::capture_screen, R"({"b":1,"a":2})", "Unknown argument: a"},
        {McpTool::capture_region, R"({"x":0,"y":0,"width":1,"height":1,"z":1})",
         "unknown field `z`, expected one of `x`, `y`, `width`, `height`"},
        {McpTool::capture_region, R"({"height":1,"width":1})", "missing field `x`"},
        {McpTool::capture_window, R"({})", "invalid type: null, expected u32"},
        {McpTool::get_annotation, R"({"id":"  "})", "Annotation ID must not be empty."},
        {McpTool::get_annotation, R"({"id":" \u00a0\u2028"})", "Annotation ID must not be empty."},
        {McpTool::get_annotation, R"({})", "invalid type: null, expected a string"},
        // A null is a value of the wrong type for every optional argument.
        {McpTool::capture_screen, R"({"max_edge":null})", "invalid type: null, expected i64"},
        {McpTool::get_latest_annotation, R"({"max_edge":null})",
         "invalid type: null, expected i64"},
        {McpTool::capture_screen, R"({"monitor_id":null})", "invalid type: null, expected u32"},
        {McpTool::capture_screen, R"({"ocr":null})", "invalid type: null, expected a boolean"},
        {McpTool::list_windows, R"({"include_minimized":null})",
         "invalid type: null, expected a boolean"},
        {McpTool::capture_window, R"({"window_id":1,"restore":null})",
         "invalid type: null, expected a boolean"},
    };
    for (const Case& c : cases) {
        // A new app for each case, so that `sent` shows only what this case did.
        FakeApp app;
        // Parsed without keep_number_text, unlike in a session; no case needs it, as the largest
        // number, 4294967296, fits 64 bits.
        auto result = mcp_call_tool(c.tool, app.context().send, *json::parse(c.arguments));
        // Stops the test here on a success, because reading error() from a result that holds a
        // value is undefined.
        ASSERT_FALSE(result.has_value()) << c.arguments;
        EXPECT_EQ(result.error().message, c.message) << c.arguments;
        EXPECT_EQ(result.error().code, cli_ipc::CliErrorCode::invalid_arguments);
        // With the code above, this shows that the refusal came from the argument check and not
        // from the app.
        EXPECT_TRUE(app.sent.empty());
    }
}

// An annotation reply needs two files, the image and annotation.json; the first call has both, the
// second lacks the JSON.
TEST(McpTools, AnnotationsComeWithTheirData) {
    FakeApp app;
    app.answer(json::Object{{"format", "jpeg"}},
               {{"screenshot", "J"}, {"annotation.json", R"({"note":"x"})"}});
    // The ID has a space at each end and must arrive with both: only a wholly blank ID is refused,
    // and nothing is trimmed.
    auto result = mcp_call_tool(McpTool::get_annotation, app.context().send,
                                *json::parse(R"({"id":" abc ","max_edge":64})"));
    ASSERT_TRUE(result.has_value()) << result.error().message;
    EXPECT_EQ(app.last_request(), R"({"command":"get_annotation","id":" abc ","max_edge":64})");
    // "J" is the single byte 0x4A, 01001010 in bits: 010010 gives S, the other two bits filled up
    // with zeros give g, and two = signs complete the group. The parsed note sits as an object
    // beside `format`.
    EXPECT_EQ(
        json::write_compact(*result),
        R"({"content":[{"data":"Sg==","mimeType":"image/jpeg","type":"image"},{"text":"{\"annotation\":{\"note\":\"x\"},\"format\":\"jpeg\"}","type":"text"}]})");

    // The image is read first and the missing annotation.json fails after it; the call must then
    // fail as a whole and not return the image alone.
    app.answer(json::Object{{"format", "png"}}, {{"screenshot", "P"}});
    auto missing =
        mcp_call_tool(McpTool::get_latest_annotation, app.context().send, json::Object{});
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().code, cli_ipc::CliErrorCode::failure);
}

// Runs the whole loop over two pipes in one thread. Nobody reads the output until the server has
// returned, so the script and the replies must stay small enough for the pipes' buffers; a larger
// script would block forever.
TEST(McpServer, ServesLinesUntilTheInputEnds) {
    FakeApp app;
    int in[2];
    int out[2];
    ASSERT_EQ(::pipe(in), 0);
    ASSERT_EQ(::pipe(out), 0);
    // A request, a notification with an unknown method, which gets no reply, and a request that
    // only the end of input completes.
    const std::string script =
        "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n"
        "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/whatever\"}\n"
        "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"nope\"}";  // the last line has no newline
    // The script is written in full and the write end closed before the server starts. A read
    // reports the end of input only when no write end is open, so without that close the server
    // would wait forever.
    ASSERT_EQ(::write(in[1], script.data(), script.size()), static_cast<ssize_t>(script.size()));
    ::close(in[1]);
    EXPECT_EQ(run_mcp_server(false, app.context().send, in[0], out[1]), 0);
    ::close(out[1]);
    char buffer[4096];
    // One read is enough, since both replies already lie in the pipe and fit the buffer.
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    // Two reply lines for three messages, each ended by a newline although the last input line had
    // none. A failed read gives n = -1, which must not be turned into a length.
    EXPECT_EQ(std::string(buffer, n > 0 ? std::size_t(n) : 0),
              "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}\n"
              "{\"error\":{\"code\":-32601,\"message\":\"Method not "
              "found\"},\"id\":2,\"jsonrpc\":\"2.0\"}\n");
    ::close(in[0]);
    ::close(out[0]);
}

// The read end of the output pipe is closed before the server starts, so its first reply cannot be
// delivered and the write fails with EPIPE.
TEST(McpServer, AReaderThatWentAwayEndsTheSessionQuietly) {
    FakeApp app;
    int in[2];
    int out[2];
    ASSERT_EQ(::pipe(in), 0);
    ASSERT_EQ(::pipe(out), 0);
    ::close(out[0]);
    const std::string line = "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n";
    ASSERT_EQ(::write(in[1], line.data(), line.size()), static_cast<ssize_t>(line.size()));
    ::close(in[1]);
    // Without this, writing to a pipe that nobody reads would end the test process by signal
    // before the write could return EPIPE. The setting holds for the whole process, so it also
    // stays in force for tests that run after this one.
    std::signal(SIGPIPE, SIG_IGN);
    // Expects 0 and not 1: an agent that has gone away counts as a normal end, unlike other stream
    // errors.
    EXPECT_EQ(run_mcp_server(false, app.context().send, in[0], out[1]), 0);
    ::close(in[0]);
    ::close(out[1]);
}

}  // namespace
}  // namespace quillex::cli_front
