// Sending one payload to one upload destination and bringing back its link:
// multipart forms for custom HTTP endpoints, presigned PUTs for S3. Uploads
// of files stream from the file, count what they send, stop on a stall and
// can be cancelled from any thread. Errors are "uploader:<code>" texts.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/upload_profiles/secret_resolution.hpp"
#include "app/upload_profiles/upload_destination.hpp"
#include "quillex/platform/http.hpp"

namespace quillex::uploads {

template <class T>
using Result = upload_profiles::Result<T>;

// Shared by an upload and whoever watches it.
struct UploadProgress {
    std::atomic<std::uint64_t> sent{0};
    std::atomic<std::uint64_t> total{0};
    std::atomic<bool> cancelled{false};

    void cancel() {
        cancelled = true;
        std::lock_guard lock(mutex);
        wake.notify_all();
    }
    std::mutex mutex;
    std::condition_variable wake;
};

// How long an upload may go without sending a byte, and how long it may wait
// for the answer once everything is sent.
struct StallLimits {
    std::chrono::milliseconds sending{std::chrono::seconds(60)};
    std::chrono::milliseconds answering{std::chrono::seconds(120)};
};

// The HTTP clients uploads go through, one per proxy (at most 16; one goes
// when another is needed), kept so that later uploads reuse their
// connections. The app owns one; any thread.
class UploadClients {
  public:
    // The client for `proxy` (empty: none); "uploader:invalidProxy" for a
    // proxy that is no URL of a supported scheme.
    Result<std::shared_ptr<platform::HttpClient>> client_for(const std::string& proxy);

  private:
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<platform::HttpClient>> clients_;
};

struct UploadJob {
    std::optional<std::string> object_key;  // S3 only; else from the key template
    std::string extension;                  // without the dot
    std::string content_type;
    platform::HttpBody body;
    upload_profiles::ResolvedDestination destination;
};

// One upload. With `progress`, the stall watchdog runs and a cancellation
// ends the upload; without, only the connection time-out applies.
Result<std::string> run_upload(UploadClients& clients, UploadJob job,
                               UploadProgress* progress = nullptr, StallLimits limits = {});

// The captured image formats by index: 0 png, 1 jpg, 2 webp.
Result<std::string> upload_image_bytes(UploadClients& clients,
                                       const upload_profiles::ResolvedDestination& destination,
                                       std::string_view bytes, unsigned format);

// Streams the open file `fd` (left open for the caller to close) in chunks of
// at most 64 KiB. `object_key` given: the S3 key as is.
Result<std::string> upload_file_with_progress(
    UploadClients& clients, const upload_profiles::ResolvedDestination& destination,
    std::optional<std::string> object_key, std::string extension, std::string content_type, int fd,
    std::shared_ptr<UploadProgress> progress, StallLimits limits = {});

// The body that reads `length` bytes of `fd` and counts them into `progress`.
platform::HttpBody file_body(int fd, std::uint64_t length,
                             std::shared_ptr<UploadProgress> progress);

// The form-urlencoded text of one name and value ("a+b=c%2Fd").
std::string form_urlencode(std::string_view name, std::string_view value);

}  // namespace quillex::uploads
