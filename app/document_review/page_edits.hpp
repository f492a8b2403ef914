// Page edits of a document folder: turning, deleting and reordering pages,
// and writing an edited page back. An edit writes its new files first, then
// replaces the manifest, and only then removes the files that the new
// manifest no longer names, so a crash leaves the old or the new document,
// never a mix. Page files are never rewritten under their name and page
// numbers are never used twice in a folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "app/document_review/manifest_cache.hpp"
#include "shared/image/image.hpp"
#include "shared/pdf/page_layer.hpp"

namespace quillex::document_review {

using document::PageEntry;

// The pending file changes of one edit.
struct SpoolEdit {
    std::filesystem::path folder;
    bool scanned = false;
    std::uint32_t scan_highest = 0;
    std::uint64_t scan_bytes = 0;
    std::optional<std::uint32_t> next_number;
    std::vector<std::filesystem::path> created;    // removed again when the edit fails
    std::vector<std::filesystem::path> to_remove;  // removed after the new manifest is in place
    std::uint64_t bytes_written = 0;               // saturating
};

struct FolderScan {
    std::uint32_t highest = 0;  // the highest page number among the entry names, 0 for none
    std::uint64_t bytes = 0;    // sizes of the entries that are neither folders nor links
};
DocResult<FolderScan> highest_page_number(const std::filesystem::path& folder);

// Queues the page's image, thumbnail and layer for removal; names that do
// not resolve inside the folder are skipped.
void queue_page_file_removal(SpoolEdit& edit, const PageEntry& page);

// Keeps the highest removed page number taken with an empty "pNNNN.gone"
// when no remaining page holds a higher one. When the marker cannot be
// written, the number whose files must stay on disk instead.
std::optional<std::uint32_t> mark_gone_page_number(const std::filesystem::path& folder,
                                                   std::span<const std::filesystem::path> to_remove,
                                                   std::span<const PageEntry> pages);

// Page `index` of `manifest` with a new image (and layer) under the next
// free number; the old files are queued for removal. Without
// `keep_continuation` the page and the next one no longer continue.
DocResult<DocumentManifest> spool_write_page_image(SpoolEdit& edit,
                                                   const DocumentManifest& manifest,
                                                   std::size_t index, const image::Image& image,
                                                   const std::optional<pdf::PageLayer>& layer,
                                                   bool keep_continuation);

// Size check (at most 2 GiB when the edit wrote anything), the new manifest,
// the number marker, then the removals. On failure the created files go.
DocResult<void> commit_spool_edit(const DocumentManifest& manifest, SpoolEdit& edit);
void discard_spool_edit(SpoolEdit& edit);

// Quarter turns clockwise of pixels and of layer boxes (in a page of the
// old `width` x `height`).
DocResult<image::Image> turn_image(image::Image image, unsigned quarter_turns);
pdf::PageLayer turn_layer(const pdf::PageLayer& layer, double width, double height,
                          unsigned quarter_turns);

// The new manifests of the three edits; nothing when nothing changes.
using EditOutcome = DocResult<std::optional<DocumentManifest>>;
EditOutcome delete_pages(SpoolEdit& edit, const DocumentManifest& manifest,
                         std::span<const std::uint32_t> pages);
EditOutcome rotate_pages(SpoolEdit& edit, const DocumentManifest& manifest,
                         std::span<const std::uint32_t> pages, std::int32_t turns);
EditOutcome reorder_pages(const DocumentManifest& manifest, std::span<const std::uint32_t> order);

// The documents folder with the one lock that every edit of any document
// holds from loading the manifest to the end of its commit, and the cache
// that readers share.
struct DocumentStore {
    std::filesystem::path documents;
    std::mutex lock;
    ManifestCache cache;
};

// Loads document `id` from disk under the store's lock, lets `body` build
// the new manifest and commits it; the cached manifest is dropped
// afterwards whatever the outcome. True when the folder changed.
using EditBody = std::function<EditOutcome(SpoolEdit&, const DocumentManifest&)>;
DocResult<bool> run_page_edit(DocumentStore& store, std::string_view id, const EditBody& body);

// The image editor's write-back of page `index` (steps 1 to 6; the caller
// then tells the review): an image of the page's size keeps its text layer
// and continuation, any other loses them.
// `page_file` is the file the page had when it was opened; a page at the
// index with another file is no longer the one edited.
DocResult<void> save_document_page_from_editor(DocumentStore& store, std::string_view id,
                                               std::uint32_t index, std::string_view page_file,
                                               const image::Image& image);

}  // namespace quillex::document_review
