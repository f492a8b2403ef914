// The commands the web views send to the app, declared once: each command's
// name, where it runs, its argument record and its answer. The dispatcher
// builds its table and decodes the arguments from this list; the TypeScript
// generator (tools/command_types.cpp) writes the front end's types from it.
//
// A new command is its argument record below (when it takes arguments), its
// line in QUILLEX_WINDOW_COMMANDS and its body `cmd_<body>`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/ai/agent_inbox.hpp"
#include "app/ai/ai_ask.hpp"
#include "app/ai/ai_keys.hpp"
#include "app/camera/camera_bubble.hpp"
#include "app/capture/capture_geometry.hpp"
#include "app/capture/capture_overlay.hpp"
#include "app/capture/capture_pdf.hpp"
#include "app/capture/colour_picker.hpp"
#include "app/cli_server/desktop_geometry.hpp"
#include "app/countdown/badge_window.hpp"
#include "app/document_capture/browser_integration.hpp"
#include "app/document_capture/document_chooser.hpp"
#include "app/document_review/review_commands.hpp"
#include "app/encoding/recording_options.hpp"
#include "app/image_editor/background_presets.hpp"
#include "app/image_editor/editor_state.hpp"
#include "app/input_tracks/track_files.hpp"
#include "app/library/library.hpp"
#include "app/media_review/edit_request.hpp"
#include "app/media_review/gif.hpp"
#include "app/ocr/scan_commands.hpp"
#include "app/recording/recording_sources.hpp"
#include "app/recording/recording_status.hpp"
#include "app/recording_overlays/hud.hpp"
#include "app/scrolling/scroll_session.hpp"
#include "app/settings/settings_accessors.hpp"
#include "app/settings/settings_apply.hpp"
#include "app/shell/answer_records.hpp"
#include "app/shell/command_decl.hpp"
#include "app/steps/guide_requests.hpp"
#include "app/steps/step_session.hpp"
#include "app/studio/load.hpp"
#include "app/studio/project.hpp"
#include "app/studio/studio_export.hpp"
#include "app/timeline/review.hpp"
#include "app/upload_profiles/sharex_import.hpp"
#include "app/uploads/upload_requests.hpp"
#include "shared/file_names/app_paths.hpp"

namespace quillex::encoding {
// Declared in the enum's own namespace so that argument-dependent lookup through
// json::For<ScrollAction> finds it where ScrollingActionArgs is decoded. It returns a reference,
// so the definition needs an object that outlives the call.
const json::Enumeration<ScrollAction>& json_enum(json::For<ScrollAction>);
}

