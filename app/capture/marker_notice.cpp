/*
 * Runs the caller's marker action once and turns its outcome into a notification, an error event
 * with a notification, or silence.
 */
#include "app/capture/marker_notice.hpp"

#include "app/runtime/window_event_names.hpp"

namespace quillex::capture {

void mark_recording_with_notice(CaptureNotify& host,
                                const std::function<std::expected<void, MarkerError>()>& mark,
                                const std::function<void(i18n::TextId)>& notify) {
    // An empty `std::function` throws when called, hence the test before use. The error event does
    // not pass through here and goes to the host in either case.
    const auto show = [&](i18n::TextId text) {
        if (notify)
            notify(text);
        else
            host.notify(text);
    };
    auto marked = mark();
    if (marked) {
        show(kTextMarkerAdded);
        return;
    }
    switch (marked.error().kind) {
        case MarkerFailure::no_recording:
            return;
        case MarkerFailure::failed:
            break;
    }
    (void)host.emit(runtime::event::capture_error, json::Value(marked.error().message));
    show(kTextMarkerFailed);
}

}  // namespace quillex::capture
