// The remembered and repeated area: what a region capture pre-selects and
// what the capture of the previous area offers again, decided from the
// stored last region and the capture being prepared.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "app/capture/capture_action.hpp"
#include "app/cli_server_tools/last_region.hpp"
#include "shared/i18n/i18n.hpp"

namespace quillex::cli_server_tools {

inline constexpr i18n::TextId kTextNoAreaYet = 21;
inline constexpr i18n::TextId kTextAreaNoLongerFits = 22;
inline constexpr i18n::TextId kTextAreaLayoutUnknown = 23;

// Whether the union of `displays` covers the whole of `area` (all in the
// same coordinates).
bool covers_area(const Rect& area, std::span<const Rect> displays);

struct RepeatAreaInputs {
    capture::CaptureAction mode = capture::CaptureAction::region;
    bool remember_region = false;
    std::optional<RegionLayout> layout;  // of the capture being prepared
    std::uint32_t desktop_width = 0;
    std::uint32_t desktop_height = 0;
    std::uint32_t image_width = 0;  // the overlay image
    std::uint32_t image_height = 0;
};

struct RepeatAreaChoice {
    std::optional<Rect> remembered_selection;  // overlay image pixels
    std::optional<Rect> repeat_selection;
    std::optional<i18n::TextId> repeat_notice;
    friend bool operator==(const RepeatAreaChoice&, const RepeatAreaChoice&) = default;
};

// Whether the decision reads the stored record at all.
bool repeat_area_reads_record(const RepeatAreaInputs& inputs);

// The decision, given the stored record (nothing when there is none).
RepeatAreaChoice decide_repeat_area(const RepeatAreaInputs& inputs,
                                    const std::optional<LastRegion>& stored);

}  // namespace quillex::cli_server_tools
