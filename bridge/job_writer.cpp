/*
 * Builds a capture job on disk as a request folder in the app's mailbox. begin() takes the job
 * lock, sweeps abandoned folders and creates the new one; section files, layers and the source are
 * then written below it, and commit() adds the manifest and last the request itself. The writer
 * owns folder and lock until commit() moves both into a CommittedJob; release() gives up whatever
 * is still owned. Every job file's path goes through create_section_file, which checks the
 * reference and the folders on the way.
 */
#include "bridge/job_writer.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "shared/cli_ipc/client.hpp"
#include "shared/cli_ipc/protocol.hpp"
#include "shared/document_contract/document_contract.hpp"

namespace quillex::bridge {

namespace {

// Age after which a request folder counts as abandoned, measured from its last modification.
constexpr auto stale_age = std::chrono::hours(1);
// How long one stamp of the processing marker counts. An app that imports for longer has to stamp
// it again.
constexpr auto marker_life = std::chrono::seconds(30);

std::unexpected<BridgeError> app_failed(std::string_view text, std::string_view cause) {
    return fail(ErrorCode::AppFailed, std::string(text) + ": " + std::string(cause));
}

std::string errno_text(int error) { return std::strerror(error); }

std::chrono::system_clock::time_point modified(const struct stat& st) {
    // Seconds and nanoseconds are added first and converted once, to whatever tick the system
    // clock uses.
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(st.st_mtim.tv_sec) +
            std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

void remove_tree(const fs::path& path) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

// Creates `bytes` as a new file; an existing entry (a link too) fails and
// is left alone. A file this call made but could not finish is removed, so
// no half-written file looks like a whole one.
std::expected<void, std::string> create_new_file(const fs::path& path,
                                                 std::span<const std::uint8_t> bytes) {
    auto opened = platform::open_no_follow(path, O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (!opened) return std::unexpected(opened.error().text());
    platform::UniqueFd fd(*opened);
    auto discard = [&path](std::string why) {
        std::error_code ignored;
        fs::remove(path, ignored);
        return std::unexpected(std::move(why));
    };
    if (auto written = platform::write_all(fd.get(), bytes); !written)
        return discard(written.error().text());
    // Closed by hand because close() can report a late write error, which a destructor would lose.
    // release() gives up the descriptor first, so it is not closed twice.
    if (::close(fd.release()) != 0) return discard(errno_text(errno));
    return {};
}

std::span<const std::uint8_t> as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

// Live means stamped within the last 30 s: 29 s is live, exactly 30 s is not. A missing marker or
// a time in the future is not live either. lstat looks at the entry itself, so a link's target
// does not count.
bool is_processing_live(const fs::path& request_folder, std::chrono::system_clock::time_point now) {
    struct stat st {};
    const fs::path marker = request_folder / cli_ipc::processing_file_name;
    if (::lstat(marker.c_str(), &st) != 0) return false;
    const auto age = now - modified(st);
    return age >= std::chrono::system_clock::duration::zero() && age < marker_life;
}

// Removes job requests nobody finished. It is best effort: an unreadable mailbox ends it quietly,
// and an entry that cannot be examined is skipped.
void sweep_mailbox(const fs::path& mailbox, std::chrono::system_clock::time_point now) {
    std::error_code ec;
    fs::directory_iterator it(mailbox, ec);
    if (ec) return;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return;
        const std::string name = it->path().filename().string();
        if (!cli_ipc::is_valid_cli_request_name(name)) continue;
        const fs::path folder = mailbox / name;
        if (!platform::is_directory_no_link(folder)) continue;
        // Only requests with a job folder inside are this code's to remove; other CLI requests
        // share the mailbox and are left alone.
        if (!platform::is_directory_no_link(folder / job_folder_name)) continue;
        struct stat st {};
        if (::lstat(folder.c_str(), &st) != 0) continue;
        const auto age = now - modified(st);
        if (age < stale_age) continue;  // also a time in the future
        // Age alone is not enough: a folder last changed 90 minutes ago stays while an app keeps
        // its marker fresh.
        if (is_processing_live(folder, now)) continue;
        remove_tree(folder);
    }
}

JobWriter& JobWriter::operator=(JobWriter&& other) noexcept {
    if (this != &other) {
        // Whatever this writer still owns goes first; otherwise its folder would stay behind when
        // the path is overwritten.
        release();
        facts_ = std::move(other.facts_);
        // A moved-from path need not be empty, so exchange makes sure of it. release() on the
        // other writer would otherwise remove the folder that now belongs here.
        request_folder_ = std::exchange(other.request_folder_, {});
        job_folder_ = std::exchange(other.job_folder_, {});
        lock_ = std::move(other.lock_);
        sections_ = std::move(other.sections_);
        pending_layer_ = std::move(other.pending_layer_);
        source_ = std::move(other.source_);
        source_hash_ = std::move(other.source_hash_);
        source_bytes_ = std::exchange(other.source_bytes_, 0);
    }
    return *this;
}

// Each step relies on the one before: the lock, then the mailbox, then the sweep, then a new
// request folder. From the lock on, an early return drops it through the local descriptor.
BridgeResult<JobWriter> JobWriter::begin(const fs::path& data_folder, JobBegin facts,
                                         std::chrono::system_clock::time_point now) {
    const fs::path bridge_folder = data_folder / "bridge";
    if (auto made = platform::create_folders(bridge_folder, 0700); !made)
        return app_failed("Could not create the bridge folder", made.error().text());
    const fs::path lock_path = bridge_folder / "job.lock";
    auto opened = platform::open_no_follow(lock_path, O_RDWR | O_CREAT, 0600);
    if (!opened) return app_failed("Could not open the job lock", opened.error().text());
    platform::UniqueFd lock(*opened);
    // flock, not fcntl: the lock belongs to this descriptor, which the
    // hand-off takes over, and no other descriptor of ours can drop it.
    while (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        // LOCK_NB makes a held lock an immediate Busy rather than a wait.
        if (errno == EWOULDBLOCK)
            return fail(ErrorCode::Busy, "Another capture is being handed to quillex.");
        return app_failed("Could not take the job lock", errno_text(errno));
    }

    const fs::path mailbox = data_folder / cli_ipc::cli_folder_name;
    if (auto made = platform::create_folders(data_folder, 0700); !made)
        return app_failed("Could not open the quillex mailbox", made.error().text());
    // An existing entry is accepted here, and the next check refuses it unless it is a real
    // directory.
    if (::mkdir(mailbox.c_str(), 0700) != 0 && errno != EEXIST)
        return app_failed("Could not open the quillex mailbox", errno_text(errno));
    if (!platform::is_directory_no_link(mailbox))
        return app_failed("Could not open the quillex mailbox",
                          "CLI request path is not a directory.");

    // Done under the lock, so no other holder of it is building a job while folders are being
    // removed.
    sweep_mailbox(mailbox, now);

    auto made = cli_ipc::make_request_folder(mailbox);
    if (!made) {
        // EEXIST here means that no free name was found, which gets its own wording instead of the
        // system's text.
        const bool exhausted = made.error().code == EEXIST;
        return app_failed(
            "Could not create the job folder",
            exhausted ? "Could not create a unique CLI request directory." : made.error().text());
    }
    if (!platform::is_directory_no_link(made->path)) {
        remove_tree(made->path);
        return app_failed("Could not create the job folder",
                          "CLI request path is not a directory.");
    }
    const fs::path job = made->path / job_folder_name;
    if (::mkdir(job.c_str(), 0700) != 0) {
        // Saved first, because the removal may overwrite errno.
        const int error = errno;
        remove_tree(made->path);
        return app_failed("Could not create the job folder", errno_text(error));
    }
    // Built only after every step has succeeded. Until then no writer owns the folder, which is
    // why the failures above remove it themselves.
    JobWriter writer;
    writer.facts_ = std::move(facts);
    writer.request_folder_ = made->path;
    writer.job_folder_ = job;
    writer.lock_ = std::move(lock);
    return writer;
}

BridgeResult<fs::path> JobWriter::create_section_file(std::string_view reference) {
    // The job folder and the section folder must be our own folders: a link
    // put in their place would send the job's bytes elsewhere.
    auto resolve = [&]() -> BridgeResult<fs::path> {
        if (auto ok = document_contract::check_file_reference(reference); !ok)
            return app_failed("Invalid job file", ok.error().message);
        if (!platform::is_directory_no_link(job_folder_))
            return app_failed("Invalid job file", "The job folder is not a plain folder.");
        return job_folder_ / fs::path(std::string(reference));
    };
    auto path = resolve();
    if (!path) return path;
    const fs::path parent = path->parent_path();
    // "s001/layer.json" needs its folder s001, while "manifest.json" lies directly in the job
    // folder and skips this. EEXIST is normal, as a section can hold several files, but the entry
    // must then prove to be a plain folder.
    if (parent != job_folder_) {
        if (::mkdir(parent.c_str(), 0700) != 0 && errno != EEXIST)
            return app_failed("Could not create a section folder", errno_text(errno));
        if (!platform::is_directory_no_link(parent))
            return app_failed("Invalid job file", "The section folder is not a plain folder.");
    }
    // Resolved a second time so that the job folder is checked again after the mkdir, right before
    // the caller opens the file.
    return resolve();
}

BridgeResult<void> JobWriter::write_job_file(std::string_view reference,
                                             std::span<const std::uint8_t> bytes) {
    auto path = create_section_file(reference);
    if (!path) return std::unexpected(path.error());
    if (auto written = create_new_file(*path, bytes); !written)
        return app_failed("Could not write the job", written.error());
    return {};
}

BridgeResult<void> JobWriter::flush_section_layer() {
    // Emptied before anything can return, so a layer is written at most once: a second call finds
    // nothing pending, even after a failed write.
    PageLayer layer = std::exchange(pending_layer_, {});
    // A layer without text and links gets no file, and without a section there is nothing to
    // attach it to.
    if ((layer.text.empty() && layer.links.empty()) || sections_.empty()) return {};
    JobSection& section = sections_.back();
    // The index is padded to three digits: 7 gives "s007/layer.json", and 1000 keeps all four.
    const std::string reference = fmt::format("s{:03}/layer.json", section.index);
    const std::string text = json::to_text(layer);
    if (auto written = write_job_file(reference, as_bytes(text)); !written) return written;
    // Set only after the write, so the manifest does not name a layer file that failed.
    section.layer = reference;
    return {};
}

BridgeResult<void> JobWriter::start_source(std::string_view reference) {
    auto path = create_section_file(reference);
    if (!path) return std::unexpected(path.error());
    auto opened = platform::open_no_follow(*path, O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (!opened) return app_failed("Could not write the source", opened.error().text());
    // Kept open between calls: append_source and finish_source work on this descriptor and on the
    // hash created below, so they need a successful start.
    source_ = platform::UniqueFd(*opened);
    source_hash_ = std::make_unique<digest::Sha256Stream>();
    source_bytes_ = 0;
    return {};
}

BridgeResult<void> JobWriter::append_source(std::span<const std::uint8_t> bytes) {
    if (auto written = platform::write_all(source_.get(), bytes); !written)
        return app_failed("Could not write the source", written.error().text());
    // Hash and count follow the write, so they cover only bytes that were written in full.
    source_hash_->update(bytes);
    source_bytes_ += bytes.size();
    return {};
}

BridgeResult<std::pair<std::string, std::uint64_t>> JobWriter::finish_source() {
    // fsync asks for the data to reach the disk before its digest is reported. If it fails, the
    // descriptor stays with source_ and is closed later.
    if (::fsync(source_.get()) != 0 || ::close(source_.release()) != 0)
        return app_failed("Could not write the source", errno_text(errno));
    const digest::Sha256 sum = source_hash_->finish();
    source_hash_.reset();
    return std::pair{digest::hex(sum), source_bytes_};
}

JobManifest JobWriter::manifest() const {
    JobManifest m;
    m.id = facts_.id;
    m.source = facts_.source;
    m.engine = facts_.engine;
    m.created_at = facts_.createdAt;
    m.output = facts_.output;
    // A copy, so the caller can adjust the manifest before passing it to commit() without touching
    // the writer.
    m.sections = sections_;
    return m;
}

BridgeResult<CommittedJob> JobWriter::commit(const JobManifest& manifest) {
    const std::string text = json::to_text(manifest);
    // Measured on the finished text and before any write, so a refused manifest leaves no file.
    if (text.size() > max_manifest_bytes)
        return fail(ErrorCode::TooLarge, "The job manifest exceeds 4 MiB.");
    if (auto written = write_job_file("manifest.json", as_bytes(text)); !written)
        return std::unexpected(written.error());
    json::Writer request;
    request.begin_object()
        .field("command", "document_job")
        .field("job", job_folder_name)
        .end_object();
    // Written last: once request.json exists, the manifest and the files it names are already in
    // place.
    if (auto written =
            create_new_file(request_folder_ / cli_ipc::request_file_name, as_bytes(request.text()));
        !written)
        return app_failed("Could not write the request", written.error());
    // Folder and lock leave together. The emptied path makes a later release() harmless to the
    // committed job, whose folder hand_off_job removes.
    CommittedJob committed{facts_.id, std::exchange(request_folder_, {}), std::move(lock_)};
    job_folder_.clear();
    return committed;
}

// Safe to repeat, and does nothing to a folder that was committed or moved away. The source is
// closed before its folder is removed, and the lock goes last, so the next holder does not meet a
// half-removed job.
void JobWriter::release() {
    source_ = platform::UniqueFd();
    if (!request_folder_.empty()) remove_tree(std::exchange(request_folder_, {}));
    job_folder_.clear();
    lock_ = platform::UniqueFd();
}

}  // namespace quillex::bridge
