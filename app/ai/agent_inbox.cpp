/*
 * Keeps the folder of images handed to agents: it takes hand-offs in, publishes them as item
 * folders, and lists, counts, prunes and clears them. Two request forms are read into one Handoff,
 * which store_agent_handoff checks and publishes. An item is filled under a staging name and then
 * renamed, so a folder with an item name is complete. That name begins with the sending time, and
 * order and expiry are judged from it alone. Publishing and listing do not take agent_inbox_lock
 * themselves, because their callers here already hold it and the mutex is not recursive.
 */
#include "app/ai/agent_inbox.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "app/cli_server/request_folder.hpp"
#include "app/settings/history_time.hpp"
#include "quillex/platform/diagnostics.hpp"
#include "quillex/platform/files.hpp"
#include "shared/image/base64.hpp"
#include "shared/image/limits.hpp"
#include "shared/text/text.hpp"

namespace quillex::ai {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

constexpr std::string_view kNotDirectory = "CLI request path is not a directory.";
constexpr std::string_view kStagingPrefix = ".pending-";
constexpr std::uint64_t kMaxSummaryBytes = 65'536;

// ASCII only, whatever the locale. Empty text passes, so callers check the length first.
bool alphanumeric(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    });
}

std::unexpected<std::string> error_text(const std::error_code& ec) {
    return std::unexpected(platform::IoError::from_errno(ec.value()).text());
}

// The folder itself, not a link to one.
std::expected<bool, std::string> check_folder(const fs::path& folder) {
    // Gives true for a folder, false when nothing is there, and an error for anything else, a link
    // included. Absence can show up as an error code or as the not_found type, so both are tested.
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(folder, ec);
    if (ec) {
        if (ec == std::errc::no_such_file_or_directory) return false;
        return error_text(ec);
    }
    if (status.type() == fs::file_type::not_found) return false;
    if (status.type() != fs::file_type::directory)
        return std::unexpected(std::string(kNotDirectory));
    return true;
}

// A path that is already gone counts as removed, since remove_all does not treat it as an error.
std::expected<void, std::string> remove_tree(const fs::path& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
    if (ec) return error_text(ec);
    return {};
}

// The JSON readers' messages for a summary record.
struct Reader {
    // Holds the message of the first failure. The methods below return false or null once
    // something is wrong, and the caller then takes the message from here; what was read into the
    // output by then may be incomplete.
    std::string error;

