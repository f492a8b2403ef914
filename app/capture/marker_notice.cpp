#include "app/capture/marker_notice.hpp"

namespace quillex::capture {

void mark_recording_with_notice(CaptureNotify& host,
                                const std::function<std::expected<void, std::string>()>& mark) {
    auto marked = mark();
    if (marked) {
        host.notify(kTextMarkerAdded);
        return;
    }
    if (marked.error() == host.native_text(kTextNoRecordingToMark)) return;
    (void)host.emit("capture-error", json::Value(marked.error()));
    host.notify(kTextMarkerFailed);
}

}  // namespace quillex::capture
