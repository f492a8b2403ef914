/*
 * Stores the pages of a scrolling capture as a document. The factory resolves the documents
 * folder, creates a document spool in it and wraps it in a FolderSpool. Each page pushed leaves a
 * record, which the caller may reorder or edit through page_records(), and finish() carries those
 * edits into the manifest before closing the document.
 */
#include "app/scrolling/document_spool_link.hpp"

#include "app/document/document_spool.hpp"

namespace quillex::scrolling {

namespace {

document::DocumentSource source_of(SpoolSourceKind kind) {
    // Converts by number, so the two enums must give matching kinds the same value.
    return document::DocumentSource(std::uint8_t(kind));
}

class FolderSpool final : public DocumentSpool {
  public:
    explicit FolderSpool(document::DocumentSpool spool) : spool_(std::move(spool)) {}

    std::expected<void, std::string> push_page(const image::Image& page, bool continues) override {
        auto index = document::spool_push_page(spool_, page, std::nullopt, std::nullopt, continues);
        if (!index) return std::unexpected(index.error().message);
        // Recorded only after the push succeeded. The stored index ties the record to its manifest
        // entry even after the records are moved around.
        records_.push_back({page.width, continues, *index});
        return {};
    }

    std::vector<SpoolPageRecord>& page_records() override { return records_; }

    std::expected<DocumentSummary, std::string> finish() override {
        // The worker may have put the pages in another order (a strip
        // captured upwards); the manifest lists them in that order.
        auto& pages = spool_.manifest().pages;
        std::vector<document::PageEntry> ordered;
        ordered.reserve(records_.size());
        for (const SpoolPageRecord& r : records_) {
            // Keeps an edited record from reading past the end of the manifest's pages.
            if (r.pushed >= pages.size()) continue;
            document::PageEntry entry = pages[r.pushed];
            entry.continues = r.continues;
            ordered.push_back(std::move(entry));
        }
        // Applied only when the counts agree: with 3 pages and 2 records left, the manifest keeps
        // its order and its own `continues` flags.
        if (ordered.size() == pages.size()) pages = std::move(ordered);
        // The document spool is moved away here, so nothing may be pushed or finished afterwards.
        auto manifest = document::spool_finish(std::move(spool_));
        if (!manifest) return std::unexpected(manifest.error().message);
        return DocumentSummary{manifest->id, manifest->pages.size(), manifest->title};
    }

  private:
    document::DocumentSpool spool_;
    std::vector<SpoolPageRecord> records_;
};

}  // namespace

SpoolFactory document_spool_factory(
    std::function<std::expected<std::filesystem::path, std::string>()> documents) {
    return [documents = std::move(documents)](SpoolSourceKind kind, const DocumentSource& source)
               -> std::expected<std::unique_ptr<DocumentSpool>, std::string> {
        auto root = documents();
        if (!root) return std::unexpected(root.error());
        auto spool = document::create_document_spool(*root, source_of(kind),
                                                     {source.title, source.url, source.app});
        if (!spool) return std::unexpected(spool.error().message);
        return std::make_unique<FolderSpool>(std::move(*spool));
    };
}

}  // namespace quillex::scrolling
