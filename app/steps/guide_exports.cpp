/*
 * Keeps a table of open exports, keyed by a random token, and carries each one from the choice of
 * a target to the written output. begin checks the guide and registers an entry with its own
 * staging folder, staged_image_path says where each picture belongs, and finish or abort takes the
 * entry out and deletes the folder. The table mutex covers only table work; dialogs, output
 * writing and folder removal run outside it. Guide files are touched under the separate guide
 * lock, and the two locks are not held together here.
 */
#include "app/steps/guide_exports.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <vector>

#include "app/steps/guide_file.hpp"
#include "app/steps/guide_model.hpp"
#include "app/steps/guide_store.hpp"
#include "quillex/platform/diagnostics.hpp"
#include "quillex/platform/files.hpp"
#include "shared/file_names/name_template.hpp"
#include "shared/file_names/output_file.hpp"

namespace quillex::steps {

namespace fs = std::filesystem;

namespace {

// Failure is only reported as a diagnostic, because callers have already settled their own result.
// A folder that is already gone counts as removed.
void remove_staging_folder(const fs::path& folder) {
    std::error_code ec;
    fs::remove_all(folder, ec);
    if (ec && ec != std::errc::no_such_file_or_directory)
        platform::diagnostic("Step guide export: ",
                             platform::IoError::from_errno(ec.value()).text());
}

}  // namespace

// The table is keyed by token, so finding a guide takes a scan of the entries.
bool GuideExports::has_export_of(std::string_view guide_id) const {
    for (const auto& [token, entry] : table_)
        if (entry.guide_id == guide_id) return true;
    return false;
}

// Entries for which the predicate returns true are dropped. Their folders are collected under the
// lock and deleted after it is released, so slow file work does not block other calls.
template <class Keep>
void GuideExports::cancel_where(Keep&& matches) {
    std::vector<fs::path> folders;
    {
        std::lock_guard lock(mutex_);
        for (auto it = table_.begin(); it != table_.end();) {
            if (matches(it->second)) {
                folders.push_back(it->second.staging);
                it = table_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const fs::path& folder : folders) remove_staging_folder(folder);
}

std::expected<ExportFormat, std::string> guide_export_format_from_word(std::string_view word) {
    if (word == "markdown") return ExportFormat::markdown;
    if (word == "html") return ExportFormat::html;
    if (word == "images") return ExportFormat::images;
    if (word == "pdf") return ExportFormat::pdf;
    return std::unexpected(fmt::format(
        "unknown variant `{}`, expected one of `markdown`, `html`, `images`, `pdf`", word));
}

std::string proposed_html_name(std::string_view title) {
    const auto stem = file_names::sanitize_file_name(title);
    return (stem ? *stem : std::string("step-guide")) + ".html";
}

const json::Record<GuideOutcome>& json_record(json::For<GuideOutcome>) {
    static const auto r =
        json::Record<GuideOutcome>("GuideOutcome").field("result", &GuideOutcome::result);
    return r;
}

const json::Record<GuideExportBegun>& json_record(json::For<GuideExportBegun>) {
    static const auto r = json::Record<GuideExportBegun>("GuideExportBegun")
                              .field("count", &GuideExportBegun::count)
                              .field("result", &GuideExportBegun::result)
                              .field("token", &GuideExportBegun::token);
    return r;
}

std::expected<std::variant<GuideExportBegun, GuideOutcome>, std::string> GuideExports::begin(
    const fs::path& root, std::string_view id, std::uint64_t base_revision, ExportFormat format,
    std::string_view title, const ExportTargetChooser& choose, std::string_view still_capturing) {
    using Result = std::expected<std::variant<GuideExportBegun, GuideOutcome>, std::string>;
    // Expected outcomes such as "busy" travel as values; the error side is kept for texts that
    // describe a failure.
    const auto answer = [](std::string_view result) {
        return Result(GuideOutcome{std::string(result)});
    };
    // The word "pdf" is accepted by guide_export_format_from_word but refused here, before the
    // guide is read or a dialog opens.
    if (format == ExportFormat::pdf)
        return std::unexpected(std::string("This export format is not available."));
    const auto folder = guide_dir_for_id(root, id);
    if (!folder) return std::unexpected(std::string(invalid_guide_id_error));
    {
        // An early answer that spares the user a pointless dialog. It reserves nothing, so the
        // check is repeated when the entry is inserted.
        std::lock_guard lock(mutex_);
        if (has_export_of(id)) return answer("busy");
    }
    std::expected<StepGuide, std::string> guide;
    {
        std::lock_guard lock(guide_lock());
        guide = read_step_guide(*folder);
    }
    if (!guide) return std::unexpected(guide.error());
    if (guide->revision != base_revision) return answer("conflict");
    if (guide->state == GuideState::capturing) return std::unexpected(std::string(still_capturing));

    // The chooser runs with no lock held, since a dialog may stay open for long. Its result has
    // three cases: an error, an empty optional when the user closed it, or a path.
    auto chosen = choose(format, proposed_html_name(title));
    if (!chosen) return std::unexpected(chosen.error());
    if (!*chosen) return answer("cancelled");

    const std::string token = guide_id_from_random(GuideEnvironment{}.random_bytes());
    Pending entry;
    entry.guide_id = std::string(id);
    entry.staging = *folder / ("export-" + token);
    entry.target = **chosen;
    entry.format = format;
    // Captions are copied now, so later edits to the guide do not change this export, and the
    // count always matches them.
    for (const GuideStep& step : guide->steps) entry.captions.push_back(step.caption);
    entry.count = entry.captions.size();
    {
        // The guide may have been deleted while the dialog was open, so it is checked again.
        // Creating the folder under the same lock keeps other holders of that lock from acting
        // between the check and mkdir.
        std::lock_guard lock(guide_lock());
        if (!platform::is_regular_file_no_link(*folder / "guide.json"))
            return std::unexpected(std::string("The guide no longer exists."));
        if (::mkdir(entry.staging.c_str(), 0700) != 0)
            return std::unexpected(platform::IoError::from_errno(errno).text());
    }
    {
        // Check and insertion share one lock, which keeps a guide to one open export. If two calls
        // both passed the early check, the first to arrive here registers and the second gets
        // "busy".
        std::lock_guard lock(mutex_);
        if (!has_export_of(id)) {
            // Read before the entry is moved into the table.
            const std::uint64_t count = entry.count;
            table_.emplace(token, std::move(entry));
            return GuideExportBegun{.count = count, .token = token};
        }
    }
    // Reached only when another export won; the entry was not moved, so its staging path is still
    // valid.
    remove_staging_folder(entry.staging);
    return answer("busy");
}

std::expected<fs::path, std::string> GuideExports::finish(std::string_view token,
                                                          const ExportLabels& labels) {
    Pending entry;
    {
        std::lock_guard lock(mutex_);
        auto it = table_.find(token);
        if (it == table_.end()) return std::unexpected(std::string(unknown_export_error));
        // Taking the entry out first makes the token good for one call: a second finish gets the
        // unknown-export error, even if this one fails later.
        entry = std::move(it->second);
        table_.erase(it);
    }
    // Called on the spot, so each early return inside it still leads to the folder removal below.
    const auto written = [&]() -> std::expected<fs::path, std::string> {
        if (!validate_export_labels(labels))
            return std::unexpected(std::string(invalid_labels_error));
        std::vector<fs::path> pictures;
        for (std::uint64_t i = 0; i < entry.count; ++i) {
            fs::path picture = entry.staging / fmt::format("{}.png", i);
            // File names count from 0 and messages from 1: a missing "2.png" gives "Step 3 was not
            // rendered."
            if (!platform::is_regular_file_no_link(picture))
                return std::unexpected(fmt::format("Step {} was not rendered.", i + 1));
            pictures.push_back(std::move(picture));
        }
        if (entry.format == ExportFormat::html) {
            // Never over an existing file, even one the dialog let through.
            auto page = write_html_export(pictures, entry.captions, entry.target, labels, false);
            if (!page) {
                // The write has failed; if something occupies the target, the text says so
                // instead. symlink_status does not follow links, so a dangling link also counts as
                // existing.
                std::error_code ec;
                if (fs::exists(fs::symlink_status(entry.target, ec)))
                    return std::unexpected(file_names::output_exists_text(entry.target.string()));
                return std::unexpected(page.error());
            }
            return *page;
        }
        // The flag is true for images and false for markdown, the only other format left, as begin
        // refuses pdf.
        return step_export_output_path(entry.format == ExportFormat::images, pictures,
                                       entry.captions, entry.target, std::string(token), labels);
    }();
    remove_staging_folder(entry.staging);
    return written;
}

// An unknown token is ignored, so calling this after finish does nothing. The path is copied out
// because erasing destroys the entry.
void GuideExports::abort(std::string_view token) {
    std::optional<fs::path> folder;
    {
        std::lock_guard lock(mutex_);
        auto it = table_.find(token);
        if (it == table_.end()) return;
        folder = it->second.staging;
        table_.erase(it);
    }
    remove_staging_folder(*folder);
}

void GuideExports::cancel_guide(std::string_view guide_id) {
    cancel_where([&](const Pending& e) { return e.guide_id == guide_id; });
}

void GuideExports::cancel_all() {
    cancel_where([](const Pending&) { return true; });
}

std::expected<fs::path, std::string> GuideExports::staged_image_path(std::string_view token,
                                                                     std::uint64_t index) {
    std::lock_guard lock(mutex_);
    auto it = table_.find(token);
    // With a count of 3, indexes 0 to 2 are accepted. The names built here must match those finish
    // looks for.
    if (it == table_.end() || index >= it->second.count)
        return std::unexpected(std::string(unknown_export_error));
    return it->second.staging / fmt::format("{}.png", index);
}

// Looks only at the length and the eight signature bytes; the picture is not decoded.
bool is_step_image_body(std::string_view body) {
    static constexpr std::string_view signature = "\x89PNG\r\n\x1a\n";
    return body.size() >= 8 && body.size() <= max_step_image_bytes && body.starts_with(signature);
}

}  // namespace quillex::steps
