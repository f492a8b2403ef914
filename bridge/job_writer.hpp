// A document job on disk: the job lock, the sweep of abandoned request
// folders, the request folder with its job folder, the job files (each
// created new, never replaced), the manifest and the request that announce
// the job to the desktop app, and the removal of an unfinished job.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/protocol.hpp"
#include "quillex/platform/files.hpp"
#include "shared/digest/sha256.hpp"

namespace quillex::bridge {

namespace fs = std::filesystem;

// The manifest is written by the document contract's records, which the
// app's import reads by.
using document_contract::JobManifest;
using document_contract::JobSection;
using document_contract::PageLayer;
using document_contract::SourceEntry;
using document_contract::TileEntry;

inline constexpr std::uint64_t max_manifest_bytes = 4'194'304;
inline constexpr std::string_view job_folder_name = "job";

struct JobBegin {
    std::string id;
    std::string createdAt;
    OutputSpec output;
    SourceKind source = SourceKind::web;
    CaptureEngine engine = CaptureEngine::scroll;
};

// What the hand-off takes over: the request folder and the held lock. It
// removes the folder, then closes the lock.
struct CommittedJob {
    std::string job;
    fs::path request_folder;
    platform::UniqueFd lock;
};

// Whether the app's `processing` marker in `request_folder` was stamped less
// than 30 s before `now` (a stamp in the future is not live).
bool is_processing_live(const fs::path& request_folder, std::chrono::system_clock::time_point now =
                                                            std::chrono::system_clock::now());

class JobWriter {
  public:
    // Takes the lock, sweeps the mailbox and makes the request and job folders.
    static BridgeResult<JobWriter> begin(
        const fs::path& data_folder, JobBegin facts,
        std::chrono::system_clock::time_point now = std::chrono::system_clock::now());
    // A moved-from writer owns nothing, so its end removes nothing.
    JobWriter(JobWriter&& other) noexcept { *this = std::move(other); }
    JobWriter& operator=(JobWriter&&) noexcept;
    JobWriter(const JobWriter&) = delete;
    JobWriter& operator=(const JobWriter&) = delete;
    // An uncommitted job is removed and the lock released.
    ~JobWriter() { release(); }

    const fs::path& request_folder() const { return request_folder_; }
    const fs::path& job_folder() const { return job_folder_; }
    std::vector<JobSection>& sections() { return sections_; }
    PageLayer& pending_layer() { return pending_layer_; }

    // The full path of a job file, its section folder made when missing.
    BridgeResult<fs::path> create_section_file(std::string_view reference);
    // One new job file written in full.
    BridgeResult<void> write_job_file(std::string_view reference,
                                      std::span<const std::uint8_t> bytes);
    // Writes the pending layer of the last section as its layer.json.
    BridgeResult<void> flush_section_layer();

    // The source of the last section, streamed into its file.
    BridgeResult<void> start_source(std::string_view reference);
    BridgeResult<void> append_source(std::span<const std::uint8_t> bytes);
    // Closes the file; the digest in lowercase hex and the byte count.
    BridgeResult<std::pair<std::string, std::uint64_t>> finish_source();

    // The manifest as the commit would write it.
    JobManifest manifest() const;
    // Writes manifest.json and request.json; the writer is spent afterwards.
    BridgeResult<CommittedJob> commit(const JobManifest& manifest);

    // Removes the job and releases the lock; nothing is left to release after.
    void release();

  private:
    JobWriter() = default;

    JobBegin facts_;
    fs::path request_folder_;
    fs::path job_folder_;
    platform::UniqueFd lock_;
    std::vector<JobSection> sections_;
    PageLayer pending_layer_;
    platform::UniqueFd source_;
    std::unique_ptr<digest::Sha256Stream> source_hash_;
    std::uint64_t source_bytes_ = 0;
};

// The mailbox sweep: request folders that hold a `job` folder, unchanged for
// an hour and not being imported, are removed.
void sweep_mailbox(const fs::path& mailbox, std::chrono::system_clock::time_point now);

}  // namespace quillex::bridge
