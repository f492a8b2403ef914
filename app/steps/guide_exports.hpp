// Exports that the guide window runs in three calls: begin (checks the
// guide, asks for the target, opens a staging folder), one hand-over per
// rendered step picture, and finish or abort. Open exports live in memory,
// in the table of the app that opened them.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/steps/guide_export.hpp"
#include "shared/json/json.hpp"
#include "shared/json/record.hpp"

namespace quillex::steps {

inline constexpr std::string_view unknown_export_error = "Unknown export.";
inline constexpr std::string_view invalid_step_image_error = "Invalid step image.";
inline constexpr std::uint64_t max_step_image_bytes = 280'000'000;

// Exactly "markdown", "html", "images" or "pdf"; otherwise the JSON
// reader's unknown-variant text.
std::expected<ExportFormat, std::string> guide_export_format_from_word(std::string_view word);

// The save dialog (html, with the proposed file name) or the folder dialog;
// nothing when the user closed it, an error text when it failed.
using ExportTargetChooser =
    std::function<std::expected<std::optional<std::filesystem::path>, std::string>(
        ExportFormat format, const std::string& proposed_name)>;

// "<title sanitised>.html", or "step-guide.html" when nothing is left.
std::string proposed_html_name(std::string_view title);

// "ok" (a deletion), "conflict" (a stale revision), or an export that did not
// begin: "busy" or "cancelled".
struct GuideOutcome {
    std::string result;
};
const json::Record<GuideOutcome>& json_record(json::For<GuideOutcome>);

struct GuideExportBegun {
    std::uint64_t count = 0;  // the steps to hand over
    std::string result = "ok";
    std::string token;
};
const json::Record<GuideExportBegun>& json_record(json::For<GuideExportBegun>);

// The open exports of one app; any thread.
class GuideExports {
  public:
    GuideExports() = default;
    GuideExports(const GuideExports&) = delete;
    GuideExports& operator=(const GuideExports&) = delete;

    // The begun export, or "busy", "conflict", "cancelled".
    std::expected<std::variant<GuideExportBegun, GuideOutcome>, std::string> begin(
        const std::filesystem::path& root, std::string_view id, std::uint64_t base_revision,
        ExportFormat format, std::string_view title, const ExportTargetChooser& choose,
        std::string_view still_capturing);

    // Takes the export out of the table, writes it from the staged pictures
    // and removes the staging folder whatever happens. Returns the written
    // path.
    std::expected<std::filesystem::path, std::string> finish(std::string_view token,
                                                             const ExportLabels& labels);

    // Drops the export, if there is one, with its staging folder.
    void abort(std::string_view token);

    // Drops the open exports of one guide (it is being deleted), or all of
    // them (the guide window is gone).
    void cancel_guide(std::string_view guide_id);
    void cancel_all();

    // Where the picture of step `index` of export `token` goes; "Unknown
    // export." when no such export is open or the index is past its steps.
    std::expected<std::filesystem::path, std::string> staged_image_path(std::string_view token,
                                                                        std::uint64_t index);

  private:
    struct Pending {
        std::string guide_id;
        std::filesystem::path staging;
        std::filesystem::path target;
        ExportFormat format = ExportFormat::html;
        std::vector<std::string> captions;
        std::uint64_t count = 0;
    };
    bool has_export_of(std::string_view guide_id) const;  // caller holds mutex_
    template <class Keep>
    void cancel_where(Keep&& matches);

    std::mutex mutex_;
    std::map<std::string, Pending, std::less<>> table_;
};

// 8 to 280,000,000 bytes starting with the PNG signature.
bool is_step_image_body(std::string_view body);

}  // namespace quillex::steps
