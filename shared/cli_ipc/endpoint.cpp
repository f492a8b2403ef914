/*
 * Derives the socket's path from the user id and the data folder, and identifies the process at
 * the other end of a connection. Nothing is stored: both sides meet because they compute the same
 * hash from the same input, so any change to data_folder_key or to the hashed text moves the
 * socket for whoever has that change. endpoint_path joins the folder, which depends on the
 * environment, with the name, which does not.
 */
#include "shared/cli_ipc/endpoint.hpp"

#include <fmt/format.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "shared/digest/sha256.hpp"
#include "shared/text/text.hpp"

namespace quillex::cli_ipc {

namespace fs = std::filesystem;

std::string data_folder_key(const fs::path& data_folder) {
    // Made absolute by the text alone: a link in the path stays as written,
    // so the name never depends on what the link points to when it is read.
    std::error_code ec;
    fs::path absolute = fs::absolute(data_folder, ec);
    if (ec) absolute = data_folder;
    // For example, "/srv/App/x/../Data/" becomes "/srv/App/Data/" here and "/srv/app/data" at the
    // end. The root folder keeps its single slash.
    std::string text = absolute.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    text = text::to_valid_utf8(text);
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

std::string endpoint_name(std::uint32_t uid, const fs::path& data_folder) {
    std::string input = fmt::format("uid:{}", uid);
    // A path cannot hold a zero byte, so the place where the uid ends and the folder begins is
    // unambiguous.
    input.push_back('\0');
    input += data_folder_key(data_folder);
    const digest::Sha256 d = digest::sha256(input);
    // Eight bytes give 16 hex digits, so the name has a fixed 28 characters however long the data
    // folder's path is; socket paths have little room.
    return "quillex-cli-" + digest::hex(std::span(d).first(8));
}

platform::IoResult<fs::path> endpoint_folder(const platform::EnvironmentLookup& environment,
                                             std::uint32_t uid, bool create) {
    if (std::optional<std::string> runtime = environment("XDG_RUNTIME_DIR");
        runtime && !runtime->empty()) {
        fs::path folder(*runtime);
        if (folder.is_absolute()) return folder;
    }
    const fs::path folder = fmt::format("/tmp/quillex-{}", uid);
    // An existing entry is no error here, since the checks below decide whether it will do.
    // Without `create`, a missing folder is reported by lstat instead.
    if (create && ::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return std::unexpected(platform::IoError::from_errno(errno));
    // lstat does not follow links, so a link under this name fails the folder test whatever it
    // points to. Any group or other bit refuses the folder: 0750 & 077 leaves 050, while 0700
    // leaves 0.
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0)
        return std::unexpected(platform::IoError::from_errno(errno));
    // Anyone can make a folder of this name in /tmp first; only one that is
    // ours alone may hold the socket.
    if (!S_ISDIR(st.st_mode) || st.st_uid != uid || (st.st_mode & 077) != 0)
        return std::unexpected(platform::IoError::custom("unsafe socket folder", EPERM));
    return folder;
}

platform::IoResult<fs::path> endpoint_path(const platform::EnvironmentLookup& environment,
                                           std::uint32_t uid, const fs::path& data_folder,
                                           bool create) {
    auto folder = endpoint_folder(environment, uid, create);
    if (!folder) return std::unexpected(folder.error());
    return *folder / endpoint_name(uid, data_folder);
}

platform::IoResult<PeerCredentials> peer_credentials(int socket_fd) {
    struct ucred cred {};
    socklen_t length = sizeof cred;
    // The kernel fills these in from the time the connection was set up; the peer does not send
    // them itself.
    if (::getsockopt(socket_fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0)
        return std::unexpected(platform::IoError::from_errno(errno));
    return PeerCredentials{cred.pid, cred.uid};
}

bool is_trusted_peer(const PeerCredentials& peer, uid_t uid) {
    return peer.pid > 0 && peer.uid == uid;
}

}  // namespace quillex::cli_ipc
