/*
 * Lets a blocked request wait for a rectangle that the capture session delivers. run_cli_selection
 * parks a promise in pending_, opens the overlay and polls the matching future, while
 * cli_selection_finish takes the promise out and fulfils it when the session ends. Whoever empties
 * the slot under pending_mutex_ owns the sender, so a waiting request gets at most one answer. A
 * drawn rectangle is finally mapped from the size of the session's image to that of the desktop.
 */
#include "app/cli_server/cli_selection.hpp"

#include "app/capture/capture_start.hpp"
#include "app/cli_server/error_codes.hpp"
#include "quillex/platform/files.hpp"
#include "shared/image/rect.hpp"

namespace quillex::cli_server {

namespace {

using namespace std::chrono_literals;

CliError failure(std::string message, CliErrorCode code = CliErrorCode::failure) {
    return {std::move(message), code};
}

const CliError kExpired{"The selection request expired.", CliErrorCode::app_unavailable};

}  // namespace

std::expected<Rect, std::string> scale_region_to_image(const Rect& region,
                                                       std::uint32_t source_width,
                                                       std::uint32_t source_height,
                                                       std::uint32_t target_width,
                                                       std::uint32_t target_height) {
    if (!image::fits_image(region, source_width, source_height))
        return std::unexpected(image::does_not_fit_message(source_width, source_height));
    // Each axis has its own factor. From 1000 to 1500 wide the factor is 1.5: edges 10 and 110
    // become 15 and 165, a width of 150.
    const double fx = double(target_width) / double(source_width);
    const double fy = double(target_height) / double(source_height);
    // Edges that crossed would wrap the width past the image: the fit rule
    // refuses them too.
    const Rect scaled = *image::scale_optional_rect(region, fx, fy);
    if (!image::fits_image(scaled, target_width, target_height))
        return std::unexpected(image::does_not_fit_message(target_width, target_height));
    return scaled;
}

// Reads and empties the slot under one lock, so a finishing session and a waiter giving up cannot
// both get the sender.
std::shared_ptr<std::promise<CliSelection::Reply>> CliSelection::take_pending() {
    std::lock_guard lock(pending_mutex_);
    return std::exchange(pending_, nullptr);
}

void CliSelection::cli_selection_finish(capture::CaptureAction action,
                                        const capture::FinishOutcome& outcome) {
    // Leaves before touching the slot, so the end of another kind of session does not answer a
    // waiting selection.
    if (action != capture::CaptureAction::cli_select) return;
    std::lock_guard lock(pending_mutex_);
    auto sender = std::exchange(pending_, nullptr);
    // Empty when no request waits, or when it has already been answered or has given up.
    if (!sender) return;
    // Cancellation is the default: it also covers a draft that carries no selection.
    Reply reply = std::unexpected(failure("Selection cancelled.", CliErrorCode::cancelled));
    if (const auto* draft = std::get_if<capture::Draft>(&outcome);
        draft != nullptr && draft->selection)
        reply = *draft->selection;
    else if (std::holds_alternative<capture::FinishOverlayMissing>(outcome))
        reply = std::unexpected(failure("The selection overlay did not open."));
    else if (const auto* abort = std::get_if<capture::FinishAbort>(&outcome))
        reply = std::unexpected(failure(abort->message, cli_error_code(abort->kind)));
    // The slot was emptied above, so this promise is set once; a second set_value would throw.
    sender->set_value(std::move(reply));
}

std::expected<Rect, CliError> CliSelection::run_cli_selection(
    const std::filesystem::path& request_folder, const std::function<bool()>& client_gone) {
    // A second caller is refused at once instead of queueing. The permit is held until this method
    // returns, by whichever path.
    std::unique_lock permit(permit_, std::try_to_lock);
    if (!permit.owns_lock())
        return std::unexpected(failure("A CLI selection is already in progress."));
    capture::CaptureHost& host = system_.host;
    // Fixed before the overlay opens, so the time spent opening it counts towards the timeout.
    const auto deadline = host.clock().monotonic_now() + kSelectionTimeout;
    auto sender = std::make_shared<std::promise<Reply>>();
    std::future<Reply> reply = sender->get_future();
    {
        std::lock_guard lock(pending_mutex_);
        // Must come before the start below: a session that ended at once would otherwise find no
        // sender, and its answer would be lost.
        pending_ = std::move(sender);  // the slot holds the only sender
    }
    auto started = capture::begin_capture_selection(
        system_,
        capture::CaptureStartRequest{false, false, false, capture::CaptureAction::cli_select});
    // No session will answer after a refused start, so the sender is taken back out of the slot.
    if (!started) {
        (void)take_pending();
        return std::unexpected(
            failure(started.error().message, cli_error_code(started.error().kind)));
    }

    // The session's id and the sizes its overlay rectangle is mapped between.
    std::optional<std::string> id;
    std::uint32_t image_width = 0, image_height = 0;
    capture::PixelSize desktop;
    {
        std::lock_guard lock(system_.state.session_mutex);
        // Copied under the lock, as the session can end at any time. If it has already gone, or
        // another kind is open, `id` stays empty.
        if (const auto& session = system_.state.session;
            session && session->action == capture::CaptureAction::cli_select) {
            id = session->id;
            image_width = session->width;
            image_height = session->height;
            // Without a desktop geometry the image's own size is used, and the mapping below
            // changes nothing.
            desktop = session->desktop_geometry.value_or(
                capture::PixelSize{session->width, session->height});
        }
    }
    while (true) {
        // Looked at before the reasons to give up, so an answer that has arrived wins over a
        // passed deadline or a lost client. With no id the loop runs just once, which still picks
        // up an answer given during the start.
        if (reply.wait_for(0s) == std::future_status::ready) {
            Reply answer;
            try {
                answer = reply.get();
            } catch (const std::future_error&) {
                // get() throws this when the sender was destroyed without a value.
                return std::unexpected(failure("The selection closed."));
            }
            if (!answer) return std::unexpected(answer.error());
            const capture::Rect& drawn = *answer;
            auto mapped =
                scale_region_to_image(Rect{drawn.x, drawn.y, drawn.width, drawn.height},
                                      image_width, image_height, desktop.width, desktop.height);
            if (!mapped) return std::unexpected(failure(mapped.error()));
            return *mapped;
        }
        // A client killed outright leaves its folder behind, but not its
        // connection: either ends the wait so the overlay does not linger.
        if (!id || host.clock().monotonic_now() >= deadline ||
            !platform::is_directory_no_link(request_folder) || (client_gone && client_gone()))
            break;
        // Sets how late an answer or a lost client may be noticed: about 100 ms.
        host.sleep(100ms);
    }
    // Closing the overlay delivers "Selection cancelled." to a reply that
    // nobody reads any more.
    if (id) (void)capture::finish_capture_on_main(system_, *id, capture::FinishCancel{});
    (void)take_pending();
    // The timeout, a removed folder, a closed connection and a missing session all end in this one
    // error.
    return std::unexpected(kExpired);
}

}  // namespace quillex::cli_server
