/*
 * Validates a shot recipe, or runs it by capturing the chosen shots for each locale and saving
 * them as images under an output root. run_shot_recipe loads and reads the recipe, run_command
 * settles everything that holds for the whole run, and run_recipe_shot takes one shot from its
 * templates to the saved file. An error before the first shot ends the command, while a failed
 * shot is noted in its own result and the others go on unless fail_fast is set. The recipe file
 * and the root folder stay open throughout, and outputs are checked and written through the open
 * folder instead of by full path.
 */
#include "cli/shots/run.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

#include "cli/front/entry.hpp"
#include "cli/front/output.hpp"
#include "cli/front/runner_detail.hpp"
#include "cli/images/local_images.hpp"
#include "quillex/platform/files.hpp"
#include "shared/image_edit/edit.hpp"
#include "shared/image_edit/image_io.hpp"
#include "shared/json/record.hpp"
#include "shared/text/text.hpp"
#include "shared/text_scan/unicode_case.hpp"

namespace quillex::shots {

namespace {

namespace ct = command_tree;
namespace ie = image_edit;
using cli_ipc::CliError;
using cli_ipc::CliErrorCode;
namespace fs = std::filesystem;

// 1,024 × 1,024. Serves twice, against the size the system reports and as the limit of the read
// itself.
constexpr std::uint64_t max_recipe_bytes = 1'048'576;

CliError error(CliErrorCode code, std::string message) { return {std::move(message), code}; }
// The result names only the error type, so the same helper can return from functions with
// different value types.
std::unexpected<CliError> fail(CliErrorCode code, std::string message) {
    return std::unexpected(error(code, std::move(message)));
}

std::string system_text(int err) { return platform::IoError::from_errno(err).text(); }

// A descriptor that closes itself.
struct Fd {
    // Negative means no descriptor, which is the state after a move or a reset and the one
    // operator bool tests for.
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    // The source is left with -1, so exactly one object closes the descriptor.
    Fd(Fd&& o) noexcept : fd(std::exchange(o.fd, -1)) {}
    Fd& operator=(Fd&& o) noexcept {
        // Without this test a move onto itself would close the descriptor it is meant to keep.
        if (this != &o) {
            reset();
            fd = std::exchange(o.fd, -1);
        }
        return *this;
    }
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        // The system may hand the same number out again after the close, so it must not be kept
        // and closed a second time.
        fd = -1;
    }
    explicit operator bool() const { return fd >= 0; }
};

// Device and inode together name a file whatever path leads to it, so check_output_target knows
// the recipe even under another hard link.
struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
};

struct LoadedRecipe {
    // Bytes that are not JSON are kept as an issue and not as a CliError, since the caller reports
    // them in the same form as the reader's issues.
    std::expected<json::Value, RecipeIssue> document;
    Identity identity;
    // An inode number cannot pass to a new file while this one is open, so the identity keeps its
    // meaning even if the recipe's name is removed during the run.
    Fd file;  // held until the command ends
};

std::expected<LoadedRecipe, CliError> load_recipe(const std::string& path) {
    // O_NOFOLLOW makes the open fail with ELOOP when the last part of the path is a link.
    // O_NONBLOCK keeps it from waiting when the path is a pipe without a writer; the check for a
    // regular file then refuses that.
    Fd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    const std::string not_regular =
        fmt::format("{}: The recipe must be a regular JSON file.", path);
    if (!file) {
        if (errno == ELOOP) return fail(CliErrorCode::failure, not_regular);
        return fail(CliErrorCode::failure, fmt::format("{}: {}", path, system_text(errno)));
    }
    struct stat st {};
    // Asks about the descriptor and not the path, so the file that is checked is the one that is
    // read.
    if (::fstat(file.fd, &st) != 0) return fail(CliErrorCode::failure, system_text(errno));
    if (!S_ISREG(st.st_mode)) return fail(CliErrorCode::failure, not_regular);
    if (static_cast<std::uint64_t>(st.st_size) > max_recipe_bytes)
        return fail(CliErrorCode::failure,
                    "The recipe must be a regular JSON file of at most 1 MiB.");
    // The file may have grown since its size was taken, so the read has the limit too and reports
    // EFBIG when it is passed.
    auto bytes = platform::read_all(file.fd, max_recipe_bytes);
    if (!bytes) {
        if (bytes.error().code == EFBIG)
            return fail(CliErrorCode::failure, "The recipe must be at most 1 MiB.");
        return fail(CliErrorCode::failure, bytes.error().text());
    }
    // An expected needs a state from the start, so the document begins as an empty issue; one of
    // the two branches below replaces it. The numbers from st are copies and stay valid when the
    // file is moved.
    LoadedRecipe out{std::unexpected(RecipeIssue{}), {st.st_dev, st.st_ino}, std::move(file)};
    if (auto parsed = json::parse(*bytes))
        out.document = std::move(*parsed);
    else
        out.document = std::unexpected(root_issue(parsed.error().to_string()));
    return out;
}

