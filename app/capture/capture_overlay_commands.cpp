/*
 * Answers the front end's capture commands: reads the named arguments from the call's JSON, runs
 * the matching operation and turns its result into a CaptureReply. The argument helpers rest on
 * one lookup that tells a missing value from a null one, and a bad argument is answered before the
 * operation runs. Branches are tried in order, and those that can do without a capture id stand
 * before the point where captureId becomes required. The list of names is separate from the
 * branches, so a new command needs an entry in both.
 */
#include "app/capture/capture_overlay_commands.hpp"

#include <fmt/format.h>

#include <array>

#include "app/capture/capture_actions.hpp"
#include "app/capture/capture_overlay.hpp"
#include "app/capture/capture_start.hpp"
#include "app/capture/colour_picker.hpp"
#include "app/capture/editable_captures.hpp"
#include "app/capture/selection_complete.hpp"
#include "app/settings/settings_apply.hpp"

namespace quillex::capture {
namespace {

// Searched from front to back, so the alphabetical order is for readers. The size is part of the
// type: an entry too many does not compile, and one removed without lowering the size leaves an
// empty name behind.
constexpr std::array<std::string_view, 11> kCommands = {
    "abort_capture",      "clear_editable_captures", "close_capture", "complete_capture_selection",
    "copy_picked_colour", "export_capture",          "get_capture",   "get_capture_frame",
    "get_picked_colours", "present_capture",         "start_capture",
};

using ArgError = std::string;

// Gives the argument failures raised here one common form that names the command and the key.
std::string invalid(const CaptureCall& call, std::string_view key, std::string_view reason) {
    return settings::argument_error(call.command, key, reason);
}

// Has three outcomes: an error, a null pointer for an optional value that is absent, or a pointer
// to the value. The pointer borrows from call.arguments and must not outlive them.
std::expected<const json::Value*, ArgError> lookup(const CaptureCall& call, std::string_view key,
                                                   bool required) {
    // A call with raw bytes has no keys at all, so this is an error even for an optional key
    // rather than being read as absent.
    if (call.arguments == nullptr)
        return std::unexpected(
            invalid(call, key,
                    fmt::format("command {} expected a value for key {} but the IPC call used a "
                                "bytes payload",
                                call.command, key)));
    const json::Value* value = call.arguments->find(key);
    if (value == nullptr && required)
        return std::unexpected(invalid(
            call, key, fmt::format("command {} missing required key {}", call.command, key)));
    // An explicit null counts as absent for an optional key. For a required key it is handed on,
    // and the conversion to the wanted type decides whether null will do.
    if (value != nullptr && value->is_null() && !required) return nullptr;
    return value;
}

template <class T>
std::expected<T, ArgError> required(const CaptureCall& call, std::string_view key) {
    auto found = lookup(call, key, true);
    if (!found) return std::unexpected(found.error());
    // Dereferencing twice holds because lookup gives no null pointer when the key is required.
    auto read = json::from_value<T>(**found);
    if (!read) return std::unexpected(invalid(call, key, read.error().to_string()));
    return std::move(*read);
}

// The outer expected carries a bad argument and the inner optional an absent one, so a value of
// the wrong type is reported instead of passing for a missing one.
template <class T>
std::expected<std::optional<T>, ArgError> optional(const CaptureCall& call, std::string_view key) {
    auto found = lookup(call, key, false);
    if (!found) return std::unexpected(found.error());
    if (*found == nullptr) return std::optional<T>();
    auto read = json::from_value<T>(**found);
    if (!read) return std::unexpected(invalid(call, key, read.error().to_string()));
    return std::optional<T>(std::move(*read));
}

CaptureReply error(std::string message) { return {CaptureReply::Kind::error, std::move(message)}; }
// An operation without a result still answers with valid JSON, the text null.
CaptureReply null_or(const std::expected<void, std::string>& done) {
    if (!done) return error(done.error());
    return {CaptureReply::Kind::json, "null"};
}

}  // namespace

bool is_capture_command(std::string_view command) {
    return std::find(kCommands.begin(), kCommands.end(), command) != kCommands.end();
}

CaptureReply run_capture_command(CaptureSystem& system, const CaptureCall& call) {
    const std::string_view name = call.command;
    // Gets the body as it came, plus a flag saying whether the call carried JSON arguments. It
    // does not use the argument helpers, since those refuse a bytes payload.
    if (name == "export_capture") {
        auto result =
            perform_capture_export(system, call.window_label, call.body, call.arguments != nullptr);
        if (!result) return error(result.error());
        return {CaptureReply::Kind::json, json::write_compact(*result)};
    }
    if (name == "get_capture") {
        // Nothing captured yet only means "wait" to the overlay page, in
        // every language: it decides on the code.
        auto payload = get_capture(system);
        if (!payload) {
            json::Object record;
            record.emplace("code", "no_capture");
            record.emplace("message", payload.error());
            return {CaptureReply::Kind::error_record,
                    json::write_compact(json::Value(std::move(record)))};
        }
        return {CaptureReply::Kind::json, std::move(*payload)};
    }
    if (name == "clear_editable_captures") {
        settings::History* history = system.host.history();
        // The history can be missing, so this must come before the pointer is dereferenced for the
        // job.
        if (history == nullptr) return error(std::string(kNotAvailable));
        // The job reports through a callback, and the result of the emit is dropped on purpose: an
        // event that cannot be delivered does not turn the clearing into an error.
        auto cleared = clear_editable_captures_job(
            *history, system.host.data_folder(), system.host.clock().now(),
            [&system](std::string_view event, const json::Value& payload) {
                (void)system.host.emit(event, payload);
            });
        return null_or(cleared);
    }
    if (name == "get_picked_colours")
        return {CaptureReply::Kind::json, json::write_compact(get_picked_colours(system.host))};
    if (name == "copy_picked_colour") {
        auto value = required<std::string>(call, "value");
        if (!value) return error(value.error());
        // Read before anything is copied, so a malformed pick stops the command, while an absent
        // or null one is passed on as an empty optional.
        auto pick = optional<Pick>(call, "pick");
        if (!pick) return error(pick.error());
        return null_or(copy_picked_colour(system, call.window_label, *value, *pick));
    }
    if (name == "start_capture") {
        auto action = required<std::string>(call, "action");
        if (!action) return error(action.error());
        // The action is passed on as text; an unknown one is not turned away here.
        return null_or(start_capture(system, *action));
    }
    if (name == "close_capture") {
        // Optional here, unlike in the commands below, because closing without an id means closing
        // whichever session is open.
        auto id = optional<std::string>(call, "captureId");
        if (!id) return error(id.error());
        auto draft = optional<Draft>(call, "draft");
        if (!draft) return error(draft.error());
        return null_or(close_capture(system, std::move(*id), std::move(*draft)));
    }
    // Applies to every name not handled above. An unknown command without a captureId therefore
    // gets the argument error, not the reply at the end.
    auto id = required<std::string>(call, "captureId");
    if (!id) return error(id.error());
    if (name == "get_capture_frame") {
        auto frame = get_capture_frame(system, call.window_label, *id);
        if (!frame) return error(frame.error());
        // The pixels are moved into the reply as raw bytes instead of being encoded as JSON; a
        // frame of 1920 by 1080 is already 8,294,400 bytes.
        return {CaptureReply::Kind::bytes, std::move(*frame)};
    }
    if (name == "present_capture") return null_or(present_capture(system, *id));
    if (name == "abort_capture") {
        auto message = required<std::string>(call, "message");
        if (!message) return error(message.error());
        return null_or(abort_capture(system, *id, std::move(*message)));
    }
    if (name == "complete_capture_selection") {
        auto region = required<Rect>(call, "region");
        if (!region) return error(region.error());
        return null_or(complete_capture_selection(system, call.window_label, *id, *region));
    }
    return error(std::string(kNotAvailable));
}

}  // namespace quillex::capture
