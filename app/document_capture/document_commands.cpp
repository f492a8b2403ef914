#include "app/document_capture/document_commands.hpp"

#include <array>

#include "app/document_capture/job_output.hpp"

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
    if (!answer) return std::unexpected(ReviewError{"failure", "channel closed"});
    if (!*answer) return std::optional<std::string>();
    if (!**answer) return std::unexpected(ReviewError{"read", (*answer)->error()});
    auto opened = open(***answer);
    if (!opened) return std::unexpected(opened.error());
    return std::optional<std::string>(std::move(*opened));
}

std::expected<void, ReviewError> document_close(document_review::ReviewState& state,
                                                std::string_view caller_label, std::string_view id,
                                                const DocumentCloseServices& services) {
    if (caller_label != document_review::review_window_label)
        return std::unexpected(ReviewError{"failure", std::string(review_only_message)});
    std::optional<document_review::ReviewSession> removed;
    {
        std::lock_guard lock(state.sessions_lock);
        if (auto it = state.sessions.find(std::string(id)); it != state.sessions.end()) {
            removed = std::move(it->second);
            state.sessions.erase(it);
        }
        if (state.current_review_id == id) state.current_review_id.reset();
    }
    if (removed) {
        removed->cancel->store(true);
        if (const auto& folder = removed->document_id) {
            if (auto documents = services.documents ? services.documents() : std::nullopt)
                (void)remove_document_folder(documents->first, *documents->second, *folder);
            document_review::invalidate_cached_manifest(state.documents.cache, *folder);
            std::lock_guard lock(state.no_text_lock);
            state.no_text.erase(*folder);
        }
    }
    if (services.destroy_window) services.destroy_window();
    return {};
}

}  // namespace quillex::document_capture
