#include "app/capture/marker_notice.hpp"

#include "app/runtime/window_event_names.hpp"

namespace quillex::capture {

void mark_recording_with_notice(CaptureNotify& host,
                                const std::function<std::expected<void, MarkerError>()>& mark) {
    auto marked = mark();
    if (marked) {
        host.notify(kTextMarkerAdded);
        return;
    }
    switch (marked.error().kind) {
        case MarkerFailure::no_recording:
            return;
        case MarkerFailure::failed:
            break;
    }
    (void)host.emit(runtime::event::capture_error, json::Value(marked.error().message));
    host.notify(kTextMarkerFailed);
}

}  // namespace quillex::capture
