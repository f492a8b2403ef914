/*
 * Turns a JSON request from the guide window into a typed GuideRequest and answers it from the
 * guide folders on disk. read_guide_request picks the type by the request's kind and reads the
 * fields through the json_record tables. step_guide_request then runs the branch for that type and
 * returns one of the forms listed in json_union. Get, update and delete hold guide_lock while they
 * work on a guide's folder, and the export calls go to the table in context.exports. Failures come
 * back as text, whereas a stale revision is a normal answer.
 */
#include "app/steps/guide_requests.hpp"

#include <fmt/format.h>

#include <mutex>
#include <variant>

#include "app/settings/annotation_items.hpp"
#include "app/steps/guide_exports.hpp"
#include "app/steps/guide_file.hpp"
#include "app/steps/guide_list.hpp"
#include "app/steps/guide_store.hpp"
#include "quillex/platform/diagnostics.hpp"
#include "quillex/platform/files.hpp"
#include "shared/json/record.hpp"

namespace quillex::steps {

namespace fs = std::filesystem;

// The table is built on the first call and lives until exit, so a reference to it can be handed
// out. The strings are the JSON keys; changing one still compiles but breaks the exchange with the
// window.
const json::Record<ExportLabels>& json_record(json::For<ExportLabels>) {
    static const auto r = json::Record<ExportLabels>("ExportLabels")
                              .field("step", &ExportLabels::step)
                              .field("title", &ExportLabels::title)
                              .field("lang", &ExportLabels::lang);
    return r;
}

const json::Record<CaptionEdit>& json_record(json::For<CaptionEdit>) {
    static const auto r = json::Record<CaptionEdit>("CaptionEdit")
                              .field("step", &CaptionEdit::step)
                              .field("text", &CaptionEdit::text);
    return r;
}

namespace {

constexpr std::string_view invalid_id = "Invalid guide id.";
constexpr std::string_view invalid_change = "Invalid guide change.";
// Cap for one annotation file, 8,388,608 bytes. guide_view reads up to one such file per step, so
// this bounds a single read and not the whole view.
constexpr std::uint64_t max_annotation_bytes = 8 * 1024 * 1024;

struct ListRequest {};
struct GetRequest {
    std::string id;
};
struct DeleteRequest {
    std::string id;
};
// Exactly one of the four optional fields may be set. That is not checked while reading;
// step_guide_request does the counting.
struct UpdateRequest {
    std::string id;
    // The revision the editor was working from. A change is applied only if it still matches the
    // stored guide.
    std::uint64_t base_revision = 0;
    std::optional<std::string> title;
    std::optional<CaptionEdit> caption;
    std::optional<std::vector<std::string>> order;
    std::optional<std::string> delete_step;
};
struct OpenRequest {
    std::optional<std::string> id;
};
struct ExportBeginRequest {
    std::string id;
    std::uint64_t base_revision = 0;
    // Kept as the word that was sent. read_guide_request has matched it to a known format, and the
    // begin branch relies on that.
    std::string format;
    std::string title;
};
struct ExportFinishRequest {
    std::string token;
    ExportLabels labels;
};
struct ExportAbortRequest {
    std::string token;
};

const json::Record<GetRequest>& json_record(json::For<GetRequest>) {
    static const auto r = json::Record<GetRequest>("GuideRequest").field("id", &GetRequest::id);
    return r;
}
const json::Record<DeleteRequest>& json_record(json::For<DeleteRequest>) {
    static const auto r =
        json::Record<DeleteRequest>("GuideRequest").field("id", &DeleteRequest::id);
    return r;
}
const json::Record<UpdateRequest>& json_record(json::For<UpdateRequest>) {
    static const auto r = json::Record<UpdateRequest>("GuideRequest")
                              .field("id", &UpdateRequest::id)
                              .field("baseRevision", &UpdateRequest::base_revision)
                              .field("title", &UpdateRequest::title)
                              .field("caption", &UpdateRequest::caption)
                              .field("order", &UpdateRequest::order)
                              .field("deleteStep", &UpdateRequest::delete_step);
    return r;
}
const json::Record<OpenRequest>& json_record(json::For<OpenRequest>) {
    static const auto r = json::Record<OpenRequest>("GuideRequest").field("id", &OpenRequest::id);
    return r;
}

const json::Record<ExportBeginRequest>& json_record(json::For<ExportBeginRequest>) {
    static const auto r = json::Record<ExportBeginRequest>("GuideRequest")
                              .field("id", &ExportBeginRequest::id)
                              .field("baseRevision", &ExportBeginRequest::base_revision)
                              .field("format", &ExportBeginRequest::format)
                              .field("title", &ExportBeginRequest::title);
    return r;
}
const json::Record<ExportFinishRequest>& json_record(json::For<ExportFinishRequest>) {
    static const auto r = json::Record<ExportFinishRequest>("GuideRequest")
                              .field("token", &ExportFinishRequest::token)
                              .field("labels", &ExportFinishRequest::labels);
    return r;
}
const json::Record<ExportAbortRequest>& json_record(json::For<ExportAbortRequest>) {
    static const auto r =
        json::Record<ExportAbortRequest>("GuideRequest").field("token", &ExportAbortRequest::token);
    return r;
}

// Used just for the text of the unknown kind error. A new kind needs an entry here as well as a
// branch in read_guide_request, since nothing ties the two together.
constexpr std::string_view kinds[] = {"list",       "get",         "update",       "delete",
                                      "openWindow", "exportBegin", "exportFinish", "exportAbort"};

}  // namespace

// Defined outside the unnamed namespace because the header declares it by name. The types it holds
// stay private to this file, so other code can pass a request along but needs opens_guide_window
// to ask what it is.
struct GuideRequest {
    std::variant<ListRequest, GetRequest, UpdateRequest, DeleteRequest, OpenRequest,
                 ExportBeginRequest, ExportFinishRequest, ExportAbortRequest>
        kind;
};

// Two shapes are accepted. {"kind":"get","id":X} is read as it stands, with kind still among the
// fields; ["get",X] is split into the tag "get" and the remaining array [X]. A missing, non-string
// or unknown kind gives an error and no request.
std::expected<std::shared_ptr<const GuideRequest>, std::string> read_guide_request(
    const json::Value& value) {
    const json::Value* tag = nullptr;
    json::Value fields;
    if (value.is_object()) {
        tag = value.find("kind");
        if (tag == nullptr) return std::unexpected(std::string("missing field `kind`"));
        fields = value;
    } else if (value.is_array() && !value.as_array().empty()) {
        tag = &value.as_array().front();
        fields = json::Value(json::Array(value.as_array().begin() + 1, value.as_array().end()));
    } else {
        return std::unexpected(
            std::string("invalid type: expected internally tagged enum GuideRequest"));
    }
    if (!tag->is_string())
        return std::unexpected(std::string("invalid type: expected variant identifier"));
    const std::string& kind = tag->as_string();
    auto request = std::make_shared<GuideRequest>();
    // The type is passed as a tag argument so that it can be deduced. The request is assigned only
    // when reading worked; otherwise the reader's message goes into done.
    const auto read = [&]<class T>(std::in_place_type_t<T>) -> std::expected<void, std::string> {
        auto r = json::from_value<T>(fields, json::Path::buffered);
        if (!r) return std::unexpected(r.error().to_string());
        request->kind = std::move(*r);
        return {};
    };
    // Starts out as success, so the list branch, which has no fields to read, can leave it alone.
    std::expected<void, std::string> done;
    if (kind == "list") {
        request->kind = ListRequest{};
    } else if (kind == "get") {
        done = read(std::in_place_type<GetRequest>);
    } else if (kind == "update") {
        done = read(std::in_place_type<UpdateRequest>);
    } else if (kind == "delete") {
        done = read(std::in_place_type<DeleteRequest>);
    } else if (kind == "openWindow") {
        done = read(std::in_place_type<OpenRequest>);
    } else if (kind == "exportBegin") {
        done = read(std::in_place_type<ExportBeginRequest>);
        // The format is a closed set of words, refused as the reader would.
        if (done) {
            // The parsed format is dropped again. The point is to refuse a bad word here, so that
            // step_guide_request can convert the same word later without a test.
            auto format =
                guide_export_format_from_word(std::get<ExportBeginRequest>(request->kind).format);
            if (!format) done = std::unexpected(format.error());
        }
    } else if (kind == "exportFinish") {
        done = read(std::in_place_type<ExportFinishRequest>);
    } else if (kind == "exportAbort") {
        done = read(std::in_place_type<ExportAbortRequest>);
    } else {
        std::string expected;
        for (std::string_view k : kinds)
            expected += fmt::format("{}`{}`", expected.empty() ? "" : ", ", k);
        return std::unexpected(
            fmt::format("unknown variant `{}`, expected one of {}", kind, expected));
    }
    if (!done) return std::unexpected(done.error());
    return std::shared_ptr<const GuideRequest>(std::move(request));
}

bool opens_guide_window(const GuideRequest& request) {
    return std::holds_alternative<OpenRequest>(request.kind);
}

const json::Record<GuideChanged>& json_record(json::For<GuideChanged>) {
    static const auto record =
        json::Record<GuideChanged>("GuideChanged").field("id", &GuideChanged::id);
    return record;
}

const json::Record<GuideSelection>& json_record(json::For<GuideSelection>) {
    static const auto record = json::Record<GuideSelection>("GuideSelection")
                                   .field("id", &GuideSelection::id)
                                   .field("limitReached", &GuideSelection::limit_reached);
    return record;
}

// The page address already has its question mark, so the parts are joined with &. An id that is
// absent or not 32 lower case hex digits yields the bare page, and the limit flag is dropped with
// it. Since only hex digits get through, the id needs no URL escaping.
std::string guide_window_url(const std::optional<std::string>& id, bool limit_reached) {
    std::string url(guide_window_page);
    if (id && is_lower_hex(*id, 32)) {
        url += "&id=" + *id;
        if (limit_reached) url += "&limitReached=1";
    }
    return url;
}

const json::Record<GuideListing>& json_record(json::For<GuideListing>) {
    static const auto record = json::Record<GuideListing>("GuideListing")
                                   .field("capturing", &GuideListing::capturing)
                                   .field("guides", &GuideListing::guides)
                                   .field("selected", &GuideListing::selected);
    return record;
}

// A plain get leaves result unset and the key is then left out, while an applied update writes it
// as "ok".
const json::Record<GuideView>& json_record(json::For<GuideView>) {
    static const auto record =
        json::Record<GuideView>("GuideView")
            .field("guide", &GuideView::guide)
            .field("result", &GuideView::result, {.skip = json::skip_absent<std::string>})
            .field("strokes", &GuideView::strokes);
    return record;
}

const json::Record<GuideExportWritten>& json_record(json::For<GuideExportWritten>) {
    static const auto record = json::Record<GuideExportWritten>("GuideExportWritten")
                                   .field("path", &GuideExportWritten::path)
                                   .field("result", &GuideExportWritten::result);
    return record;
}

// Read by trying the forms in turn: the outcome, whose one key every other
// form has too, comes last.
const json::Union<GuideAnswerForm>& json_union(json::For<GuideAnswerForm>) {
    static const auto forms = json::Union<GuideAnswerForm>("GuideAnswer")
                                  .plain<GuideListing>()
                                  .plain<GuideView>()
                                  .plain<GuideExportBegun>()
                                  .plain<GuideExportWritten>()
                                  .plain<GuideOutcome>();
    return forms;
}

// Problems with a step's drawings are logged and do not fail the view. Every step gets its entry
// in strokes, even an empty one, so strokes[i] belongs to guide.steps[i].
GuideView guide_view(const fs::path& folder, const StepGuide& guide) {
    GuideView view{guide, std::nullopt, {}};
    for (std::size_t i = 0; i < guide.steps.size(); ++i) {
        const GuideStep& step = guide.steps[i];
        std::vector<json::Value> items;
        if (step.annotations) {
            auto text =
                platform::read_file_no_follow(folder / *step.annotations, max_annotation_bytes);
            // Takes the reason from whichever check fails first, so that it is logged in one
            // place. The step then has no annotation items but can still get its marker.
            std::string error;
            if (!text) {
                error =
                    text.error().code == EFBIG ? "annotation file too large" : text.error().text();
            } else if (auto parsed = json::parse(*text); !parsed) {
                error = parsed.error().to_string();
            } else if (!parsed->is_array()) {
                error = "not a JSON array";
            } else {
                // Only items the editor can draw reach the window.
                for (const json::Value& item : parsed->as_array())
                    if (settings::is_valid_editable_annotation(item,
                                                               settings::editable_tool_catalog()))
                        items.push_back(item);
            }
            if (!error.empty())
                platform::diagnostic(fmt::format("Step guide annotations {}: ", *step.annotations),
                                     error);
        }
        if (step.marker && step.marker->is_object()) {
            json::Value marker = *step.marker;
            // The number follows the step's place: index 0 gives 1. It is set on a copy, so after
            // a reorder or deletion the markers are renumbered without the stored ones being
            // edited.
            marker["number"] = static_cast<std::uint64_t>(i + 1);
            marker["guideStep"] = true;
            // Checked after number and guideStep are set, so the test sees the marker just as the
            // window will get it.
            if (settings::is_valid_editable_annotation(marker, settings::editable_tool_catalog()))
                items.push_back(std::move(marker));
            else
                platform::diagnostic("Step guide: ",
                                     fmt::format("step {} has an invalid marker.", step.id));
        }
        view.strokes.push_back(std::move(items));
    }
    return view;
}

// Expects a request made by read_guide_request. context.open_window and context.exports must be
// set; capturing, selection, changed and reveal may be empty and are tested before use. An empty
// GuideAnswer is success with nothing to report.
std::expected<GuideAnswer, std::string> step_guide_request(const GuideRequestContext& context,
                                                           std::string_view window,
                                                           const GuideRequest& request) {
    using Result = std::expected<GuideAnswer, std::string>;
    // Handled ahead of the window check, so that a window other than the guide's own can ask for
    // it to be opened.
    if (const auto* open = std::get_if<OpenRequest>(&request.kind)) {
        if (auto shown = context.open_window(open->id); !shown)
            return std::unexpected(shown.error());
        return GuideAnswer();
    }
    if (window != "step-guide") return std::unexpected(context.unavailable);
    // Gives no path unless the id is a well formed guide id, so get, update and delete refuse
    // anything else before they touch the disk.
    const auto folder_of = [&](const std::string& id) {
        return guide_dir_for_id(context.root, id);
    };
    // The lambda is compiled once per request type and if constexpr keeps just the matching
    // branch, so a branch can use fields that the other types lack.
    return std::visit(
        [&]<class R>(const R& r) -> Result {
            if constexpr (std::is_same_v<R, ListRequest>) {
                GuideListing listing;
                if (auto s = context.selection ? context.selection() : std::nullopt)
                    listing.selected = GuideSelection{s->first, s->second};
                listing.capturing = context.capturing ? context.capturing() : std::nullopt;
                listing.guides = list_step_guides(context.root);
                return listing;
            } else if constexpr (std::is_same_v<R, GetRequest>) {
                const auto folder = folder_of(r.id);
                if (!folder) return std::unexpected(std::string(invalid_id));
                // Held from reading the guide until its annotation files are read, so an update
                // through this function cannot slip in and remove a file the guide still names.
                std::lock_guard lock(guide_lock());
                auto guide = read_step_guide(*folder);
                if (!guide) return std::unexpected(guide.error());
                return guide_view(*folder, *guide);
            } else if constexpr (std::is_same_v<R, UpdateRequest>) {
                // The optional fields become a list so that they can be counted: none at all, or a
                // title together with a caption, is refused before anything is read.
                std::vector<GuideChange> changes;
                if (r.title) changes.emplace_back(TitleChange{*r.title});
                if (r.caption) changes.emplace_back(*r.caption);
                if (r.order) changes.emplace_back(OrderChange{*r.order});
                if (r.delete_step) changes.emplace_back(DeleteChange{*r.delete_step});
                if (changes.size() != 1) return std::unexpected(std::string(invalid_change));
                const auto folder = folder_of(r.id);
                if (!folder) return std::unexpected(std::string(invalid_id));
                // Declared outside the block so that the lock is released before the changed
                // callback runs.
                Result answer;
                {
                    // Read, compare, change and write happen under one lock. If two editors both
                    // hold revision 5, the first is applied and stores 6; the second then reads 6
                    // and gets a conflict, so the first edit is not overwritten.
                    std::lock_guard lock(guide_lock());
                    auto guide = read_step_guide(*folder);
                    if (!guide) return std::unexpected(guide.error());
                    const ChangeOutcome outcome = apply_guide_change(
                        *guide, r.base_revision, changes.front(), GuideEnvironment{}.now());
                    if (std::holds_alternative<ChangeConflict>(outcome)) {
                        // A conflict is an answer and not an error, so the window can tell a stale
                        // copy from a failure.
                        answer = GuideOutcome{"conflict"};
                    } else if (std::holds_alternative<ChangeNotReady>(outcome)) {
                        return std::unexpected(context.still_capturing);
                    } else if (const auto* refused = std::get_if<ChangeRefused>(&outcome)) {
                        return std::unexpected(refused->message);
                    } else {
                        // The guide is written first and the deleted step's files go afterwards.
                        // The other way round, a failed write could leave a stored guide that
                        // names files already gone.
                        if (auto written = write_step_guide(*folder, *guide); !written)
                            return std::unexpected(written.error());
                        if (const auto& removed = std::get<ChangeApplied>(outcome).removed)
                            remove_step_files(*folder, *removed);
                        // Built from the changed guide: after step 2 is deleted, the old step 3
                        // comes back with marker number 2.
                        GuideView view = guide_view(*folder, *guide);
                        view.result = "ok";
                        answer = std::move(view);
                    }
                }
                if (context.changed) context.changed(r.id);
                return answer;
            } else if constexpr (std::is_same_v<R, DeleteRequest>) {
                const auto capturing = context.capturing ? context.capturing() : std::nullopt;
                if (capturing && *capturing == r.id)
                    return std::unexpected(context.still_capturing);
                const auto folder = folder_of(r.id);
                if (!folder) return std::unexpected(std::string(invalid_id));
                {
                    std::lock_guard lock(guide_lock());
                    // Exports of this guide are cancelled first, so that none is left working from
                    // a folder that is gone.
                    context.exports->cancel_guide(r.id);
                    std::error_code ec;
                    // A link in place of the folder goes, never what it leads to.
                    fs::remove_all(*folder, ec);
                    // A folder that is already gone counts as deleted, so repeating the request
                    // still answers ok. On any other error the changed callback is not run.
                    if (ec && ec != std::errc::no_such_file_or_directory)
                        return std::unexpected(platform::IoError::from_errno(ec.value()).text());
                }
                if (context.changed) context.changed(r.id);
                return GuideOutcome{"ok"};
            } else if constexpr (std::is_same_v<R, ExportBeginRequest>) {
                // Dereferenced without a test, because read_guide_request has refused words that
                // name no format.
                const ExportFormat format = *guide_export_format_from_word(r.format);
                auto begun =
                    context.exports->begin(context.root, r.id, r.base_revision, format, r.title,
                                           context.choose_export_target, context.still_capturing);
                if (!begun) return std::unexpected(begun.error());
                return std::visit([](auto& form) { return GuideAnswer(std::move(form)); }, *begun);
            } else if constexpr (std::is_same_v<R, ExportFinishRequest>) {
                auto written = context.exports->finish(r.token, r.labels);
                if (!written) return std::unexpected(written.error());
                if (context.reveal) {
                    // The export is already written at this point, so a failure to show it is
                    // logged and the request still succeeds.
                    if (auto shown = context.reveal(*written); !shown)
                        platform::diagnostic("Step guide export: ", shown.error());
                }
                return GuideExportWritten{.path = written->string()};
            } else if constexpr (std::is_same_v<R, ExportAbortRequest>) {
                context.exports->abort(r.token);
                return GuideAnswer();
            } else {
                return GuideAnswer();  // opening the window is answered above
            }
        },
        request.kind);
}

}  // namespace quillex::steps
