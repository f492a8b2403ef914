/*
 * Carries out what an imported job asks for once its document is on disk. run_job_output picks a
 * branch by the action: review, edit and the two save actions go through a review session, while
 * copy joins the first page run into one image, writes it to the clipboard and then removes the
 * folder. export_job_document works on the shared review state itself: it marks the session, opens
 * the window, writes the files without holding sessions_lock, then takes the lock again to record
 * the outcome.
 */
#include "app/document_capture/job_output.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include "app/document/document_manifest.hpp"
#include "app/document_review/export_files.hpp"
#include "app/document_review/job_saves.hpp"
#include "app/document_review/manifest_cache.hpp"
#include "app/document_review/review_sessions.hpp"

namespace quillex::document_capture {

using document::DocResult;
using document::DocumentError;

// The set both drops repeats and sorts, and a warning's section plays no part: seamRealigned
// followed by scaleMismatch comes out as scaleMismatch, seamRealigned.
std::vector<std::string> job_warning_names(std::span<const SectionWarning> warnings) {
    std::set<std::string> names;
    for (const SectionWarning& w : warnings)
        names.emplace(document_review::composition_note_name(w.note.kind));
    return {names.begin(), names.end()};
}

// Measures the run from the manifest first and decodes PNGs only after the limits hold, so an
// oversized document is refused without loading a page.
std::expected<image::Image, ReviewError> build_copy_image(const std::filesystem::path& documents,
                                                          std::mutex& documents_lock,
                                                          std::string_view id) {
    (void)documents_lock;  // reading needs no lock; only removal takes it
    auto loaded = document_review::load_document_manifest(documents, id);
    if (!loaded) return std::unexpected(document_review::review_error(loaded.error()));
    const auto& pages = loaded->manifest.pages;
    if (pages.empty()) return std::unexpected(ReviewError{"empty", "There are no pages to copy."});
    // Page 0 belongs to the run whatever its own flag says. Flags false, true, false give a run of
    // 2.
    std::size_t run = 1;
    while (run < pages.size() && pages[run].continues) ++run;
    // Sums are 64-bit so that adding many page heights cannot wrap around and slip under the
    // limits.
    std::uint64_t width = 0, height = 0;
    for (std::size_t i = 0; i < run; ++i) {
        width = std::max<std::uint64_t>(width, pages[i].width);
        height += pages[i].height;
    }
    // Values equal to a limit pass. Two pages of 8001 x 4000 join to 8001 x 8000: both sides fit,
    // but 64,008,000 pixels do not.
    if (width > 16383 || height > 16383 || width * height > 64'000'000)
        return std::unexpected(ReviewError{"too_large", "The page is too large to copy."});
    std::vector<image::Image> images;
    for (std::size_t i = 0; i < run; ++i) {
        auto path = document::document_resolve_file(loaded->folder, pages[i].file);
        if (!path) return std::unexpected(document_review::review_error(path.error()));
        auto page = document_review::load_page_png(*path);
        if (!page) return std::unexpected(document_review::review_error(page.error()));
        images.push_back(std::move(*page));
    }
    return document_review::join_pages_vertically(images);
}

namespace {

void copy_output(const JobOutputPort& port, const ImportedJob& job) {
    const std::string& id = job.document.id;
    const auto fail = [&](ReviewError error) {
        port.show_failed(job.document.title, std::move(error));
    };
    // A port without this callback is treated like one that has no folder to offer.
    auto documents = port.documents ? port.documents() : std::nullopt;
    if (!documents) return fail({"io", "The documents folder is not available."});
    auto image = build_copy_image(documents->first, *documents->second, id);
    if (!image) return fail(image.error());
    if (auto copied = port.write_clipboard(*image); !copied)
        return fail({"failure", copied.error()});
    // Only now is the document no longer needed: a failed copy keeps it.
    (void)document::remove_document_folder(documents->first, *documents->second, id);
    // By now the copy has succeeded, so a history error goes to its own callback and never to
    // show_failed.
    if (port.add_copy_history)
        if (auto added = port.add_copy_history(); !added && port.history_error)
            port.history_error(added.error());
}

}  // namespace

void run_job_output(const JobOutputPort& port, const ImportedJob& job) {
    const std::string& id = job.document.id;
    const std::optional<std::string>& title = job.document.title;
    const std::vector<std::string> warnings = job_warning_names(job.warnings);
    const auto fail = [&](ReviewError error) { port.show_failed(title, std::move(error)); };
    switch (job.output.action) {
        case OutputAction::review:
            if (auto opened = port.review_open_spooled(id, title, warnings); !opened)
                fail(opened.error());
            return;
        case OutputAction::edit: {
            auto session = port.review_register_document(id, title, warnings);
            if (!session) return fail(session.error());
            // Without a text_allowed callback, text counts as allowed.
            const bool text = port.text_allowed ? port.text_allowed(id) : true;
            auto edited = port.open_image_editor(*session, id, text);
            if (edited) return;
            // The registered session has no window yet when the editor fails, so one is opened
            // before the editor's message is shown. If that fails too, the window's error is
            // reported instead, so show_failed runs once.
            if (auto shown = port.open_review_window(*session); !shown) return fail(shown.error());
            return fail({"failure", edited.error()});
        }
        case OutputAction::savePdf:
        case OutputAction::saveImages: {
            auto session = port.review_register_document(id, title, warnings);
            if (!session) return fail(session.error());
            // The export opens the window on its session and reports its
            // own outcome there.
            if (auto exported = port.export_document(*session, id, job.output); !exported)
                return fail(exported.error());
            return;
        }
        case OutputAction::copy:
            return copy_output(port, job);
    }
}

std::expected<void, ReviewError> export_job_document(
    document_review::ReviewApp& app, std::string_view session_id, std::string_view document_id,
    const OutputSpec& output, const std::function<void(const std::filesystem::path&)>& reveal) {
    namespace dr = document_review;
    dr::ReviewState& state = app.review_state();
    const std::string session(session_id);
    std::shared_ptr<std::atomic<bool>> cancel;
    {
        std::lock_guard hold(state.sessions_lock);
        auto it = state.sessions.find(session);
        if (it == state.sessions.end())
            return std::unexpected(ReviewError{"not_found", "This document is no longer open."});
        it->second.exporting = true;
        // Shares ownership of the flag: the request below holds only a raw pointer, which must
        // stay valid even if the session is erased during the export.
        cancel = it->second.cancel;
    }
    // Marked first, so that the window shows the export running from its
    // first look at the session.
    if (auto shown = dr::open_document_review_window(app, session); !shown) {
        std::lock_guard hold(state.sessions_lock);
        // Looked up again because the lock was released in between and the session may be gone;
        // the old iterator must not be reused.
        if (auto it = state.sessions.find(session); it != state.sessions.end())
            it->second.exporting = false;
        return std::unexpected(shown.error());
    }
    dr::JobSaveRequest request;
    request.document_id = std::string(document_id);
    request.progress_id = session;
    request.cancel = cancel.get();
    request.save_pdf = output.action == OutputAction::savePdf;
    request.per_section = output.combine == CombineMode::perSection;
    request.folder_per_task = output.folder_per_task;
    // Default construction makes this a success with an empty outcome, and it stays so if the save
    // throws. Hence thrown is tested before saved below.
    std::expected<dr::ExportOutcome, ReviewError> saved;
    std::optional<std::string> thrown;
    // Catching here lets the code below still clear the exporting mark.
    try {
        saved = dr::save_document_job_files(app, request);
    } catch (const std::exception& e) {
        thrown = e.what();
    }
    {
        std::lock_guard hold(state.sessions_lock);
        if (auto it = state.sessions.find(session); it != state.sessions.end()) {
            dr::ReviewSession& shown = it->second;
            shown.exporting = false;
            if (thrown) {
                // Reported through the failure path, not in this session.
            } else if (!saved) {
                if (!saved.error().cancelled) {
                    shown.phase = dr::ReviewPhase::failed;
                    shown.error = saved.error();
                }
            } else {
                // A save that succeeds without writing a file leaves exported false. Its warnings
                // are added to those the session already has.
                shown.exported = !saved->paths.empty();
                shown.warnings.insert(shown.warnings.end(), saved->warnings.begin(),
                                      saved->warnings.end());
            }
        }
    }
    // Sent after the lock is released, so a listener may take sessions_lock to read the session.
    dr::emit_document_review_changed(app, session);
    if (thrown) return std::unexpected(ReviewError{"failure", *thrown});
    // A save error that was returned rather than thrown also ends in success here, since the
    // session already carries it. The path check guards front().
    if (saved && output.reveal_folder && !saved->paths.empty() && reveal)
        reveal(saved->paths.front());
    return {};
}

}  // namespace quillex::document_capture
