/*
 * Answers JSON-RPC lines from an AI agent by turning tool calls into requests to the desktop app
 * and the app's replies back into JSON. A loop cuts the input at newlines and hands each line to a
 * dispatcher, which checks the envelope, keeps the handshake state and answers protocol errors
 * itself. A tool call has its arguments consumed one by one into a request, which goes out through
 * the caller's send function; the data and mailbox files that come back are packed as content
 * items. The handshake has a fixed order, an initialize request and then the initialized
 * notification, and tools are served only after both.
 */
#include "cli/front/mcp.hpp"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <limits>

#include "cli/command_tree/text.hpp"
#include "cli/front/entry.hpp"
#include "quillex/platform/files.hpp"
#include "shared/image/base64.hpp"

namespace quillex::cli_front {

namespace {

using cli_ipc::CliRequest;
using cli_ipc::Command;

// The position of a name is its enum value: parse_mcp_tool_name casts the index to McpTool, so
// this list must keep the enum's order. Index 3 is McpTool::capture_region; a name moved elsewhere
// would run another tool.
constexpr std::array<std::string_view, 9> tool_names{
    "list_monitors",  "list_windows",     "capture_screen",
    "capture_region", "capture_window",   "get_latest_annotation",
    "get_annotation", "list_annotations", "get_status",
};
// Byte limit for the mailbox read, applied before encoding. Base64 writes 4 characters for 3
// bytes, so 20,000,000 bytes grow to 26,666,668 characters in the reply line.
constexpr std::uint64_t max_tool_image = 20'000'000;
// 9 MiB (9 * 1,048,576), for the annotation.json beside the image.
constexpr std::uint64_t max_annotation = 9'437'184;

json::Value object(std::initializer_list<std::pair<const std::string, json::Value>> members) {
    return json::Value(json::Object(members));
}

// The maximum is 2^32 - 1, the largest value read_u32 takes. The minimum is told to the agent
// here; read_u32 does not know it.
json::Value integer_schema(std::uint64_t minimum) {
    return object(
        {{"type", "integer"}, {"minimum", minimum}, {"maximum", std::uint64_t(4294967295)}});
}
// The default has to agree with read_bool, which returns false for a missing key.
json::Value boolean_schema(std::string_view description) {
    return object({{"type", "boolean"}, {"default", false}, {"description", description}});
}
// An integer outside the stated range is not refused: read_max_edge passes it on as it came, so
// the schema declares no minimum or maximum.
json::Value max_edge_schema() {
    return object({{"type", "integer"},
                   {"default", 1568},
                   {"description", "Longest edge in pixels, clamped to 64\u20132048."}});
}
json::Value ocr_schema() {
    return boolean_schema("Include recognized text on platforms with OCR.");
}

// A property added to a tool needs a matching read in build_tool_request, which refuses leftover
// keys just as additionalProperties announces; otherwise each call that uses it fails as an
// unknown argument.
json::Value tool(std::string_view name, std::string_view description, json::Object properties,
                 std::vector<std::string_view> required) {
    json::Array names;
    for (std::string_view r : required) names.emplace_back(r);
    return object({{"name", name},
                   {"description", description},
                   {"inputSchema", object({{"type", "object"},
                                           {"properties", json::Value(std::move(properties))},
                                           {"required", json::Value(std::move(names))},
                                           {"additionalProperties", false}})}});
}

cli_ipc::CliError invalid(std::string message) {
    return cli_ipc::cli_error(cli_ipc::CliErrorCode::invalid_arguments, std::move(message));
}

// The arguments still to be read; each reader takes its member out.
class Arguments {
  public:
    explicit Arguments(json::Object members) : members_(std::move(members)) {}

    // Removing the member is what makes the last check of build_tool_request work: whatever is
    // still in the map after a tool's readers have run is an argument the tool does not know.
    std::optional<json::Value> take(std::string_view key) {
        auto it = members_.find(key);
        if (it == members_.end()) return std::nullopt;
        // Moved out before the erase, which destroys the element and invalidates the iterator.
        json::Value v = std::move(it->second);
        members_.erase(it);
        return v;
    }
    // Mutable because read_rect reads the remaining members in bulk and then clears them.
    json::Object& rest() { return members_; }

