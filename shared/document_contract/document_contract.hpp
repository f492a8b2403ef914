// What the browser bridge and the desktop app agree on about a document job
// folder: the native-messaging host's name, the companion extension's id,
// the manifest's file name, version and limits, and the spellings of the
// closed value sets that the manifest carries, and the field rules both sides
// apply. The bridge writes job folders by these constants and the app's import
// checks them by the same ones, so a limit or a spelling is changed here and
// nowhere else.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "shared/json/record.hpp"

namespace quillex::document_contract {

// The native-messaging host's name; also the name of the data folder.
inline constexpr std::string_view kNativeHostName = "com.tevran.quillex";

// The one companion extension that may use the bridge (a Firefox add-on id;
// no Chromium extension id is accepted). The bridge's origin check and the
// host manifest's "allowed_extensions" both take it from here.
inline constexpr std::string_view kCompanionExtensionId = "quillex-web@capture.tevran.com";
static_assert(kCompanionExtensionId.size() == 30);

// Job folder: `manifest.json` at its top plus the files it names, each a
// file reference relative to the folder (lowercase letters, digits, ".",
// "_" and "-").
inline constexpr std::string_view kJobManifestFileName = "manifest.json";
inline constexpr std::uint32_t kJobManifestVersion = 1;

// Limits the import enforces; the bridge stays inside them.
inline constexpr std::uint64_t kMaxJobManifestBytes = 4'194'304;  // 4 MiB
inline constexpr std::size_t kMaxJobSections = 200;
inline constexpr std::size_t kMaxJobTiles = 2000;
inline constexpr std::size_t kMaxTileMasks = 1024;
inline constexpr std::size_t kMaxSectionTextBytes = 8192;  // title, url
inline constexpr double kMaxDevicePixelRatio = 16;
inline constexpr double kMinZoom = 0.1;
inline constexpr double kMaxZoom = 10;
inline constexpr double kMaxCssSide = 32768;
inline constexpr double kMaxCssDocHeight = 32'766'000;              // 2000 pages of 16383 rows
inline constexpr std::uint64_t kMaxSourceBytes = 268'435'456;       // 256 MiB
inline constexpr std::uint64_t kMaxJobSourceBytes = 1'073'741'824;  // 1 GiB declared
inline constexpr std::uint64_t kMaxJobBytes = 1'073'741'824;        // 1 GiB of files
inline constexpr std::uint64_t kMaxLayerBytes = 16'777'216;         // 16 MiB
inline constexpr double kMaxTileScale = 25;
inline constexpr std::uint32_t kMaxPageWidth = 32768;
inline constexpr std::uint32_t kMaxPageRows = 16383;
inline constexpr std::uint64_t kMaxPagePixels = 64'000'000;
inline constexpr std::uint32_t kMaxDocumentPages = 2000;

// Tile images are named with one of these endings, exactly (lowercase).
inline constexpr std::string_view kTilePngSuffix = ".png";
inline constexpr std::string_view kTileJpegSuffix = ".jpg";

// Closed value sets of the manifest, as the exact, case-sensitive texts that
// travel in JSON; the enumerations count in the same order.
enum class JobSource : std::uint8_t { web, pdf, image, element, selection, tabs, batch };
inline constexpr std::array<std::string_view, 7> kJobSourceNames = {
    "web", "pdf", "image", "element", "selection", "tabs", "batch"};

enum class CaptureEngine : std::uint8_t { scroll, cdp, rect, fetch };
inline constexpr std::array<std::string_view, 4> kCaptureEngineNames = {"scroll", "cdp", "rect",
                                                                        "fetch"};

enum class OutputAction : std::uint8_t { review, edit, savePdf, saveImages, copy };
inline constexpr std::array<std::string_view, 5> kOutputActionNames = {"review", "edit", "savePdf",
                                                                       "saveImages", "copy"};

enum class CombineMode : std::uint8_t { one, perSection };
inline constexpr std::array<std::string_view, 2> kCombineModeNames = {"one", "perSection"};

// A source file's media type and the extension its kept copy gets in the
// document folder, in the same order.
enum class SourceMime : std::uint8_t { pdf, png, jpeg, webp, bmp, tiff };
inline constexpr std::array<std::string_view, 6> kSourceMimeNames = {
    "application/pdf", "image/png", "image/jpeg", "image/webp", "image/bmp", "image/tiff"};
inline constexpr std::array<std::string_view, 6> kSourceMimeExtensions = {"pdf",  "png", "jpg",
                                                                          "webp", "bmp", "tiff"};

enum class SourceRole : std::uint8_t { original, vectorPdf };
inline constexpr std::array<std::string_view, 2> kSourceRoleNames = {"original", "vectorPdf"};

// Field rules of a job folder's manifest.
struct ContractError {
    enum class Kind : std::uint8_t { too_large, invalid };
    Kind kind = Kind::invalid;
    std::string message;
    friend bool operator==(const ContractError&, const ContractError&) = default;
};
using ContractResult = std::expected<void, ContractError>;

// 36 bytes: lowercase hex digits with "-" at 8, 13, 18 and 23.
bool is_job_id(std::string_view id);
// "'{}' is not an RFC 3339 date-time."
ContractResult check_rfc3339(std::string_view text);
// 64 lowercase hex digits.
ContractResult check_sha256_hex(std::string_view text);
// x, y, w, h finite and not negative, w and h not 0, and inside the bounds
// with one pixel of slack for rounding.
ContractResult check_css_rect(std::string_view name, double x, double y, double w, double h,
                              double bound_w, double bound_h);
// An absolute http, https or mailto target of at most 2048 bytes without
// white space or control characters.
bool is_allowed_link_uri(std::string_view uri);
// A relative path inside the job folder of lowercase parts.
ContractResult check_file_reference(std::string_view reference);

// Readers and writers of the value sets, by the names above.
const json::Enumeration<JobSource>& json_enum(json::For<JobSource>);
const json::Enumeration<CaptureEngine>& json_enum(json::For<CaptureEngine>);
const json::Enumeration<OutputAction>& json_enum(json::For<OutputAction>);
const json::Enumeration<CombineMode>& json_enum(json::For<CombineMode>);
const json::Enumeration<SourceMime>& json_enum(json::For<SourceMime>);
const json::Enumeration<SourceRole>& json_enum(json::For<SourceRole>);

}  // namespace quillex::document_contract
