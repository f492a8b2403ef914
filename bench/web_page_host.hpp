// The page benchmarks' web host: the pages of a Vite build served under the
// app's page policy, and their `bench_report` calls handed to the caller.
#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/config/assets.hpp"
#include "app/config/config.hpp"
#include "platform/testing/main_loop_spin.hpp"
#include "quillex/platform/webview.hpp"
#include "shared/json/json.hpp"

namespace quillex::bench {

// An empty file gives an empty string, not nullopt, so a caller can tell it from a file that
// cannot be opened.
inline std::optional<std::string> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Takes a copy, so the sort leaves the caller's order alone. An even count gives the upper middle
// value, not a mean: 4, 1, 3, 2 sorts to 1, 2, 3, 4 and index 2 gives 3.
inline double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A host serving `dist`; every `bench_report` call's arguments go to `report`.
inline std::expected<std::unique_ptr<platform::WebHost>, std::string> page_host(
    const std::filesystem::path& dist, std::function<void(const json::Value&)> report) {
    // A browser keeps the first of two directives with the same name, so this one takes effect
    // only while the app's policy has no script-src itself.
    const std::string policy =
        std::string(config::application_config().content_security_policy) + "; script-src 'self'";
    platform::WebHostOptions options;
    // The handler outlives this call inside the host, so it holds its own copies of the folder and
    // the policy.
    options.app_pages = [dist, policy](platform::SchemeRequest request,
                                       platform::SchemeResponder responder) {
        // Without its leading slash the path is relative; joined as an absolute path it would
        // replace `dist`. The result is normalized and then compared as text, so `dist` must be
        // given in normal form too: "./dist" would match nothing.
        const std::filesystem::path file = (dist / request.path.substr(1)).lexically_normal();
        const auto body = file.string().starts_with(dist.string()) ? read_file(file) : std::nullopt;
        if (!body) {
            responder.respond({404, "text/plain; charset=utf-8", {}, "not found"});
            return;
        }
        platform::SchemeResponse response{
            200, std::string(config::content_type_for(request.path)), {}, *body};
        if (request.path.ends_with(".html"))
            response.headers.push_back({"Content-Security-Policy", policy});
        responder.respond(std::move(response));
    };
    options.bridge = [report](platform::BridgeCall call, platform::CallResponder responder) {
        if (call.command != "bench_report") {
            responder.reject("not available in this build");
            return;
        }
        // Arguments that do not parse are not reported, but the page's call still resolves.
        if (auto args = json::parse(call.body)) report(*args);
        responder.resolve_json("null");
    };
    auto host = platform::WebHost::create(std::move(options));
    if (!host) return std::unexpected(host.error().message);
    return std::move(*host);
}

// Opens `page` in a window of `size`, turns the main loop until `reported`
// holds and closes the window again; the error text, or none.
inline std::optional<std::string> load_page(platform::WebHost& host, const std::string& label,
                                            const std::string& page, platform::ScreenSize size,
                                            const std::function<bool()>& reported,
                                            std::chrono::seconds timeout) {
    if (auto made = host.create_window({.label = label,
                                        .url = page,
                                        .title = label,
                                        .inner_size = size,
                                        .position = platform::ScreenPoint{0, 0}});
        !made)
        return made.error().message;
    // The outcome is kept until the window is closed, so a timeout leaves no window behind either.
    const bool done = platform::testing::spin_until(reported, timeout);
    (void)host.close(label);
    // Closing ends on the main loop; waiting for it frees the label for the next page.
    platform::testing::spin_until([&] { return !host.has_window(label); }, std::chrono::seconds(5));
    if (!done) return fmt::format("{} never reported; does it run under the policy?", page);
    return std::nullopt;
}

}  // namespace quillex::bench
