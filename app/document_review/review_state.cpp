/*
 * Keeps the table of review sessions and turns one of them into the status that is sent out as
 * JSON. A document is registered once and then found by its session id; review_status joins the
 * session's own fields with the pages, sections and title from the document's manifest. Two locks
 * guard the shared state, sessions_lock for the sessions and no_text_lock for the documents whose
 * text is not allowed, and no function here holds both at once. The rest describes the types to
 * the JSON code.
 */
#include "app/document_review/review_state.hpp"

namespace quillex::document_review {

const json::Enumeration<ReviewPhase>& json_enum(json::For<ReviewPhase>) {
    // Built on the first call and kept for the life of the program, so the reference stays valid;
    // C++ makes this first call thread-safe. The records below work the same way.
    static const json::Enumeration<ReviewPhase> names("ReviewPhase",
                                                      {{"opening", ReviewPhase::opening},
                                                       {"prompt", ReviewPhase::prompt},
                                                       {"rendering", ReviewPhase::rendering},
                                                       {"ready", ReviewPhase::ready},
                                                       {"failed", ReviewPhase::failed},
                                                       {"cancelled", ReviewPhase::cancelled}});
    return names;
}

// Callers pass the label of the window that asks, and any label but the review window's is
// refused.
std::expected<void, ReviewError> check_review_window(std::string_view label) {
    if (label != review_window_label)
        return std::unexpected(ReviewError{"failure", "Only the document window can do this."});
    return {};
}

// Answers the session of the document, making one that is ready at once if there is none. For a
// document already registered the given title and warnings are ignored.
std::string review_register_document(ReviewState& state, std::string_view document_id,
                                     std::optional<std::string> title,
                                     std::vector<std::string> warnings,
                                     const std::function<std::string()>& new_id) {
    // One lock spans the search and the insertion, so two callers with the same document cannot
    // both find nothing and register it twice.
    std::lock_guard hold(state.sessions_lock);
    for (auto& [id, session] : state.sessions) {
        // The map is keyed by session id, so the document has to be searched for. A session still
        // without a document never matches, since an empty optional is unequal to any value.
        if (session.document_id == document_id) return id;
    }
    // new_id runs while sessions_lock is held, which matters to whoever passes a function that
    // takes locks of its own.
    const std::string id = new_id();
    ReviewSession session;
    session.document_id = std::string(document_id);
    session.title = std::move(title);
    session.warnings = std::move(warnings);
    session.phase = ReviewPhase::ready;
    state.sessions.emplace(id, std::move(session));
    return id;
}

std::expected<std::string, ReviewError> review_lookup_document(ReviewState& state,
                                                               std::string_view session_id) {
    std::lock_guard hold(state.sessions_lock);
    auto found = state.sessions.find(std::string(session_id));
    if (found == state.sessions.end()) return std::unexpected(no_longer_open());
    // Both refusals carry the code not_found, and the message tells a session that is gone from
    // one whose document does not exist yet.
    if (!found->second.document_id)
        return std::unexpected(ReviewError{"not_found", "The document is not ready."});
    return *found->second.document_id;
}

// Text is allowed unless the document was marked, so an unknown id answers true.
bool document_text_allowed(ReviewState& state, std::string_view document_id) {
    std::lock_guard hold(state.no_text_lock);
    return !state.no_text.contains(std::string(document_id));
}

void mark_document_no_text(ReviewState& state, std::string_view document_id) {
    std::lock_guard hold(state.no_text_lock);
    // Marking the same document twice changes nothing.
    state.no_text.insert(std::string(document_id));
}

std::expected<DocumentStatus, ReviewError> review_status(ReviewState& state,
                                                         std::string_view session_id,
                                                         const pdf::PdfOptions& options) {
    DocumentStatus status;
    {
        // The fields are copied within this block so that the lock is released before the manifest
        // is fetched. The status therefore holds one consistent moment of the session, and other
        // callers do not wait for the manifest.
        std::lock_guard hold(state.sessions_lock);
        auto found = state.sessions.find(std::string(session_id));
        if (found == state.sessions.end()) return std::unexpected(no_longer_open());
        const ReviewSession& s = found->second;
        status.id = std::string(session_id);
        status.phase = s.phase;
        status.title = s.title;
        status.progress = {s.done, s.total};
        status.error = s.error;
        status.document_id = s.document_id;
        status.needs_password = s.needs_password;
        status.wrong_password = s.wrong_password;
        status.page_count = s.page_count;
        status.exporting = s.exporting;
        status.exported = s.exported;
        status.warnings = s.warnings;
    }
    status.pdf = options;
    // While a file is opening, waiting or failed there is no manifest to read, so the status goes
    // out without pages or sections, as the copied fields left it.
    if (!status.document_id) return status;
    auto manifest = cached_document_manifest(state.documents.cache, state.documents.documents,
                                             *status.document_id);
    // A manifest that cannot be had fails the whole call, even though the session itself was
    // found.
    if (!manifest) return std::unexpected(review_error(manifest.error()));
    for (const PageEntry& page : (*manifest)->manifest.pages)
        status.pages.push_back({page.file, page.width, page.height, page.section, page.continues});
    for (const document::Section& section : (*manifest)->manifest.sections)
        status.sections.push_back(section.title);
    // The session's title wins: a document spooled as "Spooled" and opened as "First" shows
    // "First", and the manifest's title fills in when the session has none.
    if (!status.title) status.title = (*manifest)->manifest.title;
    status.no_text = !document_text_allowed(state, *status.document_id);
    return status;
}

const json::Record<ReviewError>& json_record(json::For<ReviewError>) {
    static const auto record = json::Record<ReviewError>("ReviewError")
                                   .field("code", &ReviewError::code)
                                   .field("message", &ReviewError::message);
    return record;
}

const json::Record<PageStatus>& json_record(json::For<PageStatus>) {
    static const auto record = json::Record<PageStatus>("PageStatus")
                                   .field("file", &PageStatus::file)
                                   .field("width", &PageStatus::width)
                                   .field("height", &PageStatus::height)
                                   .field("section", &PageStatus::section)
                                   .field("continues", &PageStatus::continues);
    return record;
}

// The JSON keys are spelled out here and not derived from the members, so document_id goes out as
// documentId. Renaming a member leaves the JSON as it is, while changing a key changes what the
// reader of the status receives.
const json::Record<DocumentStatus>& json_record(json::For<DocumentStatus>) {
    static const auto record = json::Record<DocumentStatus>("DocumentStatus")
                                   .field("id", &DocumentStatus::id)
                                   .field("phase", &DocumentStatus::phase)
                                   .field("title", &DocumentStatus::title)
                                   .field("progress", &DocumentStatus::progress)
                                   .field("error", &DocumentStatus::error)
                                   .field("documentId", &DocumentStatus::document_id)
                                   .field("pages", &DocumentStatus::pages)
                                   .field("sections", &DocumentStatus::sections)
                                   .field("needsPassword", &DocumentStatus::needs_password)
                                   .field("wrongPassword", &DocumentStatus::wrong_password)
                                   .field("pageCount", &DocumentStatus::page_count)
                                   .field("noText", &DocumentStatus::no_text)
                                   .field("exporting", &DocumentStatus::exporting)
                                   .field("exported", &DocumentStatus::exported)
                                   .field("warnings", &DocumentStatus::warnings)
                                   .field("pdf", &DocumentStatus::pdf);
    return record;
}

}  // namespace quillex::document_review
