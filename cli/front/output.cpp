/*
 * Turns command results into new files, re-encodes images when another format is asked for, and
 * answers early questions about output paths and formats. Saves to a path the user gave meet in
 * place_new_output, which takes the counter lock, resolves the folder and hands the target to a
 * callback; that callback fills a temporary file and renames it, or moves a staged file.
 * save_beside_input stages its bytes itself and leaves the naming to file_names. save_tool_result
 * joins the steps: check the output, send the request, convert if needed, write. The path checks
 * run ahead of the work, but the no-replace rename has the last word on a taken name.
 */
#include "cli/front/output.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <future>
#include <system_error>

#include "quillex/platform/clock.hpp"
#include "quillex/platform/files.hpp"
#include "quillex/platform/process.hpp"
#include "shared/file_names/output_file.hpp"
#include "shared/image/image_format.hpp"
#include "shared/text/text.hpp"

namespace quillex::cli_front {

namespace {

namespace ct = command_tree;
using platform::UniqueFd;

// Upper limit for the screenshot that save_tool_result reads from the reply's folder.
constexpr std::uint64_t max_inbox_image = 20'000'000;
// A re-encoded image is at most a few times its source (JPEG to PNG).
constexpr std::size_t max_converted_image = 200'000'000;
// 9 * 1024 * 1024, the read limit for annotation.json.
constexpr std::uint64_t max_annotation = 9'437'184;
// 64 shifted left by 20 bits is 67,108,864, the read limit for settings.json.
constexpr std::uint64_t max_settings_file = 64ull << 20;

// Changes just A to Z, whatever the locale: 'P' (80) becomes 80 - 65 + 97 = 112, 'p'. Bytes of
// multi-byte UTF-8 characters pass through untouched.
std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// An output that was not given is not a dash: the test is false for nullopt.
bool is_dash_output(const std::optional<std::string>& output) {
    return output && cli_ipc::is_stdin_path(*output);
}

// A bare name such as "shot.png" has an empty parent, which canonical and stat would reject, so it
// becomes "."; "/a/shot.png" gives "/a".
fs::path folder_of(const fs::path& path) {
    fs::path parent = path.parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

std::unexpected<cli_ipc::CliError> invalid(std::string message) {
    return std::unexpected(
        cli_ipc::cli_error(cli_ipc::CliErrorCode::invalid_arguments, std::move(message)));
}

// `shown` when a result can hold it exactly.
cli_ipc::CliResult<std::string> reportable(std::string shown) {
    // The JSON value is built only as a test and dropped; the caller gets the original string
    // back.
    if (auto held = json_string_from_bytes(shown); !held) return std::unexpected(held.error());
    return shown;
}

// New files get the usual permissions of this user's files.
void apply_default_mode(int fd) { ::fchmod(fd, platform::user_file_mode()); }

using ContentWriter = std::function<std::expected<void, std::string>(int fd)>;
// Puts the new file at `target` (never replacing one); `shown` is its path as
// messages give it.
using Placer = std::function<std::expected<void, std::string>(
    const fs::path& folder, const fs::path& target, const std::string& shown)>;

// The counter value is stored before `place` runs and put back if anything after that fails, so a
// failed save uses up no number. `place` is called at most once, which move_output_file relies on.
std::expected<std::string, std::string> place_new_output(const fs::path& data_folder,
                                                         const std::string& output,
                                                         const Placer& place) {
    // Held until the function returns, so that the read, the store, the placing and a possible
    // put-back form one step for others that take this lock.
    auto lock = file_names::lock_file_counter(data_folder);
    if (!lock) return std::unexpected(lock.error().text());
    auto next = file_names::read_file_counter(data_folder);
    if (!next) return std::unexpected(next.error().text());
    if (auto stored = file_names::write_file_counter(data_folder, *next); !stored)
        return std::unexpected(stored.error().text());

    auto attempt = [&]() -> std::expected<std::string, std::string> {
        const fs::path typed(output);
        // A path ending in a slash, such as "out/", has no file name.
        if (typed.filename().empty())
            return std::unexpected(std::string("Choose an output file name."));
        std::error_code ec;
        // Only the folder is made canonical: fs::canonical needs an existing path, and the file
        // itself must not exist yet. Relative parts and links in the folder are resolved here, so
        // the target is absolute.
        const fs::path folder = fs::canonical(folder_of(typed), ec);
        if (ec)
            return std::unexpected(fmt::format("{}: {}", folder_of(typed).string(), ec.message()));
        const fs::path target = folder / typed.filename();
        // Checked before `place`, so a path that cannot be reported is refused while no file has
        // been made.
        auto shown = reportable(display_path(target));
        if (!shown) return std::unexpected(shown.error().message);
        if (auto placed = place(folder, target, *shown); !placed)
            return std::unexpected(placed.error());
        return *shown;
    };
    auto written = attempt();
    if (!written) {
        // With 42 read above, 42 was stored and a failure stores 41 again. If this write fails
        // too, its error is returned in place of the first one.
        if (auto back = file_names::write_file_counter(data_folder, *next - 1); !back)
            return std::unexpected(back.error().text());
    }
    return written;
}

// A temporary file in `folder` filled by `content`, synced and moved to
// `target`; the folder too with `file_and_folder`.
std::expected<void, std::string> write_through_temp(const fs::path& folder, const fs::path& target,
                                                    const std::string& shown,
                                                    const ContentWriter& content,
                                                    OutputSync sync = OutputSync::file_and_folder) {
    // Made in the target's own folder so that the rename stays within one file system and readers
    // never see a partly filled file under the final name.
    auto temp = platform::create_temp_file(folder, ".quillex-export-");
    if (!temp) return std::unexpected(temp.error().text());
    UniqueFd fd(temp->fd);
    // Every error after the temporary file exists must go through here, or the file would stay
    // behind in the user's folder.
    auto fail = [&](std::string message) -> std::expected<void, std::string> {
        ::unlink(temp->path.c_str());
        return std::unexpected(std::move(message));
    };
    // Set before the rename, so the file already has its permissions when its name appears.
    apply_default_mode(fd.get());
    if (auto written = content(fd.get()); !written) return fail(written.error());
    // The move below syncs too, yet says nothing of a failure: a write
    // that only fails when flushed must fail the command here.
    if (::fsync(fd.get()) != 0) return fail(platform::IoError::from_errno(errno).text());
    // release() gives up ownership first, so UniqueFd does not close the same number again, which
    // by then could belong to another file. EINTR is accepted because a Linux close has already
    // let go of the descriptor.
    if (::close(fd.release()) != 0 && errno != EINTR)
        return fail(platform::IoError::from_errno(errno).text());
    // Synced above: the move needs only its folder synced.
    if (auto moved = platform::rename_no_replace(temp->path, target, false); !moved)
        return fail(fmt::format("{}: {}", shown, moved.error().text()));
    // By now the file is in place under its name, so the outcome of the folder sync does not
    // change the result.
    if (sync == OutputSync::file_and_folder) platform::sync_folder(folder);
    return {};
}

// fsync(fd) on a thread of its own, or here when none can start: 0, or the
// errno value of the failure.
std::future<int> flush_beside(int fd) {
    // errno belongs to the thread, so it has to be read on the one that ran fsync and carried back
    // as the value.
    auto flush = [fd] { return ::fsync(fd) == 0 ? 0 : errno; };
    try {
        // launch::async forces a real thread or an exception; the default policy could put the
        // flush off until get(). The returned future also waits in its destructor, so the thread
        // cannot outlive it.
        return std::async(std::launch::async, flush);
    } catch (const std::system_error&) {
        // Flushes right here and wraps the outcome in a future that is already complete, so the
        // caller's get() works the same either way.
        std::promise<int> done;
        done.set_value(flush());
        return done.get_future();
    }
}

// Copies from the current offset of `source` to its end and closes neither descriptor. A
// 150,000-byte file arrives as 65,536, 65,536 and 18,928 bytes, then a read of 0 ends the loop.
std::expected<void, std::string> copy_from(int source, int fd) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(source, buffer, sizeof buffer);
        // A signal that interrupts the read before any data came is no failure; the read is simply
        // repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(platform::IoError::from_errno(errno).text());
        if (n == 0) return {};
        if (auto written =
                platform::write_all(fd, std::string_view(buffer, static_cast<std::size_t>(n)));
            !written)
            return std::unexpected(written.error().text());
    }
}

// The path through a temporary file for content produced by a callback. It always syncs the
// folder, since it leaves write_through_temp's default in force.
std::expected<std::string, std::string> write_new_output(const fs::path& data_folder,
                                                         const std::string& output,
                                                         const ContentWriter& content) {
    return place_new_output(
        data_folder, output,
        [&](const fs::path& folder, const fs::path& target, const std::string& shown) {
            return write_through_temp(folder, target, shown, content);
        });
}

// A new temporary file in `folder` holding `bytes`, synced and closed.
std::expected<fs::path, std::string> stage_in(const fs::path& folder, std::string_view bytes) {
    // Unlike write_through_temp this stops before the rename: on success the file keeps its
    // temporary name and the caller must place or remove it. On failure nothing is left behind.
    auto temp = platform::create_temp_file(folder, ".quillex-export-");
    if (!temp) return std::unexpected(temp.error().text());
    UniqueFd fd(temp->fd);
    auto fail = [&](std::string message) -> std::expected<fs::path, std::string> {
        ::unlink(temp->path.c_str());
        return std::unexpected(std::move(message));
    };
    apply_default_mode(fd.get());
    if (auto written = platform::write_all(fd.get(), bytes); !written)
        return fail(written.error().text());
    if (::fsync(fd.get()) != 0) return fail(platform::IoError::from_errno(errno).text());
    if (::close(fd.release()) != 0 && errno != EINTR)
        return fail(platform::IoError::from_errno(errno).text());
    return temp->path;
}

// The app's image name template: empty when settings.json is missing, is not
// JSON, or holds the key twice or as another type.
std::expected<std::string, std::string> image_name_template(const fs::path& data_folder) {
    auto content = platform::read_file(data_folder / "settings.json", max_settings_file);
    if (!content) {
        // Only a missing file counts as "no template". Other read errors, such as a denied
        // permission, fail the save instead of quietly giving the file another name.
        if (content.error().code == ENOENT) return std::string();
        return std::unexpected(content.error().text());
    }
    json::ParseOptions options;
    // Makes parsing fail on a repeated key, which the next test turns into the empty template.
    options.reject_duplicate_keys = true;
    auto parsed = json::parse(*content, options);
    if (!parsed || !parsed->is_object()) return std::string();
    const json::Value* value = parsed->find("imageNameTemplate");
    if (value == nullptr || !value->is_string()) return std::string();
    return value->as_string();
}

// Accepts just the spellings of image_format_value. Anything else, "jpg" included, gives nullopt,
// which save_tool_result treats as a reason to convert.
std::optional<std::string> known_source_format(const json::Value& data) {
    const json::Value* format = data.find("format");
    if (format == nullptr || !format->is_string()) return std::nullopt;
    const std::string& f = format->as_string();
    if (f == "png" || f == "jpeg" || f == "webp") return f;
    return std::nullopt;
}

// Null means that none is registered and the external program is used. Being atomic, it can be set
// and read from different threads without a lock.
std::atomic<ImageConverter> registered_image_converter{nullptr};

}  // namespace

