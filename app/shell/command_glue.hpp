// Small helpers that several commands share, so that every caller gets the
// same texts, codes and results. Helpers the modules below the shell call
// live there: the output-exists text and the wording of a failed move onto
// a named output in shared/file_names, the export move in app/media_review,
// the text tests in shared/text, the image format word and the rectangle
// scaling in shared/image, the data URL split in app/ai, the pointer-button
// recording in app/input_tracks.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quillex/platform/webview.hpp"

namespace quillex::shell {

// Error conversions ---------------------------------------------------------

// Gallery file error kinds 0..3; no code for any other kind.
std::optional<std::string_view> gallery_error_code(int kind);

// Value conversions ---------------------------------------------------------

// A decimal byte count in a request header: digits with at most one leading
// "+", visible ASCII only, within 64 bits.
std::optional<std::uint64_t> editor_request_header(const std::vector<platform::Header>& headers,
                                                   std::string_view name);

// Task bodies and closures --------------------------------------------------

// The studio export's progress while encoding, which covers 850 of 1000.
struct StudioProgress {
    std::atomic<std::uint64_t> stage{0};
    std::uint64_t earlier = 0;  // progress of the stages before encoding
    std::function<void(std::uint64_t done, std::uint64_t total)> report;
};
void studio_encode_progress(StudioProgress& progress, std::uint64_t done, std::uint64_t total);

}  // namespace quillex::shell
