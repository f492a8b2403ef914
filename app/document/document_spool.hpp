// A document spool: a new document folder being filled with pages. Each
// page is written at once as new files (image, thumbnail, text layer); the
// manifest lists the pages only when the spool is finished. A spool that is
// dropped unfinished removes its folder.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/document/document_manifest.hpp"
#include "shared/image/image.hpp"
#include "shared/pdf/page_layer.hpp"

namespace quillex::document {

inline constexpr std::uint64_t max_document_bytes = 2'147'483'648;
inline constexpr std::uint64_t max_layer_bytes = 16'777'216;

struct SpoolTexts {
    std::optional<std::string> title;
    std::optional<std::string> url;
    std::optional<std::string> app;
};

struct SourceCopy;

// A page's image and thumbnail encoded as its files will hold them, made
// ahead of storing the page so that the next page can be encoded while one
// is written. Encoding touches no file; an encoding error is reported where
// its file would have been written.
struct EncodedPage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    DocResult<std::vector<std::uint8_t>> image = std::vector<std::uint8_t>();
    DocResult<std::vector<std::uint8_t>> thumbnail = std::vector<std::uint8_t>();
};
EncodedPage encode_page(const image::Image& image);

class DocumentSpool {
  public:
    DocumentSpool(DocumentSpool&& other) noexcept;
    DocumentSpool& operator=(DocumentSpool&&) = delete;
    DocumentSpool(const DocumentSpool&) = delete;
    ~DocumentSpool();

    const std::filesystem::path& folder() const { return folder_; }
    const DocumentManifest& manifest() const { return manifest_; }
    DocumentManifest& manifest() { return manifest_; }
    std::uint64_t total_bytes() const { return total_bytes_; }

  private:
    friend DocResult<DocumentSpool> create_document_spool(const std::filesystem::path&,
                                                          DocumentSource, SpoolTexts);
    friend DocResult<std::uint32_t> spool_push_page(DocumentSpool&, const image::Image&,
                                                    std::optional<double>,
                                                    const std::optional<pdf::PageLayer>&, bool);
    friend DocResult<std::uint32_t> spool_push_encoded_page(DocumentSpool&, const EncodedPage&,
                                                            std::optional<double>,
                                                            const std::optional<pdf::PageLayer>&,
                                                            bool);
    friend DocResult<DocumentManifest> spool_finish(DocumentSpool);
    friend DocResult<void> spool_attach_source(DocumentSpool&, const SourceCopy&, SourceMime, bool);
    DocumentSpool() = default;

    std::filesystem::path folder_;
    DocumentManifest manifest_;
    std::uint64_t total_bytes_ = 0;
    std::uint32_t next_page_number_ = 1;
    bool finished_ = false;
    bool owns_folder_ = false;
};

// The id source is replaceable so tests can make an id clash; by default a
// version-4 UUID from the system's secure random source.
using IdSource = std::function<std::string()>;
void set_document_id_source(IdSource source);
std::string new_document_id();

DocResult<DocumentSpool> create_document_spool(const std::filesystem::path& documents_root,
                                               DocumentSource source, SpoolTexts texts);
// The new page's index.
DocResult<std::uint32_t> spool_push_page(DocumentSpool& spool, const image::Image& image,
                                         std::optional<double> dpi,
                                         const std::optional<pdf::PageLayer>& layer,
                                         bool continues);
// The same for a page encoded with encode_page: the same checks, files and
// errors, in the same order.
DocResult<std::uint32_t> spool_push_encoded_page(DocumentSpool& spool, const EncodedPage& page,
                                                 std::optional<double> dpi,
                                                 const std::optional<pdf::PageLayer>& layer,
                                                 bool continues);
// Ends the spool whatever the outcome; on failure its folder is removed.
DocResult<DocumentManifest> spool_finish(DocumentSpool spool);

// The files of one page written new (failing when one exists) under page
// number `number`: the image, its thumbnail and, when the layer holds a span
// or a link, the layer. On failure nothing of them stays.
struct WrittenPage {
    std::string image_name;
    std::optional<std::string> layer_name;
    std::uint64_t bytes = 0;
    std::vector<std::filesystem::path> files;
};
DocResult<WrittenPage> spool_write_page_files(const std::filesystem::path& folder,
                                              std::uint32_t number, const image::Image& image,
                                              const std::optional<pdf::PageLayer>& layer);

// "p0007.png" for 7.
std::string page_file_name(std::uint32_t number);
std::optional<std::uint32_t> parse_page_file_number(std::string_view name);

// Scaled so that the longer side is at most 240 pixels, by area averaging.
image::Image thumbnail_fit_240(const image::Image& image);

// A new file holding the image as an 8-bit RGBA PNG; its size.
DocResult<std::uint64_t> write_page_png(const std::filesystem::path& path,
                                        const image::Image& image);

}  // namespace quillex::document