std::expected<std::string, std::string> convert_image_in(const fs::path& program,
                                                         std::string_view bytes, ImageFormat to) {
    platform::SpawnOptions spawn;
    spawn.program = program;
    spawn.arguments = {std::string(convert_image_option), std::string(image_format_value(to))};
    spawn.stdin_mode = platform::StdioMode::pipe;
    spawn.stdout_mode = platform::StdioMode::pipe;
    spawn.stderr_mode = platform::StdioMode::pipe;
    // The limit is one byte above the maximum so that the size check below can tell an image of
    // exactly 200,000,000 bytes, which is accepted, from a longer one.
    auto run = platform::run_captured(std::move(spawn), std::chrono::minutes(2), bytes,
                                      max_converted_image + 1);
    if (!run) return std::unexpected(run.error().text());
    if (!run->exit.success()) {
        // The program's own error output becomes the message; the fixed text stands in when it
        // printed nothing but white space.
        std::string reason(text::trim_white_space(run->err));
        if (reason.empty()) reason = "the image could not be converted";
        return std::unexpected(std::move(reason));
    }
    // An oversized result is refused whole rather than passed on cut short.
    if (run->out.size() > max_converted_image)
        return std::unexpected("the converted image is too large");
    return std::move(run->out);
}

// Passing null goes back to the external program.
void set_image_converter(ImageConverter converter) { registered_image_converter = converter; }