// Both forms go to standard error. JSON is a single object on one line with all issues inside;
// text is one line for each issue, such as: quillex-cli: shot "a" $.shots[0].delay: message. The
// number returned becomes the result of the command.
int report_invalid(bool json_output, const std::vector<RecipeIssue>& issues) {
    std::string text;
    if (json_output) {
        json::Array list;
        for (const RecipeIssue& issue : issues) {
            json::Object o;
            o.emplace("error", json::Value(issue.message));
            o.emplace("path", json::Value(issue.path));
            // The key is present even for an issue that belongs to no shot, so every entry has the
            // same three keys.
            o.emplace("shot", issue.shot ? json::Value(*issue.shot) : json::Value());
            list.emplace_back(std::move(o));
        }
        json::Object o;
        o.emplace("code", json::Value("invalid_arguments"));
        o.emplace("error", json::Value("The recipe is invalid."));
        o.emplace("issues", json::Value(std::move(list)));
        text = json::write_compact(json::Value(std::move(o))) + "\n";
    } else {
        for (const RecipeIssue& issue : issues)
            text += fmt::format("quillex-cli: {}{}: {}\n",
                                issue.shot ? "shot " + json::quote(*issue.shot) + " " : "",
                                issue.path, issue.message);
    }
    (void)platform::write_all(2, text);
    return cli_ipc::error_code_number(CliErrorCode::invalid_arguments);
}

// Turns name=value texts into the variables that take the place of the recipe's defaults. The
// first bad one ends the reading, and a name has to be known to the recipe, so a typing mistake is
// not silently ignored.
std::expected<Variables, CliError> read_overrides(const ShotRecipe& recipe,
                                                  const std::vector<std::string>& assignments) {
    Variables out;
    for (const std::string& text : assignments) {
        // The first equals sign splits, so a value may hold more of them: theme=a=b sets theme to
        // "a=b", and theme= sets it to an empty text.
        const std::size_t eq = text.find('=');
        if (eq == std::string::npos)
            return fail(CliErrorCode::invalid_arguments, "--var expects a name=value assignment.");
        const std::string name = text.substr(0, eq);
        const std::string value = text.substr(eq + 1);
        const bool known = recipe.variables.contains(name);
        // A recipe that lists locales accepts this name without declaring a variable for it.
        const bool locale = name == "locale" && (known || !recipe.locales.empty());
        if (!known && !locale)
            return fail(CliErrorCode::invalid_arguments,
                        fmt::format("Unknown recipe variable {}.", json::quote(name)));
        if (name == "locale" && (is_blank(value) || has_control_character(value)))
            return fail(CliErrorCode::invalid_arguments,
                        "--var locale requires a non-empty value without control characters.");
        // emplace leaves an existing entry alone and says so, which is how a second assignment of
        // the same name is noticed.
        if (!out.emplace(name, value).second)
            return fail(
                CliErrorCode::invalid_arguments,
                fmt::format("Recipe variable {} was assigned more than once.", json::quote(name)));
    }
    return out;
}

// A folder opened without following a link; anything but a plain folder is
// refused. The error keeps the system's code, so a missing folder is told
// apart from the others.
std::expected<Fd, platform::IoError> open_output_directory(int at, const std::string& name) {
    // O_NOFOLLOW covers only the last part of a path. Callers therefore pass a single name
    // relative to an open folder, or a path already made canonical.
    Fd fd(::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        // A link or a plain file in the folder's place shows up as one of these two codes.
        if (errno == ELOOP || errno == ENOTDIR)
            return std::unexpected(
                platform::IoError::custom("Output directories must be regular directories."));
        return std::unexpected(platform::IoError::from_errno(errno));
    }
    return fd;
}

// The path is for naming files in results; the descriptor is what files are looked up and written
// through.
struct OutputRoot {
    fs::path path;
    Fd directory;  // none: a dry run whose root does not exist
};

