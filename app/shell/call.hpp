// One front-end command call as the dispatcher receives it, and its answer.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quillex/platform/webview.hpp"
#include "shared/json/json.hpp"

namespace quillex::shell {

struct Answer {
    enum class Kind { json, bytes, error_text, error_json };
    Kind kind = Kind::json;
    std::string data;  // JSON text, raw bytes, or the error text

    static Answer json_text(std::string text) { return {Kind::json, std::move(text)}; }
    static Answer value(const json::Value& v) { return json_text(json::write_compact(v)); }
    static Answer null() { return json_text("null"); }
    static Answer error(std::string message) { return {Kind::error_text, std::move(message)}; }
    static Answer error_value(const json::Value& v) {
        return {Kind::error_json, json::write_compact(v)};
    }
    bool ok() const { return kind == Kind::json || kind == Kind::bytes; }
};

// The answer of a command that declares its answer's type: a value of that
// type, which the dispatcher writes, or the failure it answers instead.
template <class T>
using Reply = std::expected<T, Answer>;

inline std::unexpected<Answer> refusal(std::string message) {
    return std::unexpected(Answer::error(std::move(message)));
}

using Responder = std::function<void(Answer)>;

struct Call {
    std::string command;
    std::string window_label;  // of the calling web view; empty when it is none
    // The named arguments, or nothing when the call carries raw bytes.
    std::optional<json::Value> arguments;
    std::string body;  // the raw bytes when `arguments` is empty
    // The JSON text `arguments` was read from, when it came as text: in the
    // value a repeated key has kept only its last occurrence, so a command
    // that refuses repeats reads the text again.
    std::string arguments_text;
    std::vector<platform::Header> headers;

    // A call with JSON arguments (an object, usually).
    static Call with_arguments(std::string command, json::Value arguments,
                               std::string window_label = "main") {
        Call c;
        c.command = std::move(command);
        c.window_label = std::move(window_label);
        c.arguments = std::move(arguments);
        return c;
    }
};

}  // namespace quillex::shell
