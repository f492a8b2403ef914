// Delivering a finished capture: to the clipboard, to a file, to a file
// with its history entry (store), or to an upload destination. Blocking
// work runs on the blocking pool; the capture session is finished on the
// main thread only once the result is safe, and the history is written in
// jobs that copy and save do not wait for.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/capture/capture_actions.hpp"
#include "app/capture/capture_session.hpp"
#include "app/runtime/image_data.hpp"
#include "app/shell/call.hpp"
#include "app/shell/window_commands.hpp"
#include "app/upload_profiles/upload_secrets.hpp"

namespace quillex::uploads {
class UploadClients;
}

namespace quillex::shell {

class App;

struct PngDataUrlImage {
    std::string text;
};
// The image of a capture: decoded pixels, a PNG data URL as the overlay
// sends it, or the encoded bytes of a binary request body.
using CaptureImageSource = std::variant<image::Image, PngDataUrlImage, runtime::EncodedImageSource>;

// The pixels, within the image limits; the limit message or the decoder's
// text otherwise.
std::expected<image::Image, std::string> clipboard_image_within_limits(
    const CaptureImageSource& source);

struct CaptureDelivery {
    std::string capture_id;
    std::optional<capture::Draft> draft;
    CaptureImageSource image;
    std::optional<std::vector<double>> center;  // image pixels
    std::optional<settings::EditableCapture> editable;
    std::optional<capture::SaveTarget> target;  // absent: the settings decide
    bool automatic = false;
};

// Copy: the session must be open ("Henüz ekran yakalanmadı"); the image
// goes on the clipboard, then the session ends and a `copy` entry is
// recorded later. A failure leaves the session open.
std::expected<void, std::string> capture_result_copy(capture::CaptureSystem& system,
                                                     CaptureDelivery delivery);

// Save: the saved path as text, nothing when nothing was written (the
// dialog was cancelled; the session stays open), or the message. A `save`
// entry is recorded later.
std::expected<std::optional<std::string>, std::string> capture_result_save(
    capture::CaptureSystem& system, CaptureDelivery delivery);

struct StoreRequest {
    CaptureImageSource image;
    std::optional<settings::EditableCapture> editable;
    std::string capture_type;  // "region" or "fullscreen"
    std::optional<capture::SaveTarget> target;
    std::string parent_window;  // owner of a save dialog; empty: the capture window
    // The sound and card of the saved file; none: neither.
    std::optional<capture::QuickAccessRequest> quick_access;
    // Links the saved file to the recording that ran when the image was
    // made, once its entry exists; empty hooks: none ran.
    capture::RecordingStill still;
};
// Store: saves the file and waits for its `save` entry (and its sound and
// card); the capture session is not touched.
std::expected<std::optional<std::string>, std::string> save_capture_to_history(
    capture::CaptureSystem& system, StoreRequest request);

// After an upload: copies the link when asked (a clipboard failure only
// clears `link_copied`) and decides whether the capture may close: not
// when copying was asked for and failed.
UploadOutcome settle_uploaded_link(
    std::string link, bool auto_copy_link, bool close_after_upload,
    const std::function<std::expected<void, std::string>(std::string_view)>& copy_text);

struct UploadChoice {
    std::string destination_id;
    std::string confirmed_target;
};
// Upload: the session must be open; the image (a PNG) goes to the saved
// destination whose target is still the one the user confirmed, with its
// secrets from `store`. The link is copied when the settings ask, an
// `upload` entry is recorded later, and the session ends when the settings
// ask and the copy did not fail; a session that cannot end leaves
// `close_capture` false after a successful upload.
std::expected<UploadOutcome, std::string> capture_result_upload(capture::CaptureSystem& system,
                                                                CaptureDelivery delivery,
                                                                const UploadChoice& choice,
                                                                upload_profiles::SecretStore& store,
                                                                uploads::UploadClients& clients);

// What follows an upload of an image no capture session holds: the card
// (none: no sound and no card), the still of the recording that ran
// when the image was made (empty hooks: none) and the editable copy the
// entry keeps (none: the entry opens as a plain image).
struct UploadFollowUps {
    std::optional<capture::QuickAccessRequest> quick_access;
    capture::RecordingStill still;
    std::optional<settings::EditableCapture> editable;
};
// Upload of an image no capture session holds (the editor's export): the
// same sending, link copy, `upload` entry, sound, card and still.
// `close_capture` tells the caller whether its window may close, by the
// same rule; nothing is closed here.
std::expected<UploadOutcome, std::string> upload_image_to_history(
    capture::CaptureSystem& system, CaptureImageSource image, const UploadChoice& choice,
    upload_profiles::SecretStore& store, uploads::UploadClients& clients,
    UploadFollowUps follow_ups = {});

// Lets the capture overlay's "upload" export reach capture_result_upload.
void serve_overlay_uploads(capture::CaptureSystem& system, uploads::UploadClients& clients);

// The folder every capture save writes to when no dialog chose one: the
// configured folder, which must exist, or the default one, created when
// missing. The overlay and the command line both save here.
std::expected<std::filesystem::path, std::string> image_output_folder(App& app);

// At start: removes the export temporaries that an earlier run left in the
// folders captures are saved to (a save killed midway), in the background.
void remove_stale_capture_exports(App& app);

// The `copy_image`, `save_image` and `upload_image` commands over these deliveries.
Reply<Unit> cmd_copy_image(App& app, const Call& call, const DeliveryArgs& args);
Reply<std::optional<std::string>> cmd_save_image(App& app, const Call& call,
                                                 const SaveDeliveryArgs& args);
Reply<UploadOutcome> cmd_upload_image(App& app, const Call& call, const UploadDeliveryArgs& args);
// `save_capture_pdf`: the capture as a one-page PDF; null when the dialog was cancelled.
Reply<std::optional<capture::CapturePdfResult>> cmd_save_capture_pdf(App& app, const Call& call,
                                                                     const SavePdfArgs& args);

}  // namespace quillex::shell
