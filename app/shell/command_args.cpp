/*
 * Turns the named arguments of a Call into typed values, or into one failure text that names the
 * key and the command. The readers start from lookup_required or lookup_optional, which settle the
 * absent, null and raw-bytes cases, then pass the value to a JSON reader and wrap its reason with
 * invalid_args. Inline copies and upload profiles are first checked against the call's original
 * text, because the parsed arguments no longer show a repeated field.
 */
#include "app/shell/command_args.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <span>
#include <vector>

#include "app/encoding/recording_options.hpp"
#include "app/settings/settings_apply.hpp"

namespace quillex::encoding {

// The scrolling control window's `action` argument.
const json::Enumeration<ScrollAction>& json_enum(json::For<ScrollAction>) {
    // This overload sits in the encoding namespace so that argument-dependent lookup on
    // json::For<ScrollAction> can find it.
    static const json::Enumeration<ScrollAction> names("ScrollAction",
                                                       {{"stop", ScrollAction::stop},
                                                        {"cancel", ScrollAction::cancel},
                                                        {"auto", ScrollAction::automatic}});
    return names;
}

}  // namespace quillex::encoding

namespace quillex::shell {
namespace {

// The reason both lookups give when the call has no parsed arguments. An optional argument fails
// with it too, instead of counting as absent.
std::string bytes_reason(const Call& call, std::string_view key) {
    return fmt::format(
        "command {} expected a value for key {} but the IPC call used a bytes payload",
        call.command, key);
}

// The order of the fields matters: the record also reads an array, where element 0 is
// sourceDataUrl and element 1 is annotations.
const json::Record<InlineCopy>& inline_copy_record() {
    static const auto record = json::Record<InlineCopy>("InlineCopy")
                                   .field("sourceDataUrl", &InlineCopy::source_data_url)
                                   .field("annotations", &InlineCopy::annotations);
    return record;
}

// A field of the object argument `key` that its text names twice, which the
// parsed arguments no longer show: the argument failure text, or nothing.
// Only `fields` count; of `key` given twice, the last one is looked at, as
// the parsed arguments took it.
std::optional<std::string> repeated_field_error(const Call& call, std::string_view key,
                                                std::span<const std::string_view> fields) {
    // A call built without its text has nothing to rescan, so a repeat in it goes unreported.
    if (call.arguments_text.empty()) return std::nullopt;
    // The callback below captures nothing, so its inputs and its result travel through this struct
    // by way of the context pointer.
    struct Scan {
        std::string_view key;
        std::span<const std::string_view> fields;
        std::optional<json::Error> repeat;
    } scan{key, fields, std::nullopt};
    (void)json::detail::read_text(
        call.arguments_text, &scan, [](void* context, const json::Input& root) -> json::Status {
            Scan& scan = *static_cast<Scan*>(context);
            if (root.kind() != json::Kind::object) return {};
            std::optional<json::Input> argument;
            (void)root.for_each_member([&](const json::Input::Member& m) -> json::Status {
                // Overwriting on each match is what makes the last one win: of two `editable`
                // members, the second stays in `argument`.
                if (m.key == scan.key) argument = m.value;
                return {};
            });
            // An argument that is absent or given as an array has no field names to repeat. A
            // wrong type is left for the reader that runs afterwards to report.
            if (!argument || argument->kind() != json::Kind::object) return {};
            // One flag for each entry of `fields`, at the same index.
            std::vector<bool> seen(scan.fields.size(), false);
            (void)argument->for_each_member([&](const json::Input::Member& m) -> json::Status {
                const auto at = std::find(scan.fields.begin(), scan.fields.end(), m.key);
                if (at == scan.fields.end()) return {};
                const auto index = std::size_t(at - scan.fields.begin());
                // With sourceDataUrl, annotations, sourceDataUrl the third member finds flag 0
                // already set. The error is built from that second occurrence, so its line and
                // column point there. It leaves through scan.repeat, as the status of the walk is
                // discarded.
                if (seen[index]) {
                    scan.repeat = m.key_error(json::duplicate_field(m.key));
                    return std::unexpected(*scan.repeat);
                }
                seen[index] = true;
                return {};
            });
            return {};
        });
    if (!scan.repeat) return std::nullopt;
    return invalid_args(call, key, scan.repeat->to_string());
}

// These names must match the ones in inline_copy_record, or a repeat of a renamed field would pass
// unnoticed.
constexpr std::string_view kInlineCopyFields[] = {"sourceDataUrl", "annotations"};
// Just these profile keys are checked; a repeat of another one, such as `kind`, passes this scan.
constexpr std::string_view kUploadProfileFields[] = {"id", "name", "endpoint", "proxyUrl"};

}  // namespace

// A new HudAction needs an entry here before a command can name it.
const json::Enumeration<HudAction>& json_enum(json::For<HudAction>) {
    static const json::Enumeration<HudAction> names(
        "RecordingHudAction", {{"stop", HudAction::stop},
                               {"pause", HudAction::pause},
                               {"resume", HudAction::resume},
                               {"toggleMicrophone", HudAction::toggle_microphone},
                               {"mark", HudAction::mark},
                               {"restart", HudAction::restart},
                               {"outline", HudAction::outline},
                               {"enter", HudAction::enter},
                               {"leave", HudAction::leave},
                               {"drag", HudAction::drag}});
    return names;
}

std::string invalid_args(const Call& call, std::string_view key, std::string_view reason) {
    return settings::argument_error(call.command, key, reason);
}

// Reads the whole arguments text again, not just the value of `key`, so a repeat in another
// argument is reported under `key` as well. repeated_field_error is the narrower check, limited to
// named fields of one object.
std::optional<std::string> repeated_key_error(const Call& call, std::string_view key) {
    if (call.arguments_text.empty()) return std::nullopt;
    json::ParseOptions strict;
    strict.reject_duplicate_keys = true;
    if (auto reread = json::parse(call.arguments_text, strict); !reread)
        return invalid_args(call, key, reread.error().to_string());
    return std::nullopt;
}

// A null counts as found here and is left for the type's reader to accept or refuse. The result
// points into the call's arguments, so the call must outlive it.
ArgResult<const json::Value*> lookup_required(const Call& call, std::string_view key) {
    // Tested before the arguments themselves, so an empty name gives this message even for a
    // raw-bytes call.
    if (key.empty())
        return std::unexpected(invalid_args(
            call, key,
            fmt::format("command {} has an argument with no name with a non-optional value",
                        call.command)));
    if (!call.arguments) return std::unexpected(invalid_args(call, key, bytes_reason(call, key)));
    if (const json::Value* value = call.arguments->find(key)) return value;
    return std::unexpected(invalid_args(
        call, key, fmt::format("command {} missing required key {}", call.command, key)));
}

// There are three outcomes: an error, a null pointer for "not given", and a value. Callers must
// test the expected first and the pointer second, before they dereference it.
ArgResult<const json::Value*> lookup_optional(const Call& call, std::string_view key) {
    if (!call.arguments) return std::unexpected(invalid_args(call, key, bytes_reason(call, key)));
    const json::Value* value = call.arguments->find(key);
    if (value == nullptr || value->is_null()) return static_cast<const json::Value*>(nullptr);
    return value;
}

ArgResult<std::vector<std::string>> arg_string_list(const Call& call, std::string_view key) {
    return arg_required<std::vector<std::string>>(call, key);
}

ArgResult<std::optional<upload_profiles::ImageDestination>> arg_save_target(const Call& call,
                                                                            std::string_view key) {
    auto found = lookup_optional(call, key);
    if (!found) return std::unexpected(std::move(found.error()));
    if (*found == nullptr) return std::optional<upload_profiles::ImageDestination>();
    auto destination = upload_profiles::image_destination_from_value(**found);
    // The reader's reason, such as an unknown variant, is kept and only gains the key and command
    // around it.
    if (!destination) return std::unexpected(invalid_args(call, key, destination.error()));
    return std::optional(*destination);
}

ArgResult<std::optional<InlineCopy>> arg_inline_copy(const Call& call, std::string_view key) {
    auto found = lookup_optional(call, key);
    if (!found) return std::unexpected(std::move(found.error()));
    if (*found == nullptr) return std::optional<InlineCopy>();
    // Runs before the record is read, so an object that names sourceDataUrl twice and lacks
    // annotations is reported for the repeat, not for the missing field.
    if (auto repeated = repeated_field_error(call, key, kInlineCopyFields))
        return std::unexpected(std::move(*repeated));
    InlineCopy copy;
    if (auto read = inline_copy_record().read(json::Input(**found), copy); !read)
        return std::unexpected(invalid_args(call, key, read.error().to_string()));
    return std::optional(std::move(copy));
}

ArgResult<std::optional<U32Pair>> arg_optional_u32_pair(const Call& call, std::string_view key) {
    auto found = lookup_optional(call, key);
    if (!found) return std::unexpected(std::move(found.error()));
    if (*found == nullptr) return std::optional<U32Pair>();
    const json::Value& value = **found;
    // Type and length are settled before any element is read, so three numbers fail for their
    // count, whatever they hold.
    if (!value.is_array())
        return std::unexpected(
            invalid_args(call, key, json::invalid_type(value, "a tuple of size 2")));
    if (value.as_array().size() != 2)
        return std::unexpected(invalid_args(
            call, key, json::invalid_length(value.as_array().size(), "a tuple of size 2")));
    std::uint32_t parts[2] = {0, 0};
    for (std::size_t i = 0; i < 2; ++i) {
        // Reading into a 32-bit unsigned number does the range check: 1920 and 1080 pass, while
        // -1, 1.5 and 4294967296, one above the maximum, fail. The first bad element ends the
        // read, so its reason is the one reported.
        if (auto read = json::read_value(json::Input(value.as_array()[i]), parts[i]); !read)
            return std::unexpected(invalid_args(call, key, read.error().to_string()));
    }
    return std::optional(U32Pair{parts[0], parts[1]});
}

ArgResult<std::optional<bool>> arg_optional_bool(const Call& call, std::string_view key) {
    return arg_optional<bool>(call, key);
}

ArgResult<upload_profiles::UploadDestination> arg_upload_profile(const Call& call,
                                                                 std::string_view key) {
    // A profile is required, so an absent one fails here, while a null goes on to the profile
    // reader.
    auto found = lookup_required(call, key);
    if (!found) return std::unexpected(std::move(found.error()));
    if (auto repeated = repeated_field_error(call, key, kUploadProfileFields))
        return std::unexpected(std::move(*repeated));
    auto destination = upload_profiles::upload_destination_from_value(**found);
    if (!destination) return std::unexpected(invalid_args(call, key, destination.error()));
    return std::move(*destination);
}

}  // namespace quillex::shell
