/*
 * Turns the channel text that a page passes as a command argument into a sender bound to that
 * page's window. The argument is looked up, its text is parsed to a number, and the channel made
 * from it forwards integers as JSON text through the app.
 */
#include "app/shell/progress_channel.hpp"

#include <fmt/format.h>

#include <charconv>

#include "app/shell/app.hpp"

namespace quillex::shell {

std::optional<std::uint64_t> parse_channel_text(std::string_view text) {
    if (!text.starts_with(kChannelPrefix)) return std::nullopt;
    const std::string_view digits = text.substr(kChannelPrefix.size());
    // from_chars alone would take a sign or stop early; only digits count.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    std::uint64_t id = 0;
    // With the text known to be digits alone, overflow is what can still fail:
    // 18446744073709551616 is one past the 64-bit maximum and yields nothing.
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return id;
}

bool ProgressChannel::send(std::int64_t value) const {
    // A default-made channel has an empty sink, and calling an empty std::function throws.
    if (!sink_) return false;
    return sink_(label_, id_, fmt::format("{}", value));
}

ArgResult<ProgressChannel> arg_channel(App& app, const Call& call, std::string_view key) {
    auto found = lookup_required(call, key);
    if (!found) return std::unexpected(std::move(found.error()));
    const json::Value& value = **found;
    std::optional<std::uint64_t> id;
    if (value.is_string()) id = parse_channel_text(value.as_string());
    // A value that is no string, such as 7, and a string that does not parse end in the same
    // error.
    if (!id)
        return std::unexpected(
            invalid_args(call, key,
                         fmt::format("invalid value: {}, expected a string in the format \"{}ID\"",
                                     json::write_compact(value), kChannelPrefix)));
    // The sink holds a reference to the app, so the app must outlive the channel and its copies.
    return ProgressChannel(
        call.window_label, *id,
        [&app](std::string_view label, std::uint64_t channel, std::string_view message) {
            return app.send_channel_message(label, channel, message);
        });
}

}  // namespace quillex::shell
