// Adding a marker to the running recording and telling the user how it went.
#pragma once

#include <expected>
#include <functional>
#include <string>

#include "app/capture/capture_error.hpp"
#include "app/capture/capture_session.hpp"

namespace quillex::capture {

inline constexpr i18n::TextId kTextMarkerAdded = 131;
inline constexpr i18n::TextId kTextMarkerFailed = 133;

// `mark` adds the marker. A refusal because no recording runs shows
// nothing; other failures emit `capture-error` with their message. A given
// `notify` shows the notifications in place of the host's.
void mark_recording_with_notice(CaptureNotify& host,
                                const std::function<std::expected<void, MarkerError>()>& mark,
                                const std::function<void(i18n::TextId)>& notify = {});

}  // namespace quillex::capture
