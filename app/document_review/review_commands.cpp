/*
 * Carries out the page edits and exports that the review window asks for. Both commands refuse
 * other windows, then turn the session id into a document id. An edit goes through run_page_edit
 * and answers with the session's new status. An export runs between begin_export and end_export,
 * which change the session's flags under sessions_lock; the long work in between does not hold
 * that lock. The cancel flag is shared with the session, so it can be set while the export runs.
 */
#include "app/document_review/review_commands.hpp"

#include <fmt/format.h>

#include "app/capture/capture_pdf.hpp"
#include "app/document_review/manifest_cache.hpp"
#include "app/document_review/page_edits.hpp"
#include "app/document_review/pdf_export.hpp"
#include "app/document_review/review_sessions.hpp"
#include "app/runtime/progress_event.hpp"
#include "app/runtime/window_event_names.hpp"
#include "shared/file_names/output_file.hpp"
#include "shared/text/text.hpp"

namespace quillex::document_review {

namespace {

// Marks the session exporting and takes its cancel flag, cleared.
std::expected<std::shared_ptr<std::atomic<bool>>, ReviewError> begin_export(ReviewState& state,
                                                                            std::string_view id) {
    std::lock_guard hold(state.sessions_lock);
    auto found = state.sessions.find(std::string(id));
    if (found == state.sessions.end()) return std::unexpected(no_longer_open());
    // Cleared first, or a cancel meant for an earlier export would stop this one at once.
    found->second.cancel->store(false);
    found->second.exporting = true;
    // The caller gets a share of the flag, which therefore stays alive even if the session is
    // removed during the export.
    return found->second.cancel;
}

void end_export(ReviewState& state, std::string_view id, bool exported) {
    std::lock_guard hold(state.sessions_lock);
    auto found = state.sessions.find(std::string(id));
    // The session may have been closed while the export ran; then there is nothing left to mark.
    if (found == state.sessions.end()) return;
    found->second.exporting = false;
    // Only ever set here: a failed or cancelled export does not take back the mark of an earlier
    // successful one.
    if (exported) found->second.exported = true;
}

// Collects everything an export needs, then hands over to the image or the PDF export. The page
// selection is checked before a folder is asked for or a dialog shown, so a bad request is refused
// without bothering the user.
std::expected<ExportOutcome, ReviewError> run_export(ReviewApp& app, std::string_view id,
                                                     const std::string& document_id,
                                                     const DocumentExportRequest& request,
                                                     const std::atomic<bool>& cancel) {
    // Read once, so a change of settings during the export does not mix old and new values.
    const ExportSettings settings = app.export_settings();
    auto documents = documents_dir(app);
    if (!documents) return std::unexpected(documents.error());
    auto loaded = load_document_manifest(*documents, document_id);
    if (!loaded) return std::unexpected(review_error(loaded.error()));
    // Loaded for this export alone and const from here on, so an edit made meanwhile does not
    // change the list of pages the export works from.
    const CachedManifest manifest = std::make_shared<const LoadedManifest>(std::move(*loaded));
    auto selection = select_export_pages(manifest->manifest, request.pages);
    if (!selection) return std::unexpected(selection.error());
    const bool text_allowed = document_text_allowed(app.review_state(), document_id);
    auto data = app.data_folder();
    if (!data) return std::unexpected(ReviewError{"io", data.error()});

    ExportJob job;
    job.data_folder = *data;
    job.cancel = &cancel;
    // `id` is only a view; the progress callback holds a string of its own.
    const std::string session(id);
    job.progress = [&app, session](std::uint32_t done, std::uint32_t total) {
        app.emit_to(review_window_label, runtime::event::document_export_progress,
                    json::to_text(runtime::ProgressPayload{session, done, total}));
    };
    job.record = [&app](const std::filesystem::path& path,
                        const std::optional<image::Image>& thumbnail) {
        app.record_saved(path, thumbnail);
    };
    // One reading of the clock serves the file names and the PDF's creation time, so the two
    // cannot fall on different sides of a second or a day.
    const platform::LocalTime local = app.local_now();

    if (request.kind != DocumentExportKind::pdf) {
        const image::ImageFormat format = image_export_format(settings.format);
        auto folder = app.image_folder();
        // The code is `failure` here but `io` for the same error on the PDF path below; the tests
        // hold both.
        if (!folder) return std::unexpected(ReviewError{"failure", folder.error()});
        job.output_folder = *folder;
        const ExportNameContext names =
            export_name_context(settings.image_name_template, manifest->manifest,
                                image_format_extension(format), *selection, local);
        return run_image_export(job, manifest, *selection,
                                request.kind == DocumentExportKind::long_image, format,
                                settings.jpeg_quality, names);
    }

    PdfExportRequest pdf_request;
    // Options in the request replace those of the settings as a whole; they are not merged field
    // by field.
    pdf_request.options = request.options.value_or(settings.pdf);
    // Checked before the dialog, so the user is not asked for a path that bad options would make
    // useless.
    if (auto ok = pdf::check_pdf_options(pdf_request.options); !ok)
        return std::unexpected(ReviewError{"bad_options", ok.error()});
    pdf_request.manifest = manifest;
    pdf_request.selection = *selection;
    pdf_request.text_allowed = text_allowed;
    pdf_request.names = export_name_context(settings.image_name_template, manifest->manifest, "pdf",
                                            *selection, local);
    pdf_request.created = capture::pdf_time_of(app.now(), local);
    pdf_request.recognizer = app.text_recognizer();
    if (!settings.pdf_to_folder) {
        // One PDF needs one name, so the list is asked for a single file and its front is used.
        const auto names = numbered_output_names(pdf_request.names, 1);
        auto proposed = file_names::render_name_template(
            *data, local, output_name_request(pdf_request.names, names.front()));
        if (!proposed) return std::unexpected(ReviewError{"failure", proposed.error()});
        auto chosen = app.choose_pdf_save_path(*proposed);
        if (!chosen) return std::unexpected(chosen.error());
        // A cancelled dialog is no error: the answer is an outcome without paths, by which
        // document_export knows not to mark the session exported.
        if (!*chosen) return ExportOutcome{};
        pdf_request.chosen = std::move(**chosen);
        // The proposed name goes along with the chosen path, so the export can compare what was
        // offered with what was picked.
        pdf_request.proposed = std::move(*proposed);
    } else {
        auto folder = app.image_folder();
        if (!folder) return std::unexpected(ReviewError{"io", folder.error()});
        // With no chosen path set, the PDF gets its name from the template and goes into this
        // folder.
        job.output_folder = *folder;
    }
    return run_pdf_export(job, pdf_request);
}

}  // namespace

std::expected<DocumentStatus, ReviewError> document_page_edit(ReviewApp& app,
                                                              std::string_view label,
                                                              std::string_view session_id,
                                                              const PageEditRequest& request) {
    if (auto ok = check_review_window(label); !ok) return std::unexpected(ok.error());
    ReviewState& state = app.review_state();
    auto document_id = review_lookup_document(state, session_id);
    if (!document_id) return std::unexpected(document_id.error());
    // The path is not used here; a data folder that cannot be had is reported before the edit
    // starts.
    if (auto folder = documents_dir(app); !folder) return std::unexpected(folder.error());
    const std::vector<std::uint32_t>& pages = request.pages;
    auto edited =
        run_page_edit(state.documents, *document_id,
                      [&](SpoolEdit& edit, const DocumentManifest& manifest) -> EditOutcome {
                          switch (request.kind) {
                              case PageEditKind::rotate:
                                  return rotate_pages(edit, manifest, pages, request.turns);
                              case PageEditKind::remove:
                                  return delete_pages(edit, manifest, pages);
                              case PageEditKind::reorder:
                                  // Reordering leaves the switch for the return below it, so the
                                  // lambda returns a value on every path. It needs the manifest
                                  // alone, not the edit.
                                  break;
                          }
                          return reorder_pages(manifest, pages);
                      });
    if (!edited) return std::unexpected(review_error(edited.error()));
    // Looked up again because the session may have been closed during the edit. The caller then
    // gets an error although the edit has been made.
    if (auto found = document_session_lookup(app, session_id); !found)
        return std::unexpected(found.error());
    // The window learns of its own edit from the answer; the event is the
    // image editor's, whose write-back the window did not ask for.
    return review_status(state, session_id, app.pdf_options());
}

std::expected<ExportOutcome, ReviewError> document_export(ReviewApp& app, std::string_view label,
                                                          std::string_view session_id,
                                                          const DocumentExportRequest& request) {
    if (auto ok = check_review_window(label); !ok) return std::unexpected(ok.error());
    ReviewState& state = app.review_state();
    auto document_id = review_lookup_document(state, session_id);
    if (!document_id) return std::unexpected(document_id.error());
    // Once this succeeds, nothing may return before end_export, or the session would stay marked
    // as exporting.
    auto cancel = begin_export(state, session_id);
    if (!cancel) return std::unexpected(cancel.error());
    auto outcome = run_export(app, session_id, *document_id, request, **cancel);
    // Success alone is not enough: a cancelled save dialog also succeeds, but with no paths, and
    // must not count as exported.
    end_export(state, session_id, outcome && !outcome->paths.empty());
    return outcome;
}

namespace {
// Bytes that are not UTF-8 become U+FFFD, as the text must be valid.
std::vector<std::filesystem::path> paths_as_text(const std::vector<std::filesystem::path>& paths) {
    std::vector<std::filesystem::path> texts;
    texts.reserve(paths.size());
    for (const auto& path : paths) texts.emplace_back(text::to_valid_utf8(path.string()));
    return texts;
}
}  // namespace

const json::Record<ExportOutcome>& json_record(json::For<ExportOutcome>) {
    // Built at the first call and shared by later ones; the language makes this initialization
    // thread-safe.
    static const auto record =
        json::Record<ExportOutcome>("ExportOutcome")
            .field("paths", &ExportOutcome::paths, {.written_as = paths_as_text})
            .field("warnings", &ExportOutcome::warnings);
    return record;
}

void write_export_outcome(json::Writer& out, const ExportOutcome& outcome) {
    json::write_value(out, outcome);
}

}  // namespace quillex::document_review
