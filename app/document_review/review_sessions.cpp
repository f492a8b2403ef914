/*
 * Turns a PDF or image file into a spooled document and keeps a table of review sessions that
 * records how far each one has got. A session starts in phase opening, passes through rendering or
 * a prompt, and ends ready, failed or cancelled; images skip the rendering phase. Slow work runs
 * in jobs that touch the table only in short locked steps and hand their result to
 * review_apply_outcome, which stores a failure and tells the window. The window gets just an id in
 * its change event and reads the details through document_state. Since a session can be closed
 * while its job runs, jobs look it up by id each time and hold no reference to it.
 */
#include "app/document_review/review_sessions.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "app/document/document_spool.hpp"
#include "app/document_review/manifest_cache.hpp"
#include "app/document_review/open_file.hpp"
#include "app/runtime/progress_event.hpp"
#include "app/runtime/window_event_names.hpp"
#include "shared/image/image.hpp"
#include "shared/text/text.hpp"

namespace quillex::document_review {

namespace fs = std::filesystem;
using Kind = pdf::PdfFailure::Kind;

namespace {

// A job whose session has gone fails with code read, while the commands answer not_found; the
// message is the same for both.
ReviewFailure lost_session() { return ReviewFailure::of({"read", no_longer_open().message}); }

// Runs `change` on the session under the table's lock; false when it is gone.
template <class F>
bool with_session(ReviewState& state, std::string_view id, F&& change) {
    // The lock is held for the whole of change, so callbacks here only copy or set fields. File
    // work, worker calls and window events stay outside, and a reference to the session must not
    // outlive the callback.
    std::lock_guard hold(state.sessions_lock);
    auto found = state.sessions.find(std::string(id));
    if (found == state.sessions.end()) return false;
    change(found->second);
    return true;
}

// These two failures send the session back to the prompt instead of ending it, so the bytes have
// to be kept for another try.
bool is_password_failure(const ReviewFailure& failure) {
    return failure.kind == ReviewFailure::Kind::pdf &&
           (failure.pdf.kind == Kind::needsPassword || failure.pdf.kind == Kind::wrongPassword);
}

// Sharing the pointer keeps the PDF in memory once, however many jobs and sessions refer to it. A
// session that has gone is ignored.
void keep_waiting_pdf(ReviewState& state, std::string_view id,
                      const std::shared_ptr<const std::string>& bytes) {
    with_session(state, id, [&](ReviewSession& s) { s.waiting_pdf = bytes; });
}

// What the page loop needs from the session, copied out under the lock. The cancel flag is shared,
// not copied, so the loop still sees a cancel after document_close has taken the session out of
// the table.
struct Rendering {
    std::shared_ptr<std::atomic<bool>> cancel;
    std::optional<std::string> title;
};

std::expected<Rendering, ReviewFailure> review_begin_rendering(ReviewApp& app,
                                                               std::string_view id) {
    Rendering out;
    const bool found = with_session(app.review_state(), id, [&](ReviewSession& s) {
        s.phase = ReviewPhase::rendering;
        s.done = s.total = 0;
        // A cancel sent while the prompt was showing leaves the flag set; without this reset the
        // page loop would stop before its first page.
        s.cancel->store(false);
        out.cancel = s.cancel;
        out.title = s.title;
    });
    if (!found) return std::unexpected(lost_session());
    emit_document_review_changed(app, id);
    return out;
}

// Renders the chosen pages one at a time into a new spool and marks the session ready only after
// the spool is finished. An early return leaves the phase at rendering, and review_apply_outcome
// then moves it on.
ReviewOutcome review_render_pages(ReviewApp& app, const std::string& id, pdf::OpenedPdf& opened,
                                  const PageRange& range, const Rendering& rendering) {
    const double dpi = std::clamp<std::uint32_t>(app.document_dpi(), 72, 600);
    auto documents = documents_dir(app);
    if (!documents) return std::unexpected(ReviewFailure::of({"read", documents.error().message}));
    const auto count = static_cast<std::uint32_t>(opened.pages.size());
    // Must come before pages_to_render: with a count of 0 that function would yield the pair 0 and
    // 0, and page - 1 below would wrap around.
    if (count == 0) return std::unexpected(ReviewFailure::of_pdf({Kind::corrupt, {}}));
    auto pages = pages_to_render(range, count);
    if (!pages) return std::unexpected(pages.error());
    const auto [first, last] = *pages;

    // The session's title, taken from the file name, wins. The PDF's own title is used only when
    // there is none and it holds more than white space.
    std::optional<std::string> title = rendering.title;
    if (!title && opened.info.title && !text::trim_white_space(*opened.info.title).empty())
        title = opened.info.title;
    auto spool = document::create_document_spool(*documents, document::DocumentSource::pdf,
                                                 {title, std::nullopt, std::nullopt});
    if (!spool) return std::unexpected(ReviewFailure::of(review_error(spool.error())));
    const std::uint32_t total = last - first + 1;
    report_document_progress(app, id, 0, total);
    // Pages count from 1 here and from 0 in the worker, while k drives the progress. For pages 5
    // to 7 the worker gets 4, 5 and 6, and progress runs 1, 2, 3 of 3.
    for (std::uint32_t page = first, k = 1; page <= last; ++page, ++k) {
        // Cancel is looked at once before each page, so a page already being rendered is finished
        // first.
        if (rendering.cancel->load()) return std::unexpected(ReviewFailure::cancelled());
        auto rendered = pdf::pdf_worker_render_page(opened, page - 1, dpi);
        if (!rendered) return std::unexpected(ReviewFailure::of_pdf(rendered.error()));
        image::Image img;
        img.width = rendered->width;
        img.height = rendered->height;
        // Four bytes a pixel with no padding between rows: a page 100 wide and 50 high has a
        // stride of 400 and 20000 bytes. The resize below makes the buffer exactly that long,
        // whatever length the worker sent.
        img.stride = std::size_t(img.width) * 4;
        img.pixels = std::move(rendered->pixels);
        img.pixels.resize(img.stride * img.height);
        auto pushed = document::spool_push_page(*spool, img, rendered->dpi, rendered->layer, false);
        if (!pushed) return std::unexpected(ReviewFailure::of(review_error(pushed.error())));
        report_document_progress(app, id, k, total);
    }
    // Copied now because spool_finish takes the spool by move, and the id is needed afterwards.
    const std::string document_id = spool->manifest().id;
    auto finished = document::spool_finish(std::move(*spool));
    if (!finished) return std::unexpected(ReviewFailure::of(review_error(finished.error())));
    // Done before the session gets its document id, so whoever sees the session ready also finds
    // the no-text mark.
    if (opened.policy != pdf::TextPolicy::full)
        mark_document_no_text(app.review_state(), document_id);
    with_session(app.review_state(), id, [&](ReviewSession& s) {
        s.phase = ReviewPhase::ready;
        s.waiting_pdf.reset();
        s.document_id = document_id;
        // Fills in the title only where the session has none, so a name taken from the file stays.
        if (!s.title) s.title = finished->title;
    });
    return {};
}

// Goes on with the worker that has just inspected the file. It received the bytes with that
// request, so this one sends none. The worker then moves into the opened PDF, which the page loop
// uses.
ReviewOutcome review_open_staged(ReviewApp& app, const std::string& id, pdf::PdfWorkerHandle worker,
                                 const std::shared_ptr<const std::string>& bytes) {
    auto rendering = review_begin_rendering(app, id);
    if (!rendering) return std::unexpected(rendering.error());
    auto answer = pdf::pdf_worker_call(*worker, pdf::OpenStagedRequest{}, nullptr, 90);
    if (!answer) return std::unexpected(ReviewFailure::of_pdf(answer.error()));
    auto opened = pdf::expect_opened_reply(std::move(worker), *answer);
    if (!opened) {
        ReviewFailure failure = ReviewFailure::of_pdf(opened.error());
        // The bytes must be stored before the failure is returned: review_apply_outcome puts the
        // session at the prompt but has no bytes to give it, and document_unlock refuses a session
        // without them.
        if (is_password_failure(failure)) keep_waiting_pdf(app.review_state(), id, bytes);
        return std::unexpected(std::move(failure));
    }
    // The empty range means the whole document; a chosen range arrives only through the unlock
    // job.
    return review_render_pages(app, id, *opened, {}, *rendering);
}

// Asks a worker about the PDF first and renders straight away only if the user has nothing to
// decide. Otherwise it stores the bytes and ends at the prompt, and document_unlock starts the
// rest.
ReviewOutcome inspect_and_render(ReviewApp& app, const std::string& id,
                                 std::shared_ptr<const std::string> bytes) {
    // Checked before a worker is started, so an oversized file costs no process and is never sent.
    if (bytes->size() > pdf::kMaxPdfBytes)
        return std::unexpected(ReviewFailure::of_pdf({Kind::tooLarge, {}}));
    auto worker = pdf::spawn_pdf_render_worker(app.pdf_worker_program());
    if (!worker) return std::unexpected(ReviewFailure::of_pdf(worker.error()));
    auto answer = pdf::pdf_worker_call(**worker, pdf::InspectRequest{bytes->size()}, bytes, 60);
    if (!answer) return std::unexpected(ReviewFailure::of_pdf(answer.error()));
    if (auto* error = std::get_if<pdf::ErrorReply>(&answer->reply))
        return std::unexpected(ReviewFailure::of_pdf(error->error));
    auto* inspected = std::get_if<pdf::InspectedReply>(&answer->reply);
    if (!inspected)
        return std::unexpected(ReviewFailure::of_pdf(
            pdf::PdfFailure::failed("The PDF worker sent an unexpected reply.")));
    const pdf::PdfInfo& info = inspected->info;
    if (info.can_print == false)
        return std::unexpected(ReviewFailure::of_pdf({Kind::restricted, {}}));
    const bool needs_password = info.needs_password == true;
    // The limit itself passes: 100 pages render at once, 101 bring up the prompt. An unknown page
    // count does not prompt by itself.
    const bool prompt =
        needs_password || (info.page_count && *info.page_count > prompt_above_pages);
    const bool found = with_session(app.review_state(), id, [&](ReviewSession& s) {
        s.page_count = info.page_count;
        if (!prompt) return;
        s.phase = ReviewPhase::prompt;
        s.needs_password = needs_password;
        s.waiting_pdf = bytes;
    });
    if (!found) return std::unexpected(lost_session());
    // Waiting at the prompt counts as success. The worker is let go here, and the unlock job opens
    // a new one from the stored bytes.
    if (prompt) return {};
    return review_open_staged(app, id, std::move(*worker), bytes);
}

ReviewOutcome open_file_outcome(ReviewApp& app, const std::string& id, const fs::path& path) {
    auto file = read_review_file(path);
    if (!file) return std::unexpected(ReviewFailure::of(file.error()));
    if (file->kind == ReviewFile::Kind::pdf)
        return inspect_and_render(app, id,
                                  std::make_shared<const std::string>(std::move(file->bytes)));
    // The title is copied out first so that the import runs without the table's lock. If the
    // session has gone, the import simply gets no title.
    std::optional<std::string> title;
    with_session(app.review_state(), id, [&](ReviewSession& s) { title = s.title; });
    auto documents = documents_dir(app);
    if (!documents) return std::unexpected(ReviewFailure::of({"read", documents.error().message}));
    auto imported = import_review_image(*documents, file->bytes, title);
    if (!imported) return std::unexpected(ReviewFailure::of(imported.error()));
    with_session(app.review_state(), id, [&](ReviewSession& s) {
        s.phase = ReviewPhase::ready;
        s.document_id = *imported;
    });
    return {};
}

}  // namespace

// Maps each kind to the code the web page sees. Kind failed has no spelling of its own and keeps
// the starting value, failure.
ReviewError pdf_review_error(const pdf::PdfFailure& failure) {
    std::string_view code = "failure";
    switch (failure.kind) {
        case Kind::needsPassword:
            code = "password_required";
            break;
        case Kind::wrongPassword:
            code = "wrong_password";
            break;
        case Kind::restricted:
            code = "restricted";
            break;
        case Kind::corrupt:
            code = "corrupt";
            break;
        case Kind::tooLarge:
            code = "too_large";
            break;
        case Kind::unsupported:
            code = "unsupported";
            break;
        case Kind::failed:
            break;
    }
    return {std::string(code), pdf::pdf_error_message(failure)};
}

// Only the error kind carries a finished ReviewError; for the other two it is built here. The
// cancelled case goes through review_cancelled so that its cancelled flag is set too.
ReviewError document_error_code(const ReviewFailure& failure) {
    switch (failure.kind) {
        case ReviewFailure::Kind::pdf:
            return pdf_review_error(failure.pdf);
        case ReviewFailure::Kind::cancelled:
            return review_cancelled("Cancelled.");
        case ReviewFailure::Kind::error:
            break;
    }
    return failure.error;
}

platform::WindowOptions review_window_options() {
    platform::WindowOptions o;
    o.label = std::string(review_window_label);
    o.url = std::string(review_window_page);
    o.title = "quillex";
    o.inner_size = platform::ScreenSize{1120, 780};
    o.min_inner_size = platform::ScreenSize{640, 480};
    return o;
}

// The session becomes the current one before the window is shown, because a page that asks
// document_state without an id gets the current session. The event afterwards reaches a window
// that was already open on another session.
std::expected<void, ReviewError> open_document_review_window(ReviewApp& app,
                                                             std::string_view session_id) {
    {
        ReviewState& state = app.review_state();
        std::lock_guard hold(state.sessions_lock);
        state.current_review_id = std::string(session_id);
    }
    if (auto shown = app.open_or_raise_window(review_window_options()); !shown)
        return std::unexpected(ReviewError{"failure", shown.error()});
    emit_document_review_changed(app, session_id);
    return {};
}

std::expected<fs::path, ReviewError> documents_dir(ReviewApp& app) {
    ReviewState& state = app.review_state();
    // Held through the whole resolution, so callers arriving together wait for one result instead
    // of each creating the folder.
    std::lock_guard hold(state.documents_dir_lock);
    if (state.documents_resolved) return state.documents.documents;
    auto data = app.data_folder();
    if (!data) return std::unexpected(ReviewError{"io", data.error()});
    std::error_code ec;
    fs::create_directories(*data, ec);
    if (ec) return std::unexpected(ReviewError{"io", ec.message()});
    auto folder = document::documents_dir(*data);
    if (!folder) return std::unexpected(review_error(folder.error()));
    state.documents.documents = *folder;
    // Set last, after the path is stored. Each earlier return leaves it false, which is what makes
    // the next call try again.
    state.documents_resolved = true;
    return *folder;
}

void emit_document_review_changed(ReviewApp& app, std::string_view session_id) {
    app.emit_to(review_window_label, runtime::event::document_review_changed,
                json::to_text(std::string(session_id)));
}

// The session is updated before the event goes out, so a page that reacts by asking for the state
// does not read older numbers. The session lock is released before emitting.
void report_document_progress(ReviewApp& app, std::string_view session_id, std::uint32_t done,
                              std::uint32_t total) {
    with_session(app.review_state(), session_id, [&](ReviewSession& s) {
        s.done = done;
        s.total = total;
    });
    app.emit_to(review_window_label, runtime::event::document_progress,
                json::to_text(runtime::ProgressPayload{std::string(session_id), done, total}));
}

// The common end of both jobs. On success there is nothing to store, since the job has already set
// the phase to ready or prompt. The event is sent in either case, even when the session has gone.
void review_apply_outcome(ReviewApp& app, std::string_view session_id, ReviewOutcome outcome) {
    if (!outcome) {
        const ReviewFailure& failure = outcome.error();
        with_session(app.review_state(), session_id, [&](ReviewSession& s) {
            // Returns before the reset below, so the waiting bytes survive for the next attempt. A
            // wrong password also raises wrong_password, which document_unlock clears when the
            // user tries again.
            if (is_password_failure(failure)) {
                s.phase = ReviewPhase::prompt;
                s.needs_password = true;
                if (failure.pdf.kind == Kind::wrongPassword) s.wrong_password = true;
                return;
            }
            // Any other failure ends the attempt, so the PDF is released; a later document_unlock
            // then finds nothing waiting.
            s.waiting_pdf.reset();
            if (failure.kind == ReviewFailure::Kind::cancelled) {
                s.phase = ReviewPhase::cancelled;
                return;
            }
            s.phase = ReviewPhase::failed;
            s.error = document_error_code(failure);
        });
    }
    emit_document_review_changed(app, session_id);
}

// Pulls odd ranges into place instead of refusing them. With a count of 10, no range gives 1 to
// 10, 0 to 50 gives 1 to 10, 8 to 3 gives 8 to 8, and 20 onwards gives 10 to 10. The count must be
// at least 1.
std::expected<std::pair<std::uint32_t, std::uint32_t>, ReviewFailure> pages_to_render(
    const PageRange& range, std::uint32_t count) {
    std::uint32_t first = range.first.value_or(1);
    if (first == 0) first = 1;
    first = std::min(first, count);
    std::uint32_t last = std::min(range.last.value_or(count), count);
    last = std::max(last, first);
    // The difference is one less than the number of pages: 1 to 2000 differs by 1999 and passes, 1
    // to 2001 differs by 2000 and is refused.
    if (last - first >= max_rendered_pages)
        return std::unexpected(ReviewFailure::of(
            {"too_large", fmt::format("A document holds at most {} pages; choose a smaller range.",
                                      max_rendered_pages)}));
    return std::pair{first, last};
}

// Only the last extension is dropped, so scan.tar.gz becomes scan.tar. Without a result the
// session stays untitled, which lets the PDF's own title be used.
std::optional<std::string> title_from_path(const fs::path& path) {
    if (!path.has_filename()) return std::nullopt;
    const std::string stem = path.stem().string();
    if (!text::is_valid_utf8(stem)) return std::nullopt;
    const std::string_view trimmed = text::trim_white_space(stem);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

std::expected<std::string, ReviewError> review_open_spooled(ReviewApp& app,
                                                            std::string_view document_id,
                                                            std::optional<std::string> title,
                                                            std::vector<std::string> warnings) {
    // The id is checked before anything is registered, so a malformed one leaves no session
    // behind.
    if (auto ok = document::check_document_id(document_id); !ok)
        return std::unexpected(ReviewError{"invalid", ok.error().message});
    const std::string id =
        review_register_document(app.review_state(), document_id, std::move(title),
                                 std::move(warnings), [&app] { return app.new_session_id(); });
    if (auto shown = open_document_review_window(app, id); !shown)
        return std::unexpected(shown.error());
    return id;
}

std::expected<std::string, ReviewError> review_open_file(ReviewApp& app, const fs::path& path) {
    const std::string id = app.new_session_id();
    ReviewSession session;
    session.title = title_from_path(path);
    session.phase = ReviewPhase::opening;
    {
        ReviewState& state = app.review_state();
        std::lock_guard hold(state.sessions_lock);
        // The session must be in the table before the window opens, since the page may ask for its
        // state at once.
        state.sessions.emplace(id, std::move(session));
    }
    if (auto shown = open_document_review_window(app, id); !shown)
        return std::unexpected(shown.error());
    // The id and path are copied into the job because this call returns before it runs; app is
    // held by reference and has to outlive it.
    app.run_blocking([&app, id, path] { review_open_file_job(app, id, path); });
    return id;
}

void review_open_file_job(ReviewApp& app, const std::string& session_id, const fs::path& path) {
    review_apply_outcome(app, session_id, open_file_outcome(app, session_id, path));
}

void review_unlock_job(ReviewApp& app, const std::string& session_id,
                       std::optional<std::string> password,
                       std::shared_ptr<const std::string> waiting, PageRange range) {
    auto run = [&]() -> ReviewOutcome {
        auto rendering = review_begin_rendering(app, session_id);
        if (!rendering) return std::unexpected(rendering.error());
        // An empty password field means no password, as when the prompt was shown only for the
        // page count.
        if (password && password->empty()) password.reset();
        auto opened = pdf::pdf_worker_open(waiting, password, app.pdf_worker_program());
        if (!opened) {
            ReviewFailure failure = ReviewFailure::of_pdf(opened.error());
            if (is_password_failure(failure))
                keep_waiting_pdf(app.review_state(), session_id, waiting);
            return std::unexpected(std::move(failure));
        }
        return review_render_pages(app, session_id, *opened, range, *rendering);
    };
    review_apply_outcome(app, session_id, run());
}

// Only raises the flag. The phase changes later, when the page loop notices it and
// review_apply_outcome records the cancel.
std::expected<void, ReviewError> document_cancel(ReviewApp& app, std::string_view label,
                                                 std::string_view session_id) {
    if (auto ok = check_review_window(label); !ok) return ok;
    if (!with_session(app.review_state(), session_id,
                      [](ReviewSession& s) { s.cancel->store(true); }))
        return std::unexpected(no_longer_open());
    return {};
}

std::expected<void, ReviewError> document_unlock(ReviewApp& app, std::string_view label,
                                                 std::string_view session_id,
                                                 std::optional<std::string> password,
                                                 PageRange range) {
    if (auto ok = check_review_window(label); !ok) return ok;
    // The job gets its own share of the bytes, so closing the session meanwhile does not free them
    // under it.
    std::shared_ptr<const std::string> waiting;
    if (!with_session(app.review_state(), session_id, [&](ReviewSession& s) {
            s.wrong_password = false;
            waiting = s.waiting_pdf;
        }))
        return std::unexpected(no_longer_open());
    // Nothing is waiting before the prompt has been reached, or once the session is ready, failed
    // or cancelled.
    if (!waiting)
        return std::unexpected(ReviewError{"not_found", "The document is no longer waiting."});
    app.run_blocking([&app, id = std::string(session_id), password = std::move(password),
                      waiting = std::move(waiting),
                      range] { review_unlock_job(app, id, password, waiting, range); });
    return {};
}

// Having no current session is a normal, empty answer; an id that is not in the table is an error.
std::expected<std::optional<DocumentStatus>, ReviewError> document_state(
    ReviewApp& app, std::optional<std::string_view> session_id) {
    ReviewState& state = app.review_state();
    std::string id;
    if (session_id) {
        id = std::string(*session_id);
    } else {
        // This lock ends with the block, before with_session takes the same one again.
        std::lock_guard hold(state.sessions_lock);
        if (!state.current_review_id) return std::optional<DocumentStatus>();
        id = *state.current_review_id;
    }
    // The manifest is read below; a document needs its folder first.
    bool has_document = false;
    if (!with_session(state, id, [&](ReviewSession& s) { has_document = bool(s.document_id); }))
        return std::unexpected(no_longer_open());
    if (has_document) {
        if (auto folder = documents_dir(app); !folder) return std::unexpected(folder.error());
    }
    auto status = review_status(state, id, app.pdf_options());
    if (!status) return std::unexpected(status.error());
    return std::optional<DocumentStatus>(std::move(*status));
}

std::expected<void, ReviewError> document_close(ReviewApp& app, std::string_view label,
                                                std::string_view session_id) {
    if (auto ok = check_review_window(label); !ok) return ok;
    ReviewState& state = app.review_state();
    // The session is moved out under the lock and cleaned up after it is released, so deleting
    // files does not hold up other sessions.
    std::optional<ReviewSession> closed;
    // A document raised in the window after the closed one, which the window
    // shows next instead of closing.
    std::optional<std::string> waiting;
    {
        std::lock_guard hold(state.sessions_lock);
        // A session already ended still lets its window close: the window
        // refuses every other way out.
        auto found = state.sessions.find(std::string(session_id));
        if (found != state.sessions.end()) {
            closed = std::move(found->second);
            state.sessions.erase(found);
        }
        // If A is closed while B is current and still in the table, the window stays and shows B.
        // If A itself is current, or the current id has no session left, the window is destroyed.
        if (state.current_review_id == session_id)
            state.current_review_id.reset();
        else if (state.current_review_id && state.sessions.contains(*state.current_review_id))
            waiting = state.current_review_id;
    }
    // A running job shares this flag and stops before its next page, although its session is no
    // longer in the table.
    if (closed) closed->cancel->store(true);
    if (closed && closed->document_id) {
        const std::string& doc = *closed->document_id;
        // The documents lock keeps an edit from writing into a folder being
        // removed; what cannot be removed stays for the start-up sweep.
        if (auto folder = documents_dir(app))
            (void)document::remove_document_folder(*folder, state.documents.lock, doc);
        // The cached manifest and the no-text mark are kept by document id, outside the session,
        // so they have to be dropped separately.
        invalidate_cached_manifest(state.documents.cache, doc);
        std::lock_guard hold(state.no_text_lock);
        state.no_text.erase(doc);
    }
    if (waiting) {
        emit_document_review_changed(app, *waiting);
        return {};
    }
    app.destroy_window(label);
    return {};
}

// Also serves as a test that the session is still open: write_back_document_page chooses its next
// step by the result.
std::expected<void, ReviewError> document_session_lookup(ReviewApp& app,
                                                         std::string_view session_id) {
    if (!with_session(app.review_state(), session_id, [](ReviewSession& s) { s.exported = false; }))
        return std::unexpected(no_longer_open());
    return {};
}

std::expected<void, std::string> write_back_document_page(
    ReviewApp& app, std::string_view session_id, std::string_view document_id, std::uint32_t index,
    std::string_view page_file, std::span<const std::uint8_t> bytes) {
    // Decoded before anything else, so bytes that are not a usable image leave the document
    // untouched.
    auto decoded = image::decode_checked(bytes);
    if (!decoded) return std::unexpected(decoded.error().message);
    auto folder = documents_dir(app);
    if (!folder) return std::unexpected(folder.error().message);
    auto loaded = load_document_manifest(*folder, document_id);
    if (!loaded) return std::unexpected(loaded.error().message);
    // The index counts from 0: a document of 3 pages takes 0 to 2. Pages may have been removed
    // while the editor was open.
    if (index >= loaded->manifest.pages.size())
        return std::unexpected(std::string("The page is no longer in the document."));
    ReviewState& state = app.review_state();
    if (auto saved = save_document_page_from_editor(state.documents, document_id, index, page_file,
                                                    decoded->image);
        !saved)
        return std::unexpected(saved.error().message);
    // An open session is raised again under its own id. If it was closed in the meantime, the
    // saved document is registered anew with the title from its manifest and no warnings.
    if (document_session_lookup(app, session_id)) {
        if (auto shown = open_document_review_window(app, session_id); !shown)
            return std::unexpected(shown.error().message);
        return {};
    }
    auto reopened = review_open_spooled(app, document_id, loaded->manifest.title, {});
    if (!reopened) return std::unexpected(reopened.error().message);
    return {};
}

}  // namespace quillex::document_review
