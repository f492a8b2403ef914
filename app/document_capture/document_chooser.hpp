// "Capture document": the routes offered for a detected window, their JSON
// form, what the chooser window shows, the browsers that recently talked to
// the companion bridge, where the chooser window goes, and the one pending
// chooser that waits for the user.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "app/document_capture/doc_detect.hpp"
#include "shared/image/rect.hpp"
#include "shared/json/json.hpp"
#include "shared/json/record.hpp"

namespace quillex::document_capture {

enum class OpenFileKind : std::uint8_t { pdf, image };
enum class VisibleOnlyReason : std::uint8_t { drmReader, drmWebReader, fallback };
enum class RefuseReason : std::uint8_t { monitorOnly, excludedFromCapture };
enum class RouteOutcome : std::uint8_t { started, refused, unavailable };

// Each route is written {"route": its name, its fields}: the name is a
// member of its own, of an enumeration of that one name.
struct OpenFileRoute {
    std::optional<std::string> hint;
    OpenFileKind kind = OpenFileKind::pdf;
    enum class Name : std::uint8_t { openFile } route = Name::openFile;
    friend bool operator==(const OpenFileRoute&, const OpenFileRoute&) = default;
};
struct BrowserCompanionRoute {
    enum class Name : std::uint8_t { browserCompanion } route = Name::browserCompanion;
    friend bool operator==(const BrowserCompanionRoute&, const BrowserCompanionRoute&) = default;
};
struct AutoScrollRoute {
    enum class Name : std::uint8_t { autoScroll } route = Name::autoScroll;
    friend bool operator==(const AutoScrollRoute&, const AutoScrollRoute&) = default;
};
struct ManualScrollRoute {
    enum class Name : std::uint8_t { manualScroll } route = Name::manualScroll;
    friend bool operator==(const ManualScrollRoute&, const ManualScrollRoute&) = default;
};
struct WatchPagesRoute {
    enum class Name : std::uint8_t { watchPages } route = Name::watchPages;
    friend bool operator==(const WatchPagesRoute&, const WatchPagesRoute&) = default;
};
struct VisibleOnlyRoute {
    VisibleOnlyReason reason = VisibleOnlyReason::fallback;
    enum class Name : std::uint8_t { visibleOnly } route = Name::visibleOnly;
    friend bool operator==(const VisibleOnlyRoute&, const VisibleOnlyRoute&) = default;
};
struct RefuseRoute {
    RefuseReason reason = RefuseReason::monitorOnly;
    enum class Name : std::uint8_t { refuse } route = Name::refuse;
    friend bool operator==(const RefuseRoute&, const RefuseRoute&) = default;
};
using Route = std::variant<OpenFileRoute, BrowserCompanionRoute, AutoScrollRoute, ManualScrollRoute,
                           WatchPagesRoute, VisibleOnlyRoute, RefuseRoute>;

const json::Enumeration<OpenFileKind>& json_enum(json::For<OpenFileKind>);
const json::Enumeration<VisibleOnlyReason>& json_enum(json::For<VisibleOnlyReason>);
const json::Enumeration<RefuseReason>& json_enum(json::For<RefuseReason>);
const json::Enumeration<OpenFileRoute::Name>& json_enum(json::For<OpenFileRoute::Name>);
const json::Enumeration<BrowserCompanionRoute::Name>& json_enum(
    json::For<BrowserCompanionRoute::Name>);
const json::Enumeration<AutoScrollRoute::Name>& json_enum(json::For<AutoScrollRoute::Name>);
const json::Enumeration<ManualScrollRoute::Name>& json_enum(json::For<ManualScrollRoute::Name>);
const json::Enumeration<WatchPagesRoute::Name>& json_enum(json::For<WatchPagesRoute::Name>);
const json::Enumeration<VisibleOnlyRoute::Name>& json_enum(json::For<VisibleOnlyRoute::Name>);
const json::Enumeration<RefuseRoute::Name>& json_enum(json::For<RefuseRoute::Name>);
const json::Record<OpenFileRoute>& json_record(json::For<OpenFileRoute>);
const json::Record<BrowserCompanionRoute>& json_record(json::For<BrowserCompanionRoute>);
const json::Record<AutoScrollRoute>& json_record(json::For<AutoScrollRoute>);
const json::Record<ManualScrollRoute>& json_record(json::For<ManualScrollRoute>);
const json::Record<WatchPagesRoute>& json_record(json::For<WatchPagesRoute>);
const json::Record<VisibleOnlyRoute>& json_record(json::For<VisibleOnlyRoute>);
const json::Record<RefuseRoute>& json_record(json::For<RefuseRoute>);
// Every route in its own form; an absent hint as null.
const json::Union<Route>& json_union(json::For<Route>);

// "route", "kind" and "reason" required, "hint" may be missing or null;
// enumerated fields by name, index or a one-key object of the name.
std::expected<Route, std::string> read_route(const json::Value& value);

// The routes for a target, in the order the chooser offers them.
std::vector<Route> document_routes(const DocTarget& target, bool companion_seen);

// What the chooser window shows (`document_chooser_state`).
struct ChooserView {
    std::string display_name;
    std::string title;
    AppClass app_class = AppClass::generic;
    std::optional<BrowserFamily> family;
    bool show_companion_hint = false;
    bool companion_seen = false;
    bool auto_scroll_supported = true;  // on every desktop this build runs on
    std::vector<Route> routes;
};
const json::Record<ChooserView>& json_record(json::For<ChooserView>);
ChooserView chooser_view(const DocTarget& target, const std::set<BrowserFamily>& seen);

// The object of `<data>/bridge/last-seen.json` (at most 65,536 bytes of
// UTF-8 JSON); nothing for any fault of the file.
std::optional<json::Object> read_last_seen(const std::filesystem::path& data_folder);

// The families in `<data>/bridge/last-seen.json` whose contact lies within
// 30 days before and one day after `now`; empty for any fault of the file.
std::set<BrowserFamily> read_companion_contacts(const std::filesystem::path& data_folder,
                                                std::chrono::system_clock::time_point now);

struct MonitorArea {
    double x = 0, y = 0, width = 0, height = 0;
    double work_x = 0, work_y = 0, work_width = 0, work_height = 0;
    double scale = 1;
};
// Physical pixels on the monitor that holds most of the target; nothing
// without monitors.
std::optional<image::DesktopRect> chooser_placement(std::span<const MonitorArea> monitors,
                                                    const WindowBounds& target);

struct PendingChooser {
    ChooserView view;
    std::optional<std::string> window_title;
    std::optional<std::string> exe_name;
    WindowBounds target_rect;
    std::uint32_t target_window = 0;
    // The flow hid the main window, to be shown again when it ends.
    bool main_hidden = false;
};
PendingChooser pending_chooser(const DocTarget& target, const WindowBounds& bounds,
                               const std::set<BrowserFamily>& seen);

// At most one chooser waits; a new one replaces it.
class ChooserState {
  public:
    void store(PendingChooser pending);
    std::optional<PendingChooser> take();
    std::optional<ChooserView> view() const;

  private:
    mutable std::mutex lock_;
    std::optional<PendingChooser> pending_;
};

inline constexpr std::string_view chooser_window_label = "document-chooser";
inline constexpr std::string_view chooser_window_url = "index.html?documentChooser=1";
inline constexpr std::string_view chooser_only_message =
    "Only the document chooser window can do this.";

// What a target leads to at once, before any chooser is shown.
enum class ImmediateRoute : std::uint8_t { refuse, visible_only, open_file, chooser };
struct ChooserDecision {
    ImmediateRoute kind = ImmediateRoute::chooser;
    Route route;  // the refusal, the visible-area capture or the file to open
    std::vector<Route> routes;
};
ChooserDecision decide_document_route(const DocTarget& target, bool companion_seen);

}  // namespace quillex::document_capture
