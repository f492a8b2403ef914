// The `quillex-doc` scheme: page images and thumbnails of the documents
// under review, to the review window only, and the history thumbnails of
// saved PDFs, to the main window only. Every refusal is an empty 404 (405
// for a method other than GET) that is never cached; a page named with its
// current file may be kept for a year, as page files never change.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "app/document_review/manifest_cache.hpp"
#include "quillex/platform/webview.hpp"

namespace quillex::document_review {

struct DocumentSchemeContext {
    std::filesystem::path documents;
    std::optional<std::filesystem::path> data_folder;
    ManifestCache* cache = nullptr;
};

platform::SchemeResponse serve_document_request(const platform::SchemeRequest& request,
                                                const DocumentSchemeContext& context);

}  // namespace quillex::document_review
