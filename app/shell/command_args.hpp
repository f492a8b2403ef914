// Reading a command's named arguments. The first argument that cannot be
// read ends the call with "invalid args `{key}` for command `{command}`:
// {reason}"; nothing of the command has run by then.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/shell/call.hpp"
#include "app/upload_profiles/upload_destination.hpp"
#include "shared/json/record.hpp"

namespace quillex::shell {

// The recording controls' buttons and pointer moves, in this order.
enum class HudAction {
    stop,
    pause,
    resume,
    toggle_microphone,
    mark,
    restart,
    outline,
    enter,
    leave,
    drag
};
const json::Enumeration<HudAction>& json_enum(json::For<HudAction>);

template <class T>
using ArgResult = std::expected<T, std::string>;

// The value of a required argument, or the wrapped failure text.
ArgResult<const json::Value*> lookup_required(const Call& call, std::string_view key);
// The value of an optional argument; nullptr when it is absent or null.
ArgResult<const json::Value*> lookup_optional(const Call& call, std::string_view key);

// Wraps a reason into the argument failure text.
std::string invalid_args(const Call& call, std::string_view key, std::string_view reason);

// For an argument whose record refuses a repeated key: the parsed arguments
// kept only one of the repeats, so their text is read again with repeats
// refused. The argument failure text for `key`, or nothing.
std::optional<std::string> repeated_key_error(const Call& call, std::string_view key);

// A required / optional argument of any type the JSON record readers know.
template <class T>
ArgResult<T> arg_required(const Call& call, std::string_view key) {
    auto found = lookup_required(call, key);
    if (!found) return std::unexpected(std::move(found.error()));
    T out{};
    if (auto read = json::read_value(json::Input(**found), out); !read)
        return std::unexpected(invalid_args(call, key, read.error().to_string()));
    return out;
}

template <class T>
ArgResult<std::optional<T>> arg_optional(const Call& call, std::string_view key) {
    auto found = lookup_optional(call, key);
    if (!found) return std::unexpected(std::move(found.error()));
    if (*found == nullptr) return std::optional<T>();
    T out{};
    if (auto read = json::read_value(json::Input(**found), out); !read)
        return std::unexpected(invalid_args(call, key, read.error().to_string()));
    return std::optional<T>(std::move(out));
}

// An image as a data URL with the editor's annotations, stored unchanged.
struct InlineCopy {
    std::string source_data_url;
    std::vector<json::Value> annotations;
    friend bool operator==(const InlineCopy&, const InlineCopy&) = default;
};

using U32Pair = std::pair<std::uint32_t, std::uint32_t>;

ArgResult<std::vector<std::string>> arg_string_list(const Call& call, std::string_view key);
ArgResult<std::optional<upload_profiles::ImageDestination>> arg_save_target(const Call& call,
                                                                            std::string_view key);
ArgResult<std::optional<InlineCopy>> arg_inline_copy(const Call& call, std::string_view key);
ArgResult<std::optional<U32Pair>> arg_optional_u32_pair(const Call& call, std::string_view key);
ArgResult<std::optional<bool>> arg_optional_bool(const Call& call, std::string_view key);
ArgResult<upload_profiles::UploadDestination> arg_upload_profile(const Call& call,
                                                                 std::string_view key);

}  // namespace quillex::shell
