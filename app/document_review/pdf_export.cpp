/*
 * Turns a selection of page indices into a PDF on disk, in two stages: the bytes go to a temporary
 * file, which gets its final name once it is complete. run_pdf_export drives both stages, and
 * write_pages feeds the writer one page at a time through the temporary file's descriptor.
 * Failures travel back as a ReviewError with a short code, and the temporary file is removed on
 * each error return after its creation. select_export_pages and document_pdf_info do no file work;
 * the first settles which pages go in, the second which title and address the PDF carries.
 */
#include "app/document_review/pdf_export.hpp"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "app/document/document_export.hpp"
#include "quillex/platform/files.hpp"
#include "shared/file_names/output_file.hpp"
#include "shared/text/text.hpp"

namespace quillex::document_review {

namespace fs = std::filesystem;

namespace {

ReviewError io_error(std::string message) { return {"io", std::move(message)}; }

// The error_code overload reports failure without throwing, and the code is dropped so that a
// failed removal can't replace the export error about to be returned.
void remove_quietly(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

std::expected<pdf::PdfWriteSummary, ReviewError> write_pages(const ExportJob& job,
                                                             const PdfExportRequest& request,
                                                             int fd) {
    const DocumentManifest& manifest = request.manifest->manifest;
    pdf::PdfOptions options = request.options;
    // Has to come before the check and the writer, so both see the options really in force. This
    // overrides whatever text layer the caller asked for, in a local copy; the request stays
    // unchanged.
    if (!request.text_allowed) options.text_layer = pdf::PdfTextLayer::none;
    if (auto ok = pdf::check_pdf_options(options); !ok)
        return std::unexpected(ReviewError{"bad_options", ok.error()});
    const pdf::PdfDocumentInfo info =
        document_pdf_info(manifest, request.selection, request.created);
    auto writer = pdf::pdf_writer_new(options, info, fd, request.recognizer);
    const auto total = std::uint32_t(request.selection.size());
    std::optional<std::size_t> previous;
    for (std::uint32_t k = 0; k < total; ++k) {
        // Runs before the page is written, so k counts finished pages: three pages report 0, 1 and
        // 2 of 3, and 3 of 3 is not reported here. Cancelling is checked once per page, so a page
        // already started is completed first.
        if (job.progress) job.progress(k, total);
        if (job.cancel && job.cancel->load()) return std::unexpected(review_cancelled("cancelled"));
        const std::uint32_t index = request.selection[k];
        // Checked again here because the selection comes from the request, which need not have
        // passed through select_export_pages. The index in the message counts from zero.
        if (index >= manifest.pages.size())
            return std::unexpected(
                ReviewError{"input", fmt::format("The document has no page {}.", index)});
        auto page = document::load_document_export_page(request.manifest->folder, manifest, index,
                                                        previous, request.text_allowed);
        if (!page) return std::unexpected(ReviewError{"input", page.error().message});
        if (auto added = pdf::pdf_writer_add_page(*writer, std::move(*page)); !added)
            return std::unexpected(pdf_write_review_error(added.error()));
        // Holds the page before this one in output order, not in the document: for the selection
        // {2, 0, 1} the loader is given none, then 2, then 0.
        previous = index;
    }
    // Finishing takes over the writer, so no page can be added afterwards. The early returns above
    // skip this step and leave an incomplete file, which run_pdf_export deletes.
    auto summary = pdf::pdf_writer_finish(std::move(writer));
    if (!summary) return std::unexpected(pdf_write_review_error(summary.error()));
    return std::move(*summary);
}

// Uses the first chosen page, so {2, 0, 1} gives the thumbnail of page index 2. A missing path or
// unreadable image yields nullopt, and the export goes on without a thumbnail.
std::optional<image::Image> first_page_thumbnail(const PdfExportRequest& request) {
    if (request.selection.empty()) return std::nullopt;
    auto path = document_page_thumbnail_path(request.manifest, request.selection.front());
    if (!path) return std::nullopt;
    auto image = load_page_png(*path);
    if (!image) return std::nullopt;
    return std::move(*image);
}

}  // namespace

std::expected<std::vector<std::uint32_t>, ReviewError> select_export_pages(
    const DocumentManifest& manifest, const std::optional<std::vector<std::uint32_t>>& pages) {
    std::vector<std::uint32_t> selection;
    if (pages) {
        selection = *pages;
    } else {
        for (std::size_t i = 0; i < manifest.pages.size(); ++i)
            selection.push_back(std::uint32_t(i));
    }
    // Catches both a document without pages and a list that was passed but is empty.
    if (selection.empty())
        return std::unexpected(ReviewError{"empty", "There are no pages to export."});
    // One index out of range fails the whole request instead of being dropped. Repeated indices
    // pass, so {1, 1} exports that page twice.
    for (const std::uint32_t index : selection)
        if (index >= manifest.pages.size())
            return std::unexpected(
                ReviewError{"not_found", "A page is no longer in the document."});
    return selection;
}

pdf::PdfDocumentInfo document_pdf_info(const DocumentManifest& manifest,
                                       std::span<const std::uint32_t> selection,
                                       pdf::PdfDateTime created) {
    // With pages in sections 0, 0, 1, the selection {0, 1} belongs to section 0, while {0, 2}
    // spans two sections and takes the document's details. Once a second section turns up,
    // one_section stays false, since it is set to true only at the first valid page.
    std::optional<std::uint32_t> section;
    bool one_section = false;
    for (const std::uint32_t index : selection) {
        if (index >= manifest.pages.size()) continue;
        const std::uint32_t s = manifest.pages[index].section;
        if (!section) {
            section = s;
            one_section = true;
        } else if (*section != s) {
            one_section = false;
        }
    }
    // A page may name a section index beyond the list; that counts as having no section. The test
    // of one_section comes first because section is empty when no valid page was selected.
    const document::Section* only =
        one_section && *section < manifest.sections.size() ? &manifest.sections[*section] : nullptr;
    pdf::PdfDocumentInfo info;
    // Title and address fall back separately: a section with a title but no address gives its own
    // title with the document's address.
    const std::optional<std::string>& title = only && only->title ? only->title : manifest.title;
    if (title) info.title = file_names::sanitize_file_name(*title);
    info.url = only && only->url ? only->url : manifest.url;
    info.created = created;
    return info;
}

ReviewError pdf_write_review_error(const pdf::PdfWriteError& error) {
    using Kind = pdf::PdfWriteError::Kind;
    switch (error.kind) {
        case Kind::Io:
            return {"io", error.text()};
        case Kind::BadOptions:
            return {"bad_options", error.message};
        case Kind::BadPage:
            return {"bad_page", error.text()};
        case Kind::Empty:
            return {"empty", error.text()};
        case Kind::TooLarge:
            return {"too_large", error.message};
        // Leaves the switch for the return below, which also serves any value not listed.
        case Kind::Input:
            break;
    }
    return {"input", error.message};
}

std::expected<ExportOutcome, ReviewError> run_pdf_export(const ExportJob& job,
                                                         const PdfExportRequest& request) {
    const std::optional<image::Image> thumbnail = first_page_thumbnail(request);
    fs::path folder = job.output_folder;
    std::optional<std::string> user_name;
    bool replace = false;
    // Without a chosen path the job's output folder is used and the name comes from the template.
    if (request.chosen) {
        const fs::path& chosen = *request.chosen;
        if (chosen.parent_path().empty())
            return std::unexpected(io_error("The output needs a parent directory."));
        const std::string name = chosen.filename().string();
        if (name.empty() || !text::is_valid_utf8(name))
            return std::unexpected(io_error("Choose a valid file name."));
        folder = chosen.parent_path();
        // Accepting the dialog's proposal doesn't count as naming the file. With "Report.pdf"
        // proposed, both "Report.pdf" and "Report" leave user_name empty, while "Notes.pdf" is
        // passed on as the user's name.
        const bool proposed = request.proposed &&
                              (name == *request.proposed ||
                               (request.proposed->ends_with(".pdf") &&
                                name == request.proposed->substr(0, request.proposed->size() - 4)));
        if (!proposed) user_name = name;
        replace = file_names::is_plain_file_with_extension(chosen, "pdf");
    }

    // Created in the destination folder, so that giving it the final name needs no move to another
    // directory.
    auto temp = platform::create_temp_file(folder, ".quillex-export-");
    if (!temp) return std::unexpected(io_error(temp.error().text()));
    auto summary = write_pages(job, request, temp->fd);
    // Flushed before the file gets its final name, so a write error that shows up late still fails
    // the export. Each step runs its check only while summary holds a value, which keeps the first
    // error.
    if (summary && ::fsync(temp->fd) != 0)
        summary = std::unexpected(io_error(platform::IoError::from_errno(errno).text()));
    // Closed even after a failed write, or the descriptor would leak. The result is kept because
    // close can report a write error too.
    const int closed = ::close(temp->fd);
    if (summary && closed != 0)
        summary = std::unexpected(io_error(platform::IoError::from_errno(errno).text()));
    if (!summary) {
        remove_quietly(temp->path);
        return std::unexpected(summary.error());
    }

    fs::path final_path;
    // Replacing needs a chosen path that passed the extension check above; everything else goes
    // through reserve_output_file, including a chosen path that failed it.
    if (replace) {
        if (auto moved = file_names::replace_chosen_file_counted(job.data_folder, temp->path,
                                                                 *request.chosen);
            !moved) {
            remove_quietly(temp->path);
            return std::unexpected(io_error(moved.error()));
        }
        final_path = *request.chosen;
    } else {
        auto reserved = file_names::reserve_output_file(
            job.data_folder, file_names::StagedFile{temp->path}, folder, request.names.time,
            output_name_request(request.names, request.names.name_template), user_name);
        if (!reserved) {
            remove_quietly(temp->path);
            return std::unexpected(io_error(reserved.error().text()));
        }
        final_path = std::move(*reserved);
    }
    // Reached only once the file has its final name, so failed or cancelled exports aren't
    // recorded. It must precede the push_back below, which moves final_path away.
    if (job.record) job.record(final_path, thumbnail);
    ExportOutcome outcome;
    outcome.paths.push_back(std::move(final_path));
    outcome.warnings = export_warning_texts(summary->warnings);
    return outcome;
}

}  // namespace quillex::document_review
