/*
 * Connects the pin windows to captures, the clipboard, saved files, settings, the tray and the
 * command line. The pins and the host they call back into are made together on first use through
 * app_pins, while shutdown and settings changes only touch pins that already exist. start_pins
 * hands over the current settings and installs the capture system's pin callback and hider. A
 * capture is pinned in a fixed order: the session is read under its lock, the picture is prepared
 * on a blocking task, the pin opens, and only then does the capture end.
 */
#include "app/shell/pins_link.hpp"

#include <fmt/format.h>

#include <chrono>
#include <mutex>

#include "app/capture/capture_actions.hpp"
#include "app/capture/capture_save.hpp"
#include "app/capture/editable_captures.hpp"
#include "app/runtime/image_data.hpp"
#include "app/shell/app.hpp"
#include "app/shell/app_services.hpp"
#include "app/shell/app_state.hpp"
#include "app/shell/clipboard_services.hpp"
#include "app/shell/command_args.hpp"
#include "app/shell/dispatcher.hpp"
#include "app/shell/editor_link.hpp"
#include "app/shell/native_dialogs.hpp"
#include "quillex/platform/clipboard.hpp"
#include "quillex/platform/diagnostics.hpp"
#include "quillex/platform/main_loop.hpp"
#include "shared/image/limits.hpp"

namespace quillex::shell {

namespace {

using namespace std::chrono_literals;

// A pin failure's message box; nobody waits for the answer.
void show_pin_message(App& app, std::string text) {
    show_message_later(app, std::move(text), "Quillex pins: ");
}

// What the pins call for anything outside their own windows. It keeps only a reference to the app,
// so the app must outlive it.
class AppPinHost final : public pins::PinHost {
  public:
    explicit AppPinHost(App& app) : app_(app) {}

    std::string native_text(i18n::TextId id) override { return app_.native_text(id); }
    void spawn(std::function<void()> task) override { app_.tasks().spawn(std::move(task)); }
    void show_error(std::string text) override { show_pin_message(app_, std::move(text)); }
    std::expected<void, std::string> copy_image(const pins::PinImage& image) override {
        // The clipboard comes first: if it refuses the picture, the method returns before any
        // history step is made.
        auto copied = clipboard_set_image(image.pixels, image.width, image.height);
        if (!copied) return std::unexpected(copied.error());
        // The copy's history step, with the picture: a copy made while a
        // recording runs becomes a still of it at this moment.
        capture::CaptureHost& host = app_capture_system(app_).host;
        capture::CopiedCapture copy;
        // The third value is the row length in bytes, at four bytes a pixel without padding: a
        // picture 100 pixels wide has rows of 400 bytes. Widening to size_t before multiplying
        // keeps the product from wrapping at 32 bits.
        copy.picture =
            image::Image{image.width, image.height, std::size_t{image.width} * 4, image.pixels};
        copy.still = host.recording_still();
        capture::save_capture_with_timeline_still(host, std::move(copy));
        return {};
    }
    // Has three results: the saved path, an empty optional when the save ended without a file and
    // without an error, or an error text. Callers must tell the empty optional from a failure.
    std::expected<std::optional<std::filesystem::path>, std::string> save_image(
        const pins::PinImage& image, bool ask) override {
        capture::CaptureHost& host = app_capture_system(app_).host;
        capture::CaptureSaveRequest request{
            image::Image{image.width, image.height, std::size_t{image.width} * 4, image.pixels},
            "pin", ask ? capture::SaveTarget::ask : capture::SaveTarget::folder, "main"};
        request.parent_when_shown = true;
        request.template_for_proposed_name = true;
        // Pins save as RGBA PNG, fast to compress, each row's filter chosen.
        request.png = image::PngOptions{1, image::PngFilter::Adaptive, false};
        auto saved = capture::save_capture_file(host, std::move(request));
        if (!saved) return std::unexpected(saved.error());
        if (!*saved) return std::optional<std::filesystem::path>();
        // A history failure is logged and told as "history-error"; the file stays saved.
        (void)capture::record_history_entry(host, "save", (*saved)->path.string(), std::nullopt);
        return (*saved)->path;
    }
    // Clipboard content can come from any program, so it is decoded through the function that
    // enforces the image limits before it becomes a pin picture.
    std::expected<pins::PinImage, std::string> clipboard_image() override {
        auto png = platform::clipboard_read_png();
        if (!png) return std::unexpected(clipboard_message(png.error()));
        // The decoder gets a view of the clipboard's bytes, not a copy, so png has to stay alive
        // until the call returns.
        auto decoded = image::decode_png_within_limits(
            {reinterpret_cast<const std::uint8_t*>(png->data()), png->size()});
        if (!decoded) return std::unexpected(decoded.error());
        return pins::pin_image_from(std::move(*decoded));
    }
    // The rebuild's result is dropped, so a tray failure does not reach the pins. The language is
    // read anew each time, so the menu follows the current setting.
    void pins_changed() override {
        const std::string language = app_settings_snapshot(app_.state()).language;
        (void)app_.desktop().rebuild_tray_menu(language);
    }