    // Returns false so that a check can report and leave in one statement.
    bool fail(std::string message) {
        if (error.empty()) error = std::move(message);
        return false;
    }
    // For keys that must be there. A key present with null is still found, and then fails the type
    // check of whoever asked for it. Optional keys go through find directly, so that their absence
    // leaves no error.
    const json::Value* member(const json::Value& object, std::string_view key) {
        const json::Value* v = object.find(key);
        if (!v) fail(json::missing_field(key));
        return v;
    }
    bool string(const json::Value& object, std::string_view key, std::string& out) {
        const json::Value* v = member(object, key);
        if (!v) return false;
        if (!v->is_string()) return fail(json::invalid_type(*v, "a string"));
        out = v->as_string();
        return true;
    }
    // The range is checked before the narrowing cast: 4294967295 is taken, 4294967296 is refused
    // instead of turning into 0.
    bool u32(const json::Value& v, std::uint32_t& out) {
        const auto n = v.as_u64();
        if (!v.is_integer() || !n || *n > std::numeric_limits<std::uint32_t>::max())
            return fail(json::invalid_type(v, "u32"));
        out = static_cast<std::uint32_t>(*n);
        return true;
    }
    bool u32(const json::Value& object, std::string_view key, std::uint32_t& out) {
        const json::Value* v = member(object, key);
        return v && u32(*v, out);
    }
    bool time(const json::Value& v, UtcTime& out) {
        if (!v.is_string()) return fail(json::invalid_type(v, "a date-time string"));
        auto parsed = settings::parse_rfc3339(v.as_string());
        if (!parsed) return fail("invalid date-time `" + v.as_string() + "`");
        out = *parsed;
        return true;
    }
    bool rect(const json::Value& v, PixelRect& out) {
        if (!v.is_object()) return fail(json::invalid_type(v, "struct Rect"));
        return u32(v, "x", out.x) && u32(v, "y", out.y) && u32(v, "width", out.width) &&
               u32(v, "height", out.height);
    }
    // The "kind" tag picks the type, and keys the type does not use are ignored. Each source is
    // filled in a local value and assigned once complete, so a failure leaves out as it was.
    bool source(const json::Value& v, CaptureSource& out) {
        if (!v.is_object()) return fail(json::invalid_type(v, "internally tagged enum Source"));
        std::string kind;
        if (!string(v, "kind", kind)) return false;
        if (kind == "desktop") {
            out = DesktopSource{};
        } else if (kind == "image") {
            out = ImageSource{};
        } else if (kind == "region") {
            RegionSource s;
            const json::Value* r = member(v, "rect");
            if (!r || !rect(*r, s.rect)) return false;
            out = s;
        } else if (kind == "monitor") {
            MonitorSource s;
            // A missing id and a null id both mean an unknown monitor id, which
            // write_capture_source writes as null.
            if (const json::Value* id = v.find("id"); id && !id->is_null()) {
                std::uint32_t n = 0;
                if (!u32(*id, n)) return false;
                s.id = n;
            }
            if (!string(v, "name", s.name)) return false;
            out = s;
        } else if (kind == "window") {
            WindowSource s;
            if (!u32(v, "id", s.id) || !string(v, "title", s.title) ||
                !string(v, "appName", s.app_name))
                return false;
            out = s;
        } else {
            static constexpr std::string_view kKinds[] = {"desktop", "region", "monitor", "window",
                                                          "image"};
            return fail(json::unknown_variant(kind, kKinds));
        }
        return true;
    }
    // Members are checked in the order they are written, so with several bad ones the earliest
    // decides the message.
    bool summary(const json::Value& v, Summary& out) {
        static constexpr std::string_view kKeys[] = {"id",   "sentAt", "capturedAt", "source",
                                                     "crop", "width",  "height"};
        // The array form holds the seven members by position.
        json::Value object = v;
        if (v.is_array()) {
            const auto& items = v.as_array();
            // Exactly seven, because position alone tells the members apart: the third is
            // capturedAt and may be null, but cannot be left out.
            if (items.size() != 7)
                return fail(json::invalid_length(items.size(), "struct Summary with 7 elements"));
            json::Object named;
            for (std::size_t i = 0; i < 7; ++i) named.emplace(std::string(kKeys[i]), items[i]);
            object = json::Value(std::move(named));
        } else if (!v.is_object()) {
            return fail(json::invalid_type(v, "struct Summary"));
        }
        if (!string(object, "id", out.id)) return false;
        const json::Value* sent = member(object, "sentAt");
        if (!sent || !time(*sent, out.sent_at)) return false;
        // Clears what the output held before, so a record without a capture time does not keep an
        // old one.
        out.captured_at.reset();
        if (const json::Value* c = object.find("capturedAt"); c && !c->is_null()) {
            UtcTime t;
            if (!time(*c, t)) return false;
            out.captured_at = t;
        }
        const json::Value* s = member(object, "source");
        if (!s || !source(*s, out.source)) return false;
        const json::Value* crop = member(object, "crop");
        if (!crop || !rect(*crop, out.crop)) return false;
        return u32(object, "width", out.width) && u32(object, "height", out.height);
    }
};

