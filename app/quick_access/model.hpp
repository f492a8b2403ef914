// The quick access overlay's model: what a card holds, the registry of open
// cards with its numbering, cap and eviction, dismiss deadlines, upload
// statuses, the placement of cards in a screen corner and the geometry the
// painter and the hit tests share. Everything here is plain data driven by
// the caller's clock, so the window side stays thin.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app/settings/settings.hpp"
#include "shared/image/image.hpp"

namespace quillex::quick_access {

using Clock = std::chrono::steady_clock;
using Instant = Clock::time_point;
using Duration = std::chrono::milliseconds;

// An in-memory result written to a temporary folder; the folder goes when
// the last holder lets go.
struct StagedResult {
    std::filesystem::path folder;
    std::filesystem::path file;
    StagedResult(std::filesystem::path folder_path, std::filesystem::path file_path);
    StagedResult(const StagedResult&) = delete;
    StagedResult& operator=(const StagedResult&) = delete;
    ~StagedResult();
};

struct SavedFile {
    std::filesystem::path path;
};
struct PendingRecordingFile {
    std::filesystem::path path;
};
struct StagedFile {
    std::shared_ptr<StagedResult> staged;
};
// The index of each alternative is its tag (0, 1, 2).
using QuickAccessFile = std::variant<SavedFile, PendingRecordingFile, StagedFile>;

const std::filesystem::path& file_path(const QuickAccessFile& file);

struct QuickAccessItem {
    QuickAccessFile file;
    std::optional<std::string> history_id;
    bool is_image = false;
};

// A capture made without an app window in front: saved (with the path) or
// copied (without).
struct BackgroundCapture {
    std::optional<std::filesystem::path> saved;
};
struct UploadCard {
    std::uint64_t upload_id = 0;
};
using QuickAccessCardContent = std::variant<QuickAccessItem, BackgroundCapture, UploadCard>;

// 0-2 for items (the file's tag), 3 for a background capture, 4 for uploads.
int content_tag(const QuickAccessCardContent& content);
bool is_notice(const QuickAccessCardContent& content);

using Corner = settings::QuickAccessCorner;
using MonitorId = std::uint64_t;

struct QuickAccessCard {
    QuickAccessCardContent content;
    std::optional<Instant> deadline;
    std::optional<Duration> timeout;
    MonitorId monitor = 0;
    bool held = false;
    bool menu_open = false;
    Corner corner = Corner::bottom_right;
};

// Action codes of buttons and menu entries.
namespace action {
inline constexpr std::uint32_t more = 0;
inline constexpr std::uint32_t copy = 1;
inline constexpr std::uint32_t save = 2;
inline constexpr std::uint32_t save_as = 3;
inline constexpr std::uint32_t annotate = 4;
inline constexpr std::uint32_t pin = 5;
inline constexpr std::uint32_t upload = 6;
inline constexpr std::uint32_t show_in_folder = 7;
inline constexpr std::uint32_t remove = 8;
inline constexpr std::uint32_t close = 9;
inline constexpr std::uint32_t unavailable = 10;
inline constexpr std::uint32_t drag_out = 11;
inline constexpr std::uint32_t menu_opened = 12;
inline constexpr std::uint32_t menu_closed = 13;
inline constexpr std::uint32_t cancel = 14;
inline constexpr std::uint32_t retry = 15;
inline constexpr std::uint32_t copy_link = 16;
inline constexpr std::uint32_t export_share_page = 17;
}  // namespace action

bool quick_access_action_available(std::uint32_t code, const QuickAccessItem& item);

struct QuickAccessButton {
    std::string label;
    std::uint32_t action = 0;
    friend bool operator==(const QuickAccessButton&, const QuickAccessButton&) = default;
};

enum class UploadStatus : std::uint8_t {
    uploading = 0,
    uploaded = 1,
    failed = 2,
    cancelled = 3,
    needs_review = 4,
};

// Title and buttons of each card kind, labels in `language` (a UI language
// setting as the native-text tables take it).
std::vector<QuickAccessButton> item_buttons(const QuickAccessItem& item, std::string_view language);
std::pair<std::string, std::vector<QuickAccessButton>> background_card_texts(
    const BackgroundCapture& capture, std::string_view language);
std::pair<std::string, std::vector<QuickAccessButton>> quick_access_upload_card_texts(
    UploadStatus status, std::uint8_t detail, std::string_view language);
// The final component of the item's path, invalid UTF-8 replaced.
std::string item_title(const QuickAccessItem& item);

// The quick access settings the model reads.
struct OverlaySettings {
    settings::QuickAccessShow show = settings::QuickAccessShow::automatic;
    Corner corner = Corner::bottom_right;
    std::uint16_t timeout = 15;
    bool confirm_background = true;
};
OverlaySettings overlay_settings(const settings::Settings& settings);

// 0, 5, 10, 15, 30 and 60 count as given, anything else as 15; 0 is none.
std::optional<Duration> effective_timeout(std::uint16_t seconds);
inline constexpr Duration kBackgroundTimeout = std::chrono::seconds(5);
inline constexpr std::size_t kCardCap = 4;

// The card's dismiss deadline after a restart at `now`.
std::optional<Instant> deadline_from(Instant now, const std::optional<Duration>& timeout);

class QuickAccessRegistry {
  public:
    struct Added {
        std::uint64_t id = 0;
        std::optional<std::uint64_t> evicted;
    };
    // Sets every open card's corner, evicts the oldest card that is neither
    // held nor showing its menu when 4 or more are open, and inserts the new
    // card with the next id.
    Added add(QuickAccessCardContent content, MonitorId monitor, Corner corner,
              std::optional<Duration> timeout, Instant now);
    // Removes and returns the card; nothing for an unknown id.
    std::optional<QuickAccessCard> remove(std::uint64_t id);
    // Removes every card that is free and past its deadline, in id order.
    std::vector<std::uint64_t> take_expired(Instant now);