std::expected<std::string, std::string> convert_image(std::string_view bytes, ImageFormat to) {
    // The pointer is loaded once into a local, so the one tested is the one called even if another
    // thread changes the registration in between.
    if (ImageConverter convert = registered_image_converter) return convert(bytes, to);
    // The tool itself links no image codec: quillex-cli-images, next to it,
    // converts.
    auto self = platform::current_executable();
    if (!self) return std::unexpected("the program's own path is unknown");
    return convert_image_in(self->parent_path() / "quillex-cli-images", bytes, to);
}

// A raw screenshot counts even without an output. For the other commands the output must be given
// as the dash, and of the scroll and media subcommands only Stop and Frame can qualify.
bool writes_to_stdout(const ct::Commands& command) {
    if (const auto* shot = std::get_if<ct::Screenshot>(&command))
        return shot->raw || is_dash_output(shot->output);
    if (const auto* scroll = std::get_if<ct::Scroll>(&command)) {
        const auto* stop = std::get_if<ct::scroll::Stop>(&scroll->command);
        return stop != nullptr && stop->output && cli_ipc::is_stdin_path(stop->output->native());
    }
    if (const auto* media = std::get_if<ct::Media>(&command)) {
        const auto* frame = std::get_if<ct::media::Frame>(&media->command);
        return frame != nullptr && is_dash_output(frame->output);
    }
    if (const auto* edit = std::get_if<ct::Edit>(&command)) return is_dash_output(edit->output);
    return false;
}

