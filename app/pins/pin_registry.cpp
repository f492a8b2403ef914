/*
 * Keeps the open pins by id, each with its image, perhaps a draft, and the flags for click-through
 * and busy. Each method holds the one mutex for its whole run, so a check and the change that
 * depends on it cannot be split by another thread. A pin enters through admit, which enforces the
 * limits, and leaves through remove or remove_all; in between, claim reserves it until
 * release_busy. The two free functions turn an image, or a part of one, into rows without padding.
 */
#include "app/pins/pin_registry.hpp"

#include <algorithm>

namespace quillex::pins {

PinImage pin_image_from(image::Image image) {
    PinImage out;
    out.width = image.width;
    out.height = image.height;
    const std::size_t row = std::size_t{image.width} * 4;
    // Without padding the buffer is taken over instead of copied, and the resize cuts whatever
    // follows the last row. Otherwise only the pixels of each row are copied: at width 3 and
    // stride 16, 12 bytes of every 16.
    if (image.stride == row) {
        out.pixels = std::move(image.pixels);
        out.pixels.resize(row * image.height);
        return out;
    }
    out.pixels.reserve(row * image.height);
    for (std::uint32_t y = 0; y < image.height; ++y)
        out.pixels.insert(out.pixels.end(), image.row(y), image.row(y) + row);
    return out;
}

PinImage cut_pin_region(const image::Image& image, const image::ImageRect& region) {
    // The corner is clamped first so that the unsigned subtractions below cannot wrap. In an image
    // 100 wide, a region at x = 90 with width 30 is cut to 10; one at x = 120 gets width 0 and
    // gives an image without pixels.
    const std::uint32_t x = std::min(region.x, image.width);
    const std::uint32_t y = std::min(region.y, image.height);
    PinImage out;
    out.width = std::min(region.width, image.width - x);
    out.height = std::min(region.height, image.height - y);
    if (out.width == 0 || out.height == 0) return out;
    const std::size_t row = std::size_t{out.width} * 4;
    out.pixels.reserve(row * out.height);
    for (std::uint32_t r = 0; r < out.height; ++r) {
        const std::uint8_t* start = image.row(y + r) + std::size_t{x} * 4;
        out.pixels.insert(out.pixels.end(), start, start + row);
    }
    return out;
}

std::optional<std::uint64_t> PinRegistry::admit(std::shared_ptr<const PinImage> image,
                                                std::optional<PinDraft> draft) {
    std::lock_guard lock(mutex_);
    if (entries_.size() >= kMaxPins) return std::nullopt;
    // The sum starts with the new image, so the limit holds with it included, and a total equal to
    // the limit is still admitted. `image` must not be null.
    std::uint64_t pixels = std::uint64_t{image->width} * image->height;
    std::uint64_t drafts = 0;
    for (const auto& [id, entry] : entries_) {
        pixels += std::uint64_t{entry.image->width} * entry.image->height;
        drafts += entry.draft_bytes;
    }
    if (pixels > kMaxPinnedPixels) return std::nullopt;
    // Draft sizes are unsigned, so a plain subtraction would wrap to a huge budget once the sum
    // passed the limit.
    const std::uint64_t budget = drafts > kDraftBudget ? 0 : kDraftBudget - drafts;
    Entry entry;
    entry.image = std::move(image);
    if (draft) {
        // The items are written out as JSON only to measure them; the text itself is not kept.
        json::Writer items;
        items.begin_array();
        for (const json::Value& item : draft->items) items.value(item);
        items.end_array();
        const std::uint64_t size = items.text().size() + draft->picture.size();
        // A draft over the budget is left out, but the pin is admitted all the same, and the
        // returned id does not tell the caller.
        if (size <= budget) {
            entry.draft = std::make_shared<const PinDraft>(std::move(*draft));
            entry.draft_bytes = size;
        }
    }
    // Counted up only after the refusals above, so a refused pin uses no id. Ids are not taken
    // from the table's size, so a removed pin's id is not handed out again.
    const std::uint64_t id = ++last_id_;
    entries_.emplace(id, std::move(entry));
    return id;
}

bool PinRegistry::remove(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    return entries_.erase(id) > 0;
}

std::vector<std::uint64_t> PinRegistry::remove_all() {
    std::lock_guard lock(mutex_);
    std::vector<std::uint64_t> ids;
    // The ids are gathered under the same lock as the clear, so a pin admitted meanwhile cannot
    // vanish without being reported.
    for (const auto& [id, entry] : entries_) ids.push_back(id);
    entries_.clear();
    return ids;
}

bool PinRegistry::contains(std::uint64_t id) const {
    std::lock_guard lock(mutex_);
    return entries_.contains(id);
}

std::vector<std::uint64_t> PinRegistry::ids() const {
    std::lock_guard lock(mutex_);
    std::vector<std::uint64_t> ids;
    for (const auto& [id, entry] : entries_) ids.push_back(id);
    return ids;
}

bool PinRegistry::set_click_through(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(id);
    if (it == entries_.end()) return false;
    it->second.click_through = true;
    return true;
}

std::vector<std::uint64_t> PinRegistry::clear_click_through() {
    std::lock_guard lock(mutex_);
    std::vector<std::uint64_t> ids;
    // The exchange reads and clears the flag in one go, so only pins that really change are
    // returned and a second call gives an empty list.
    for (auto& [id, entry] : entries_)
        if (std::exchange(entry.click_through, false)) ids.push_back(id);
    return ids;
}

std::optional<PinSnapshot> PinRegistry::find(std::uint64_t id) const {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(id);
    if (it == entries_.end()) return std::nullopt;
    return PinSnapshot{it->second.image, it->second.draft};
}

std::optional<PinSnapshot> PinRegistry::claim(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(id);
    // An unknown pin and a busy one give the same empty answer. Test and mark share one lock, so
    // of two callers only one gets the pin.
    if (it == entries_.end() || it->second.busy) return std::nullopt;
    it->second.busy = true;
    return PinSnapshot{it->second.image, it->second.draft};
}

void PinRegistry::release_busy(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    // The pin may have been removed while it was claimed, as remove does not look at the busy
    // flag; an unknown id is therefore ignored.
    if (auto it = entries_.find(id); it != entries_.end()) it->second.busy = false;
}

std::size_t PinRegistry::open_count() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

bool PinRegistry::any_click_through() const {
    std::lock_guard lock(mutex_);
    for (const auto& [id, entry] : entries_)
        if (entry.click_through) return true;
    return false;
}

json::Value PinRegistry::list() const {
    std::lock_guard lock(mutex_);
    json::Array pins;
    for (const auto& [id, entry] : entries_) {
        json::Object pin;
        pin["clickThrough"] = json::Value(entry.click_through);
        pin["height"] = json::Value(static_cast<std::uint64_t>(entry.image->height));
        pin["id"] = json::Value(id);
        pin["width"] = json::Value(static_cast<std::uint64_t>(entry.image->width));
        pins.push_back(json::Value(std::move(pin)));
    }
    json::Object out;
    out["pins"] = json::Value(std::move(pins));
    return json::Value(std::move(out));
}

}  // namespace quillex::pins
