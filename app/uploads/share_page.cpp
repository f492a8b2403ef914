/*
 * Writes the share page's HTML, copies stills into its folder and uploads the finished files. The
 * markup is put together line by line around a fixed style and script, with inserted texts passed
 * through the escaping function. It refers to video.mp4, poster.jpg and the stills by relative
 * name, so the folder, the uploaded keys and the public link must keep the same layout; the key
 * prefix check enforces this for the link. The upload runs worker threads that share a queue
 * position, the first failure and the list of started uploads under one mutex, and sends
 * index.html only after they have been joined.
 */
#include "app/uploads/share_page.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "app/upload_profiles/destination_check.hpp"
#include "app/uploads/upload_engine.hpp"
#include "quillex/platform/files.hpp"
#include "shared/text/text.hpp"

namespace quillex::uploads {
namespace {

constexpr std::string_view kStillUnavailable = "recording_still_unavailable";

// Follows the reader's light or dark scheme with system colours and font.
constexpr std::string_view kStyle =
    ":root{color-scheme:light dark;font:1rem/1.55 system-ui,sans-serif;background:Canvas;"
    "color:CanvasText;overflow-wrap:break-word}\n"
    "body{margin:0}\n"
    "main{max-inline-size:56rem;margin-inline:auto;padding:clamp(1rem,4vw,2.5rem)}\n"
    "header{margin-block-end:1.25rem}\n"
    "h1{margin-block:0 .25rem;font-size:clamp(1.5rem,4vw,2.5rem);line-height:1.15}\n"
    "h2{font-size:1.2rem}\n"
    "time{font-variant-numeric:tabular-nums}\n"
    "video{display:block;inline-size:100%;max-block-size:72vh;background:oklch(0% 0 none);"
    "border-radius:.5rem}\n"
    ".controls,li{display:flex;align-items:center;flex-wrap:wrap;gap:.5rem 1rem}\n"
    ".controls{margin-block:.75rem 1.5rem}\n"
    "ol{padding:0;list-style:none}\n"
    "li{border-block-start:1px solid color-mix(in oklch,CanvasText 28%,Canvas);"
    "padding-block:.5rem}\n"
    "li img{display:block;max-inline-size:min(9rem,55vw);max-block-size:6rem;object-fit:contain;"
    "border-radius:.25rem}\n"
    "button,select{font:inherit;color:inherit;background:ButtonFace;border:1px solid ButtonBorder;"
    "border-radius:.35rem;padding:.35em .6em}\n"
    "button{text-align:start}\n"
    "button bdi[dir=\"ltr\"]{font-variant-numeric:tabular-nums}\n"
    "a{color:LinkText}\n"
    ":focus-visible{outline:2px solid currentColor;outline-offset:3px}\n"
    "button:active,select:active{background:color-mix(in oklch,CanvasText 18%,Canvas)}\n"
    "a:active{color:ActiveText}\n";

// The speed list, chapter seeks and a readable date; the page works without it.
constexpr std::string_view kScript =
    "const v=document.querySelector('video'),s=document.getElementById('speed');\n"
    "s.disabled=false;\n"
    "s.addEventListener('change',()=>{v.playbackRate=Number(s.value)});\n"
    "v.addEventListener('ratechange',()=>{const o=[...s.options].find((x)=>Number(x.value)===v."
    "playbackRate);if(o)s.value=o.value});\n"
    "const seek=(ms)=>{const go=()=>{let t=ms/1000;if(Number.isFinite(v.duration))t=Math.min(t,v."
    "duration);v.currentTime=t};if(v.readyState>=1)go();else v.addEventListener('loadedmetadata',"
    "go,{once:true})};\n"
    "for(const b of document.querySelectorAll('[data-ms]')){b.disabled=false;b.addEventListener("
    "'click',()=>seek(Number(b.dataset.ms)))}\n"
    "const t=document.querySelector('time'),d=new Date(t.dateTime);\n"
    "if(!Number.isNaN(d.getTime()))t.textContent=new Intl.DateTimeFormat(document.documentElement."
    "lang||undefined,{dateStyle:'long',timeZone:'UTC'}).format(d);\n";

}  // namespace

// Works in one pass over the input, so the "&" of an entity just written is not escaped again.
// Bytes of multi-byte UTF-8 characters take the default branch unchanged. Because both quotes are
// replaced, the result fits into quoted attributes as well as element text: a<"b" becomes
// a&lt;&quot;b&quot;.
std::string share_html_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Integer division cuts the fraction off instead of rounding: 3725999 ms gives 1 hour, 62 % 60 = 2
// minutes and 3725 % 60 = 5 seconds, so "01:02:05". 360000000 ms gives "100:00:00".
std::string share_time_label(std::uint64_t millis) {
    return fmt::format("{:02}:{:02}:{:02}", millis / 3'600'000, (millis / 60'000) % 60,
                       (millis / 1'000) % 60);
}

// The comparison takes the whole tag, so "ar-EG" or "AR" gives "ltr".
std::string_view share_page_direction(std::string_view language) {
    return language == "ar" || language == "he" ? "rtl" : "ltr";
}

// The type is decided by the file name alone; the contents are not looked at. build_share_page
// creates the stills folder before it calls this.
std::expected<SharePageFile, text::ReasonedError> copy_share_still(
    const std::filesystem::path& folder, std::uint64_t ordinal,
    const std::filesystem::path& source) {
    const std::string name = source.filename().string();
    const std::size_t dot = name.rfind('.');
    // A name without a dot, or with its only dot in front as in ".png", has no extension. A name
    // ending in a dot gets an empty extension and is refused by the last branch below.
    if (dot == std::string::npos || dot == 0)
        return std::unexpected(text::ReasonedError{std::string(kStillUnavailable), {}});
    // The lowered extension also goes into the new name: "Shot.PNG" with ordinal 7 becomes
    // "stills/still-007.png". A "jpeg" is kept as it is and not shortened to "jpg".
    const std::string extension = text::lower_ascii(name.substr(dot + 1));
    std::string type;
    if (extension == "png")
        type = "image/png";
    else if (extension == "jpg" || extension == "jpeg")
        type = "image/jpeg";
    else if (extension == "webp")
        type = "image/webp";
    else
        return std::unexpected(text::ReasonedError{std::string(kStillUnavailable), {}});
    SharePageFile file{fmt::format("stills/still-{:03}.{}", ordinal, extension), type};
    // A file of the bundle like the others (the user's umask), never waiting
    // on a FIFO in the still's place, and no part left when the copy fails.
    auto opened = platform::open_regular_file(source);
    if (!opened)
        return std::unexpected(
            text::ReasonedError{std::string(kStillUnavailable), opened.error().text()});
    if (auto copied =
            platform::copy_to_new_file(*opened, folder / file.name, platform::user_file_mode());
        !copied)
        return std::unexpected(
            text::ReasonedError{std::string(kStillUnavailable), copied.error().text()});
    return file;
}

std::string share_page_html(const SharePageContent& page) {
    const std::string title = share_html_escape(page.title);
    const std::string created = share_html_escape(page.created_at);
    // "2024-05-01T10:20:30Z" gives "2024-05-01". Without a "T", find returns npos and substr keeps
    // the whole text. This is the date shown when the script does not run.
    const std::string day = share_html_escape(page.created_at.substr(0, page.created_at.find('T')));
    std::string out;
    auto line = [&out](std::size_t indent, std::string_view text) {
        out.append(indent, ' ');
        out += text;
        out += '\n';
    };
    line(0, "<!doctype html>");
    line(0, fmt::format("<html lang=\"{}\" dir=\"{}\">", share_html_escape(page.language),
                        share_page_direction(page.language)));
    line(0, "<meta charset=\"utf-8\">");
    line(0, "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">");
    // Everything not listed is blocked. The file: sources let the page find its video and images
    // when opened from disk, and data: admits the icon below. Style and script are inline, so both
    // need 'unsafe-inline'; an inserted text that skipped the escaping could then run as script.
    line(
        0,
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src 'self' "
        "file: data:; media-src 'self' file:; style-src 'unsafe-inline'; script-src "
        "'unsafe-inline'; base-uri 'none'; form-action 'none'\">");
    // An empty icon keeps browsers from asking the host for a favicon of their own accord.
    line(0, "<link rel=\"icon\" href=\"data:,\">");
    line(0, fmt::format("<title>{}</title>", title));
    line(0, "<style>");
    // Appended directly because the block already ends its lines; the helper would add an empty
    // one. The script below is handled the same way.
    out += kStyle;
    line(0, "</style>");
    line(0, "<main>");
    line(2, "<header>");
    line(4, fmt::format("<h1 dir=\"auto\">{}</h1>", title));
    line(4, fmt::format("<time datetime=\"{}\" dir=\"auto\">{}</time>", created, day));
    line(2, "</header>");
    line(2, fmt::format("<video controls playsinline preload=\"metadata\" poster=\"poster.jpg\" "
                        "src=\"video.mp4\" aria-label=\"{}\"></video>",
                        title));
    line(2, "<div class=\"controls\">");
    line(4, "<label>" + share_html_escape(page.texts.playback_speed));
    // The speed list and the chapter buttons start disabled and are enabled by the script, so a
    // reader without scripts is not offered controls that do nothing.
    line(6, "<select id=\"speed\" dir=\"ltr\" disabled>");
    // Each value must read as a number, since the script passes it to Number. For "1" the line
    // becomes an option with value "1", marked selected, matching the video's default rate.
    for (std::string_view speed : {"0.5", "0.75", "1", "1.25", "1.5", "2"})
        line(8, fmt::format("<option value=\"{0}\"{1}>{0}\u00d7</option>", speed,
                            speed == "1" ? " selected" : ""));
    line(6, "</select>");
    line(4, "</label>");
    line(4, fmt::format("<a href=\"video.mp4\" download>{}</a>",
                        share_html_escape(page.texts.download_video)));
    line(2, "</div>");
    if (!page.chapters.empty()) {
        line(2, "<section>");
        line(4, fmt::format("<h2>{}</h2>", share_html_escape(page.texts.chapters)));
        // The style removes the list markers, and some browsers then stop announcing the list to
        // screen readers; the role keeps it a list.
        line(4, "<ol role=\"list\">");
        for (const ShareChapter& c : page.chapters) {
            const std::string time = share_time_label(c.millis);
            // The button carries full milliseconds while its label is cut to seconds: 61500 shows
            // "00:01:01" but seeks to 61.5 s.
            std::string item = fmt::format(
                "<li><button type=\"button\" data-ms=\"{}\" disabled><bdi dir=\"ltr\">{}</bdi>",
                c.millis, time);
            // The label gets its own bdi, so right-to-left text in it does not reorder the time
            // beside it.
            if (c.label && !c.label->empty())
                item += " <bdi>" + share_html_escape(*c.label) + "</bdi>";
            item += "</button>";
            if (c.still) {
                const std::string still = share_html_escape(*c.still);
                item += fmt::format(
                    " <a href=\"{0}\"><img src=\"{0}\" alt=\"{1} {2}\" loading=\"lazy\"></a>",
                    still, share_html_escape(page.texts.linked_still), time);
            }
            item += "</li>";
            line(6, item);
        }
        line(4, "</ol>");
        line(2, "</section>");
    }
    line(0, "</main>");
    line(0, "<script>");
    out += kScript;
    line(0, "</script>");
    line(0, "</html>");
    return out;
}

namespace up = upload_profiles;

up::Result<std::string> share_page_key_prefix(const up::UploadDestination& destination,
                                              std::string_view uuid, std::string_view date) {
    const auto* s3 = std::get_if<up::S3>(&destination.kind);
    if (!s3) return up::upload_failure("invalidDestination");
    const std::string_view link = s3->public_url_template;
    const std::size_t first = link.find("{key}");
    if (!link.ends_with("/{key}") || first != link.size() - 5 ||
        link.find_first_of("#?") != std::string_view::npos)
        return up::upload_failure("invalidPublicTemplate");
    return up::detail::expand_key_template(s3->key_template, "quillex-" + std::string(uuid), date);
}

namespace {

up::Result<std::string> upload_one(UploadClients& clients,
                                   const up::ResolvedDestination& destination,
                                   const std::filesystem::path& folder, const SharePageFile& file,
                                   const std::string& key, int video_fd,
                                   std::shared_ptr<UploadProgress> progress) {
    // The held recording is read from its start once, by this upload only.
    const int fd = file.name == "video.mp4" && video_fd >= 0
                       ? ::dup(video_fd)
                       : ::open((folder / file.name).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    // Covers a failed dup as well as a failed open. O_NOFOLLOW makes the open fail when the file
    // itself is a symbolic link.
    if (fd < 0) return up::upload_failure("fileRead");
    // "stills/still-001.png" gives "png". The descriptor opened or duplicated above belongs to
    // this function, which closes it whether or not the upload succeeded; the caller's video_fd
    // stays open.
    const std::size_t dot = file.name.rfind('.');
    auto link = upload_file_with_progress(clients, destination, key, file.name.substr(dot + 1),
                                          file.content_type, fd, std::move(progress));
    ::close(fd);
    return link;
}

}  // namespace

up::Result<std::string> upload_share_page_files(UploadClients& clients,
                                                const up::ResolvedDestination& destination,
                                                const std::filesystem::path& folder,
                                                const std::vector<SharePageFile>& files,
                                                std::string_view prefix, int video_fd) {
    // Holds pointers into the caller's list, which stay valid because the workers are joined
    // before this function returns.
    std::vector<std::pair<const SharePageFile*, std::string>> queue;
    const SharePageFile* index = nullptr;
    std::string index_key;
    for (const SharePageFile& file : files) {
        std::string key = std::string(prefix) + "/" + file.name;
        // All keys are checked before the first thread starts, so one that is too long leaves
        // nothing uploaded. The length is counted in bytes, prefix and slash included.
        if (key.size() > 1024) return up::upload_failure("invalidKeyTemplate");
        if (file.name == "index.html") {
            index = &file;
            index_key = std::move(key);
        } else {
            queue.emplace_back(&file, std::move(key));
        }
    }
    if (index == nullptr) return up::upload_failure("fileRead");

    // Four workers take files in list order; the first failure cancels the
    // uploads still running and stops the others from starting.
    std::mutex lock;
    // This position, the failure and the list of started uploads are touched by several workers
    // and need the lock until the threads are joined.
    std::size_t next = 0;
    std::optional<std::string> failure;
    std::vector<std::shared_ptr<UploadProgress>> running;
    auto work = [&] {
        for (;;) {
            std::shared_ptr<UploadProgress> progress = std::make_shared<UploadProgress>();
            std::size_t at = 0;
            {
                std::lock_guard guard(lock);
                // Taking a file and listing its progress happen under the same lock as the failure
                // check. An upload therefore either sees the failure and never starts, or is
                // already listed when the failing worker cancels the others. The transfer itself
                // runs without the lock.
                if (failure || next == queue.size()) return;
                at = next++;
                running.push_back(progress);
            }
            auto link = upload_one(clients, destination, folder, *queue[at].first, queue[at].second,
                                   video_fd, progress);
            std::lock_guard guard(lock);
            // Setting the failure before cancelling, under one lock, keeps the text of the
            // original error: uploads that end because of the cancelling find it set and leave it
            // alone.
            if (!link && !failure && !progress->cancelled) {
                failure = link.error();
                for (auto& other : running) other->cancel();
            }
        }
    };
    std::vector<std::thread> workers;
    // Four threads start even for a shorter queue; those that find nothing left return at once.
    for (int i = 0; i < 4; ++i) workers.emplace_back(work);
    for (std::thread& worker : workers) worker.join();
    // No lock is needed after the joins. Files stored before the failure stay at the destination.
    if (failure) return std::unexpected(*failure);
    // The page goes from the calling thread with -1, as it is never the video, and its link
    // becomes the answer.
    return upload_one(clients, destination, folder, *index, index_key, -1,
                      std::make_shared<UploadProgress>());
}

}  // namespace quillex::uploads
