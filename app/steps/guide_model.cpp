/*
 * Holds the rules a step guide must meet and the one function that edits it. An edit works on a
 * copy, which is validated as a whole and replaces the caller's guide only at the end, so a
 * refused edit leaves no trace. Validation relies on the id and file name parsers further down.
 * The remaining functions turn a clock value or random bytes into the time stamps and ids that
 * guides store.
 */
#include "app/steps/guide_model.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>

#include "app/settings/history_time.hpp"
#include "shared/text/text.hpp"

namespace quillex::steps {

namespace {

std::unexpected<std::string> invalid(std::string_view kind) {
    return std::unexpected(fmt::format("Invalid guide: {}.", kind));
}

// The name must parse, carry this step's id and have the wanted extension. The number after the
// hyphen may be any that parses.
bool names_step(const std::string& name, const std::string& step_id, StepFileKind kind) {
    const auto parsed = parse_step_file_name(name);
    return parsed && parsed->step_id == step_id && parsed->kind == kind;
}

}  // namespace

// The length is compared first, so an empty text passes only for length 0. Uppercase digits are
// refused, which gives each id a single spelling.
bool is_lower_hex(std::string_view text, std::size_t length) {
    return text.size() == length && std::ranges::all_of(text, [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

std::expected<void, std::string> validate_step_guide(const StepGuide& guide) {
    if (guide.version != 1) return invalid("version");
    if (!is_lower_hex(guide.id, 32)) return invalid("id");
    if (text::scalar_count(guide.title) > max_title_chars) return invalid("title too long");
    if (guide.steps.size() > max_steps) return invalid("too many steps");
    // Holds views into the guide's own ids, which stay valid because the guide is not changed
    // during the loop.
    std::set<std::string_view> seen;
    for (const GuideStep& step : guide.steps) {
        // The form is tested before the insert. `second` is false when the id is already in the
        // set, so a duplicate gives the same error as a malformed id.
        if (!is_lower_hex(step.id, 16) || !seen.insert(step.id).second) return invalid("step id");
        if (!names_step(step.image, step.id, StepFileKind::png)) return invalid("step image");
        if (step.annotations && !names_step(*step.annotations, step.id, StepFileKind::json))
            return invalid("step annotations");
        if (text::scalar_count(step.caption) > max_caption_chars)
            return invalid("caption too long");
        // Refuses NaN and infinities first, then zero and negative scales.
        if (!std::isfinite(step.scale.value) || !(step.scale.value > 0))
            return invalid("step scale");
    }
    return {};
}

ChangeOutcome apply_guide_change(StepGuide& guide, std::uint64_t base, const GuideChange& change,
                                 std::string_view now) {
    // The revision is compared before the state, so an outdated base reports a conflict even while
    // the guide is still capturing.
    if (base != guide.revision) return ChangeConflict{};
    if (guide.state == GuideState::capturing) return ChangeNotReady{};
    StepGuide copy = guide;
    std::optional<GuideStep> removed;
    auto find_step = [&copy](const std::string& id) {
        return std::ranges::find(copy.steps, id, &GuideStep::id);
    };
    if (const auto* title = std::get_if<TitleChange>(&change)) {
        // Validation below has this limit too; testing it here gives the change its own message
        // instead of "Invalid guide: title too long.".
        if (text::scalar_count(title->title) > max_title_chars)
            return ChangeRefused{"The title is too long."};
        copy.title = title->title;
    } else if (const auto* caption = std::get_if<CaptionEdit>(&change)) {
        if (text::scalar_count(caption->text) > max_caption_chars)
            return ChangeRefused{"The caption is too long."};
        const auto it = find_step(caption->step);
        if (it == copy.steps.end()) return ChangeRefused{"Unknown step."};
        it->caption = caption->text;
    } else if (const auto* order = std::get_if<OrderChange>(&change)) {
        // Equal sizes, no repeated id and every step present together mean the order is a
        // permutation. With steps a and b, the order a, a has the right size, but its set holds
        // one id, so it is refused.
        const std::set<std::string> wanted(order->order.begin(), order->order.end());
        const bool matches =
            order->order.size() == copy.steps.size() && wanted.size() == order->order.size() &&
            std::ranges::all_of(copy.steps,
                                [&](const GuideStep& s) { return wanted.contains(s.id); });
        if (!matches) return ChangeRefused{"The new order does not match the steps."};
        std::vector<GuideStep> arranged;
        arranged.reserve(copy.steps.size());
        // The check above ensures that every lookup finds a step and that no id is asked for
        // twice, so each step is moved out once.
        for (const std::string& id : order->order) arranged.push_back(std::move(*find_step(id)));
        copy.steps = std::move(arranged);
    } else {
        const auto& del = std::get<DeleteChange>(change);
        const auto it = find_step(del.step);
        if (it == copy.steps.end()) return ChangeRefused{"Unknown step."};
        // Moved out before the erase, since the caller needs the step's file names afterwards.
        removed = std::move(*it);
        copy.steps.erase(it);
    }
    // The whole copy is checked, not just the edited part, so a guide that already breaks a rule
    // refuses every change until that rule is met.
    if (auto valid = validate_step_guide(copy); !valid) return ChangeRefused{valid.error()};
    // `base` equals the current revision here, so an edit at revision 5 stores 6, and a second
    // edit still based on 5 gets a conflict.
    copy.revision = base + 1;
    copy.updated_at = std::string(now);
    guide = std::move(copy);
    return ChangeApplied{std::move(removed)};
}

std::optional<std::filesystem::path> guide_dir_for_id(const std::filesystem::path& root,
                                                      std::string_view id) {
    // Hex digits leave no room for separators or dots, so the result is a direct child of `root`.
    if (!is_lower_hex(id, 32)) return std::nullopt;
    return root / std::string(id);
}

std::optional<StepFileName> parse_step_file_name(std::string_view name) {
    // Splits at the last dot; an earlier one ends up in the stem and fails the hex or digit test.
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return std::nullopt;
    const std::string_view ext = name.substr(dot + 1);
    StepFileName out;
    if (ext == "png")
        out.kind = StepFileKind::png;
    else if (ext == "json")
        out.kind = StepFileKind::json;
    else
        return std::nullopt;
    const std::string_view stem = name.substr(0, dot);
    // The first hyphen must be at index 16, so the stem has at least 17 characters and the
    // substr(17) below stays in range, giving an empty text when nothing follows.
    if (stem.find('-') != 16 || !is_lower_hex(stem.substr(0, 16), 16)) return std::nullopt;
    const std::string_view digits = stem.substr(17);
    // Nine digits reach 999999999 at most, which fits in 32 bits, so the sum below cannot
    // overflow. Refusing a leading zero rules out "0" as well as "01".
    if (digits.empty() || digits.size() > 9 || digits.front() == '0') return std::nullopt;
    std::uint32_t number = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        // For "42" the number goes from 0 to 4 and then to 42.
        number = number * 10 + static_cast<std::uint32_t>(c - '0');
    }
    out.step_id = std::string(stem.substr(0, 16));
    out.number = number;
    return out;
}

std::string guide_time_stamp(platform::SystemTime time) {
    using namespace std::chrono;
    // floor rounds towards the past, also before 1970, so the time of day taken from it below is
    // never negative.
    const auto ms = floor<milliseconds>(time);
    const auto day = floor<days>(ms);
    const year_month_day ymd{day};
    const hh_mm_ss<milliseconds> t{ms - day};
    // Zero-padded fields give each stamp the same width, so for four-digit years text order is
    // time order.
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", static_cast<int>(ymd.year()),
                       static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                       t.hours().count(), t.minutes().count(), t.seconds().count(),
                       t.subseconds().count());
}

// A UUID's text has 36 characters, four of them hyphens, which leaves the 32 that a guide id
// needs.
std::string guide_id_from_random(std::array<std::uint8_t, 16> random) {
    std::string id = settings::uuid_v4(random);
    std::erase(id, '-');
    return id;
}

std::string step_id_from_random(std::array<std::uint8_t, 16> random) {
    // Sixteen digits are 64 bits, of which the fixed version digit takes four, so 60 of them are
    // random.
    return guide_id_from_random(random).substr(0, 16);
}

}  // namespace quillex::steps