// Settles the root in an order that matters: test that its name can be reported, make the folders,
// resolve the path, open it. A dry run leaves out the making and may end without a descriptor.
std::expected<OutputRoot, CliError> prepare_output_root(const ct::shots::Run& c) {
    // Without an output option the root is the folder of the recipe: "a/b.json" gives "a". A bare
    // "b.json" gives an empty text, which the next line turns into the current folder.
    std::string given = c.out ? *c.out : fs::path(c.recipe).parent_path().string();
    if (given.empty()) given = ".";
    auto failed = [&](const std::string& why) {
        return fail(CliErrorCode::failure, fmt::format("Output root {}: {}", given, why));
    };
    // Every shot's result names its file under the root, so a root that no
    // result can hold is refused before a folder is made.
    auto reportable = [](const fs::path& root) -> std::expected<void, CliError> {
        if (auto held = cli_front::json_string_from_bytes(root.native()); !held)
            return std::unexpected(held.error());
        return {};
    };
    std::error_code ec;
    // A dry run must not change the disk. weakly_canonical accepts a path whose end does not exist
    // yet, so the name can be tested before any folder is made.
    if (!c.dry_run) {
        // What cannot be resolved yet the making of the folders reports.
        if (const fs::path planned = fs::weakly_canonical(given, ec); !ec)
            if (auto held = reportable(planned); !held) return std::unexpected(held.error());
        if (auto made = platform::create_folders(given); !made) return failed(made.error().text());
    }
    // canonical needs the whole path to exist, so it has to come after the folders are made.
    const fs::path canonical = fs::canonical(given, ec);
    if (ec) {
        // Only a missing root is forgiven, and only in a dry run. The returned root has no
        // descriptor, which tells run_recipe_shot that there is nothing on disk to check.
        if (c.dry_run && ec == std::errc::no_such_file_or_directory) {
            const fs::path absolute = fs::absolute(given, ec);
            if (ec) return failed(ec.message());
            if (auto held = reportable(absolute.lexically_normal()); !held)
                return std::unexpected(held.error());
            return OutputRoot{absolute.lexically_normal(), Fd()};
        }
        return failed(ec.message());
    }
    // Needed in addition to the first test, which a dry run skips and which passes over a path
    // that could not be resolved then.
    if (auto held = reportable(canonical); !held) return std::unexpected(held.error());
    // Links are already resolved in the canonical path, so a root given through a link is accepted
    // although the open itself follows none.
    auto opened = open_output_directory(AT_FDCWD, canonical.string());
    if (!opened) return failed(opened.error().text());
    return OutputRoot{canonical, std::move(*opened)};
}

// Nothing, or why the output may not be written.
std::expected<void, std::string> check_output_target(int folder, const std::string& name,
                                                     const Identity& recipe, bool overwrite) {
    struct stat st {};
    // Looks at the entry itself and not where it leads, so a link counts as something other than a
    // regular file, even when its target is missing.
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return {};
        return std::unexpected(system_text(errno));
    }
    // Comes before the overwrite test, as --overwrite must not lift this rule.
    if (st.st_dev == recipe.device && st.st_ino == recipe.inode)
        return std::unexpected(std::string("The output would replace the recipe itself."));
    if (!S_ISREG(st.st_mode))
        return std::unexpected(std::string("The output exists and is not a regular file."));
    if (!overwrite)
        return std::unexpected(
            std::string("The output already exists. Use --overwrite to replace it."));
    return {};
}

// Puts the bytes into a temporary file in the target's own folder and renames it into place, so
// the final name does not show a half-written image. Folders are made on the way as needed. Each
// one is opened relative to the one before it, and the temporary file is removed if a later step
// fails.
std::expected<void, std::string> write_recipe_output(const OutputRoot& root,
                                                     const OutputPath& relative,
                                                     const Identity& recipe, bool overwrite,
                                                     std::span<const std::uint8_t> bytes) {
    if (!root.directory) return std::unexpected(std::string("Missing output root."));
    // at is a borrowed number, so the opened folders have to stay in this list until the rename is
    // done. The root's descriptor is not in it and remains open for the next shot.
    std::vector<Fd> folders;
    int at = root.directory.fd;
    // The last component is the file name and is left out: shots/de/a.png opens shots and then de.
    for (std::size_t i = 0; i + 1 < relative.components.size(); ++i) {
        const std::string& part = relative.components[i];
        auto opened = open_output_directory(at, part);
        // EEXIST is let through, since the folder may have been made by someone else in the
        // meantime, or the name may belong to something that is no folder. The second open tells
        // the two apart.
        if (!opened && ::mkdirat(at, part.c_str(), 0755) != 0 && errno != EEXIST)
            return std::unexpected(system_text(errno));
        if (!opened) opened = open_output_directory(at, part);
        if (!opened) return std::unexpected(opened.error().text());
        folders.push_back(std::move(*opened));
        at = folders.back().fd;
    }
    const std::string& name = relative.components.back();
    std::string temp;
    Fd file;
    // The attempt number is part of the name, so two tries never use the same one: with 0x00abcd
    // as the random part, attempt 10 gives .tmp00abcd000a.
    for (int attempt = 0; attempt < 100 && !file; ++attempt) {
        temp = fmt::format(".tmp{:06x}{:04x}", static_cast<unsigned>(::random()) & 0xFFFFFF,
                           static_cast<unsigned>(attempt));
        // O_EXCL refuses a name that is taken, so no existing file is opened for writing. That
        // refusal is the only error worth another try.
        file = Fd(::openat(at, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                           platform::user_file_mode()));
        if (!file && errno != EEXIST) return std::unexpected(system_text(errno));
    }
    if (!file) return std::unexpected(std::string("too many temporary files exist"));
    // Arguments are built before the call, so system_text(errno) has read the code by the time
    // unlinkat could change it.
    auto removed = [&](std::string why) {
        ::unlinkat(at, temp.c_str(), 0);
        return std::unexpected(std::move(why));
    };
    if (auto written = platform::write_all(file.fd, bytes); !written)
        return removed(written.error().text());
    // The data has to be on disk before the rename, or a crash could leave the final name on an
    // incomplete file.
    if (::fsync(file.fd) != 0) return removed(system_text(errno));
    file.reset();
    // run_recipe_shot made the same check before the capture, but delays and captures take time
    // and the target may have changed since.
    if (auto checked = check_output_target(at, name, recipe, overwrite); !checked)
        return removed(checked.error());
    // Without overwrite the kernel itself refuses an existing name as part of the move. The check
    // above leaves a gap between looking and moving in which a file could appear, and this closes
    // it.
    const int moved = overwrite ? ::renameat(at, temp.c_str(), at, name.c_str())
                                : ::renameat2(at, temp.c_str(), at, name.c_str(), RENAME_NOREPLACE);
    if (moved != 0) {
        // The same words as in check_output_target, so the message does not depend on which of the
        // two noticed the file.
        if (errno == EEXIST)
            return removed("The output already exists. Use --overwrite to replace it.");
        return removed(system_text(errno));
    }
    ::fsync(at);
    return {};
}