// "a.tar.gz" gives "gz", while "photo" and ".png" give none. "photo." gives an empty string, not
// nullopt, because the dot is there.
std::optional<std::string> file_extension(const fs::path& path) {
    const std::string name = path.filename().string();
    // The last dot of ".." is at index 1, so the test for a leading dot would miss it and report
    // an empty extension.
    if (name == "..") return std::nullopt;
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    std::string extension = name.substr(dot + 1);
    // Such an extension is treated as absent, so it raises no format error here; the path itself
    // is refused later by reportable.
    if (!text::is_valid_utf8(extension)) return std::nullopt;
    return extension;
}

// An output without an extension, or no output at all, sets no format of its own. An extension
// that names no known format is refused even when --format is given.
std::expected<std::optional<ImageFormat>, std::string> resolve_output_format(
    bool quality_given, std::optional<ImageFormat> format,
    const std::optional<std::string>& output) {
    std::optional<ImageFormat> from_extension;
    if (output) {
        if (auto extension = file_extension(*output)) {
            from_extension = image::image_format_from_extension(*extension);
            if (!from_extension)
                return std::unexpected(
                    std::string("Choose a .png, .jpg, .jpeg, or .webp output file."));
        }
    }
    // --format png with "a.jpg" is refused; --format jpeg with "a.jpg" passes, since formats are
    // compared and not spellings.
    if (format && from_extension && *format != *from_extension)
        return std::unexpected(std::string("--format and the output extension must match."));
    // When both are present they are equal by now, so the order of preference only matters when
    // one is missing.
    return format_for_quality(format ? format : from_extension, quality_given);
}

std::expected<std::optional<ImageFormat>, std::string> format_for_quality(
    std::optional<ImageFormat> format, bool quality_given) {
    const std::optional<ImageFormat> choice = cli_ipc::implied_format(format, quality_given);
    // So a quality with "a.png" is an error rather than an ignored option.
    if (quality_given && choice != ImageFormat::jpeg)
        return std::unexpected(
            std::string("--quality applies to JPEG. Select a .jpg output or use --format jpeg."));
    return choice;
}