  private:
    json::Object members_;
};

// An optional argument is absent only when its key is: a null given for one
// is a value of the wrong type, as for the required ones and as the
// schemas say, whatever the argument's type.
cli_ipc::CliResult<bool> read_bool(const std::optional<json::Value>& v) {
    if (!v) return false;
    if (!v->is_bool()) return std::unexpected(invalid(json::invalid_type(*v, "a boolean")));
    return v->as_bool();
}

// An integer, or a whole number too large for 64 bits (kept as its digits).
bool is_whole_number(const json::Value& v) {
    if (v.is_integer()) return true;
    // A point or an exponent in the kept text means the number was not written as an integer:
    // 1e400 is not whole, 18446744073709551616 is. The callers use this to tell a wrong type from
    // a bad value.
    const std::string* text = v.number_text();
    return text != nullptr && text->find_first_of(".eE") == std::string::npos;
}

// Keeps two errors apart: null, a string or 1.5 has the wrong type, while a whole number outside 0
// to 4294967295 is a bad value. 4294967296 fits 64 bits and is stopped by the comparison, which
// also makes the narrowing cast lossless.
cli_ipc::CliResult<std::uint32_t> read_u32(const json::Value& v) {
    if (!is_whole_number(v)) return std::unexpected(invalid(json::invalid_type(v, "u32")));
    const auto n = v.as_u64();
    if (!n || *n > std::numeric_limits<std::uint32_t>::max())
        return std::unexpected(invalid(json::invalid_value(v, "u32")));
    return static_cast<std::uint32_t>(*n);
}

// An absent key gives a successful result that holds an empty optional, so the request says that
// no edge was asked for; the schema's default is not filled in here. Negative numbers stay as they
// are.
cli_ipc::CliResult<std::optional<std::int64_t>> read_max_edge(const std::optional<json::Value>& v) {
    if (!v) return std::optional<std::int64_t>();
    if (!is_whole_number(*v)) return std::unexpected(invalid(json::invalid_type(*v, "i64")));
    const auto n = v->as_i64();
    if (!n) return std::unexpected(invalid(json::invalid_value(*v, "i64")));
    return std::optional<std::int64_t>(*n);
}

// Reads whatever members are left, so max_edge and ocr must have been taken before, or they would
// be refused as unknown fields. Unknown keys and bad values are reported while walking the
// members, missing fields only afterwards.
cli_ipc::CliResult<cli_ipc::Rect> read_rect(json::Object& members) {
    static constexpr std::array<std::string_view, 4> fields{"x", "y", "width", "height"};
    std::array<std::optional<std::uint32_t>, 4> values;
    for (const auto& [key, value] : members) {
        const auto at = std::find(fields.begin(), fields.end(), key);
        if (at == fields.end()) return std::unexpected(invalid(json::unknown_field(key, fields)));
        auto n = read_u32(value);
        if (!n) return std::unexpected(n.error());
        // The position in `fields` is the slot, so width goes to values[2]; the Rect below takes
        // the slots in the same order.
        values[static_cast<std::size_t>(at - fields.begin())] = *n;
    }
    // Reports the first gap in the order of `fields`: with only width and height given, the error
    // names x.
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (!values[i]) return std::unexpected(invalid(json::missing_field(fields[i])));
    }
    // The fields were read in place, not taken. Left in the map, they would make
    // build_tool_request refuse a correct region as an unknown argument.
    members.clear();
    return cli_ipc::Rect{*values[0], *values[1], *values[2], *values[3]};
}

// The union of the two groups below. It decides both that max_edge is accepted and that the
// reply's picture is read, so a new capture or annotation tool has to be entered here as well as
// in its own group.
bool is_image_tool(McpTool tool) {
    return tool == McpTool::capture_screen || tool == McpTool::capture_region ||
           tool == McpTool::capture_window || tool == McpTool::get_latest_annotation ||
           tool == McpTool::get_annotation;
}
// These share Command::screenshot, differ in target and options, and are the only ones that accept
// ocr.
bool is_capture_tool(McpTool tool) {
    return tool == McpTool::capture_screen || tool == McpTool::capture_region ||
           tool == McpTool::capture_window;
}
bool is_annotation_tool(McpTool tool) {
    return tool == McpTool::get_latest_annotation || tool == McpTool::get_annotation;
}

// The encoder takes unsigned bytes, so the string's buffer is viewed as such without a copy.
std::string base64(std::string_view bytes) {
    return image::base64_encode(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// Takes the shared arguments first, then the tool's own, and last refuses what is left. With
// several bad arguments the first one read decides the message: max_edge, then ocr, then the
// tool's own. Nothing is sent from here.
cli_ipc::CliResult<CliRequest> build_tool_request(McpTool tool, Arguments& args) {
    CliRequest request;
    std::optional<std::int64_t> max_edge;
    if (is_image_tool(tool)) {
        auto edge = read_max_edge(args.take("max_edge"));
        if (!edge) return std::unexpected(edge.error());
        max_edge = *edge;
    }
    bool ocr = false;
    if (is_capture_tool(tool)) {
        auto value = read_bool(args.take("ocr"));
        if (!value) return std::unexpected(value.error());
        ocr = *value;
    }
    // Prepared for each tool, but attached to the request only for the capture tools, after the
    // switch.
    cli_ipc::Screenshot shot;
    shot.return_image = true;
    cli_ipc::ScreenshotOptions options;
    options.agent = cli_ipc::AgentImageOptions{max_edge, ocr};
    switch (tool) {
        case McpTool::list_monitors:
            request.command = Command::monitors;
            break;
        case McpTool::list_annotations:
            request.command = Command::list_annotations;
            break;
        case McpTool::get_status:
            request.command = Command::settings_status;
            break;
        case McpTool::list_windows: {
            auto minimized = read_bool(args.take("include_minimized"));
            if (!minimized) return std::unexpected(minimized.error());
            request.command = Command::windows;
            request.payload = cli_ipc::Windows{*minimized};
            break;
        }
        case McpTool::capture_screen: {
            // An absent monitor_id leaves the option unset, the whole-desktop case; a given 0 is
            // an ID like another and is passed on.
            if (auto monitor = args.take("monitor_id")) {
                auto id = read_u32(*monitor);
                if (!id) return std::unexpected(id.error());
                options.monitor_id = *id;
            }
            break;
        }
        case McpTool::capture_region: {
            auto rect = read_rect(args.rest());
            if (!rect) return std::unexpected(rect.error());
            shot.region = *rect;
            break;
        }
        case McpTool::capture_window: {
            // A missing required argument is read as a JSON null, so it fails with the ordinary
            // type message: {} gives "invalid type: null, expected u32".
            auto id = read_u32(args.take("window_id").value_or(json::Value()));
            if (!id) return std::unexpected(id.error());
            auto restore = read_bool(args.take("restore"));
            if (!restore) return std::unexpected(restore.error());
            shot.window = cli_ipc::WindowTarget{*id};
            options.restore = *restore;
            break;
        }
        case McpTool::get_latest_annotation:
            request.command = Command::get_latest_annotation;
            request.payload = cli_ipc::GetLatestAnnotation{max_edge};
            break;
        case McpTool::get_annotation: {
            const json::Value id = args.take("id").value_or(json::Value());
            if (!id.is_string())
                return std::unexpected(invalid(json::invalid_type(id, "a string")));
            // Blank covers Unicode spaces such as U+00A0 too. An ID that passes is sent exactly as
            // given, with no spaces trimmed.
            if (command_tree::detail::is_blank(id.as_string()))
                return std::unexpected(invalid("Annotation ID must not be empty."));
            request.command = Command::get_annotation;
            request.payload = cli_ipc::GetAnnotation{id.as_string(), max_edge};
            break;
        }
    }
    // Has to follow the switch: the cases fill in `options` and `shot`, and copies made earlier
    // would lack the monitor, region or window.
    if (is_capture_tool(tool)) {
        shot.options = options;
        request.command = Command::screenshot;
        request.payload = shot;
    }
    // Has to run last, since the readers remove what they accept. A max_edge given to
    // list_monitors ends up here, because only image tools take it.
    if (!args.rest().empty())
        return std::unexpected(invalid("Unknown argument: " + args.rest().begin()->first));
    return request;
}

// Puts the image first and then one text item with the data as JSON. A failure at any step drops
// the whole content, so an annotation's image is not returned without its data.
cli_ipc::CliResult<json::Value> tool_content(McpTool tool, cli_ipc::AppReply& reply) {
    auto failure = [](std::string message) {
        return std::unexpected(
            cli_ipc::cli_error(cli_ipc::CliErrorCode::failure, std::move(message)));
    };
    json::Array content;
    json::Value data = std::move(reply.data);
    if (is_image_tool(tool) && !data.is_null()) {
        const json::Value* format = data.find("format");
        // Stays empty when the format is missing, not a string, or something else such as "webp";
        // the call then fails before the file is read.
        std::string mime;
        if (format != nullptr && format->is_string() && format->as_string() == "png")
            mime = "image/png";
        if (format != nullptr && format->is_string() && format->as_string() == "jpeg")
            mime = "image/jpeg";
        if (mime.empty()) return failure("Invalid Quillex image format.");
        auto image = cli_ipc::read_mailbox_file(reply.folder.path() / cli_ipc::screenshot_file_name,
                                                max_tool_image);
        if (!image) return failure(image.error());
        content.push_back(
            object({{"type", "image"}, {"mimeType", mime}, {"data", base64(*image)}}));
        if (is_annotation_tool(tool)) {
            auto bytes =
                cli_ipc::read_mailbox_file(reply.folder.path() / "annotation.json", max_annotation);
            if (!bytes) return failure(bytes.error());
            // Parsed, not pasted in as text, so that it nests as a value inside `data` and
            // malformed JSON fails the call.
            auto parsed = json::parse(*bytes);
            if (!parsed) return failure(parsed.error().to_string());
            data["annotation"] = std::move(*parsed);
        }
    } else if (is_annotation_tool(tool)) {
        // Having no annotation is an answer and not an error: the same key, holding null.
        data = object({{"annotation", nullptr}});
    }
    content.push_back(object({{"type", "text"}, {"text", json::write_compact(data)}}));
    return object({{"content", json::Value(std::move(content))}});
}

// For failures of the protocol itself; `id` is null when the message had none that can be echoed.
// A failed tool is reported by call_reply as a result instead.
json::Value error_reply(const json::Value& id, int code, std::string_view message) {
    return object({{"jsonrpc", "2.0"},
                   {"id", id},
                   {"error", object({{"code", code}, {"message", message}})}});
}
json::Value result_reply(const json::Value& id, json::Value result) {
    return object({{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}});
}

// A string or a whole number that fits 64 bits: one beyond them reads (its
// digits kept) but is no id. The reader keeps -0 as a double (so that it is
// echoed as it came); only when written without fraction or exponent is it
// whole (-0.0 and -0e0 are not).
bool is_valid_id(const json::Value& id) {
    if (id.is_string() || id.is_integer()) return true;
    // 0.0 and -0.0 compare equal, so the sign bit is what singles out negative zero.
    return id.is_float() && !id.has_float_form() && id.as_double() == 0.0 &&
           std::signbit(id.as_double());
}

// An unknown tool name is a JSON-RPC error, while the failure of a known tool is an ordinary
// result flagged isError, with the code's name under _meta.
json::Value call_reply(const json::Value& id, const json::Value* params,
                       const cli_ipc::SendRequest& send) {
    const json::Value* name = params != nullptr ? params->find("name") : nullptr;
    const std::optional<McpTool> tool = name != nullptr && name->is_string()
                                            ? parse_mcp_tool_name(name->as_string())
                                            : std::nullopt;
    if (!tool) return error_reply(id, -32602, "Unknown or missing tool name");
    // `params` cannot be null here, because the tool's name was found in it.
    const json::Value* arguments = params->find("arguments");
    // Omitted arguments count as {}; an explicit null is passed on and refused as not being an
    // object.
    auto result =
        mcp_call_tool(*tool, send, arguments != nullptr ? *arguments : json::Value(json::Object{}));
    if (result) return result_reply(id, std::move(*result));
    const json::Value text_item = object({{"type", "text"}, {"text", result.error().message}});
    return result_reply(
        id,
        object({{"content", json::Array{text_item}},
                {"isError", true},
                {"_meta",
                 object({{"quillex/errorCode", cli_ipc::error_code_name(result.error().code)}})}}));
}

}  // namespace

std::optional<McpTool> parse_mcp_tool_name(std::string_view name) {
    for (std::size_t i = 0; i < tool_names.size(); ++i) {
        if (tool_names[i] == name) return static_cast<McpTool>(i);
    }
    return std::nullopt;
}

// Only describes the tools; a call is not checked against it. Names must match tool_names, and
// properties must match what build_tool_request reads for the tool.
json::Value mcp_tools_list() {
    const json::Value restore =
        boolean_schema("Restore a minimized target window before capturing.");
    const json::Value id = object(
        {{"type", "string"}, {"description", "Annotation handoff ID from list_annotations."}});
    json::Array tools{
        tool("list_monitors", "List monitor IDs, names and desktop pixel bounds.", {}, {}),
        tool("list_windows", "List window IDs, titles, app names and desktop pixel bounds.",
             {{"include_minimized", boolean_schema("Include minimized windows (with minimized: "
                                                   "true and restored bounds on Windows).")}},
             {}),
        tool("capture_screen", "Capture the desktop or a monitor from list_monitors.",
             {{"monitor_id", integer_schema(0)},
              {"ocr", ocr_schema()},
              {"max_edge", max_edge_schema()}},
             {}),
        tool(
            "capture_region",
            "Capture a rectangle in composite desktop pixels, measured from the upper-left corner.",
            {{"x", integer_schema(0)},
             {"y", integer_schema(0)},
             {"width", integer_schema(1)},
             {"height", integer_schema(1)},
             {"ocr", ocr_schema()},
             {"max_edge", max_edge_schema()}},
            {"x", "y", "width", "height"}),
        tool("capture_window",
             "Capture a window from list_windows (isolated from covering windows on Windows when "
             "supported).",
             {{"window_id", integer_schema(0)},
              {"restore", restore},
              {"ocr", ocr_schema()},
              {"max_edge", max_edge_schema()}},
             {"window_id"}),
        tool("get_latest_annotation",
             "Read the newest image and annotation data explicitly sent by the user.",
             {{"max_edge", max_edge_schema()}}, {}),
        tool("get_annotation",
             "Read a specific image and annotation handoff from the agent inbox by ID.",
             {{"id", id}, {"max_edge", max_edge_schema()}}, {"id"}),
        tool("list_annotations",
             "List recent screenshots explicitly sent by the user, newest first.", {}, {}),
        tool("get_status",
             "Report native capabilities, browser integration, Studio, Step Capture, Scrolling, "
             "and OCR status.",
             {}, {}),
    };
    return json::Value(std::move(tools));
}

cli_ipc::CliResult<json::Value> mcp_call_tool(McpTool tool, const cli_ipc::SendRequest& send,
                                              const json::Value& arguments) {
    if (!arguments.is_object())
        return std::unexpected(invalid("Tool arguments must be an object."));
    // A copy, since reading consumes the members and the caller's value is const.
    Arguments args(arguments.as_object());
    auto request = build_tool_request(tool, args);
    if (!request) return std::unexpected(request.error());
    // `reply` has to stay alive until tool_content returns, because that reads files from the
    // reply's folder.
    auto reply = send(*request, std::nullopt);
    if (!reply) return std::unexpected(reply.error());
    return tool_content(tool, *reply);
}

std::optional<json::Value> mcp_handle_line(McpSession& session, std::string_view line,
                                           const cli_ipc::SendRequest& send) {
    // Every JSON text is read, a number beyond a double's range too: such an
    // id makes the message invalid, and a tool argument that needs a number
    // refuses it.
    json::ParseOptions options;
    options.keep_number_text = true;
    auto message = json::parse(line, options);
    if (!message) return error_reply(nullptr, -32700, "Parse error");
    const json::Value* id = message->find("id");
    // Worked out before the envelope check, so that a refused message still gets its usable id
    // back: jsonrpc "1.0" with id 4 is answered under id 4, an id of 1.5 under null.
    const json::Value reply_id = id != nullptr && is_valid_id(*id) ? *id : json::Value();
    const json::Value* version = message->find("jsonrpc");
    const json::Value* method = message->find("method");
    // Each pointer is tested before it is followed, so the order of these conditions matters. An
    // explicit null id counts as present and invalid, not as a notification.
    if (!message->is_object() || version == nullptr || !version->is_string() ||
        version->as_string() != "2.0" || method == nullptr || !method->is_string() ||
        (id != nullptr && !is_valid_id(*id)))
        return error_reply(reply_id, -32600, "Invalid Request");
    const std::string& name = method->as_string();
    // Without an id there is no reply, whatever the method. Only the second half of the handshake
    // is acted on: sent before initialize it leaves the session fresh, and repeated it changes
    // nothing.
    if (id == nullptr) {
        if (name == "notifications/initialized" && session.state == McpSession::State::initialized)
            session.state = McpSession::State::ready;
        return std::nullopt;
    }
    const json::Value* params = message->find("params");
    // Answered in any state, before the handshake too.
    if (name == "ping") return result_reply(*id, json::Object{});
    if (name == "initialize") {
        const json::Value* requested =
            params != nullptr ? params->find("protocolVersion") : nullptr;
        // Checked before the state, so a second initialize without a version gets this error and
        // not the next one. Neither error changes the state, so a fresh session can try again.
        if (requested == nullptr || !requested->is_string())
            return error_reply(*id, -32602, "A protocolVersion string is required");
        if (session.state != McpSession::State::fresh)
            return error_reply(*id, -32600, "The MCP session is already initialized");
        const std::string& v = requested->as_string();
        // A listed version is echoed; any other string is answered with the newest one, not with
        // an error.
        const std::string version_used = v == "2025-11-25" || v == "2025-06-18" ? v : "2025-11-25";
        session.state = McpSession::State::initialized;
        return result_reply(
            *id, object({{"protocolVersion", version_used},
                         {"capabilities", object({{"tools", json::Object{}}})},
                         {"serverInfo", object({{"name", "quillex"}, {"version", "0.4.3"}})}}));
    }
    if (name == "tools/list" || name == "tools/call") {
        // Being initialized is not enough: until the agent's notification arrives, tools stay
        // refused.
        if (session.state != McpSession::State::ready)
            return error_reply(*id, -32002, "The MCP session is not initialized");
        if (name == "tools/list") return result_reply(*id, object({{"tools", mcp_tools_list()}}));
        return call_reply(*id, params, send);
    }
    return error_reply(*id, -32601, "Method not found");
}

// Collects bytes in `pending` and serves them line by line, so one line may arrive over several
// reads and one read may bring several lines.
int run_mcp_server(bool json_errors, const cli_ipc::SendRequest& send, int in_fd, int out_fd) {
    McpSession session;
    std::string pending;
    char buffer[65536];
    // EPIPE means that nobody reads the replies any more. The write returns it only if SIGPIPE is
    // ignored, blocked or handled; by default that signal ends the process first.
    auto stream_failure = [&](int err) {
        if (err == EPIPE) return 0;
        return report_command_error(json_errors,
                                    cli_ipc::cli_error(cli_ipc::CliErrorCode::failure,
                                                       platform::IoError::from_errno(err).text()));
    };
    bool at_end = false;
    while (!at_end) {
        // Looks at the bytes left over first: reading first could block while a complete request
        // is already waiting.
        std::size_t newline = pending.find('\n');
        while (newline == std::string::npos) {
            const ssize_t n = ::read(in_fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return stream_failure(errno);
            if (n == 0) {
                at_end = true;
                break;
            }
            // The older bytes are known to hold no newline, so the search starts at the new ones
            // and a long line is not rescanned after each read.
            const std::size_t scanned = pending.size();
            pending.append(buffer, static_cast<std::size_t>(n));
            newline = pending.find('\n', scanned);
        }
        // Input that ends right after a newline leaves nothing to serve; taken as a line, it would
        // be answered with a parse error. Leftover bytes without a newline are still served as the
        // last line.
        if (newline == std::string::npos && pending.empty()) break;
        const std::size_t end = newline == std::string::npos ? pending.size() : newline;
        std::optional<json::Value> reply =
            mcp_handle_line(session, std::string_view(pending).substr(0, end), send);
        // Only now, because the handler was given a view into `pending`. The newline goes too: for
        // "ab\ncd", `end` is 2 and 3 bytes are erased.
        pending.erase(0, newline == std::string::npos ? pending.size() : newline + 1);
        if (!reply) continue;
        const std::string text = json::write_compact(*reply) + "\n";
        if (auto written = platform::write_all(out_fd, text); !written)
            return stream_failure(written.error().code);
    }
    return 0;
}

}  // namespace quillex::cli_front