// The components compared one by one.
using PlannedPaths = std::set<std::vector<std::string>>;

json::Value size_json(std::uint32_t width, std::uint32_t height) {
    json::Object o;
    o.emplace("width", json::Value(width));
    o.emplace("height", json::Value(height));
    return json::Value(std::move(o));
}

std::string size_text(std::uint32_t w, std::uint32_t h) { return fmt::format("{} × {}", w, h); }

// Shared by the fitting of windows and by the last size check, so a wrong size reads the same
// wherever it is found.
std::string measured_message(std::uint32_t w, std::uint32_t h, const PixelSize& wanted) {
    return fmt::format("Measured {} pixels. Wanted {} pixels.", size_text(w, h),
                       size_text(wanted.width, wanted.height));
}

// Holds nothing but references, so it must not outlive the objects in run_command. planned and
// result are the two it writes to. The result fills up as the shot proceeds, so a failure keeps
// what was found before it.
struct ShotRun {
    const Shot& shot;
    const LocaleScope& scope;
    const OutputRoot& root;
    const Identity& recipe;
    const ct::shots::Run& options;
    // One set for the whole run, across shots and locales, as two of them may expand to the same
    // path.
    PlannedPaths& planned;
    const cli_front::RunContext& context;
    json::Object& result;
};

