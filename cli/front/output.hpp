// The ways a command's result leaves the tool besides the printed JSON: new
// output files (never replacing anything, never left half-written), image
// bytes on standard output, and the agent-inbox image saved to a file.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "cli/command_tree/commands.hpp"
#include "shared/cli_ipc/request.hpp"
#include "shared/cli_ipc/transport.hpp"

namespace quillex::cli_front {

namespace fs = std::filesystem;

using cli_ipc::ImageFormat;

// True for the commands that stream image bytes to standard output.
bool writes_to_stdout(const command_tree::Commands& command);

// The format a --quality asks for: the one given, else JPEG; a quality for
// another format is refused.
std::expected<std::optional<ImageFormat>, std::string> format_for_quality(
    std::optional<ImageFormat> format, bool quality_given);

// The image format from --quality, --format and the output's extension; none
// keeps the format the image was produced in.
std::expected<std::optional<ImageFormat>, std::string> resolve_output_format(
    bool quality_given, std::optional<ImageFormat> format,
    const std::optional<std::string>& output);

// Nothing may exist at `output` (links not followed) and its folder must.
std::expected<void, std::string> check_output_folder(const std::string& output);

// A path as a JSON string. Bytes that are not UTF-8 cannot stand in a
// result: "path contains invalid UTF-8 characters" (code failure). Every
// command that reports a path it writes asks here before it writes, so that
// the path it reports is the one it wrote.
cli_ipc::CliResult<json::Value> json_string_from_bytes(std::string_view bytes);

// The shown absolute path of a new file at `output` (code 6 on failure, or
// the refusal of json_string_from_bytes). A command that writes the file
// itself calls it before any other work, so that a refused name costs
// nothing.
cli_ipc::CliResult<std::string> resolve_new_output_path(const std::string& output);

// The shown canonical path of the existing folder `folder`, refused as above
// when it is not UTF-8.
cli_ipc::CliResult<std::string> resolve_output_folder(const std::string& folder);

bool is_pdf_extension(std::string_view extension);
std::string_view image_format_value(ImageFormat format);

// Re-encodes an image the app sent in another format than the one asked
// for. quillex-cli-images registers its own converter; without one the tool
// runs that program with `convert_image_option` and the format, the image on
// its standard input and the result on its output, so the tool itself loads
// no image codec.
using ImageConverter = std::expected<std::string, std::string> (*)(std::string_view bytes,
                                                                   ImageFormat to);
inline constexpr std::string_view convert_image_option = "--convert-image";
void set_image_converter(ImageConverter converter);
std::expected<std::string, std::string> convert_image(std::string_view bytes, ImageFormat to);
// The conversion by `program` run in that mode.
std::expected<std::string, std::string> convert_image_in(const fs::path& program,
                                                         std::string_view bytes, ImageFormat to);
// Paths are shown as they are on this system.
std::string display_path(const fs::path& path);

// Writes a new file at `output` from `bytes` or from the open descriptor
// `source`: a temporary file in the target's folder, moved into place without
// replacing anything, with one value of the shared file counter reserved for
// it. Returns the shown path of the file.
std::expected<std::string, std::string> write_output_file(const fs::path& data_folder,
                                                          const std::string& output,
                                                          std::string_view bytes);
std::expected<std::string, std::string> write_output_file_from(const fs::path& data_folder,
                                                               const std::string& output,
                                                               int source);
// What a saved output is synced with. The file itself always is, before it
// takes its name, so that a write that fails only when flushed fails the
// command. `file_and_folder` also syncs the folder after the move, so that
// the new name survives a crash; `file` leaves that to the system's own
// writeback, for captures, whose folder sync costs more than the rest of the
// save on a busy disk.
enum class OutputSync { file_and_folder, file };

// As write_output_file_from for the file `staged`, open as `source`, that is
// no longer needed where it is: on the same file system it is synced and
// renamed into place, elsewhere copied.
std::expected<std::string, std::string> move_output_file(
    const fs::path& data_folder, const std::string& output, const fs::path& staged, int source,
    OutputSync sync = OutputSync::file_and_folder);

// Saves an edited image of `input` beside it, named by the app's image name
// template (settings.json in `data_folder`) with "<stem>.edited" as the
// fallback; never replaces a file. Returns the shown path of the file.
std::expected<std::string, std::string> save_beside_input(const fs::path& data_folder,
                                                          const fs::path& input, ImageFormat format,
                                                          std::uint32_t width, std::uint32_t height,
                                                          std::string_view bytes);

// Sends an agent-inbox request and adds its annotation and, with `output`,
// the saved image's path to the answer.
cli_ipc::CliResult<json::Value> save_tool_result(const cli_ipc::SendRequest& send,
                                                 const fs::path& data_folder,
                                                 const cli_ipc::CliRequest& request,
                                                 const std::optional<std::string>& output);

// The text of the file's extension: after the last dot of the file name, not
// for names like ".png" or "..". None when there is no such dot.
std::optional<std::string> file_extension(const fs::path& path);

}  // namespace quillex::cli_front
