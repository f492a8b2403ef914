/*
 * Writes a recording status as JSON text from two fixed key lists. write_recording_status passes
 * the status to json::to_text, which takes the keys from the RecordingStatus record and those of a
 * set area from the RecordingArea record. Both records are built on first use and shared by later
 * calls.
 */
#include "app/recording/recording_status.hpp"

namespace quillex::recording {

const json::Record<RecordingArea>& json_record(json::For<RecordingArea>) {
    using A = RecordingArea;
    // The order here is the order in the text, and the tests compare it literally.
    static const auto record = json::Record<A>("RecordingArea")
                                   .field("displayId", &A::display_id)
                                   .field("displayWidth", &A::display_width)
                                   .field("displayHeight", &A::display_height)
                                   .field("x", &A::x)
                                   .field("y", &A::y)
                                   .field("width", &A::width)
                                   .field("height", &A::height);
    return record;
}

// The recorded milliseconds, the microphone and the window's grab are the
// recording controls' own and stay out of the record.
const json::Record<RecordingStatus>& json_record(json::For<RecordingStatus>) {
    using S = RecordingStatus;
    // A member added to RecordingStatus stays out of the text until it gets a field here. Empty
    // optionals such as area, transition and error are written as null, so the keys do not change
    // with the state.
    static const auto record = json::Record<S>("RecordingStatus")
                                   .field("recording", &S::recording)
                                   .field("area", &S::area)
                                   .field("canPause", &S::can_pause)
                                   .field("quickRecording", &S::quick_recording)
                                   .field("transition", &S::transition)
                                   .field("pendingName", &S::pending_name)
                                   .field("pendingBytes", &S::pending_bytes)
                                   .field("pendingModified", &S::pending_modified)
                                   .field("paused", &S::paused)
                                   .field("pendingPath", &S::pending_path)
                                   .field("elapsedSeconds", &S::elapsed_seconds)
                                   .field("error", &S::error);
    return record;
}

std::string write_recording_status(const RecordingStatus& status) { return json::to_text(status); }

}  // namespace quillex::recording
