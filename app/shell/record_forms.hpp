// Readers of small records that other subsystems own: the keys of two
// step-guide requests, the state of a stored guide, the outcome the editor
// window reports and the failure kind in the PDF worker's error reply.
//
// The command-line requests `screenshot` and `upload_test`, their window
// target and image format, and the reply status live in shared/cli_ipc; the
// history entry's keys in app/settings.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "app/image_editor/editor_state.hpp"
#include "app/steps/guide_file.hpp"
#include "app/steps/guide_list.hpp"
#include "app/steps/step_session.hpp"
#include "shared/json/record.hpp"

namespace quillex::shell {

// Step-guide request keys ---------------------------------------------------

// A member key as the request reader meets it: its name, or (in the buffered
// path) its position in the key table.
using FieldKey = std::variant<std::string_view, std::uint64_t>;

enum class GuideUpdateKey { id, baseRevision, title, caption, order, deleteStep };
enum class GuideExportBeginKey { id, baseRevision, format, title };

// The keys in table order, for the reader's missing-field and other messages.
std::span<const std::string_view> guide_update_keys();
std::span<const std::string_view> guide_export_begin_keys();

// The field a key names; nullopt for a key that is dropped (these readers
// refuse nothing). Names match exactly, case included.
std::optional<GuideUpdateKey> guide_update_key(FieldKey key);
std::optional<GuideExportBeginKey> guide_export_begin_key(FieldKey key);

// Stored guide state -------------------------------------------------------

using StepStatus = steps::StepStatus;
using GuideState = steps::GuideState;
using GuideSummary = steps::GuideSummary;

// Compact text, keys in the table's order. It cannot fail on a record of
// this type; the result keeps the error form the callers hand on.
std::expected<std::string, std::string> step_status_to_json(const StepStatus& status);
// The value form: each object's keys in ascending order.
std::expected<json::Value, std::string> guide_summary_to_json(
    const std::vector<GuideSummary>& guides);

// GuideState is the steps' own (capturing, ready), read by their enumeration.
// Strict: exactly "capturing" or "ready" (or a one-key object of one with
// null); the error carries its line and column.
std::expected<GuideState, json::Error> guide_state_from_text(std::string_view text);

// Editor outcome ------------------------------------------------------------

// The editor's own, read by its enumeration (also for
// arg_required<EditorOutcome>(call, "outcome")).
using image_editor::editor_outcome_from_value;
using image_editor::EditorOutcome;

// PDF worker failure kind --------------------------------------------------

struct PdfFailureKind {
    enum class Name {
        needsPassword,
        wrongPassword,
        restricted,
        corrupt,
        tooLarge,
        unsupported,
        failed
    };
    Name name = Name::failed;
    std::string detail;  // only `unsupported` and `failed` carry it
    friend bool operator==(const PdfFailureKind&, const PdfFailureKind&) = default;
};

std::span<const std::string_view> pdf_failure_kind_names();

// Reads the kind inside the worker's reply; the reply is tagged by `reply`,
// so this is the buffered path: a name, a one-key object {name: data}, or the
// variant's position 0 to 6.
json::Status read_pdf_failure_kind(const json::Input& in, PdfFailureKind& out);
std::expected<PdfFailureKind, json::Error> pdf_failure_kind_from_value(const json::Value& value);

}  // namespace quillex::shell
