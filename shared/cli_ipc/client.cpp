/*
 * Puts a request on disk first and then announces it: create_request_folder writes request.json
 * into a fresh folder, and send_request_name sends only a name over the socket, so the folder must
 * be complete before its name goes out. The two steps share no state beyond that name. Disk
 * failures come back as IoError; an exchange reports a status with a text beside it.
 */
#include "shared/cli_ipc/client.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "shared/cli_ipc/endpoint.hpp"
#include "shared/cli_ipc/protocol.hpp"

namespace quillex::cli_ipc {

namespace fs = std::filesystem;
using platform::IoError;
using platform::UniqueFd;

platform::IoResult<RequestFolder> make_request_folder(const fs::path& cli_folder,
                                                      platform::RandomSource& random) {
    // mkdir itself tests whether a name is free: it fails with EEXIST instead of reusing a folder,
    // so two callers never get the same one. Only that error draws again, at most 16 times; any
    // other ends the loop at once.
    for (int attempt = 0; attempt < 16; ++attempt) {
        auto name = new_request_name(random);
        if (!name) return std::unexpected(name.error());
        const fs::path folder = cli_folder / *name;
        if (::mkdir(folder.c_str(), 0700) == 0) return RequestFolder{*name, folder};
        if (errno != EEXIST) return std::unexpected(IoError::from_errno(errno));
    }
    return std::unexpected(IoError::custom("too many request folders exist", EEXIST));
}

platform::IoResult<RequestFolder> create_request_folder(const fs::path& data_folder,
                                                        std::string_view request_json,
                                                        platform::RandomSource& random) {
    const fs::path cli = data_folder / cli_folder_name;
    if (auto made = platform::create_folders(cli, 0700); !made)
        return std::unexpected(made.error());
    auto made = make_request_folder(cli, random);
    if (!made) return made;
    // A request that cannot be written whole leaves no folder behind.
    const auto discard = [&made](IoError error) {
        // A failure of the clean-up is dropped, so the caller sees the write or open error that
        // led to it.
        std::error_code ignored;
        fs::remove_all(made->path, ignored);
        return std::unexpected(std::move(error));
    };
    const fs::path file = made->path / request_file_name;
    auto opened = platform::open_no_follow(file, O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (!opened) return discard(opened.error());
    UniqueFd fd(*opened);
    if (auto written = platform::write_all(fd.get(), request_json); !written)
        return discard(written.error());
    return made;
}

Exchange send_request_name(const fs::path& socket_path, std::string_view name, Deadline deadline,
                           int stream_output) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path needs room for its terminating zero too, hence >=. With Linux's 108-byte sun_path,
    // 107 bytes is the longest path that passes.
    if (socket_path.native().size() >= sizeof address.sun_path)
        return {ExchangeStatus::no_endpoint, {}, "socket path too long"};
    std::memcpy(address.sun_path, socket_path.c_str(), socket_path.native().size() + 1);
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd ||
        ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return {ExchangeStatus::no_endpoint, {}, IoError::from_errno(errno).text()};
    // The peer is checked before the first byte goes out, so a process of another user gets
    // neither the request name nor the output descriptor.
    auto peer = peer_credentials(fd.get());
    if (!peer || !is_trusted_peer(*peer, ::getuid()))
        return {ExchangeStatus::no_endpoint, {}, "not the user's own app"};
    const std::string name_frame = encode_frame(name);
    ssize_t first = 0;
    if (stream_output >= 0) {
        // A stream socket may take only part of the bytes. If 9 of a 14-byte frame go out here,
        // write_exact sends the other 5, without passing the descriptor a second time. With no
        // descriptor, `first` stays 0 and write_exact sends the whole frame.
        first = send_with_descriptor(fd.get(), name_frame, stream_output, MSG_NOSIGNAL);
        if (first < 0) return {ExchangeStatus::closed, {}, IoError::from_errno(errno).text()};
    }
    if (auto sent = write_exact(fd.get(), std::string_view(name_frame).substr(first)); !sent)
        return {ExchangeStatus::closed, {}, sent.error().message};
    auto frame = read_frame(fd.get(), 1, max_response_frame, deadline);
    if (frame) return {ExchangeStatus::answered, std::move(*frame), {}};
    if (frame.error().kind == FrameErrorKind::timed_out)
        return {ExchangeStatus::timed_out, {}, frame.error().message};
    // A bad length, an empty answer included, and a system error end here too; only the detail
    // text tells them from a real close.
    return {ExchangeStatus::closed, {}, frame.error().message};
}

}  // namespace quillex::cli_ipc
