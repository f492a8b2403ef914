/*
 * Attaches captures to the timeline of the recording they were taken in. The three add_timeline
 * functions differ just in how they make the still; each passes that step as a callback to link,
 * which finds the timeline, runs the callback, inserts the point and stores the result under the
 * manifest and history locks. Private stills are written to disk before the point that names them
 * is stored, so link deletes the new file when storing fails and the replaced point's file when it
 * succeeds. relink_running_saved_stills works on session.json alone and takes no lock itself.
 */
#include "app/timeline/stills.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <mutex>

#include "app/recording/recording_files.hpp"
#include "app/settings/history_time.hpp"
#include "quillex/platform/files.hpp"
#include "quillex/platform/system.hpp"
#include "shared/text/text.hpp"

namespace quillex::timeline {
namespace fs = std::filesystem;
namespace rt = recording_timeline;

namespace {

fs::path stills_folder(const StillServices& services) {
    return recording::recording_stills_folder_in(services.data_folder);
}

// Deletes a point's private still; a saved still is the user's own file.
void delete_private_still(const StillServices& services, const std::optional<rt::Point>& point) {
    if (point) recording::delete_private_still(stills_folder(services), *point);
}

// Sixteen random bytes become a 36-character UUID, so a png still gets a name of 40 characters.
// The extension is given without its dot.
std::expected<std::string, std::string> new_still_name(std::string_view extension) {
    std::array<std::uint8_t, 16> random{};
    if (auto filled = platform::random_bytes(random); !filled)
        return std::unexpected(filled.error().text());
    return fmt::format("{}.{}", settings::uuid_v4(random), extension);
}

// The common body: both locks held across the whole read, change and write.
void link(const StillServices& services, std::optional<CapturePoint> capture,
          const std::function<std::expected<rt::Still, std::string>()>& make_still) {
    // Without a capture point or a history there is nothing to link to, and that is not reported
    // as an error.
    if (!capture || services.history == nullptr) return;
    std::optional<std::string> failure;
    {
        // The manifest lock is taken before the history lock. Code that needs both has to keep
        // this order, or two threads could each wait for the other.
        std::lock_guard manifest_lock(recording::session_manifest_lock());
        auto history = services.history->lock();
        const fs::path recordings = recording::recordings_folder_in(services.data_folder);

        // target will point into one of these two local copies, so both have to outlive it.
        // Changes go to the copy, and the live history stays as it was if storing fails.
        std::vector<settings::HistoryEntry> entries;
        std::optional<recording::SessionManifest> manifest;
        rt::Timeline* target = nullptr;
        const auto& current = history.entries();
        auto entry = std::find_if(current.begin(), current.end(), [&](const auto& e) {
            return e.recording_timeline && e.recording_timeline->session == capture->session;
        });
        if (entry != current.end()) {
            entries = current;
            // The iterator belongs to the live list, so its position is carried over to the copy
            // as an index.
            target = &*entries[std::size_t(entry - current.begin())].recording_timeline;
        } else {
            // session.json is read only when no history entry has the session. An engaged manifest
            // therefore also tells the code below which of the two stores to write.
            manifest = recording::read_session_manifest(recordings);
            if (manifest && manifest->timeline && manifest->timeline->session == capture->session)
                target = &*manifest->timeline;
        }
        if (target == nullptr) return;  // the recording was discarded meanwhile

        // Runs only once a timeline is found, so a discarded recording leaves no still file
        // behind.
        auto still = make_still();
        if (!still) {
            failure = still.error();
        } else {
            rt::Point point{capture->id, capture->millis, {}, *still};
            // Kept because the point is moved into the timeline below, and a failed store still
            // needs it to find the new file.
            const std::optional<rt::Point> fresh = point;
            std::optional<rt::Point> replaced =
                rt::timeline_upsert_point(*target, std::move(point));
            std::expected<void, std::string> stored;
            if (manifest) {
                stored = recording::write_session_manifest(recordings, *manifest);
            } else if (auto put = history.replace(std::move(entries)); !put) {
                stored = std::unexpected(put.error());
            }
            if (!stored) {
                delete_private_still(services, fresh);
                failure = stored.error();
            } else {
                // The old file goes only after the new timeline is stored. Deleting it earlier
                // would leave the stored point naming a missing file if the store failed.
                delete_private_still(services, replaced);
                if (!manifest && services.timeline_changed) services.timeline_changed();
            }
        }
    }
    // Called after the block has released both locks, unlike timeline_changed, so a report handler
    // may take them itself.
    if (failure && services.report) services.report(*failure);
}

}  // namespace

std::optional<std::string> relink_running_saved_stills(const fs::path& data_folder,
                                                       const fs::path& from, const fs::path& to) {
    const fs::path recordings = recording::recordings_folder_in(data_folder);
    auto manifest = recording::read_session_manifest(recordings);
    // A missing manifest, a missing timeline and a timeline with no still at the old path all end
    // here without a write. The new path is made valid UTF-8 first, because a manifest with other
    // bytes in a path cannot be written.
    if (!manifest || !manifest->timeline ||
        !rt::relink_saved_stills(*manifest->timeline, from.native(),
                                 text::to_valid_utf8(to.native())))
        return std::nullopt;
    if (auto written = recording::write_session_manifest(recordings, *manifest); !written)
        return written.error();
    return std::nullopt;
}

std::expected<void, std::string> write_private_still(const fs::path& folder,
                                                     const std::string& name,
                                                     std::span<const std::uint8_t> bytes) {
    if (auto made = platform::create_folders(folder); !made)
        return std::unexpected(made.error().text());
    fs::path temp;
    int fd = -1;
    // A name that is already taken (EEXIST) leads to a new random suffix, up to 16 times; another
    // error ends the call at once. O_EXCL ensures that the file opened is one this call created.
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        auto suffix = platform::random_alphanumeric(16);
        if (!suffix) return std::unexpected(suffix.error().text());
        temp = folder / (".still-" + *suffix);
        auto opened = platform::open_no_follow(temp, O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (opened)
            fd = *opened;
        else if (opened.error().code != EEXIST)
            return std::unexpected(opened.error().text());
    }
    if (fd < 0) return std::unexpected(platform::IoError::from_errno(EEXIST).text());
    platform::UniqueFd file(fd);
    // Removes the temporary file on each failure after its creation. The removal's own error is
    // dropped so that the first cause is what the caller sees.
    const auto fail = [&](std::string text) -> std::expected<void, std::string> {
        std::error_code ec;
        fs::remove(temp, ec);
        return std::unexpected(std::move(text));
    };
    if (auto written = platform::write_all(file.get(), bytes); !written)
        return fail(written.error().text());
    // Flushed before the rename, so that the final name does not appear for bytes that have not
    // reached the disk.
    if (::fsync(file.get()) != 0) return fail(platform::IoError::from_errno(errno).text());
    // Assigning an empty UniqueFd closes the file before it is renamed.
    file = platform::UniqueFd();
    if (auto moved = platform::rename_no_replace(temp, folder / name); !moved)
        return fail("failed to persist temporary file: " + moved.error().text());
    return {};
}

void add_timeline_saved_still(const StillServices& services, std::optional<CapturePoint> point,
                              const fs::path& saved) {
    // No file is made here: the point stores the path, and the file stays where the user saved it.
    link(services, std::move(point), [&]() -> std::expected<rt::Still, std::string> {
        return rt::Saved{saved.string(), {}};
    });
}

void add_timeline_still_bytes(const StillServices& services, std::optional<CapturePoint> point,
                              std::span<const std::uint8_t> bytes, std::string_view extension) {
    link(services, std::move(point), [&]() -> std::expected<rt::Still, std::string> {
        auto name = new_still_name(extension);
        if (!name) return std::unexpected(name.error());
        if (auto written = write_private_still(stills_folder(services), *name, bytes); !written)
            return std::unexpected(written.error());
        return rt::Private{*name};
    });
}

void add_timeline_still(const StillServices& services, std::optional<CapturePoint> point,
                        const image::Image& picture) {
    // Encoding comes first, so a picture that cannot be encoded fails before a name is drawn or a
    // file written.
    link(services, std::move(point), [&]() -> std::expected<rt::Still, std::string> {
        auto png = image::encode_png(image::view_of(picture), image::fast_png_options);
        if (!png) return std::unexpected(png.error().message);
        auto name = new_still_name("png");
        if (!name) return std::unexpected(name.error());
        if (auto written = write_private_still(stills_folder(services), *name, *png); !written)
            return std::unexpected(written.error());
        return rt::Private{*name};
    });
}

}  // namespace quillex::timeline