std::expected<void, std::string> check_output_folder(const std::string& output) {
    struct stat st {};
    // lstat makes a dangling link count as existing too. This is an early answer only: a file that
    // appears afterwards is caught by rename_no_replace.
    if (::lstat(output.c_str(), &st) == 0)
        return std::unexpected(file_names::output_exists_text(output));
    const fs::path folder = folder_of(fs::path(output));
    std::error_code ec;
    // Also false when the folder cannot be examined, so that case gives the same message.
    if (!fs::is_directory(folder, ec))
        return std::unexpected(fmt::format("Output folder {} does not exist.", folder.string()));
    return {};
}

cli_ipc::CliResult<std::string> resolve_new_output_path(const std::string& output) {
    if (auto checked = check_output_folder(output); !checked) return invalid(checked.error());
    const fs::path typed(output);
    // Reached by an empty output: lstat finds nothing, folder_of gives ".", which exists, and only
    // this test refuses it.
    if (typed.filename().empty()) return invalid("Choose an output file name.");
    std::error_code ec;
    const fs::path folder = fs::canonical(folder_of(typed), ec);
    if (ec) return invalid(fmt::format("{}: {}", folder_of(typed).string(), ec.message()));
    return reportable(display_path(folder / typed.filename()));
}

// A folder that does not exist is an invalid argument; one that exists but cannot be resolved is a
// general failure.
cli_ipc::CliResult<std::string> resolve_output_folder(const std::string& folder) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        return invalid(fmt::format("Output folder {} does not exist.", folder));
    const fs::path canonical = fs::canonical(folder, ec);
    if (ec)
        return std::unexpected(cli_ipc::cli_error(cli_ipc::CliErrorCode::failure, ec.message()));
    return reportable(display_path(canonical));
}

// Checks the whole string and never repairs it. reportable and save_beside_input call it just for
// the refusal.
cli_ipc::CliResult<json::Value> json_string_from_bytes(std::string_view bytes) {
    if (!text::is_valid_utf8(bytes))
        return std::unexpected(cli_ipc::cli_error(cli_ipc::CliErrorCode::failure,
                                                  std::string(cli_ipc::invalid_path_message)));
    return json::Value(bytes);
}

// Expects the text without its dot, as file_extension returns it: "PDF" matches, ".pdf" does not.
bool is_pdf_extension(std::string_view extension) { return lower_ascii(extension) == "pdf"; }

// These words serve as the converter's argument, as the reply's "format" value and, except for
// JPEG, as a file extension, so a changed spelling affects all three.
std::string_view image_format_value(ImageFormat format) {
    switch (format) {
        case ImageFormat::png:
            return "png";
        case ImageFormat::jpeg:
            return "jpeg";
        case ImageFormat::webp:
            return "webp";
    }
    // Reached only by a value outside the three enumerators.
    return "png";
}

// Returns the path's bytes unchecked; whoever puts them in a result passes them through reportable
// or json_string_from_bytes first.
std::string display_path(const fs::path& path) { return path.string(); }

std::expected<std::string, std::string> write_output_file(const fs::path& data_folder,
                                                          const std::string& output,
                                                          std::string_view bytes) {
    // The callback holds a view, not a copy. That is enough because it runs before this call
    // returns.
    return write_new_output(data_folder, output,
                            [bytes](int fd) -> std::expected<void, std::string> {
                                if (auto written = platform::write_all(fd, bytes); !written)
                                    return std::unexpected(written.error().text());
                                return {};
                            });
}

// Starts at the current offset of `source` and leaves the descriptor open for the caller.
std::expected<std::string, std::string> write_output_file_from(const fs::path& data_folder,
                                                               const std::string& output,
                                                               int source) {
    return write_new_output(data_folder, output,
                            [source](int fd) { return copy_from(source, fd); });
}

