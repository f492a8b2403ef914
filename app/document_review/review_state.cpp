#include "app/document_review/review_state.hpp"

namespace quillex::document_review {

std::string_view review_phase_name(ReviewPhase phase) {
    switch (phase) {
        case ReviewPhase::opening:
            return "opening";
        case ReviewPhase::prompt:
            return "prompt";
        case ReviewPhase::rendering:
            return "rendering";
        case ReviewPhase::ready:
            return "ready";
        case ReviewPhase::failed:
            return "failed";
        case ReviewPhase::cancelled:
            break;
    }
    return "cancelled";
}

std::expected<void, ReviewError> check_review_window(std::string_view label) {
    if (label != review_window_label)
        return std::unexpected(ReviewError{"failure", "Only the document window can do this."});
    return {};
}

std::string review_register_document(ReviewState& state, std::string_view document_id,
                                     std::optional<std::string> title,
                                     std::vector<std::string> warnings,
                                     const std::function<std::string()>& new_id) {
    std::lock_guard hold(state.sessions_lock);
    for (auto& [id, session] : state.sessions) {
        if (session.document_id == document_id) return id;
    }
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
    if (!found->second.document_id)
        return std::unexpected(ReviewError{"not_found", "The document is not ready."});
    return *found->second.document_id;
}

bool document_text_allowed(ReviewState& state, std::string_view document_id) {
    std::lock_guard hold(state.no_text_lock);
    return !state.no_text.contains(std::string(document_id));
}

void mark_document_no_text(ReviewState& state, std::string_view document_id) {
    std::lock_guard hold(state.no_text_lock);
    state.no_text.insert(std::string(document_id));
}

std::expected<DocumentStatus, ReviewError> review_status(ReviewState& state,
                                                         std::string_view session_id,
                                                         const pdf::PdfOptions& options) {
    DocumentStatus status;
    {
        std::lock_guard hold(state.sessions_lock);
        auto found = state.sessions.find(std::string(session_id));
        if (found == state.sessions.end()) return std::unexpected(no_longer_open());
        const ReviewSession& s = found->second;
        status.id = std::string(session_id);
        status.phase = s.phase;
        status.title = s.title;
        status.done = s.done;
        status.total = s.total;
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
    if (!status.document_id) return status;
    auto manifest = cached_document_manifest(state.documents.cache, state.documents.documents,
                                             *status.document_id);
    if (!manifest) return std::unexpected(review_error(manifest.error()));
    for (const PageEntry& page : (*manifest)->manifest.pages)
        status.pages.push_back({page.file, page.width, page.height, page.section, page.continues});
    for (const document::Section& section : (*manifest)->manifest.sections)
        status.sections.push_back(section.title);
    if (!status.title) status.title = (*manifest)->manifest.title;
    status.no_text = !document_text_allowed(state, *status.document_id);
    return status;
}

void write_review_error(json::Writer& out, const ReviewError& error) {
    out.begin_object().field("code", error.code).field("message", error.message).end_object();
}

void write_document_status(json::Writer& out, const DocumentStatus& s) {
    auto optional_text = [&](const std::optional<std::string>& text) {
        if (text)
            out.value(*text);
        else
            out.value(nullptr);
    };
    out.begin_object();
    out.key("id").value(s.id);
    out.key("phase").value(review_phase_name(s.phase));
    out.key("title");
    optional_text(s.title);
    out.key("progress").begin_array().value(s.done).value(s.total).end_array();
    out.key("error");
    if (s.error)
        write_review_error(out, *s.error);
    else
        out.value(nullptr);
    out.key("documentId");
    optional_text(s.document_id);
    out.key("pages").begin_array();
    for (const PageStatus& p : s.pages)
        out.begin_object()
            .field("file", p.file)
            .field("width", p.width)
            .field("height", p.height)
            .field("section", p.section)
            .field("continues", p.continues)
            .end_object();
    out.end_array();
    out.key("sections").begin_array();
    for (const auto& title : s.sections) optional_text(title);
    out.end_array();
    out.key("needsPassword").value(s.needs_password);
    out.key("wrongPassword").value(s.wrong_password);
    out.key("pageCount");
    if (s.page_count)
        out.value(*s.page_count);
    else
        out.value(nullptr);
    out.key("noText").value(s.no_text);
    out.key("exporting").value(s.exporting);
    out.key("exported").value(s.exported);
    out.key("warnings").begin_array();
    for (const std::string& w : s.warnings) out.value(w);
    out.end_array();
    out.key("pdf");
    pdf::write_pdf_options(out, s.pdf);
    out.end_object();
}

}  // namespace quillex::document_review
