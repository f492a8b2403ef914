/*
 * Turns a picked pixel into colour text, keeps the recent picks in a JSON file, and delivers a
 * pick to the clipboard or to a waiting command-line request. A report from the overlay comes in
 * through copy_picked_colour; a direct pick reads one pixel of a desktop snapshot in
 * sample_picked_colour_job. Both end in record_picked_colour, which rereads the file, changes the
 * list and writes it back, so both hold picked_colours_lock around it. A waiting request is a
 * promise in a shared slot, and whoever takes it out must answer it. Where locks nest, the order
 * is picked colours, then session, then slot.
 */
#include "app/capture/colour_picker.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "app/capture/capture_start.hpp"
#include "app/capture/desktop_snapshot.hpp"
#include "app/runtime/window_event_names.hpp"
#include "quillex/platform/files.hpp"

namespace quillex::capture {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view kHistoryFile = "picked-colours.json";
// The machine epsilon of double. Channels are multiples of 1/255, so two different ones are about
// 0.0039 apart and this tolerance cannot confuse them.
constexpr double kEpsilon = 2.220446049250313e-16;

// Every read-modify-write of the list, in the whole process.
std::mutex& picked_colours_lock() {
    // A local static is built on first use, once, even when several threads arrive together.
    static std::mutex lock;
    return lock;
}

// std::round sends halves away from zero: 0.25 at one decimal becomes 2.5, then 3, then 0.3.
double round_to(double value, unsigned decimals) {
    const double f = std::pow(10.0, decimals);
    return std::round(value * f) / f;
}

// Brings any finite angle into 0 to 360 before rounding: the hue of (255, 0, 16) comes in as about
// -3.8 and leaves as "356.2".
std::string hue_text(double degrees) {
    double x = std::fmod(std::fmod(degrees + 360.0, 360.0), 360.0);
    // fmod keeps the sign of its first argument, so an angle below -360 is still negative here.
    if (x < 0) x += 360.0;
    double rounded = round_to(x, 1);
    // Rounding can climb back to the full circle: 359.96 becomes 360.0, which is written as 0. The
    // negated test also catches NaN.
    if (!(rounded < 360.0)) rounded = 0;
    return format_trimmed(rounded, 1);
}

std::string hsl_text(PickedColour c) {
    const double r = c.r / 255.0, g = c.g / 255.0, b = c.b / 255.0;
    const double max = std::max({r, g, b}), min = std::min({r, g, b});
    const double d = max - min;
    const double l = (max + min) * 0.5;
    // The guard avoids 0 / 0 for black and white, where l is 0 or 1. For (18, 52, 86), d is 68/255
    // and the divisor 104/255, giving 65.4%.
    const double s = d > 0 ? d / (1 - std::abs(2 * l - 1)) * 100 : 0;
    double h = 0;
    if (d > 0) {
        // The largest channel picks the sector, counted in sixths of the circle. Ties agree: for
        // yellow the red branch gives 1 and the green one -1 + 2, both 60 degrees.
        if (std::abs(max - r) < kEpsilon)
            h = (g - b) / d;
        else if (std::abs(max - g) < kEpsilon)
            h = (b - r) / d + 2;
        else
            h = (r - g) / d + 4;
    }
    return fmt::format("hsl({} {}% {}%)", hue_text(h * 60), format_trimmed(s, 1),
                       format_trimmed(l * 100, 1));
}

// Undoes the sRGB transfer curve, which the matrices in oklch_text need. Bytes up to 10 (0.0392)
// take the straight part, 11 (0.0431) and above the power part.
double linear(std::uint8_t byte) {
    const double c = byte / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

std::string oklch_text(PickedColour c) {
    const double r = linear(c.r), g = linear(c.g), b = linear(c.b);
    // The weights in each of these three rows add up to 1 within rounding, so a grey gives nearly
    // equal l, m and s, and A and B come out close to zero.
    const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
    const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
    const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
    const double L = 0.2104542553 * l + 0.793617785 * m - 0.0040720468 * s;
    const double A = 1.9779984951 * l - 2.428592205 * m + 0.4505937099 * s;
    const double B = 0.0259040371 * l + 0.7827717662 * m - 0.808675766 * s;
    // Chroma is rounded before the hue is chosen. A grey leaves tiny remainders in A and B, from
    // which atan2 would make a meaningless angle; rounded to four decimals they are 0 and the hue
    // is written as "0".
    const double chroma = std::round(std::hypot(A, B) * 10000) / 10000;
    const std::string hue = chroma > 0 ? hue_text(std::atan2(B, A) * 180 / std::numbers::pi) : "0";
    return fmt::format("oklch({}% {} {})", format_trimmed(L * 100, 2), format_trimmed(chroma, 4),
                       hue);
}

// Accepts digits with at most one point and one closing percent sign, so "1.", ".5" and "7%" pass.
// Signs and exponents fail in the loop, as does the first sign of "1%%".
bool number_part_acceptable(std::string_view part) {
    if (part.empty()) return false;
    std::string_view number = part.back() == '%' ? part.substr(0, part.size() - 1) : part;
    if (number.empty() || number == ".") return false;
    int points = 0;
    for (char ch : number) {
        if (ch == '.') {
            if (++points > 1) return false;
        } else if (ch < '0' || ch > '9') {
            return false;
        }
    }
    return true;
}

json::Value colour_array(PickedColour c) {
    // The channels are widened to unsigned so that the values are built from a number type and not
    // from a character type.
    return json::Value(json::Array{json::Value(unsigned{c.r}), json::Value(unsigned{c.g}),
                                   json::Value(unsigned{c.b})});
}

// Records `colour` first in the list; a write failure is the caller's to report.
std::expected<void, std::string> record_picked_colour(CaptureSystem& system, PickedColour colour) {
    // The caller must hold picked_colours_lock from here to the end; otherwise two picks could
    // read the same old list and one would be lost.
    auto folder = system.host.data_folder();
    if (!folder) return std::unexpected(folder.error());
    std::vector<PickedColour> list = read_picked_colours(*folder);
    // Removing the colour before inserting it moves a repeated pick to the front without a
    // duplicate: a, b, c with c picked again becomes c, a, b.
    std::erase(list, colour);
    list.insert(list.begin(), colour);
    // The list was read with at most eight entries, so at most one, the oldest, is dropped here.
    if (list.size() > kMaxPickedColours) list.resize(kMaxPickedColours);
    // Returning here keeps the change event from being sent for a list that was not stored.
    if (auto written = write_picked_colours(*folder, list); !written) return written;
    (void)system.host.emit_to(kMainWindow, runtime::event::picked_colours_changed, json::Value());
    return {};
}

}  // namespace

std::shared_ptr<std::promise<PickReply>> take_pending_colour_pick(CaptureSystem& system) {
    std::lock_guard lock(system.state.cli_pick.slot_mutex);
    // Taking and emptying the slot under one lock means that only one caller gets the promise.
    // That matters because setting a promise twice throws.
    return std::exchange(system.state.cli_pick.pending, nullptr);
}

bool colour_pick_waiting(CaptureSystem& system) {
    // The answer holds only for the moment of the check, since the lock is released on return.
    std::lock_guard lock(system.state.cli_pick.slot_mutex);
    return system.state.cli_pick.pending != nullptr;
}

std::string format_trimmed(double value, unsigned decimals) {
    double r = round_to(value, decimals);
    if (r == 0) r = 0;  // no "-0"
    std::string text = fmt::format("{:.{}f}", r, decimals);
    // Without a point the zeros are part of the number: with no decimals, "100" must not be
    // trimmed to "1".
    if (text.find('.') != std::string::npos) {
        while (!text.empty() && text.back() == '0') text.pop_back();
        while (!text.empty() && text.back() == '.') text.pop_back();
    }
    return text;
}

std::string format_colour(PickedColour c, ColourFormat format) {
    switch (format) {
        case ColourFormat::hex:
            return fmt::format("#{:02x}{:02x}{:02x}", c.r, c.g, c.b);
        case ColourFormat::rgb:
            return fmt::format("rgb({} {} {})", c.r, c.g, c.b);
        case ColourFormat::hsl:
            return hsl_text(c);
        case ColourFormat::oklch:
            return oklch_text(c);
    }
    // Reached only for a value that matches none of the enumerators, which gives empty text.
    return {};
}

json::Value colour_all_formats(PickedColour c) {
    json::Object out;
    out.emplace("hex", format_colour(c, ColourFormat::hex));
    out.emplace("hsl", format_colour(c, ColourFormat::hsl));
    out.emplace("oklch", format_colour(c, ColourFormat::oklch));
    out.emplace("rgb", colour_array(c));
    out.emplace("rgbCss", format_colour(c, ColourFormat::rgb));
    return json::Value(std::move(out));
}

// Checks the shape and not the range of the numbers, so "rgb(999 0 0)" passes. Hex digits may be
// of either case, but the prefixes must be lower case.
bool colour_text_acceptable(std::string_view value) {
    if (value.empty()) return false;
    if (value.front() == '#') {
        if (value.size() != 7) return false;
        return value.substr(1).find_first_not_of("0123456789abcdefABCDEF") ==
               std::string_view::npos;
    }
    if (value.size() > 48) return false;
    for (std::string_view prefix : {"rgb(", "hsl(", "oklch("}) {
        if (!value.starts_with(prefix)) continue;
        // The size test keeps the length computed below from wrapping around when nothing follows
        // the prefix.
        if (value.size() <= prefix.size() || value.back() != ')') return false;
        std::string_view inner = value.substr(prefix.size(), value.size() - prefix.size() - 1);
        // Splits at each single space. A leading, trailing or doubled space leaves an empty part,
        // which fails either the count or the number check.
        std::vector<std::string_view> parts;
        std::size_t start = 0;
        for (std::size_t space = inner.find(' '); space != std::string_view::npos;
             space = inner.find(' ', start)) {
            parts.push_back(inner.substr(start, space - start));
            start = space + 1;
        }
        parts.push_back(inner.substr(start));
        if (parts.size() != 3) return false;
        for (std::string_view part : parts)
            if (!number_part_acceptable(part)) return false;
        return true;
    }
    return false;
}

std::vector<PickedColour> read_picked_colours(const fs::path& data_folder) {
    auto text = platform::read_file(data_folder / kHistoryFile);
    if (!text) return {};
    auto parsed = json::parse(*text);
    if (!parsed || !parsed->is_array()) return {};
    std::vector<PickedColour> out;
    // One bad entry discards the whole list, so a caller never sees a partly read file.
    for (const json::Value& entry : parsed->as_array()) {
        if (!entry.is_array() || entry.as_array().size() != 3) return {};
        std::uint8_t bytes[3];
        for (std::size_t i = 0; i < 3; ++i) {
            auto v = entry.as_array()[i].as_u64();
            // The integer test refuses 3.0, and the check of v must come before it is
            // dereferenced.
            if (!entry.as_array()[i].is_integer() || !v || *v > 255) return {};
            bytes[i] = static_cast<std::uint8_t>(*v);
        }
        out.push_back({bytes[0], bytes[1], bytes[2]});
    }
    // The cut comes after all entries are checked, so a bad ninth entry still empties the result.
    if (out.size() > kMaxPickedColours) out.resize(kMaxPickedColours);
    return out;
}

std::string picked_colours_text(std::span<const PickedColour> colours) {
    json::Array list;
    for (const PickedColour& c : colours) list.push_back(colour_array(c));
    return json::write_indented(json::Value(std::move(list)));
}

std::expected<void, std::string> write_picked_colours(const fs::path& data_folder,
                                                      std::span<const PickedColour> colours) {
    // Mode 0700 gives access to the owner alone.
    if (auto made = platform::create_folders(data_folder, 0700); !made)
        return std::unexpected(made.error().text());
    auto written = platform::write_file_atomic(data_folder / kHistoryFile,
                                               picked_colours_text(colours), "picked-colours.tmp");
    if (!written) return std::unexpected(written.error().text());
    return {};
}

// copy_picked_colour indexes rgb[0] to rgb[2] without looking at the size. The reader here
// guarantees three bytes for parsed input; code that builds a Pick itself must do the same.
const json::Record<Pick>& json_record(json::For<Pick>) {
    static const auto record =
        json::Record<Pick>("Pick")
            .field("captureId", &Pick::capture_id)
            .field(
                "rgb", &Pick::rgb,
                {.read = [](const json::Input& in, std::vector<std::uint8_t>& out) -> json::Status {
                    if (auto read = json::read_value(in, out); !read) return read;
                    if (out.size() != 3)
                        return std::unexpected(
                            in.error(json::invalid_length(out.size(), "3 colour bytes")));
                    return {};
                }});
    return record;
}

std::expected<void, std::string> copy_picked_colour(CaptureSystem& system, std::string_view caller,
                                                    std::string_view value,
                                                    const std::optional<Pick>& pick) {
    // All three request rules are checked before the session, clipboard or list is touched. A pick
    // may come only from the capture window.
    const bool known_caller =
        caller == kCaptureWindow || caller == kMainWindow || caller == "image-editor";
    if (!known_caller || (pick && caller != kCaptureWindow) || !colour_text_acceptable(value))
        return std::unexpected(std::string(kInvalidColourCopy));
    // Plain text without a pick leaves the list and the session alone.
    if (!pick) return system.host.clipboard_set_text(value);

    const PickedColour colour{pick->rgb[0], pick->rgb[1], pick->rgb[2]};
    // Held until the return, so that of two picks at once the one copied last is also first in the
    // list.
    std::lock_guard picked(picked_colours_lock());
    bool for_waiting = false;
    {
        // Covers only the session check and is released before the clipboard and file work.
        // Comparing the id refuses a late report from an overlay whose session has been replaced.
        std::lock_guard lock(system.state.session_mutex);
        auto& session = system.state.session;
        if (!session || session->action != CaptureAction::pick_colour ||
            session->id != pick->capture_id)
            return std::unexpected(std::string(kColourPickerInactive));
        // The first colour goes to a waiting command-line pick as the
        // session ends; any other is copied.
        if (!session->picked_colour && colour_pick_waiting(system)) {
            // Storing the colour also makes the test above fail for the next pick of this session,
            // which therefore goes to the clipboard.
            session->picked_colour = colour;
            for_waiting = true;
        }
    }
    if (!for_waiting) {
        // A clipboard failure returns before the list is changed.
        if (auto copied = system.host.clipboard_set_text(value); !copied) return copied;
    }
    // By now the colour is delivered, so a failed write goes to the main window as an event and
    // the call still succeeds.
    if (auto recorded = record_picked_colour(system, colour); !recorded)
        (void)system.host.emit_to(kMainWindow, runtime::event::history_error,
                                  json::Value(recorded.error()));
    return {};
}

std::vector<std::vector<std::uint8_t>> get_picked_colours(CaptureFolders& folders) {
    std::vector<std::vector<std::uint8_t>> out;
    // Without a data folder the caller gets an empty list and no error.
    if (auto folder = folders.data_folder()) {
        for (const PickedColour& c : read_picked_colours(*folder)) out.push_back({c.r, c.g, c.b});
    }
    return out;
}

std::expected<SampledPixel, CliFailure> sample_picked_colour_job(
    CaptureSystem& system, std::optional<std::pair<std::uint32_t, std::uint32_t>> at,
    std::optional<std::pair<double, double>> pointer, bool clipboard, ColourFormat format) {
    auto snapshot = capture_desktop_snapshot(system.host.screen(), false);
    if (!snapshot) {
        // The kind must be read first, because the next statement moves the error away.
        const ErrorKind kind = failure_kind(snapshot.error());
        return std::unexpected(CliFailure{std::move(snapshot.error()), kind});
    }
    const image::Image& image = snapshot->image;
    std::uint32_t x = 0, y = 0;
    if (at) {
        // The coordinates are unsigned, so only the upper bounds need a test. When both are given,
        // `at` wins over `pointer`.
        if (at->first >= image.width || at->second >= image.height)
            return std::unexpected(
                CliFailure{fmt::format("Coordinate ({}, {}) is outside the {} × {} desktop.",
                                       at->first, at->second, image.width, image.height),
                           ErrorKind::invalid_arguments});
        x = at->first;
        y = at->second;
    } else if (pointer) {
        // Converting a double outside the range of int64 is undefined, so large values are clamped
        // just inside the limits of about 9.22e18. NaN becomes 0.
        const auto to_pixel = [](double v) -> std::int64_t {
            if (std::isnan(v)) return 0;
            const double r = std::round(v);
            if (r >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
            if (r <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
            return static_cast<std::int64_t>(r);
        };
        // Moves the pointer from desktop to snapshot coordinates: with the origin at -1920 and a
        // scale of 1, a pointer at -1 is column 1919.
        const std::int64_t px = to_pixel((pointer->first - snapshot->layout.origin_x) *
                                         snapshot->layout.coordinate_scale);
        const std::int64_t py = to_pixel((pointer->second - snapshot->layout.origin_y) *
                                         snapshot->layout.coordinate_scale);
        // The signed values are compared before the casts below; a negative one cast first would
        // become a huge column.
        if (px < 0 || py < 0 || px >= image.width || py >= image.height)
            return std::unexpected(
                CliFailure{"Mouse cursor is outside the captured desktop.", ErrorKind::failure});
        x = static_cast<std::uint32_t>(px);
        y = static_cast<std::uint32_t>(py);
    } else {
        return std::unexpected(
            CliFailure{"Mouse cursor position is unavailable.", ErrorKind::failure});
    }
    // A pixel takes four bytes, of which the first three are red, green and blue.
    const std::uint8_t* pixel = image.row(y) + std::size_t{x} * 4;
    const PickedColour colour{pixel[0], pixel[1], pixel[2]};
    std::lock_guard picked(picked_colours_lock());
    (void)record_picked_colour(system, colour);  // the direct pick does not report a failed write
    // The colour is already recorded here, so it stays in the list even if the copy fails.
    if (clipboard) {
        if (auto copied = system.host.clipboard_set_text(format_colour(colour, format)); !copied)
            return std::unexpected(CliFailure{copied.error(), ErrorKind::failure});
    }
    return SampledPixel{x, y, colour};
}

void settle_pending_colour_pick(CaptureSystem& system, const FinishOutcome& outcome) {
    auto waiting = take_pending_colour_pick(system);
    // Nothing is left to answer when no request waited or its colour has already been delivered.
    if (!waiting) return;
    PickReply reply;
    if (std::holds_alternative<FinishOverlayMissing>(outcome)) {
        reply = {std::nullopt, "The colour picker overlay did not open.", ErrorKind::failure};
    } else if (auto* abort = std::get_if<FinishAbort>(&outcome)) {
        reply = {std::nullopt, abort->message, abort->kind};
    } else {
        // Any other outcome counts as a cancellation.
        reply = {std::nullopt, "Colour pick cancelled.", ErrorKind::cancelled};
    }
    waiting->set_value(std::move(reply));
}

void handle_pick_colour_action(CaptureSystem& system, CaptureAction action, PickedColour colour) {
    // This test must come before the slot is emptied, or the end of another kind of capture would
    // take the request out.
    if (action != CaptureAction::pick_colour) return;
    if (auto waiting = take_pending_colour_pick(system))
        waiting->set_value(PickReply{colour, {}, {}});
}

}  // namespace quillex::capture
