// Records of the shell's own answers, kept apart from the shell so that the
// front end's type generator reads them without linking it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/capture/export_results.hpp"
#include "shared/json/record.hpp"

namespace quillex::shell {

// What `get_native_status` answers and the command-line settings and
// capability requests include. Its keys are in byte order, the order of the
// value form too.
struct NativeStatus {
    bool app_store_build = false;
    // Bytes that are not UTF-8 become U+FFFD, as the text must be valid.
    std::optional<std::string> executable_path;
    std::string native_version;
    bool recording_supported = true;
    // The shortcuts the desktop refused; only the windows get them.
    std::optional<std::vector<std::string>> refused_shortcuts;
    std::optional<std::string> settings_error;
    std::optional<std::string> shortcut_error;
};
const json::Record<NativeStatus>& json_record(json::For<NativeStatus>);

// An image upload's outcome, which the overlay's export also answers.
using capture::UploadOutcome;

// Why a document capture was refused ("monitorOnly", "excludedFromCapture"),
// as the windows are told: {"reason"}.
struct DocumentCaptureRefusal {
    std::string reason;
};
const json::Record<DocumentCaptureRefusal>& json_record(json::For<DocumentCaptureRefusal>);

}  // namespace quillex::shell