// Reads the metadata both request forms share. Only the shape is checked here; an empty crop or a
// negative placement passes and is refused later by store_agent_handoff.
bool read_meta(Reader& r, const json::Value& v, HandoffMeta& out) {
    if (!v.is_object()) return r.fail(json::invalid_type(v, "struct HandoffMeta"));
    if (const json::Value* id = v.find("captureId"); id && !id->is_null()) {
        if (!id->is_string()) return r.fail(json::invalid_type(*id, "a string"));
        out.capture_id = id->as_string();
    }
    const json::Value* crop = r.member(v, "crop");
    if (!crop || !r.rect(*crop, out.crop)) return false;
    const json::Value* placement = r.member(v, "imagePlacement");
    if (!placement) return false;
    // One test covers a wrong type and a wrong length; the message then tells which it was.
    if (!placement->is_array() || placement->as_array().size() != 4)
        return r.fail(
            placement->is_array()
                ? json::invalid_length(placement->as_array().size(), "an array of length 4")
                : json::invalid_type(*placement, "an array of length 4"));
    for (std::size_t i = 0; i < 4; ++i) {
        const json::Value& n = placement->as_array()[i];
        if (!n.is_number()) return r.fail(json::invalid_type(n, "f64"));
        out.image_placement[i] = n.as_double();
    }
    const json::Value* annotations = r.member(v, "annotations");
    if (!annotations) return false;
    if (!annotations->is_array()) return r.fail(json::invalid_type(*annotations, "a sequence"));
    // The entries are taken as they come, with no check of what is inside them.
    out.annotations = annotations->as_array();
    return true;
}

constexpr std::size_t kMaxHandoffPng = 71'303'168;
// Counts characters of text, not bytes. Base64 turns 4 characters into 3 bytes, so 90,000,000
// characters give at most 67,500,000 bytes, which stays below the limit for raw images above.
constexpr std::size_t kMaxHandoffBase64 = 90'000'000;

std::expected<json::Value, std::string> parse_record(std::string_view text) {
    json::ParseOptions options;
    // A key given twice is an error, so no record depends on which of two values a parser would
    // pick.
    options.reject_duplicate_keys = true;
    auto parsed = json::parse(text, options);
    if (!parsed) return std::unexpected(parsed.error().to_string());
    return std::move(*parsed);
}

}  // namespace

// Created on first use and shared by the whole process. It orders threads, not separate processes.
std::mutex& agent_inbox_lock() {
    static std::mutex lock;
    return lock;
}

fs::path agent_inbox_dir(const fs::path& data_folder) { return data_folder / "agent-inbox"; }

// Drops what is finer than a microsecond: 1,999 nanoseconds become 1. Two items can therefore
// carry the same time, and the random suffix keeps their names apart.
std::int64_t unix_micros(UtcTime time) {
    return std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch()).count();
}

