// How the review reads document manifests: a small shared cache of checked
// manifests, dropped per document whenever a folder changes, and the two
// page look-ups through a loaded manifest.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "app/document/document_manifest.hpp"
#include "shared/image/image.hpp"

namespace quillex::document_review {

using document::DocResult;
using document::DocumentError;
using document::DocumentManifest;

struct LoadedManifest {
    std::filesystem::path folder;
    DocumentManifest manifest;
};
// Shared and never changed: an entry replaced in the cache stays valid for
// those that still hold it.
using CachedManifest = std::shared_ptr<const LoadedManifest>;

inline constexpr std::size_t manifest_cache_entries = 16;

class ManifestCache {
  public:
    // A hit touches no disk. A load that overlapped any invalidation is
    // returned but not kept, as it may hold the old manifest.
    DocResult<CachedManifest> get(const std::filesystem::path& documents, std::string_view id);
    void invalidate(std::string_view id);
    std::size_t size() const;
    bool contains(std::string_view id) const;

  private:
    mutable std::mutex lock_;
    std::unordered_map<std::string, CachedManifest> entries_;
    std::atomic<std::uint64_t> generation_{0};
};

// The document folder and its checked manifest, read from disk.
DocResult<LoadedManifest> load_document_manifest(const std::filesystem::path& documents,
                                                 std::string_view id);
DocResult<CachedManifest> cached_document_manifest(ManifestCache& cache,
                                                   const std::filesystem::path& documents,
                                                   std::string_view id);
void invalidate_cached_manifest(ManifestCache& cache, std::string_view id);

// A page image file as RGBA: a regular file (no link), decoded within the
// page limits and 512 MiB of memory.
DocResult<image::Image> load_page_png(const std::filesystem::path& path);

// Page `index` (0-based) of the manifest: its image, and its thumbnail's path.
DocResult<image::Image> document_load_page_image(const CachedManifest& manifest, std::size_t index);
DocResult<std::filesystem::path> document_page_thumbnail_path(const CachedManifest& manifest,
                                                              std::size_t index);
// "p0003.thumb.png" for "p0003.png"; a name without ".png" gets it appended.
std::string page_thumbnail_name(std::string_view file);

}  // namespace quillex::document_review
