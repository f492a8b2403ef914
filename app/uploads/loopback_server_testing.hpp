// A test server on the loopback, started for one test suite: a folder of its
// own, the port read from the first line it prints, and SSL_CERT_FILE set to
// the CA it was given so uploads trust it. Stopped (its process group
// killed) and cleaned up by stop().
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/upload_profiles/upload_destination.hpp"
#include "quillex/platform/http.hpp"
#include "quillex/platform/process.hpp"

namespace quillex::uploads::testing {

struct LoopbackServer {
    std::filesystem::path folder;
    std::optional<platform::Child> child;
    int port = 0;

    void make_folder(const char* prefix) {
        std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
        folder = mkdtemp(pattern.data());
    }
    // Runs `command` (absolute program first) and waits for the port line.
    bool start(const std::vector<std::string>& command) {
        platform::SpawnOptions options;
        options.program = command.front();
        options.arguments.assign(command.begin() + 1, command.end());
        options.stdout_mode = platform::StdioMode::pipe;
        auto spawned = platform::spawn(options);
        if (!spawned) return false;
        child.emplace(std::move(*spawned));
        std::string line;
        char c;
        while (::read(child->stdout_pipe().get(), &c, 1) == 1 && c != '\n') line += c;
        port = std::atoi(line.c_str());
        if (port <= 0) return false;
        setenv("SSL_CERT_FILE", (folder / "ca.pem").c_str(), 1);
        return true;
    }
    // The HTTPS test server of app/uploads/testdata in a new folder.
    bool start_https(const char* prefix) {
        make_folder(prefix);
        return start({"/usr/bin/python3",
                      std::string(QUILLEX_SOURCE_ROOT) + "/app/uploads/testdata/https_server.py",
                      folder.string()});
    }
    void stop() {
        child.reset();
        unsetenv("SSL_CERT_FILE");
        if (!folder.empty()) std::filesystem::remove_all(folder);
    }
    std::string base() const { return "https://127.0.0.1:" + std::to_string(port); }
    // A custom HTTP destination posting the file field "file" to `path`,
    // whose link is the JSON answer's first link, as the server gives it.
    upload_profiles::UploadDestination destination(std::string id, std::string_view path) const {
        upload_profiles::UploadDestination d;
        d.id = std::move(id);
        d.name = "Loopback";
        d.endpoint = base() + std::string(path);
        upload_profiles::CustomHttp http;
        http.file_field = "file";
        http.response = {upload_profiles::ResponseMapping::Type::json, "$.data.links[0].url", "",
                         ""};
        d.kind = http;
        return d;
    }
    // The body of a GET of `path` (after the base) with status 200; nullopt otherwise.
    std::optional<std::string> fetch(const std::string& path) const {
        auto client = platform::HttpClient::create("");
        if (!client) return std::nullopt;
        platform::HttpRequest get;
        get.method = "GET";
        get.url = base() + path;
        get.max_response_bytes = 64 << 20;
        auto response = (*client)->send(get);
        if (!response || response->status != 200) return std::nullopt;
        return std::move(response->body);
    }
};

}  // namespace quillex::uploads::testing