// An item name is 20 digits, a dash and 16 letters or digits, 37 characters in all. Anything else
// gives no time, and the scan then leaves that folder alone.
std::optional<std::int64_t> inbox_item_time(std::string_view name) {
    if (name.size() != 37 || name[20] != '-' || !alphanumeric(name.substr(21))) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : name.substr(0, 20)) {
        if (c < '0' || c > '9') return std::nullopt;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so the value cannot pass the largest signed 64-bit number,
        // 9223372036854775807. With 922337203685477580 read so far, a final 7 still fits, while
        // for 8 the bound drops to 922337203685477579 and the name is refused.
        if (value > (std::uint64_t(std::numeric_limits<std::int64_t>::max()) - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return static_cast<std::int64_t>(value);
}

// The prefix and 16 characters make 25, so a staging name cannot also be an item name of 37.
bool is_staging_name(std::string_view name) {
    return name.size() == kStagingPrefix.size() + 16 && name.starts_with(kStagingPrefix) &&
           alphanumeric(name.substr(kStagingPrefix.size()));
}

// Entries come in directory order; callers that need them by time must sort. With
// remove_leftovers, staging folders are deleted, and one that is still being filled would go too,
// so such a scan must not run beside a publish.
std::expected<std::vector<InboxEntry>, std::string> scan_agent_inbox(const fs::path& folder,
                                                                     bool remove_leftovers) {
    std::vector<InboxEntry> entries;
    auto exists = check_folder(folder);
    if (!exists) return std::unexpected(exists.error());
    // No inbox yet is the same as an empty one.
    if (!*exists) return entries;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return error_text(ec);
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return error_text(ec);
        const fs::file_status status = it->symlink_status(ec);
        if (ec) return error_text(ec);
        // Files and links are passed over, even when their names would fit.
        if (status.type() != fs::file_type::directory) continue;
        const std::string name = it->path().filename().string();
        if (!quillex::text::is_valid_utf8(name)) continue;
        if (is_staging_name(name)) {
            if (remove_leftovers)
                if (auto removed = remove_tree(it->path()); !removed)
                    return std::unexpected(removed.error());
            continue;
        }
        if (auto time = inbox_item_time(name)) entries.push_back({*time, it->path()});
    }
    // A failed increment makes the iterator equal to the end, which leaves the loop before the
    // check at its top. Without this test a listing cut short would pass for a full one.
    if (ec) return error_text(ec);
    return entries;
}

// Listing also prunes: expired items and those beyond the keep limit are deleted on the way, and
// the rest come back newest first. If a deletion fails the call fails, but what was deleted before
// stays deleted.
std::expected<std::vector<fs::path>, std::string> list_agent_inbox(const fs::path& folder,
                                                                   std::int64_t now) {
    auto entries = scan_agent_inbox(folder, true);
    if (!entries) return std::unexpected(entries.error());
    // Newest first, so that the keep limit below drops the oldest. Equal times fall back to the
    // path, which makes the order, and thus the choice of what to drop, repeatable.
    std::sort(entries->begin(), entries->end(), [](const InboxEntry& a, const InboxEntry& b) {
        if (a.time != b.time) return a.time > b.time;
        return a.path > b.path;
    });
    // The guard keeps the subtraction from overflowing when now is close to the smallest value.
    const std::int64_t cutoff = now < std::numeric_limits<std::int64_t>::min() + kInboxMaxAgeMicros
                                    ? std::numeric_limits<std::int64_t>::min()
                                    : now - kInboxMaxAgeMicros;
    std::vector<fs::path> kept;
    for (const InboxEntry& entry : *entries) {
        // An item exactly at the cutoff is expired. If the allowed age were 100 and now 1000, the
        // cutoff would be 900: an item of 900 goes and one of 901 stays.
        if (entry.time <= cutoff || kept.size() >= kInboxKeep) {
            if (auto removed = remove_tree(entry.path); !removed)
                return std::unexpected(removed.error());
        } else {
            kept.push_back(entry.path);
        }
    }
    return kept;
}

// Ignores extra keys, so the text of annotation.json is read just as well as that of summary.json.
std::expected<Summary, std::string> read_summary(std::string_view text) {
    auto value = parse_record(text);
    if (!value) return std::unexpected(value.error());
    Reader reader;
    Summary out;
    if (!reader.summary(*value, out)) return std::unexpected(reader.error);
    return out;
}

std::expected<HandoffAnnotation, std::string> read_handoff_annotation(std::string_view text) {
    auto value = parse_record(text);
    if (!value) return std::unexpected(value.error());
    Reader reader;
    HandoffAnnotation out;
    // The summary reader would accept an array, but the keys that follow are looked up by name in
    // this value, so the array form has to stop here.
    if (!value->is_object())
        return std::unexpected(json::invalid_type(*value, "struct Annotation"));
    if (!reader.summary(*value, out.summary)) return std::unexpected(reader.error);
    const json::Value* placement = reader.member(*value, "imagePlacement");
    if (!placement) return std::unexpected(reader.error);
    if (!placement->is_array())
        return std::unexpected(json::invalid_type(*placement, "an array of length 4"));
    if (placement->as_array().size() != 4)
        return std::unexpected(
            json::invalid_length(placement->as_array().size(), "an array of length 4"));
    for (std::size_t i = 0; i < 4; ++i) {
        const json::Value& n = placement->as_array()[i];
        // The writer turns a number that is not finite into null, which would be refused here.
        // store_agent_handoff turns such placements away before anything is written.
        if (!n.is_number()) return std::unexpected(json::invalid_type(n, "f64"));
        out.image_placement[i] = n.as_double();
    }
    const json::Value* annotations = reader.member(*value, "annotations");
    if (!annotations) return std::unexpected(reader.error);
    if (!annotations->is_array())
        return std::unexpected(json::invalid_type(*annotations, "a sequence"));
    out.annotations = annotations->as_array();
    return out;
}

// Results follow the order of the items. One item that cannot be read fails the whole call.
std::expected<std::vector<Summary>, std::string> read_agent_inbox_summaries(
    const std::vector<fs::path>& items, uid_t owner) {
    std::vector<Summary> out;
    for (const fs::path& item : items) {
        auto folder = check_folder(item);
        if (!folder) return std::unexpected(folder.error());
        // check_folder reports absence as false, not as an error; here the item was expected, so
        // it becomes one.
        if (!*folder) return std::unexpected(platform::IoError::from_errno(ENOENT).text());
        // summary.json is the short way. If it cannot be read or parsed, its error is dropped and
        // the same members are taken from annotation.json, whose errors do count.
        if (auto bytes =
                cli_server::read_cli_data_file(item / "summary.json", kMaxSummaryBytes, owner)) {
            if (auto summary = read_summary(*bytes)) {
                out.push_back(std::move(*summary));
                continue;
            }
        }
        auto bytes =
            cli_server::read_cli_data_file(item / "annotation.json", kMaxAnnotationBytes, owner);
        if (!bytes) return std::unexpected(bytes.error());
        auto summary = read_summary(*bytes);
        if (!summary) return std::unexpected(summary.error());
        out.push_back(std::move(*summary));
    }
    return out;
}

// The body is a 4-byte length with the lowest byte first, that many bytes of JSON, then the PNG.
// Bytes 5, 1, 0, 0 mean 5 + 256 = 261 bytes of JSON, so the image starts at offset 265.
std::expected<Handoff, std::string> read_handoff_body(std::string_view body) {
    if (body.size() < 4) return std::unexpected("Invalid handoff payload."s);
    const auto* b = reinterpret_cast<const unsigned char*>(body.data());
    // Widened before shifting, since a high fourth byte shifted by 24 would not fit in an int.
    const std::uint64_t n = std::uint64_t(b[0]) | std::uint64_t(b[1]) << 8 |
                            std::uint64_t(b[2]) << 16 | std::uint64_t(b[3]) << 24;
    // The size check above makes the subtraction sound. Comparing this way round also avoids
    // adding to a length the sender chose.
    if (n == 0 || n > kMaxAnnotationBytes || body.size() - 4 < n)
        return std::unexpected("Invalid handoff metadata."s);
    auto value = parse_record(body.substr(4, n));
    if (!value) return std::unexpected(value.error());
    Handoff out;
    Reader reader;
    if (!read_meta(reader, *value, out.meta)) return std::unexpected(reader.error);
    out.png = body.substr(4 + n);
    // Metadata that fills the body to its end leaves no image, which is refused here as well.
    if (out.png.empty() || out.png.size() > kMaxHandoffPng)
        return std::unexpected("The handoff image is too large."s);
    return out;
}

// The older form carries the image as text in "dataUrl" beside the metadata. It is only stored
// here; store_agent_handoff sees that data_url is set and decodes it in place of png.
std::expected<Handoff, std::string> read_legacy_handoff(const json::Value& arguments) {
    const json::Value* handoff = arguments.is_object() ? arguments.find("handoff") : nullptr;
    if (!handoff) return std::unexpected("Expected a handoff payload."s);
    Handoff out;
    Reader reader;
    if (!read_meta(reader, *handoff, out.meta)) return std::unexpected(reader.error);
    std::string url;
    if (!reader.string(*handoff, "dataUrl", url)) return std::unexpected(reader.error);
    out.data_url = std::move(url);
    return out;
}

// The id must be among the windows listed now, otherwise there is no result. For a listed window,
// a title or application name that cannot be had becomes empty text.
std::optional<std::pair<std::string, std::string>> lookup_window_names(
    platform::WindowSystem& windows, std::uint32_t id) {
    auto listed = windows.capturable_windows();
    if (!listed) return std::nullopt;
    for (const platform::DesktopWindow& window : *listed) {
        if (window.id != id) continue;
        return std::pair{windows.title(id).value_or(std::string()),
                         windows.app_name(id).value_or(std::string())};
    }
    return std::nullopt;
}

void fill_window_names(CaptureSource& source, platform::WindowSystem& windows) {
    auto* window = std::get_if<WindowSource>(&source);
    // Fills names only when both are empty, so one given name is enough to leave the source alone.
    // A failed lookup changes nothing either.
    if (window == nullptr || !window->title.empty() || !window->app_name.empty()) return;
    if (auto names = lookup_window_names(windows, window->id)) {
        window->title = std::move(names->first);
        window->app_name = std::move(names->second);
    }
}

namespace {

std::expected<std::string, std::string> png_of_data_url(std::string_view url) {
    constexpr std::string_view kPrefix = "data:image/png;base64,";
    if (!url.starts_with(kPrefix)) return std::unexpected("Expected a PNG handoff."s);
    // Checked before decoding, so oversized text costs no decoding work.
    if (url.size() - kPrefix.size() > kMaxHandoffBase64)
        return std::unexpected("The handoff image is too large."s);
    auto png = image::base64_decode(url.substr(kPrefix.size()));
    if (!png) return std::unexpected(png.error());
    return std::string(png->begin(), png->end());
}

}  // namespace

std::expected<void, std::string> store_agent_handoff(const fs::path& inbox, const Handoff& handoff,
                                                     std::optional<UtcTime> captured_at,
                                                     CaptureSource source, UtcTime now,
                                                     platform::RandomSource& random,
                                                     std::atomic<bool>& pending) {
    // Owns the decoded bytes that png points to below. It has to live outside the branch, or the
    // view would outlast its data.
    std::string decoded;
    std::string_view png = handoff.png;
    if (handoff.data_url) {
        auto taken = png_of_data_url(*handoff.data_url);
        if (!taken) return std::unexpected(taken.error());
        decoded = std::move(*taken);
        png = decoded;
    }
    // Width and height for the record come from the image itself; the metadata has no say in them.
    auto size = image::check_image_within_limits(
        std::span(reinterpret_cast<const std::uint8_t*>(png.data()), png.size()));
    if (!size) return std::unexpected(size.error());
    const HandoffMeta& meta = handoff.meta;
    // The finite test is needed beside the sign test, because infinity is not negative. It also
    // turns NaN away.
    const bool placement_ok =
        std::all_of(std::begin(meta.image_placement), std::end(meta.image_placement),
                    [](double v) { return std::isfinite(v) && v >= 0; });
    if (meta.crop.width == 0 || meta.crop.height == 0 || !placement_ok)
        return std::unexpected("Invalid handoff geometry."s);
    HandoffAnnotation record;
    record.summary.captured_at = captured_at;
    record.summary.source = std::move(source);
    record.summary.crop = meta.crop;
    record.summary.width = size->width;
    record.summary.height = size->height;
    std::copy(std::begin(meta.image_placement), std::end(meta.image_placement),
              record.image_placement);
    record.annotations = meta.annotations;
    // Decoding and checking are done by now, so the lock is held just for the flag and the writing
    // to disk.
    std::lock_guard guard(agent_inbox_lock());
    // Set under the lock and before publishing, so prune_agent_inbox_once cannot clear it between
    // the two. If publishing fails it stays set until a later prune finds nothing kept.
    pending.store(true);
    // The publisher derives the item's name from this time and fills in the id, so it must be set
    // before the call.
    record.summary.sent_at = now;
    return publish_agent_inbox_item(
        inbox, std::move(record), png, random,
        [](const std::string& message) { platform::diagnostic("Quillex agent inbox: ", message); });
}

// No summaries give an empty list under the same key.
std::string summaries_json(const std::vector<Summary>& summaries) {
    std::string out = R"({"annotations":[)";
    for (std::size_t i = 0; i < summaries.size(); ++i) {
        if (i) out += ',';
        out += *write_handoff_summary(summaries[i]);
    }
    return out + "]}";
}

// Works in a fixed order: make sure of the folder, prune, fill a staging folder, rename it, prune
// again. The caller must hold agent_inbox_lock, because a listing running at the same time would
// delete the staging folder as a leftover.
std::expected<void, std::string> publish_agent_inbox_item(
    const fs::path& inbox, HandoffAnnotation record, std::string_view png,
    platform::RandomSource& random, const std::function<void(const std::string&)>& prune_failed) {
    // A root folder is its own parent, which the second test catches.
    if (!inbox.has_parent_path() || inbox.parent_path() == inbox)
        return std::unexpected("Inbox path has no parent."s);
    if (auto made = platform::create_folders(inbox.parent_path()); !made)
        return std::unexpected(made.error().text());
    std::error_code ec;
    // An existing folder is not an error here. A link to a folder gets through too, which is why
    // check_folder looks at the path again.
    fs::create_directory(inbox, ec);
    if (ec) return error_text(ec);
    auto folder = check_folder(inbox);
    if (!folder) return std::unexpected(folder.error());
    if (!*folder) return std::unexpected(std::string(kNotDirectory));
    const std::int64_t now = unix_micros(record.summary.sent_at);
    // A failure here still stops the hand-off, since nothing has been written yet.
    if (auto pruned = list_agent_inbox(inbox, now); !pruned) return std::unexpected(pruned.error());

    fs::path staging;
    std::string suffix;
    for (int attempt = 0;; ++attempt) {
        auto drawn = platform::random_alphanumeric(16, random);
        if (!drawn) return std::unexpected(drawn.error().text());
        suffix = *drawn;
        staging = inbox / (std::string(kStagingPrefix) + suffix);
        // False without an error means the name is taken, so another is drawn. Attempts run from 0
        // to 16, so the seventeenth clash gives up. Creating the folder is itself the test, which
        // leaves no gap between looking and making.
        if (fs::create_directory(staging, ec)) break;
        if (ec) return error_text(ec);
        if (attempt == 16) return std::unexpected("Invalid inbox staging path."s);
    }
    // Removes the half-made item and passes the first message on. If the removal fails that is
    // ignored; a later scan that removes leftovers tries again.
    const auto discard = [&](std::string message) -> std::expected<void, std::string> {
        std::error_code ignored;
        fs::remove_all(staging, ignored);
        return std::unexpected(std::move(message));
    };
    // The id is also the folder name. A time of 1500000 gives 00000000000001500000, a dash and the
    // suffix: 20 + 1 + 16 = 37 characters, as inbox_item_time expects. The padding also makes
    // names sort as their times do.
    record.summary.id = fmt::format("{:020}-{}", now, suffix);
    auto annotation = write_handoff_annotation(record);
    if (!annotation) return discard(annotation.error());
    // Readers load this file with the same limit, so a larger one could be stored but not read
    // back.
    if (annotation->size() > kMaxAnnotationBytes)
        return discard("Annotation data exceeds the inbox size limit.");
    auto summary = write_handoff_summary(record.summary);
    if (!summary) return discard(summary.error());
    for (const auto& [name, bytes] : {std::pair<const char*, std::string_view>{"image.png", png},
                                      {"annotation.json", *annotation},
                                      {"summary.json", *summary}}) {
        if (auto written = platform::write_file_atomic(staging / name, bytes); !written)
            return discard(written.error().text());
    }
    // Both names lie in the inbox, so the rename is a single step: other readers see either no
    // item or all three files.
    if (::rename(staging.c_str(), (inbox / record.summary.id).c_str()) != 0)
        return discard(platform::IoError::from_errno(errno).text());
    // The item is in place: the hand-off has succeeded whatever the prune says.
    if (auto pruned = list_agent_inbox(inbox, now); !pruned && prune_failed)
        prune_failed(pruned.error());
    return {};
}

std::expected<void, std::string> prune_agent_inbox_once(const fs::path& inbox, std::int64_t now,
                                                        std::atomic<bool>& pending) {
    std::lock_guard guard(agent_inbox_lock());
    auto kept = list_agent_inbox(inbox, now);
    if (!kept) return std::unexpected(kept.error());
    // Cleared only when nothing is left to expire. Any kept item leaves the flag as it is, and so
    // does an error above.
    if (kept->empty()) pending.store(false);
    return {};
}

// Counts without deleting and uses the same cutoff as list_agent_inbox, but not its keep limit, so
// it can give more than a listing would keep. An item needs both files as plain files;
// summary.json is not asked for, as readers can do without it.
std::uint64_t count_agent_inbox(const std::vector<InboxEntry>& entries, std::int64_t now) {
    const std::int64_t cutoff = now < std::numeric_limits<std::int64_t>::min() + kInboxMaxAgeMicros
                                    ? std::numeric_limits<std::int64_t>::min()
                                    : now - kInboxMaxAgeMicros;
    std::uint64_t count = 0;
    for (const InboxEntry& e : entries)
        if (e.time > cutoff && platform::is_regular_file_no_link(e.path / "annotation.json") &&
            platform::is_regular_file_no_link(e.path / "image.png"))
            ++count;
    return count;
}

// Deletes items of any age. Staging leftovers go during the scan and are not in the returned
// number. An error part way returns no number and leaves the flag untouched.
std::expected<std::uint64_t, std::string> clear_agent_inbox(const fs::path& folder,
                                                            std::atomic<bool>& pending) {
    auto entries = scan_agent_inbox(folder, true);
    if (!entries) return std::unexpected(entries.error());
    std::uint64_t deleted = 0;
    for (const InboxEntry& entry : *entries) {
        if (auto removed = remove_tree(entry.path); !removed)
            return std::unexpected(removed.error());
        ++deleted;
    }
    pending.store(false);
    return deleted;
}

// Laid out by hand to give indented text. Arguments and path are quoted as JSON strings, so
// backslashes or quotes in them do not break it; the last argument gets no comma. Doubled braces
// are how fmt writes a single one.
std::string mcp_config_json(std::string_view cli_path, const std::vector<std::string>& args) {
    std::string list;
    for (std::size_t i = 0; i < args.size(); ++i)
        list += fmt::format("        {}{}\n", json::quote(args[i]), i + 1 < args.size() ? "," : "");
    return fmt::format(
        "{{\n  \"mcpServers\": {{\n    \"quillex\": {{\n      \"args\": [\n{}      ],\n"
        "      \"command\": {}\n    }}\n  }}\n}}",
        list, json::quote(cli_path));
}

std::expected<McpSetupInfo, std::string> build_mcp_setup_info(const fs::path& executable,
                                                              bool allow_agent_capture,
                                                              const fs::path& inbox,
                                                              std::int64_t now) {
    McpSetupInfo info;
    // The command-line program is looked for beside the given executable.
    const fs::path cli = executable.parent_path() / "quillex-cli";
    // JSON text needs valid UTF-8, which a path need not be. The file check below uses the path
    // itself, not this converted text.
    info.cli_path = quillex::text::to_valid_utf8(cli.string());
    info.allow_agent_capture = allow_agent_capture;
    {
        // The block ends the lock once the count is taken. The scan removes nothing, so asking for
        // this information leaves the inbox as it was.
        std::lock_guard guard(agent_inbox_lock());
        auto entries = scan_agent_inbox(inbox, false);
        if (!entries) return std::unexpected(entries.error());
        info.inbox_count = count_agent_inbox(*entries, now);
    }
    struct stat st {};
    // stat follows links, so a link to the program counts as present, while a folder of that name
    // does not. Whether the file may be run is not looked at.
    info.cli_exists = ::stat(cli.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
    // Needs cli_path to be set already, since the text embeds it.
    info.config_json = mcp_config_json(info.cli_path, info.args);
    return info;
}

// Ties the JSON key names to the members. The table is built on the first call, and later calls
// return the same one.
const json::Record<McpSetupInfo>& json_record(json::For<McpSetupInfo>) {
    static const auto record = json::Record<McpSetupInfo>("McpSetupInfo")
                                   .field("cliPath", &McpSetupInfo::cli_path)
                                   .field("cliExists", &McpSetupInfo::cli_exists)
                                   .field("args", &McpSetupInfo::args)
                                   .field("configJson", &McpSetupInfo::config_json)
                                   .field("inboxCount", &McpSetupInfo::inbox_count)
                                   .field("allowAgentCapture", &McpSetupInfo::allow_agent_capture);
    return record;
}

void write_mcp_setup_info(json::Writer& w, const McpSetupInfo& info) { json::write_value(w, info); }

}  // namespace quillex::ai
