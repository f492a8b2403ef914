/*
 * Turns a stored document into a PDF: the manifest is loaded, each page becomes one writer input,
 * and the inputs go to the PDF writer in page order. Building a page needs the index of the page
 * written before it, because that decides whether two slices may join. Layer and image references
 * from the manifest pass through `document_resolve_file` before they are used. The first failing
 * step ends the export, and `write_document_pdf` hands on only its message text. The review
 * hand-off at the end answers with an error in every case.
 */
#include "app/document/document_export.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "app/document/document_sections.hpp"
#include "shared/file_names/name_template.hpp"

namespace quillex::document {

namespace fs = std::filesystem;
using Kind = DocumentError::Kind;

DocResult<pdf::PageLayer> load_page_layer(const fs::path& folder, std::string_view reference) {
    auto path = document_resolve_file(folder, reference);
    if (!path) return std::unexpected(path.error());
    // Read back under the rules it was written by: the size limit, the layer
    // form and its checks, each with its own text.
    auto bytes = read_file_capped(*path, max_layer_bytes);
    if (!bytes) return std::unexpected(bytes.error());
    return parse_page_layer(*bytes);
}

DocResult<pdf::PdfPageInput> load_document_export_page(const fs::path& folder,
                                                       const DocumentManifest& manifest,
                                                       std::size_t index,
                                                       std::optional<std::size_t> previous,
                                                       bool include_text) {
    if (index >= manifest.pages.size())
        return std::unexpected(DocumentError{Kind::NotFound, "The page is not in the document."});
    const PageEntry& page = manifest.pages[index];
    pdf::PdfPageInput input;
    input.dpi = page.dpi;
    if (page.layer) {
        auto layer = load_page_layer(folder, *page.layer);
        if (!layer) return std::unexpected(layer.error());
        // The layer is parsed in full before its text is dropped, so a broken layer file fails the
        // page even when no text is wanted.
        if (!include_text) layer->text.clear();
        input.layer = std::move(*layer);
    }
    // Null when the page's section number is out of range. `check_document_manifest` rules that
    // out, but a manifest built in memory may not have passed it; the page then simply has no
    // title or address.
    const Section* section =
        page.section < manifest.sections.size() ? &manifest.sections[page.section] : nullptr;
    if (section && section->title) input.title = file_names::sanitize_file_name(*section->title);
    if (section) input.url = section->url;
    auto image = document_resolve_file(folder, page.file);
    if (!image) return std::unexpected(image.error());
    input.image = std::move(*image);
    input.group = page.section;
    // A slice joins the page before it only if that very page was written last. With page 5
    // continuing page 4, an export of pages 3 and 5 has `previous` 3, and 3 + 1 is not 5, so page
    // 5 starts afresh.
    input.continues = page.continues && previous && *previous + 1 == index;
    input.may_split =
        (manifest.source == DocumentSource::scroll || manifest.source == DocumentSource::browser) &&
        section && !section->source;
    return input;
}

// Indexes outside the manifest and pages without a section title are skipped rather than reported.
// Sections titled A, none, B, A give A, B.
std::vector<std::string> document_title_set_for_pages(const DocumentManifest& manifest,
                                                      const std::vector<std::size_t>& pages) {
    std::vector<std::string> titles;
    for (std::size_t index : pages) {
        if (index >= manifest.pages.size()) continue;
        const std::uint32_t s = manifest.pages[index].section;
        if (s >= manifest.sections.size() || !manifest.sections[s].title) continue;
        const std::string& title = *manifest.sections[s].title;
        if (std::find(titles.begin(), titles.end(), title) == titles.end()) titles.push_back(title);
    }
    return titles;
}

std::expected<pdf::PdfWriteSummary, std::string> write_document_pdf(const fs::path& documents,
                                                                    std::string_view id,
                                                                    const pdf::PdfOptions& options,
                                                                    pdf::PdfDateTime created,
                                                                    int fd) {
    auto manifest = load_document_manifest(documents, id);
    if (!manifest) return std::unexpected(manifest.error().message);
    std::vector<std::size_t> pages(manifest->pages.size());
    for (std::size_t i = 0; i < pages.size(); ++i) pages[i] = i;
    const auto titles = document_title_set_for_pages(*manifest, pages);
    // Options are checked before the writer is given `fd`, so refused options end the call with no
    // writer created.
    if (auto ok = pdf::check_pdf_options(options); !ok) return std::unexpected(ok.error());
    pdf::PdfDocumentInfo info;
    // A single distinct section title wins over the manifest's own; with none or several, the
    // manifest title is used. Untitled sections do not count, so one titled section among untitled
    // ones still names the whole PDF.
    std::optional<std::string> title = titles.size() == 1 ? titles.front() : manifest->title;
    if (title) info.title = file_names::sanitize_file_name(*title);
    info.url = manifest->url;
    info.created = created;
    const fs::path folder = documents / std::string(id);
    auto writer = pdf::pdf_writer_new(options, info, fd);
    std::optional<std::size_t> previous;
    for (std::size_t i : pages) {
        auto page = load_document_export_page(folder, *manifest, i, previous, true);
        if (!page) return std::unexpected(page.error().message);
        if (auto added = pdf::pdf_writer_add_page(*writer, std::move(*page)); !added)
            return std::unexpected(added.error().text());
        previous = i;
    }
    // Finishing consumes the writer. The error returns above skip this step, so after a failure
    // the contents of `fd` must not be taken for a complete PDF.
    auto finished = pdf::pdf_writer_finish(std::move(writer));
    if (!finished) return std::unexpected(finished.error().text());
    return std::move(*finished);
}

// The folder path is joined for the message alone; nothing is looked up on disk and the id is not
// checked.
std::expected<void, std::string> review_open_spooled(const fs::path& documents, std::string_view id,
                                                     const std::optional<std::string>&,
                                                     const std::vector<std::string>&) {
    return std::unexpected(
        fmt::format("Document review is {}; the captured document is kept in {}.",
                    review_not_available, (documents / std::string(id)).string()));
}

}  // namespace quillex::document
