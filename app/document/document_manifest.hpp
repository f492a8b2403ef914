// A captured document's folder `documents/<id>`: the manifest record and its
// JSON form, the contract every manifest passes before it is written and
// after it is read, file references inside the folder that never pass
// through a symbolic link, and the manifest's writer and reader.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quillex/platform/files.hpp"
#include "shared/document_contract/document_contract.hpp"
#include "shared/json/record.hpp"

namespace quillex::document {

enum class DocumentSource : std::uint8_t { pdf = 0, image = 1, scroll = 2, pages = 3, browser = 4 };
using document_contract::SourceMime;
using document_contract::SourceRole;

struct SectionSource {
    std::string file;
    SourceMime mime = SourceMime::pdf;
    SourceRole role = SourceRole::original;
    friend bool operator==(const SectionSource&, const SectionSource&) = default;
};

struct Section {
    std::optional<std::string> title;
    std::optional<std::string> url;
    std::uint32_t first_page = 0;
    std::optional<SectionSource> source;
    friend bool operator==(const Section&, const Section&) = default;
};

struct PageEntry {
    std::string file;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::optional<double> dpi;
    std::optional<std::string> layer;
    std::uint32_t section = 0;
    bool continues = false;
    friend bool operator==(const PageEntry&, const PageEntry&) = default;
};

struct DocumentManifest {
    std::uint32_t version = 1;
    std::string id;
    DocumentSource source = DocumentSource::scroll;
    std::optional<std::string> title;
    std::optional<std::string> url;
    std::optional<std::string> app;
    std::string created_at;
    std::vector<Section> sections;
    std::vector<PageEntry> pages;
    friend bool operator==(const DocumentManifest&, const DocumentManifest&) = default;
};

const json::Enumeration<DocumentSource>& json_enum(json::For<DocumentSource>);
const json::Record<SectionSource>& json_record(json::For<SectionSource>);
const json::Record<Section>& json_record(json::For<Section>);
const json::Record<PageEntry>& json_record(json::For<PageEntry>);
const json::Record<DocumentManifest>& json_record(json::For<DocumentManifest>);

struct DocumentError {
    enum class Kind : std::uint8_t {
        TooLarge,
        BadVersion,
        Malformed,
        Invalid,
        NotFound,
        Checksum,
        Unsupported,
        Restricted,
        PasswordRequired,
        WrongPassword,
        Io,
    };
    Kind kind = Kind::Invalid;
    std::string message;  // for Io the I/O error's text
    friend bool operator==(const DocumentError&, const DocumentError&) = default;
};
// "too_large", "invalid", "not_found", ..., "io".
std::string_view document_error_code(DocumentError::Kind kind);

template <class T>
using DocResult = std::expected<T, DocumentError>;

inline constexpr std::uint32_t max_pages = 2000;
inline constexpr std::uint32_t max_page_width = 32'768;
inline constexpr std::uint32_t max_page_height = 16'383;
inline constexpr std::uint64_t max_page_pixels = 64'000'000;
inline constexpr std::uint64_t max_manifest_bytes = 4'194'304;

DocResult<void> check_document_manifest(const DocumentManifest& manifest);
DocResult<void> check_document_id(std::string_view id);
DocResult<void> check_rfc3339_timestamp(std::string_view text);
DocResult<void> check_page_size(std::uint32_t width, std::uint32_t height);
DocResult<void> check_file_reference(std::string_view reference);

// The reference joined to `folder`, refusing a folder or any component on
// the way that is a symbolic link; the last component need not exist. A
// refused reference is an EINVAL error carrying the check's message.
platform::IoResult<std::filesystem::path> resolve_document_path(const std::filesystem::path& folder,
                                                                std::string_view reference);
DocumentError doc_error_from_io(const platform::IoError& error);
// The same as a DocumentError: a refused reference is invalid with the
// check's message, a missing entry not found, any other failure io.
DocResult<std::filesystem::path> document_resolve_file(const std::filesystem::path& folder,
                                                       std::string_view reference);

// Deletes `documents/<id>` under the documents lock; a plain file or a link
// of that name is "No document <id>." and stays.
DocResult<void> remove_document_folder(const std::filesystem::path& documents,
                                       std::mutex& documents_lock, std::string_view id);

// Checks the manifest and replaces `manifest.json` in the folder through a
// new ".manifest-XXXXXX.tmp", flushed before the rename so that a crash
// never leaves a truncated manifest behind.
DocResult<void> write_document_manifest(const std::filesystem::path& folder,
                                        const DocumentManifest& manifest);

// The manifest of document `id` under the documents folder, checked.
DocResult<DocumentManifest> load_document_manifest(const std::filesystem::path& documents,
                                                   std::string_view id);

// The `documents` folder of the data folder, created when missing; a path
// that is not a plain folder (a link, a file) is refused.
DocResult<std::filesystem::path> documents_dir(const std::filesystem::path& data_folder);

}  // namespace quillex::document