// Chooses between three ways: a source that is not a regular file is streamed, one on another
// device is copied, and one on the same device is flushed and renamed. After a copy the staged
// file is still there.
std::expected<std::string, std::string> move_output_file(const fs::path& data_folder,
                                                         const std::string& output,
                                                         const fs::path& staged, int source,
                                                         OutputSync sync) {
    struct stat st {};
    if (::fstat(source, &st) != 0)
        return std::unexpected(platform::IoError::from_errno(errno).text());
    // A pipe, for example, has no size to rewind or name to move, so its bytes are read through to
    // the end.
    if (!S_ISREG(st.st_mode)) return write_output_file_from(data_folder, output, source);
    // Another file system: the bytes are copied, and the copy is what is
    // flushed.
    auto copy = [&](const fs::path& folder, const fs::path& target,
                    const std::string& shown) -> std::expected<void, std::string> {
        // The offset may be anywhere, such as at the end after the file was written; without the
        // rewind the copy could be short or empty.
        if (::lseek(source, 0, SEEK_SET) != 0)
            return std::unexpected(platform::IoError::from_errno(errno).text());
        return write_through_temp(
            folder, target, shown, [source](int fd) { return copy_from(source, fd); }, sync);
    };
    // A folder on another device is known to take a copy: neither a flush
    // nor a mode change of the staged file, which would wait on its own disk
    // for a file that is not kept. A move that fails across mounts of one
    // file system still falls back to the copy below.
    if (struct stat there{};
        ::stat(folder_of(fs::path(output)).c_str(), &there) == 0 && there.st_dev != st.st_dev)
        return place_new_output(data_folder, output, copy);
    // Comes before the flush starts, so the flush covers the new mode as well.
    apply_default_mode(source);
    // As for a written file: the user's file is on disk before it has its
    // name, and a failed flush fails the command. The flush runs while the
    // counter's value is flushed: each waits for the disk's journal, and side
    // by side they share a commit.
    std::future<int> flushed = flush_beside(source);
    return place_new_output(
        data_folder, output,
        [&](const fs::path& folder, const fs::path& target,
            const std::string& shown) -> std::expected<void, std::string> {
            // get() may be called once on a future, which holds because the callback runs at most
            // once. A failed flush returns before the rename, so the name is never taken.
            if (const int err = flushed.get(); err != 0)
                return std::unexpected(platform::IoError::from_errno(err).text());
            // Only the user's folder is synced after the move: the request
            // folder the file leaves is removed when the command ends.
            auto moved = platform::rename_no_replace(staged, target, false);
            if (moved) {
                if (sync == OutputSync::file_and_folder) platform::sync_folder(folder);
                return {};
            }
            // EXDEV alone leads to a copy. Other errors, such as a name already taken, would meet
            // the copy as well and are reported at once.
            if (moved.error().code != EXDEV)
                return std::unexpected(fmt::format("{}: {}", shown, moved.error().text()));
            return copy(folder, target, shown);
        });
}

std::expected<std::string, std::string> save_beside_input(const fs::path& data_folder,
                                                          const fs::path& input, ImageFormat format,
                                                          std::uint32_t width, std::uint32_t height,
                                                          std::string_view bytes) {
    auto name_template = image_name_template(data_folder);
    if (!name_template) return std::unexpected(name_template.error());
    std::error_code ec;
    const fs::path folder = fs::canonical(folder_of(input), ec);
    if (ec) return std::unexpected(ec.message());
    // The name comes from the template and the input's stem made UTF-8; the
    // folder is the input's own.
    if (auto held = json_string_from_bytes(display_path(folder)); !held)
        return std::unexpected(held.error().message);
    // Staged in the destination folder itself, so that giving it its name is a rename and not a
    // copy.
    auto staged = stage_in(folder, bytes);
    if (!staged) return std::unexpected(staged.error());

    file_names::FileNameRequest request;
    request.name_template = std::move(*name_template);
    // For "pics/cat.tiff" this is "cat.edited", which keeps the result apart from its source.
    request.fallback = text::to_valid_utf8(input.stem().string()) + ".edited";
    // JPEG files get the usual "jpg"; the other formats use their value as the extension.
    request.extension =
        format == ImageFormat::jpeg ? "jpg" : std::string(image_format_value(format));
    request.type = "edit";
    request.width = width;
    request.height = height;
    // A failed reservation deletes the staged file and gives the number back.
    auto placed = file_names::reserve_output_file(
        data_folder, file_names::StagedFile{*staged, false, std::nullopt}, folder,
        platform::system_clock().local_now(), request, std::nullopt);
    if (!placed) return std::unexpected(placed.error().text());
    return display_path(*placed);
}

