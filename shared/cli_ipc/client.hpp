// The client half of the transport, for quillex-cli, quillex-bridge and
// tests: making a request folder and announcing it on the app's socket.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "quillex/platform/files.hpp"
#include "quillex/platform/system.hpp"
#include "shared/cli_ipc/frame.hpp"

namespace quillex::cli_ipc {

struct RequestFolder {
    std::string name;
    std::filesystem::path path;
};

// Makes a new, empty request folder (0700) with a fresh name inside the
// existing `cli` folder; a name already taken is drawn again.
platform::IoResult<RequestFolder> make_request_folder(
    const std::filesystem::path& cli_folder,
    platform::RandomSource& random = platform::system_random());

// Creates the data folder's `cli` folder when missing (0700), a new request
// folder in it (0700) and its request.json (0600, created exclusively), so
// that a key in the request is never readable by anyone else.
platform::IoResult<RequestFolder> create_request_folder(
    const std::filesystem::path& data_folder, std::string_view request_json,
    platform::RandomSource& random = platform::system_random());

enum class ExchangeStatus {
    answered,     // `response` holds the frame's bytes
    no_endpoint,  // nothing to connect to, or not the user's own app
    closed,       // the app ended the connection without a frame
    timed_out,    // no frame before the deadline
};

struct Exchange {
    ExchangeStatus status = ExchangeStatus::no_endpoint;
    std::string response;
    std::string detail;  // the system's text for a failure
};

// Connects to `socket_path`, checks that the other end runs as this user,
// sends `name` as one frame (with `stream_output` beside it unless -1) and
// reads the response frame until `deadline`.
Exchange send_request_name(const std::filesystem::path& socket_path, std::string_view name,
                           Deadline deadline, int stream_output = -1);

}  // namespace quillex::cli_ipc