// Takes one shot of one locale through to its file. Templates, path, title pattern and target are
// checked first, so a shot that cannot be saved fails before any delay or capture. A dry run ends
// after these checks. Then come the capture, the fit to the wanted size, the edits, the encoding
// and the write.
std::expected<void, CliError> run_recipe_shot(const ShotRun& run) {
    const Shot& shot = run.shot;
    auto expanded = expand_recipe_template(shot.output, run.scope, TemplateMode::output);
    if (!expanded) return fail(CliErrorCode::invalid_arguments, expanded.error());
    auto relative = check_recipe_output_path(*expanded);
    if (!relative) return fail(CliErrorCode::invalid_arguments, relative.error());
    fs::path full = run.root.path;
    for (const std::string& part : relative->components) full /= part;
    // File names may hold bytes that are not valid UTF-8, which JSON text cannot carry. This form
    // is for results and messages only; the file is reached through the components.
    const std::string full_text = text::to_valid_utf8(full.string());
    // Stored early, so that the result of a shot that fails later still names its file.
    run.result.insert_or_assign("path", json::Value(full_text));
    // Compiled for each scope, as the pattern may contain variables whose values differ between
    // locales.
    std::optional<text_scan::Regex> pattern;
    const auto* window = std::get_if<WindowTarget>(&shot.target);
    if (window && window->title_pattern) {
        auto compiled = compile_title_pattern(*window->title_pattern, run.scope);
        if (!compiled) return fail(CliErrorCode::invalid_arguments, compiled.error());
        pattern = std::move(*compiled);
    }
    // Only a dry run gets here without a descriptor; as its root does not exist, no target can be
    // in the way.
    if (run.root.directory) {
        std::vector<Fd> folders;
        int at = run.root.directory.fd;
        bool all_exist = true;
        // The same walk as in write_recipe_output, but nothing is made.
        for (std::size_t i = 0; i + 1 < relative->components.size(); ++i) {
            auto opened = open_output_directory(at, relative->components[i]);
            if (!opened) {
                // Below a missing folder there can be no existing target, so the walk stops and
                // the target check is left out.
                if (opened.error().code == ENOENT) {
                    all_exist = false;
                    break;
                }
                return fail(CliErrorCode::failure,
                            fmt::format("{}: {}", full_text, opened.error().text()));
            }
            folders.push_back(std::move(*opened));
            at = folders.back().fd;
        }
        if (all_exist)
            if (auto checked = check_output_target(at, relative->components.back(), run.recipe,
                                                   run.options.overwrite);
                !checked)
                return fail(CliErrorCode::failure,
                            fmt::format("{}: {}", full_text, checked.error()));
    }
    if (run.options.dry_run) {
        // In a real run the second of two shots with one path finds the file of the first and
        // fails. A dry run writes nothing, so the set of planned paths produces the same refusal.
        // With overwrite the condition ends early and nothing is recorded.
        if (!run.options.overwrite && !run.planned.insert(relative->components).second)
            return fail(CliErrorCode::failure,
                        "Another shot already plans to write this path. Use --overwrite to "
                        "replace it.");
        run.result.insert_or_assign("status", json::Value("planned"));
        // Nothing has been measured in a dry run, so a size appears only if the recipe asks for
        // one.
        if (shot.size)
            run.result.insert_or_assign("size", size_json(shot.size->width, shot.size->height));
        return {};
    }

    cli_ipc::Screenshot request;
    // PNG whatever the output's extension says, as the image is still to be edited here. It loses
    // nothing on the way, and the final format is applied once at the end.
    request.format = cli_ipc::ImageFormat::png;
    request.return_image = true;
    cli_ipc::ScreenshotOptions options;
    options.cursor = shot.cursor;
    options.stream_output = true;
    options.recipe = cli_ipc::RecipeCapture{};
    if (const auto* monitor = std::get_if<MonitorTarget>(&shot.target)) {
        options.monitor_id = monitor->id;
        options.delay_ms = shot.delay_ms;
    } else if (const auto* region = std::get_if<RegionTarget>(&shot.target)) {
        request.region =
            cli_ipc::Rect{region->rect.x, region->rect.y, region->rect.width, region->rect.height};
        options.delay_ms = shot.delay_ms;
    } else {
        // For a window the delay is spent here, before the listing, so that a window which opens
        // meanwhile can be found. It is not put into the request, which would make the wait happen
        // twice.
        if (shot.delay_ms) std::this_thread::sleep_for(std::chrono::milliseconds(*shot.delay_ms));
        auto listed = run.context.send(
            cli_front::detail::make_request(cli_ipc::Command::windows, cli_ipc::Windows{}),
            std::nullopt);
        if (!listed) return std::unexpected(listed.error());
        auto windows = read_listed_windows(listed->data);
        // data has been read by now, and removing the folder before the error is looked at means
        // that neither outcome leaves it behind.
        listed->folder.remove();
        if (!windows) return fail(CliErrorCode::failure, windows.error());
        const auto matches =
            matching_windows(*windows, window->app_name, pattern ? &*pattern : nullptr);
        // No match lists all windows, to show what could have been meant; several matches list
        // just those, to show what has to be told apart.
        if (matches.empty())
            return fail(CliErrorCode::failure,
                        candidates_message("No window matches. Visible candidates", *windows));
        if (matches.size() > 1)
            return fail(CliErrorCode::failure,
                        candidates_message("Multiple windows match. Matching candidates", matches));
        // Exactly one match is left at this point, since none and several have both returned
        // above.
        request.window = cli_ipc::WindowTarget{matches.front().id};
        // The wanted size goes along with the request. The capture may still come back in another
        // size, which is why it is compared again below.
        if (shot.size)
            options.recipe->window_size = cli_ipc::PixelSize{shot.size->width, shot.size->height};
    }
    request.options = options;
    auto reply = run.context.send(
        cli_front::detail::make_request(cli_ipc::Command::screenshot, std::move(request)),
        std::nullopt);
    if (!reply) return std::unexpected(reply.error());
    auto captured = ie::check_image_input_file(reply->folder.path() / "screenshot");
    // Noted before the capture's own error is looked at, so the result tells that a window was
    // resized even when the shot then fails. result_text_line adds it to error lines too.
    if (const json::Value* resized = reply->data.find("windowResize"))
        run.result.insert_or_assign("windowResize", *resized);
    // The image has been loaded and the reply's data used by now, so the folder can go before any
    // further return.
    reply->folder.remove();
    if (!captured) return fail(CliErrorCode::failure, captured.error());
    image::Image image = std::move(*captured);
    // A window follows the recipe's mismatch policy, with failure when none is given. A monitor or
    // region is scaled to the wanted size without asking. Both happen before the edits, so the
    // edits work on an image of that size.
    if (shot.size && (image.width != shot.size->width || image.height != shot.size->height)) {
        if (window) {
            auto fitted = fit_window_capture(std::move(image), *shot.size,
                                             shot.size_mismatch.value_or(SizeMismatchPolicy::fail));
            if (!fitted) return std::unexpected(fitted.error());
            image = std::move(*fitted);
        } else {
            ie::EditRequest resize;
            resize.resize = ie::ResizeRequest{shot.size->width, shot.size->height};
            auto scaled = ie::run_edit(std::move(image), resize, cli_front::cli_font_access());
            if (!scaled) return fail(CliErrorCode::failure, scaled.error());
            image = std::move(*scaled);
        }
    }
    ie::EditRequest edits;
    edits.crop = shot.crop;
    if (shot.resize) edits.resize = ie::ResizeRequest{shot.resize->width, shot.resize->height};
    edits.marks = shot.annotations;
    // Without a crop, a resize or annotations the image goes on as it is.
    if (edits.crop || edits.resize || !shot.annotations.empty()) {
        auto edited = ie::run_edit(std::move(image), edits, cli_front::cli_font_access());
        if (!edited) return fail(CliErrorCode::failure, edited.error());
        image = std::move(*edited);
    }
    // The edits may have changed the size again, and size is a promise about the saved image: 1280
    // × 720 cropped to 640 × 360 fails here.
    if (shot.size && (image.width != shot.size->width || image.height != shot.size->height))
        return fail(CliErrorCode::failure, measured_message(image.width, image.height, *shot.size));
    auto encoded = ie::cli_encode_image_bytes(image, relative->format, 90);
    if (!encoded) return fail(CliErrorCode::failure, encoded.error());
    if (auto written =
            write_recipe_output(run.root, *relative, run.recipe, run.options.overwrite, *encoded);
        !written)
        return fail(CliErrorCode::failure, fmt::format("{}: {}", full_text, written.error()));
    run.result.insert_or_assign("status", json::Value("saved"));
    // Taken from the final image, so a shot whose recipe names no size reports one as well.
    run.result.insert_or_assign("size", size_json(image.width, image.height));
    return {};
}