// `output` decides how much is done: without it the answer and its annotation are returned and the
// image is not read; with it a missing image is an error.
cli_ipc::CliResult<json::Value> save_tool_result(const cli_ipc::SendRequest& send,
                                                 const fs::path& data_folder,
                                                 const cli_ipc::CliRequest& request,
                                                 const std::optional<std::string>& output) {
    std::optional<ImageFormat> requested;
    if (output) {
        // The name and its format are checked before anything is sent, so a refused output costs
        // no request. The path is discarded, because write_output_file resolves it again.
        if (auto checked = resolve_new_output_path(*output); !checked)
            return std::unexpected(checked.error());
        auto format = resolve_output_format(false, std::nullopt, output);
        if (!format) return invalid(format.error());
        // Stays empty for an output without an extension, and the image is then saved in the
        // format it came in.
        requested = *format;
    }
    auto reply = send(request, std::nullopt);
    if (!reply) return std::unexpected(reply.error());
    // Only the data is moved out. `reply` has to stay alive, since its folder is read further
    // down.
    json::Value data = std::move(reply->data);
    auto failure = [](std::string message) {
        return std::unexpected(
            cli_ipc::cli_error(cli_ipc::CliErrorCode::failure, std::move(message)));
    };
    // No hand-off is no error on its own, but a file asked for cannot be
    // written: say why, before a missing image reads as the output's fault.
    if (output && data.is_null())
        return failure(request.command == cli_ipc::Command::get_latest_annotation
                           ? "The agent inbox is empty; nothing was written."
                           : "No handoff with this ID is in the agent inbox; nothing was written.");

    const fs::path annotation = reply->folder.path() / "annotation.json";
    std::error_code ec;
    // The annotation is optional: when absent, the answer simply goes without it. One that is
    // present but unreadable or not JSON fails the command.
    if (fs::is_regular_file(annotation, ec)) {
        auto bytes = cli_ipc::read_mailbox_file(annotation, max_annotation);
        if (!bytes) return failure(bytes.error());
        auto parsed = json::parse(*bytes);
        if (!parsed) return failure(parsed.error().to_string());
        // A null answer gets this far only when no output was asked for; it becomes an object so
        // that the annotation has somewhere to go.
        if (data.is_null()) data = json::Object{};
        if (data.is_object()) data["annotation"] = std::move(*parsed);
    }
    if (!output) return data;

    auto image = cli_ipc::read_mailbox_file(reply->folder.path() / cli_ipc::screenshot_file_name,
                                            max_inbox_image);
    if (!image) return failure(image.error());
    std::string bytes = std::move(*image);
    const std::optional<std::string> source =
        data.is_object() ? known_source_format(data) : std::nullopt;
    // For "a.jpg" and a reply marked "png", "png" differs from "jpeg" and the image is converted;
    // a reply marked "jpeg" is saved byte for byte. An unknown source format is always converted,
    // so the content matches the extension.
    if (requested && (!source || *source != image_format_value(*requested))) {
        auto converted = convert_image(bytes, *requested);
        if (!converted) return failure(converted.error());
        bytes = std::move(*converted);
        if (data.is_null()) data = json::Object{};
        // Replaces the reply's format so that the answer describes the saved file and not the
        // image that was received.
        if (data.is_object()) data["format"] = std::string(image_format_value(*requested));
    }
    auto written = write_output_file(data_folder, *output, bytes);
    if (!written) return failure(written.error());
    if (data.is_null()) data = json::Object{};
    // Takes the path from the finished write, so it names a file that was really created.
    if (data.is_object()) data["path"] = *written;
    return data;
}

}  // namespace quillex::cli_front
