// `complete_capture_selection`: the end of a selection whose action the
// back end carries out (a pin, a text capture, a scrolling capture or a
// command-line selection).
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "app/capture/capture_session.hpp"

namespace quillex::capture {

// What the main-thread step answers: done with the session's screenshot,
// done without one (a stale request or a command-line selection), or the
// message.
struct SelectionDone {
    std::shared_ptr<const image::Image> image;  // null: nothing left to do
};

// Main thread. Ends a pin, text, scrolling or command-line selection session.
std::expected<SelectionDone, std::string> complete_selection_on_main(CaptureSystem& system,
                                                                     std::string_view capture_id,
                                                                     const Rect& rect);

std::expected<void, std::string> complete_capture_selection(CaptureSystem& system,
                                                            std::string_view caller,
                                                            std::string_view capture_id,
                                                            const Rect& region);

}  // namespace quillex::capture
