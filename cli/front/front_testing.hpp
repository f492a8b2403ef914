// Test helpers: run a parsed command line against an app stand-in that
// records every request and answers with canned data and files.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "cli/command_tree/command_line.hpp"
#include "cli/front/runner.hpp"
#include "cli/images/local_images.hpp"
#include "platform/testing/scoped_temp_dir.hpp"
#include "shared/cli_ipc/wire.hpp"
#include "shared/i18n/i18n.hpp"

namespace quillex::cli_front::testing {

using Args = std::vector<std::string>;

inline std::string joined(const Args& args) {
    std::string out;
    for (const auto& a : args) out += (out.empty() ? "" : " ") + a;
    return out;
}

inline command_tree::Cli parse(const Args& args) {
    auto cli = command_tree::parse_command_line(
        args, [](std::uint8_t id) { return std::string(i18n::english_native_texts()[id]); });
    EXPECT_TRUE(cli.has_value()) << joined(args) << ": " << (cli ? "" : cli.error().err);
    return cli ? *cli : command_tree::Cli{};
}

// Stands in for the desktop app: records what is sent and answers as told.
class FakeApp {
  public:
    struct Sent {
        std::string request;  // request.json as the app would read it
        std::optional<std::string> attachment_name;
        std::string attachment;  // the bytes, for in-memory attachments
    };

    FakeApp() {
        // As in quillex-cli-images: the local image commands run here.
        set_local_image_runner(run_local_image_command);
        ::mkdir((dir / "data").c_str(), 0700);
        ::mkdir((dir / "out").c_str(), 0700);
    }

    // The next answer: data, files left in the request folder, or an error.
    void answer(json::Value data, std::map<std::string, std::string> files = {}) {
        data_ = std::move(data);
        files_ = std::move(files);
        error_.reset();
    }
    void fail(cli_ipc::CliError error) { error_ = std::move(error); }

    RunContext context() {
        RunContext c;
        c.send = [this](const cli_ipc::CliRequest& request,
                        const std::optional<cli_ipc::RequestAttachment>& attachment)
            -> cli_ipc::CliResult<cli_ipc::AppReply> {
            Sent s;
            auto bytes = cli_ipc::serialize_cli_request(request);
            s.request = bytes ? *bytes : "<" + bytes.error() + ">";
            if (attachment) {
                s.attachment_name = attachment->name;
                if (const auto* b = std::get_if<std::string>(&attachment->source))
                    s.attachment = *b;
                else
                    s.attachment = std::get<cli_ipc::AttachmentPath>(attachment->source).path;
            }
            sent.push_back(std::move(s));
            if (error_) return std::unexpected(*error_);
            const fs::path folder = dir / ("request-" + std::to_string(sent.size()));
            fs::create_directories(folder);
            for (const auto& [name, content] : files_) {
                std::FILE* f = std::fopen((folder / name).c_str(), "wb");
                std::fwrite(content.data(), 1, content.size(), f);
                std::fclose(f);
            }
            folders.push_back(folder);
            return cli_ipc::AppReply{data_, cli_ipc::OwnedRequestFolder(folder)};
        };
        c.data_folder = [this]() -> std::expected<fs::path, std::string> { return dir / "data"; };
        c.streams.stdin_fd = stdin_fd;
        c.streams.is_terminal = [this](int fd) {
            return (fd == stdin_fd && stdin_terminal) || (fd == stdout_fd && stdout_terminal);
        };
        c.stdout_fd = stdout_fd;
        return c;
    }

    // Runs the command line; relative paths are taken inside `dir`.
    cli_ipc::CliResult<json::Value> run(const Args& args) {
        const fs::path before = fs::current_path();
        fs::current_path(dir.path());
        const command_tree::Cli cli = parse(args);
        auto result = run_cli_command(cli, context());
        fs::current_path(before);
        return result;
    }

    std::string last_request() const { return sent.empty() ? std::string() : sent.back().request; }
    std::string shown(std::string_view name) const {
        return fs::canonical(dir.path()).string() + "/" + std::string(name);
    }

    platform::testing::ScopedTempDir dir;
    std::vector<Sent> sent;
    std::vector<fs::path> folders;
    int stdin_fd = -1;
    int stdout_fd = -1;
    bool stdin_terminal = false;
    bool stdout_terminal = false;

  private:
    json::Value data_;
    std::map<std::string, std::string> files_;
    std::optional<cli_ipc::CliError> error_;
};

// A file in a folder whose whole content is read back after the run.
class CapturedFd {
  public:
    explicit CapturedFd(const fs::path& path) : path_(path) {
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    }
    ~CapturedFd() { ::close(fd_); }
    int fd() const { return fd_; }
    std::string content() const {
        std::string out;
        char buffer[4096];
        ssize_t n;
        for (off_t at = 0; (n = ::pread(fd_, buffer, sizeof buffer, at)) > 0; at += n)
            out.append(buffer, std::size_t(n));
        return out;
    }
    void feed(std::string_view text) {
        (void)::write(fd_, text.data(), text.size());
        ::lseek(fd_, 0, SEEK_SET);
    }

  private:
    fs::path path_;
    int fd_ = -1;
};

}  // namespace quillex::cli_front::testing
