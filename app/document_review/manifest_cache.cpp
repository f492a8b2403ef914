/*
 * Loads document manifests through a small cache and uses a loaded manifest to reach page images
 * and thumbnails. A lookup first tries the map under the lock, then reads the disk without it, and
 * takes the lock again to store the result. A generation counter, raised by each invalidation,
 * tells the second step whether its load may be out of date. The page functions work on a manifest
 * the caller already holds, check the index and resolve the page's file name against the document
 * folder.
 */
#include "app/document_review/manifest_cache.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>

#include "app/document/document_sections.hpp"
#include "quillex/platform/files.hpp"
#include "shared/image/limits.hpp"

namespace quillex::document_review {

namespace fs = std::filesystem;
using Kind = DocumentError::Kind;

namespace {

std::unexpected<DocumentError> fail(Kind kind, std::string message) {
    return std::unexpected(DocumentError{kind, std::move(message)});
}

// Indexes count from 0, so with two pages index 2 is the first one refused. Callers must run this
// before they index into pages.
DocResult<void> check_page_index(const DocumentManifest& manifest, std::size_t index) {
    if (index >= manifest.pages.size())
        return fail(Kind::NotFound, fmt::format("The document has no page {}.", index));
    return {};
}

}  // namespace

DocResult<LoadedManifest> load_document_manifest(const fs::path& documents, std::string_view id) {
    auto manifest = document::load_document_manifest(documents, id);
    if (!manifest) return std::unexpected(manifest.error());
    auto folder = document::document_resolve_file(documents, id);
    if (!folder) return std::unexpected(folder.error());
    return LoadedManifest{std::move(*folder), std::move(*manifest)};
}

// The lock is not held while reading, so a slow disk does not block lookups of other documents.
// Two threads that miss on one id may both load it; the later store then replaces the earlier. A
// failed load is returned and leaves no entry.
DocResult<CachedManifest> ManifestCache::get(const fs::path& documents, std::string_view id) {
    {
        std::lock_guard hold(lock_);
        if (auto hit = entries_.find(std::string(id)); hit != entries_.end()) return hit->second;
    }
    // Must be read before the load starts. If it is 4 here and an invalidation makes it 5 during
    // the read, the check below sees the difference; read afterwards, it would already be 5 and an
    // old manifest could be kept.
    const std::uint64_t generation = generation_.load();
    auto loaded = load_document_manifest(documents, id);
    if (!loaded) return std::unexpected(loaded.error());
    auto entry = std::make_shared<const LoadedManifest>(std::move(*loaded));
    std::lock_guard hold(lock_);
    // The counter is shared by all documents, so invalidating another one also keeps this entry
    // out. That costs only a second load later.
    if (generation_.load() != generation) return entry;
    const std::string key(id);
    // Makes room for a new key only; replacing an existing one does not grow the map. begin() of
    // an unordered map is an arbitrary entry, not the oldest.
    if (entries_.size() >= manifest_cache_entries && !entries_.contains(key))
        entries_.erase(entries_.begin());
    entries_[key] = entry;
    return entry;
}

// Call it after the files have changed: a load that starts between an early call and the write
// would read the old manifest and keep it. The counter goes up even when the id is not cached,
// since a load of it may be under way.
void ManifestCache::invalidate(std::string_view id) {
    std::lock_guard hold(lock_);
    generation_.fetch_add(1);
    entries_.erase(std::string(id));
}

std::size_t ManifestCache::size() const {
    std::lock_guard hold(lock_);
    return entries_.size();
}

bool ManifestCache::contains(std::string_view id) const {
    std::lock_guard hold(lock_);
    return entries_.contains(std::string(id));
}

DocResult<CachedManifest> cached_document_manifest(ManifestCache& cache, const fs::path& documents,
                                                   std::string_view id) {
    return cache.get(documents, id);
}

void invalidate_cached_manifest(ManifestCache& cache, std::string_view id) { cache.invalidate(id); }

// Checks go from cheap to costly: file type, byte size, header, page size, and only then the
// pixels.
DocResult<image::Image> load_page_png(const fs::path& path) {
    // lstat looks at the path itself, so a link fails the regular file test. The read below does
    // not follow links either, which covers a path replaced between the two calls.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return std::unexpected(document::doc_error_from_io(platform::IoError::from_errno(errno)));
    if (!S_ISREG(st.st_mode))
        return fail(Kind::NotFound, fmt::format("{} is not a regular file.", path.string()));
    auto bytes = platform::read_file_no_follow(path, image::max_input_bytes);
    if (!bytes) return std::unexpected(document::doc_error_from_io(bytes.error()));
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes->data());
    const std::span<const std::uint8_t> span(data, bytes->size());
    // No side limits here, so that a page that is too large is reported by check_page_size and not
    // as a codec failure.
    constexpr image::DecodeLimits header{std::nullopt, std::nullopt, image::decode_memory_cap};
    auto info = image::read_image_info(span, image::Format::Png, header);
    if (!info) return std::unexpected(document::doc_error_from_image(info.error()));
    if (auto ok = document::check_page_size(info->width, info->height); !ok)
        return std::unexpected(ok.error());
    constexpr image::DecodeLimits limits{document::max_page_width, document::max_page_height,
                                         image::decode_memory_cap};
    // Codec failures are told by the one rule of the spool: limits and memory
    // as too large, unknown or unsupported data as unsupported.
    auto decoded = image::decode_image(span, image::Format::Png, limits);
    if (!decoded) return std::unexpected(document::doc_error_from_image(decoded.error()));
    return std::move(*decoded);
}

std::string page_thumbnail_name(std::string_view file) {
    // The match is case-sensitive: "p0003.PNG" keeps its ending and becomes "p0003.PNG.thumb.png".
    if (file.ends_with(".png")) file.remove_suffix(4);
    return fmt::format("{}.thumb.png", file);
}

DocResult<image::Image> document_load_page_image(const CachedManifest& manifest,
                                                 std::size_t index) {
    if (auto ok = check_page_index(manifest->manifest, index); !ok)
        return std::unexpected(ok.error());
    auto path =
        document::document_resolve_file(manifest->folder, manifest->manifest.pages[index].file);
    if (!path) return std::unexpected(path.error());
    return load_page_png(*path);
}

DocResult<fs::path> document_page_thumbnail_path(const CachedManifest& manifest,
                                                 std::size_t index) {
    if (auto ok = check_page_index(manifest->manifest, index); !ok)
        return std::unexpected(ok.error());
    auto path = document::document_resolve_file(
        manifest->folder, page_thumbnail_name(manifest->manifest.pages[index].file));
    if (!path) return std::unexpected(path.error());
    // A path is returned only if something exists there, so a missing thumbnail is an error here
    // and not later when it is opened.
    struct stat st {};
    if (::lstat(path->c_str(), &st) != 0)
        return std::unexpected(document::doc_error_from_io(platform::IoError::from_errno(errno)));
    return std::move(*path);
}

}  // namespace quillex::document_review
