/*
 * Exports a recording's stills as a Markdown guide in a folder of its own. write_recording_guide
 * resolves the video's URL first, then makes a randomly named folder, copies the stills in time
 * order while building the text in memory, and writes guide.md last. Once the folder exists, error
 * returns go through one lambda that removes it again.
 */
#include "app/timeline/guide.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "app/timeline/review.hpp"
#include "quillex/platform/files.hpp"
#include "quillex/platform/system.hpp"
#include "shared/file_names/name_template.hpp"
#include "shared/text/text.hpp"

namespace quillex::timeline {
namespace fs = std::filesystem;
namespace rt = recording_timeline;

namespace {

std::string still_unavailable() { return std::string(kStillUnavailable); }

// The path needs a usable last part: /videos/My clip.mp4 gives My clip, while /v/ has no file name
// and takes the fallback.
std::string guide_stem(const std::string& location) {
    const std::string stem = fs::path(location).stem().string();
    if (stem.empty() || !text::is_valid_utf8(stem)) return "Quillex";
    return file_names::sanitize_file_name(stem).value_or("Quillex");
}

// Lower-cases ASCII letters only, so shot.JPG gives jpg. A leading dot does not start an
// extension: a file named just .png is refused, as is a name with no dot.
std::optional<std::string> still_extension(const fs::path& source) {
    const std::string name = source.filename().string();
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || !text::is_valid_utf8(name)) return std::nullopt;
    std::string extension = name.substr(dot + 1);
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (extension != "png" && extension != "jpg" && extension != "jpeg" && extension != "webp")
        return std::nullopt;
    return extension;
}

std::expected<fs::path, std::string> make_guide_folder(const fs::path& destination,
                                                       const std::string& stem) {
    // mkdir either creates the folder or fails, so an existing one is never reused. Only a name
    // clash draws a new suffix; after 64 clashes the clash itself is the error.
    for (int attempt = 0; attempt < 64; ++attempt) {
        auto suffix = platform::random_alphanumeric(6);
        if (!suffix) return std::unexpected(suffix.error().text());
        const fs::path folder = destination / fmt::format("{}-guide-{}", stem, *suffix);
        // The umask decides, as for the files in it.
        if (::mkdir(folder.c_str(), 0777) == 0) return folder;
        if (errno != EEXIST) return std::unexpected(platform::IoError::from_errno(errno).text());
    }
    return std::unexpected(platform::IoError::from_errno(EEXIST).text());
}

}  // namespace

std::string guide_time_label(std::uint64_t m) {
    // For 3'725'004 this gives 1 hour, 62 % 60 = 2 minutes, 3725 % 60 = 5 seconds and 4 ms:
    // 01:02:05.004.
    return fmt::format("{:02}:{:02}:{:02}.{:03}", m / 3'600'000, (m / 60'000) % 60, (m / 1000) % 60,
                       m % 1000);
}

std::vector<rt::Point> guide_order(std::vector<rt::Point> points) {
    // Dropping points without a still keeps the numbering free of gaps and lets
    // write_recording_guide dereference each point's still.
    std::erase_if(points, [](const rt::Point& p) { return !p.still.has_value(); });
    std::stable_sort(points.begin(), points.end(),
                     [](const rt::Point& a, const rt::Point& b) { return a.millis < b.millis; });
    return points;
}

std::expected<fs::path, text::ReasonedError> write_recording_guide(const GuideInput& input) {
    // Checked before the folder is made, so a location without a URL leaves nothing to remove.
    auto url = input.file_url ? input.file_url(input.location) : std::nullopt;
    if (!url) return std::unexpected(text::ReasonedError{recording_timeline_unavailable(), {}});
    auto folder = make_guide_folder(input.destination, guide_stem(input.location));
    if (!folder) return std::unexpected(text::ReasonedError{folder.error(), {}});
    // Until the guide is complete, any failure takes the folder away.
    const auto fail = [&](std::string error,
                          std::string reason = {}) -> std::expected<fs::path, text::ReasonedError> {
        std::error_code ec;
        fs::remove_all(*folder, ec);
        return std::unexpected(text::ReasonedError{std::move(error), std::move(reason)});
    };

    // The angle brackets let the link target hold spaces, as in My clip.mp4.
    std::string guide =
        fmt::format("# {}\n\n[{}](<{}>)\n\n", input.texts.title, input.texts.file_label, *url);
    std::size_t n = 0;
    for (const rt::Point& point : guide_order(input.points)) {
        fs::path source;
        if (const auto* saved = std::get_if<rt::Saved>(&*point.still)) {
            source = saved->path;
        } else {
            auto own = input.private_still_path(std::get<rt::Private>(*point.still).name);
            if (!own) return fail(own.error());
            source = *own;
        }
        const auto extension = still_extension(source);
        if (!extension) return fail(still_unavailable());
        // The copy's name comes from the counter and the checked extension, so no source file name
        // reaches the Markdown link.
        const std::string copy = fmt::format("still-{:03}.{}", ++n, *extension);
        // A new file of the user's (their umask), never waiting on a FIFO
        // in the still's place; a failed copy leaves no part behind.
        auto opened = platform::open_regular_file(source);
        if (!opened) return fail(still_unavailable(), opened.error().text());
        if (auto copied =
                platform::copy_to_new_file(*opened, *folder / copy, platform::user_file_mode());
            !copied)
            return fail(still_unavailable(), copied.error().text());
        guide += fmt::format("## {}\n\n![{}]({})\n\n\n", guide_time_label(point.millis),
                             input.texts.still_label, copy);
    }
    auto fd = platform::open_no_follow(*folder / "guide.md", O_WRONLY | O_CREAT | O_TRUNC,
                                       static_cast<int>(platform::user_file_mode()));
    if (!fd) return fail(fd.error().text());
    platform::UniqueFd file(*fd);
    if (auto written = platform::write_all(file.get(), guide); !written)
        return fail(written.error().text());
    // A write error that the system reports only on flushing still fails the export here, while
    // the folder can be removed.
    if (::fsync(file.get()) != 0) return fail(platform::IoError::from_errno(errno).text());
    return *folder;
}

}  // namespace quillex::timeline
