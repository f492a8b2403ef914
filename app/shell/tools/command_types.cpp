// Writes the front end's types of the window commands and events from their
// one declaration (window_commands.hpp, window_event_list.hpp):
//   quillex_command_types <file.ts>          writes the file when it differs
//   quillex_command_types --check <file.ts>  exits 1 when the file differs
#include <fmt/format.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <type_traits>

#include "app/shell/command_windows.hpp"
#include "app/shell/window_commands.hpp"
#include "app/shell/window_event_list.hpp"

namespace quillex::shell {
namespace {

template <class T>
std::string record_or_value_type(Direction direction = Direction::read) {
    if constexpr (requires { arg_fields(For<T>{}); }) {
        std::string out = "{";
        for (const FieldText& field : describe_args<T>())
            out += fmt::format(" {}{}: {}{};", field.key, field.optional ? "?" : "", field.type,
                               field.optional ? " | null" : "");
        return out + " }";
    } else if constexpr (is_sorted_keys<T>) {
        // Its keys' order is no part of its type; a null it may be is.
        return record_or_value_type<decltype(T::value)>(direction);
    } else if constexpr (is_optional_arg<T>) {
        return ts_type<T>(direction) + " | null";
    } else {
        return ts_type<T>(direction);
    }
}

template <class Args>
std::string args_type() {
    if constexpr (std::is_same_v<Args, NoArgs>) {
        return "NoArgs";
    } else if constexpr (std::is_same_v<Args, RawBody>) {
        return "RawBody";
    } else {
        return record_or_value_type<Args>();
    }
}

std::string command_types() {
    std::string out =
        "// Generated from app/shell/window_commands.hpp and window_event_list.hpp by\n"
        "// quillex_command_types: do not edit.\n"
        "// The build writes it again whenever the declaration changes.\n\n"
        "// A command without arguments; a raw byte body.\n"
        "export type NoArgs = Record<string, never>;\n"
        "export type RawBody = ArrayBuffer | ArrayBufferView;\n\n"
        "export interface CommandArgs {\n";
#define QUILLEX_TS_ARGS(name, kind, Args, AnswerType, body) \
    out += fmt::format("  {}: {};\n", #name, args_type<Args>());
    QUILLEX_WINDOW_COMMANDS(QUILLEX_TS_ARGS)
#undef QUILLEX_TS_ARGS
    out += "}\n\nexport interface CommandAnswer {\n";
#define QUILLEX_TS_ANSWER(name, kind, Args, AnswerType, body) \
    out += fmt::format("  {}: {};\n", #name, record_or_value_type<AnswerType>(Direction::written));
    QUILLEX_WINDOW_COMMANDS(QUILLEX_TS_ANSWER)
#undef QUILLEX_TS_ANSWER
    out += "}\n\nexport type CommandName = keyof CommandArgs;\n\nexport interface EventPayload {\n";
#define QUILLEX_TS_EVENT(name, Payload)                       \
    out += fmt::format("  '{}': {};\n", runtime::event::name, \
                       record_or_value_type<Payload>(Direction::written));
    QUILLEX_WINDOW_EVENTS(QUILLEX_TS_EVENT)
#undef QUILLEX_TS_EVENT
    out += "}\n\nexport type EventName = keyof EventPayload;\n";
    out +=
        "\n// The page the app opens in each window (a label ending in * stands for\n"
        "// every label that starts so), and the windows that may send each command.\n"
        "export const windowPages: Readonly<Record<string, string>> = {\n";
    for (const WebWindow& w : web_windows())
        out += fmt::format("  '{}{}': '{}',\n", w.label, w.label_prefix ? "*" : "", w.page);
    out +=
        "};\n\nexport const commandWindows: { readonly [K in CommandName]: readonly string[] } = "
        "{\n";
    const auto labels = [](WindowSet set) {
        std::string text;
        for (const WebWindow& w : web_windows())
            if ((set & w.window) != 0)
                text += fmt::format("{}'{}{}'", text.empty() ? "" : ", ", w.label,
                                    w.label_prefix ? "*" : "");
        return text;
    };
#define QUILLEX_TS_WINDOWS(name, kind, Args, AnswerType, body) \
    out += fmt::format("  {}: [{}],\n", #name, labels(*command_windows(#name)));
    QUILLEX_WINDOW_COMMANDS(QUILLEX_TS_WINDOWS)
#undef QUILLEX_TS_WINDOWS
    out += "};\n";
    return out;
}

}  // namespace
}  // namespace quillex::shell

int main(int argc, char** argv) {
    const bool check = argc == 3 && std::string(argv[1]) == "--check";
    if (argc != 2 && !check) {
        std::fputs("usage: quillex_command_types [--check] <file.ts>\n", stderr);
        return 2;
    }
    const char* path = argv[argc - 1];
    const std::string wanted = quillex::shell::command_types();
    std::ifstream in(path, std::ios::binary);
    std::stringstream held;
    held << in.rdbuf();
    if (in && held.str() == wanted) return 0;
    if (check) {
        std::fprintf(stderr, "quillex_command_types: %s differs from the declaration\n", path);
        return 1;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << wanted;
    return out ? 0 : 1;
}
