// What the capture paths tell the library about a finished capture: the
// source application and window title, whether the capture may be indexed
// at all, which history entry it became, and whether its file goes to the
// background OCR queue.
//
// The library's recording step (ocr_queue_add_capture, app/library)
// applies these rules.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings/history.hpp"
#include "app/settings/history_time.hpp"
#include "shared/json/json.hpp"

namespace quillex::app_ocr {

struct CaptureIndexInfo {
    std::optional<std::string> app;    // only with "rememberSourceApp"; never empty
    std::optional<std::string> title;  // only with "indexCaptureText"; never empty
    settings::TimePoint captured_at{};
    bool indexable = true;
};

// False when an annotation hides part of the content: a "pixelate" tool, or
// a "spotlight" whose "focus" is "blur".
bool capture_indexable(const std::vector<json::Value>& annotations);

// The source window of the capture, when the capture session still
// describes it and one was found.
struct CaptureSource {
    std::string app_name;
    std::string window_title;
};
CaptureIndexInfo capture_index_info(settings::TimePoint now,
                                    const std::vector<json::Value>& annotations,
                                    const std::optional<CaptureSource>& source,
                                    bool remember_source_app, bool index_capture_text);

// The id of the history entry the action wrote, or nothing (no match, or two
// copies that could both be it).
std::optional<std::string> choose_history_entry(const std::vector<settings::HistoryEntry>& history,
                                                std::string_view action, std::string_view location,
                                                const std::optional<std::string>& history_id,
                                                settings::TimePoint captured_at);

// "png", "jpg", "jpeg" or "webp" after the last dot of the final name, in
// any case; a name whose only dot leads has no extension.
bool ocr_image_extension(std::string_view location);

struct IndexingDecision {
    bool record_app = false;
    bool record_title = false;
    bool submit_ocr = false;
};
IndexingDecision indexing_decision(const CaptureIndexInfo& info, std::string_view action,
                                   std::string_view location, bool remember_source_app,
                                   bool index_capture_text);

}  // namespace quillex::app_ocr
