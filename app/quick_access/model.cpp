/*
 * Holds the rules for what the overlay's cards say, how long they stay and where they sit, with no
 * window code. A card's content gives a tag, the tag separates thumbnails from notices, and that
 * split steers settings, stacking and button layout. The registry keeps cards in a map under
 * rising ids, so walking it forwards meets the oldest card first, which eviction and stacking both
 * rely on. Time enters only as `now` arguments. The hit test builds its rectangles with the same
 * geometry functions callers can paint from, so both must be given the same buttons, size and
 * scale.
 */
#include "app/quick_access/model.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <system_error>

#include "shared/i18n/i18n.hpp"
#include "shared/image_edit/resample.hpp"
#include "shared/text/text.hpp"

namespace quillex::quick_access {

StagedResult::StagedResult(std::filesystem::path folder_path, std::filesystem::path file_path)
    : folder(std::move(folder_path)), file(std::move(file_path)) {}

// Removes the whole folder, not just `file`, so the folder must hold nothing that should outlive
// this object. Copying is deleted, which keeps two objects from deleting the same folder. The
// error code overload reports a file system failure without throwing, since an exception leaving a
// destructor would end the program.
StagedResult::~StagedResult() {
    std::error_code ignored;
    if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
}

// The reference points into `file` or into the shared staged result, so it is valid only while
// that holder lives. A StagedFile must carry a non-null pointer here.
const std::filesystem::path& file_path(const QuickAccessFile& file) {
    if (const auto* saved = std::get_if<SavedFile>(&file)) return saved->path;
    if (const auto* pending = std::get_if<PendingRecordingFile>(&file)) return pending->path;
    return std::get<StagedFile>(file).staged->file;
}

// Items reuse the variant index of their file, so the order of the alternatives in QuickAccessFile
// is part of the contract. A fourth file kind would get tag 3 and be taken for a background
// capture.
int content_tag(const QuickAccessCardContent& content) {
    if (const auto* item = std::get_if<QuickAccessItem>(&content))
        return static_cast<int>(item->file.index());
    return std::holds_alternative<BackgroundCapture>(content) ? 3 : 4;
}

bool is_notice(const QuickAccessCardContent& content) { return content_tag(content) >= 3; }

namespace {

// The text after the last dot of the file name, when the dot is not its
// first character and the name is not "..".
std::optional<std::string> path_extension(const std::filesystem::path& path) {
    // "clip.tar.mp4" gives "mp4", "clip." gives an empty string, and ".mp4" gives nothing because
    // its only dot comes first.
    const std::string name = path.filename().string();
    if (name == "..") return std::nullopt;
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    return name.substr(dot + 1);
}

std::string label(std::string_view language, i18n::TextId id) {
    return std::string(i18n::native_text(language, id));
}

}  // namespace

// Codes not listed fall through to true, so a new action is offered on every item unless it gets
// its own case.
bool quick_access_action_available(std::uint32_t code, const QuickAccessItem& item) {
    const bool saved = std::holds_alternative<SavedFile>(item.file);
    switch (code) {
        case action::save:
        case action::save_as:
            return !saved;
        case action::annotate:
        case action::pin:
            return item.is_image;
        case action::show_in_folder:
            return saved;
        case action::unavailable:
            return false;
        // Needs all three: a saved file, a history id and an mp4 extension. The cheap checks come
        // first, so the path is only examined for saved items with an id.
        case action::export_share_page: {
            if (!saved || !item.history_id) return false;
            const auto extension = path_extension(file_path(item.file));
            return text::text_equals_ignore_case(extension, "mp4");
        }
        default:
            return true;
    }
}

std::vector<QuickAccessButton> item_buttons(const QuickAccessItem& item,
                                            std::string_view language) {
    // Table order is button order. A staged image gets copy, save, save_as, annotate, pin, upload,
    // remove and close; show_in_folder and export_share_page drop out because it is not saved.
    static constexpr std::pair<std::uint32_t, i18n::TextId> kOrder[] = {
        {action::copy, 57},
        {action::save, 58},
        {action::save_as, 59},
        {action::annotate, 64},
        {action::pin, 65},
        {action::upload, 66},
        {action::export_share_page, 138},
        {action::show_in_folder, 67},
        {action::remove, 68},
        {action::close, 63},
    };
    std::vector<QuickAccessButton> buttons;
    for (const auto& [code, text] : kOrder)
        if (quick_access_action_available(code, item))
            buttons.push_back({label(language, text), code});
    return buttons;
}

std::pair<std::string, std::vector<QuickAccessButton>> background_card_texts(
    const BackgroundCapture& capture, std::string_view language) {
    // Close goes last because notice_geometry lays buttons out from the right edge starting with
    // the last one, which puts it at the far right.
    std::vector<QuickAccessButton> buttons;
    if (capture.saved) buttons.push_back({label(language, 74), action::show_in_folder});
    buttons.push_back({label(language, 63), action::close});
    return {label(language, capture.saved ? 72 : 71), std::move(buttons)};
}

// The meaning of `detail` depends on the status: a percentage while uploading, a flag in bit 0
// once uploaded, and unused otherwise. upload_status_changes_card mirrors this, so a status that
// starts showing its detail has to change there too.
std::pair<std::string, std::vector<QuickAccessButton>> quick_access_upload_card_texts(
    UploadStatus status, std::uint8_t detail, std::string_view language) {
    std::string title;
    std::vector<std::uint32_t> codes;
    switch (status) {
        case UploadStatus::uploading: {
            title = label(language, 79);
            const std::string percent = std::to_string(detail);
            // The 9 is the length of "{percent}". A translation without the placeholder is left as
            // it stands.
            if (auto at = title.find("{percent}"); at != std::string::npos)
                title.replace(at, 9, percent);
            codes = {action::cancel};
            break;
        }
        case UploadStatus::uploaded:
            title = label(language, (detail & 1) != 0 ? 85 : 73);
            codes = {action::copy_link, action::close};
            break;
        case UploadStatus::failed:
            title = label(language, 80);
            codes = {action::retry, action::close};
            break;
        case UploadStatus::cancelled:
            title = label(language, 81);
            codes = {action::retry, action::close};
            break;
        case UploadStatus::needs_review:
            title = label(language, 82);
            codes = {action::close};
            break;
    }
    std::vector<QuickAccessButton> buttons;
    for (std::uint32_t code : codes) {
        // The last branch is the label of close, so any further code added to the lists above
        // would also read as close until it gets a branch here.
        const i18n::TextId text = code == action::cancel      ? 75
                                  : code == action::retry     ? 83
                                  : code == action::copy_link ? 84
                                                              : 63;
        buttons.push_back({label(language, text), code});
    }
    return {std::move(title), std::move(buttons)};
}

std::string item_title(const QuickAccessItem& item) {
    return text::to_valid_utf8(file_path(item.file).filename().string());
}

OverlaySettings overlay_settings(const settings::Settings& settings) {
    // Filled by position, so the order must follow the fields of OverlaySettings. The timeout is
    // passed on raw; effective_timeout normalises it later.
    return {settings.quick_access_show, settings.quick_access_corner, settings.quick_access_timeout,
            settings.confirm_background_captures};
}

std::optional<Duration> effective_timeout(std::uint16_t seconds) {
    switch (seconds) {
        case 0:
            return std::nullopt;
        case 5:
        case 10:
        case 15:
        case 30:
        case 60:
            return std::chrono::seconds(seconds);
        default:
            return std::chrono::seconds(15);
    }
}

std::optional<Instant> deadline_from(Instant now, const std::optional<Duration>& timeout) {
    // No timeout means no deadline, and take_expired skips cards without one, so a setting of 0
    // keeps a card open until something else removes it.
    if (!timeout) return std::nullopt;
    return now + *timeout;
}

QuickAccessRegistry::Added QuickAccessRegistry::add(QuickAccessCardContent content,
                                                    MonitorId monitor, Corner corner,
                                                    std::optional<Duration> timeout, Instant now) {
    Added added;
    for (auto& [id, card] : cards_) card.corner = corner;
    // At most one card is evicted per call. With cards 1 to 4 open and 1 held, card 2 goes and the
    // new card becomes 5. If all are held or showing a menu, none goes and the registry grows past
    // the cap.
    if (cards_.size() >= kCardCap) {
        for (auto it = cards_.begin(); it != cards_.end(); ++it) {
            if (it->second.held || it->second.menu_open) continue;
            // The id is read before the erase, which invalidates the iterator; the break then
            // leaves the loop before it is used again.
            added.evicted = it->first;
            cards_.erase(it);
            break;
        }
    }
    // Ids start at 1 and are not reused after a removal, so an old id cannot come to mean a newer
    // card.
    added.id = ++next_id_;
    QuickAccessCard card{
        std::move(content), deadline_from(now, timeout), timeout, monitor, false, false, corner};
    cards_.emplace(added.id, std::move(card));
    return added;
}

std::optional<QuickAccessCard> QuickAccessRegistry::remove(std::uint64_t id) {
    auto it = cards_.find(id);
    if (it == cards_.end()) return std::nullopt;
    QuickAccessCard card = std::move(it->second);
    cards_.erase(it);
    return card;
}

std::vector<std::uint64_t> QuickAccessRegistry::take_expired(Instant now) {
    std::vector<std::uint64_t> expired;
    // A deadline equal to `now` counts as expired. Held cards and cards with an open menu stay
    // even when overdue; release and set_menu_open give them a fresh deadline.
    for (const auto& [id, card] : cards_)
        if (!card.held && !card.menu_open && card.deadline && *card.deadline <= now)
            expired.push_back(id);
    // Erasing waits until the walk is over, because removing the current element inside the loop
    // above would invalidate its iterator.
    for (std::uint64_t id : expired) cards_.erase(id);
    return expired;
}

QuickAccessCard* QuickAccessRegistry::find(std::uint64_t id) {
    auto it = cards_.find(id);
    return it == cards_.end() ? nullptr : &it->second;
}

const QuickAccessCard* QuickAccessRegistry::find(std::uint64_t id) const {
    auto it = cards_.find(id);
    return it == cards_.end() ? nullptr : &it->second;
}

// Restarts the full timeout, not the part that was left: a 5 second card released at second 20 is
// due at 25. `menu_open` is untouched, so a card whose menu is showing still does not expire.
// Unknown ids are ignored.
void QuickAccessRegistry::release(std::uint64_t id, Instant now) {
    if (QuickAccessCard* card = find(id)) {
        card->held = false;
        card->deadline = deadline_from(now, card->timeout);
    }
}

void QuickAccessRegistry::set_menu_open(std::uint64_t id, bool open, Instant now) {
    if (QuickAccessCard* card = find(id)) {
        card->menu_open = open;
        // Opening leaves the old deadline in place, as take_expired ignores it while the menu is
        // open. Without the restart on close, a card whose deadline passed meanwhile would vanish
        // at the next check.
        if (!open) card->deadline = deadline_from(now, card->timeout);
    }
}

std::optional<std::uint64_t> QuickAccessRegistry::find_upload(std::uint64_t upload_id) const {
    for (const auto& [id, card] : cards_)
        if (const auto* upload = std::get_if<UploadCard>(&card.content);
            upload && upload->upload_id == upload_id)
            return id;
    return std::nullopt;
}

std::vector<std::uint64_t> QuickAccessRegistry::pending_cards(
    const std::filesystem::path& path) const {
    // The match is on the path's text, with no look at the disk, so "a/./b" does not match "a/b".
    std::vector<std::uint64_t> found;
    for (const auto& [id, card] : cards_) {
        const auto* item = std::get_if<QuickAccessItem>(&card.content);
        if (item == nullptr) continue;
        const auto* pending = std::get_if<PendingRecordingFile>(&item->file);
        // path == compares component by component.
        if (pending != nullptr && pending->path == path) found.push_back(id);
    }
    return found;
}

// A null card is accepted, so the result of `find` can be passed straight in. Background captures
// follow only `confirm_background` and items only `show`; neither setting affects the other kind.
bool card_unwanted(const QuickAccessCard* card, const OverlaySettings& settings) {
    if (card == nullptr) return false;
    switch (content_tag(card->content)) {
        case 3:
            return !settings.confirm_background;
        case 4:
            return false;
        default:
            return settings.show == settings::QuickAccessShow::never;
    }
}

QuickAccessRegistry::SettingsOutcome QuickAccessRegistry::apply_settings(
    const OverlaySettings& settings, Instant now) {
    SettingsOutcome outcome;
    const auto timeout = effective_timeout(settings.timeout);
    // Runs over held cards and cards with open menus as well, so a later release already uses the
    // new timeout. Background and upload cards keep the timeout and deadline they were added with.
    for (auto& [id, card] : cards_) {
        card.corner = settings.corner;
        if (content_tag(card.content) <= 2) {
            card.timeout = timeout;
            card.deadline = deadline_from(now, timeout);
        }
    }
    // Uploads, held cards and cards with an open menu end up in neither list. A background card
    // can be listed as scheduled although its deadline did not change.
    for (const auto& [id, card] : cards_) {
        if (card.held || card.menu_open || content_tag(card.content) == 4) continue;
        (card_unwanted(&card, settings) ? outcome.removed : outcome.scheduled).push_back(id);
    }
    for (std::uint64_t id : outcome.removed) cards_.erase(id);
    return outcome;
}

UploadStatusTable::Stored UploadStatusTable::set(std::uint64_t upload_id, UploadStatus status,
                                                 std::uint8_t detail) {
    Stored stored;
    auto it = entries_.find(upload_id);
    // The old status and detail are read before they are overwritten, since the caller compares
    // against them. A first report leaves `previous` empty.
    if (it != entries_.end()) {
        stored.previous = it->second.first;
        stored.detail_unchanged = it->second.second == detail;
        it->second = {status, detail};
    } else {
        entries_.emplace(upload_id, std::pair{status, detail});
    }
    return stored;
}

std::optional<std::pair<UploadStatus, std::uint8_t>> UploadStatusTable::get(
    std::uint64_t upload_id) const {
    auto it = entries_.find(upload_id);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
}

void UploadStatusTable::erase(std::uint64_t upload_id) { entries_.erase(upload_id); }

bool upload_status_changes_card(const UploadStatusTable::Stored& stored, UploadStatus status) {
    // An empty `previous` differs from every status, so a first report always counts as a change.
    // Past this line the status is the same and only the detail can matter: uploading going from
    // 40 to 41 is a change, a failed upload with another detail is not.
    if (stored.previous != status) return true;
    const bool detail_ignored = status == UploadStatus::failed ||
                                status == UploadStatus::cancelled ||
                                status == UploadStatus::needs_review;
    return !(detail_ignored || stored.detail_unchanged);
}

// ---- Placement -------------------------------------------------------------

int round_pixels(double value) {
    // Not-a-number compares false with both limits below and would reach the cast, which is
    // undefined for values an int cannot hold. The limits are tested before casting for the same
    // reason.
    if (std::isnan(value)) return 0;
    const double rounded = std::round(value);  // halves away from zero
    if (rounded >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (rounded <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(rounded);
}

LayoutResult quick_access_layout_cards(
    const QuickAccessRegistry& registry,
    const std::function<std::optional<MonitorMetrics>(MonitorId)>& metrics) {
    struct Seen {
        int thumbnails = 0;
        int notices = 0;
    };
    LayoutResult result;
    std::map<MonitorId, Seen> seen;
    // Walks from the newest card to the oldest, so the newest sits nearest the corner and older
    // ones stack away from it. Counting is per monitor and not per corner, which suffices because
    // add and apply_settings give every card the same corner.
    for (auto it = registry.cards().rbegin(); it != registry.cards().rend(); ++it) {
        const auto& [id, card] = *it;
        const bool notice = is_notice(card.content);
        Seen& counts = seen[card.monitor];
        // A copy, since `counts` is a reference and is raised on the next line; the offset must
        // cover only the cards already placed, not this one.
        const Seen before = counts;
        (notice ? counts.notices : counts.thumbnails) += 1;

        const auto m = metrics(card.monitor);
        if (!m) {
            result.gone.push_back(id);
            continue;
        }
        const double s = m->scale;
        const double margin = 12 * s;
        const double gap = 8 * s;
        // A quarter of the height left after two margins and three gaps, so four cards fit. At
        // scale 1, a height of 400 gives (400 - 24 - 24) / 4 = 88 and thumbnails shrink from 132
        // to 88; a height of 1080 gives 258 and they keep 132. The floor of 1 keeps sizes positive
        // on tiny areas.
        const double slot = std::max(1.0, ((m->bottom - m->top) - 2 * margin - 3 * gap) / 4);
        const double thumb_h = std::min(132 * s, slot);
        const double notice_h = std::min(44 * s, slot);
        const double h = notice ? notice_h : thumb_h;
        const double w = std::min(224 * s, std::max(1.0, (m->right - m->left) - 2 * margin));
        const bool left = card.corner == Corner::top_left || card.corner == Corner::bottom_left;
        const bool top = card.corner == Corner::top_left || card.corner == Corner::top_right;
        const double x = left ? m->left + margin : m->right - margin - w;
        // Thumbnails and notices differ in height, so each kind is counted apart. At full size and
        // scale 1, one of each ahead gives 140 + 52 = 192. Rounding waits until the end so that
        // fractions do not add up along the stack.
        const double offset =
            before.thumbnails * (thumb_h + gap) + before.notices * (notice_h + gap);
        const double y = top ? m->top + margin + offset : m->bottom - margin - h - offset;
        result.placed.push_back(
            {id, round_pixels(x), round_pixels(y), round_pixels(w), round_pixels(h)});
    }
    return result;
}

// ---- Card geometry ---------------------------------------------------------

namespace {

int px(double design, double scale) { return round_pixels(design * scale); }

bool has_action(const std::vector<QuickAccessButton>& buttons, std::uint32_t code) {
    return std::any_of(buttons.begin(), buttons.end(),
                       [code](const QuickAccessButton& b) { return b.action == code; });
}

}  // namespace

// Covers the same six actions that hover_icons can place; 0 means there is no glyph. An action
// added to one list needs adding to the other.
std::uint32_t hover_glyph(std::uint32_t code) {
    switch (code) {
        case action::close:
            return 0xE8BB;
        case action::more:
            return 0xE712;
        case action::pin:
            return 0xE718;
        case action::annotate:
            return 0xE70F;
        case action::save:
            return 0xE74E;
        case action::copy:
            return 0xE8C8;
        default:
            return 0;
    }
}

std::vector<std::pair<std::uint32_t, PixelRect>> hover_icons(
    const std::vector<QuickAccessButton>& buttons, int width, double scale) {
    static constexpr std::uint32_t kPlaces[] = {action::close,    action::more, action::pin,
                                                action::annotate, action::save, action::copy};
    const int size = px(24, scale);
    const int margin = px(6, scale);
    std::vector<std::pair<std::uint32_t, PixelRect>> icons;
    for (std::uint32_t code : kPlaces) {
        // `more` is placed without a matching button because it opens the menu and item_buttons
        // does not list it.
        if (code != action::more && !has_action(buttons, code)) continue;
        // The slot is the number of icons placed so far, so a skipped action leaves no hole. At
        // width 224 and scale 1, close spans 194 to 218 and more 170 to 194; without pin and
        // annotate, save takes 146 to 170.
        const int k = static_cast<int>(icons.size());
        const int right = width - margin - k * size;
        icons.push_back({code, PixelRect{right - size, margin, right, margin + size}});
    }
    return icons;
}

NoticeGeometry notice_geometry(const std::vector<QuickAccessButton>& buttons, int width, int height,
                               double scale) {
    NoticeGeometry geometry;
    geometry.status = {px(12, scale), 0, width - px(10, scale), height};
    if (buttons.empty()) return geometry;
    int r = width - px(5, scale);
    // Tests before decrementing, so the unsigned index stops at 0 without wrapping. At width 224
    // and scale 1, a folder button followed by close gives close 195 to 219, the folder button 115
    // to 195, and status text from 12 to 115.
    for (std::size_t i = buttons.size(); i-- > 0;) {
        const int w = buttons[i].action == action::close ? px(24, scale) : px(80, scale);
        geometry.buttons.push_back({i, PixelRect{r - w, 0, r, height}});
        r -= w;
        geometry.status.right = r;
    }
    return geometry;
}

ThumbnailGeometry thumbnail_geometry(int width, int height, double scale) {
    const int inset = px(7, scale);
    const int caption = px(23, scale);
    ThumbnailGeometry g;
    // At 224 x 132 and scale 1 the box spans 7 to 217 across and 7 to 109 down, ending where the
    // caption starts. The floor of 1 keeps the box from becoming empty or inverted on a very small
    // card.
    const int box_w = std::max(1, width - 2 * inset);
    const int box_h = std::max(1, height - caption - inset);
    g.thumbnail = {inset, inset, inset + box_w, inset + box_h};
    g.caption = {inset, height - caption, width - inset, height};
    g.placeholder = {0, 0, width, height - caption};
    return g;
}

PressResult press_at(const std::vector<QuickAccessButton>& buttons, bool notice, bool hovered,
                     int width, int height, double scale, int x, int y) {
    if (notice) {
        // Button rectangles span the full card height, so one check of y serves them all and the
        // loop compares only x.
        if (buttons.empty() || y < 0 || y >= height) return {};
        for (const auto& [index, rect] : notice_geometry(buttons, width, height, scale).buttons)
            if (x >= rect.left && x < rect.right)
                return {PressResult::Kind::action, buttons[index].action};
        // A press beside the buttons does nothing; unlike thumbnails, notices do not start a drag.
        return {};
    }
    // Icons react only while the card is hovered; otherwise a press in the same spot arms a drag.
    // The point is not checked against the card here, so the caller must pass only presses that
    // landed on it.
    if (hovered) {
        for (const auto& [code, rect] : hover_icons(buttons, width, scale))
            if (rect.contains(x, y))
                return code == action::more ? PressResult{PressResult::Kind::menu, 0}
                                            : PressResult{PressResult::Kind::action, code};
    }
    return {PressResult::Kind::arm_drag, 0};
}

int drag_threshold(double scale) { return px(5, scale); }

// ---- Thumbnails ------------------------------------------------------------

namespace {

image::Image packed_copy(const image::Image& source) {
    image::Image out;
    out.width = source.width;
    out.height = source.height;
    // Rows are packed at four bytes per pixel, while the source may have padding after each row,
    // hence the row by row copy. Widening to size_t first keeps the product from overflowing 32
    // bits.
    out.stride = std::size_t{source.width} * 4;
    out.pixels.resize(out.stride * source.height);
    for (std::uint32_t y = 0; y < source.height; ++y)
        std::copy_n(source.row(y), out.stride, out.row(y));
    return out;
}

std::uint32_t fitted_side(double side) {
    // The lower limit keeps very flat images drawable: 5000 x 2 scaled by 0.0896 would round to a
    // height of 0 and becomes 1 instead. Clamping comes before the cast so the value always fits.
    return static_cast<std::uint32_t>(std::clamp(std::round(side), 1.0, 4294967295.0));
}

image::Image resized(const image::Image& source, double scale) {
    const std::uint32_t w = fitted_side(source.width * scale);
    const std::uint32_t h = fitted_side(source.height * scale);
    auto out = image_edit::resample(source, w, h, image_edit::ResampleFilter::triangle);
    // When resampling yields nothing, the image comes back at its original size, so callers cannot
    // count on the result fitting the box.
    return out ? std::move(*out) : packed_copy(source);
}

}  // namespace

image::Image thumbnail_fit_size(const image::Image& source) {
    // Empty images return here, before the division by their sides below. Both sides must already
    // fit for the plain copy.
    if (source.width == 0 || source.height == 0 || (source.width <= 448 && source.height <= 264))
        return packed_copy(source);
    // The smaller ratio wins so that both sides fit: 1920 x 1080 gives 0.2333 and 0.2444, and the
    // result is 448 x 252.
    return resized(source, std::min(448.0 / source.width, 264.0 / source.height));
}

image::Image thumbnail_fill_box(const image::Image& source) {
    if (source.width == 0 || source.height == 0) return packed_copy(source);
    // Has no early return for small images, so the ratio may exceed 1: 100 x 50 is scaled by 4.48
    // to 448 x 224.
    return resized(source, std::min(448.0 / source.width, 264.0 / source.height));
}

}  // namespace quillex::quick_access
