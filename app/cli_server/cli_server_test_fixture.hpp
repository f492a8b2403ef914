// A server on a fresh data folder with its socket in a private runtime
// folder, and a way to place request folders as a client would.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <memory>
#include <string>

#include "app/cli_server/cli_server.hpp"
#include "platform/testing/scoped_temp_dir.hpp"
#include "quillex/platform/environment.hpp"
#include "shared/cli_ipc/client.hpp"
#include "shared/cli_ipc/protocol.hpp"

namespace quillex::cli_server::testing {

// Whether this process has `path` (a folder or a file) open, before or after
// its removal.
inline bool open_here(const std::filesystem::path& path) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        std::error_code unreadable;
        const std::string target = std::filesystem::read_symlink(entry.path(), unreadable).string();
        if (target == path.string() || target == path.string() + " (deleted)") return true;
    }
    return false;
}

class ServerFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        ::mkdir((dir / "run").c_str(), 0700);
        table = std::make_shared<CommandTable>();
        table->set(Command::monitors,
                   [this](const CliRequest&, const RequestContext&) -> CliOutcome {
                       ++executed;
                       json::Object data;
                       data["monitors"] = json::Array{};
                       return json::Value(std::move(data));
                   });
    }

    ServerOptions options() {
        ServerOptions o;
        o.data_folder = data_folder();
        o.executor = table;
        o.environment = platform::fixed_environment({{"XDG_RUNTIME_DIR", (dir / "run").string()}});
        return o;
    }
    void start() { server = CliServer::start(options()); }
    // Destroying the server waits for every running request.
    void finish() { server.reset(); }

    std::filesystem::path data_folder() const { return dir / "data"; }
    std::filesystem::path cli_folder() const { return data_folder() / "cli"; }

    cli_ipc::RequestFolder place(std::string_view request_json) {
        auto folder = cli_ipc::create_request_folder(data_folder(), request_json);
        EXPECT_TRUE(folder.has_value());
        return *folder;
    }

    std::string response_of(const cli_ipc::RequestFolder& folder) const {
        return dir.read((folder.path / "response.json").lexically_relative(dir.path()).string());
    }

    platform::testing::ScopedTempDir dir;
    std::shared_ptr<CommandTable> table;
    std::atomic<int> executed{0};
    std::unique_ptr<CliServer> server;
};

}  // namespace quillex::cli_server::testing
