// The shell's one-way channel to a front-end callback. The page passes the
// text "__CHANNEL__:" and its channel number as a command argument; the
// command then sends signed integers to that callback while it runs. A lost
// message never fails the command that sends it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/shell/call.hpp"
#include "app/shell/command_args.hpp"

namespace quillex::shell {

class App;

inline constexpr std::string_view kChannelPrefix = "__CHANNEL__:";

// Delivers JSON text to channel `id` of the window `label`; false when it
// could not be delivered.
using ChannelSink =
    std::function<bool(std::string_view label, std::uint64_t id, std::string_view message_json)>;

// The number of "__CHANNEL__:<decimal digits>", or nothing for any other text.
std::optional<std::uint64_t> parse_channel_text(std::string_view text);

class ProgressChannel {
  public:
    ProgressChannel() = default;  // hears nothing
    ProgressChannel(std::string label, std::uint64_t id, ChannelSink sink)
        : label_(std::move(label)), id_(id), sink_(std::move(sink)) {}

    // Any thread; false when the value did not reach the page.
    bool send(std::int64_t value) const;
    std::uint64_t id() const { return id_; }

  private:
    std::string label_;
    std::uint64_t id_ = 0;
    ChannelSink sink_;
};

// The channel argument `key` of the calling window, sending through the app.
ArgResult<ProgressChannel> arg_channel(App& app, const Call& call, std::string_view key);

}  // namespace quillex::shell
