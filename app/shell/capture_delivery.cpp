#include "app/shell/capture_delivery.hpp"

#include <fmt/format.h>

#include <future>
#include <memory>

#include "app/capture/capture_pdf.hpp"
#include "app/capture/capture_save.hpp"
#include "app/settings/settings_accessors.hpp"
#include "app/shell/app.hpp"
#include "app/shell/command_args.hpp"
#include "app/shell/dispatcher.hpp"
#include "app/shell/upload_link.hpp"
#include "app/upload_profiles/credential_secret_store.hpp"
#include "app/upload_profiles/secret_resolution.hpp"
#include "app/uploads/upload_engine.hpp"
#include "app/uploads/upload_requests.hpp"
#include "quillex/platform/diagnostics.hpp"
#include "shared/image/limits.hpp"
#include "shared/image_edit/image_io.hpp"
#include "shared/text/text.hpp"

namespace quillex::shell {
namespace {

std::expected<image::ImagePayload, std::string> save_payload(CaptureImageSource source) {
    if (auto* encoded = std::get_if<runtime::EncodedImageSource>(&source))
        return image::ImagePayload(image::PngBytes{std::move(encoded->flattened)});
    auto pixels = clipboard_image_within_limits(source);
    if (!pixels) return std::unexpected(pixels.error());
    return image::ImagePayload(std::move(*pixels));
}

std::expected<std::optional<std::string>, std::string> save_file(
    capture::CaptureSystem& system, CaptureImageSource source, std::string capture_type,
    std::optional<capture::SaveTarget> target, std::string parent_window) {
    using Result = std::expected<std::optional<std::string>, std::string>;
    return capture::run_blocking_and_wait(
        system.host,
        [&system, source = std::move(source), capture_type = std::move(capture_type), target,
         parent_window = std::move(parent_window)]() mutable -> Result {
            auto payload = save_payload(std::move(source));
            if (!payload) return std::unexpected(payload.error());
            auto saved = capture::save_capture_file(
                system.host, capture::CaptureSaveRequest{std::move(*payload), capture_type, target,
                                                         parent_window});
            if (!saved) return std::unexpected(saved.error());
            if (!*saved) return std::optional<std::string>();
            return std::optional(text::to_valid_utf8((*saved)->path.string()));
        });
}

capture::SaveTarget save_target_of(upload_profiles::ImageDestination destination) {
    switch (destination) {
        case upload_profiles::ImageDestination::ask:
            return capture::SaveTarget::ask;
        case upload_profiles::ImageDestination::clipboard:
            return capture::SaveTarget::clipboard;
        case upload_profiles::ImageDestination::folder:
            break;
    }
    return capture::SaveTarget::folder;
}

// The delivery of copy_image, upload_image, save_image and save_capture_pdf
// from their decoded arguments.
CaptureDelivery delivery_of(const DeliveryArgs& args,
                            const std::optional<upload_profiles::ImageDestination>& target) {
    CaptureDelivery delivery;
    delivery.capture_id = args.capture_id;
    delivery.draft = args.draft;
    delivery.image = PngDataUrlImage{args.data_url};
    // A source that is not a PNG data URL only costs the editable form: the
    // image itself is still delivered.
    if (args.editable) {
        if (auto png = runtime::png_data_url_bytes(args.editable->source_data_url))
            delivery.editable =
                settings::EditableCapture{std::move(*png), json::Array(args.editable->annotations)};
    }
    delivery.center = args.center;
    delivery.automatic = args.automatic.value_or(false);
    if (target) delivery.target = save_target_of(*target);
    return delivery;
}

}  // namespace

std::expected<image::Image, std::string> clipboard_image_within_limits(
    const CaptureImageSource& source) {
    if (const auto* pixels = std::get_if<image::Image>(&source)) {
        if (auto refused = image::image_size_limit_error(pixels->width, pixels->height))
            return std::unexpected(*refused);
        return *pixels;
    }
    if (const auto* url = std::get_if<PngDataUrlImage>(&source)) {
        auto decoded = runtime::decode_png_data_url(url->text);
        if (!decoded) return std::unexpected(decoded.error());
        // The data URL decoder checks each side only; the pixel count too is
        // part of the limit.
        if (auto refused = image::image_size_limit_error(decoded->width, decoded->height))
            return std::unexpected(*refused);
        return std::move(*decoded);
    }
    return image::decode_png_within_limits(std::get<runtime::EncodedImageSource>(source).flattened);
}

std::expected<void, std::string> capture_result_copy(capture::CaptureSystem& system,
                                                     CaptureDelivery delivery) {
    auto access = capture::quick_access_request_for_capture(system, delivery.capture_id,
                                                            delivery.center, delivery.automatic);
    if (!access) return std::unexpected(access.error());
    capture::CaptureOrigin origin = capture::origin_of(
        *access, delivery.draft.value_or(capture::Draft{}), std::chrono::system_clock::now());
    using Result = std::expected<void, std::string>;
    std::optional<image::Image> picture;
    auto copied =
        capture::run_blocking_and_wait(system.host, [&system, &delivery, &picture]() -> Result {
            auto pixels = clipboard_image_within_limits(delivery.image);
            if (!pixels) return std::unexpected(pixels.error());
            if (auto done = system.host.clipboard_set_image(*pixels); !done) return done;
            picture = std::move(*pixels);
            return {};
        });
    if (!copied) return copied;
    capture::finish_after_result(system, delivery.capture_id,
                                 std::move(delivery.draft).value_or(capture::Draft{}));
    // The card shows (and can drag) the copied picture; it is encoded there
    // only when a card is staged.
    capture::CopiedCapture copy{std::move(picture),         {},
                                std::move(access->still),   std::move(delivery.editable),
                                std::move(access->request), std::move(origin)};
    capture::CaptureHost& host = system.host;
    host.spawn_blocking([&host, copy = std::move(copy)]() mutable {
        capture::save_capture_with_timeline_still(host, std::move(copy));
    });
    return {};
}

std::expected<std::optional<std::string>, std::string> capture_result_save(
    capture::CaptureSystem& system, CaptureDelivery delivery) {
    auto access = capture::quick_access_request_for_capture(system, delivery.capture_id,
                                                            delivery.center, delivery.automatic);
    if (!access) return std::unexpected(access.error());
    capture::CaptureOrigin origin = capture::origin_of(
        *access, delivery.draft.value_or(capture::Draft{}), std::chrono::system_clock::now());
    auto saved = save_file(system, std::move(delivery.image), access->capture_type, delivery.target,
                           std::string(capture::kCaptureWindow));
    if (!saved || !*saved) return saved;  // a cancelled dialog keeps the capture open
    capture::finish_after_result(system, delivery.capture_id,
                                 std::move(delivery.draft).value_or(capture::Draft{}));
    capture::save_history_later(system.host, std::filesystem::path(**saved),
                                std::move(delivery.editable), std::move(origin), &access->request);
    return saved;
}

std::expected<std::optional<std::string>, std::string> save_capture_to_history(
    capture::CaptureSystem& system, StoreRequest request) {
    auto saved = save_file(system, std::move(request.image), std::move(request.capture_type),
                           request.target, std::move(request.parent_window));
    if (!saved || !*saved) return saved;
    using Result = std::expected<void, std::string>;
    auto recorded =
        capture::run_blocking_and_wait(system.host, [&system, &saved, &request]() -> Result {
            (void)capture::record_existing_capture(
                system.host, std::filesystem::path(**saved), request.editable, request.still,
                request.quick_access ? &*request.quick_access : nullptr);
            return {};
        });
    if (!recorded) return std::unexpected(recorded.error());
    return saved;
}

UploadOutcome settle_uploaded_link(
    std::string link, bool auto_copy_link, bool close_after_upload,
    const std::function<std::expected<void, std::string>(std::string_view)>& copy_text) {
    UploadOutcome outcome;
    outcome.link = std::move(link);
    if (auto_copy_link) outcome.link_copied = copy_text(outcome.link).has_value();
    outcome.close_capture = close_after_upload && (outcome.link_copied || !auto_copy_link);
    return outcome;
}

namespace {

// The PNG bytes an upload sends, checked to decode within the image limits.
std::expected<std::string, std::string> upload_png_bytes(const CaptureImageSource& source) {
    std::vector<std::uint8_t> png;
    if (const auto* pixels = std::get_if<image::Image>(&source)) {
        if (auto refused = image::image_size_limit_error(pixels->width, pixels->height))
            return std::unexpected(*refused);
        auto encoded =
            image_edit::cli_encode_image_bytes(*pixels, image_edit::ImageFormatChoice::png, 90);
        if (!encoded) return std::unexpected(encoded.error());
        png = std::move(*encoded);
    } else {
        if (const auto* url = std::get_if<PngDataUrlImage>(&source)) {
            const std::string_view text = url->text;
            if (!text.starts_with(runtime::kPngDataUrlPrefix))
                return std::unexpected(clipboard_image_within_limits(source).error());
            auto decoded = image::base64_decode(text.substr(runtime::kPngDataUrlPrefix.size()));
            if (!decoded) return std::unexpected(clipboard_image_within_limits(source).error());
            png = std::move(*decoded);
        } else {
            png = std::get<runtime::EncodedImageSource>(source).flattened;
        }
        if (auto checked = image::decode_png_within_limits(png); !checked)
            return std::unexpected(checked.error());
    }
    return std::string(png.begin(), png.end());
}

// What an upload sends: PNG as the capture came, or the pixels encoded in
// the chosen format.
std::expected<std::string, std::string> upload_bytes(const CaptureImageSource& source,
                                                     const uploads::UploadImageFormat& format) {
    if (format.format == image_edit::ImageFormatChoice::png) return upload_png_bytes(source);
    auto pixels = clipboard_image_within_limits(source);
    if (!pixels) return std::unexpected(pixels.error());
    auto encoded = image_edit::cli_encode_image_bytes(*pixels, format.format, format.quality);
    if (!encoded) return std::unexpected(encoded.error());
    return std::string(encoded->begin(), encoded->end());
}

// What an upload sent: its bytes and their file extension, which a
// recording's still keeps.
struct SentImage {
    std::string bytes;
    std::string extension;
};

// The image, in the settings' format, to the confirmed destination on the
// blocking pool; the link copied as the settings say.
std::expected<UploadOutcome, std::string> send_capture_image(
    capture::CaptureSystem& system, const CaptureImageSource& image, const UploadChoice& choice,
    upload_profiles::SecretStore& store, uploads::UploadClients& clients, SentImage& sent) {
    using Result = std::expected<UploadOutcome, std::string>;
    return capture::run_blocking_and_wait(system.host, [&]() -> Result {
        // No settings save may change the confirmed destination or delete its
        // secrets while they are read; the encoding waits for no save, and a
        // destination that is gone is refused before anything is encoded.
        std::optional<settings::Settings> current;
        std::optional<upload_profiles::Result<upload_profiles::ResolvedDestination>> resolved;
        system.host.with_stable_settings([&](const settings::Settings& stable) {
            current = stable;
            resolved = upload_profiles::resolve_confirmed_destination(
                stable.upload.destinations, choice.destination_id, choice.confirmed_target, store);
        });
        if (!*resolved) return std::unexpected(resolved->error());
        const uploads::UploadImageFormat format =
            uploads::choose_upload_format(std::nullopt, std::nullopt, current->format,
                                          static_cast<std::uint8_t>(current->jpeg_quality));
        sent.extension = std::string(format.extension());
        auto bytes = upload_bytes(image, format);
        if (!bytes) return std::unexpected(bytes.error());
        sent.bytes = std::move(*bytes);
        auto link = uploads::upload_image_bytes(clients, **resolved, sent.bytes, format.index());
        if (!link) return std::unexpected(link.error());
        return settle_uploaded_link(
            std::move(*link), current->auto_copy_link, current->close_after_upload,
            [&system](std::string_view text) { return system.host.clipboard_set_text(text); });
    });
}

// The `upload` entry, its sound and card and the recording's still, on the
// blocking pool; the caller reads the history next, so it waits for them.
std::expected<void, std::string> record_upload(
    capture::CaptureHost& host, std::string link, std::optional<settings::EditableCapture> editable,
    capture::RecordingStill still, SentImage sent,
    std::optional<capture::QuickAccessRequest> feedback) {
    capture::UploadedCapture record{std::move(link),
                                    std::move(editable),
                                    std::move(still),
                                    std::vector<std::uint8_t>(sent.bytes.begin(), sent.bytes.end()),
                                    std::move(sent.extension),
                                    std::move(feedback),
                                    std::nullopt};
    using Recorded = std::expected<void, std::string>;
    return capture::run_blocking_and_wait(host, [&host, &record]() -> Recorded {
        capture::record_capture_upload(host, std::move(record));
        return {};
    });
}

}  // namespace

std::expected<UploadOutcome, std::string> capture_result_upload(capture::CaptureSystem& system,
                                                                CaptureDelivery delivery,
                                                                const UploadChoice& choice,
                                                                upload_profiles::SecretStore& store,
                                                                uploads::UploadClients& clients) {
    auto access = capture::quick_access_request_for_capture(system, delivery.capture_id,
                                                            delivery.center, delivery.automatic);
    if (!access) return std::unexpected(access.error());
    SentImage sent;
    auto uploaded = send_capture_image(system, delivery.image, choice, store, clients, sent);
    if (!uploaded) return uploaded;
    if (auto recorded =
            record_upload(system.host, uploaded->link, std::move(delivery.editable),
                          std::move(access->still), std::move(sent), std::move(access->request));
        !recorded)
        return std::unexpected(std::move(recorded.error()));
    // The link is safe by now: a session that cannot end only stays open.
    if (uploaded->close_capture)
        uploaded->close_capture = capture::finish_after_result(
            system, delivery.capture_id, std::move(delivery.draft).value_or(capture::Draft{}));
    return uploaded;
}

std::expected<UploadOutcome, std::string> upload_image_to_history(
    capture::CaptureSystem& system, CaptureImageSource image, const UploadChoice& choice,
    upload_profiles::SecretStore& store, uploads::UploadClients& clients,
    UploadFollowUps follow_ups) {
    SentImage sent;
    auto uploaded = send_capture_image(system, image, choice, store, clients, sent);
    if (!uploaded) return uploaded;
    if (auto recorded = record_upload(system.host, uploaded->link, std::move(follow_ups.editable),
                                      std::move(follow_ups.still), std::move(sent),
                                      std::move(follow_ups.quick_access));
        !recorded)
        return std::unexpected(std::move(recorded.error()));
    return uploaded;
}

void serve_overlay_uploads(capture::CaptureSystem& system, uploads::UploadClients& clients) {
    system.upload_export =
        [&system,
         &clients](capture::ExportRequest request) -> std::expected<UploadOutcome, std::string> {
        CaptureDelivery delivery;
        delivery.capture_id = request.meta.capture_id;
        delivery.draft = std::move(request.meta.draft);
        delivery.center = request.meta.center;
        delivery.automatic = request.meta.automatic.value_or(false);
        delivery.editable = capture::editable_of(request);
        delivery.image = runtime::EncodedImageSource{std::move(request.flattened), {}, {}};
        const UploadChoice choice{*request.meta.destination_id, *request.meta.confirmed_target};
        upload_profiles::CredentialSecretStore store;
        return capture_result_upload(system, std::move(delivery), choice, store, clients);
    };
}

std::expected<std::filesystem::path, std::string> image_output_folder(App& app) {
    return settings::resolve_output_directory(app.state().settings, file_names::MediaKind::image,
                                              file_names::UserFolders::from_environment());
}

void remove_stale_capture_exports(App& app) {
    app.blocking().spawn([&app] {
        // Earlier builds also saved into the default folder's nearest
        // existing parent, so that folder is swept too; nothing is created.
        auto folder = settings::output_directory_or_default(
            app.state().settings, file_names::MediaKind::image,
            file_names::UserFolders::from_environment());
        if (!folder) return;
        if (auto failed = capture::remove_stale_exports(*folder, platform::system_clock().now()))
            platform::diagnostic("Quillex capture: ", *failed);
    });
}

Reply<Unit> cmd_copy_image(App& app, const Call&, const DeliveryArgs& args) {
    auto copied = capture_result_copy(app_capture_system(app), delivery_of(args, std::nullopt));
    if (!copied) return refusal(std::move(copied.error()));
    return Unit{};
}

Reply<UploadOutcome> cmd_upload_image(App& app, const Call&, const UploadDeliveryArgs& args) {
    UploadChoice choice;
    choice.destination_id = args.destination_id;
    choice.confirmed_target = args.confirmed_target;
    upload_profiles::CredentialSecretStore store;
    auto uploaded = capture_result_upload(app_capture_system(app), delivery_of(args, std::nullopt),
                                          choice, store, app_upload_clients(app));
    if (!uploaded) return refusal(std::move(uploaded.error()));
    return std::move(*uploaded);
}

Reply<std::optional<std::string>> cmd_save_image(App& app, const Call&,
                                                 const SaveDeliveryArgs& args) {
    auto saved = capture_result_save(app_capture_system(app), delivery_of(args, args.target));
    if (!saved) return refusal(std::move(saved.error()));
    return std::move(*saved);
}

Reply<std::optional<capture::CapturePdfResult>> cmd_save_capture_pdf(App& app, const Call&,
                                                                     const SavePdfArgs& args) {
    auto delivery = delivery_of(args, args.target);
    auto source = std::make_shared<CaptureImageSource>(std::move(delivery.image));
    capture::CapturePdfRequest request{std::move(delivery.capture_id),
                                       std::move(delivery.draft).value_or(capture::Draft{}),
                                       [source] { return clipboard_image_within_limits(*source); },
                                       delivery.target,
                                       std::move(delivery.center),
                                       delivery.automatic};
    auto saved = capture::save_capture_pdf_task(app_capture_system(app), std::move(request));
    if (!saved) return refusal(std::move(saved.error()));
    return std::move(*saved);
}

}  // namespace quillex::shell
