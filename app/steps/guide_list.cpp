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
    json::Value steps;
};

json::Status read_steps_array(const json::Input& in, json::Value& out) {
    if (in.kind() != json::Kind::array) return std::unexpected(in.invalid_type("a sequence"));
    out = json::Value(json::Array(in.size()));
    return {};
}

const json::Record<GuideHeader>& json_record(json::For<GuideHeader>) {
    static const auto r = json::Record<GuideHeader>("GuideHeader")
                              .field("version", &GuideHeader::version)
                              .field("id", &GuideHeader::id)
                              .field("title", &GuideHeader::title)
                              .field("createdAt", &GuideHeader::created_at)
                              .field("updatedAt", &GuideHeader::updated_at)
                              .field("state", &GuideHeader::state)
                              .field("steps", &GuideHeader::steps, {.read = read_steps_array});
    return r;
}

// A summary for a guide folder that holds a guide.json entry; none for
// anything else.
std::optional<GuideSummary> read_guide_summary(const fs::path& folder) {
    const std::string name = folder.filename();
    if (!is_lower_hex(name, 32)) return std::nullopt;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(folder / "guide.json", ec))) return std::nullopt;
    GuideSummary out;
    out.id = name;
    auto text = platform::read_file_no_follow(folder / "guide.json", max_guide_file_bytes);
    if (!text) return out;
    auto header = json::from_text<GuideHeader>(*text);
    if (!header || header->version != 1 || header->id != name) return out;
    out.title = std::move(header->title);
    out.created_at = std::move(header->created_at);
    out.updated_at = std::move(header->updated_at);
    out.state = header->state;
    out.count = header->steps.as_array().size();
    out.readable = true;
    return out;
}

}  // namespace

std::vector<GuideSummary> list_step_guides(const fs::path& root) {
    std::vector<GuideSummary> list;
    std::error_code ec;
    fs::directory_iterator it(root, ec);
    if (ec) return list;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (!platform::is_directory_no_link(it->path())) continue;
        if (auto summary = read_guide_summary(it->path())) list.push_back(std::move(*summary));
    }
    std::ranges::stable_sort(list, [](const GuideSummary& a, const GuideSummary& b) {
        if (a.readable != b.readable) return a.readable;
        return a.created_at > b.created_at;
    });
    return list;
}

json::Value guide_summary_to_json(const GuideSummary& s) {
    json::Value v = json::Value(json::Object{});
    v["id"] = s.id;
    v["title"] = s.title;
    v["createdAt"] = s.created_at;
    v["updatedAt"] = s.updated_at;
    v["state"] =
        s.state ? json::Value(std::string(json_enum(json::For<GuideState>{}).name_of(*s.state)))
                : json::Value();
    v["count"] = static_cast<std::uint64_t>(s.count);
    v["readable"] = s.readable;
    return v;
}

json::Value guide_summaries_to_json(const std::vector<GuideSummary>& list) {
    json::Array out;
    for (const GuideSummary& s : list) out.push_back(guide_summary_to_json(s));
    return json::Value(std::move(out));
}

json::Value step_guide_to_value(const StepGuide& guide) {
    // The file's own writer gives the value its exact keys and numbers.
    auto value = json::parse(serialize_step_guide(guide));
    return value ? std::move(*value) : json::Value();
}

}  // namespace quillex::steps
