/*
 * Keeps step guides on disk, each as a folder whose guide.json lists the steps and whose PNG files
 * hold the pictures. The writer loop takes shots off a channel, stores the picture first and then
 * adds the step to the index, and removes the picture again if the index refuses it. Index changes
 * read the file, alter the copy and write it back under guide_lock, so the writer, the finish and
 * the sweep do not overwrite each other's work. A guide starts out capturing, takes steps in that
 * state alone, and ends as ready or as a deleted folder. The sweep finishes whatever is still
 * capturing, so it has to run before a session begins.
 */
#include "app/steps/guide_store.hpp"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <set>
#include <system_error>

#include "app/steps/guide_file.hpp"
#include "quillex/platform/diagnostics.hpp"
#include "quillex/platform/files.hpp"
#include "quillex/platform/system.hpp"
#include "shared/image/image.hpp"
#include "shared/text/text.hpp"

namespace quillex::steps {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view skipped_prefix = "Step capture skipped a click: ";
constexpr std::string_view cleanup_prefix = "Step guide clean-up: ";

// Gives a std::filesystem error the same wording as an IoError, by passing its value on as an
// errno.
std::string error_text(const std::error_code& ec) {
    return platform::IoError::from_errno(ec.value()).text();
}

// Drops the error because the callers already carry the failure they report. A file that stays
// behind has a name the start-up sweep looks for.
void remove_quietly(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

// Stores the picture under its final name; the path on success.
std::expected<fs::path, std::string> store_picture(const fs::path& folder, const StepShot& shot,
                                                   const std::string& name) {
    // Tested on its own because an empty buffer would pass the length test below: 0 x 5 x 4 is 0
    // bytes.
    if (shot.width == 0 || shot.height == 0)
        return std::unexpected(std::string("The picture has no pixels."));
    // Four bytes per pixel, so a 3 x 2 picture needs exactly 24. Starting from size_t keeps the
    // product from wrapping in 32 bits. The view below trusts this length for its rows.
    if (shot.pixels.size() != std::size_t{shot.width} * shot.height * 4)
        return std::unexpected(fmt::format("The picture holds {} bytes, not {}.",
                                           shot.pixels.size(),
                                           std::size_t{shot.width} * shot.height * 4));
    const image::ImageView view{shot.pixels, shot.width, shot.height, std::size_t{shot.width} * 4};
    auto png = image::encode_png(view);
    if (!png) return std::unexpected(png.error().message);
    // Written in the guide's own folder, so the rename stays within one file system, and under a
    // prefix by which the sweep knows a half-finished picture after a crash.
    auto temp = platform::write_temp_file(folder, "pending-", *png);
    if (!temp) return std::unexpected(temp.error().text());
    const fs::path target = folder / name;
    // The temporary file has to go here on failure: the caller gets an error instead of a path and
    // could not remove it.
    if (auto moved = platform::rename_no_replace(*temp, target); !moved) {
        remove_quietly(*temp);
        return std::unexpected(moved.error().text());
    }
    return target;
}

// Expects the picture to be stored as `name` already. Every early return leaves guide.json as it
// was, and the caller then removes the picture.
std::expected<void, std::string> append_step(const fs::path& folder, const StepShot& shot,
                                             const std::string& id, const std::string& name,
                                             const GuideEnvironment& env) {
    // Held from the read to the write. Without it a finish could land in between, and the stale
    // copy written here would set the guide back to capturing.
    std::lock_guard lock(guide_lock());
    auto guide = read_step_guide(folder);
    if (!guide) return std::unexpected(guide.error());
    // A session that has already been finished takes no more steps, so a
    // ready guide never changes behind its editor.
    if (guide->state != GuideState::capturing)
        return std::unexpected(std::string("The guide is no longer capturing."));
    // Tested before the push, so a guide can reach max_steps but not pass it.
    if (guide->steps.size() >= max_steps) return std::unexpected(std::string("The guide is full."));
    GuideStep step;
    step.id = id;
    step.image = name;
    step.width = shot.width;
    step.height = shot.height;
    step.scale.value = shot.scale;
    step.captured_at = shot.captured_at;
    step.delay_ms = shot.delay_ms;
    step.button = shot.button;
    step.click = StepClick{shot.x, shot.y};
    step.marker = click_marker(shot.x, shot.y, shot.scale);
    guide->steps.push_back(std::move(step));
    // Checks the guide with the new step in it before anything is written, so one bad shot costs
    // itself and not the steps before it. An infinite scale, for example, is turned down here.
    if (auto valid = validate_step_guide(*guide); !valid) return std::unexpected(valid.error());
    // One revision per step: a new guide has revision 1 and stands at 3 after two clicks.
    guide->revision += 1;
    guide->updated_at = env.now();
    return write_step_guide(folder, *guide);
}

// Ready with one more revision, or the folder deleted when it holds no step.
// The caller holds guide_lock.
std::expected<void, std::string> finish_locked(const fs::path& folder, StepGuide guide,
                                               const GuideEnvironment& env) {
    // A guide without steps goes with everything in its folder. If the removal fails half-way, the
    // part already deleted stays deleted.
    if (guide.steps.empty()) {
        std::error_code ec;
        fs::remove_all(folder, ec);
        if (ec) return std::unexpected(error_text(ec));
        return {};
    }
    guide.state = GuideState::ready;
    guide.revision += 1;
    guide.updated_at = env.now();
    return write_step_guide(folder, guide);
}

}  // namespace

// One mutex serves all guides, and being a local static it exists by the first call. It is not
// recursive, so code that runs under it, such as finish_locked, must not take it again.
std::mutex& guide_lock() {
    static std::mutex lock;
    return lock;
}

std::string GuideEnvironment::now() const {
    return guide_time_stamp(clock ? clock->now() : platform::system_clock().now());
}

std::array<std::uint8_t, 16> GuideEnvironment::random_bytes() const {
    if (random) return random();
    std::array<std::uint8_t, 16> out{};
    // getrandom does not fail for 16 bytes once the pool is ready; a zero id
    // would still be a valid, if unlucky, name.
    (void)platform::random_bytes(out);
    return out;
}

// Makes a drawing with a single point. JSON numbers cannot express infinity or NaN, so such a
// scale becomes an empty value here.
json::Value click_marker(std::int32_t x, std::int32_t y, double scale) {
    json::Object point{{"x", x}, {"y", y}};
    json::Object marker{{"color", "#fa5f55"},
                        {"points", json::Array{json::Value(std::move(point))}},
                        {"scale", std::isfinite(scale) ? json::Value(scale) : json::Value()},
                        {"tool", "marker"},
                        {"width", 4}};
    return json::Value(std::move(marker));
}

void step_writer_loop(const fs::path& folder, StepChannel& channel, StepCounters& counters,
                      const std::function<void()>& notify, const GuideEnvironment& env) {
    // A failed shot is counted and the loop goes on; its one exit is receive() coming back empty.
    while (auto shot = channel.receive()) {
        // The same fresh id goes into the index entry and the file name, which ties the two
        // together.
        const std::string id = step_id_from_random(env.random_bytes());
        const std::string name = id + "-1.png";
        // Picture first, index second: a crash in between leaves a picture that no step names,
        // which the sweep removes, and not a step without its picture.
        auto stored = store_picture(folder, *shot, name);
        std::expected<void, std::string> result;
        if (!stored) {
            result = std::unexpected(stored.error());
        } else {
            result = append_step(folder, *shot, id, name, env);
            if (!result) remove_quietly(*stored);
        }
        if (result) {
            counters.saved.fetch_add(1);
        } else {
            counters.skipped.fetch_add(1);
            platform::diagnostic(skipped_prefix, result.error());
        }
        // Runs after the counter has moved and with guide_lock released, so the callback may read
        // the counts or open the guide.
        if (notify) notify();
    }
}

// Leaves guide.json alone; the step's entry is the caller's concern. unlink removes a symbolic
// link itself and not the file it leads to.
void remove_step_files(const fs::path& folder, const GuideStep& step) {
    std::vector<std::string> names{step.image};
    if (step.annotations) names.push_back(*step.annotations);
    for (const std::string& name : names) {
        if (::unlink((folder / name).c_str()) != 0 && errno != ENOENT)
            platform::diagnostic("Step guide: ", platform::IoError::from_errno(errno).text());
    }
}

// File names count from 0 and the message from 1: if 1.png is absent from [0, 3), the error speaks
// of step 2. A symbolic link counts as absent, and an empty range gives an empty list.
std::expected<std::vector<fs::path>, std::string> check_rendered_step_images(const fs::path& folder,
                                                                             std::size_t begin,
                                                                             std::size_t end) {
    std::vector<fs::path> out;
    for (std::size_t i = begin; i < end; ++i) {
        fs::path path = folder / fmt::format("{}.png", i);
        if (!platform::is_regular_file_no_link(path))
            return std::unexpected(fmt::format("Step {} was not rendered.", i + 1));
        out.push_back(std::move(path));
    }
    return out;
}

std::expected<std::string, std::string> create_step_guide(const fs::path& root,
                                                          const GuideEnvironment& env) {
    const std::string id = guide_id_from_random(env.random_bytes());
    const auto folder = guide_dir_for_id(root, id);
    if (!folder) return std::unexpected(std::string(invalid_guide_id_error));
    // Held until the index is written, because the sweep takes a folder without guide.json for a
    // leftover and would delete this one.
    std::lock_guard lock(guide_lock());
    if (auto made = platform::create_folders(root, 0700); !made)
        return std::unexpected(made.error().text());
    // Plain mkdir fails when the folder exists, so a repeated id ends in an error and leaves the
    // earlier guide untouched. Mode 0700 admits the owner alone.
    if (::mkdir(folder->c_str(), 0700) != 0)
        return std::unexpected(platform::IoError::from_errno(errno).text());
    StepGuide guide;
    guide.id = id;
    guide.created_at = guide.updated_at = env.now();
    guide.state = GuideState::capturing;
    // The folder was made a moment ago by this call, so removing all of it cannot take another
    // guide's files.
    if (auto written = write_step_guide(*folder, guide); !written) {
        std::error_code ec;
        fs::remove_all(*folder, ec);
        return std::unexpected(written.error());
    }
    return id;
}

// The state is not looked at: a guide with steps that is ready already just gains another
// revision.
std::expected<bool, std::string> finish_step_guide(const fs::path& folder,
                                                   const GuideEnvironment& env) {
    std::lock_guard lock(guide_lock());
    auto guide = read_step_guide(folder);
    if (!guide) return std::unexpected(guide.error());
    // Read now, because the guide is moved away in the next call.
    const bool stays = !guide->steps.empty();
    if (auto done = finish_locked(folder, std::move(*guide), env); !done)
        return std::unexpected(done.error());
    return stays;
}

void step_guides_startup_sweep(const fs::path& root, const GuideEnvironment& env) {
    // Held from the listing on: a guide created meanwhile would be listed
    // while still empty and taken for a leftover.
    std::lock_guard lock(guide_lock());
    std::error_code ec;
    fs::directory_iterator it(root, ec);
    // A folder that cannot be listed ends the pass quietly.
    if (ec) return;
    // The folders are gathered first, so that nothing is deleted from a directory while it is
    // being listed.
    std::vector<fs::path> folders;
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename();
        // Only real folders named by a guide id; a link could lead anywhere.
        if (is_lower_hex(name, 32) && platform::is_directory_no_link(it->path()))
            folders.push_back(it->path());
    }
    for (const fs::path& folder : folders) {
        // Only a missing index makes the folder a leftover: one that cannot
        // be looked at (a folder without search right) stays as it is.
        std::error_code look;
        const fs::file_status index = fs::symlink_status(folder / "guide.json", look);
        // The error code may be set for a missing file too, so the file type has to tell "not
        // there" from "could not look".
        if (look && index.type() != fs::file_type::not_found) continue;
        if (!fs::exists(index)) {
            fs::remove_all(folder, ec);
            if (ec) platform::diagnostic(cleanup_prefix, error_text(ec));
            continue;
        }
        auto guide = read_step_guide(folder);
        if (!guide) continue;  // left as it is for the user to look at
        // Uses finish_locked because finish_step_guide would lock guide_lock a second time on this
        // thread.
        if (guide->state == GuideState::capturing) {
            const bool empty = guide->steps.empty();
            // A guide whose index could not be written still loses its
            // staged and unused files.
            if (auto done = finish_locked(folder, *guide, env); !done)
                platform::diagnostic(cleanup_prefix, done.error());
            if (empty) continue;
        }
        // Files the index still needs; the last test below spares them.
        std::set<std::string> named;
        for (const GuideStep& step : guide->steps) {
            named.insert(step.image);
            if (step.annotations) named.insert(*step.annotations);
        }
        // A folder that cannot be listed is left as it is; links, and names
        // that are no text, are never ours to remove.
        std::vector<fs::path> doomed;
        for (fs::directory_iterator entries(folder, ec); !ec && entries != fs::directory_iterator();
             entries.increment(ec)) {
            const std::string name = entries->path().filename();
            std::error_code look;
            // symlink_status describes the link itself. status() would follow it, and a link to a
            // folder would pass for a folder.
            const fs::file_type type = fs::symlink_status(entries->path(), look).type();
            if (look || type == fs::file_type::symlink || !text::is_valid_utf8(name)) continue;
            // Name and type both have to fit: export-x1 goes if it is a folder, pending-abc123 if
            // it is not, and ffffffffffffffff-1.png if no step names it. A notes.txt fits none of
            // these and stays.
            const bool is_folder = type == fs::file_type::directory;
            if ((name.starts_with("pending-") && !is_folder) ||
                (name.starts_with("export-") && is_folder) ||
                (!is_folder && parse_step_file_name(name) && !named.contains(name)))
                doomed.push_back(entries->path());
        }
        ec.clear();
        for (const fs::path& path : doomed) {
            // Takes an export folder with its contents as well as a single file. A failure is
            // reported and the next path still tried.
            fs::remove_all(path, ec);
            if (ec) platform::diagnostic(cleanup_prefix, error_text(ec));
        }
    }
}

}  // namespace quillex::steps
