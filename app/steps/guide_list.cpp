/*
 * Lists the guides under a root folder by reading a few header keys of each index instead of
 * loading whole guides. GuideWalk holds the shared state: a directory position and the names of
 * guide folders whose index was not sound. Each call of next_guide_header moves that position on
 * to the next sound guide and records the names it passes. The listing therefore has to run the
 * walk to its end before it reads those names, then sorts both groups together.
 */
#include "app/steps/guide_list.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

#include "app/steps/guide_file.hpp"
#include "quillex/platform/files.hpp"
#include "shared/json/record.hpp"

namespace quillex::steps {

namespace fs = std::filesystem;

namespace {

// Only the keys a listing shows; the steps are only counted.
struct GuideHeader {
    std::uint32_t version = 0;
    std::string id;
    std::string title;
    std::string created_at;
    std::string updated_at;
    GuideState state = GuideState::ready;
    std::uint64_t step_count = 0;
};

// Takes the array's length without converting its elements, so [1,"x",null] counts as 3. A value
// that is not an array fails the whole header.
json::Status count_steps(const json::Input& in, std::uint64_t& out) {
    if (in.kind() != json::Kind::array) return std::unexpected(in.invalid_type("a sequence"));
    out = in.size();
    return {};
}

// Built on the first call and shared by later ones. "steps" needs its own reader because the
// member is a number while the JSON holds an array.
const json::Record<GuideHeader>& json_record(json::For<GuideHeader>) {
    static const auto r = json::Record<GuideHeader>("GuideHeader")
                              .field("version", &GuideHeader::version)
                              .field("id", &GuideHeader::id)
                              .field("title", &GuideHeader::title)
                              .field("createdAt", &GuideHeader::created_at)
                              .field("updatedAt", &GuideHeader::updated_at)
                              .field("state", &GuideHeader::state)
                              .field("steps", &GuideHeader::step_count, {.read = count_steps});
    return r;
}

// The header of a guide folder's guide.json when it is a sound guide.
std::optional<GuideListEntry> read_guide_header(const fs::path& folder, const std::string& name) {
    auto text = platform::read_file_no_follow(folder / "guide.json", max_guide_file_bytes);
    if (!text) return std::nullopt;
    auto header = json::from_text<GuideHeader>(*text);
    // The id inside must equal the folder's name, so a copy of a guide under another id is not
    // listed as a second sound guide. The rules for titles and single steps are not applied here.
    if (!header || header->version != 1 || header->id != name) return std::nullopt;
    return GuideListEntry{name,
                          std::move(header->title),
                          std::move(header->created_at),
                          std::move(header->updated_at),
                          header->state,
                          header->step_count};
}

}  // namespace

// The error_code overload reports a missing or unreadable root without throwing. A
// default-constructed iterator is the end, so such a walk is over from the start.
GuideWalk::GuideWalk(const fs::path& root) {
    std::error_code ec;
    it_ = fs::directory_iterator(root, ec);
    if (ec) it_ = fs::directory_iterator();
}

std::optional<GuideListEntry> next_guide_header(GuideWalk& walk) {
    // Every `continue` and every recorded name goes through the loop's increment. Its error is
    // seen at the top of the next round or ends the loop, and both ways lead to the reset below.
    for (std::error_code ec; walk.it_ != fs::directory_iterator(); walk.it_.increment(ec)) {
        if (ec) break;
        const fs::path folder = walk.it_->path();
        const std::string name = folder.filename();
        if (!is_lower_hex(name, 32) || !platform::is_directory_no_link(folder)) continue;
        std::error_code missing;
        // symlink_status does not follow links, so a dangling link named guide.json still counts
        // as an entry and the folder is recorded. A folder without the entry is skipped
        // unrecorded.
        if (!fs::exists(fs::symlink_status(folder / "guide.json", missing))) continue;
        if (auto entry = read_guide_header(folder, name)) {
            // Returning skips the loop's own increment, so the position moves on here; otherwise
            // the next call would yield the same guide again. If the move fails, this guide is
            // still returned and the walk ends after it.
            walk.it_.increment(ec);
            if (ec) walk.it_ = fs::directory_iterator();
            return entry;
        }
        walk.passed_over_.push_back(name);
    }
    // Leaves the walk at its end even after an error, so later calls return nothing at once.
    walk.it_ = fs::directory_iterator();
    return std::nullopt;
}

std::vector<GuideSummary> list_step_guides(const fs::path& root) {
    std::vector<GuideSummary> list;
    GuideWalk walk(root);
    while (auto entry = next_guide_header(walk))
        list.push_back({std::move(entry->id), std::move(entry->title), std::move(entry->created_at),
                        std::move(entry->updated_at), entry->state,
                        static_cast<std::size_t>(entry->step_count), true});
    // A folder the walk passed over is still listed, so the user can see
    // and delete it.
    for (const std::string& name : walk.passed_over()) {
        // Only the id is known; the defaults give no state, a count of 0 and `readable` false.
        GuideSummary unreadable;
        unreadable.id = name;
        list.push_back(std::move(unreadable));
    }
    // Creation times are compared as text, which is time order for stamps of one fixed-width UTC
    // form. Unreadable guides all have an empty one, so the stable sort keeps them in walk order.
    std::ranges::stable_sort(list, [](const GuideSummary& a, const GuideSummary& b) {
        if (a.readable != b.readable) return a.readable;
        return a.created_at > b.created_at;
    });
    return list;
}

const json::Record<GuideSummary>& json_record(json::For<GuideSummary>) {
    static const auto r = json::Record<GuideSummary>("GuideSummary")
                              .field("count", &GuideSummary::count)
                              .field("createdAt", &GuideSummary::created_at)
                              .field("id", &GuideSummary::id)
                              .field("readable", &GuideSummary::readable)
                              .field("state", &GuideSummary::state)
                              .field("title", &GuideSummary::title)
                              .field("updatedAt", &GuideSummary::updated_at);
    return r;
}

json::Value guide_summaries_to_json(const std::vector<GuideSummary>& list) {
    return json::to_value(list);
}

json::Value step_guide_to_value(const StepGuide& guide) { return json::to_value(guide); }

}  // namespace quillex::steps