int print_line(bool to_stderr, const std::string& line) {
    (void)platform::write_all(to_stderr ? 2 : 1, line);
    return 0;
}

// Checks the overrides, the number of shots, the chosen names and the root, in that order, so a
// mistake in the arguments is reported before a folder is made. Returns 0 when no shot failed,
// otherwise the number of the first error; later errors of another kind do not change it.
int run_command(bool json_output, const ct::shots::Run& c, const ShotRecipe& recipe,
                const Identity& identity, const cli_front::RunContext& context) {
    auto report = [&](const CliError& e) {
        return cli_front::report_command_error(json_output, e);
    };
    auto overrides = read_overrides(recipe, c.variables);
    if (!overrides) return report(overrides.error());
    const auto slots = recipe_locale_slots(recipe, *overrides);
    // Counts the whole recipe, before c.only narrows it: 4,000 shots in 3 locales make 12,000 and
    // are refused even if a single shot was chosen.
    if (recipe.shots.size() * slots.size() > max_run_shots)
        return report(error(CliErrorCode::invalid_arguments,
                            "A run can contain up to 10,000 shots across locales."));
    // Each name has to exist, as the loop below would otherwise pass over a misspelled one without
    // a word.
    for (const std::string& name : c.only)
        if (std::none_of(recipe.shots.begin(), recipe.shots.end(),
                         [&](const Shot& s) { return s.name == name; }))
            return report(error(CliErrorCode::invalid_arguments,
                                fmt::format("No recipe shot named {}.", json::quote(name))));
    auto root = prepare_output_root(c);
    if (!root) return report(root.error());
    const auto scopes = recipe_locale_scopes(recipe, *overrides);
    PlannedPaths planned;
    std::optional<CliErrorCode> first_error;
    // Locales are the outer loop, so all chosen shots of one locale are finished before the next
    // locale begins.
    for (const LocaleScope& scope : scopes) {
        for (const Shot& shot : recipe.shots) {
            if (!c.only.empty() &&
                std::find(c.only.begin(), c.only.end(), shot.name) == c.only.end())
                continue;
            const std::string label =
                scope.locale ? fmt::format("{} [{}]", shot.name, *scope.locale) : shot.name;
            json::Object result;
            result.emplace("shot", json::Value(shot.name));
            result.emplace("locale", scope.locale ? json::Value(*scope.locale) : json::Value());
            auto ran = run_recipe_shot({shot, scope, *root, identity, c, planned, context, result});
            // Earlier entries such as the path stay in the result; only the outcome is added to
            // them.
            if (!ran) {
                result.insert_or_assign("status", json::Value("error"));
                result.insert_or_assign(
                    "code", json::Value(std::string(cli_ipc::error_code_name(ran.error().code))));
                result.insert_or_assign("error", json::Value(ran.error().message));
                if (!first_error) first_error = ran.error().code;
            }
            const json::Value value(std::move(result));
            // With JSON each result is one line on standard output, failed shots included. In text
            // form a failed shot's line goes to standard error.
            if (json_output) {
                print_line(false, json::write_compact(value) + "\n");
            } else {
                bool to_stderr = false;
                const std::string line = result_text_line(label, value, &to_stderr);
                print_line(to_stderr, line);
            }
            // Comes after the output, so the shot that stops the run is still reported. It leaves
            // the inner loop only, hence the same test once more below.
            if (c.fail_fast && first_error) break;
        }
        if (c.fail_fast && first_error) break;
    }
    return first_error ? cli_ipc::error_code_number(*first_error) : 0;
}

