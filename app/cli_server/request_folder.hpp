// The file side of one request: folder checks, the claim, reading
// request.json and the other client files, and writing response.json.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "quillex/platform/files.hpp"

namespace quillex::cli_server {

inline constexpr std::string_view kForeignRequestPath = "CLI request path belongs to another user.";

// A request's folder must be a real folder of `owner`: a link (or anything
// else) gives "CLI request path is not a directory.", another user's folder
// kForeignRequestPath; an entry that cannot be looked at gives the
// system's text.
std::expected<void, std::string> check_request_directory(const std::filesystem::path& path,
                                                         uid_t owner);

enum class Claim { claimed, taken };
// Creates the empty `processing` marker with create-new semantics; `taken`
// when it already exists (another handler owns the folder). `keep`, when
// given, receives the marker still open.
std::expected<Claim, std::string> claim_request_folder(const std::filesystem::path& folder,
                                                       platform::UniqueFd* keep = nullptr);

// Reads one client file of a request folder, at most `cap` bytes: a link, a
// folder, anything but a regular file, or a larger file gives
// "CLI data is not a regular file or is too large."; a file that grows past
// the cap while being read gives "CLI data exceeds its size limit."; a
// file of another user than `owner` gives kForeignRequestPath. `keep`, when
// given, receives the file still open.
std::expected<std::string, std::string> read_cli_data_file(const std::filesystem::path& path,
                                                           std::uint64_t cap, uid_t owner,
                                                           platform::UniqueFd* keep = nullptr);

// Overwrites a request file that carried a secret with "{}" and removes it.
// Failures are ignored: there is nobody to tell.
void scrub_request_file(const std::filesystem::path& path);

// Writes `bytes` as `name` in the folder through a hidden temporary file,
// moved into place without replacing an existing file; not fsynced, since
// the folder lives only as long as the request. The
// error is the target's path, ": " and the system's text. `keep`, when
// given, receives the file still open.
std::expected<void, std::string> write_new_request_file(const std::filesystem::path& folder,
                                                        std::string_view name,
                                                        std::string_view bytes,
                                                        platform::UniqueFd* keep = nullptr);

}  // namespace quillex::cli_server
