// The fixed application configuration: identity, the main window, the page
// policy, and which windows may use the web-view shell's own commands.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace quillex::config {

struct SemanticVersion {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t patch = 0;
};

struct PackageIdentity {
    std::string_view name;
    SemanticVersion version;
    std::string_view authors;
    std::string_view description;
};

struct WindowDefinition {
    std::string_view label;
    std::string_view page;
    std::string_view title;
    std::uint32_t width = 0;  // logical pixels
    std::uint32_t height = 0;
    std::uint32_t min_width = 0;
    std::uint32_t min_height = 0;
    bool visible_when_created = false;
    bool resizable = true;
    bool decorations = true;
    bool focus = true;
    bool transparent = false;
    bool always_on_top = false;
    bool skip_taskbar = false;
};

struct ApplicationConfig {
    std::string_view identifier;
    std::string_view product_name;
    std::string_view version;
    PackageIdentity package;
    WindowDefinition main_window;
    // Applied to every served page; `page_policy` completes it.
    std::string_view content_security_policy;
    std::string_view development_url;
    std::string_view release_frontend;
    std::array<std::string_view, 5> icons;
};

const ApplicationConfig& application_config();

// The shell's answer to a page that asks for the app's name, version or
// identifier ("app:name", "app:version", "app:identifier"); empty for any
// other command.
std::string_view app_information(std::string_view command);

// A command call as the bridge sees it.
struct CommandCaller {
    std::string_view command;
    std::string_view window_label;
    std::string_view origin;
    // A development build also serves pages from its development server.
    bool development_build = false;
};

// The shell command a window sends to be moved with the pointer.
inline constexpr std::string_view kStartDraggingCommand = "window:start_dragging";

// Shell commands carry an area ("window:inner_size"); the app's own do not.
bool is_shell_command(std::string_view command);

// Whether `origin` is one of the app's own pages.
bool is_app_origin(std::string_view origin, bool development_build);

// The window access rule: own commands from the app's own pages; shell
// commands when a grant of the table covers the calling window. The error
// is the refusal's text, which names the command.
std::expected<void, std::string> check_command_access(const CommandCaller& caller);

// For tests and diagnostics: every key the table grants.
std::span<const std::string_view> granted_shell_commands();

}  // namespace quillex::config