  private:
    App& app_;
};

}  // namespace

// The host lives beside the pins, which hold it by reference.
struct AppPins {
    // Member order matters: host is declared first, so it is constructed before the pins that
    // refer to it and destroyed after them.
    explicit AppPins(App& app) : host(app), pins(host) {}
    AppPinHost host;
    pins::Pins pins;
};

namespace {

pins::PinMenuLabels menu_labels(App& app) {
    // The labels are filled by position, so the order of these ids must match the order of the
    // fields in PinMenuLabels.
    return {app.native_text(57), app.native_text(58), app.native_text(59), app.native_text(60),
            app.native_text(61), app.native_text(62), app.native_text(63)};
}

}  // namespace

// The reference points into the shared AppPins kept by the app's services, so it must not be used
// after those services are gone.
pins::Pins& app_pins(App& app) {
    return app.services().pins.get([&app] { return std::make_shared<AppPins>(app); }).pins;
}

// Asks made() instead of app_pins, so that shutting down does not create pins just to close them.
void close_pins(App& app) {
    AppPins* made = app.services().pins.made();
    if (made == nullptr) return;
    // Without the desktop layer there is no pin window, nor a main loop to
    // take the work; the pins' own end does the rest.
    if (!platform::gui_ready()) return;
    pins::Pins& pins = made->pins;
    // Inline on the main thread, where the app's shutdown runs once the loop has ended.
    if (auto closed = platform::run_on_main_and_wait([&pins] { pins.shut_down(); }, 10s); !closed)
        platform::diagnostic("Quillex pins: the pins could not be closed: ",
                             closed.error().message);
}

// Pushes both the menu texts and the capture setting, so it serves a change of language as well as
// a change of that setting.
void refresh_pin_settings(App& app) {
    // Before start-up has made the pins there is nothing to tell.
    AppPins* made = app.services().pins.made();
    if (made == nullptr) return;
    made->pins.set_menu_texts(menu_labels(app),
                              app_settings_snapshot(app.state()).include_pins_in_captures);
}

// Pins either a picture supplied through request.rendered or a region cut from the grab. The
// calling thread waits while the picture is prepared. Every failure up to and including the
// opening of the pin returns before the capture is finished, so the session is left as it was.
std::expected<void, std::string> pin_capture_impl(App& app, capture::CapturePinRequest request) {
    capture::CaptureSystem& system = app_capture_system(app);
    const std::string failed = app.native_text(pins::kTextPinFailed);
    const bool rendered = static_cast<bool>(request.rendered);
    const image::ImageRect region = request.region;
    std::shared_ptr<const image::Image> screenshot;
    std::pair<double, double> position;
    capture::RecordingStill still;  // set while a recording ran at the grab
    {
        // The lock covers only the checks and the copying of what is needed later. The shared
        // pointer keeps the screenshot alive after the lock is released, so slow decoding and
        // encoding never hold up the session.
        std::lock_guard lock(system.state.session_mutex);
        const auto& session = system.state.session;
        if (!session || session->id != request.capture_id) return std::unexpected(failed);
        const bool pin_action = session->action == capture::CaptureAction::capture_pin;
        const bool has_screenshot = session->image && session->image->width > 0;
        // A plain cut needs the pin action. A rendered picture needs a screenshot in the session
        // or, without one, both the pin action and a styled size: with neither a screenshot nor a
        // styled size it is refused even for the pin action.
        const bool admitted =
            rendered ? has_screenshot || (pin_action && request.styled) : pin_action;
        if (!admitted || !image::fits_image(region, session->width, session->height))
            return std::unexpected(failed);
        screenshot = session->image;
        still = session->still;
        // Maps the region's corner from image pixels to the pin's position. With an origin of 100,
        // a scale of 0.5 and a region x of 40, the pin's x is 100 + 0.5 * 40 = 120.
        position = {session->map_origin_x + session->map_scale_x * region.x,
                    session->map_origin_y + session->map_scale_y * region.y};
    }
    const settings::EditableCaptureSettings editable_settings =
        app.state().settings.read([](const settings::Settings& s) { return s.editable; });
    // Either setting alone is enough to keep a draft with a plain cut.
    const bool keep_editable =
        editable_settings.keep_editable_captures || editable_settings.keep_editable_clipboard;
    // Styling may change the picture's size. A 200 by 100 region with a styled size of 240 by 140
    // must decode to exactly 240 by 140; without a styled size it must decode to 200 by 100.
    const std::pair<std::uint32_t, std::uint32_t> expected =
        request.styled.value_or(std::pair{region.width, region.height});

    struct Prepared {
        pins::PinImage picture;
        std::optional<pins::PinDraft> draft;
    };
    // The task captures locals by reference, which holds only because get() waits for it before
    // this scope goes on.
    auto prepared =
        app.blocking()
            .submit([&]() -> std::expected<Prepared, std::string> {
                if (!rendered) {
                    Prepared out{pins::cut_pin_region(*screenshot, region), std::nullopt};
                    if (keep_editable) {
                        // A failed encoding costs the pin its draft, not the pin itself.
                        if (auto png = image::encode_rgba_png(out.picture.pixels, out.picture.width,
                                                              out.picture.height))
                            out.draft = pins::PinDraft{std::move(*png), {}};
                    }
                    return out;
                }
                auto decoded = request.rendered();
                if (!decoded) return std::unexpected(decoded.error());
                if (decoded->width != expected.first || decoded->height != expected.second)
                    return std::unexpected(std::string("Invalid pin image size"));
                Prepared out{pins::pin_image_from(std::move(*decoded)), std::nullopt};
                // Only a rendered picture takes the draft sent with the request; a plain cut makes
                // its own from the cut pixels.
                if (request.editable)
                    out.draft = pins::PinDraft{std::move(request.editable->first),
                                               std::move(request.editable->second)};
                return out;
            })
            .get();
    if (!prepared) return std::unexpected(prepared.error());

    pins::PinWindowRequest window;
    window.position = position;
    window.scale = 1.0;
    window.image = std::make_shared<pins::PinImage>(std::move(prepared->picture));
    window.draft = std::move(prepared->draft);
    // A second owner, taken before the request is moved into open(): the recording's still needs
    // these pixels afterwards.
    const std::shared_ptr<const pins::PinImage> pinned = window.image;
    auto opened = app_pins(app).open(std::move(window));
    if (!opened) return std::unexpected(opened.error());
    // The pin is open; the overlay goes, handing its draft back for a restore.
    capture::FinishOutcome outcome = capture::FinishCancel{};
    if (request.draft) outcome = std::move(*request.draft);
    // Finishing comes after opening so that a pin that fails to open does not cost the user the
    // capture. The price is that the new pin has to be closed again when the session turns out to
    // be gone.
    auto ended = capture::finish_capture_on_main(system, request.capture_id, std::move(outcome));
    if (!ended || !*ended) {
        // The session ended some other way meanwhile (another pin, a cancel):
        // this pin is not its result.
        if (!ended)
            platform::diagnostic("Quillex pins: the capture could not be closed: ", ended.error());
        (void)app_pins(app).close(*opened, false);
        return std::unexpected(failed);
    }
    // The recording that ran at the grab keeps the picture as it was pinned.
    if (still.pixels)
        app.blocking().spawn([still = std::move(still), pinned] {
            // Runs on a task nobody waits for, so the closure owns the still and shares the
            // picture instead of referring to this function's locals.
            still.pixels(image::Image{pinned->width, pinned->height, std::size_t{pinned->width} * 4,
                                      pinned->pixels});
        });
    return {};
}

// The draft is optional: an entry without an editable capture is pinned from its file alone.
std::expected<void, std::string> pin_file_of_history(App& app, const std::filesystem::path& file,
                                                     const std::optional<std::string>& history_id) {
    std::optional<pins::PinDraft> draft;
    if (auto editable = load_editable_capture_opt(app, history_id))
        draft = pins::PinDraft{std::move(editable->png), std::move(editable->annotations)};
    // File reading is kept on a blocking task, and get() keeps the captured references valid until
    // it is done.
    auto pinned = app.blocking()
                      .submit([&] { return app_pins(app).pin_image_file(file, std::move(draft)); })
                      .get();
    if (!pinned) return std::unexpected(pinned.error());
    return {};
}

namespace commands {

Reply<Unit> cmd_pin_capture(App& app, const Call& call, const PinCaptureArgs& args) {
    // Only the capture window may pin a capture; a call from another window gets the general
    // failure text.
    if (call.window_label != capture::kCaptureWindow)
        return refusal(app.native_text(pins::kTextPinFailed));

    capture::CapturePinRequest request;
    request.capture_id = args.capture_id;
    request.region = args.region;
    // The closure copies the URL and decodes nothing yet: pin_capture_impl calls it on a blocking
    // task, after the session has been checked.
    request.rendered = [url = args.data_url] { return runtime::decode_png_data_url(url); };
    request.styled = args.styled;
    request.draft = std::move(args.draft);
    // A source picture that is not a PNG data URL only costs the pin its draft.
    if (args.editable) {
        if (auto source = runtime::png_data_url_bytes(args.editable->source_data_url))
            request.editable = std::pair{std::move(*source), std::move(args.editable->annotations)};
    }
    if (auto pinned = pin_capture_impl(app, std::move(request)); !pinned)
        return refusal(pinned.error());
    return Unit{};
}

Reply<Unit> cmd_pin_history_image(App& app, const Call&, const IdArgs& args) {
    // An id without an image file is refused here, before any draft is loaded.
    auto file = history_image_file(app, args.id);
    if (!file) return refusal(app.native_text(pins::kTextImageUnreadable));
    if (auto pinned = pin_file_of_history(app, *file, args.id); !pinned)
        return refusal(pinned.error());
    return Unit{};
}

}  // namespace commands

// The callbacks installed here keep references to the app and its pins, so both must outlive any
// grab that may still call them.
void start_pins(App& app) {
    pins::Pins& pins = app_pins(app);
    refresh_pin_settings(app);
    app_capture_system(app).pin_capture = [&app](capture::CapturePinRequest request) {
        return pin_capture_impl(app, std::move(request));
    };
    // Every grab asks the pins out of the way first.
    app_capture_system(app).own_windows.add_hider(
        [&pins]() -> std::expected<capture::ShowAgain, std::string> {
            // If the pins cannot be put aside, the error goes back to the capture system in place
            // of a callback.
            auto guard = pins.begin_capture();
            if (!guard) return std::unexpected(guard.error());
            // The guard is held through a shared pointer so that copies of the callback would
            // share one guard. Calling the callback releases it, and a repeated call finds it
            // already empty.
            auto held = std::make_shared<pins::CaptureGuard>(std::move(*guard));
            return capture::ShowAgain([held]() mutable { held.reset(); });
        });
}

// Each handler turns a pin failure into a CliError with the same text, and answers success with a
// JSON value.
void register_pin_requests(cli_server::CommandTable& table, App& app) {
    using cli_ipc::CliError;
    using cli_ipc::CliOutcome;
    using cli_ipc::Command;
    using cli_server::CliRequest;
    using cli_server::RequestContext;
    // The handlers copy this pointer and run after this function has returned, so the app must
    // outlive the table.
    App* a = &app;
    table.set(Command::pin_image, [a](const CliRequest& r, const RequestContext&) -> CliOutcome {
        auto pinned = app_pins(*a).pin_image_file(r.as<cli_ipc::PinImage>()->path);
        if (!pinned) return std::unexpected(CliError{pinned.error()});
        json::Object data;
        data["pinId"] = json::Value(*pinned);
        data["pinned"] = json::Value(true);
        return json::Value(std::move(data));
    });
    table.set(Command::pin_clipboard, [a](const CliRequest&, const RequestContext&) -> CliOutcome {
        auto pinned = app_pins(*a).pin_clipboard();
        if (!pinned) return std::unexpected(CliError{pinned.error()});
        json::Object data;
        data["pinId"] = json::Value(*pinned);
        data["pinned"] = json::Value(true);
        return json::Value(std::move(data));
    });
    table.set(Command::pin_list, [a](const CliRequest&, const RequestContext&) -> CliOutcome {
        return app_pins(*a).registry().list();
    });
    table.set(Command::pin_close, [a](const CliRequest& r, const RequestContext&) -> CliOutcome {
        const auto& request = *r.as<cli_ipc::PinClose>();
        // Exactly one of the two must be given: both together are refused here, and neither is
        // refused by the next check.
        if (request.all && request.id)
            return std::unexpected(CliError{"Specify either a pin ID or --all, not both."});
        if (!request.all && !request.id)
            return std::unexpected(CliError{"Specify a pin ID or pass --all."});
        // The result has two layers: an error when closing failed, and inside a success an empty
        // optional when the pin was not found or else the number closed.
        auto closed = app_pins(*a).close(request.id, request.all);
        if (!closed) return std::unexpected(CliError{closed.error()});
        if (!*closed)
            return std::unexpected(CliError{fmt::format("Pin {} was not found.", *request.id)});
        json::Object data;
        data["closed"] = json::Value(static_cast<std::uint64_t>(**closed));
        return json::Value(std::move(data));
    });
}

void fill_pin_actions(EntryPointActions& actions) {
    // The failure is both shown in a message box and returned, so a caller need not show it again.
    actions.pin_clipboard = [](App& app) -> ActionOutcome {
        auto pinned = app_pins(app).pin_clipboard();
        if (!pinned) {
            show_pin_message(app, pinned.error());
            return std::unexpected(pinned.error());
        }
        return {};
    };
    // This action and the next share one call and differ only in the flag: true to close the pins,
    // false to restore interaction.
    actions.close_all_pins = [](App& app) { return app_pins(app).close_all_or_restore(true); };
    actions.restore_pin_interaction = [](App& app) {
        return app_pins(app).close_all_or_restore(false);
    };
    actions.pins = [](App& app) {
        pins::PinRegistry& registry = app_pins(app).registry();
        // Both values are read from the registry at the moment of the call, so the summary is a
        // snapshot and does not follow later changes.
        return PinSummary{registry.open_count(), registry.any_click_through()};
    };
}

}  // namespace quillex::shell
