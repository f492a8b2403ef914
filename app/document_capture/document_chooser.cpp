/*
 * Decides how a detected document is captured and holds what the chooser window needs.
 * decide_document_route settles the clear cases at once and otherwise hands over the list that
 * document_routes builds. For the chooser, pending_chooser packs the view, and ChooserState keeps
 * it behind a lock until it is taken. The JSON tables give the routes and the view their outside
 * names, and read_route turns a chosen route back into its type. read_companion_contacts tells
 * which browsers were heard from lately, and chooser_placement finds the chooser's place on
 * screen.
 */
#include "app/document_capture/document_chooser.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "app/document/document_sections.hpp"
#include "app/settings/history_time.hpp"
#include "shared/text/text.hpp"

namespace quillex::document_capture {

namespace {

// The names in the order the enumeration lists them. read_route casts a position in this list
// straight to the enumerator, so the lists must follow the enumerators' values.
template <class E>
std::span<const std::string_view> names_of() {
    return json_enum(json::For<E>{}).names();
}

// The route names in the order of the Route alternatives.
std::span<const std::string_view> route_names() {
    static const std::array<std::string_view, 7> names = [] {
        std::array<std::string_view, 7> out;
        std::size_t i = 0;
        // The empty type_identity argument only lets the compiler list the alternatives; no Route
        // is built. The comma fold runs from left to right, so slot i belongs to alternative i.
        // The array size must match the number of alternatives, or the fold would write past its
        // end.
        [&]<class... R>(std::type_identity<std::variant<R...>>) {
            ((out[i++] = names_of<typename R::Name>()[0]), ...);
        }(std::type_identity<Route>{});
        return out;
    }();
    return names;
}

std::string missing(std::string_view key) { return fmt::format("missing field `{}`", key); }

// A name, its index, or a one-key object whose key is the name.
std::expected<std::size_t, std::string> read_enumerated(const json::Value& value,
                                                        std::span<const std::string_view> names) {
    // Shared by the plain string and the one-key object; the error lists the names that would have
    // been accepted.
    const auto by_name = [&](std::string_view name) -> std::expected<std::size_t, std::string> {
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == name) return i;
        return std::unexpected(json::unknown_variant(name, names));
    };
    if (value.is_string()) return by_name(value.as_string());
    // The kind is checked as well, so that only a number written as an unsigned integer counts as
    // an index.
    if (auto index = value.as_u64(); index && value.kind() == json::Kind::unsigned_integer) {
        if (*index < names.size()) return std::size_t(*index);
        return std::unexpected(
            fmt::format("invalid value: integer `{}`, expected variant index 0 <= i < {}", *index,
                        names.size()));
    }
    // Only the key matters and its value is ignored: {"pdf": null} reads the same as "pdf".
    if (value.is_object() && value.as_object().size() == 1)
        return by_name(value.as_object().begin()->first);
    return std::unexpected(std::string("invalid type: expected a variant name or index"));
}

// An absent key gets its own message, apart from a key with a bad value.
std::expected<std::size_t, std::string> required_enumerated(
    const json::Value& object, std::string_view key, std::span<const std::string_view> names) {
    const json::Value* v = object.find(key);
    if (!v) return std::unexpected(missing(key));
    return read_enumerated(*v, names);
}

// Office and e-book names do not count, since OpenFileKind is used here only for pdf and image.
bool has_file(const DocTarget& t) {
    return t.file_name && (t.file_kind == DocFileKind::pdf || t.file_kind == DocFileKind::image);
}

// Call only after has_file: any kind other than image comes out as pdf.
OpenFileRoute target_file(const DocTarget& t) {
    return {t.file_name,
            t.file_kind == DocFileKind::image ? OpenFileKind::image : OpenFileKind::pdf};
}

// Trims only to test; the text is returned with its outer spaces.
std::optional<std::string> non_blank(std::string_view text) {
    if (text::trim_white_space(text).empty()) return std::nullopt;
    return std::string(text);
}

// Without the clamps to 0, two negative sides would multiply to a positive area for a window that
// lies apart on both axes. A window from 1800 to 2200 on a monitor from 0 to 1920 overlaps it by
// 120 across.
double overlap_area(const MonitorArea& m, const WindowBounds& t) {
    const double w = std::max(0.0, std::min(m.x + m.width, t.x + t.width) - std::max(m.x, t.x));
    const double h = std::max(0.0, std::min(m.y + m.height, t.y + t.height) - std::max(m.y, t.y));
    return w * h;
}

// Limits are tested before the cast, because converting NaN or a double out of range to an integer
// is undefined. NaN becomes 0.
std::int32_t round_i32(double v) {
    if (std::isnan(v)) return 0;
    const double r = std::round(v);
    if (r <= double(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    if (r >= double(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return std::int32_t(r);
}

// Drops the fraction, so 419.9 gives 419. NaN and negative values give 0, and large ones stop at
// the type's maximum.
std::uint32_t trunc_u32(double v) {
    if (!(v > 0)) return 0;
    if (v >= 4294967295.0) return 4294967295u;
    return std::uint32_t(v);
}

}  // namespace

// The listed order is part of the format, since read_enumerated also takes an index: 0 reads as
// pdf and 1 as image.
const json::Enumeration<OpenFileKind>& json_enum(json::For<OpenFileKind>) {
    static const json::Enumeration<OpenFileKind> names(
        "OpenFileKind", {{"pdf", OpenFileKind::pdf}, {"image", OpenFileKind::image}});
    return names;
}
// Says why only the visible part is captured. decide_document_route sets the two DRM reasons, and
// document_routes sets `fallback`.
const json::Enumeration<VisibleOnlyReason>& json_enum(json::For<VisibleOnlyReason>) {
    static const json::Enumeration<VisibleOnlyReason> names(
        "VisibleOnlyReason", {{"drmReader", VisibleOnlyReason::drmReader},
                              {"drmWebReader", VisibleOnlyReason::drmWebReader},
                              {"fallback", VisibleOnlyReason::fallback}});
    return names;
}
const json::Enumeration<RefuseReason>& json_enum(json::For<RefuseReason>) {
    static const json::Enumeration<RefuseReason> names(
        "RefuseReason", {{"monitorOnly", RefuseReason::monitorOnly},
                         {"excludedFromCapture", RefuseReason::excludedFromCapture}});
    return names;
}

// Gives each route type a Name enumeration with a single value, so its "route" member works as a
// fixed tag. The JSON spelling and the enumerator come from the same word and cannot drift apart.
#define QUILLEX_ROUTE_NAME(Route, name)                                                          \
    const json::Enumeration<Route::Name>& json_enum(json::For<Route::Name>) {                    \
        static const json::Enumeration<Route::Name> names(#Route, {{#name, Route::Name::name}}); \
        return names;                                                                            \
    }
QUILLEX_ROUTE_NAME(OpenFileRoute, openFile)
QUILLEX_ROUTE_NAME(BrowserCompanionRoute, browserCompanion)
QUILLEX_ROUTE_NAME(AutoScrollRoute, autoScroll)
QUILLEX_ROUTE_NAME(ManualScrollRoute, manualScroll)
QUILLEX_ROUTE_NAME(WatchPagesRoute, watchPages)
QUILLEX_ROUTE_NAME(VisibleOnlyRoute, visibleOnly)
QUILLEX_ROUTE_NAME(RefuseRoute, refuse)
#undef QUILLEX_ROUTE_NAME

// A route without fields: its name alone.
#define QUILLEX_NAMED_ROUTE(Route)                                                            \
    const json::Record<Route>& json_record(json::For<Route>) {                                \
        static const auto record = json::Record<Route>(#Route).field("route", &Route::route); \
        return record;                                                                        \
    }
QUILLEX_NAMED_ROUTE(BrowserCompanionRoute)
QUILLEX_NAMED_ROUTE(AutoScrollRoute)
QUILLEX_NAMED_ROUTE(ManualScrollRoute)
QUILLEX_NAMED_ROUTE(WatchPagesRoute)
#undef QUILLEX_NAMED_ROUTE

const json::Record<OpenFileRoute>& json_record(json::For<OpenFileRoute>) {
    // `hint` carries the file name read from the title and may be absent; read_route accepts null
    // for it too.
    static const auto record = json::Record<OpenFileRoute>("OpenFileRoute")
                                   .field("route", &OpenFileRoute::route)
                                   .field("hint", &OpenFileRoute::hint)
                                   .field("kind", &OpenFileRoute::kind);
    return record;
}
const json::Record<VisibleOnlyRoute>& json_record(json::For<VisibleOnlyRoute>) {
    static const auto record = json::Record<VisibleOnlyRoute>("VisibleOnlyRoute")
                                   .field("route", &VisibleOnlyRoute::route)
                                   .field("reason", &VisibleOnlyRoute::reason);
    return record;
}
const json::Record<RefuseRoute>& json_record(json::For<RefuseRoute>) {
    static const auto record = json::Record<RefuseRoute>("RefuseRoute")
                                   .field("route", &RefuseRoute::route)
                                   .field("reason", &RefuseRoute::reason);
    return record;
}

// The forms stand in the order of the Route alternatives, and each one carries its own "route"
// name.
const json::Union<Route>& json_union(json::For<Route>) {
    static const auto forms = json::Union<Route>("Route")
                                  .plain<OpenFileRoute>()
                                  .plain<BrowserCompanionRoute>()
                                  .plain<AutoScrollRoute>()
                                  .plain<ManualScrollRoute>()
                                  .plain<WatchPagesRoute>()
                                  .plain<VisibleOnlyRoute>()
                                  .plain<RefuseRoute>();
    return forms;
}

// Some outside names differ from the members, such as "browserFamily" for `family`. Renaming a
// string here changes what a reader of the JSON must look for.
const json::Record<ChooserView>& json_record(json::For<ChooserView>) {
    static const auto record =
        json::Record<ChooserView>("ChooserView")
            .field("displayName", &ChooserView::display_name)
            .field("title", &ChooserView::title)
            .field("appClass", &ChooserView::app_class)
            .field("browserFamily", &ChooserView::family)
            .field("showCompanionHint", &ChooserView::show_companion_hint)
            .field("companionSeen", &ChooserView::companion_seen)
            .field("autoScrollSupported", &ChooserView::auto_scroll_supported)
            .field("routes", &ChooserView::routes);
    return record;
}

// Reads the "route" member first and then only the members that route needs; others are ignored.
// The first problem is returned as a message.
std::expected<Route, std::string> read_route(const json::Value& value) {
    if (!value.is_object())
        return std::unexpected(std::string("invalid type: expected a route object"));
    auto which = required_enumerated(value, "route", route_names());
    if (!which) return std::unexpected(which.error());
    // The case numbers are positions in Route, as route_names lists them. Reordering the
    // alternatives without these cases would turn one route into another.
    switch (*which) {
        case 0: {
            OpenFileRoute open;
            // A missing or null hint is fine and leaves it empty; another type than a string is an
            // error.
            if (const json::Value* hint = value.find("hint"); hint && !hint->is_null()) {
                if (!hint->is_string())
                    return std::unexpected(std::string("invalid type: `hint` must be a string"));
                open.hint = hint->as_string();
            }
            auto kind = required_enumerated(value, "kind", names_of<OpenFileKind>());
            if (!kind) return std::unexpected(kind.error());
            open.kind = OpenFileKind(*kind);
            return open;
        }
        case 1:
            return BrowserCompanionRoute{};
        case 2:
            return AutoScrollRoute{};
        case 3:
            return ManualScrollRoute{};
        case 4:
            return WatchPagesRoute{};
        case 5: {
            auto reason = required_enumerated(value, "reason", names_of<VisibleOnlyReason>());
            if (!reason) return std::unexpected(reason.error());
            return VisibleOnlyRoute{VisibleOnlyReason(*reason)};
        }
        // Only index 6 can arrive here, since read_enumerated refuses anything from 7 up.
        default: {
            auto reason = required_enumerated(value, "reason", names_of<RefuseReason>());
            if (!reason) return std::unexpected(reason.error());
            return RefuseRoute{RefuseReason(*reason)};
        }
    }
}

// Lists the ways to capture a target in order of preference, and each list ends with `fallback`.
// The order carries meaning: decide_document_route takes the front entry for PDF and image
// viewers.
std::vector<Route> document_routes(const DocTarget& t, bool companion_seen) {
    std::vector<Route> routes;
    const VisibleOnlyRoute fallback{VisibleOnlyReason::fallback};
    switch (t.app_class) {
        case AppClass::browser:
            // The companion comes first, but only when this browser has been in contact.
            if (companion_seen) routes.push_back(BrowserCompanionRoute{});
            if (has_file(t)) routes.push_back(target_file(t));
            routes.insert(routes.end(), {AutoScrollRoute{}, ManualScrollRoute{}, fallback});
            break;
        case AppClass::pdfViewer:
            // Offered even when no file name was found, with an empty hint. Any kind but image
            // counts as pdf here; the image viewer below does it the other way round.
            routes.push_back(OpenFileRoute{t.file_name, t.file_kind == DocFileKind::image
                                                            ? OpenFileKind::image
                                                            : OpenFileKind::pdf});
            routes.insert(routes.end(),
                          {WatchPagesRoute{}, AutoScrollRoute{}, ManualScrollRoute{}, fallback});
            break;
        case AppClass::imageViewer:
            routes.push_back(OpenFileRoute{t.file_name, t.file_kind == DocFileKind::pdf
                                                            ? OpenFileKind::pdf
                                                            : OpenFileKind::image});
            routes.push_back(fallback);
            break;
        case AppClass::ebookReader:
            // Has no route to open a file and none to scroll by itself, even when the title gave a
            // file name.
            routes.insert(routes.end(), {WatchPagesRoute{}, ManualScrollRoute{}, fallback});
            break;
        case AppClass::office:
        case AppClass::generic:
            if (has_file(t)) routes.push_back(target_file(t));
            // Both lists hold the same four routes. Watching pages leads for a paginated program
            // and comes just before the fallback for others.
            if (t.paginated)
                routes.insert(routes.end(), {WatchPagesRoute{}, AutoScrollRoute{},
                                             ManualScrollRoute{}, fallback});
            else
                routes.insert(routes.end(), {AutoScrollRoute{}, ManualScrollRoute{},
                                             WatchPagesRoute{}, fallback});
            break;
    }
    return routes;
}

ChooserView chooser_view(const DocTarget& t, const std::set<BrowserFamily>& seen) {
    ChooserView view;
    view.display_name = t.display_name;
    view.title = t.title;
    view.app_class = t.app_class;
    view.family = t.family;
    // An empty family also differs from safari, so a browser of unknown family shows the hint.
    view.show_companion_hint =
        t.app_class == AppClass::browser && t.family != BrowserFamily::safari;
    // The first test guards the dereference; without a family the companion counts as not seen.
    view.companion_seen = t.family && seen.contains(*t.family);
    view.routes = document_routes(t, view.companion_seen);
    return view;
}

// Reads at most 65,536 bytes. A missing file, bad JSON and a top level that is not an object all
// give nothing, so the caller has one case to handle.
std::optional<json::Object> read_last_seen(const std::filesystem::path& data_folder) {
    auto bytes = document::read_file_capped(data_folder / "bridge" / "last-seen.json", 65'536);
    if (!bytes) return std::nullopt;
    auto parsed = json::parse(*bytes);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    return std::move(parsed->as_object());
}

// A contact counts when it is at most 30 days old or at most one day ahead of `now`, both ends
// included. Anything unreadable leaves its browser out and raises no error.
std::set<BrowserFamily> read_companion_contacts(const std::filesystem::path& data_folder,
                                                std::chrono::system_clock::time_point now) {
    std::set<BrowserFamily> seen;
    const auto contacts = read_last_seen(data_folder);
    if (!contacts) return seen;
    const auto earliest = now - std::chrono::seconds(2'592'000);
    const auto latest = now + std::chrono::seconds(86'400);
    for (const auto& [key, member] : *contacts) {
        // One bad entry is skipped and does not spoil the others.
        if (!member.is_object()) continue;
        const json::Value* at = member.find("at");
        // `ext` must be present as a string, but its value is not used.
        const json::Value* ext = member.find("ext");
        if (!at || !at->is_string() || !ext || !ext->is_string()) continue;
        const auto when = settings::parse_rfc3339(at->as_string());
        if (!when || *when < earliest || *when > latest) continue;
        // Needs the families to be numbered from 0 without gaps and with safari last; one added
        // after safari would be missed. A key that names no family adds nothing.
        for (std::uint8_t f = 0; f <= std::uint8_t(BrowserFamily::safari); ++f)
            if (browser_family_name(BrowserFamily(f)) == key) seen.insert(BrowserFamily(f));
    }
    return seen;
}

// Places the chooser on the monitor that shows most of the target, centred across it and a little
// below its top, then pushes it inside the work area. Gives nothing only when there are no
// monitors.
std::optional<image::DesktopRect> chooser_placement(std::span<const MonitorArea> monitors,
                                                    const WindowBounds& t) {
    const MonitorArea* best = nullptr;
    // Starts below 0 so that a monitor with no overlap can still be chosen, as for a target that
    // lies off the screen.
    double best_area = -1;
    for (const MonitorArea& m : monitors) {
        const double area = overlap_area(m, t);
        // On a tie the later monitor wins, so with no overlap anywhere it is the last in the list.
        if (area >= best_area) {
            best = &m;
            best_area = area;
        }
    }
    if (!best) return std::nullopt;
    const MonitorArea& m = *best;
    // A scale of zero, below zero, infinite or NaN would spoil every size below, so 1 takes its
    // place.
    const double s = std::isfinite(m.scale) && m.scale > 0 ? m.scale : 1;
    const double margin = std::ceil(12 * s);
    // At scale 1.5 on a work area 1920 wide, the margin is 18 and the width min(max(1884, 280),
    // 630) = 630. On an area 300 wide at scale 1, 276 is raised to 280.
    const double width = std::min(std::max(m.work_width - 2 * margin, 280.0), std::ceil(420 * s));
    const double height = std::min(std::max(m.work_height - 2 * margin, 260.0), std::ceil(390 * s));
    const double low_x = m.work_x + margin, low_y = m.work_y + margin;
    // std::clamp needs its low end not above its high end. With that 300-wide area, 300 - 280 - 12
    // = 8 lies below the low end of 12, so 12 is used for both.
    const double high_x = std::max(m.work_x + m.work_width - width - margin, low_x);
    const double high_y = std::max(m.work_y + m.work_height - height - margin, low_y);
    // For a target at x 100 and 800 wide with a chooser 420 wide, this is 100 + 380 * 0.5 = 290.
    const double want_x = t.x + (t.width - width) * 0.5;
    const double want_y = t.y + std::round(48 * s);
    return image::DesktopRect{round_i32(std::clamp(want_x, low_x, high_x)),
                              round_i32(std::clamp(want_y, low_y, high_y)), trunc_u32(width),
                              trunc_u32(height)};
}

// A blank title or executable name becomes an empty optional. `main_hidden` is not given here;
// store() may set it from the chooser being replaced.
PendingChooser pending_chooser(const DocTarget& t, const WindowBounds& bounds,
                               const std::set<BrowserFamily>& seen) {
    return {chooser_view(t, seen), non_blank(t.title), non_blank(t.exe_name), bounds, t.window};
}

void ChooserState::store(PendingChooser pending) {
    // Declared before the lock, so it is destroyed after the lock is released and the old chooser
    // is not torn down while others wait.
    std::optional<PendingChooser> replaced;
    std::lock_guard lock(lock_);
    // A chooser that replaces one which hid the main window owes its return.
    if (pending_ && pending_->main_hidden) pending.main_hidden = true;
    replaced = std::exchange(pending_, std::move(pending));
}

// Hands the chooser over and empties the slot in one step under the lock, so two callers cannot
// both get it.
std::optional<PendingChooser> ChooserState::take() {
    std::lock_guard lock(lock_);
    return std::exchange(pending_, std::nullopt);
}

// Returns a copy and leaves the chooser in place, so the caller holds no reference into guarded
// state.
std::optional<ChooserView> ChooserState::view() const {
    std::lock_guard lock(lock_);
    if (!pending_) return std::nullopt;
    return pending_->view;
}

// The order of the tests is the rule: a window that cannot be captured is refused first, then DRM
// limits the capture to the visible part, and only then does the application class count. The
// early returns leave `routes` empty.
ChooserDecision decide_document_route(const DocTarget& t, bool companion_seen) {
    ChooserDecision d;
    if (t.affinity == CaptureAffinity::monitor_only) {
        d.kind = ImmediateRoute::refuse;
        d.route = RefuseRoute{RefuseReason::monitorOnly};
        return d;
    }
    if (t.affinity == CaptureAffinity::excluded_from_capture) {
        d.kind = ImmediateRoute::refuse;
        d.route = RefuseRoute{RefuseReason::excludedFromCapture};
        return d;
    }
    if (t.drm_reader) {
        d.kind = ImmediateRoute::visible_only;
        // web_reader is set only for a reader found inside a browser; without it the application
        // itself is the protected reader.
        d.route = VisibleOnlyRoute{t.web_reader ? VisibleOnlyReason::drmWebReader
                                                : VisibleOnlyReason::drmReader};
        return d;
    }
    d.routes = document_routes(t, companion_seen);
    // For these two classes document_routes always puts the open-file route first, so front()
    // exists and fits the kind.
    if (t.app_class == AppClass::pdfViewer || t.app_class == AppClass::imageViewer) {
        d.kind = ImmediateRoute::open_file;
        d.route = d.routes.front();
        return d;
    }
    // No single route is settled here; the answer lies in `routes`, from which the user picks.
    d.kind = ImmediateRoute::chooser;
    return d;
}

}  // namespace quillex::document_capture
