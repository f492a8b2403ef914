/*
 * Turns a finished document into files on disk in one call, sending progress on the way and adding
 * to the history at the end. The manifest is loaded first, then the folders, settings and local
 * time are read, and only then is a task folder made. One ExportJob carries the target folder, the
 * cancel flag and two callbacks into each export run; the callbacks share the local offset and
 * list of written files by reference. PDF saves run once per page group, image saves run once for
 * the whole selection. An error returns at once, before the history loop at the end.
 */
#include "app/document_review/job_saves.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "app/capture/capture_pdf.hpp"
#include "app/document_review/pdf_export.hpp"
#include "app/document_review/review_sessions.hpp"
#include "app/runtime/progress_event.hpp"
#include "app/runtime/window_event_names.hpp"
#include "shared/file_names/name_template.hpp"

namespace quillex::document_review {

namespace fs = std::filesystem;

namespace {

// The task's own folder inside `parent`: the expanded template's stem, with
// -1, -2 ... when taken.
std::expected<fs::path, ReviewError> make_task_folder(const fs::path& parent,
                                                      const ExportNameContext& names) {
    const std::string expanded = file_names::expand_name_template(
        output_name_request(names, names.name_template), names.time, 0);
    // The default stem stands unless the expanded name ends in the extension with something before
    // it and sanitizes well. With extension "pdf", "Report.pdf" gives "Report", while ".pdf" alone
    // is not longer than the ending and changes nothing.
    std::string stem = names.default_stem;
    const std::string ending = "." + names.extension;
    if (expanded.size() > ending.size() && expanded.ends_with(ending)) {
        if (auto clean = file_names::sanitize_file_name(
                std::string_view(expanded).substr(0, expanded.size() - ending.size())))
            stem = *clean;
    }
    std::string failure;
    // mkdir both tests and claims the name in one step, so two tasks running together cannot end
    // up with the same folder. The names tried are stem, stem-1 and so on up to stem-9999.
    for (int n = 0; n <= 9999; ++n) {
        const fs::path folder = parent / (n == 0 ? stem : fmt::format("{}-{}", stem, n));
        // A folder of the user's: its mode is what their umask leaves.
        if (::mkdir(folder.c_str(), 0777) == 0) return folder;
        failure = std::strerror(errno);
        // Only a taken name is worth another try; a missing parent or a refused permission would
        // fail for each further number too.
        if (errno != EEXIST) break;
    }
    return std::unexpected(ReviewError{"io", failure});
}

}  // namespace

// Keeps the order of the selection and joins neighbours only, so a section that is left and met
// again gets a second group. With page sections 0, 0, 1, 1, 2, the selection {0, 2, 1} gives three
// groups.
std::vector<std::vector<std::uint32_t>> group_pages_by_section(
    const DocumentManifest& manifest, const std::vector<std::uint32_t>& selection,
    bool per_section) {
    std::vector<std::vector<std::uint32_t>> groups;
    if (!per_section) {
        if (!selection.empty()) groups.push_back(selection);
        return groups;
    }
    // Two levels: the outer one is empty before the first page, which must open a group even when
    // its own section is empty. Without it, groups.back() would be called on an empty list.
    std::optional<std::optional<std::uint32_t>> previous;  // the last page's section, if in range
    for (const std::uint32_t index : selection) {
        std::optional<std::uint32_t> section;
        if (index < manifest.pages.size()) section = manifest.pages[index].section;
        if (!previous || *previous != section) groups.emplace_back();
        groups.back().push_back(index);
        previous = section;
    }
    return groups;
}

std::expected<ExportOutcome, ReviewError> save_document_job_files(ReviewApp& app,
                                                                  const JobSaveRequest& request) {
    auto documents = documents_dir(app);
    if (!documents) return std::unexpected(documents.error());
    auto loaded = load_document_manifest(*documents, request.document_id);
    if (!loaded) return std::unexpected(review_error(loaded.error()));
    const CachedManifest manifest = std::make_shared<const LoadedManifest>(std::move(*loaded));
    std::vector<std::uint32_t> selection;
    for (std::size_t i = 0; i < manifest->manifest.pages.size(); ++i)
        selection.push_back(std::uint32_t(i));
    auto image_folder = app.image_folder();
    if (!image_folder) return std::unexpected(ReviewError{"failure", image_folder.error()});
    auto data = app.data_folder();
    if (!data) return std::unexpected(ReviewError{"io", data.error()});
    const ExportSettings settings = app.export_settings();
    const image::ImageFormat format = image_export_format(settings.format);
    const platform::LocalTime local = app.local_now();
    const ExportNameContext names = export_name_context(
        settings.image_name_template, manifest->manifest,
        request.save_pdf ? "pdf" : image_format_extension(format), selection, local);
    // Made this late so that an unknown document or an unreadable setting leaves no empty folder
    // behind.
    fs::path target = *image_folder;
    if (request.folder_per_task) {
        auto folder = make_task_folder(*image_folder, names);
        if (!folder) return std::unexpected(folder.error());
        target = *folder;
    }

    // Files enter the history only once all of them are written.
    std::vector<std::pair<fs::path, std::optional<image::Image>>> recorded;
    // Pages of the groups already finished. With groups of 2, 2 and 1 pages it is 0, 2 and 4, so
    // the count runs on across files instead of starting again at each.
    std::uint32_t offset = 0;
    const std::uint32_t total = std::uint32_t(selection.size());
    ExportJob job;
    job.data_folder = *data;
    job.output_folder = target;
    job.cancel = request.cancel;
    // The run's own total is dropped, as it speaks for one run while the event reports on the
    // whole job.
    job.progress = [&](std::uint32_t done, std::uint32_t) {
        app.emit_to(
            review_window_label, runtime::event::document_export_progress,
            json::to_text(runtime::ProgressPayload{request.progress_id, offset + done, total}));
    };
    job.record = [&](const fs::path& path, const std::optional<image::Image>& thumbnail) {
        recorded.emplace_back(path, request.save_pdf ? thumbnail : std::nullopt);
    };

    ExportOutcome outcome;
    if (request.save_pdf) {
        const auto groups =
            group_pages_by_section(manifest->manifest, selection, request.per_section);
        // One name per group, in group order. A document without pages has no groups, so nothing
        // is written and the outcome stays empty.
        const auto output_names = numbered_output_names(names, groups.size());
        for (std::size_t g = 0; g < groups.size(); ++g) {
            PdfExportRequest pdf_request;
            pdf_request.manifest = manifest;
            pdf_request.selection = groups[g];
            pdf_request.text_allowed =
                document_text_allowed(app.review_state(), request.document_id);
            pdf_request.options = settings.pdf;
            pdf_request.names = names;
            // The finished name takes the template's place; with the shared template, each group
            // would ask for the same name.
            pdf_request.names.name_template = output_names[g];
            pdf_request.created = capture::pdf_time_of(app.now(), local);
            pdf_request.recognizer = app.text_recognizer();
            auto written = run_pdf_export(job, pdf_request);
            // Files of earlier groups stay on disk, but the list of written files is dropped with
            // this return, so none of them reaches the history.
            if (!written) return std::unexpected(written.error());
            offset += std::uint32_t(groups[g].size());
            outcome.paths.insert(outcome.paths.end(), written->paths.begin(), written->paths.end());
            outcome.warnings.insert(outcome.warnings.end(), written->warnings.begin(),
                                    written->warnings.end());
        }
        // unique removes only equal neighbours, hence the sort. A warning raised by two sections
        // is told once.
        std::sort(outcome.warnings.begin(), outcome.warnings.end());
        outcome.warnings.erase(std::unique(outcome.warnings.begin(), outcome.warnings.end()),
                               outcome.warnings.end());
    } else {
        auto written =
            run_image_export(job, manifest, selection, false, format, settings.jpeg_quality, names);
        if (!written) return std::unexpected(written.error());
        outcome.paths = std::move(written->paths);
    }
    for (const auto& [path, thumbnail] : recorded) app.record_saved(path, thumbnail);
    return outcome;
}

}  // namespace quillex::document_review
