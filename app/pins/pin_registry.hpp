// The process-wide record of open pins: ids, the count and pixel limits,
// each pin's picture and optional editable draft, click-through and busy
// flags, and the command line's pin list. Any thread may use it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shared/image/image.hpp"
#include "shared/image/rect.hpp"
#include "shared/json/json.hpp"

namespace quillex::pins {

inline constexpr std::size_t kMaxPins = 8;
inline constexpr std::uint64_t kMaxPinnedPixels = 64'000'000;
inline constexpr std::uint64_t kDraftBudget = 67'108'864;

// RGBA8, rows top to bottom, `width` × `height` × 4 bytes; never changed
// once made.
struct PinImage {
    std::vector<std::uint8_t> pixels;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Takes the pixels of a decoded image, packing its rows when they have gaps.
PinImage pin_image_from(image::Image image);

// The region (a selection in the screenshot's pixels; `image::fits_image`
// says whether it is inside) cut out of `image`, cut at its right and bottom
// edges; a region starting beyond them gives a picture of width or height 0.
PinImage cut_pin_region(const image::Image& image, const image::ImageRect& region);

struct PinDraft {
    std::vector<std::uint8_t> picture;  // PNG of the editable source
    std::vector<json::Value> items;     // the annotations
};

struct PinSnapshot {
    std::shared_ptr<const PinImage> image;
    std::shared_ptr<const PinDraft> draft;
};

class PinRegistry {
  public:
    // Refused (nullopt) when 8 pins are open or the pixels of all open pins
    // with this one pass 64,000,000. A draft over the budget is dropped.
    std::optional<std::uint64_t> admit(std::shared_ptr<const PinImage> image,
                                       std::optional<PinDraft> draft);
    bool remove(std::uint64_t id);
    // Removes every pin; the ids that were open, ascending.
    std::vector<std::uint64_t> remove_all();
    bool contains(std::uint64_t id) const;
    std::vector<std::uint64_t> ids() const;

    // Marks the pin click-through; false for an unknown id.
    bool set_click_through(std::uint64_t id);
    // Clears every click-through flag; the ids that had it.
    std::vector<std::uint64_t> clear_click_through();

    std::optional<PinSnapshot> find(std::uint64_t id) const;
    // The pin's handles when it is open and not busy; it is busy from then
    // until release_busy.
    std::optional<PinSnapshot> claim(std::uint64_t id);
    void release_busy(std::uint64_t id);

    std::size_t open_count() const;
    bool any_click_through() const;
    // {"pins":[{"clickThrough":..,"height":..,"id":..,"width":..}, ...]}
    json::Value list() const;

  private:
    struct Entry {
        std::shared_ptr<const PinDraft> draft;
        std::uint64_t draft_bytes = 0;
        std::shared_ptr<const PinImage> image;
        bool click_through = false;
        bool busy = false;
    };
    mutable std::mutex mutex_;
    std::uint64_t last_id_ = 0;
    std::map<std::uint64_t, Entry> entries_;
};

}  // namespace quillex::pins
