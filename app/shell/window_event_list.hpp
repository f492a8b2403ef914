// The events the app sends to the web views, declared once with their
// payload: the TypeScript generator writes the front end's `listen` types
// from this list. The emitters live in their subsystems and name the events
// themselves; window_commands_test checks that every name here is one the
// app sends.
#pragma once

#include <cstdint>
#include <string>

#include "app/shell/command_decl.hpp"

namespace quillex::shell {

// {"id", "done", "total"} of a document job or a studio export under way.
struct ProgressPayload {
    std::string id;
    std::uint64_t done = 0;
    std::uint64_t total = 0;
};
constexpr auto arg_fields(For<ProgressPayload>) {
    using R = ProgressPayload;
    return fields(arg("id", &R::id), arg("done", &R::done), arg("total", &R::total));
}

// X(name, payload): Unit is a null payload; json::Value one whose shape the
// sending subsystem owns.
#define QUILLEX_WINDOW_EVENTS(X)                   \
    X("capture-close-request", Unit)               \
    X("capture-error", std::string)                \
    X("capture-ready", json::Value)                \
    X("countdown-badge-tick", json::Value)         \
    X("document-capture-refused", json::Value)     \
    X("document-export-progress", ProgressPayload) \
    X("document-progress", ProgressPayload)        \
    X("document-review-changed", std::string)      \
    X("document-review-close-request", Unit)       \
    X("document-review-opened", json::Value)       \
    X("history-changed", Unit)                     \
    X("history-error", std::string)                \
    X("image-editor-close-request", Unit)          \
    X("image-editor-error", std::string)           \
    X("image-editor-request", Unit)                \
    X("launcher-settings-requested", Unit)         \
    X("next-capture-delay-changed", Unit)          \
    X("open-settings-tab", std::string)            \
    X("picked-colours-changed", Unit)              \
    X("recording-camera-lost", std::string)        \
    X("recording-changed", Unit)                   \
    X("recording-hud-state", json::Value)          \
    X("recording-quick-error", std::string)        \
    X("recording-quick-saved", std::string)        \
    X("recording-setup-requested", json::Value)    \
    X("recording-timeline-changed", Unit)          \
    X("settings-changed", json::Value)             \
    X("settings-requested", Unit)                  \
    X("step-capture-empty", Unit)                  \
    X("step-capture-state", json::Value)           \
    X("step-guide-changed", json::Value)           \
    X("step-guide-select", json::Value)            \
    X("studio-export-progress", ProgressPayload)

}  // namespace quillex::shell
