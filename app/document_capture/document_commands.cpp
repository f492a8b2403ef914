/*
 * Three ways of choosing a document end in one call of the caller's `open`. A choice that cannot
 * name a file is refused before `open` runs, so `open` sees only absolute paths, history locations
 * and picked files. What `open` answers, session id or error, goes back to the caller unchanged.
 */
#include "app/document_capture/document_commands.hpp"

#include <array>

namespace quillex::document_capture {

std::expected<std::string, ReviewError> open_document_path(std::string_view path,
                                                           const ReviewOpenFile& open) {
    const std::filesystem::path file(path);
    if (path.empty() || !file.is_absolute())
        return std::unexpected(ReviewError{"read", "Choose a file."});
    return open(file);
}

std::expected<std::string, ReviewError> open_document_history(
    std::span<const settings::HistoryEntry> entries, std::string_view id,
    const ReviewOpenFile& open) {
    // Ids are compared exactly, and an entry of another kind with the same id does not end the
    // search.
    for (const settings::HistoryEntry& entry : entries)
        if (entry.id == id && entry.kind == "save") return open(entry.location);
    return std::unexpected(ReviewError{"not_found", "This file is no longer in history."});
}

std::span<const std::string_view> open_document_dialog_extensions() {
    static constexpr std::array<std::string_view, 6> extensions = {"pdf",  "png",  "jpg",
                                                                   "jpeg", "webp", "bmp"};
    return extensions;
}

std::expected<std::optional<std::string>, ReviewError> open_document_from_dialog(
    std::optional<PickedDocument> answer, const ReviewOpenFile& open) {
    // Three layers are peeled in order, each check making the next dereference valid: no answer at
    // all is a failure, an empty answer is a cancel and so a success without an id, and an error
    // inside carries its own text.
    if (!answer) return std::unexpected(ReviewError{"failure", "channel closed"});
    if (!*answer) return std::optional<std::string>();
    if (!**answer) return std::unexpected(ReviewError{"read", (*answer)->error()});
    auto opened = open(***answer);
    if (!opened) return std::unexpected(opened.error());
    return std::optional<std::string>(std::move(*opened));
}

}  // namespace quillex::document_capture
