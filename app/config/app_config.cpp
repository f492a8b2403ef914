/*
 * Keeps the app's identity, main window, content policy and build paths in one compile-time
 * record. Callers get a reference to it, and the name, version and identifier queries are answered
 * from the same fields.
 */
#include "app/config/config.hpp"

namespace quillex::config {

namespace {

// WebKitGTK's player reads no custom scheme, so the review and the studio
// fetch recordings and their sound tracks from the media scheme themselves.
constexpr std::string_view kPolicy =
    "default-src 'self'; img-src 'self' asset: http://asset.localhost quillex-media: "
    "http://quillex-media.localhost https://quillex-media.localhost quillex-editor: "
    "http://quillex-editor.localhost https://quillex-editor.localhost quillex-doc: "
    "http://quillex-doc.localhost https://quillex-doc.localhost quillex-guide: "
    "http://quillex-guide.localhost https://quillex-guide.localhost data: blob:; media-src 'self' "
    "quillex-media: http://quillex-media.localhost https://quillex-media.localhost blob:; "
    "style-src "
    "'self' 'unsafe-inline'; connect-src ipc: http://ipc.localhost quillex-media: "
    "http://quillex-media.localhost https://quillex-media.localhost";

// Several values have partners elsewhere. The version stands here as text and as numbers, so
// change both. The label "main" is listed in command_access.cpp, where an unlisted window loses
// its shell commands. The development address without its final slash is the origin accepted
// there. The policy has no script-src, because page_policy appends one.
constexpr ApplicationConfig kConfig{
    .identifier = "com.tevran.quillex",
    .product_name = "quillex",
    .version = "0.4.3",
    .package = {.name = "quillex",
                .version = {0, 4, 3},
                .authors = "",
                .description = "Desktop screenshots, annotations and local audio/video recording"},
    .main_window = {.label = "main",
                    .page = "index.html",
                    .title = "quillex",
                    .width = 980,
                    .height = 680,
                    .min_width = 700,
                    .min_height = 520},
    .content_security_policy = kPolicy,
    .development_url = "http://localhost:1420/",
    .release_frontend = "../dist",
    .icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
              "icons/icon.ico"},
};

}  // namespace

// Refers to a constant with static storage, so the reference stays valid for the whole run.
const ApplicationConfig& application_config() { return kConfig; }

// Compares the full command name; any other command, such as "app:shell_version", gets an empty
// view.
std::string_view app_information(std::string_view command) {
    if (command == "app:name") return kConfig.product_name;
    if (command == "app:version") return kConfig.version;
    if (command == "app:identifier") return kConfig.identifier;
    return {};
}

}  // namespace quillex::config
