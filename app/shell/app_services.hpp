// The app's services, each of its own type, reached through the accessor
// of its link (app_pins(app), app_upload_clients(app), ...). Each is made
// on first use: making most of them opens a window, a thread or a
// connection, and the unit tests build an App that uses only a few. The
// setup hook makes those that start with the app. App::shutdown stops
// their work in the order written there, run by the program's end once the
// loop has ended and by App's destructor, which then ends the services in
// its own written order. The program itself never destroys its app.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace quillex::ai {
class AiClients;
}
namespace quillex::cli_server_tools {
class LastRegionState;
}
namespace quillex::document_capture {
class BrowserRegistration;
class ChooserState;
}  // namespace quillex::document_capture
namespace quillex::image_editor {
class EditorState;
}
namespace quillex::media_review {
class GifExportSlot;
}
namespace quillex::quick_access {
class QuickAccessOverlay;
}
namespace quillex::recording {
class Recorder;
}
namespace quillex::steps {
class GuideExports;
class StepCapture;
}  // namespace quillex::steps
namespace quillex::studio {
class StudioExports;
}
namespace quillex::uploads {
class UploadClients;
}

namespace quillex::shell {

// Defined in the link that reaches them.
struct AppPins;         // pins_link.cpp
struct CameraSlot;      // camera_link.cpp
struct CaptureHandoff;  // capture_handoff.cpp
struct CaptureSlot;     // dispatcher.cpp
struct CardWindows;     // quick_access_link.cpp
struct CliServerSlot;   // cli_server_link.cpp
struct GuideSelection;  // step_capture_link.cpp
struct HudLoop;         // hud_link.cpp
struct LibrarySlot;     // library_link.cpp
struct MediaCaches;     // media_scheme.cpp
struct RegionPicker;    // region_picker_link.cpp
struct ScrollingLink;   // scrolling_link.cpp
class ShellReviewApp;   // document_review_link.cpp

// One service, made on first use. The shared_ptr keeps the type's own
// deleter, so this holder, and whoever ends it, need not see the type.
template <class T>
class Lazy {
  public:
    // The object, made by `make` (which returns a shared_ptr to it) when
    // none is held; a caller that comes while it is being made waits. The
    // reference keeps it on for work that may outlive the app.
    template <class Make>
    std::shared_ptr<T> shared(Make&& make) {
        std::lock_guard lock(mutex_);
        if (!value_) value_ = make();
        return value_;
    }
    std::shared_ptr<T> shared() {
        return shared([] { return std::make_shared<T>(); });
    }
    // The same, for work that ends before the app does.
    template <class Make>
    T& get(Make&& make) {
        return *shared(std::forward<Make>(make));
    }
    T& get() { return *shared(); }
    // The object when made; nothing is made.
    T* made() const {
        std::lock_guard lock(mutex_);
        return value_.get();
    }
    std::weak_ptr<T> weak() const {
        std::lock_guard lock(mutex_);
        return value_;
    }
    // Lets go of the object; it ends outside the lock, as its own threads
    // may still ask for it. True when one was held.
    bool reset() {
        std::shared_ptr<T> ended;
        {
            std::lock_guard lock(mutex_);
            ended = std::exchange(value_, nullptr);
        }
        const bool held = ended != nullptr;
        ended.reset();
        return held;
    }

  private:
    mutable std::mutex mutex_;
    std::shared_ptr<T> value_;
};

using DataFolderLookup = std::function<std::expected<std::filesystem::path, std::string>()>;

struct AppServices {
    // The command-line request server (cli_server_link), made by the setup
    // hook or an early --cli-request.
    Lazy<CliServerSlot> cli_server;
    // The pins (pins_link), made by the setup hook. The app's shutdown
    // closes their windows on the main thread.
    Lazy<AppPins> pins;
    // The capture library's state (library_link), made by the setup hook.
    Lazy<LibrarySlot> library;
    // The capture subsystem with its host (dispatcher).
    Lazy<CaptureSlot> capture;
    // The quick access overlay's cards and services, made by the setup
    // hook, and the card windows that grabs keep out (quick_access_link).
    Lazy<quick_access::QuickAccessOverlay> quick_access_overlay;
    Lazy<CardWindows> quick_access_cards;
    // The recording controls' loop and its thread (hud_link).
    Lazy<HudLoop> hud;
    // The recording region picker's hand-over (region_picker_link).
    Lazy<RegionPicker> region_picker;
    // The camera bubble and its watchdog (camera_link).
    Lazy<CameraSlot> camera;
    // The step capture session's service (step_capture_link); a session
    // still running is finished by the app's shutdown.
    Lazy<steps::StepCapture> step_capture;
    // Document review's state and port (document_review_link).
    Lazy<ShellReviewApp> document_review;
    // The recording upload hand-off's services and pending cards
    // (capture_handoff).
    Lazy<CaptureHandoff> capture_handoff;
    // The upload engine's HTTP clients (upload_link).
    Lazy<uploads::UploadClients> upload_clients;
    // The scrolling capture's sessions, area outlines and services
    // (scrolling_link).
    Lazy<ScrollingLink> scrolling;
    // The image editor's open request, gate and document (editor_link).
    Lazy<image_editor::EditorState> editor;
    // The recorder (recording_link); its workers end before the process.
    Lazy<recording::Recorder> recorder;
    // The media previews kept in memory and the counts of previews made at
    // once (media_scheme).
    Lazy<MediaCaches> media_caches;
    // The document chooser that waits for the user (document_chooser_link).
    Lazy<document_capture::ChooserState> document_chooser;
    // The last capture region's reports and their waiting readers (tools_link).
    Lazy<cli_server_tools::LastRegionState> last_region;
    // The guide the step guide window was last asked to show, which
    // outlives the window, and the window's open exports, which end with it
    // (step_capture_link).
    Lazy<GuideSelection> guide_selection;
    Lazy<steps::GuideExports> guide_exports;
    // The running studio exports (studio_export_link) and the one GIF export
    // at a time (media_review_link), cancelled and waited for at exit.
    Lazy<studio::StudioExports> studio_exports;
    Lazy<media_review::GifExportSlot> gif_export;
    // What the agent inbox's prune thread (ai_link) works on; the thread
    // ends once this is gone.
    Lazy<DataFolderLookup> agent_inbox_prune;
    // The HTTP clients of the AI questions (ai_link); a question still
    // running holds them on.
    Lazy<ai::AiClients> ai_clients;
    // The browser integration's registration runs and their last error
    // (document_capture_link).
    Lazy<document_capture::BrowserRegistration> browser_registration;
};

}  // namespace quillex::shell
