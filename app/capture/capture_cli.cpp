/*
 * Answers the command line's colour requests: one pick, or the list of earlier picks. A pick with
 * a point or the cursor samples the screen at once, while a pick with neither opens the overlay
 * and polls for the user's answer. The overlay path hands a promise to `system.state.cli_pick` and
 * keeps the future, and whichever code ends the pick answers through that slot. Both paths build
 * their JSON with `with_members`.
 */
#include "app/capture/capture_cli.hpp"

#include <sys/stat.h>

#include <future>
#include <memory>

#include "app/capture/capture_start.hpp"
#include "shared/text/text.hpp"

namespace quillex::capture {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Upper and lower case are treated alike, so "HEX" works. Any other text, the empty one included,
// gives nullopt, which the caller turns into an argument error.
std::optional<ColourFormat> parse_format(std::string_view text) {
    const std::string lower = text::lower_ascii(text);
    if (lower == "hex") return ColourFormat::hex;
    if (lower == "rgb") return ColourFormat::rgb;
    if (lower == "hsl") return ColourFormat::hsl;
    if (lower == "oklch") return ColourFormat::oklch;
    return std::nullopt;
}

// `lstat` does not follow links, so a symbolic link to a folder does not count. A path that is
// missing or cannot be examined gives false as well, which ends the waiting in `interactive_pick`.
bool is_real_folder(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

json::Value with_members(PickedColour colour, const std::string& formatted, bool clipboard) {
    json::Value out = colour_all_formats(colour);
    out["formatted"] = json::Value(formatted);
    out["clipboard"] = json::Value(clipboard);
    return out;
}

std::expected<json::Value, CliFailure> interactive_pick(CaptureSystem& system, ColourFormat format,
                                                        bool clipboard,
                                                        const fs::path& request_folder) {
    CliPickState& cli = system.state.cli_pick;
    // Held until the function returns, so one overlay pick runs at a time. A second request is
    // refused at once instead of queueing behind a wait that can last ten minutes.
    std::unique_lock busy(cli.busy, std::try_to_lock);
    if (!busy.owns_lock())
        return std::unexpected(
            CliFailure{"A CLI colour pick is already in progress.", ErrorKind::failure});
    // Taken from the monotonic clock, so a change of the system time neither shortens nor extends
    // the wait.
    const auto deadline = system.host.clock().monotonic_now() + 600s;
    auto reply = std::make_shared<std::promise<PickReply>>();
    auto future = reply->get_future();
    {
        // The sender must be in its slot before the overlay starts, or a quick answer would find
        // nowhere to go. This lock covers just the assignment, while `busy` stays held for the
        // whole call.
        std::lock_guard lock(cli.slot_mutex);
        cli.pending = reply;
    }
    // If the slot drops the promise unanswered, the future then becomes ready with a broken
    // promise. A copy kept here would prevent that, and the loop would wait for the deadline.
    reply.reset();  // the slot holds the only sender
    auto started = begin_capture_selection(
        system, CaptureStartRequest{false, false, false, CaptureAction::pick_colour});
    // The slot is emptied on failure so that no later pick answers a request that has already
    // returned.
    if (!started) {
        (void)take_pending_colour_pick(system);
        return std::unexpected(CliFailure{started.error().message, started.error().kind});
    }
    std::optional<std::string> capture_id;
    {
        // The id is taken only from a colour pick session. Without one the loop below still looks
        // for an answer once, then stops instead of waiting.
        std::lock_guard lock(system.state.session_mutex);
        if (system.state.session && system.state.session->action == CaptureAction::pick_colour)
            capture_id = system.state.session->id;
    }
    // `get` empties the future, so this may be called once per pick. Both uses return straight
    // after a successful delivery, and a broken promise becomes nullopt.
    const auto reply_of = [&]() -> std::optional<PickReply> {
        try {
            return future.get();
        } catch (const std::future_error&) {
            return std::nullopt;
        }
    };
    const auto deliver = [&](const PickReply& answer) -> std::expected<json::Value, CliFailure> {
        if (!answer.colour) return std::unexpected(CliFailure{answer.message, answer.kind});
        const std::string formatted = format_colour(*answer.colour, format);
        // A failed clipboard write fails the whole pick, even though a colour was chosen.
        if (clipboard) {
            if (auto copied = system.host.clipboard_set_text(formatted); !copied)
                return std::unexpected(CliFailure{copied.error(), ErrorKind::failure});
        }
        return with_members(*answer.colour, formatted, clipboard);
    };
    while (true) {
        // Readiness is tested before the deadline and the folder, so an answer that arrives in the
        // last interval is still delivered. With a pause of 100 ms, a removed request folder is
        // noticed after about that long.
        if (future.wait_for(0s) == std::future_status::ready) {
            auto answer = reply_of();
            if (!answer)
                return std::unexpected(CliFailure{"The colour picker closed.", ErrorKind::failure});
            return deliver(*answer);
        }
        if (!capture_id || system.host.clock().monotonic_now() >= deadline ||
            !is_real_folder(request_folder))
            break;
        system.host.sleep(100ms);
    }
    if (capture_id) (void)finish_capture_on_main(system, *capture_id, FinishCancel{});
    // A colour picked before the overlay was left open too long answers as
    // the session's end hands it over.
    if (future.wait_for(0s) == std::future_status::ready) {
        // An answer without a colour, such as the cancellation just requested, is passed over so
        // that the caller gets the expiry error below.
        if (auto answer = reply_of(); answer && answer->colour) return deliver(*answer);
    }
    (void)take_pending_colour_pick(system);
    return std::unexpected(
        CliFailure{"The colour picker request expired.", ErrorKind::app_unavailable});
}

}  // namespace

std::expected<json::Value, CliFailure> cli_colour_pick(CaptureSystem& system,
                                                       const ColourPickRequest& request,
                                                       const fs::path& request_folder) {
    if (request.at && request.cursor)
        return std::unexpected(
            CliFailure{"Choose either --at or --cursor, not both.", ErrorKind::invalid_arguments});
    ColourFormat format = system.host.settings().colour_format;
    if (request.format) {
        auto chosen = parse_format(*request.format);
        if (!chosen)
            return std::unexpected(CliFailure{"Choose a colour format: hex, rgb, hsl, or oklch.",
                                              ErrorKind::invalid_arguments});
        format = *chosen;
    }
    // The format has been checked by now, so a wrong one is refused before an overlay appears.
    if (!request.at && !request.cursor)
        return interactive_pick(system, format, request.clipboard, request_folder);

    std::optional<std::pair<double, double>> pointer;
    if (request.cursor) {
        if (!system.host.window_exists(kMainWindow))
            return std::unexpected(CliFailure{"Main window is unavailable.", ErrorKind::failure});
        auto position = system.host.pointer_position();
        if (!position) return std::unexpected(CliFailure{position.error(), ErrorKind::failure});
        pointer = std::pair{static_cast<double>(position->x), static_cast<double>(position->y)};
    }
    auto sampled = sample_picked_colour_job(system, request.at, pointer, request.clipboard, format);
    if (!sampled) return std::unexpected(sampled.error());
    json::Value out =
        with_members(sampled->colour, format_colour(sampled->colour, format), request.clipboard);
    // Only a direct pick reports its position; the overlay's answer has no `x` or `y`.
    out["x"] = json::Value(sampled->x);
    out["y"] = json::Value(sampled->y);
    return out;
}

json::Value cli_colour_history(CaptureFolders& folders) {
    json::Array colours;
    // If the data folder cannot be had, the answer is an empty list, {"colours":[]}, not an error.
    if (auto folder = folders.data_folder()) {
        for (const PickedColour& c : read_picked_colours(*folder))
            colours.push_back(colour_all_formats(c));
    }
    json::Object out;
    out.emplace("colours", json::Value(std::move(colours)));
    return json::Value(std::move(out));
}

}  // namespace quillex::capture
