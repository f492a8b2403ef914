#include "app/shell/window_events.hpp"

#include "app/document_review/review_sessions.hpp"
#include "app/runtime/window_event_names.hpp"
#include "app/shell/document_chooser_link.hpp"
#include "app/shell/document_review_link.hpp"
#include "app/shell/editor_link.hpp"
#include "app/shell/global_shortcuts.hpp"
#include "app/shell/region_picker_link.hpp"
#include "app/shell/scrolling_link.hpp"
#include "app/shell/step_capture_link.hpp"
#include "app/shell/window_ops.hpp"
#include "shared/file_names/output_file.hpp"

namespace quillex::shell {

std::expected<std::string, std::string> open_dropped_document_task(
    App& app, const std::filesystem::path& path) {
    auto opened = document_review::review_open_file(review_app(app), path);
    if (!opened) return std::unexpected(opened.error().message);
    return *opened;
}

std::expected<void, std::string> open_dropped_file(App& app, const std::filesystem::path& file) {
    if (file_names::has_pdf_extension(file)) {
        auto opened = open_dropped_document_task(app, file);
        if (!opened) return std::unexpected(opened.error());
        return {};
    }
    auto opened =
        open_app_image_editor(app, [&file] { return image_editor::read_dropped_image_file(file); });
    if (!opened) return std::unexpected(opened.error());
    return {};
}

void handle_window_event(App& app, platform::WindowEvent& event) {
    const std::string_view label = event.label;
    if (event.kind == platform::WindowEventKind::destroyed && label == kRegionPickerLabel) {
        region_picker_destroyed(app);
        return;
    }
    if (event.kind == platform::WindowEventKind::destroyed && label == "step-guide") {
        step_guide_window_destroyed(app);
        return;
    }
    const bool drop = event.kind == platform::WindowEventKind::file_drop && !event.paths.empty();
    if (drop && label == "document-review") {
        // A file dropped on the review opens in a review of its own; the new
        // review window shows what went wrong with it.
        app.tasks().spawn(
            [&app, first = event.paths.front()] { (void)open_dropped_document_task(app, first); });
        return;
    }
    if (drop && label == "main") {
        // Only the first path of a drop counts; a drop has no caller to
        // answer, so a failure is told in the main window.
        app.tasks().spawn([&app, first = event.paths.front()] {
            if (auto opened = open_dropped_file(app, first); !opened)
                report_image_editor_error(app, opened.error());
        });
        return;
    }
    // A shortcut being recorded there ends with the window.
    if (label == "main" && event.kind != platform::WindowEventKind::file_drop)
        hold_shortcuts_while_recording(false);
    if (event.kind != platform::WindowEventKind::close_requested) return;

    if (label.size() >= 18 && label.starts_with("scrolling-capture-")) {
        event.prevent_close = true;  // the session ends it, after a cancel
        cancel_scrolling_capture_for_window(app, label);
        return;
    }
    if (label == "image-editor" || label == "capture") {
        event.prevent_close = true;
        (void)app.emit_to(label, std::string(label) + "-close-request", json::Value());
        return;
    }
    if (label == "document-review") {
        (void)app.emit_to(label, runtime::event::document_review_close_request, json::Value());
        event.prevent_close = true;
        return;
    }
    if (label == "document-chooser") {
        document_chooser_close_requested(app);
        return;  // closes
    }
    if (label == "region") return;  // closes
    // The guide window lives until the user closes it; its going ends the
    // pending guide exports (the destroyed event above).
    if (label == "step-guide") return;  // closes
    event.prevent_close = true;
    if (platform::WebHost* web = app.web()) (void)web->hide(label);
}

}  // namespace quillex::shell