// Characters that show nothing themselves yet change what is around them:
// bidirectional controls, zero-width marks, soft hyphens, line and paragraph
// separators. Written out, a title cannot disguise the candidate list.
bool is_invisible_format(char32_t cp) {
    switch (cp) {
        case 0x00AD:
        case 0x061C:
        case 0x06DD:
        case 0x070F:
        case 0x180E:
        case 0xFEFF:
            return true;
        default:
            // Runs of neighbouring characters, where the cases above are single ones. The
            // right-to-left override 0x202E, for instance, falls in the run from 0x2028.
            return (cp >= 0x0600 && cp <= 0x0605) || (cp >= 0x200B && cp <= 0x200F) ||
                   (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x2064) ||
                   (cp >= 0x2066 && cp <= 0x206F) || (cp >= 0xFFF9 && cp <= 0xFFFB);
    }
}

// Appends to out, so the caller can build one list from many names. Quotes and backslashes inside
// the text are escaped, so its end cannot be mistaken.
void quote_candidate(std::string& out, std::string_view text) {
    out += '"';
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t start = pos;
        // Moves pos past the character, which is why the loop has no step of its own. The bytes
        // from start to pos are then that one character and can be copied unchanged.
        const char32_t cp = text::next_code_point(text, pos);
        switch (cp) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            case 0:
                out += "\\0";
                break;
            default:
                if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || is_invisible_format(cp))
                    out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(cp));
                else
                    out.append(text.substr(start, pos - start));
        }
    }
    out += '"';
}

}  // namespace

// Gives back an image of exactly the wanted size or an error with both sizes. A capture that
// already fits passes before the policy is looked at, so even the fail policy accepts it.
std::expected<image::Image, CliError> fit_window_capture(image::Image image, const PixelSize& size,
                                                         SizeMismatchPolicy policy) {
    if (image.width == size.width && image.height == size.height) return image;
    if (policy == SizeMismatchPolicy::scale) {
        ie::EditRequest resize;
        resize.resize = ie::ResizeRequest{size.width, size.height};
        auto scaled = ie::run_edit(std::move(image), resize, cli_front::cli_font_access());
        if (!scaled) return fail(CliErrorCode::failure, scaled.error());
        return std::move(*scaled);
    }
    // Both sides must be large enough, which also keeps the unsigned subtractions below from
    // wrapping. A capture too small on one side falls through to the error.
    if (policy == SizeMismatchPolicy::crop && image.width >= size.width &&
        image.height >= size.height) {
        // The division rounds down, so an odd surplus loses the extra pixel at the far side: from
        // 81 to 40 columns, 20 go on the left and 21 on the right.
        return image::crop(image, (image.width - size.width) / 2, (image.height - size.height) / 2,
                           size.width, size.height);
    }
    return fail(CliErrorCode::failure, measured_message(image.width, image.height, size));
}

// All or nothing: one broken window fails the whole listing with the message of its first problem,
// and no partial list is returned.
std::expected<std::vector<ListedWindow>, std::string> read_listed_windows(const json::Value& data) {
    const json::Value* list = data.find("windows");
    if (list == nullptr) return std::unexpected(json::missing_field("windows"));
    if (!list->is_array()) return std::unexpected(json::invalid_type(*list, "a sequence"));
    std::vector<ListedWindow> out;
    for (const json::Value& item : list->as_array()) {
        if (!item.is_object())
            return std::unexpected(json::invalid_type(item, "struct ListedWindow"));
        const json::Value* id = item.find("id");
        const json::Value* app = item.find("appName");
        const json::Value* title = item.find("title");
        const json::Value* rect = item.find("rect");
        // All four members are looked for before any is used, so the pointers can be dereferenced
        // freely below.
        for (auto [v, name] : {std::pair{id, "id"}, std::pair{app, "appName"},
                               std::pair{title, "title"}, std::pair{rect, "rect"}})
            if (v == nullptr) return std::unexpected(json::missing_field(name));
        // Empty when the value does not fit, so it is tested before it is dereferenced. Ids are 32
        // bits wide, and a larger number is refused instead of being cut down.
        const auto number = id->as_u64();
        if (!id->is_integer() || !number || *number > 0xFFFFFFFFu)
            return std::unexpected(json::invalid_type(*id, "u32"));
        if (!app->is_string()) return std::unexpected(json::invalid_type(*app, "a string"));
        if (!title->is_string()) return std::unexpected(json::invalid_type(*title, "a string"));
        // Read only to check its form; the rectangle is not kept, as ListedWindow has no use for
        // it here.
        if (auto read = json::from_value<image::ImageRect>(*rect); !read)
            return std::unexpected(read.error().message);
        out.push_back({static_cast<std::uint32_t>(*number), app->as_string(), title->as_string()});
    }
    return out;
}

