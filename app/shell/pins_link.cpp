#include "app/shell/pins_link.hpp"

#include <fmt/format.h>

#include <mutex>

#include "app/capture/capture_save.hpp"
#include "app/shell/app.hpp"
#include "app/shell/app_state.hpp"
#include "app/shell/clipboard_services.hpp"
#include "app/shell/dispatcher.hpp"
#include "quillex/platform/clipboard.hpp"
#include "quillex/platform/diagnostics.hpp"
#include "quillex/platform/dialogs.hpp"
#include "shared/image/limits.hpp"

namespace quillex::shell {

namespace {

class AppPinHost final : public pins::PinHost {
  public:
    explicit AppPinHost(App& app) : app_(app) {}

    std::string native_text(i18n::TextId id) override { return app_.native_text(id); }
    void spawn(std::function<void()> task) override { app_.tasks().spawn(std::move(task)); }
    void show_error(std::string text) override {
        // Shown from the blocking pool, so that nobody waits for the answer.
        app_.blocking().spawn([text = std::move(text)] {
            if (auto shown = platform::system_dialogs().confirm("quillex", text); !shown)
                platform::diagnostic("Quillex pins: ", text);
        });
    }
    std::expected<void, std::string> copy_image(const pins::PinImage& image) override {
        auto copied = clipboard_set_image(image.pixels, image.width, image.height);
        if (!copied) return std::unexpected(copied.error());
        capture::CaptureHost& host = app_capture_system(app_).host;
        (void)host.history_add("copy", "", nullptr);
        return {};
    }
    std::expected<std::optional<std::filesystem::path>, std::string> save_image(
        const pins::PinImage& image, bool ask) override {
        capture::CaptureHost& host = app_capture_system(app_).host;
        capture::CaptureSaveRequest request{
            image::Image{image.width, image.height, std::size_t{image.width} * 4, image.pixels},
            "pin", ask ? capture::SaveTarget::ask : capture::SaveTarget::folder, "main"};
        auto saved = capture::save_capture_file(host, std::move(request));
        if (!saved) return std::unexpected(saved.error());
        if (!*saved) return std::optional<std::filesystem::path>();
        if (auto added = host.history_add("save", (*saved)->path.string(), nullptr); !added)
            platform::diagnostic("Editable captures/history: ", added.error());
        return (*saved)->path;
    }
    std::expected<pins::PinImage, std::string> clipboard_image() override {
        auto png = platform::clipboard_read_png();
        if (!png) return std::unexpected(clipboard_message(png.error()));
        auto decoded = image::decode_png_within_limits(
            {reinterpret_cast<const std::uint8_t*>(png->data()), png->size()});
        if (!decoded) return std::unexpected(decoded.error());
        return pins::pin_image_from(std::move(*decoded));
    }
    void pins_changed() override {
        const std::string language = app_settings_snapshot(app_.state()).language;
        (void)app_.desktop().rebuild_tray_menu(language);
    }

  private:
    App& app_;
};

std::once_flag g_made;
// Lives until the process ends: pin windows go with the display connection.
pins::Pins* g_pins = nullptr;

pins::PinMenuLabels menu_labels(App& app) {
    return {app.native_text(57), app.native_text(58), app.native_text(59), app.native_text(60),
            app.native_text(61), app.native_text(62), app.native_text(63)};
}

}  // namespace

pins::Pins& app_pins(App& app) {
    std::call_once(g_made, [&app] { g_pins = new pins::Pins(*new AppPinHost(app)); });
    return *g_pins;
}

void start_pins(App& app) {
    pins::Pins& pins = app_pins(app);
    pins.set_menu_texts(menu_labels(app),
                        app_settings_snapshot(app.state()).include_pins_in_captures);
    // Every grab asks the pins out of the way first.
    app_capture_system(app).own_windows.add_hider(
        [&pins]() -> std::expected<capture::ShowAgain, std::string> {
            auto guard = pins.begin_capture();
            if (!guard) return std::unexpected(guard.error());
            auto held = std::make_shared<pins::CaptureGuard>(std::move(*guard));
            return capture::ShowAgain([held]() mutable { held.reset(); });
        });
}

void register_pin_requests(cli_server::CommandTable& table, App& app) {
    using cli_ipc::CliError;
    using cli_ipc::CliOutcome;
    using cli_ipc::Command;
    using cli_server::CliRequest;
    using cli_server::RequestContext;
    App* a = &app;
    table.set(Command::pin_image, [a](const CliRequest& r, const RequestContext&) -> CliOutcome {
        auto pinned = app_pins(*a).pin_image_file(r.as<cli_ipc::PinImage>()->path);
        if (!pinned) return std::unexpected(CliError{pinned.error()});
        json::Object data;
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
        if (request.all && request.id)
            return std::unexpected(CliError{"Specify either a pin ID or --all, not both."});
        if (!request.all && !request.id)
            return std::unexpected(CliError{"Specify a pin ID or pass --all."});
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
    actions.pin_clipboard = [](App& app) -> ActionOutcome {
        auto pinned = app_pins(app).pin_clipboard();
        if (!pinned) return std::unexpected(pinned.error());
        return {};
    };
    actions.close_all_pins = [](App& app) { return app_pins(app).close_all_or_restore(true); };
    actions.restore_pin_interaction = [](App& app) {
        return app_pins(app).close_all_or_restore(false);
    };
    actions.pins = [](App& app) {
        pins::PinRegistry& registry = app_pins(app).registry();
        return PinSummary{registry.open_count(), registry.any_click_through()};
    };
}

}  // namespace quillex::shell