    QuickAccessCard* find(std::uint64_t id);
    const QuickAccessCard* find(std::uint64_t id) const;
    const std::map<std::uint64_t, QuickAccessCard>& cards() const { return cards_; }

    // Clears `held` and restarts the deadline.
    void release(std::uint64_t id, Instant now);
    // Sets `menu_open`; a close restarts the deadline.
    void set_menu_open(std::uint64_t id, bool open, Instant now);

    // The first card showing this upload.
    std::optional<std::uint64_t> find_upload(std::uint64_t upload_id) const;
    // Cards of a pending recording at `path`.
    std::vector<std::uint64_t> pending_cards(const std::filesystem::path& path) const;

    struct SettingsOutcome {
        std::vector<std::uint64_t> removed;
        std::vector<std::uint64_t> scheduled;
    };
    // Applies new settings: every card takes the corner, item cards the new
    // timeout; free item and background cards that the settings no longer
    // want are removed, the other free ones rescheduled.
    SettingsOutcome apply_settings(const OverlaySettings& settings, Instant now);

  private:
    std::uint64_t next_id_ = 0;
    std::map<std::uint64_t, QuickAccessCard> cards_;
};

// True when the settings no longer want the card (never for uploads or a
// missing card).
bool card_unwanted(const QuickAccessCard* card, const OverlaySettings& settings);

// Upload id -> (status, detail).
class UploadStatusTable {
  public:
    struct Stored {
        std::optional<UploadStatus> previous;
        bool detail_unchanged = false;
    };
    Stored set(std::uint64_t upload_id, UploadStatus status, std::uint8_t detail);
    std::optional<std::pair<UploadStatus, std::uint8_t>> get(std::uint64_t upload_id) const;
    void erase(std::uint64_t upload_id);

  private:
    std::map<std::uint64_t, std::pair<UploadStatus, std::uint8_t>> entries_;
};

// Whether a status update for a card that already shows `previous` changes
// what the card shows.
bool upload_status_changes_card(const UploadStatusTable::Stored& stored, UploadStatus status);

// ---- Placement -------------------------------------------------------------

struct MonitorMetrics {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
    MonitorId monitor = 0;
    double scale = 1;
};

struct CardPlacement {
    std::uint64_t id = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const CardPlacement&, const CardPlacement&) = default;
};

struct LayoutResult {
    std::vector<CardPlacement> placed;  // newest first
    std::vector<std::uint64_t> gone;    // cards whose monitor vanished
};

// Rounds to the nearest integer, halves away from zero, clamped to the
// 32-bit signed range (not-a-number gives 0).
int round_pixels(double value);

LayoutResult quick_access_layout_cards(
    const QuickAccessRegistry& registry,
    const std::function<std::optional<MonitorMetrics>(MonitorId)>& metrics);

// ---- Card geometry (physical pixels) ---------------------------------------

struct PixelRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// The hover icons of a thumbnail card from right to left: (action, rect).
std::vector<std::pair<std::uint32_t, PixelRect>> hover_icons(
    const std::vector<QuickAccessButton>& buttons, int width, double scale);
// Text buttons of a notice card: (button index, rect), last button first,
// and the status text rectangle.
struct NoticeGeometry {
    std::vector<std::pair<std::size_t, PixelRect>> buttons;
    PixelRect status;
};
NoticeGeometry notice_geometry(const std::vector<QuickAccessButton>& buttons, int width, int height,
                               double scale);
struct ThumbnailGeometry {
    PixelRect thumbnail;  // the box the picture is squeezed into
    PixelRect caption;
    PixelRect placeholder;
};
ThumbnailGeometry thumbnail_geometry(int width, int height, double scale);

// What a left press on a card at (x, y) does.
struct PressResult {
    enum class Kind { none, action, menu, arm_drag } kind = Kind::none;
    std::uint32_t action = 0;
    friend bool operator==(const PressResult&, const PressResult&) = default;
};
PressResult press_at(const std::vector<QuickAccessButton>& buttons, bool notice, bool hovered,
                     int width, int height, double scale, int x, int y);
int drag_threshold(double scale);
std::uint32_t hover_glyph(std::uint32_t action);

// ---- Thumbnails ------------------------------------------------------------

// Shrinks an image into 448 x 264 keeping its shape; smaller images are
// copied unchanged.
image::Image thumbnail_fit_size(const image::Image& source);
// Fits into 448 x 264 keeping the shape, scaling small images up too.
image::Image thumbnail_fill_box(const image::Image& source);

}  // namespace quillex::quick_access