// A window has to pass both filters, and a filter that is not given lets every window pass. The
// result keeps the order of the listing.
std::vector<ListedWindow> matching_windows(const std::vector<ListedWindow>& windows,
                                           const std::optional<std::string>& app_name,
                                           const text_scan::Regex* pattern) {
    std::vector<ListedWindow> out;
    // The full mapping, as a character may lower to several (İ is i and a dot above).
    const std::string wanted = app_name ? text_scan::full_lowercase(*app_name) : std::string();
    for (const ListedWindow& w : windows) {
        if (app_name && text_scan::full_lowercase(w.app_name) != wanted) continue;
        // The title is made valid UTF-8 for the search only; the window that is returned keeps its
        // own text.
        if (pattern && !pattern->matches(text::to_valid_utf8(w.title))) continue;
        out.push_back(w);
    }
    return out;
}

// The heading comes without punctuation, as the colon and the full stop are added here. Names and
// titles are quoted, so commas inside them do not look like the ones between windows.
std::string candidates_message(std::string_view heading, const std::vector<ListedWindow>& windows) {
    std::string list;
    for (const ListedWindow& w : windows) {
        if (!list.empty()) list += ", ";
        list += std::to_string(w.id) + " ";
        quote_candidate(list, w.app_name);
        list += ' ';
        quote_candidate(list, w.title);
    }
    return fmt::format("{}: {}.", heading, list.empty() ? "(none)" : list);
}

// Builds the text from the same JSON value that the JSON output prints, so the two forms cannot
// disagree. Sets to_stderr on both ways out.
std::string result_text_line(std::string_view label, const json::Value& result, bool* to_stderr) {
    std::string window_text;
    if (const json::Value* resized = result.find("windowResize"); resized && resized->is_object()) {
        // The window sizes come from a reply and not from this code, so a missing number becomes a
        // question mark instead of being dereferenced.
        auto side = [&](const char* which, const char* key) -> std::string {
            const json::Value* size = resized->find(which);
            const json::Value* v = size ? size->find(key) : nullptr;
            return v ? json::write_compact(*v) : "?";
        };
        window_text = fmt::format(" (window {} × {} → {} × {})", side("oldSize", "width"),
                                  side("oldSize", "height"), side("newSize", "width"),
                                  side("newSize", "height"));
    }
    // The presence of an error text decides, not the status.
    if (const json::Value* message = result.find("error"); message && message->is_string()) {
        *to_stderr = true;
        return fmt::format("{}: {}{}\n", label, message->as_string(), window_text);
    }
    *to_stderr = false;
    const json::Value* status = result.find("status");
    const json::Value* path = result.find("path");
    std::string size_part;
    // A size object must have both numbers, as they are dereferenced without a test; size_json
    // puts in both.
    if (const json::Value* size = result.find("size"); size && size->is_object())
        size_part = fmt::format(" ({} × {})", json::write_compact(*size->find("width")),
                                json::write_compact(*size->find("height")));
    return fmt::format(
        "{}: {} {}{}{}\n", label,
        status && status->is_string() && status->as_string() == "planned" ? "plan" : "saved",
        path && path->is_string() ? path->as_string() : "", size_part, window_text);
}

int run_shot_recipe(const ct::Cli& cli, const cli_front::RunContext& context) {
    const auto& shots = std::get<ct::Shots>(cli.command);
    // Each kind of command has a recipe path of its own. The explicit return type hands back a
    // reference into cli, where a plain lambda would return a copy that the reference could not be
    // bound to.
    const std::string& recipe_path =
        std::visit([](const auto& c) -> const std::string& { return c.recipe; }, shots.command);
    auto loaded = load_recipe(recipe_path);
    // A file that cannot be opened or read is an ordinary command error. Content that is not JSON,
    // or not a proper recipe, goes through report_invalid with its list of issues instead.
    if (!loaded) return cli_front::report_command_error(cli.json, loaded.error());
    if (!loaded->document) return report_invalid(cli.json, {loaded->document.error()});
    auto recipe = read_shot_recipe(*loaded->document);
    if (!recipe) return report_invalid(cli.json, recipe.error());
    // Validation ends here: the reader has done all the checking, and neither the output root nor
    // the context's send is touched.
    if (std::holds_alternative<ct::shots::Validate>(shots.command)) {
        const std::size_t n = recipe->shots.size();
        std::string text;
        if (cli.json) {
            json::Object o;
            o.emplace("shots", json::Value(n));
            o.emplace("valid", json::Value(true));
            text = json::write_compact(json::Value(std::move(o))) + "\n";
        } else {
            text = fmt::format("Valid recipe ({} shots).\n", n);
        }
        // The verdict is all this command produces, so failing to write it is an error of the
        // command.
        if (auto written = platform::write_all(context.stdout_fd, text); !written)
            return cli_front::report_command_error(
                cli.json, error(CliErrorCode::failure, written.error().text()));
        return 0;
    }
    // loaded lives in this function, so the recipe file stays open until the whole run has
    // returned.
    return run_command(cli.json, std::get<ct::shots::Run>(shots.command), *recipe, loaded->identity,
                       context);
}

}  // namespace quillex::shots