namespace quillex::shell {

// Readers of values whose own reader gives the reason after the key.
template <auto Convert>
struct ReadWith {
    // The TypeScript type given for such an argument. Convert checks the shape at run time, so the
    // page side is promised nothing about it.
    static constexpr std::string_view ts = "unknown";
    // Convert takes a json::Value and returns an expected-like result; the return type here is
    // derived from its value_type. A converter giving an expected Project therefore makes read
    // return an ArgResult of Project, with no type to repeat at the use.
    static auto read(const Call& call, std::string_view key)
        -> ArgResult<typename decltype(Convert(std::declval<const json::Value&>()))::value_type> {
        // A lookup error is passed on as it is. On success the result holds a pointer to the
        // value, hence the double dereference in the next step.
        auto found = lookup_required(call, key);
        if (!found) return std::unexpected(std::move(found.error()));
        auto value = Convert(**found);
        // Adds the argument's key to the converter's reason, so the caller learns which argument
        // was bad as well as why.
        if (!value) return std::unexpected(invalid_args(call, key, value.error()));
        return std::move(*value);
    }
};
// The counterpart of ReadWith for arguments a call may leave out. Leaving the key out is accepted,
// but a value that is present and malformed still refuses the call; it is not treated as absent.
template <auto Convert>
struct ReadOptionalWith {
    static constexpr std::string_view ts = "unknown";
    static auto read(const Call& call, std::string_view key) -> ArgResult<
        std::optional<typename decltype(Convert(std::declval<const json::Value&>()))::value_type>> {
        auto found = lookup_optional(call, key);
        if (!found) return std::unexpected(std::move(found.error()));
        // A successful lookup may hold a null pointer, which stands for an absent argument. This
        // test has to precede the dereference below.
        if (*found == nullptr) return std::nullopt;
        auto value = Convert(**found);
        if (!value) return std::unexpected(invalid_args(call, key, value.error()));
        // Wraps the converted value explicitly, so the result is an optional that holds it. The
        // empty case was already answered above.
        return std::optional(std::move(*value));
    }
};
using ReadMedia = ReadWith<&file_names::media_kind_from_value>;
using ReadProject = ReadWith<&studio::studio_sanitize_project>;
using ReadVideoSettings = ReadOptionalWith<&encoding::video_settings_from_value>;

// Argument records ------------------------------------------------------------

#define QUILLEX_ARGS(Name, ...)            \
    constexpr auto arg_fields(For<Name>) { \
        using R [[maybe_unused]] = Name;   \
        return fields(__VA_ARGS__);        \
    }

// Shared by many commands, so what the id names depends on the command: document_close,
// delete_history_entry and studio_load all take this record.
struct IdArgs {
    std::string id;
};
// Expands to a constexpr arg_fields(For<IdArgs>) that pairs the JSON key "id" with the member
// IdArgs::id; R stands for the record inside the macro. The record type picks the overload, so
// each record needs its own line, placed after the struct because member pointers need the
// complete type.
QUILLEX_ARGS(IdArgs, arg("id", &R::id))
struct IdsArgs {
    // The type allows an empty list and repeated ids. What those mean is left to the bodies of the
    // commands that take it, such as delete_history_entries and export_gallery_files.
    std::vector<std::string> ids;
};
QUILLEX_ARGS(IdsArgs, arg("ids", &R::ids))
struct IdPointArgs {
    std::string id;
    std::string point_id;
};
// Keys are in camel case on the page side and members in snake case here. The string is what a
// call must send, so renaming the member is free while renaming the key breaks callers.
QUILLEX_ARGS(IdPointArgs, arg("id", &R::id), arg("pointId", &R::point_id))
struct TokenArgs {
    // cancel_review_gif sends a token, and ExportReviewGifArgs carries one as well, so a page can
    // name the export it means. A studio export is cancelled by id instead.
    std::string token;
};
QUILLEX_ARGS(TokenArgs, arg("token", &R::token))
struct ActionArgs {
    // Plain text, so an unknown action still decodes and is left for step_capture to judge.
    // HudActionArgs and ScrollingActionArgs use enums instead.
    std::string action;
};
QUILLEX_ARGS(ActionArgs, arg("action", &R::action))
struct LocationArgs {
    std::string location;
};
QUILLEX_ARGS(LocationArgs, arg("location", &R::location))

struct AiAskImageArgs {
    // The whole request sits under one key: the call sends an object whose "request" member holds
    // the fields of AiAskRequest.
    ai::AiAskRequest request;
};
QUILLEX_ARGS(AiAskImageArgs, arg("request", &R::request))
// Carries an API key: never log it.
struct AiSetKeyArgs {
    std::string provider;
    std::string key;
};
QUILLEX_ARGS(AiSetKeyArgs, arg("provider", &R::provider), arg("key", &R::key))
struct RecordingCamerasArgs {
    // The initialiser gives a record built in code a defined value; it does not mark the argument
    // as optional. Arguments a call may leave out are std::optional members in these records.
    bool request = false;
};
QUILLEX_ARGS(RecordingCamerasArgs, arg("request", &R::request))
struct CameraBubbleFailedArgs {
    std::string kind;
};
QUILLEX_ARGS(CameraBubbleFailedArgs, arg("kind", &R::kind))
struct CameraBubbleDragArgs {
    std::string phase;
};
QUILLEX_ARGS(CameraBubbleDragArgs, arg("phase", &R::phase))

// copy_image, upload_image, save_image and save_capture_pdf.
struct DeliveryArgs {
    // Base of the save, PDF and upload records, which add members of their own. copy_image takes
    // it as it stands.
    std::string capture_id;
    capture::Draft draft;
    std::string data_url;
    // An inline editable copy to keep with the delivered image; empty when the call sends none. It
    // has its own reader, named in the field list below.
    std::optional<InlineCopy> editable;
    // The type does not fix how many numbers arrive, so code that uses them has to check the size
    // before indexing.
    std::optional<std::vector<double>> center;
    // Has three states: absent, false and true. Testing the optional alone tells whether the
    // argument was sent, not whether it was true.
    std::optional<bool> automatic;
};
// The arguments are read in each command's own order, which decides the
// error a call with several bad arguments gets.
#define QUILLEX_DELIVERY_SOURCE \
    arg("captureId", &R::capture_id), arg("draft", &R::draft), arg("dataUrl", &R::data_url)
// The pieces name members through R, so the same text works in each record that expands them. For
// a derived record &R::center still has the type of a pointer to a DeliveryArgs member, which also
// applies to the derived object.
#define QUILLEX_DELIVERY_PLACEMENT arg("center", &R::center), arg("automatic", &R::automatic)
// Kept apart from the placement piece because the records put it in different positions, and
// SavePdfArgs leaves it out.
#define QUILLEX_DELIVERY_EDITABLE arg_read<ReadInlineCopy>("editable", &R::editable)
// Reads captureId, draft, dataUrl, editable, center, automatic. A call whose editable and center
// are both bad is told of editable here, while SaveDeliveryArgs reads center first and reports
// that one.
QUILLEX_ARGS(DeliveryArgs, QUILLEX_DELIVERY_SOURCE, QUILLEX_DELIVERY_EDITABLE,
             QUILLEX_DELIVERY_PLACEMENT)
struct SaveDeliveryArgs : DeliveryArgs {
    // Empty when the call names no target, so the body must handle both cases. The value goes
    // through ReadSaveTarget and not the plain decoder.
    std::optional<upload_profiles::ImageDestination> target;
};
// The target comes right after the source arguments and editable comes last. Moving a piece
// changes which error a call with several bad arguments receives.
QUILLEX_ARGS(SaveDeliveryArgs, QUILLEX_DELIVERY_SOURCE,
             arg_read<ReadSaveTarget>("target", &R::target), QUILLEX_DELIVERY_PLACEMENT,
             QUILLEX_DELIVERY_EDITABLE)
// A PDF keeps no editable copy: the argument is not read.
struct SavePdfArgs : SaveDeliveryArgs {};
// With no field for editable, the inherited member stays empty in each decoded call, even when the
// page sends one. The separate type exists so that it can have its own arg_fields overload.
QUILLEX_ARGS(SavePdfArgs, QUILLEX_DELIVERY_SOURCE, arg_read<ReadSaveTarget>("target", &R::target),
             QUILLEX_DELIVERY_PLACEMENT)
struct UploadDeliveryArgs : DeliveryArgs {
    // Both strings are required, so an upload names its destination by id and also carries the
    // target text that was confirmed. An id alone would not show that the destination behind it
    // had since changed.
    std::string destination_id;
    std::string confirmed_target;
};
// The destination arguments come between the source and the placement. The three pieces are
// undefined right after this record, so a later delivery record has to be added above that point.
QUILLEX_ARGS(UploadDeliveryArgs, QUILLEX_DELIVERY_SOURCE, arg("destinationId", &R::destination_id),
             arg("confirmedTarget", &R::confirmed_target), QUILLEX_DELIVERY_PLACEMENT,
             QUILLEX_DELIVERY_EDITABLE)
#undef QUILLEX_DELIVERY_SOURCE
#undef QUILLEX_DELIVERY_PLACEMENT
#undef QUILLEX_DELIVERY_EDITABLE

struct HoldGlobalShortcutsArgs {
    // One command serves both directions: true asks for the hold and false for its release.
    bool hold = false;
};
QUILLEX_ARGS(HoldGlobalShortcutsArgs, arg("hold", &R::hold))
struct SetNextCaptureDelayArgs {
    json::Value delay;
};
// The third argument states the TypeScript type by hand, because json::Value alone would not tell
// the page that a number or null is expected. C++ does not enforce it at decoding; the body gets
// whatever JSON was sent.
QUILLEX_ARGS(SetNextCaptureDelayArgs, arg("delay", &R::delay, "number | null"))
struct ConfirmQuestionArgs {
    std::string message;
    // Text, not a flag: the yes or no is the bool that confirm_question answers with.
    std::string confirm;
};
QUILLEX_ARGS(ConfirmQuestionArgs, arg("message", &R::message), arg("confirm", &R::confirm))
struct ScanSensitiveCropArgs {
    // The image travels as a data URL inside the JSON arguments. scan_sensitive_crop_binary gives
    // the same kind of answer but takes a raw body, which avoids the text encoding.
    std::string data_url;
    // Empty when the call sends no literal. An empty string is a different value from an absent
    // one, so the two can be told apart.
    std::optional<std::string> literal;
};
QUILLEX_ARGS(ScanSensitiveCropArgs, arg("dataUrl", &R::data_url), arg("literal", &R::literal))
struct PathArgs {
    std::string path;
};
QUILLEX_ARGS(PathArgs, arg("path", &R::path))
struct DocumentChooserSelectArgs {
    // Kept as raw JSON, so decoding accepts a value of any shape and document_chooser_select has
    // to check it.
    json::Value route;
};
QUILLEX_ARGS(DocumentChooserSelectArgs, arg("route", &R::route))

struct DocumentPagesArgs {
    std::string id;
    // Unsigned, so a negative page cannot be held, but the type sets no upper bound and permits
    // duplicates. Checking against the document's real page count is left to the body.
    std::vector<std::uint32_t> pages;
};
QUILLEX_ARGS(DocumentPagesArgs, arg("id", &R::id), arg("pages", &R::pages))
struct DocumentReorderArgs {
    std::string id;
    // The type does not ensure that each page occurs exactly once: for three pages, 2, 0, 0
    // decodes as well as 2, 0, 1. Code that applies the order cannot take a permutation for
    // granted.
    std::vector<std::uint32_t> order;
};
QUILLEX_ARGS(DocumentReorderArgs, arg("id", &R::id), arg("order", &R::order))
struct DocumentRotateArgs {
    std::string id;
    std::vector<std::uint32_t> pages;
    // Signed, unlike the page numbers, so a rotation can be asked for in either direction.
    std::int32_t turns = 0;
};
QUILLEX_ARGS(DocumentRotateArgs, arg("id", &R::id), arg("pages", &R::pages),
             arg("turns", &R::turns))
struct DocumentStateArgs {
    // The state may be asked for without naming a document, and the answer is optional too, so a
    // caller has to cope with no document at both ends.
    std::optional<std::string> id;
};
QUILLEX_ARGS(DocumentStateArgs, arg("id", &R::id))
struct DocumentUnlockArgs {
    std::string id;
    // Holds a document's password, so keep this record out of logs just like the API key record.
    // Empty means the call sent none, which differs from an empty password.
    std::optional<std::string> password;
    // Each end of the range may be missing on its own, and nothing here orders them: a first of 5
    // with a last of 2 decodes. The body has to deal with these cases.
    std::optional<std::uint32_t> first;
    std::optional<std::uint32_t> last;
};
QUILLEX_ARGS(DocumentUnlockArgs, arg("id", &R::id), arg("password", &R::password),
             arg("first", &R::first), arg("last", &R::last))
struct DocumentEditPageArgs {
    std::string id;
    std::uint32_t index = 0;
};
QUILLEX_ARGS(DocumentEditPageArgs, arg("id", &R::id), arg("index", &R::index))
// Read by the body: the kind is checked before the pages and options are read.
struct DocumentExportArgs {};
// The struct has no members because these entries store nothing; they declare the keys and types
// so that the command is still described in full. R is given explicitly, as there is no member
// pointer to deduce the record from.
QUILLEX_ARGS(DocumentExportArgs, read_by_body<std::string, R>("id"),
             read_by_body<std::string, R>("kind"),
             read_by_body<std::optional<std::vector<std::uint32_t>>, R>("pages"),
             read_by_body<std::optional<json::Value>, R>("options"))

struct OpenGalleryImageArgs {
    std::string id;
    // Names as plain strings, so a tool the editor does not know still decodes, and so does an
    // empty list.
    std::vector<std::string> tools;
};
QUILLEX_ARGS(OpenGalleryImageArgs, arg("id", &R::id), arg("tools", &R::tools))
struct FinishEditorRequestArgs {
    std::string id;
    // Raw JSON, because the outcome is interpreted by finish_editor_request and not by the
    // decoder.
    json::Value outcome;
};
QUILLEX_ARGS(FinishEditorRequestArgs, arg("id", &R::id), arg("outcome", &R::outcome))
struct SaveBackgroundPresetsArgs {
    // Accepted as raw JSON while the command answers with typed BackgroundPresets, so a page
    // should carry on with the answer and not with what it sent.
    json::Value presets;
};
QUILLEX_ARGS(SaveBackgroundPresetsArgs, arg("presets", &R::presets))

struct LibraryUpdateArgs {
    // One change goes with the whole list of ids, so a selection is updated in a single call and
    // the page gets one new library view back.
    std::vector<std::string> ids;
    library::LibraryChange change;
};
QUILLEX_ARGS(LibraryUpdateArgs, arg("ids", &R::ids), arg("change", &R::change))
struct LibrarySearchTextArgs {
    std::string query;
};
QUILLEX_ARGS(LibrarySearchTextArgs, arg("query", &R::query))
struct LibraryRetentionPreviewArgs {
    // The setting's value as text, not a number. The command answers with a count.
    std::string value;
};
QUILLEX_ARGS(LibraryRetentionPreviewArgs, arg("value", &R::value))
struct RenameGalleryFileArgs {
    std::string id;
    std::string name;
};
QUILLEX_ARGS(RenameGalleryFileArgs, arg("id", &R::id), arg("name", &R::name))

struct ExportReviewGifArgs {
    std::string id;
    media_review::EditRequest edit;
    media_review::GifOptions options;
    // Part of the call, so the page and not the command decides whether the user is asked. The
    // optional text in the answer lets the command finish without a result.
    bool ask = false;
    // Chosen by the caller and sent along at the start, so that it is already known while the
    // export runs; the command's own answer arrives too late to be used for cancelling.
    std::string token;
    // A channel to the page and not plain data, so messages can be sent while the command is still
    // running.
    ChannelArg progress;
};
QUILLEX_ARGS(ExportReviewGifArgs, arg("id", &R::id), arg("edit", &R::edit),
             arg("options", &R::options), arg("ask", &R::ask), arg("token", &R::token),
             arg("progress", &R::progress))
struct ExportReviewClipArgs {
    std::string id;
    // The same EditRequest type is used for GIF, clip and studio exports, so a change to its JSON
    // form reaches all of these commands.
    media_review::EditRequest edit;
    bool ask = false;
};
QUILLEX_ARGS(ExportReviewClipArgs, arg("id", &R::id), arg("edit", &R::edit), arg("ask", &R::ask))

struct PinCaptureArgs {
    std::string capture_id;
    capture::Rect region;
    std::string data_url;
    capture::Draft draft;
    // Empty when the call sends no pair. It is read through ReadU32Pair, so both numbers arrive
    // together or not at all.
    std::optional<U32Pair> styled;
    std::optional<InlineCopy> editable;
};
// The region is read before the image and the draft, unlike in the delivery records, so a call
// with several bad arguments can fail on a different key here.
QUILLEX_ARGS(PinCaptureArgs, arg("captureId", &R::capture_id), arg("region", &R::region),
             arg("dataUrl", &R::data_url), arg("draft", &R::draft),
             arg_read<ReadU32Pair>("styled", &R::styled),
             arg_read<ReadInlineCopy>("editable", &R::editable))

struct StartRecordingArgs {
    // Passed through undecoded: a bad recording option is not caught with the arguments and has to
    // be refused by start_recording itself.
    json::Value options;
};
QUILLEX_ARGS(StartRecordingArgs, arg("options", &R::options))
struct SetRecordingAudioArgs {
    json::Value audio;
    // Separate from the audio value, so a page can change the audio choice without also requesting
    // the microphone.
    bool request_microphone = false;
};
QUILLEX_ARGS(SetRecordingAudioArgs, arg("audio", &R::audio),
             arg("requestMicrophone", &R::request_microphone))
// Read by the body, leniently: a call without the target asks.
struct SaveRecordingArgs {};
// Names the three targets in the TypeScript type while the C++ side keeps an optional raw value. A
// wrong target therefore does not fail in the decoder but reaches the body.
QUILLEX_ARGS(SaveRecordingArgs,
             read_by_body<std::optional<json::Value>, R>("target",
                                                         "'folder' | 'ask' | 'clipboard'"))

struct OpenRecordingRegionArgs {
    std::uint32_t monitor_id = 0;
};
QUILLEX_ARGS(OpenRecordingRegionArgs, arg("monitorId", &R::monitor_id))
struct FinishRecordingRegionArgs {
    // Empty stands for finishing without a region. open_recording_region answers with an optional
    // region as well, so its caller has to handle the empty case.
    std::optional<capture::Region> region;
};
QUILLEX_ARGS(FinishRecordingRegionArgs, arg("region", &R::region))
struct ScrollingProgressArgs {
    std::uint32_t after = 0;
};
QUILLEX_ARGS(ScrollingProgressArgs, arg("after", &R::after))
struct HudActionArgs {
    // Decoding replaces the initial value. A record built in code with action left unset means
    // stop, so set it explicitly.
    HudAction action = HudAction::stop;
};
QUILLEX_ARGS(HudActionArgs, arg("action", &R::action))
struct ScrollingActionArgs {
    // Decoded through the enumeration declared at the top for encoding::ScrollAction; a new action
    // has to be added there too before pages can send it.
    encoding::ScrollAction action = encoding::ScrollAction::stop;
};
QUILLEX_ARGS(ScrollingActionArgs, arg("action", &R::action))
struct UploadSharePageArgs {
    std::string id;
    std::string destination_id;
};
QUILLEX_ARGS(UploadSharePageArgs, arg("id", &R::id), arg("destinationId", &R::destination_id))

struct OpenSettingsTabArgs {
    // Free text, so the decoder does not catch an unknown tab name.
    std::string tab;
};
QUILLEX_ARGS(OpenSettingsTabArgs, arg("tab", &R::tab))
// The settings subsystem reads the whole arguments after the first key.
struct SaveSettingsArgs {
    json::Value settings;
    // May carry upload credentials in raw form, so keep it out of logs and error texts. It is
    // optional, so settings can be saved without sending secrets again.
    std::optional<json::Value> upload_secrets;
    // The TypeScript type says number, yet the member is raw JSON, so another kind of value passes
    // the decoder and is left to the settings subsystem.
    std::optional<json::Value> approved_retention_count;
};
QUILLEX_ARGS(SaveSettingsArgs, arg("settings", &R::settings),
             arg("uploadSecrets", &R::upload_secrets),
             arg("approvedRetentionCount", &R::approved_retention_count, "number"))
struct EditRecordingProfilesArgs {
    json::Value edit;
};
QUILLEX_ARGS(EditRecordingProfilesArgs, arg("edit", &R::edit))
struct SaveSetupDestinationArgs {
    json::Value destination;
    // Described to the page as a string but kept as raw JSON, so the check for text falls to
    // save_setup_destination. Absent and present stay distinguishable.
    std::optional<json::Value> directory;
    std::optional<json::Value> bookmark;
};
QUILLEX_ARGS(SaveSetupDestinationArgs, arg("destination", &R::destination),
             arg("directory", &R::directory, "string"), arg("bookmark", &R::bookmark))
struct PreviewFileNameArgs {
    // The braces give the enum a defined value before decoding. ReadMedia then either replaces it
    // or refuses the call, so a decoded record does not carry this initial value by accident.
    file_names::MediaKind media{};
    // The page's key is "template", which is a reserved word in C++, so the member needs another
    // name.
    std::string name_template;
    std::string format;
};
QUILLEX_ARGS(PreviewFileNameArgs, arg_read<ReadMedia>("media", &R::media),
             arg("template", &R::name_template), arg("format", &R::format))
struct PickOutputDirectoryArgs {
    file_names::MediaKind media{};
    // The text is passed on as sent; nothing in the record requires it to be an existing folder.
    std::string current;
};
QUILLEX_ARGS(PickOutputDirectoryArgs, arg_read<ReadMedia>("media", &R::media),
             arg("current", &R::current))

// Read by the body: the guide request refuses repeated keys, checked first.
struct StepGuideArgs {};
QUILLEX_ARGS(StepGuideArgs, read_by_body<json::Value, R>("request"))

struct RenderArgs {
    std::string id;
    // Read through ReadProject, so the body receives the result of studio_sanitize_project and not
    // the page's raw JSON. A project the sanitiser rejects refuses the call under the key
    // "project".
    studio::StudioProject project;
    media_review::EditRequest edit;
};
// Shared by RenderArgs and ExportStudioArgs, so a preview and an export read id, project and edit
// in the same order and report the same first error. It is a macro because R has to resolve to the
// record being expanded.
#define QUILLEX_RENDER_FIELDS \
    arg("id", &R::id), arg_read<ReadProject>("project", &R::project), arg("edit", &R::edit)
QUILLEX_ARGS(RenderArgs, QUILLEX_RENDER_FIELDS)
struct ExportStudioArgs : RenderArgs {
    bool ask = false;
    // Left out, it is empty and the export goes on without explicit settings. If it is present but
    // refused by video_settings_from_value, the call fails; it does not fall back to the empty
    // case.
    std::optional<encoding::VideoSettings> video;
    // An optional bool: read the value after checking that it is there, since a present false
    // would otherwise count as true.
    std::optional<bool> plain;
};
QUILLEX_ARGS(ExportStudioArgs, QUILLEX_RENDER_FIELDS, arg("ask", &R::ask),
             arg_read<ReadVideoSettings>("video", &R::video), arg("plain", &R::plain))
#undef QUILLEX_RENDER_FIELDS
struct StudioSaveArgs {
    std::string id;
    // Goes through the same sanitiser as the render records, so what is saved has passed the same
    // checks as what is previewed and exported.
    studio::StudioProject project;
};
QUILLEX_ARGS(StudioSaveArgs, arg("id", &R::id), arg_read<ReadProject>("project", &R::project))
struct StudioAutoZoomArgs {
    std::string id;
    // A double with no range stated here, so any limits have to be applied by the body.
    double strength = 0;
};
QUILLEX_ARGS(StudioAutoZoomArgs, arg("id", &R::id), arg("strength", &R::strength))

struct RememberCaptureRegionArgs {
    std::optional<std::string> capture_id;
    // Both members are optional and the region is raw JSON, so a call with neither still decodes.
    // The shape of the region is for remember_capture_region to check.
    std::optional<json::Value> region;
};
QUILLEX_ARGS(RememberCaptureRegionArgs, arg("captureId", &R::capture_id), arg("region", &R::region))
struct TestUploadDestinationArgs {
    // The complete profile and not an id, so a destination can be tested before it is saved.
    // cmd_test_upload_destination validates it again before use.
    upload_profiles::UploadDestination profile;
    // Stays raw JSON until cmd_test_upload_destination converts it with secrets_from_value, which
    // refuses bad input under the key "secrets". It holds credentials as typed, so do not log the
    // record.
    json::Value secrets;
};
QUILLEX_ARGS(TestUploadDestinationArgs, arg_read<ReadUploadProfile>("profile", &R::profile),
             arg("secrets", &R::secrets))
struct ExportUploadDestinationArgs {
    // Sent whole, so the exported file reflects the form as it stands, including edits not yet
    // saved.
    upload_profiles::UploadDestination profile;
};
QUILLEX_ARGS(ExportUploadDestinationArgs, arg_read<ReadUploadProfile>("profile", &R::profile))
struct ConfirmRecordingUploadArgs {
    // Just the id: the command looks it up in the saved settings, so a destination that exists
    // only in the form gives "destinationMissing".
    std::string destination;
};
QUILLEX_ARGS(ConfirmRecordingUploadArgs, arg("destination", &R::destination))

// The capture overlay's commands, which app/capture serves.
struct StartCaptureArgs {
    // The same shape as ActionArgs, but a separate record, so arguments can be added to
    // start_capture without changing step_capture.
    std::string action;
};
QUILLEX_ARGS(StartCaptureArgs, arg("action", &R::action))
struct CaptureIdArgs {
    // Under the key "captureId", where IdArgs uses "id", so the two records are not
    // interchangeable for a caller.
    std::string capture_id;
};
QUILLEX_ARGS(CaptureIdArgs, arg("captureId", &R::capture_id))
struct AbortCaptureArgs {
    std::string capture_id;
    // Text supplied by the page, so treat it as a description and not as a code to branch on.
    std::string message;
};
QUILLEX_ARGS(AbortCaptureArgs, arg("captureId", &R::capture_id), arg("message", &R::message))
struct CloseCaptureArgs {
    // Closing may be asked for without naming a capture and without a draft, and each may be
    // missing on its own, so the body has to cover all four combinations.
    std::optional<std::string> capture_id;
    std::optional<capture::Draft> draft;
};
QUILLEX_ARGS(CloseCaptureArgs, arg("captureId", &R::capture_id), arg("draft", &R::draft))
struct CompleteCaptureSelectionArgs {
    std::string capture_id;
    // Required here, while FinishRecordingRegionArgs allows none: completing a selection means
    // that one was made, and giving up goes through the abort or close commands.
    capture::Rect region;
};
QUILLEX_ARGS(CompleteCaptureSelectionArgs, arg("captureId", &R::capture_id),
             arg("region", &R::region))
struct CopyPickedColourArgs {
    std::string value;
    // Optional, so a colour value can be copied without a pick to go with it.
    std::optional<capture::Pick> pick;
};
// Each record is followed by its field list so that the two are edited together. A member without
// an entry in the list is not filled from the call and keeps its initial value, as editable does
// in SavePdfArgs.
QUILLEX_ARGS(CopyPickedColourArgs, arg("value", &R::value), arg("pick", &R::pick))

#undef QUILLEX_ARGS

// The commands ----------------------------------------------------------------
//
// X(name, kind, argument record, answer, body): the body is `cmd_<body>`;
// `unavailable` (answer Never) for a command whose subsystem this build leaves out.
// Kept in name order: the dispatcher searches it by name.
#define QUILLEX_WINDOW_COMMANDS(X)                                                                 \
    X(abort_capture, sync, AbortCaptureArgs, Unit, abort_capture)                                  \
    X(ai_ask_image, async, AiAskImageArgs, ai::AiAskReply, ai_ask_image)                           \
    X(ai_key_status, sync, NoArgs, ai::KeyReport, ai_key_status)                                   \
    X(ai_set_key, sync, AiSetKeyArgs, Unit, ai_set_key)                                            \
    X(browser_integration_status, async, NoArgs, document_capture::BrowserIntegrationStatus,       \
      browser_integration_status)                                                                  \
    X(camera_bubble_config, sync, NoArgs, std::optional<camera::BubbleConfig>,                     \
      camera_bubble_config)                                                                        \
    X(camera_bubble_drag, sync, CameraBubbleDragArgs, Unit, camera_bubble_drag)                    \
    X(camera_bubble_failed, sync, CameraBubbleFailedArgs, Unit, camera_bubble_failed)              \
    X(camera_bubble_ready, sync, NoArgs, Unit, camera_bubble_ready)                                \
    X(can_scan_sensitive_data, sync, NoArgs, bool, can_scan_sensitive_data)                        \
    X(cancel_countdown_badge, sync, NoArgs, Unit, cancel_countdown_badge)                          \
    X(cancel_review_gif, sync, TokenArgs, bool, cancel_review_gif)                                 \
    X(cancel_studio_export, sync, IdArgs, bool, cancel_studio_export)                              \
    X(clear_editable_captures, async, NoArgs, Unit, clear_editable_captures)                       \
    X(clear_history, async, NoArgs, Unit, clear_history)                                           \
    X(close_capture, sync, CloseCaptureArgs, Unit, close_capture)                                  \
    X(complete_capture_selection, async, CompleteCaptureSelectionArgs, Unit,                       \
      complete_capture_selection)                                                                  \
    X(confirm_question, async, ConfirmQuestionArgs, bool, confirm_question)                        \
    X(confirm_recording_upload, async, ConfirmRecordingUploadArgs,                                 \
      std::optional<uploads::RecordingUploadConsent>, confirm_recording_upload)                    \
    X(copy_gallery_locations, async, IdsArgs, std::uint64_t, copy_gallery_locations)               \
    X(copy_gallery_path, async, IdArgs, Unit, copy_gallery_path)                                   \
    X(copy_image, async, DeliveryArgs, Unit, copy_image)                                           \
    X(copy_picked_colour, async, CopyPickedColourArgs, Unit, copy_picked_colour)                   \
    X(copy_review_gif, async, LocationArgs, Unit, copy_review_gif)                                 \
    X(copy_review_image, async, RawBody, Unit, copy_review_image)                                  \
    X(countdown_badge_content, sync, NoArgs, std::optional<countdown::BadgeContent>,               \
      countdown_badge_content)                                                                     \
    X(delete_history_entries, async, IdsArgs, Unit, delete_history_entries)                        \
    X(delete_history_entry, async, IdArgs, Unit, delete_history_entry)                             \
    X(delete_recording_marker, async, IdPointArgs, Unit, delete_recording_marker)                  \
    X(discard_recording, async, NoArgs, Unit, discard_recording)                                   \
    X(document_cancel, sync, IdArgs, Unit, document_cancel)                                        \
    X(document_chooser_cancel, sync, NoArgs, Unit, document_chooser_cancel)                        \
    X(document_chooser_open_companion_link, sync, NoArgs, Unit,                                    \
      document_chooser_open_companion_link)                                                        \
    X(document_chooser_select, async, DocumentChooserSelectArgs, Unit, document_chooser_select)    \
    X(document_chooser_state, sync, NoArgs, std::optional<document_capture::ChooserView>,          \
      document_chooser_state)                                                                      \
    X(document_close, sync, IdArgs, Unit, document_close)                                          \
    X(document_delete, async, DocumentPagesArgs, document_review::DocumentStatus, document_delete) \
    X(document_edit_page, async, DocumentEditPageArgs, bool, document_edit_page)                   \
    X(document_export, async, DocumentExportArgs, document_review::ExportOutcome, document_export) \
    X(document_reorder, async, DocumentReorderArgs, document_review::DocumentStatus,               \
      document_reorder)                                                                            \
    X(document_rotate, async, DocumentRotateArgs, document_review::DocumentStatus,                 \
      document_rotate)                                                                             \
    X(document_state, sync, DocumentStateArgs, std::optional<document_review::DocumentStatus>,     \
      document_state)                                                                              \
    X(document_unlock, sync, DocumentUnlockArgs, Unit, document_unlock)                            \
    X(drag_gallery_file, sync, IdArgs, Unit, drag_gallery_file)                                    \
    X(edit_recording_profiles, async, EditRecordingProfilesArgs, encoding::Profiles,               \
      edit_recording_profiles)                                                                     \
    X(editor_double_click_interval, sync, NoArgs, json::FloatForm, editor_double_click_interval)   \
    X(export_capture, async, RawBody, capture::ExportResult, export_capture)                       \
    X(export_editor_image, async, RawBody, capture::EditorExportResult, export_editor_image)       \
    X(export_gallery_files, async, IdsArgs, std::optional<library::ExportReport>,                  \
      export_gallery_files)                                                                        \
    X(export_recording_guide, async, IdArgs, std::optional<std::string>, export_recording_guide)   \
    X(export_review_clip, async, ExportReviewClipArgs, std::optional<std::string>,                 \
      export_review_clip)                                                                          \
    X(export_review_gif, async, ExportReviewGifArgs, std::optional<std::string>,                   \
      export_review_gif)                                                                           \
    X(export_share_page, async, IdArgs, std::optional<std::string>, export_share_page)             \
    X(export_studio, async, ExportStudioArgs, std::optional<std::string>, export_studio)           \
    X(export_upload_destination, async, ExportUploadDestinationArgs, bool,                         \
      export_upload_destination)                                                                   \
    X(finish_editor_request, sync, FinishEditorRequestArgs, bool, finish_editor_request)           \
    X(finish_recording_region, sync, FinishRecordingRegionArgs, Unit, finish_recording_region)     \
    X(finish_setup, async, NoArgs, settings::Settings, finish_setup)                               \
    X(get_capture, async, NoArgs, capture::CapturePayload, get_capture)                            \
    X(get_capture_frame, async, CaptureIdArgs, Bytes, get_capture_frame)                           \
    X(get_history, async, NoArgs, std::vector<settings::HistoryEntry>, get_history)                \
    X(get_native_status, sync, NoArgs, NativeStatus, get_native_status)                            \
    X(get_picked_colours, sync, NoArgs, std::vector<std::vector<std::uint8_t>>,                    \
      get_picked_colours)                                                                          \
    X(get_settings, async, NoArgs, settings::Settings, get_settings)                               \
    X(hide_image_editor, sync, NoArgs, Unit, hide_image_editor)                                    \
    X(hold_global_shortcuts, sync, HoldGlobalShortcutsArgs, Unit, hold_global_shortcuts)           \
    X(import_upload_destination, async, NoArgs,                                                    \
      std::optional<upload_profiles::ImportedDestinationForm>, import_upload_destination)          \
    X(library_reset, async, NoArgs, Unit, library_reset)                                           \
    X(library_retention_preview, async, LibraryRetentionPreviewArgs, std::uint64_t,                \
      library_retention_preview)                                                                   \
    X(library_search_text, async, LibrarySearchTextArgs, std::vector<std::string>,                 \
      library_search_text)                                                                         \
    X(library_status, async, NoArgs, std::optional<std::string>, library_status)                   \
    X(library_update, async, LibraryUpdateArgs, library::LibraryView, library_update)              \
    X(library_view, async, NoArgs, library::LibraryView, library_view)                             \
    X(mark_recording, async, NoArgs, std::uint64_t, mark_recording)                                \
    X(mcp_clear_inbox, sync, NoArgs, std::uint64_t, mcp_clear_inbox)                               \
    X(mcp_setup_info, sync, NoArgs, ai::McpSetupInfo, mcp_setup_info)                              \
    X(next_capture_delay, sync, NoArgs, std::optional<std::uint32_t>, next_capture_delay)          \
    X(open_clipboard_image, async, NoArgs, bool, open_clipboard_image)                             \
    X(open_document_dialog, async, NoArgs, std::optional<std::string>, open_document_dialog)       \
    X(open_document_history, async, IdArgs, std::string, open_document_history)                    \
    X(open_document_path, async, PathArgs, std::string, open_document_path)                        \
    X(open_gallery_image, async, OpenGalleryImageArgs, bool, open_gallery_image)                   \
    X(open_location, async, LocationArgs, Unit, open_location)                                     \
    X(open_print_screen_settings, async, NoArgs, Never, unavailable)                               \
    X(open_recording_camera_settings, async, NoArgs, Never, unavailable)                           \
    X(open_recording_microphone_settings, async, NoArgs, Never, unavailable)                       \
    X(open_recording_region, async, OpenRecordingRegionArgs, std::optional<capture::Region>,       \
      open_recording_region)                                                                       \
    X(open_recording_still, async, IdPointArgs, Unit, open_recording_still)                        \
    X(open_review_external, async, IdArgs, Unit, open_review_external)                             \
    X(open_screen_recording_settings, sync, NoArgs, Never, open_screen_recording_settings)         \
    X(open_settings_tab, sync, OpenSettingsTabArgs, Unit, open_settings_tab)                       \
    X(pause_recording, async, NoArgs, Unit, pause_recording)                                       \
    X(pending_editor_image, sync, NoArgs, std::optional<image_editor::PendingEditorImage>,         \
      pending_editor_image)                                                                        \
    X(pick_output_directory, async, PickOutputDirectoryArgs,                                       \
      std::optional<settings::OutputFolderChoice>, pick_output_directory)                          \
    X(pin_capture, async, PinCaptureArgs, Unit, pin_capture)                                       \
    X(pin_clipboard, async, NoArgs, Unit, pin_clipboard)                                           \
    X(pin_history_image, async, IdArgs, Unit, pin_history_image)                                   \
    X(present_capture, sync, CaptureIdArgs, Unit, present_capture)                                 \
    X(preview_file_name, async, PreviewFileNameArgs, std::string, preview_file_name)               \
    X(quit_app, async, NoArgs, Unit, quit_app)                                                     \
    X(recording_cameras, async, RecordingCamerasArgs, camera::CameraList, recording_cameras)       \
    X(recording_hud_action, async, HudActionArgs, Unit, recording_hud_action)                      \
    X(recording_hud_state, sync, NoArgs, std::optional<recording_overlays::HudView>,               \
      recording_hud_state)                                                                         \
    X(recording_pointer_track, sync, IdArgs,                                                       \
      std::optional<input_tracks::pointer_track::ClickTrack>, recording_pointer_track)             \
    X(recording_region_preview, sync, NoArgs, std::optional<std::string>,                          \
      recording_region_preview)                                                                    \
    X(recording_request_shortcuts, async, NoArgs, bool, recording_request_shortcuts)               \
    X(recording_review_points, async, IdArgs, std::vector<timeline::ReviewPoint>,                  \
      recording_review_points)                                                                     \
    X(recording_sources, async, NoArgs, recording::RecordingSources, recording_sources)            \
    X(recording_status, async, NoArgs, recording::RecordingStatus, recording_status)               \
    X(recording_upload_destinations, async, NoArgs, std::vector<uploads::RecordingDestination>,    \
      recording_upload_destinations)                                                               \
    X(recording_windows, async, NoArgs, std::vector<cli_server::WindowEntry>, recording_windows)   \
    X(remember_capture_region, sync, RememberCaptureRegionArgs, Unit, remember_capture_region)     \
    X(rename_gallery_file, async, RenameGalleryFileArgs, Unit, rename_gallery_file)                \
    X(request_setup_screen_access, async, NoArgs, Unit, request_setup_screen_access)               \
    X(restart_recording, async, NoArgs, Unit, restart_recording)                                   \
    X(resume_recording, async, NoArgs, Unit, resume_recording)                                     \
    X(save_background_presets, async, SaveBackgroundPresetsArgs, image_editor::BackgroundPresets,  \
      save_background_presets)                                                                     \
    X(save_capture_pdf, async, SavePdfArgs, std::optional<capture::CapturePdfResult>,              \
      save_capture_pdf)                                                                            \
    X(save_image, async, SaveDeliveryArgs, std::optional<std::string>, save_image)                 \
    X(save_recording, async, SaveRecordingArgs, std::optional<std::string>, save_recording)        \
    X(save_review_frame, async, RawBody, std::optional<std::string>, save_review_frame)            \
    X(save_review_image, async, RawBody, std::optional<std::string>, save_review_image)            \
    X(save_settings, sync, SaveSettingsArgs, settings::Settings, save_settings)                    \
    X(save_setup_destination, async, SaveSetupDestinationArgs, settings::Settings,                 \
      save_setup_destination)                                                                      \
    X(scan_sensitive_crop, async, ScanSensitiveCropArgs, text_scan::SensitiveScanResult,           \
      scan_sensitive_crop)                                                                         \
    X(scan_sensitive_crop_binary, async, RawBody, text_scan::SensitiveScanResult,                  \
      scan_sensitive_crop_binary)                                                                  \
    X(scrolling_capture_action, sync, ScrollingActionArgs, bool, scrolling_capture_action)         \
    X(scrolling_capture_progress, sync, ScrollingProgressArgs, scrolling::ScrollProgress,          \
      scrolling_capture_progress)                                                                  \
    X(send_to_agent, async, RawBody, Unit, send_to_agent)                                          \
    X(set_next_capture_delay, sync, SetNextCaptureDelayArgs, Unit, set_next_capture_delay)         \
    X(set_recording_audio, async, SetRecordingAudioArgs, std::vector<recording::SourceMicrophone>, \
      set_recording_audio)                                                                         \
    X(setup_status, sync, NoArgs, settings::SetupStatus, setup_status)                             \
    X(start_capture, async, StartCaptureArgs, Unit, start_capture)                                 \
    X(start_recording, async, StartRecordingArgs, Unit, start_recording)                           \
    X(step_capture, async, ActionArgs, steps::StepStatus, step_capture)                            \
    X(step_guide, async, StepGuideArgs, SortedKeys<steps::GuideAnswer>, step_guide)                \
    X(step_guide_export_image, async, RawBody, Unit, step_guide_export_image)                      \
    X(stop_recording, async, NoArgs, std::string, stop_recording)                                  \
    X(studio_auto_zoom, async, StudioAutoZoomArgs, std::vector<studio::ZoomSegmentForm>,           \
      studio_auto_zoom)                                                                            \
    X(studio_capabilities, sync, NoArgs, studio::StudioCapabilities, studio_capabilities)          \
    X(studio_delete_keys, async, IdArgs, Unit, studio_delete_keys)                                 \
    X(studio_load, async, IdArgs, studio::StudioLoad, studio_load)                                 \
    X(studio_preview_plan, async, RenderArgs, Bytes, studio_preview_plan)                          \
    X(studio_save, async, StudioSaveArgs, Unit, studio_save)                                       \
    X(take_launcher_settings, sync, NoArgs, bool, take_launcher_settings)                          \
    X(test_upload_destination, async, TestUploadDestinationArgs, std::string,                      \
      test_upload_destination)                                                                     \
    X(toggle_quick_recording, async, NoArgs, Unit, toggle_quick_recording)                         \
    X(upload_image, async, UploadDeliveryArgs, UploadOutcome, upload_image)                        \
    X(upload_share_page, async, UploadSharePageArgs, std::optional<std::string>, upload_share_page)

}  // namespace quillex::shell
