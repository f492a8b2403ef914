// The command-line gallery requests over the library: list, get, search,
// tag, rename, delete and export. Each answers the reply's data or a
// message with its code.
#pragma once

#include <functional>

#include "app/library/library.hpp"
#include "shared/cli_ipc/protocol.hpp"
#include "shared/cli_ipc/request.hpp"

namespace quillex::library {

inline constexpr std::string_view kGalleryItemNotFound = "Gallery item was not found.";

cli_ipc::CliOutcome gallery_list_tool(LibraryContext& context, const cli_ipc::GalleryList& request);
cli_ipc::CliOutcome gallery_get_tool(LibraryContext& context, std::string_view id);
cli_ipc::CliOutcome gallery_search_tool(LibraryContext& context, std::string_view query);
cli_ipc::CliOutcome gallery_tag_tool(LibraryContext& context, const cli_ipc::GalleryTag& request);
cli_ipc::CliOutcome gallery_rename_tool(LibraryContext& context, std::string_view id,
                                        std::string_view name);
// `clear_history` empties the whole history (the history page's clear).
cli_ipc::CliOutcome gallery_delete_tool(
    LibraryContext& context, const cli_ipc::GalleryDelete& request,
    const std::function<std::expected<void, std::string>()>& clear_history);
cli_ipc::CliOutcome gallery_export_tool(LibraryContext& context,
                                        const std::vector<std::string>& ids,
                                        const std::filesystem::path& output_dir);

// The ids of entries whose location holds `query`, ASCII letters compared
// without case.
std::vector<std::string> location_match_ids(const std::vector<settings::HistoryEntry>& history,
                                            std::string_view query);

}  // namespace quillex::library
